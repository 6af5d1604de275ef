/*
 * Samples transfer functions into board LUTs, and takes the opposite way by turning float LUTs
 * into curves that the CPU evaluates. In the first direction the wrappers call CreateLut1dQemHw
 * and the tests read the 32-bit codes straight from the LUT's buffer. In the second,
 * CreateFromLut1d fills a container, and Evaluate converts it to render parameters before decoding
 * a value. The tests also pin down who keeps node memory alive, what refusals leave behind, and
 * which of them are logged. The fixture's pool supplies the memory.
 */
#include "pcf/pcf/TransferFunction.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Color;
using CEC::TransferFunctionParameters;
using CEC::TransferFunctionParametersContainer;

class LutSampling : public ::testing::Test {
protected:
    qemtest::HostMemory mHost;  // outlives every LUT of a test
};

// The three instances, callable inside the test macros.
ErrorStatus SampleDecode(const TransferFunctionParametersContainer& c, Lut1d& lut,
                         const LutParameters1d& params = LutParameters1d::CreateQemHwParameters())
{
    // The wrapper exists because the comma between the template arguments would split a macro
    // argument.
    return c.CreateLut1dQemHw<false, false>(lut, params);
}
ErrorStatus SampleEncode(const TransferFunctionParametersContainer& c, Lut1d& lut, const LutParameters1d& params)
{
    return c.CreateLut1dQemHw<true, false>(lut, params);
}
ErrorStatus SampleGraded(const TransferFunctionParametersContainer& c, Lut1d& lut, const Matrix& pre,
                         const Matrix& post)
{
    // With the second flag set, one matrix acts before the curve and one after it.
    return c.CreateLut1dQemHw<true, true>(lut, LutParameters1d::CreateQemHwParameters(), pre, post);
}

// Points into the LUT's own buffer, so the LUT has to stay alive while the nodes are read. Planes
// follow each other without padding, so node k of plane p is at p x 4097 + k.
const std::uint32_t* Nodes(const Lut1d& lut) { return static_cast<const std::uint32_t*>(lut.GetLutFront().GetBufferPointer()); }

TEST_F(LutSampling, ALinearContainerGivesTheIdentityRamp)
{
    Lut1d lut;
    ASSERT_EQ(SampleDecode(TransferFunctionParametersContainer(), lut), StatusSuccess);
    ASSERT_TRUE(lut.IsValid());
    EXPECT_TRUE(lut.IsLinear());
    const std::uint32_t* nodes = Nodes(lut);
    for (unsigned plane = 0; plane < 4; ++plane) {
        // One node is 16 codes wide: k / 4096 x 65536/65535 x 65535 = 16 k. The loop stops before
        // node 4096, where this gives 65536 and the clamp makes it 65535.
        for (unsigned k = 0; k < 4096; ++k)
            ASSERT_EQ(nodes[plane * 4097 + k], 16u * k) << plane << " " << k;
        EXPECT_EQ(nodes[plane * 4097 + 4096], 65535u) << plane;
    }
}

TEST_F(LutSampling, TheSecondSectionOfTheExtendedLayoutWritesTheMiddleNode)
{
    // Both sections of this layout use node 2048 as an end, so the order in which they are written
    // decides its value.
    Lut1d lut;
    ASSERT_EQ(SampleEncode(TransferFunctionParametersContainer(), lut, LutParameters1d::CreateQemHwParametersExtendedFirstImplementation()),
              StatusSuccess);
    const std::uint32_t* nodes = Nodes(lut);
    // Section 0 spends 2048 steps on inputs up to 2048/65535, so a node holds its own index.
    EXPECT_EQ(nodes[2047], 2047u);  // section 0: input 2047 / 65535
    EXPECT_EQ(nodes[2048], 0u);     // section 1 starts at input 0
    // Section 1 spreads the full 65536 over the remaining 2048 steps, 32 codes each. Had section 0
    // been written last, node 2048 would read 2048 instead of 0.
    EXPECT_EQ(nodes[2049], 32u);
    EXPECT_EQ(nodes[4096], 65535u);
}

TEST_F(LutSampling, CurvesMatricesAndOddValues)
{
    // PQ decode: 0 at node 0, the last node (input past 1) at the top.
    Lut1d pq;
    ASSERT_EQ(SampleDecode(TransferFunctionParametersContainer(TransferFunctionParameters::CreatePQ()), pq),
              StatusSuccess);
    EXPECT_EQ(Nodes(pq)[0], 0u);
    EXPECT_LT(Nodes(pq)[4000], 65535u);
    EXPECT_EQ(Nodes(pq)[4096], 65535u);
    // The linear mark follows from the curve, so a PQ LUT must not carry it.
    EXPECT_FALSE(pq.IsLinear());

    // A NaN input offset (component 0) gives the top code, a negative gain
    // after the curve (component 1) gives 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The arguments are the nine matrix entries by rows, then the three offsets, then gain and
    // offset of alpha. The NaN is the offset of component 0.
    const Matrix pre(1, 0, 0, 0, 1, 0, 0, 0, 1, nan, 0, 0, 1, 0);
    const Matrix post(1, 0, 0, 0, -1, 0, 0, 0, 0.5, 0, 0, 0, 1, 0.25);
    Lut1d graded;
    ASSERT_EQ(SampleGraded(TransferFunctionParametersContainer(), graded, pre, post),
              StatusSuccess);
    // The curve itself is linear, but the matrices change the result, so the mark has to be
    // dropped.
    EXPECT_FALSE(graded.IsLinear());
    const std::uint32_t* nodes = Nodes(graded);
    // Steps of 64 reach the last node as well, since 64 x 64 = 4096.
    for (unsigned k = 0; k < 4097; k += 64) {
        EXPECT_EQ(nodes[k], 65535u) << k;
        EXPECT_EQ(nodes[4097 + k], 0u) << k;
        EXPECT_EQ(nodes[2 * 4097 + k], 8u * k) << k;             // half the ramp
        // The offset of 0.25 is 16384 codes after rounding, so the sum meets the clamp from node
        // 3072 on: 16384 + 49152 = 65536.
        EXPECT_EQ(nodes[3 * 4097 + k], std::min(16384u + 16u * k, 65535u)) << k;  // alpha offset 0.25
    }
}

TEST_F(LutSampling, RefusalsLeaveTheLutEmpty)
{
    Lut1d lut;
    // Filled first, so that finding 0 nodes after the first refusal proves that it emptied the LUT
    // instead of leaving the old curve in it.
    ASSERT_EQ(SampleDecode(TransferFunctionParametersContainer(), lut), StatusSuccess);
    {
        // A LUT curve that the CPU cannot read fails the container test.
        QemLog::Capture capture;
        // The curve is a default LUT without memory, which makes the container invalid before
        // sampling starts.
        const TransferFunctionParametersContainer broken(TransferFunctionParameters(std::make_shared<const Lut1d>()));
        EXPECT_EQ(SampleDecode(broken, lut), StatusError);
        EXPECT_FALSE(capture.CoreTexts().empty());
        EXPECT_EQ(lut.GetParams().mNumNodes, 0u);
    }
    {
        QemLog::Capture capture;
        // Starts from a board layout and changes just the node count, so it matches neither of the
        // two accepted layouts.
        LutParameters1d other = LutParameters1d::CreateQemHwParameters();
        other.mNumNodes = 1025;
        EXPECT_EQ(SampleDecode(TransferFunctionParametersContainer(), lut, other), StatusError);
        EXPECT_TRUE(capture.Has("!(rHwParams == Color::LutParameters1d::CreateQemHwParametersExtendedFirstImplementation() "
                                "|| rHwParams == Color::LutParameters1d::CreateQemHwParameters())"));
    }
    {
        // Memory is short: the allocation's status, unlogged.
        mHost.Pool().SetExhausted(true);
        QemLog::Capture capture;
        EXPECT_EQ(SampleDecode(TransferFunctionParametersContainer(), lut), StatusErrorBufferAllocation);
        EXPECT_TRUE(capture.CoreTexts().empty());
        EXPECT_EQ(lut.GetParams().mNumNodes, 0u);
        mHost.Pool().SetExhausted(false);
    }
}

// A float LUT of nodes nodes whose plane k holds k + node / (nodes - 1).
Lut1d FloatLut(LutComponentOrder order, std::size_t nodes)
{
    const LutParameters1d params(1, nodes, LutNodeTypeFloat32, order, LutComponentPackingPlanar, LutMemoryAlignNormal,
                                 LutSectionRangeNormalized, LutSectionParameters({0.0, 0.0}, {1.0, 1.0}));
    LutMemory memory;
    // Hands back an empty LUT when the pool is short, which CreateFromLut1d then has to refuse in
    // the calling test.
    if (params.AllocateLutMemory(memory) != StatusSuccess)
        return Lut1d();
    const Lut1d lut(params, memory);
    auto* base = static_cast<unsigned char*>(lut.GetLutFront().GetBufferPointer());
    for (std::size_t k = 0; k < params.GetMinLines(); ++k) {
        // Planes are reached through the pitch, because the allocation may round a line up beyond
        // nodes x 4 bytes.
        float* plane = reinterpret_cast<float*>(base + k * memory.GetBufferLinePitch());
        // The whole part names the plane and the fraction the position: with 17 nodes, node 12 of
        // plane 2 holds 2 + 12/16 = 2.75. A mixed-up plane is thus visible in the result.
        for (std::size_t i = 0; i < nodes; ++i)
            plane[i] = static_cast<float>(k) + static_cast<float>(i) / static_cast<float>(nodes - 1);
    }
    return lut;
}

float Evaluate(const TransferFunctionParametersContainer& c, unsigned component, float x)
{
    // The render form is built from c and used within this call, while c still holds the nodes.
    const DataTypes::TransferFunctionRenderParametersContainer render = c;
    return CEC::TransferFunctionDecode(x, render.mParameters[component]);
}

TEST_F(LutSampling, FloatLutsBecomeCurves)
{
    TransferFunctionParametersContainer rgba;
    ASSERT_TRUE(TransferFunctionParametersContainer::CreateFromLut1d(FloatLut(LutComponentOrderRGBA, 17), rgba));
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(rgba.mTransferFunctions[k].GetTransferFunctionMode(), ColorFormats::TransferFunctionModeLut1d);
        // 0.5 is node 8 of 16 steps. The added k shows that component k reads plane k.
        EXPECT_FLOAT_EQ(Evaluate(rgba, k, 0.5f), k + 0.5f) << k;
    }

    TransferFunctionParametersContainer mono;
    ASSERT_TRUE(TransferFunctionParametersContainer::CreateFromLut1d(FloatLut(LutComponentOrderMono, 9), mono));
    // The single plane serves the three colour components, so all of them return 0.25, from node 2
    // of 8 steps. Alpha gets no curve and stays linear.
    for (unsigned k = 0; k < 3; ++k) {
        EXPECT_EQ(mono.mTransferFunctions[k].GetTransferFunctionMode(), ColorFormats::TransferFunctionModeLut1d);
        EXPECT_FLOAT_EQ(Evaluate(mono, k, 0.25f), 0.25f) << k;
    }
    EXPECT_EQ(mono.mTransferFunctions[3].GetTransferFunctionMode(), ColorFormats::TransferFunctionModeLinear);

    // A 16-bit LUT cannot serve the CPU kernels.
    const LutParameters1d params16(1, 17, LutNodeTypeUInt16, LutComponentOrderMono, LutComponentPackingPlanar,
                                   LutMemoryAlignNormal, LutSectionRangeNormalized,
                                   LutSectionParameters({0.0, 0.0}, {1.0, 1.0}));
    LutMemory memory16;
    ASSERT_EQ(params16.AllocateLutMemory(memory16), StatusSuccess);
    QemLog::Capture capture;
    // Starts as PQ, so being linear at the end proves that the refusal reset the container.
    TransferFunctionParametersContainer refused(TransferFunctionParameters::CreatePQ());
    EXPECT_FALSE(TransferFunctionParametersContainer::CreateFromLut1d(Lut1d(params16, memory16), refused));
    EXPECT_EQ(capture.CoreTexts(),
              std::vector<std::string>{"Transfer function parameters shall always hold the QEM-SW rendering "
                                       "parameters, so the 1D-LUT has to be floating point: "
                                       "rLut1d.GetParams().mNodeType != LUT::LutNodeTypeFloat32"});
    EXPECT_TRUE(refused.IsLinear());
}

TEST_F(LutSampling, CurvesKeepTheirNodesAliveAfterTheSourceLutIsGone)
{
    // Pool memory: the block stays taken while a curve uses it.
    TransferFunctionParametersContainer curves;
    {
        const Lut1d source = FloatLut(LutComponentOrderRGBA, 17);
        // The curves have to take a share in the source's memory here, as the source goes away at
        // the closing brace.
        ASSERT_TRUE(TransferFunctionParametersContainer::CreateFromLut1d(source, curves));
    }
    // Several curves use the planes of one LUT, yet a single block is taken.
    EXPECT_EQ(mHost.Pool().BlocksInUse(), 1u);
    const TransferFunctionParametersContainer copy = curves;
    // Drops the first holder, which leaves the copy as the one keeping the nodes. Input 0.75 on
    // component 2 then reads node 12 of plane 2, 2.75.
    curves = TransferFunctionParametersContainer();
    EXPECT_FLOAT_EQ(Evaluate(copy, 2, 0.75f), 2.75f);

    // Heap memory handed in with its owner: freed only with the last curve
    // (AddressSanitizer reports a read of freed nodes).
    TransferFunctionParametersContainer heapCurves;
    {
        // The values 10 to 14 cannot be taken for a plain ramp, so a curve that fell back to
        // linear would be noticed.
        auto owner = std::make_shared<std::vector<float>>(5);
        for (std::size_t i = 0; i < 5; ++i)
            (*owner)[i] = 10.0f + static_cast<float>(i);
        const LutParameters1d params(1, 5, LutNodeTypeFloat32, LutComponentOrderMono, LutComponentPackingPlanar,
                                     LutMemoryAlignNormal, LutSectionRangeNormalized,
                                     LutSectionParameters({0.0, 0.0}, {1.0, 1.0}));
        // The last argument shares ownership with the data pointer. The local owner ends with this
        // scope, so from then on the nodes live through the curves alone.
        const Lut1d source(params, LutMemory(LutDataPointer(owner->data(), DeviceHandleCPU(), 5 * sizeof(float), 1, 1,
                                                            owner)));
        ASSERT_TRUE(TransferFunctionParametersContainer::CreateFromLut1d(source, heapCurves));
    }
    // x = 1 is node 4 and x = 0.5 is node 2. Components 0 and 1 are both asked because they share
    // the one mono plane.
    EXPECT_FLOAT_EQ(Evaluate(heapCurves, 0, 1.0f), 14.0f);
    EXPECT_FLOAT_EQ(Evaluate(heapCurves, 1, 0.5f), 12.0f);
    // Releases the heap nodes while the pool curve held by copy is still alive.
    heapCurves = TransferFunctionParametersContainer();
    (void)copy;
}

}  // namespace

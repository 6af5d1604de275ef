// The colour corrections on the host: the analyser base's dispatch, the 3D
// LUT grade's software and board analyses, and the CPU kernels and
// algorithm.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_cc_lut3d_analyzer.h"
#include "pcf/pcf/pcf_operation_cc_lut3d.h"
#include "pcf/pcf/pcf_operation_cc_lut3d_tools.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"
#include "pcf/pcf/tests/BoardRenderTest.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/cuda/QemCudaRuntime.h"
#include "testing/board/BoardFixture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Color;
using namespace ProcessingCoreFramework::ColorCorrection;
using Point = LutSectionParameters::Point;

const LutSectionParameters kUnit(Point(0.0, 0.0), Point(1.0, 1.0));

// Host memory of the test handed to a LUT as a data pointer.
struct TestMemory {
    // The storage is counted in 32-bit words, and the extra word makes up for the truncating
    // division: a pitch of 162 bytes with one line and one plane gives 162 / 4 + 1 = 41 words, or
    // 164 bytes. words is declared first and so initialised first; its size reads the
    // constructor's parameters, which hide the members of the same names that are not set yet.
    TestMemory(std::size_t linePitch, std::size_t lines, std::size_t depth)
        : words(linePitch * lines * depth / 4 + 1), pitch(linePitch), lines(lines), depth(depth)
    {
    }
    // Each call wraps the same address inside words, so words must keep its size once a LUT has
    // been built over it.
    LutMemory Memory() { return LutMemory(LutDataPointer(words.data(), DeviceHandleCPU(), pitch, lines, depth)); }
    unsigned char* Bytes() { return reinterpret_cast<unsigned char*>(words.data()); }
    std::vector<std::uint32_t> words;
    std::size_t pitch, lines, depth;
};

// A 3D LUT of n nodes per axis, dense, whose node (r, g, b) holds
// f(r, g, b) in the given order and type.
struct TestLut3d {
    // The order of the members matters here: memory takes its size from params, so params has to
    // be declared and built before it. lut starts empty and is assigned at the end, once the nodes
    // are filled in.
    template <typename F>
    TestLut3d(std::size_t n, LutNodeType type, LutComponentOrder order, F f,
              LutSectionParameters section = kUnit)
        : params(3, n, type, order, LutComponentPackingInterleaved, LutMemoryAlignLinear, LutSectionRangeNormalized,
                 section),
          memory(params.GetMinLinePitch(), 1, 1)
    {
        // Bytes per component. A type other than UInt16 is written as 32-bit float.
        const std::size_t component = type == LutNodeTypeUInt16 ? 2 : 4;
        for (std::size_t b = 0; b < n; ++b)
            for (std::size_t g = 0; g < n; ++g)
                for (std::size_t r = 0; r < n; ++r) {
                    float rgb[3];
                    f(r, g, b, rgb);
                    // f delivers R, G, B whatever the order; this puts them into storage order.
                    // For GBR the triple (0.1, 0.2, 0.3) is stored as 0.2, 0.3, 0.1. An order
                    // other than GBR is stored as R, G, B.
                    const float ordered[3] = {order == LutComponentOrderGBR ? rgb[1] : rgb[0],
                                              order == LutComponentOrderGBR ? rgb[2] : rgb[1],
                                              order == LutComponentOrderGBR ? rgb[0] : rgb[2]};
                    // Red runs fastest, then green, then blue. With three float nodes per axis,
                    // node (2, 1, 0) lies in row 0 * 3 + 1 = 1, at 2 * 3 * 4 = 24 bytes into that
                    // row.
                    unsigned char* node =
                        memory.Bytes() + (b * n + g) * params.GetLinearLinePitch() + r * 3 * component;
                    for (unsigned c = 0; c < 3; ++c) {
                        if (type == LutNodeTypeUInt16) {
                            // The cast neither scales nor clamps and drops the fraction, so f has
                            // to return codes between 0 and 65535 for this type. A value of
                            // 16383.75 is stored as 16383, which the tolerances of the conversion
                            // tests allow for.
                            const std::uint16_t v = static_cast<std::uint16_t>(ordered[c]);
                            std::memcpy(node + c * 2, &v, 2);
                        } else {
                            std::memcpy(node + c * 4, &ordered[c], 4);
                        }
                    }
                }
        lut = Lut3d(params, memory.Memory());
    }
    LutParameters3d params;
    TestMemory memory;
    Lut3d lut;
};

// Returns a generator in which each colour component follows its own axis from 0 to scale. With n
// = 5 and scale = 65535, index 1 gives 65535 * 1 / 4 = 16383.75. n must be at least 2, because the
// index is divided by n - 1.
auto Identity(std::size_t n, float scale = 1.0f)
{
    return [n, scale](std::size_t r, std::size_t g, std::size_t b, float* out) {
        out[0] = scale * static_cast<float>(r) / static_cast<float>(n - 1);
        out[1] = scale * static_cast<float>(g) / static_cast<float>(n - 1);
        out[2] = scale * static_cast<float>(b) / static_cast<float>(n - 1);
    };
}

const DataTypes::Area kArea(0, 3, 0, 1);

// A device handle of a type no analysis knows.
class OtherDeviceHandle final : public DeviceHandle {
public:
    OtherDeviceHandle() : DeviceHandle(7) {}
    std::unique_ptr<DeviceHandle> Clone() const override { return std::make_unique<OtherDeviceHandle>(); }
    // The handle calls itself valid and can be made active, so an analysis that fails with it
    // fails over the device type and not over a broken handle.
    bool IsValid() const override { return true; }
    bool SetDeviceActive() const override { return true; }
    std::uint32_t GetRenderDeviceConcurrency(double) const override { return 1; }
    const QemMemoryManagement::QemMemoryDeviceContext& GetMemoryDeviceContext() const override { return mContext; }
    bool IsEqual(const DeviceHandle& other) const override { return other.GetDeviceType() == 7; }

private:
    QemMemoryManagement::QemMemoryDeviceContextCPU mContext;
};

class ColourCorrection : public ::testing::Test {
protected:
    // Runs a complete analysis in the constructor of the returned analyser, with the default data
    // set and a float pixel format. The destination area stays kArea; a test varies the source
    // area alone.
    CCLut3d::Analyzer Analyse(const Lut3d& rLut, const DeviceHandle& rDevice, DataTypes::Area src = kArea)
    {
        return CCLut3d::Analyzer(CCLut3d::InputParameters(rLut), rDevice, DataSetCEC::GetInstance(),
                                 DataTypes::PixelFloat(), src, kArea);
    }
    // The tests set this pool to exhausted in order to make the allocations of an analysis fail.
    qemtest::HostMemory mHost;
};

// Two emulated CUDA devices, the first of capability 8.6.
class ScopedGpuProfile {
public:
    // The process number in the name keeps test processes that run side by side from writing over
    // each other's profile.
    ScopedGpuProfile() : mPath(::testing::TempDir() + "cc_gpu_profile_" + std::to_string(::getpid()) + ".txt")
    {
        FILE* f = std::fopen(mPath.c_str(), "w");
        std::fputs("8 6\n", f);
        // Closing flushes the text to disk. This has to come before the reload, as does setting
        // the variable that names the file.
        std::fclose(f);
        ::setenv("QEM_CUDA_PROFILE", mPath.c_str(), 1);
        QemCuda::ReloadProfile();
    }
    // Takes the profile away again: the variable is cleared before the reload, so the runtime does
    // not pick the deleted file up again and later tests do not see the emulated devices.
    ~ScopedGpuProfile()
    {
        ::unsetenv("QEM_CUDA_PROFILE");
        std::remove(mPath.c_str());
        QemCuda::ReloadProfile();
    }

private:
    std::string mPath;
};

TEST_F(ColourCorrection, AnalyserDispatchesByDeviceType)
{
    TestLut3d lut(3, LutNodeTypeFloat32, LutComponentOrderRGB, Identity(3));
    {
        // The profile is declared before the handle and the analyser, so it is destroyed after
        // both and they never outlive the emulated devices.
        ScopedGpuProfile profile;
        const DeviceHandleGPU gpu(0);
        ASSERT_TRUE(gpu.IsValid());
        const CCLut3d::Analyzer analyser = Analyse(lut.lut, gpu);
        EXPECT_TRUE(analyser.IsValid()) << "a GPU handle runs the software analysis";
        EXPECT_EQ(analyser.mParametersQemSw.mLut3d, lut.lut);
        // The analysis fills one record according to the device; the board's record keeps its
        // default, whose LUT has no valid memory.
        EXPECT_FALSE(analyser.mParametersQemHw.mLut3d.GetLutFront().IsValid());
    }
    QemLog::Capture capture;
    // The LUT is the one that has just been accepted, so the failure comes from the device type
    // alone.
    const CCLut3d::Analyzer other = Analyse(lut.lut, OtherDeviceHandle());
    EXPECT_FALSE(other.IsValid());
    EXPECT_EQ(other.GetErrorStatus(), StatusError);
    EXPECT_TRUE(capture.Has("switch(mpDeviceHandle->GetDeviceType())"));
    EXPECT_TRUE(capture.Has("!mIsSuccessAnalyze"));

    // An invalid active area: analysed all the same, but not valid.
    QemLog::Capture capture2;
    const CCLut3d::Analyzer area = Analyse(lut.lut, DeviceHandleCPU(), DataTypes::Area());
    EXPECT_TRUE(capture2.Has("!mActiveAreaSrc.IsValid()"));
    EXPECT_EQ(area.GetErrorStatus(), StatusError) << "the software record refuses the area";
    EXPECT_FALSE(area.IsValid());
    EXPECT_TRUE(capture2.Has("!mIsValidParametersBase"));

    // Default analysers are not valid; assignment copies the outcome and
    // clones the handle.
    CCLut3d::Analyzer copy;
    EXPECT_FALSE(copy.IsValid());
    const CCLut3d::Analyzer cpu = Analyse(lut.lut, DeviceHandleCPU());
    copy = cpu;
    EXPECT_TRUE(copy.IsValid());
    ASSERT_TRUE(copy.mpDeviceHandle);
    EXPECT_NE(copy.mpDeviceHandle.get(), cpu.mpDeviceHandle.get());
    // Assigning an analyser without a handle has to drop the clone made by the assignment before
    // it, not keep it.
    copy = CCLut3d::Analyzer();
    EXPECT_FALSE(copy.mpDeviceHandle);
}

TEST_F(ColourCorrection, Lut3dSoftwareAnalysis)
{
    // Dense float RGB: shared, not copied.
    TestLut3d rgb(3, LutNodeTypeFloat32, LutComponentOrderRGB, Identity(3));
    const CCLut3d::Analyzer direct = Analyse(rgb.lut, DeviceHandleCPU());
    ASSERT_TRUE(direct.IsValid());
    // Equal fronts mean that the analyser's LUT refers to the test's own memory.
    EXPECT_EQ(direct.mParametersQemSw.mLut3d.GetLutFront(), rgb.lut.GetLutFront());
    EXPECT_TRUE(direct.mParametersQemSw.mCurvesPre.IsLinear());
    EXPECT_TRUE(direct.mParametersQemSw.mCurvesPost.IsLinear());

    // The same values in G, B, R order, and 16-bit codes: converted into
    // float R, G, B.
    struct Case {
        LutNodeType type;
        LutComponentOrder order;
        float scale;
    };
    // The 16-bit cases scale by 65535, so that the last node holds the top code and stands for 1.0
    // after conversion.
    for (const Case& c : {Case{LutNodeTypeFloat32, LutComponentOrderGBR, 1.0f},
                          Case{LutNodeTypeUInt16, LutComponentOrderRGB, 65535.0f},
                          Case{LutNodeTypeUInt16, LutComponentOrderGBR, 65535.0f}}) {
        TestLut3d source(5, c.type, c.order, Identity(5, c.scale));
        const CCLut3d::Analyzer analyser = Analyse(source.lut, DeviceHandleCPU());
        ASSERT_TRUE(analyser.IsValid());
        const Lut3d& converted = analyser.mParametersQemSw.mLut3d;
        EXPECT_NE(converted.GetLutFront(), source.lut.GetLutFront());
        EXPECT_EQ(converted.GetParams().mComponentOrder, LutComponentOrderRGB);
        // The render form exposes the raw float pointer and the steps between lines and planes.
        // The steps are added to a float pointer, so they count floats and not bytes.
        const auto form = static_cast<DataTypes::Lut3dRenderParametersQemSw>(converted);
        ASSERT_TRUE(form.mpLut);
        // Node (r, g, b) = (4, 1, 2) reads R, G, B; 65535 becomes 1.0.
        const float* node = form.mpLut + 2 * form.mPlaneStep + 1 * form.mLineStep + 4 * 3;
        EXPECT_EQ(node[0], 1.0f);
        // Index 1 of 5 is 0.25, but as a code it was cut from 16383.75 to 16383, which reads back
        // about 0.0000114 too low. One code step, 1 / 65535 or about 0.0000153, covers that.
        EXPECT_NEAR(node[1], 0.25f, 1.0f / 65535);
        EXPECT_NEAR(node[2], 0.5f, 1.0f / 65535);
    }

    // A LUT outside the normalized range is refused.
    TestLut3d sw(3, LutNodeTypeFloat32, LutComponentOrderRGB, Identity(3));
    // The parameters are a copy with another range kind and first section, laid over the same node
    // memory, so nothing but the parameters can cause the refusal.
    LutParameters3d swParams = sw.params;
    swParams.mSectionRange = LutSectionRangeQemSw;
    swParams.mSections[0] = LutSectionParameters(Point(0.0, 0.0), Point(1.0, 2.0));
    QemLog::Capture capture;
    const CCLut3d::Analyzer refused = Analyse(Lut3d(swParams, sw.memory.Memory()), DeviceHandleCPU());
    EXPECT_FALSE(refused.IsValid());
}

TEST_F(ColourCorrection, Lut3dConversionFailsWithoutMemoryUnlogged)
{
    // G, B, R order forces a conversion, and with it an allocation. A dense float LUT in R, G, B
    // order would be shared and would not show the shortage.
    TestLut3d gbr(3, LutNodeTypeFloat32, LutComponentOrderGBR, Identity(3));
    mHost.Pool().SetExhausted(true);
    QemLog::Capture capture;
    const CCLut3d::Analyzer analyser = Analyse(gbr.lut, DeviceHandleCPU());
    EXPECT_EQ(analyser.GetErrorStatus(), StatusErrorBufferAllocation);
    // The shortage is reported through the status; no log entry may mention the allocation.
    EXPECT_FALSE(capture.HasPart("AllocateLutMemory"));
    EXPECT_FALSE(analyser.IsValid());
    mHost.Pool().SetExhausted(false);
}

TEST(ColourCorrectionConvert, Lut3dSimpleRefusesAndConverts)
{
    const std::size_t rgb[3] = {0, 1, 2};
    // Three nodes per axis make 27 nodes of three components. A float line is 3 * 3 * 4 = 36 bytes
    // and a plane 108; for 16 bits the two are 18 and 54. The rows below use these pitches.
    float src[27 * 3] = {};
    std::uint16_t dst[27 * 3] = {};
    struct Case {
        const void* s;
        std::size_t sp, ss;
        void* d;
        std::size_t dp, ds, n;
        const char* text;
    };
    // Each row spoils a single argument and leaves the others usable, so the logged condition can
    // be tied to that argument.
    const Case cases[] = {
        {nullptr, 36, 108, dst, 18, 54, 3, "!pBufSrc"},
        {src, 0, 108, dst, 18, 54, 3, "!linePitchSrc"},
        {src, 36, 0, dst, 18, 54, 3, "!planeSizeSrc"},
        {src, 36, 108, nullptr, 18, 54, 3, "!pBufDst"},
        {src, 36, 108, dst, 0, 54, 3, "!linePitchDst"},
        {src, 36, 108, dst, 18, 0, 3, "!planeSizeDst"},
        {src, 36, 108, dst, 18, 54, 2, "numNodes < Color::LutLimitMinNumNodes"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        // The doubled parentheses keep the comma between the template arguments from being read as
        // a separator of macro arguments.
        EXPECT_FALSE((CCLut3d::Analyzer::ConvertLut3dSimple<float, std::uint16_t>(c.s, c.sp, c.ss, c.d, c.dp, c.ds,
                                                                                  rgb, c.n)));
        EXPECT_TRUE(capture.Has(c.text)) << c.text;
    }
    // Float into 16 bits, RGB into G, B, R.
    const float values[] = {0.0f, 0.5f, 1.0f, -0.1f, 1.2f, 0.25f};
    // Two nodes are filled, (0.0, 0.5, 1.0) and (-0.1, 1.2, 0.25); the others stay zero.
    for (std::size_t i = 0; i < 6; ++i)
        src[i] = values[i];
    // Entry i names the source component that goes to destination i, so {1, 2, 0} writes green,
    // blue, red.
    const std::size_t toGbr[3] = {1, 2, 0};
    ASSERT_TRUE((CCLut3d::Analyzer::ConvertLut3dSimple<float, std::uint16_t>(src, 36, 108, dst, 18, 54, toGbr, 3)));
    // The conversion rounds to nearest: 0.5 * 65535 = 32767.5 becomes 32768, where cutting would
    // give 32767. Values outside 0 to 1 are clamped first, as node 1 shows with 1.2 and -0.1.
    EXPECT_EQ(dst[0], 32768u);  // G of node 0
    EXPECT_EQ(dst[1], 65535u);  // B
    EXPECT_EQ(dst[2], 0u);      // R
    EXPECT_EQ(dst[3], 65535u);  // G = 1.2
    EXPECT_EQ(dst[4], 16384u);  // B = 0.25
    EXPECT_EQ(dst[5], 0u);      // R = -0.1
}

// The simulated board with one render device.
class ColourCorrectionBoard : public ColourCorrection, protected pcftest::BoardRender {
protected:
    ColourCorrectionBoard()
        : BoardRender(qemtest::StandardBoardProfile() + R"(
[device QEMDriver2]
boardtype = 20
devicetype = 10
memory = 0x1000000
clock = manual
render = 1
)")
    {
    }
    void SetUp() override
    {
        OpenBoardRender();
        // A fatal assertion inside OpenBoardRender leaves that function only. Without this check
        // the set-up would go on to build a handle from a board that did not open.
        if (HasFatalFailure())
            return;
        mDevice = std::make_unique<DeviceHandleQEMHW>(QEMHWRenderHandle(mSv, mRender));
        ASSERT_TRUE(mDevice->IsValid());
    }
    void TearDown() override
    {
        // The device handle refers to the opened board, so it is released before the board is
        // closed, the reverse of SetUp.
        mDevice.reset();
        CloseBoardRender();
    }
    std::unique_ptr<DeviceHandleQEMHW> mDevice;
};

TEST_F(ColourCorrectionBoard, Lut3dBoardAnalysis)
{
    const LutParameters3d board = LutParameters3d::CreateQemHwParameters();
    ASSERT_EQ(board.mSections.size(), 1u);
    // A 17-node UInt16 GBR LUT in the board layout is shared.
    TestLut3d shared(17, LutNodeTypeUInt16, LutComponentOrderGBR, Identity(17, 65535.0f), board.mSections[0]);
    // Sharing is expected of a LUT whose parameters equal the board's, so that equality is made
    // sure of before the analysis is judged.
    ASSERT_EQ(shared.params, board);
    const CCLut3d::Analyzer direct = Analyse(shared.lut, *mDevice);
    ASSERT_TRUE(direct.IsValid());
    EXPECT_EQ(direct.mParametersQemHw.mLut3d.GetLutFront(), shared.lut.GetLutFront());
    // The board record carries curves before and after the LUT, even for a LUT that is shared.
    // Their memory is what runs short in the last part of this test.
    EXPECT_TRUE(direct.mParametersQemHw.mCurvesPre.IsValidQemHw());
    EXPECT_TRUE(direct.mParametersQemHw.mCurvesPost.IsValidQemHw());
    EXPECT_TRUE(static_cast<CCLut3d::RenderParametersQemHw>(direct.mParametersQemHw).IsValid());

    // A 17-node float RGB LUT is converted; values clamp into 16 bits.
    auto values = [](std::size_t r, std::size_t g, std::size_t b, float* out) {
        // Red covers the three cases of the conversion: below the range at node 0, above it at
        // node 16 and a plain 0.5 in between.
        out[0] = r == 0 ? -0.1f : (r == 16 ? 1.2f : 0.5f);
        out[1] = g == 0 ? 0.0f : 1.0f;
        out[2] = b == 0 ? 0.5f : 0.0f;
    };
    TestLut3d floats(17, LutNodeTypeFloat32, LutComponentOrderRGB, values, board.mSections[0]);
    const CCLut3d::Analyzer converted = Analyse(floats.lut, *mDevice);
    ASSERT_TRUE(converted.IsValid());
    const Lut3d& hw = converted.mParametersQemHw.mLut3d;
    EXPECT_EQ(hw.GetParams(), board);
    const auto* nodes = static_cast<const std::uint16_t*>(hw.GetLutFront().GetBufferPointer());
    // Node (0, 0, 0): G 0, B 0.5, R -0.1; node (16, 1, 0): G 1, B 0.5, R 1.2;
    // node (5, 0, 0): R 0.5.
    EXPECT_EQ(nodes[0], 0u);
    EXPECT_EQ(nodes[1], 32768u);
    EXPECT_EQ(nodes[2], 0u);
    // One row of 17 nodes and then 16 nodes, three components each: 51 + 48 = 99 values into the
    // buffer. Index 0 is green, 1 blue and 2 red.
    const std::uint16_t* n16 = nodes + 17 * 3 + 16 * 3;
    EXPECT_EQ(n16[0], 65535u);
    EXPECT_EQ(n16[2], 65535u);
    EXPECT_EQ(nodes[5 * 3 + 2], 32768u);

    // 33 nodes: refused on the board, accepted on the host.
    TestLut3d big(33, LutNodeTypeFloat32, LutComponentOrderRGB, Identity(33));
    QemLog::Capture capture;
    const CCLut3d::Analyzer refused = Analyse(big.lut, *mDevice);
    EXPECT_FALSE(refused.IsValid());
    EXPECT_TRUE(capture.HasPart("Resampling of 3D-LUTs for QEM-HW has been disabled"));
    EXPECT_TRUE(Analyse(big.lut, DeviceHandleCPU()).IsValid());

    // 17 nodes over another section: refused.
    TestLut3d other(17, LutNodeTypeFloat32, LutComponentOrderRGB, Identity(17));
    // This LUT has the board's node count but spans kUnit, so it gets past the node count and is
    // stopped by its section. The capture opened for the 33-node LUT is still collecting.
    const CCLut3d::Analyzer sections = Analyse(other.lut, *mDevice);
    EXPECT_FALSE(sections.IsValid());
    EXPECT_TRUE(capture.HasPart("Reference range conversion of 3D-LUTs has been disabled"));

    // The board process's set-up of a 3D LUT grade: the board records, or
    // the analyser's failure.
    CCLut3d::ParametersQemHw record;
    EXPECT_EQ(RenderOperationQEMHWProcess::SetupRenderParameters3DLut(
                  OperationParametersCCLut3d(CCLut3d::InputParameters(shared.lut)), *mDevice,
                  DataSetCEC::GetInstance(), record),
              StatusSuccess);
    EXPECT_EQ(record.mLut3d.GetLutFront(), shared.lut.GetLutFront());
    // The LUT refused above comes back as StatusError, and here the set-up itself logs the failed
    // analysis.
    EXPECT_EQ(RenderOperationQEMHWProcess::SetupRenderParameters3DLut(
                  OperationParametersCCLut3d(CCLut3d::InputParameters(big.lut)), *mDevice,
                  DataSetCEC::GetInstance(), record),
              StatusError);
    EXPECT_TRUE(capture.Has("!analyze.IsValid( )"));

    // No memory for the board curves: status 5, not logged by the analysis.
    mHost.Pool().SetExhausted(true);
    QemLog::Capture capture2;
    const CCLut3d::Analyzer starved = Analyse(shared.lut, *mDevice);
    EXPECT_EQ(starved.GetErrorStatus(), StatusErrorBufferAllocation);
    EXPECT_FALSE(capture2.HasPart("CreateLut1dQemHw"));
    // A shortage of memory passes through the set-up with its own status and without the entry for
    // a failed analysis, so a caller can tell it from a LUT the board refuses.
    EXPECT_EQ(RenderOperationQEMHWProcess::SetupRenderParameters3DLut(
                  OperationParametersCCLut3d(CCLut3d::InputParameters(shared.lut)), *mDevice,
                  DataSetCEC::GetInstance(), record),
              StatusErrorBufferAllocation);
    EXPECT_FALSE(capture2.Has("!analyze.IsValid( )"));
    mHost.Pool().SetExhausted(false);
}

}  // namespace

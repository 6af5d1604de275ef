/*
 * Checks which LUT layouts and memories are accepted, and what an accepted LUT becomes when it is
 * converted to its software or board form. Small builders make the layouts; node memory comes
 * either from buffers the test owns or from the fixture's host pool, which CreateDefault and
 * AllocateLutMemory draw on. Rejections are tested twice, by the returned bool and by the text a
 * QemLog::Capture collected. That text repeats the failed condition, so rewording a condition in
 * the library changes the string expected here. The last test runs without the fixture, so that
 * allocation finds no memory manager.
 */
#include "pcf/pcf/Lut.h"

#include "pcf/pcf/BufferMemory.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Color;
using Point = LutSectionParameters::Point;

const LutSectionParameters kUnit(Point(0.0, 0.0), Point(1.0, 1.0));

// The defaults give a mono float layout over the unit section, so a case spells out just the
// property it is about. Packing is planar, one line per component.
LutParametersBase Params1d(std::size_t nodes, LutSectionParameters section = kUnit,
                           LutComponentOrder order = LutComponentOrderMono, LutNodeType type = LutNodeTypeFloat32)
{
    return LutParametersBase(1, nodes, type, order, LutComponentPackingPlanar, LutMemoryAlignNormal,
                             LutSectionRangeNormalized, section);
}

// Interleaved packing puts the three components of a node side by side, so a line of 3 nodes takes
// 3 x 3 x 4 = 36 bytes.
LutParametersBase Params3d(std::size_t nodes, LutComponentOrder order = LutComponentOrderRGB)
{
    return LutParametersBase(3, nodes, LutNodeTypeFloat32, order, LutComponentPackingInterleaved,
                             LutMemoryAlignNormal, LutSectionRangeNormalized, kUnit);
}

// Host memory owned by the test, handed to a LUT as a data pointer.
struct TestMemory {
    // Sizes are in bytes, the vector counts 32-bit words. The extra word leaves room for a shifted
    // start: 12 bytes give 12 / 4 + 1 = 4 words, so 12 bytes from offset 2 still end inside the 16
    // allocated.
    TestMemory(std::size_t linePitch, std::size_t lines, std::size_t depth)
        : words(linePitch * lines * depth / 4 + 1), pitch(linePitch), lines(lines), depth(depth)
    {
    }
    // No owner is passed along with the pointer, so this object must outlive the LUTs built on it.
    // A byteShift that is not a multiple of 4 yields a misaligned pointer on purpose, because the
    // words themselves start on a 4-byte boundary.
    LutMemory Memory(std::size_t byteShift = 0)
    {
        void* data = reinterpret_cast<unsigned char*>(words.data()) + byteShift;
        return LutMemory(LutDataPointer(data, DeviceHandleCPU(), pitch, lines, depth));
    }
    float* Floats() { return reinterpret_cast<float*>(words.data()); }
    std::vector<std::uint32_t> words;
    std::size_t pitch, lines, depth;
};

class LutModel : public ::testing::Test {
protected:
    qemtest::HostMemory mHost;  // destroyed after every LUT of a test
};

TEST_F(LutModel, NodeCountLimits)
{
    // Both sides of each limit: 3 to 65537 nodes pass in 1D, and 513 is the largest count that
    // passes in 3D. A null text marks a case that must log nothing.
    struct Case {
        LutParametersBase params;
        bool valid;
        const char* text;
    } cases[] = {
        {Params1d(2), false, "mNumNodes < Color::LutLimitMinNumNodes"},
        {Params1d(3), true, nullptr},
        {Params1d(65537), true, nullptr},
        {Params1d(65538), false, "mNumDimensions == 1u && mNumNodes > LutLimit1dMaxNumNodes"},
        {Params3d(513), true, nullptr},
        {Params3d(514), false, "mNumDimensions == 3u && mNumNodes > LutLimit3dMaxNumNodes"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        EXPECT_EQ(c.params.IsValid(), c.valid) << c.params.mNumDimensions << "D " << c.params.mNumNodes;
        // Comparing the whole list, not searching it, also proves that a bad count is reported
        // once and sets off no second message.
        if (c.text)
            EXPECT_EQ(capture.CoreTexts(), std::vector<std::string>{c.text});
        else
            EXPECT_TRUE(capture.CoreTexts().empty());
    }
}

TEST_F(LutModel, SectionsAndTheirTolerance)
{
    // The second section starts at the point where the first one ends, (0.5, 0.5), which is what
    // makes the pair acceptable.
    LutParametersBase twoJoined = Params1d(17, LutSectionParameters(Point(0, 0), Point(0.5, 0.5)));
    twoJoined.mSections.push_back(LutSectionParameters(Point(0.5, 0.5), Point(1, 1)));
    LutParametersBase twoApart = twoJoined;
    // Just y moves, from 0.5 to 0.4, so the rejection comes from the gap in y while x still joins.
    twoApart.mSections[1].mLo.mY = 0.4;
    LutParametersBase threeSections = twoJoined;
    threeSections.mSections.push_back(LutSectionParameters(Point(1, 0.9), Point(2, 1)));
    LutParametersBase threeD = Params3d(17);
    threeD.mSections.push_back(kUnit);
    // With the software range, y is a node index, not a fraction. An upper end of 1.5 lies below
    // the smallest last index allowed, and 2 meets it, in line with the minimum of 3 nodes
    // (indices 0 to 2).
    LutParametersBase qemSw15(1, 5, LutNodeTypeFloat32, LutComponentOrderMono, LutComponentPackingPlanar,
                              LutMemoryAlignNormal, LutSectionRangeQemSw,
                              LutSectionParameters(Point(0, 0), Point(1, 1.5)));
    LutParametersBase qemSw2 = qemSw15;
    qemSw2.mSections[0].mHi.mY = 2.0;

    // The first two cases bracket the tolerance at the upper end of y: an excess of 1e-6 still
    // counts as 1, while 1e-5 is refused.
    struct Case {
        const char* name;
        LutParametersBase params;
        bool valid;
        const char* text;
    } cases[] = {
        {"hi.y 1 + 1e-6 counts as 1", Params1d(5, LutSectionParameters(Point(0, 0), Point(1, 1 + 1e-6))), true, nullptr},
        {"hi.y 1.00001 leaves the box", Params1d(5, LutSectionParameters(Point(0, 0), Point(1, 1.00001))), false,
         "!operator<=(Point(500.0, 1.0))"},
        {"x below -1", Params1d(5, LutSectionParameters(Point(-1.01, 0), Point(1, 1))), false,
         "!operator>=(Point(-1.0, 0.0))"},
        {"lo not before hi", Params1d(5, LutSectionParameters(Point(1, 0), Point(1, 1))), false, "!(mLo < mHi)"},
        {"first section not at 0", Params1d(5, LutSectionParameters(Point(0, 0.1), Point(1, 1))), false,
         "!IsEqualAsInt16(this_section_y_value, last_section_y_value)"},
        {"two joined 1D sections", twoJoined, true, nullptr},
        {"two 1D sections apart", twoApart, false, "!IsEqualAsInt16(this_section_y_value, last_section_y_value)"},
        {"three 1D sections", threeSections, false,
         "Only one or two sections supported for 1D-LUTs so far: mNumDimensions == 1u && "
         "!(mSections.size() == 1u || mSections.size() == 2u)"},
        {"two 3D sections", threeD, false,
         "Only one section supported for 3D-LUTs so far: mNumDimensions == 3u && !(mSections.size() == 1u)"},
        {"software range ending at node 1.5", qemSw15, false,
         "sectionRange == LutSectionRangeQemSw && mHi.mY < last_index_min && "
         "!PCFUtilsMath::IsEqualAsInt16(mHi.mY, last_index_min)"},
        {"software range ending at node 2", qemSw2, true, nullptr},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        EXPECT_EQ(c.params.IsValid(), c.valid) << c.name;
        // A search is used here, unlike in the node count test, because a bad section may be
        // reported together with further messages.
        if (c.text)
            EXPECT_TRUE(capture.Has(c.text)) << c.name;
        else
            EXPECT_TRUE(capture.CoreTexts().empty()) << c.name;
    }
}

TEST_F(LutModel, CombinationsOfLayout)
{
    // Each layout below departs from a plain 5-node one in a single property, so the logged
    // condition can be tied to that property.
    LutParametersBase interleaved1d = Params1d(5);
    interleaved1d.mComponentPacking = LutComponentPackingInterleaved;
    LutParametersBase rgb1d = Params1d(5, kUnit, LutComponentOrderRGB);
    LutParametersBase uint32In3d = Params3d(5);
    uint32In3d.mNodeType = LutNodeTypeUInt32;
    LutParametersBase twoD = Params1d(5);
    twoD.mNumDimensions = 2;
    LutParametersBase noRange = Params1d(5);
    noRange.mSectionRange = LutSectionRangeUnknown;
    struct Case {
        const char* name;
        LutParametersBase params;
        const char* text;
    } cases[] = {
        {"interleaved 1D", interleaved1d, "switch(mComponentPacking)"},
        {"RGB 1D", rgb1d, "switch(mComponentOrder)"},
        {"UInt32 3D", uint32In3d, "switch(mNodeType)"},
        {"two dimensions", twoD, "switch(mNumDimensions)"},
        {"no section range", noRange, "mSectionRange == LutSectionRangeUnknown"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        EXPECT_FALSE(c.params.IsValid()) << c.name;
        EXPECT_TRUE(capture.Has(c.text)) << c.name;
    }
    // The counterparts that must pass: RGBA order and 16-bit nodes are fine in 1D, and GBR order
    // is fine in 3D. The rejections above therefore concern the combination, not the order or type
    // alone.
    EXPECT_TRUE(Params1d(5, kUnit, LutComponentOrderRGBA, LutNodeTypeUInt16).IsValid());
    EXPECT_TRUE(Params3d(5, LutComponentOrderGBR).IsValid());
}

TEST_F(LutModel, SoftwareSuitabilityIsMonoOrRgbFloat)
{
    // Pitches follow from the layouts: 3 nodes x 3 components x 4 bytes = 36, 5 floats = 20 with
    // one line for each of 4 components, and 6 nodes x 2 bytes = 12.
    struct Case {
        const char* name;
        LutParametersBase params;
        TestMemory memory;
        const char* text;
    } cases[] = {
        {"3D GBR", Params3d(3, LutComponentOrderGBR), TestMemory(36, 3, 3), "mComponentOrder != LutComponentOrderRGB"},
        {"1D RGBA", Params1d(5, kUnit, LutComponentOrderRGBA), TestMemory(20, 4, 1),
         "mComponentOrder != LutComponentOrderMono"},
        {"1D UInt16", Params1d(6, kUnit, LutComponentOrderMono, LutNodeTypeUInt16), TestMemory(12, 1, 1),
         "mNodeType != LutNodeTypeFloat32"},
    };
    // The loop variable is not const because Memory() is not. The pointer is taken from the array
    // element itself, so it stays good for the whole iteration.
    for (Case& c : cases) {
        QemLog::Capture capture;
        const LutMemory memory = c.memory.Memory();
        // The first two checks rule out a broken layout or a short buffer, which leaves the order
        // or node type as the reason for the software refusal.
        EXPECT_TRUE(c.params.IsValid()) << c.name;
        EXPECT_TRUE(c.params.IsValidLutMemoryGeneral(memory)) << c.name;
        EXPECT_FALSE(c.params.IsValidQemSw(memory)) << c.name;
        EXPECT_TRUE(capture.Has(c.text)) << c.name;
    }
}

TEST_F(LutModel, OnlyNormalizedLutsConvertToTheSoftwareForm)
{
    TestMemory storage(12, 1, 1);
    // Three nodes addressed by index, hence y running from 0 to 2.
    const LutParameters1d inNodes(1, 3, LutNodeTypeFloat32, LutComponentOrderMono, LutComponentPackingPlanar,
                                  LutMemoryAlignNormal, LutSectionRangeQemSw,
                                  LutSectionParameters(Point(0, 0), Point(1, 2)));
    const Lut1d lut(inNodes, storage.Memory());
    ASSERT_TRUE(lut.IsValid());
    EXPECT_TRUE(lut.IsValidQemSw());
    // Capturing starts after the LUT has passed its own checks, so the message found below comes
    // from the conversion or from the check on its result.
    QemLog::Capture capture;
    // The range alone stops the conversion, since the LUT has just been found fit for software
    // use. The result is an empty form with a null pointer and zeros, so callers have to ask
    // IsValid() before reading nodes.
    const auto sw = static_cast<DataTypes::Lut1dRenderParametersQemSw>(lut);
    EXPECT_EQ(sw.mpLut, nullptr);
    EXPECT_EQ(sw.mMaxIndex, 0.0f);
    EXPECT_EQ(sw.mScale, 0.0f);
    EXPECT_FALSE(sw.IsValid());
    EXPECT_TRUE(capture.Has("Can only create the QEM-SW params from the normalized parameters: "
                            "mSectionRange != LutSectionRangeNormalized"));
}

TEST_F(LutModel, DefaultLutsAndTheirSoftwareForms)
{
    Lut1d lut1d;
    ASSERT_EQ(Lut1d::CreateDefault(lut1d), StatusSuccess);
    const auto sw1d = static_cast<DataTypes::Lut1dRenderParametersQemSw>(lut1d);
    // An input x lands at node position x x mScale + mOffset. With 3 nodes the last index is 2, so
    // x = 1 gives 2 and x = 0.25 gives 0.5, halfway between the first two nodes.
    EXPECT_EQ(sw1d.mMaxIndex, 2.0f);
    EXPECT_EQ(sw1d.mScale, 2.0f);
    EXPECT_EQ(sw1d.mOffset, 0.0f);
    // Fatal on failure, because the next lines read through the pointer.
    ASSERT_NE(sw1d.mpLut, nullptr);
    EXPECT_EQ(sw1d.mpLut[0], 0.0f);
    EXPECT_EQ(sw1d.mpLut[1], 0.5f);
    EXPECT_EQ(sw1d.mpLut[2], 1.0f);
    EXPECT_TRUE(sw1d.IsValid());

    Lut3d lut3d;
    ASSERT_EQ(Lut3d::CreateDefault(lut3d), StatusSuccess);
    const LutMemory& memory = lut3d.GetLutFront();
    // The pitch is in bytes but the steps of the software form count floats, hence the division by
    // 4 below: 64 / 4 = 16 for a line and 3 x 16 = 48 for a plane.
    const std::size_t pitch = memory.GetBufferLinePitch();
    const std::size_t lines = memory.GetBufferLines();
    EXPECT_EQ(pitch, 64u) << "36 bytes rounded up to the CPU line alignment";
    EXPECT_EQ(lines, 3u);
    const auto sw3d = static_cast<DataTypes::Lut3dRenderParametersQemSw>(lut3d);
    EXPECT_EQ(sw3d.mLineStep, pitch / 4);
    EXPECT_EQ(sw3d.mPlaneStep, lines * pitch / 4);
    EXPECT_EQ(sw3d.mMaxIndex, 2.0f);
    // Node (i0, i1, i2) = (R, G, B) holds (i0, i1, i2) / 2.
    const float* node = sw3d.mpLut + 2 * sw3d.mPlaneStep + 1 * sw3d.mLineStep + 0 * 3;
    // The node sits at float 2 x 48 + 1 x 16 + 0 = 112. Blue picks the plane, green the line and
    // red the place in the line, so the stored triple 0, 0.5, 1 shows that the axes are not
    // swapped.
    EXPECT_EQ(node[0], 0.0f);
    EXPECT_EQ(node[1], 0.5f);
    EXPECT_EQ(node[2], 1.0f);

    // The same 3D layout in 36-byte lines, 3 lines a plane.
    TestMemory storage(36, 3, 3);
    // Steps must come from the pitch of the memory in use, not from the CPU alignment: here 36 / 4
    // = 9 and 3 x 9 = 27, although the layout equals that of the default LUT.
    const Lut3d tight(Params3d(3), storage.Memory());
    const auto swTight = static_cast<DataTypes::Lut3dRenderParametersQemSw>(tight);
    EXPECT_EQ(swTight.mLineStep, 9u);
    EXPECT_EQ(swTight.mPlaneStep, 27u);
    EXPECT_EQ(swTight.mScale, 2.0f);
}

TEST_F(LutModel, BoardLayouts)
{
    const LutParameters1d basic = LutParameters1d::CreateQemHwParameters();
    const LutParameters1d extended = LutParameters1d::CreateQemHwParametersExtendedFirstImplementation();
    const LutParameters3d board3d = LutParameters3d::CreateQemHwParameters();
    // Four planes of 4097 nodes at 4 bytes make 65552. The minimum of one line means that the
    // planes follow each other without line padding.
    EXPECT_EQ(basic.GetMinBufferSize(), 65552u);
    EXPECT_EQ(basic.GetMinLines(), 1u);
    EXPECT_EQ(board3d.GetMinBufferSize(), 29478u);

    LutParametersBase hw;
    // Turns the normalized layout into board units, where x is scaled by 65535: 65536/65535
    // becomes 65536. The comparison is exact, so a rounding error in the last bit would show.
    ASSERT_TRUE(basic.GetQemHwParams(hw));
    ASSERT_EQ(hw.mSections.size(), 1u);
    EXPECT_EQ(hw.mSections[0].mLo.mX, 0.0);
    EXPECT_EQ(hw.mSections[0].mHi.mX, 65536.0) << "exactly, from 65536/65535";
    EXPECT_EQ(hw.mSections[0].mHi.mY, 65536.0);
    LutParametersBase hwExtended;
    ASSERT_TRUE(extended.GetQemHwParams(hwExtended));
    // Stops the test before a missing section is indexed.
    ASSERT_EQ(hwExtended.mSections.size(), 2u);
    EXPECT_EQ(hwExtended.mSections[0].mHi.mX, 2048.0);
    // Half of the y range, 32768 of 65536, is node 2048 of 4096. Both sections meet there, though
    // x starts over in the second one.
    EXPECT_EQ(hwExtended.mSections[0].mHi.mY, 32768.0);
    EXPECT_EQ(hwExtended.mSections[1].mLo.mY, 32768.0);
    EXPECT_EQ(hwExtended.mSections[1].mHi.mX, 65536.0);

    LutMemory memory1d;
    ASSERT_EQ(basic.AllocateLutMemory(memory1d), StatusSuccess);
    LutMemory memory3d;
    ASSERT_EQ(board3d.AllocateLutMemory(memory3d), StatusSuccess);
    // The same memory serves the basic and the extended layout, in normalized and in board units;
    // what differs is the section description, not the buffer.
    EXPECT_TRUE(basic.IsValidQemHw(memory1d));
    EXPECT_TRUE(hw.IsValidQemHw(memory1d)) << "the board-range conversion";
    EXPECT_TRUE(extended.IsValidQemHw(memory1d));
    EXPECT_TRUE(hwExtended.IsValidQemHw(memory1d));
    EXPECT_TRUE(board3d.IsValidQemHw(memory3d));

    QemLog::Capture capture;
    // One node short of a board layout. The normalized form is compared with the board layout as a
    // whole, the board-unit form field by field, so the same wrong count yields two different
    // messages.
    LutParametersBase nodes4096 = basic;
    nodes4096.mNumNodes = 4096;
    EXPECT_FALSE(nodes4096.IsValidQemHw(memory1d));
    EXPECT_TRUE(capture.Has("operator!=(hw_params)"));
    LutParametersBase hw4096 = hw;
    hw4096.mNumNodes = 4096;
    EXPECT_FALSE(hw4096.IsValidQemHw(memory1d));
    EXPECT_TRUE(capture.Has("mNumNodes != hw_params.mNumNodes"));

    // The board form of a board LUT, and of a LUT the board cannot take.
    const Lut1d boardLut(basic, memory1d);
    // The form carries the parameters in board units, equal to hw above, and refers to the very
    // buffer of the LUT, without a copy of the nodes.
    const auto form = static_cast<Lut1dRenderParametersQemHw>(boardLut);
    EXPECT_TRUE(form.IsValid());
    EXPECT_EQ(form.mParams, LutParameters1d(hw));
    EXPECT_EQ(form.mLutData, memory1d);
    Lut1d software;
    ASSERT_EQ(Lut1d::CreateDefault(software), StatusSuccess);
    // A LUT that does not match the board converts to an empty form with 0 nodes instead of
    // failing loudly. The caller finds out through IsValid(), which logs the unset section range.
    const auto none = static_cast<Lut1dRenderParametersQemHw>(software);
    EXPECT_EQ(none.mParams.mNumNodes, 0u);
    EXPECT_FALSE(none.IsValid());
    EXPECT_TRUE(capture.Has("mParams.mSectionRange != LutSectionRangeQemHw"));
}

TEST_F(LutModel, EqualityComparesMemoryNotContents)
{
    TestMemory a(12, 1, 1);
    TestMemory b(12, 1, 1);
    // Both buffers get the same ramp, so a comparison by contents would call the two LUTs equal.
    for (TestMemory* m : {&a, &b}) {
        m->Floats()[0] = 0.0f;
        m->Floats()[1] = 0.5f;
        m->Floats()[2] = 1.0f;
    }
    const Lut1d lutA(Params1d(3), a.Memory());
    const Lut1d lutB(Params1d(3), b.Memory());
    const Lut1d copy = lutA;
    EXPECT_EQ(lutA, copy);
    EXPECT_NE(lutA, lutB) << "equal nodes in different buffers";
    // A copy refers to the same memory, so the linear flag is the one difference left, and it
    // counts.
    Lut1d marked = lutA;
    marked.SetIsLinear(true);
    EXPECT_NE(lutA, marked);
    // As with NaN, a default LUT differs even from another default LUT, so equality cannot be used
    // to test for an empty one.
    EXPECT_NE(Lut1d(), Lut1d()) << "invalid LUTs equal nothing";

    Lut1d pooled;
    ASSERT_EQ(Lut1d::CreateDefault(pooled), StatusSuccess);
    const Lut1d pooledCopy = pooled;
    EXPECT_EQ(pooled, pooledCopy) << "copies share the pool memory";
}

TEST_F(LutModel, MemoryChecks)
{
    TestMemory storage(12, 1, 1);
    QemLog::Capture capture;
    // The words start on a 4-byte boundary, so a shift of 2 leaves a remainder of 2.
    EXPECT_FALSE(storage.Memory(2).IsValid());
    EXPECT_TRUE(capture.Has("reinterpret_cast<size_t>(GetBufferPointer()) % 4u != 0u"));
    EXPECT_FALSE(Lut1d(Params1d(3), storage.Memory(2)).IsValid());

    // Drops the messages of the misaligned LUT, which could otherwise satisfy the searches below.
    capture.Clear();
    // Four float nodes need 16 bytes a line and the buffer has 12. The failure is reported on
    // three levels: the pitch, the layout check that used it, and the LUT itself.
    const Lut1d tooSmall(Params1d(4), storage.Memory());
    EXPECT_FALSE(tooSmall.IsValid());
    EXPECT_TRUE(capture.Has("rLutMemory.GetBufferLinePitch() < GetMinLinePitch()"));
    EXPECT_TRUE(capture.Has("!mParams.IsValidLutMemoryGeneral(rLut)"));
    EXPECT_TRUE(capture.Has("!mIsValidLutBase"));

    // A default memory answers with zero and null, so it can be queried without a check
    // beforehand.
    EXPECT_FALSE(LutMemory().IsValid());
    EXPECT_EQ(LutMemory().GetBufferSize(), 0u);
    EXPECT_EQ(LutMemory().GetDeviceHandle(), nullptr);
}

TEST_F(LutModel, AllocationFailureIsPassedOnUnlogged)
{
    // The pool refuses requests from here on, while the memory manager itself is still present.
    mHost.Pool().SetExhausted(true);
    QemLog::Capture capture;
    Lut1d lut1d;
    EXPECT_EQ(Lut1d::CreateDefault(lut1d), StatusErrorBufferAllocation);
    Lut3d lut3d;
    EXPECT_EQ(Lut3d::CreateDefault(lut3d), StatusErrorBufferAllocation);
    LutMemory memory;
    EXPECT_EQ(LutParameters1d::CreateQemHwParameters().AllocateLutMemory(memory), StatusErrorBufferAllocation);
    // A full pool is an expected condition that reaches the caller as a status, so not a single
    // entry may be logged.
    EXPECT_TRUE(capture.Entries().empty());
    EXPECT_FALSE(lut1d.IsValid());

    mHost.Pool().SetExhausted(false);
    // The object that met the failure can be filled later; nothing of the failed attempt sticks to
    // it.
    EXPECT_EQ(Lut1d::CreateDefault(lut1d), StatusSuccess);
}

TEST_F(LutModel, LutMemoryGoesBackToThePool)
{
    {
        Lut1d lut;
        ASSERT_EQ(Lut1d::CreateDefault(lut), StatusSuccess);
        // The copy takes a share in the block, not a second one, so the count is 1 with two LUTs
        // alive and falls to 0 when both are gone.
        const Lut1d copy = lut;
        EXPECT_EQ(mHost.Pool().BlocksInUse(), 1u);
    }
    EXPECT_EQ(mHost.Pool().BlocksInUse(), 0u);
}

// A plain TEST, because the fixture's host memory would provide the manager. The status differs
// from that of an exhausted pool, and this case is logged.
TEST(LutModelWithoutPools, AllocationWithoutAMemoryManagerFails)
{
    QemLog::Capture capture;
    Lut1d lut;
    EXPECT_EQ(Lut1d::CreateDefault(lut), StatusErrorBufferCreation);
    EXPECT_TRUE(capture.Has("!mpGlobalPCFMemoryManager"));
    EXPECT_FALSE(lut.IsValid());
}

}  // namespace

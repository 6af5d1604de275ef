// Colour facts of picture descriptors and the AS-11 segmentation text.
#include "libqemmxf/MxfHelpers.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "platform/mxflib/MDObject.h"
#include "qemcore/OmekOption.h"
#include "qemcore/colour/DataItemsCEC.h"

#include <gtest/gtest.h>

namespace {

using mxflib::MDObject;
using mxflib::MDObjectPtr;
namespace CEC = ProcessingCoreFramework::DataItemsCEC;

// The two labels stand for different matrices, so a test can tell which property was used: 709
// comes from CodingEquations, 601 from ColorPrimaries.
const mxflib::UInt8 kCoding709[16] = {6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 4, 1, 1, 1, 2, 2, 0, 0};
const mxflib::UInt8 kPrimaries170M[16] = {6, 0x0E, 0x2B, 0x34, 4, 1, 1, 6, 4, 1, 1, 1, 3, 1, 0, 0};

// With both flags false the descriptor has neither colour property, which is the case that must
// give matrix 0.
MDObjectPtr Descriptor(const char* kind, bool coding709, bool primaries170M)
{
    MDObjectPtr d(new MDObject(std::string(kind)));
    if (coding709)
        d->AddChild(std::string("CodingEquations"))->SetValue(kCoding709, 16);
    if (primaries170M)
        d->AddChild(std::string("ColorPrimaries"))->SetValue(kPrimaries170M, 16);
    return d;
}

class MxfMetadata : public ::testing::Test {
protected:
    // Descriptors are created by type and property name, so the dictionary has to be loaded first.
    // A fatal failure in SetUp keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary()); }
};

TEST_F(MxfMetadata, ColourMatrixFromCodingEquationsThenPrimaries)
{
    EXPECT_EQ(FreeMxfImp::ColorMatrixOf(Descriptor("CDCIEssenceDescriptor", true, true)), 709);
    EXPECT_EQ(FreeMxfImp::ColorMatrixOf(Descriptor("CDCIEssenceDescriptor", false, true)), 601);
    EXPECT_EQ(FreeMxfImp::ColorMatrixOf(Descriptor("CDCIEssenceDescriptor", false, false)), 0);
    EXPECT_EQ(FreeMxfImp::ColorMatrixOf(MDObjectPtr()), 0);
}

// The levels scale with the depth: 16 and 235 at 8 bits are 64 and 940 at 10 bits, and both pairs
// give the same range.
TEST_F(MxfMetadata, EncodingRangeFromReferenceLevels)
{
    struct Case {
        const char* name;
        const char* kind;
        int black, white;  // -1: absent
        int bits;
        int range;         // 0: left as it was
    };
    const Case cases[] = {
        {"10-bit 64/940", "CDCIEssenceDescriptor", 64, 940, 10, 1},
        {"10-bit 0/1023", "CDCIEssenceDescriptor", 0, 1023, 10, 2},
        {"8-bit 16/235", "CDCIEssenceDescriptor", 16, 235, 8, 1},
        {"RGBA without levels, 8 bits", "RGBAEssenceDescriptor", -1, -1, 8, 2},
        {"RGBA without levels, 6 bits", "RGBAEssenceDescriptor", -1, -1, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MDObjectPtr d(new MDObject(std::string(c.kind)));
        // The two descriptor kinds keep their levels under different property names. An absent
        // level is not added at all, rather than written as -1.
        const bool cdci = std::string(c.kind) == "CDCIEssenceDescriptor";
        if (c.black >= 0)
            d->AddChild(std::string(cdci ? "BlackRefLevel" : "ComponentMinRef"))->SetUInt(c.black);
        if (c.white >= 0)
            d->AddChild(std::string(cdci ? "WhiteReflevel" : "ComponentMaxRef"))->SetUInt(c.white);
        // Declared inside the loop, so a range set by one case cannot carry over to the next.
        ProcessingCoreFramework::ColorFormat format;
        FreeMxfImp::ColorFormatOf(d, c.bits, format);
        // The last branch compares with a fresh ColorFormat instead of a fixed ID, so it holds
        // whatever the default range is.
        if (c.range == 1)
            EXPECT_EQ(format.GetEncodingRangeID(), CEC::IDEncodingRangeHeadAlphaFull);
        else if (c.range == 2)
            EXPECT_EQ(format.GetEncodingRangeID(), CEC::IDEncodingRangeFull);
        else
            EXPECT_EQ(format.GetEncodingRangeID(), ProcessingCoreFramework::ColorFormat().GetEncodingRangeID());
    }
    // Here neither property overrides the other: the primaries decide the colour space and the
    // coding equations the representation, even when they disagree.
    ProcessingCoreFramework::ColorFormat format;
    FreeMxfImp::ColorFormatOf(Descriptor("CDCIEssenceDescriptor", true, true), 8, format);
    EXPECT_EQ(format.GetColorSpaceID(), CEC::IDColorSpaceSMPTEC);
    EXPECT_EQ(format.GetColorRepresentationID(), CEC::IDColorRepresentationYPbPr709);
}

// The segment text has commas and equals signs of its own, so it must come back from the list as
// one element, not three.
TEST_F(MxfMetadata, SegmentsBecomeAnEscapedListValue)
{
    EXPECT_EQ(FreeMxfImp::SegmentText(0, 1500, "Programme"), "start=0,count=1500,type=Programme");
    std::string value;
    ASSERT_TRUE(OmekCreateOptionValueTri(value, std::vector<std::string>{FreeMxfImp::SegmentText(0, 1500, "Programme")}));
    std::vector<std::string> back;
    ASSERT_TRUE(OmekGetOptionValueTri(back, value.c_str()));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], "start=0,count=1500,type=Programme");
    // The value still holds the previous list here, so the check also shows that it is replaced,
    // not appended to.
    ASSERT_TRUE(OmekCreateOptionValueTri(value, std::vector<std::string>{}));
    EXPECT_EQ(value, "[]");
}

} // namespace

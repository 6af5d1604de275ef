/*
 * Pins down how pixel data is described: which bit layouts, component orders and image sizes are
 * accepted, and which byte counts and line pitches follow from them. The tests mostly walk tables
 * in which a null text marks an accepted value and any other text is the message a refusal must
 * log. A log capture is opened before the checked call, because the message is written during that
 * call. Bit and component formats are first tested apart, then joined in a DataFormat, whose
 * pattern sizes and pitches depend on both.
 */
#include "pcf/pcf/DataFormat.h"

#include "pcf/pcf/ImageFormat.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;

TEST(DataFormats, BitFormatValidity)
{
    // Refused rows differ from an accepted one in few fields, so the logged switch names the field
    // at fault. BitTypeQem with right alignment and little endian passes; changing only the
    // alignment fails in switch(mAlignment), changing only the endianness fails in
    // switch(mEndianness).
    struct Case {
        BitFormat bits;
        const char* text;  // null: valid
    } cases[] = {
        {BitFormat(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessBig), nullptr},
        {BitFormat(NumeralINT, 10, BitTypeReversed, AlignmentLeft, EndiannessLittle), nullptr},
        {BitFormat(NumeralINT, 10, BitTypeQem, AlignmentRight, EndiannessLittle), nullptr},
        {BitFormat(NumeralINT, 10, BitTypeQem, AlignmentLeft, EndiannessLittle), "switch(mAlignment)"},
        {BitFormat(NumeralINT, 10, BitTypeQem, AlignmentRight, EndiannessBig), "switch(mEndianness)"},
        {BitFormat(NumeralINT, 12, BitTypeReversed, AlignmentNone, EndiannessBig), nullptr},
        {BitFormat(NumeralINT, 12, BitTypeReversed, AlignmentNone, EndiannessLittle), "switch(mEndianness)"},
        {BitFormat(NumeralINT, 16, BitTypeReversed, AlignmentNone, EndiannessLittle), "switch(mBitType)"},
        {BitFormat(NumeralINT, 32, BitTypeNormal, AlignmentNone, EndiannessLittle), "switch(mBitDepth)"},
        {BitFormat(NumeralFLOAT, 16, BitTypeNormal, AlignmentNone, EndiannessLittle), "switch(mBitDepth)"},
        {BitFormat::CreateBitFormatWorkingFloat(), nullptr},
        {BitFormat(), "switch(mNumeralSystem)"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        EXPECT_EQ(c.bits.IsValid(), c.text == nullptr) << c.bits.mBitDepth << "/" << c.bits.mBitType;
        if (c.text) {
            EXPECT_TRUE(capture.Has(c.text)) << c.text;
        }
    }
    // Three 10-bit components take 30 bits of a 4-byte pattern, which leaves 32 - 30 = 2 padding
    // bits.
    const BitFormat tenBit(NumeralINT, 10, BitTypeNormal, AlignmentLeft, EndiannessLittle);
    EXPECT_EQ(tenBit.GetNumComponentsInBytePattern(), 3u);
    EXPECT_EQ(tenBit.GetNumBytesInBytePattern(), 4u);
    EXPECT_EQ(tenBit.GetNumPaddingBits(), 2u);
    EXPECT_EQ(BitFormat(NumeralINT, 16, 1, 1, 1).GetWordSize(), 2u);
}

TEST(DataFormats, FormatsOfAnSvVideoMode)
{
    // One mode word feeds two independent decoders. 0x6b0b0000 and 0x700b0000 both give OrderRGB,
    // yet the second has a refused bit depth, so its numeral and depth must be 0 while the order
    // is still decoded.
    struct Case {
        std::uint32_t mode;
        std::int32_t numeral;
        std::int32_t depth;
        std::int32_t order;
        const char* text;  // null: both formats valid
    } cases[] = {
        {0x40000000, NumeralINT, 8, OrderYUV422, nullptr},
        {0x49010000, NumeralINT, 16, OrderRGBA, nullptr},
        {0x6b0b0000, NumeralINT, 12, OrderRGB, nullptr},
        {0x72060000, NumeralFLOAT, 32, OrderYUV444, nullptr},
        {0x731d0000, NumeralFLOAT, 32, OrderBayer4, nullptr},
        {0x700b0000, 0, 0, OrderRGB, "Unsupported SV_MODE_NBIT."},
        {0x50000000, 0, 0, OrderYUV422, "Unknown SV_MODE_NBIT."},
        {0x40110000, NumeralINT, 8, OrderUnknown, "Unsupported SV_MODE_COLOR."},
        {0x401f0000, NumeralINT, 8, OrderUnknown, "Unknown SV_MODE_COLOR."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        QemLog::Capture capture;
        // The outputs start with values that no row expects, so a passing row proves that
        // SetSvMode wrote them, even when it returned false.
        BitFormat bits(NumeralFLOAT, 99, 9, 9, 9);
        ComponentFormat components(5);
        // Both calls run before their results are joined. Written as one && expression, a refused
        // bit format would skip the component decoder and leave its output unset.
        const bool valid = BitFormat::SetSvMode(c.mode, bits);
        const bool order = ComponentFormat::SetSvMode(c.mode, components);
        EXPECT_EQ(valid && order, c.text == nullptr);
        EXPECT_EQ(bits.mNumeralSystem, c.numeral);
        EXPECT_EQ(bits.mBitDepth, c.depth);
        EXPECT_EQ(components.mComponentOrder, c.order);
        if (c.text) {
            EXPECT_TRUE(capture.Has(c.text));
        } else {
            EXPECT_EQ(bits.mBitType, BitTypeNormal);
            EXPECT_EQ(bits.mAlignment, AlignmentNone);
        }
    }
}

TEST(DataFormats, ComponentOrdersPatternsAndPitches)
{
    const BitFormat int8Little(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle);
    const BitFormat int8Big(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessBig);
    const BitFormat int10LeftBig(NumeralINT, 10, BitTypeNormal, AlignmentLeft, EndiannessBig);
    const BitFormat int12(NumeralINT, 12, BitTypeNormal, AlignmentNone, EndiannessLittle);
    // Worked sizes: 8-bit YUV422 stores 2 pixels in 4 bytes, so 3 pixels need 6 bytes in little
    // endian, while big endian takes 8, two whole patterns. 10-bit RGB uses 4 bytes a pixel, 1920
    // * 4 = 7680. For 12-bit RGB, 8 pixels * 3 * 12 bits = 288 bits = 36 bytes.
    struct Case {
        DataFormat format;
        std::uint64_t patternBytes;
        std::uint64_t patternPixels;
        std::uint64_t xSize;
        std::uint64_t pitch;
    } cases[] = {
        {DataFormat(int8Little, ComponentFormat(OrderYUV422)), 4, 2, 3, 6},
        {DataFormat(int8Big, ComponentFormat(OrderYUV422)), 4, 2, 3, 8},
        {DataFormat(int10LeftBig, ComponentFormat(OrderRGB)), 4, 1, 1920, 7680},
        {DataFormat(int12, ComponentFormat(OrderRGB)), 36, 8, 8, 36},
        {DataFormat::CreateDataFormatWorkingFloat(), 16, 1, 1920, 1920 * 16},
    };
    for (const Case& c : cases) {
        std::uint64_t bytes = 0, pixels = 0;
        ASSERT_TRUE(c.format.GetPixelPatternSizes(bytes, pixels));
        EXPECT_EQ(bytes, c.patternBytes);
        EXPECT_EQ(pixels, c.patternPixels);
        EXPECT_EQ(c.format.GetMinLinepitch(c.xSize), c.pitch);
    }
    QemLog::Capture capture;
    // A zero width and an unknown order both yield 0 with a log entry, so a caller has to check
    // for 0 before using the result as a divisor or an allocation size.
    EXPECT_EQ(DataFormat(int8Little, ComponentFormat(OrderRGB)).GetMinLinepitch(0), 0u);
    EXPECT_TRUE(capture.Has("xSize == 0"));
    EXPECT_EQ(DataFormat(int8Little, ComponentFormat(OrderUnknown)).GetPixelPatternSize(), 0u);
    EXPECT_TRUE(capture.Has("switch(mComponentOrder)"));

    // Classes and counts of the orders.
    EXPECT_TRUE(ComponentFormat(OrderARGB).IsRGB());
    EXPECT_TRUE(ComponentFormat(OrderLuma).IsYUV());
    EXPECT_TRUE(ComponentFormat(OrderYUVA4224).IsYUV());
    EXPECT_TRUE(ComponentFormat(OrderBayer4).IsBayer());
    EXPECT_FALSE(ComponentFormat(18).IsYUV());
    // Two pixels share one pair of chroma samples: 2 luma + 2 chroma + 2 alpha = 6 components in a
    // cell, which is 3 per pixel.
    EXPECT_EQ(ComponentFormat(OrderYUVA4224).GetNumComponentsInPixel(), 3u);
    EXPECT_EQ(ComponentFormat(OrderYUVA4224).GetNumPixelsInCell(), 2u);
    EXPECT_EQ(ComponentFormat(OrderYUVA4444B).GetNumComponentsInPixel(), 4u);
    EXPECT_EQ(ComponentFormat(18).GetNumPixelsInCell(), 0u);
}

TEST(DataFormats, ImageFormatLimits)
{
    using DataTypes::Area;
    // Both dimensions run from 1 to 65536. Each refused row breaks one rule and names the
    // condition that must report it; the default-constructed format is caught by the width check.
    struct Case {
        ImageFormat format;
        const char* text;  // null: valid
    } cases[] = {
        {ImageFormat(65536, 1), nullptr},
        {ImageFormat(65537, 1), "mXsize < 1u || mXsize > ImageFormats::ImageLimitMaxDimension"},
        {ImageFormat(16, 0), "mYsize < 1u || mYsize > ImageFormats::ImageLimitMaxDimension"},
        {ImageFormat(16, 16, ImageFormats::ImageFieldType(), ImageFormats::ImageOrientation(), 0.0),
         "!(mPixelAspectRatio > 0.0)"},
        {ImageFormat(16, 16, ImageFormats::ImageFieldType(1, 1)), "!mFieldType.IsValid()"},
        {ImageFormat(16, 16, ImageFormats::ImageFieldType(), ImageFormats::ImageOrientation(0, 1)),
         "!mOrientation.IsValid()"},
        {ImageFormat(65536, 16, ImageFormats::ImageFieldType(), ImageFormats::ImageOrientation(), 1.0,
                     Area(0, 65535, 0, 15)),
         nullptr},
        {[] {
             ImageFormat f(65536, 16);
             // The area is assigned to the member after construction, so IsValid itself has to
             // catch it. Column 65536 is one past the last column of a 65536 wide image.
             f.mActiveArea = Area(0, 65536, 0, 15);
             return f;
         }(),
         "!mActiveArea.IsValid()"},
        {ImageFormat(), "mXsize < 1u || mXsize > ImageFormats::ImageLimitMaxDimension"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        EXPECT_EQ(c.format.IsValid(), c.text == nullptr) << c.format.GetXSize();
        if (c.text) {
            EXPECT_TRUE(capture.Has(c.text)) << c.text;
        }
    }
    // An unset area becomes the full frame.
    EXPECT_EQ(ImageFormat(720, 576).GetActiveArea(), Area(0, 719, 0, 575));
    EXPECT_EQ(ImageFormat(720, 576).GetImageArea(), Area(0, 719, 0, 575));
    EXPECT_FALSE(Area(0, 65536, 0, 0).IsValid());
    // Area bounds are inclusive, so columns 2 to 9 are 9 - 2 + 1 = 8 wide. For the same reason a
    // full 720 by 576 frame ends at 719 and 575.
    EXPECT_EQ(Area(2, 9, 0, 0).GetSizeX(), 8u);
}

}  // namespace

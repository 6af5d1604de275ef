/*
 * Pins down the numeric ranges that each component range set gives for a colour model, numeral
 * system and bit depth, and the luma and chroma matrix built from luma weights. The first test
 * walks a table of sets and formats and expects exact values with an empty log. The second asks
 * for formats that do not exist and expects a refusal, a zeroed item and a log entry. The third
 * checks the Rec. 709 matrix. Log captures live for one case each, so messages from one lookup
 * cannot satisfy or spoil the next.
 */
#include "pcf/pcf/ComponentRanges.h"

#include "pcf/pcf/DataFormat.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using CRS = CEC::ComponentRangesSet;
using CEC::ComponentRangesItem;

TEST(ComponentRanges, EverySetHalfAndBitFormat)
{
    // Minimum and maximum of components 0 to 3, per set, half and format.
    struct Case {
        const char* set;
        // Pointer to the static function that supplies the set, so one loop can run over the
        // different sets.
        CRS (*create)();
        // Matters for components 1 and 2. In the Full set at 8 bits they run 0..255 for RGB but
        // 0.5..255.5 for YUV, which puts the middle of the chroma range exactly on code 128.
        bool isRGB;
        // Needed beside the depth: 16 bits can mean integers, with ranges up to 65535, or half
        // floats, with ranges around 0..1.
        std::int32_t numeral;
        // The narrow integer ranges scale by 2^(depth - 8): 16..235 becomes 64..940 at 10 bits,
        // 256..3760 at 12 and 4096..60160 at 16. The full ranges do not scale this way; they end
        // at 2^depth - 1.
        std::int32_t depth;
        // Minimum and maximum alternate, so component k sits at 2k and 2k + 1, with alpha last.
        // Narrow float values are the 8-bit codes over 256: 16/256 = 0.0625 and 235/256 =
        // 0.91796875. Float chroma is then shifted by 0.5, giving 16/256 - 0.5 = -0.4375, except
        // in the NormalizedFloat sets, which keep it unshifted at 0.0625..0.9375 or 0..1. Rows of
        // zeros in FullSDIHDR are formats for which that set holds an empty range.
        double ranges[8];
    } cases[] = {
        {"Full", &CRS::CreateFull, true, NumeralINT, 8, {0.0, 255.0, 0.0, 255.0, 0.0, 255.0, 0.0, 255.0}},
        {"Full", &CRS::CreateFull, true, NumeralINT, 10, {0.0, 1023.0, 0.0, 1023.0, 0.0, 1023.0, 0.0, 1023.0}},
        {"Full", &CRS::CreateFull, true, NumeralINT, 12, {0.0, 4095.0, 0.0, 4095.0, 0.0, 4095.0, 0.0, 4095.0}},
        {"Full", &CRS::CreateFull, true, NumeralINT, 16, {0.0, 65535.0, 0.0, 65535.0, 0.0, 65535.0, 0.0, 65535.0}},
        {"Full", &CRS::CreateFull, true, NumeralFLOAT, 32, {0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0}},
        {"Full", &CRS::CreateFull, false, NumeralINT, 8, {0.0, 255.0, 0.5, 255.5, 0.5, 255.5, 0.0, 255.0}},
        {"Full", &CRS::CreateFull, false, NumeralINT, 10, {0.0, 1023.0, 0.5, 1023.5, 0.5, 1023.5, 0.0, 1023.0}},
        {"Full", &CRS::CreateFull, false, NumeralINT, 12, {0.0, 4095.0, 0.5, 4095.5, 0.5, 4095.5, 0.0, 4095.0}},
        {"Full", &CRS::CreateFull, false, NumeralINT, 16, {0.0, 65535.0, 0.5, 65535.5, 0.5, 65535.5, 0.0, 65535.0}},
        {"Full", &CRS::CreateFull, false, NumeralFLOAT, 32, {0.0, 1.0, -0.5, 0.5, -0.5, 0.5, 0.0, 1.0}},
        {"FullNormalizedFloat", &CRS::CreateFullNormalizedFloat, true, NumeralINT, 8, {0.0, 255.0, 0.0, 255.0, 0.0, 255.0, 0.0, 255.0}},
        {"FullNormalizedFloat", &CRS::CreateFullNormalizedFloat, true, NumeralINT, 10, {0.0, 1023.0, 0.0, 1023.0, 0.0, 1023.0, 0.0, 1023.0}},
        {"FullNormalizedFloat", &CRS::CreateFullNormalizedFloat, true, NumeralINT, 12, {0.0, 4095.0, 0.0, 4095.0, 0.0, 4095.0, 0.0, 4095.0}},
        {"FullNormalizedFloat", &CRS::CreateFullNormalizedFloat, true, NumeralINT, 16, {0.0, 65535.0, 0.0, 65535.0, 0.0, 65535.0, 0.0, 65535.0}},
        {"FullNormalizedFloat", &CRS::CreateFullNormalizedFloat, true, NumeralFLOAT, 32, {0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0}},
        {"FullNormalizedFloat", &CRS::CreateFullNormalizedFloat, false, NumeralINT, 8, {0.0, 255.0, 0.5, 255.5, 0.5, 255.5, 0.0, 255.0}},
        {"FullNormalizedFloat", &CRS::CreateFullNormalizedFloat, false, NumeralINT, 10, {0.0, 1023.0, 0.5, 1023.5, 0.5, 1023.5, 0.0, 1023.0}},
        {"FullNormalizedFloat", &CRS::CreateFullNormalizedFloat, false, NumeralINT, 12, {0.0, 4095.0, 0.5, 4095.5, 0.5, 4095.5, 0.0, 4095.0}},
        {"FullNormalizedFloat", &CRS::CreateFullNormalizedFloat, false, NumeralINT, 16, {0.0, 65535.0, 0.5, 65535.5, 0.5, 65535.5, 0.0, 65535.0}},
        {"FullNormalizedFloat", &CRS::CreateFullNormalizedFloat, false, NumeralFLOAT, 32, {0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0}},
        {"FullNormalizedFloatQemrender", &CRS::CreateFullNormalizedFloatQemrender, true, NumeralINT, 8, {0.0, 255.0, 0.0, 255.0, 0.0, 255.0, 0.0, 255.0}},
        {"FullNormalizedFloatQemrender", &CRS::CreateFullNormalizedFloatQemrender, true, NumeralINT, 10, {0.0, 1023.0, 0.0, 1023.0, 0.0, 1023.0, 0.0, 1023.0}},
        {"FullNormalizedFloatQemrender", &CRS::CreateFullNormalizedFloatQemrender, true, NumeralINT, 12, {0.0, 4095.0, 0.0, 4095.0, 0.0, 4095.0, 0.0, 4095.0}},
        {"FullNormalizedFloatQemrender", &CRS::CreateFullNormalizedFloatQemrender, true, NumeralINT, 16, {0.0, 65535.0, 0.0, 65535.0, 0.0, 65535.0, 0.0, 65535.0}},
        {"FullNormalizedFloatQemrender", &CRS::CreateFullNormalizedFloatQemrender, true, NumeralFLOAT, 32, {0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0}},
        {"FullNormalizedFloatQemrender", &CRS::CreateFullNormalizedFloatQemrender, false, NumeralINT, 8, {0.0, 255.0, 0.0, 255.0, 0.0, 255.0, 0.0, 255.0}},
        {"FullNormalizedFloatQemrender", &CRS::CreateFullNormalizedFloatQemrender, false, NumeralINT, 10, {0.0, 1023.0, 0.0, 1023.0, 0.0, 1023.0, 0.0, 1023.0}},
        {"FullNormalizedFloatQemrender", &CRS::CreateFullNormalizedFloatQemrender, false, NumeralINT, 12, {0.0, 4095.0, 0.0, 4095.0, 0.0, 4095.0, 0.0, 4095.0}},
        {"FullNormalizedFloatQemrender", &CRS::CreateFullNormalizedFloatQemrender, false, NumeralINT, 16, {0.0, 65535.0, 0.0, 65535.0, 0.0, 65535.0, 0.0, 65535.0}},
        {"FullNormalizedFloatQemrender", &CRS::CreateFullNormalizedFloatQemrender, false, NumeralFLOAT, 32, {0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0}},
        {"FullSDIHDR", &CRS::CreateFullSDIHDR, true, NumeralINT, 8, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
        {"FullSDIHDR", &CRS::CreateFullSDIHDR, true, NumeralINT, 10, {4.0, 1019.0, 4.0, 1019.0, 4.0, 1019.0, 4.0, 1019.0}},
        {"FullSDIHDR", &CRS::CreateFullSDIHDR, true, NumeralINT, 12, {16.0, 4076.0, 16.0, 4076.0, 16.0, 4076.0, 16.0, 4076.0}},
        {"FullSDIHDR", &CRS::CreateFullSDIHDR, true, NumeralINT, 16, {256.0, 65216.0, 256.0, 65216.0, 256.0, 65216.0, 256.0, 65216.0}},
        {"FullSDIHDR", &CRS::CreateFullSDIHDR, true, NumeralFLOAT, 32, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
        {"FullSDIHDR", &CRS::CreateFullSDIHDR, false, NumeralINT, 8, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
        {"FullSDIHDR", &CRS::CreateFullSDIHDR, false, NumeralINT, 10, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
        {"FullSDIHDR", &CRS::CreateFullSDIHDR, false, NumeralINT, 12, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
        {"FullSDIHDR", &CRS::CreateFullSDIHDR, false, NumeralINT, 16, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
        {"FullSDIHDR", &CRS::CreateFullSDIHDR, false, NumeralFLOAT, 32, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
        {"HeadAlphaHead", &CRS::CreateHeadAlphaHead, true, NumeralINT, 8, {16.0, 235.0, 16.0, 235.0, 16.0, 235.0, 16.0, 235.0}},
        {"HeadAlphaHead", &CRS::CreateHeadAlphaHead, true, NumeralINT, 10, {64.0, 940.0, 64.0, 940.0, 64.0, 940.0, 64.0, 940.0}},
        {"HeadAlphaHead", &CRS::CreateHeadAlphaHead, true, NumeralINT, 12, {256.0, 3760.0, 256.0, 3760.0, 256.0, 3760.0, 256.0, 3760.0}},
        {"HeadAlphaHead", &CRS::CreateHeadAlphaHead, true, NumeralINT, 16, {4096.0, 60160.0, 4096.0, 60160.0, 4096.0, 60160.0, 4096.0, 60160.0}},
        {"HeadAlphaHead", &CRS::CreateHeadAlphaHead, true, NumeralFLOAT, 32, {0.0625, 0.91796875, 0.0625, 0.91796875, 0.0625, 0.91796875, 0.0625, 0.91796875}},
        {"HeadAlphaHead", &CRS::CreateHeadAlphaHead, false, NumeralINT, 8, {16.0, 235.0, 16.0, 240.0, 16.0, 240.0, 16.0, 235.0}},
        {"HeadAlphaHead", &CRS::CreateHeadAlphaHead, false, NumeralINT, 10, {64.0, 940.0, 64.0, 960.0, 64.0, 960.0, 64.0, 940.0}},
        {"HeadAlphaHead", &CRS::CreateHeadAlphaHead, false, NumeralINT, 12, {256.0, 3760.0, 256.0, 3840.0, 256.0, 3840.0, 256.0, 3760.0}},
        {"HeadAlphaHead", &CRS::CreateHeadAlphaHead, false, NumeralINT, 16, {4096.0, 60160.0, 4096.0, 61440.0, 4096.0, 61440.0, 4096.0, 60160.0}},
        {"HeadAlphaHead", &CRS::CreateHeadAlphaHead, false, NumeralFLOAT, 32, {0.0625, 0.91796875, -0.4375, 0.4375, -0.4375, 0.4375, 0.0625, 0.91796875}},
        {"HeadAlphaFull", &CRS::CreateHeadAlphaFull, true, NumeralINT, 8, {16.0, 235.0, 16.0, 235.0, 16.0, 235.0, 0.0, 255.0}},
        {"HeadAlphaFull", &CRS::CreateHeadAlphaFull, true, NumeralINT, 10, {64.0, 940.0, 64.0, 940.0, 64.0, 940.0, 0.0, 1023.0}},
        {"HeadAlphaFull", &CRS::CreateHeadAlphaFull, true, NumeralINT, 12, {256.0, 3760.0, 256.0, 3760.0, 256.0, 3760.0, 0.0, 4095.0}},
        {"HeadAlphaFull", &CRS::CreateHeadAlphaFull, true, NumeralINT, 16, {4096.0, 60160.0, 4096.0, 60160.0, 4096.0, 60160.0, 0.0, 65535.0}},
        {"HeadAlphaFull", &CRS::CreateHeadAlphaFull, true, NumeralFLOAT, 32, {0.0625, 0.91796875, 0.0625, 0.91796875, 0.0625, 0.91796875, 0.0, 1.0}},
        {"HeadAlphaFull", &CRS::CreateHeadAlphaFull, false, NumeralINT, 8, {16.0, 235.0, 16.0, 240.0, 16.0, 240.0, 0.0, 255.0}},
        {"HeadAlphaFull", &CRS::CreateHeadAlphaFull, false, NumeralINT, 10, {64.0, 940.0, 64.0, 960.0, 64.0, 960.0, 0.0, 1023.0}},
        {"HeadAlphaFull", &CRS::CreateHeadAlphaFull, false, NumeralINT, 12, {256.0, 3760.0, 256.0, 3840.0, 256.0, 3840.0, 0.0, 4095.0}},
        {"HeadAlphaFull", &CRS::CreateHeadAlphaFull, false, NumeralINT, 16, {4096.0, 60160.0, 4096.0, 61440.0, 4096.0, 61440.0, 0.0, 65535.0}},
        {"HeadAlphaFull", &CRS::CreateHeadAlphaFull, false, NumeralFLOAT, 32, {0.0625, 0.91796875, -0.4375, 0.4375, -0.4375, 0.4375, 0.0, 1.0}},
        {"HeadAlphaFullNormalizedFloat", &CRS::CreateHeadAlphaFullNormalizedFloat, true, NumeralINT, 8, {16.0, 235.0, 16.0, 235.0, 16.0, 235.0, 0.0, 255.0}},
        {"HeadAlphaFullNormalizedFloat", &CRS::CreateHeadAlphaFullNormalizedFloat, true, NumeralINT, 10, {64.0, 940.0, 64.0, 940.0, 64.0, 940.0, 0.0, 1023.0}},
        {"HeadAlphaFullNormalizedFloat", &CRS::CreateHeadAlphaFullNormalizedFloat, true, NumeralINT, 12, {256.0, 3760.0, 256.0, 3760.0, 256.0, 3760.0, 0.0, 4095.0}},
        {"HeadAlphaFullNormalizedFloat", &CRS::CreateHeadAlphaFullNormalizedFloat, true, NumeralINT, 16, {4096.0, 60160.0, 4096.0, 60160.0, 4096.0, 60160.0, 0.0, 65535.0}},
        {"HeadAlphaFullNormalizedFloat", &CRS::CreateHeadAlphaFullNormalizedFloat, true, NumeralFLOAT, 32, {0.0625, 0.91796875, 0.0625, 0.91796875, 0.0625, 0.91796875, 0.0, 1.0}},
        {"HeadAlphaFullNormalizedFloat", &CRS::CreateHeadAlphaFullNormalizedFloat, false, NumeralINT, 8, {16.0, 235.0, 16.0, 240.0, 16.0, 240.0, 0.0, 255.0}},
        {"HeadAlphaFullNormalizedFloat", &CRS::CreateHeadAlphaFullNormalizedFloat, false, NumeralINT, 10, {64.0, 940.0, 64.0, 960.0, 64.0, 960.0, 0.0, 1023.0}},
        {"HeadAlphaFullNormalizedFloat", &CRS::CreateHeadAlphaFullNormalizedFloat, false, NumeralINT, 12, {256.0, 3760.0, 256.0, 3840.0, 256.0, 3840.0, 0.0, 4095.0}},
        {"HeadAlphaFullNormalizedFloat", &CRS::CreateHeadAlphaFullNormalizedFloat, false, NumeralINT, 16, {4096.0, 60160.0, 4096.0, 61440.0, 4096.0, 61440.0, 0.0, 65535.0}},
        {"HeadAlphaFullNormalizedFloat", &CRS::CreateHeadAlphaFullNormalizedFloat, false, NumeralFLOAT, 32, {0.0625, 0.91796875, 0.0625, 0.9375, 0.0625, 0.9375, 0.0, 1.0}},
    };
    for (const Case& c : cases) {
        // Has to exist before the lookup, so that it catches whatever the lookup logs.
        QemLog::Capture capture;
        ComponentRangesItem item;
        // Expected to succeed for the zero rows of FullSDIHDR too. A true result therefore says
        // that the format is known, not that the range is usable: minimum and maximum may both be
        // 0.
        ASSERT_TRUE(c.create().GetComponentRangesItem(c.isRGB, c.numeral, c.depth, item)) << c.set;
        for (unsigned k = 0; k < 4; ++k) {
            // Exact comparison works because the table values are integers, halves or fractions
            // over 256, which a double holds without rounding.
            EXPECT_EQ(item.GetMin(k), c.ranges[2 * k]) << c.set << (c.isRGB ? " RGB " : " YUV ") << c.depth << " " << k;
            EXPECT_EQ(item.GetMax(k), c.ranges[2 * k + 1])
                << c.set << (c.isRGB ? " RGB " : " YUV ") << c.depth << " " << k;
        }
        // A known format must not log anything, not even where the set's range is empty.
        EXPECT_TRUE(capture.Entries().empty()) << c.set;
        // Half-precision floats read the floating-point item.
        if (c.numeral == NumeralFLOAT) {
            // Asks again with depth 16 and the float numeral, which must lead to the 32-bit float
            // item and not to the 16-bit integer one.
            ComponentRangesItem half;
            ASSERT_TRUE(c.create().GetComponentRangesItem(c.isRGB, NumeralFLOAT, 16, half));
            EXPECT_EQ(half, item) << c.set;
        }
    }
}

// A refused lookup has to do three things: return false, reset the caller's item, and log which of
// the two switches found no match.
TEST(ComponentRanges, UnknownFormatsAreRefusedWithAZeroItem)
{
    // Eight different non-zero values, so an item left untouched or only partly cleared cannot
    // pass for the zero item.
    const ComponentRangesItem filled(ComponentRangesItem::Range{1, 2}, ComponentRangesItem::Range{3, 4},
                                     ComponentRangesItem::Range{5, 6}, ComponentRangesItem::Range{7, 8});
    struct Case {
        std::int32_t numeral;
        std::int32_t depth;
        // Tells which check refused the format. Integer 32 and float 8 use a depth that exists
        // only for the other numeral system, so the depth switch reports them. The last two rows
        // pair a depth valid elsewhere with an unknown numeral system, so the refusal can only
        // come from the numeral switch.
        const char* text;
    } cases[] = {
        {NumeralINT, 32, "switch(bitDepth)"},
        {NumeralINT, 0, "switch(bitDepth)"},
        {NumeralFLOAT, 8, "switch(bitDepth)"},
        {NumeralUnknown, 8, "switch(numeralSystem)"},
        {3, 32, "switch(numeralSystem)"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        // Filled afresh for each case; otherwise the zeros from the previous refusal would hide a
        // lookup that no longer clears the item.
        ComponentRangesItem item = filled;
        EXPECT_FALSE(CRS::CreateFull().GetComponentRangesItem(true, c.numeral, c.depth, item));
        EXPECT_EQ(item, ComponentRangesItem()) << c.numeral << "/" << c.depth;
        EXPECT_TRUE(capture.Has(c.text)) << c.numeral << "/" << c.depth;
    }
}

TEST(ComponentRanges, MatrixFromRGBOfTheLumaWeights)
{
    CEC::ColorRepresentationCoefficients rec709;
    // The three weights add up to 1, so white, R = G = B = 1, has luma 1.
    rec709.mKr = 0.2126;
    rec709.mKb = 0.0722;
    rec709.mKg = 0.7152;
    const Color::Matrix m = rec709.GetMatrixFromRGB();
    const Color::MatrixData& d = m.GetMatrixData();
    // Rows are Y, Cb, Cr and columns R, G, B. The Cb row is (B - Y) * 0.5 / (1 - Kb); its red
    // entry is -0.2126 * 0.5 / 0.9278 = -0.1146. The Cr row uses 1 - Kr instead; its green entry
    // is -0.7152 * 0.5 / 0.7874 = -0.4542.
    const double expected[9] = {0.2126, 0.7152, 0.0722, -0.1146, -0.3854, 0.5, 0.5, -0.4542, -0.0458};
    for (unsigned i = 0; i < 9; ++i)
        EXPECT_NEAR(d[i], expected[i], 5e-5) << i;
    // Compared bit for bit, so the expression is spelled out instead of 0.5: rounding in the
    // division and the product may leave the last bit different. Regrouping the arithmetic here or
    // in the matrix code can break the equality.
    EXPECT_EQ(d.m12, (1.0 - 0.0722) * (0.5 / (1.0 - 0.0722)));
    EXPECT_EQ(d.m20, (1.0 - 0.2126) * (0.5 / (1.0 - 0.2126)));
    // Equal R, G and B must cancel in the Cb row. The sum gets a tiny tolerance because the
    // rounded entries need not cancel to an exact zero.
    EXPECT_NEAR(d.m10 + d.m11 + d.m12, 0.0, 1e-15) << "white has no chroma";
    // No offset: chroma stays centred on zero, from -0.5 to 0.5. Moving it to a code centre such
    // as 128 belongs to the range conversion.
    EXPECT_EQ(d.off0, 0.0);
    // Scale 1 and offset 0 pass alpha through unchanged.
    EXPECT_EQ(d.alpha_scale, 1.0);
    EXPECT_EQ(d.alpha_offset, 0.0);
    EXPECT_FALSE(m.IsIdentity());
}

}  // namespace

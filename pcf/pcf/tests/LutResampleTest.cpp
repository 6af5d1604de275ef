/*
 * Exercises Analyzer::ConvertLut1d, which resamples the planes of a 1D LUT onto another node count
 * and section and converts the node type on the way. Expected values are worked out in double, in
 * the order of the conversion, and mostly compared exactly. Destinations are often filled with a
 * marker beforehand, so a node left unwritten shows up. The last test turns this round and demands
 * that refused calls leave the marker in place.
 */
#include "pcf/pcf/CCCustomAnalyzer.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using ProcessingCoreFramework::ColorCorrection::CCCustom::Analyzer;
using ProcessingCoreFramework::Color::LutSectionParameters;
using Point = LutSectionParameters::Point;

// The instances have names because the comma in ConvertLut1d<float, float> would split the
// argument of a test macro. Sources are float, or 16-bit codes held in 16 or 32 bits.
const auto FloatToFloat = &Analyzer::ConvertLut1d<float, float>;
const auto FloatToBoard = &Analyzer::ConvertLut1d<float, std::uint32_t>;
const auto Code16ToFloat = &Analyzer::ConvertLut1d<std::uint16_t, float>;
const auto Code32ToFloat = &Analyzer::ConvertLut1d<std::uint32_t, float>;
const auto Code16ToBoard = &Analyzer::ConvertLut1d<std::uint16_t, std::uint32_t>;
const auto Code32ToBoard = &Analyzer::ConvertLut1d<std::uint32_t, std::uint32_t>;

const LutSectionParameters kUnit(Point(0.0, 0.0), Point(1.0, 1.0));
// The end lies just past 1, so that with 4097 nodes the step is 65536/65535 / 4096 = 16/65535, a
// whole 16 codes per node.
const LutSectionParameters kBoard(Point(0.0, 0.0), Point(65536.0 / 65535.0, 1.0));

TEST(LutResample, EqualSectionsAndCountsCopyOrEncode)
{
    // Includes values below 0 and above 1, because the two conversions treat them differently.
    const std::vector<float> src = {-0.1f, 0.0f, 0.25f, 0.5f, 1.0f, 1.2f, 0.123456f};
    const std::size_t n = src.size();
    std::vector<float> floats(n, -9.0f);
    // With equal sections, counts and types the values pass unchanged. Even -0.1 and 1.2 survive,
    // so float output is not clamped.
    ASSERT_TRUE(FloatToFloat({src.data()}, {floats.data()}, n, n, false, kUnit, kUnit));
    EXPECT_EQ(floats, src);

    std::vector<std::uint32_t> codes(n, 7u);
    ASSERT_TRUE(
        FloatToBoard({src.data()}, {codes.data()}, n, n, false, kUnit, kUnit));
    // v x 65535 + 0.5, clamped to 0..65535, truncated: -0.1 and 1.2 clamp.
    const std::vector<std::uint32_t> expected = {0u, 0u, 16384u, 32768u, 65535u, 65535u,
                                                 static_cast<std::uint32_t>(0.123456f * 65535.0 + 0.5)};
    EXPECT_EQ(codes, expected);
}

TEST(LutResample, SourceCodesReadAsFractions)
{
    // Codes are divided by 65535 whatever the width of the type; the 32-bit source holds the same
    // 16-bit codes.
    const std::vector<std::uint16_t> src16 = {0, 32768, 65535};
    const std::vector<std::uint32_t> src32 = {0, 32768, 65535};
    std::vector<float> out16(5), out32(5);
    // Going from 3 to 5 nodes puts destination nodes 1 and 3 halfway between source nodes, while
    // 0, 2 and 4 hit them.
    ASSERT_TRUE(Code16ToFloat({src16.data()}, {out16.data()}, 3, 5, false, kUnit, kUnit));
    ASSERT_TRUE(Code32ToFloat({src32.data()}, {out32.data()}, 3, 5, false, kUnit, kUnit));
    // Slightly more than one half, 0.5000076, so the expected values cannot be rounded to 0.25 and
    // 0.75.
    const double mid = 32768.0 / 65535.0;
    const std::vector<float> expected = {0.0f, static_cast<float>(mid / 2), static_cast<float>(mid),
                                         static_cast<float>(mid + (1.0 - mid) / 2), 1.0f};
    EXPECT_EQ(out16, expected);
    EXPECT_EQ(out32, expected);

    // Code to code must return the code it started from: 32768 / 65535 x 65535 + 0.5 truncates to
    // 32768.
    std::vector<std::uint32_t> board(3);
    ASSERT_TRUE(Code16ToBoard({src16.data()}, {board.data()}, 3, 3, false,
                                                                     kUnit, kUnit));
    EXPECT_EQ(board, (std::vector<std::uint32_t>{0u, 32768u, 65535u}));
    ASSERT_TRUE(Code32ToBoard({src32.data()}, {board.data()}, 3, 3, false,
                                                                     kUnit, kUnit));
    EXPECT_EQ(board, (std::vector<std::uint32_t>{0u, 32768u, 65535u}));
}

TEST(LutResample, WiderDestinationHoldsTheLastSourceValue)
{
    const std::vector<float> src = {0.0f, 0.25f, 0.75f};
    std::vector<float> dst(4097);
    ASSERT_TRUE(FloatToFloat({src.data()}, {dst.data()}, 3, 4097, false, kUnit, kBoard));
    EXPECT_EQ(dst[0], 0.0f);
    // Node 2048 stands for x = 0.5000076, not 0.5. Times 2 this is source position 1.0000153, a
    // little past the middle node, so the result is a little above 0.25.
    EXPECT_EQ(dst[2048], static_cast<float>(0.25 + 0.5 * (2048.0 / 4096.0 * (65536.0 / 65535.0) * 2 - 1)));
    // x = 1 falls between nodes 4095 and 4096; beyond it the curve is held.
    EXPECT_EQ(dst[4096], 0.75f);
    // Node 4095 stands for x = 65520/65535, still short of 1, so it is interpolated and must stay
    // below the last value.
    EXPECT_LT(dst[4095], 0.75f);
}

TEST(LutResample, AlphaFlagGivesTheIdentityRampOnPlaneThreeOnly)
{
    const std::size_t ns = 5;
    std::vector<float> planes[4];
    for (int c = 0; c < 4; ++c)
        planes[c].assign(ns, 0.2f * static_cast<float>(c + 1));  // flat curves
    // Plane 3 of the source is flat at 0.8, so a ramp in its output can only stem from the flag.
    std::vector<std::uint32_t> out[4];
    for (auto& plane : out)
        plane.assign(4097, 1u);
    ASSERT_TRUE(FloatToBoard(
        {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()},
        {out[0].data(), out[1].data(), out[2].data(), out[3].data()}, ns, 4097, true, kUnit, kBoard));
    // The float is widened before the multiplication, as 0.2f is not quite 0.2. A flat curve gives
    // the same code wherever it is sampled, so one node per plane is enough.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(out[c][4096], static_cast<std::uint32_t>(static_cast<double>(planes[c][0]) * 65535.0 + 0.5)) << c;
    // Node j stands for x = j / 4096 x 65536/65535: x x 65535 = 16 j, clamped.
    EXPECT_EQ(out[3][0], 0u);
    EXPECT_EQ(out[3][1], 16u);
    // 16 x 4095 = 65520 is the last code below the clamp; the next node would be 65536.
    EXPECT_EQ(out[3][4095], 65520u);
    EXPECT_EQ(out[3][4096], 65535u) << "not 65536";

    // With three planes the flag touches nothing.
    std::vector<float> three[3];
    // A marker outside the value range of the curves.
    for (auto& plane : three)
        plane.assign(9, -1.0f);
    ASSERT_TRUE(FloatToFloat({planes[0].data(), planes[1].data(), planes[2].data()},
                                                     {three[0].data(), three[1].data(), three[2].data()}, ns, 9,
                                                     true, kUnit, kUnit));
    // The third plane still holds its flat 0.6, so the flag depends on a fourth plane and does not
    // fall on the last one present.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(three[c][8], 0.2f * static_cast<float>(c + 1)) << c;
}

TEST(LutResample, RefusedBeforeAnyPlaneIsWritten)
{
    const std::vector<float> src(5, 0.5f);
    // Starts at y = 0.5, while a normalized section has to start at 0.
    const LutSectionParameters halfUp(Point(0.0, 0.5), Point(1.0, 1.0));
    // Every case but the empty one has one source plane. The empty one also passes no destination
    // planes, so the plane counts agree and emptiness is the reason left.
    struct Case {
        const char* text;
        std::vector<const float*> src;
        std::size_t ns, nd;
        LutSectionParameters sectionSrc, sectionDst;
        std::size_t dstPlanes;
    } cases[] = {
        {"memPointersSrc.empty()", {}, 5, 5, kUnit, kUnit, 0},
        {"mem_pointers_src.size() != memPointersDst.size()", {src.data()}, 5, 5, kUnit, kUnit, 2},
        {"numNodesSrc < Color::LutLimitMinNumNodes", {src.data()}, 2, 5, kUnit, kUnit, 1},
        {"numNodesDst < Color::LutLimitMinNumNodes", {src.data()}, 5, 2, kUnit, kUnit, 1},
        {"!rSectionSrc.IsValidNormalized()", {src.data()}, 5, 5, halfUp, kUnit, 1},
        {"!rSectionDst.IsValidNormalized()", {src.data()}, 5, 5, kUnit, halfUp, 1},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        // Room for two planes of 5 nodes, the most a case hands over.
        std::vector<std::uint32_t> dst(2 * 5, 77u);
        std::vector<std::uint32_t*> dstPlanes;
        for (std::size_t p = 0; p < c.dstPlanes; ++p)
            dstPlanes.push_back(dst.data() + 5 * p);
        EXPECT_FALSE(FloatToBoard(c.src, dstPlanes, c.ns, c.nd, false, c.sectionSrc,
                                                                   c.sectionDst));
        EXPECT_TRUE(capture.Has(c.text)) << c.text;
        // The whole buffer is compared, so one node written before the refusal would fail the
        // test.
        EXPECT_EQ(dst, std::vector<std::uint32_t>(2 * 5, 77u)) << c.text;
    }
}

}  // namespace

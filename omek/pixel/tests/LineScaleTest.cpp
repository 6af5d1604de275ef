// 1920 <-> 1440 line scalers: flat lines stay flat, a luma ramp stays a
// ramp at the new spacing, in-place down-scaling equals the separate form,
// and a down-up round trip of smooth content stays close.
#include "omek/pixel/OmekLineScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Lines(int width, int lines, int (*luma)(int), int u, int v)
{
    Bytes b(std::size_t(width) * 2 * lines);
    for (int l = 0; l < lines; ++l)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &b[(std::size_t(l) * width + x) * 2];
            p[0] = std::uint8_t(x % 2 ? v : u);
            p[1] = std::uint8_t(luma(x));
        }
    return b;
}

TEST(LineScale, FlatRampInPlaceAndRoundTrip)
{
    const Bytes flat = Lines(1920, 2, [](int) { return 77; }, 30, 200);
    Bytes narrow(1440 * 2 * 2), wide(1920 * 2 * 2);
    ASSERT_TRUE(DownscaleUyvy1920To1440(narrow.data(), flat.data(), 1920, 2));
    EXPECT_EQ(narrow, Lines(1440, 2, [](int) { return 77; }, 30, 200));
    ASSERT_TRUE(UpscaleUyvy1440To1920(wide.data(), narrow.data(), 1920, 2));
    EXPECT_EQ(wide, flat);

    // Luma x/8 over 1920 becomes (x * 4/3)/8 over 1440.
    const Bytes ramp = Lines(1920, 1, [](int x) { return x / 8; }, 128, 128);
    ASSERT_TRUE(DownscaleUyvy1920To1440(narrow.data(), ramp.data(), 1920, 1));
    for (int x = 0; x < 1440; x += 7)
        EXPECT_NEAR(narrow[2 * x + 1], x * 4.0 / 3.0 / 8.0, 1.0) << x;

    Bytes inPlace = ramp;
    inPlace.resize(std::max(inPlace.size(), narrow.size()));
    ASSERT_TRUE(DownscaleUyvy1920To1440(inPlace.data(), inPlace.data(), 1920, 1));
    EXPECT_TRUE(std::equal(narrow.begin(), narrow.begin() + 2880, inPlace.begin()));

    const Bytes smooth =
        Lines(1920, 3, [](int x) { return int(128 + 80 * std::sin(x / 40.0)); }, 90, 160);
    Bytes down(1440 * 2 * 3), up(1920 * 2 * 3);
    ASSERT_TRUE(DownscaleUyvy1920To1440(down.data(), smooth.data(), 1920, 3));
    ASSERT_TRUE(UpscaleUyvy1440To1920(up.data(), down.data(), 1920, 3));
    for (std::size_t i = 0; i < up.size(); ++i)
        ASSERT_LE(std::abs(int(up[i]) - int(smooth[i])), 2) << i;

    EXPECT_FALSE(UpscaleUyvy1440To1920(up.data(), down.data(), 1280, 1));
    EXPECT_FALSE(DownscaleUyvy1920To1440(nullptr, smooth.data(), 1920, 1));
}

// v210: a ramp of 10-bit luma and flat chroma scaled 1920 -> 1440 equals
// the 8-bit scaler's result on the same values (times four).
TEST(LineScale, V210MatchesTheEightBitPositions)
{
    std::vector<std::uint16_t> samples(1920 * 2);
    for (int x = 0; x < 1920; ++x) {
        samples[2 * x] = std::uint16_t(x % 2 ? 600 : 400);
        samples[2 * x + 1] = std::uint16_t(4 * ((x / 3) % 256));
    }
    Bytes v210(5120, 0);
    for (int w = 0; w < 1280; ++w) {
        std::uint32_t word = 0;
        for (int k = 0; k < 3; ++k)
            if (3 * w + k < 3840)
                word |= std::uint32_t(samples[std::size_t(3 * w + k)]) << (10 * k);
        for (int b = 0; b < 4; ++b)
            v210[std::size_t(4 * w + b)] = std::uint8_t(word >> (8 * b));
    }
    Bytes narrow(3840);
    ASSERT_TRUE(DownscaleV210_1920To1440(narrow.data(), v210.data(), 1920, 1));
    Bytes eight(1920 * 2), eightNarrow(1440 * 2);
    for (std::size_t i = 0; i < eight.size(); ++i)
        eight[i] = std::uint8_t(samples[i] / 4);
    ASSERT_TRUE(DownscaleUyvy1920To1440(eightNarrow.data(), eight.data(), 1920, 1));
    for (int i = 0; i < 1440 * 2; ++i) {
        const int w = i / 3, k = i % 3;
        const std::uint32_t word = std::uint32_t(narrow[4 * w]) | (std::uint32_t(narrow[4 * w + 1]) << 8) |
                                   (std::uint32_t(narrow[4 * w + 2]) << 16) | (std::uint32_t(narrow[4 * w + 3]) << 24);
        const int ten = int((word >> (10 * k)) & 0x3FF);
        ASSERT_LE(std::abs(ten - 4 * int(eightNarrow[std::size_t(i)])), 3) << i;
    }
    EXPECT_FALSE(DownscaleV210_1920To1440(narrow.data(), v210.data(), 1440, 1));
}

}  // namespace

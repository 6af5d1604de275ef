// Scalers of the internal image: nearest-neighbour index rules, exact area
// averaging, and the prefiltered reduction's intermediate size.

#include "omek/pixel/OmekScale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Image = std::vector<std::uint16_t>;

// An image whose pixel (x, y) holds x, y, x + y and 65535 - x.
Image Ramp(int w, int h)
{
    Image im(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint16_t* p = &im[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint16_t>(x * 100);
            p[1] = static_cast<std::uint16_t>(y * 100);
            p[2] = static_cast<std::uint16_t>(x * 7 + y * 3);
            p[3] = static_cast<std::uint16_t>(65535 - x);
        }
    return im;
}

Image Scale(bool area, const Image& src, int sw, int sh, int dw, int dh)
{
    Image dst(static_cast<std::size_t>(dw) * dh * 4, 0xABCD);
    const char* s = reinterpret_cast<const char*>(src.data());
    char* d = reinterpret_cast<char*>(dst.data());
    EXPECT_TRUE(area ? OmekScale::ScaleArea(s, sw, sh, d, dw, dh) : OmekScale::ScaleNearest(s, sw, sh, d, dw, dh));
    return dst;
}

TEST(Scale, NearestIndexRules)
{
    const Image two = Ramp(2, 1);
    const Image wide = Scale(false, two, 2, 1, 7, 1);
    const int expected[7] = { 0, 0, 0, 0, 0, 100, 100 };  // pixel 0 five times, pixel 1 twice
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(wide[i * 4], expected[i]);
    const Image three = Ramp(3, 1);
    const Image narrow = Scale(false, three, 3, 1, 2, 1);
    EXPECT_EQ(narrow[0], 0);
    EXPECT_EQ(narrow[4], 200);  // pixels 0 and 2

    const Image tall = Scale(false, Ramp(1, 2), 1, 2, 1, 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(tall[i * 4 + 1], i < 5 ? 0 : 100);
    // One axis reduced, the other enlarged.
    const Image mixed = Scale(false, Ramp(3, 2), 3, 2, 2, 4);
    EXPECT_EQ(mixed[(1 * 2 + 1) * 4 + 0], 200);
    EXPECT_EQ(mixed[(3 * 2 + 1) * 4 + 1], 100);
}

TEST(Scale, AreaAveragingOnTheCommonGrid)
{
    const Image three = Ramp(3, 1);  // red 0, 100, 200
    const Image two = Scale(true, three, 3, 1, 2, 1);
    EXPECT_EQ(two[0], (2 * 0 + 1 * 100) / 3);
    EXPECT_EQ(two[4], (1 * 100 + 2 * 200) / 3);
    const Image up = Scale(true, Ramp(2, 1), 2, 1, 3, 1);
    EXPECT_EQ(up[0], 0);
    EXPECT_EQ(up[4], 50);
    EXPECT_EQ(up[8], 100);
    // Both axes: rows, then columns.
    const Image both = Scale(true, Ramp(4, 4), 4, 4, 2, 2);
    EXPECT_EQ(both[(1 * 2 + 1) * 4 + 0], 250);
    EXPECT_EQ(both[(1 * 2 + 1) * 4 + 1], 250);
    EXPECT_EQ(OmekScale::LeastCommonMultiple(1920, 320), 1920);
    EXPECT_EQ(OmekScale::LeastCommonMultiple(0, 5), 0);
}

// Area averaging along one row by the definition, with plain division.
std::vector<std::uint16_t> AreaRow(const std::vector<std::uint16_t>& row, int s, int d)
{
    const std::int64_t l = OmekScale::LeastCommonMultiple(s, d), du = l / d, su = l / s;
    std::vector<std::uint16_t> out(static_cast<std::size_t>(d) * 4);
    for (int k = 0; k < d; ++k)
        for (int c = 0; c < 4; ++c) {
            std::uint64_t sum = 0;
            for (std::int64_t u = k * du; u < k * du + du; ++u)
                sum += row[(u / su) * 4 + c];
            out[k * 4 + c] = static_cast<std::uint16_t>(sum / du);
        }
    return out;
}

TEST(Scale, AreaAveragingMatchesItsDefinition)
{
    // Grids of different sizes, full-range components: the divisions of the
    // scaler must agree with plain division everywhere.
    std::uint32_t state = 99;
    for (auto [s, d] : { std::pair{ 37, 11 }, std::pair{ 1920, 320 }, std::pair{ 641, 640 }, std::pair{ 5, 9 } }) {
        std::vector<std::uint16_t> row(static_cast<std::size_t>(s) * 4);
        for (auto& v : row) {
            state = state * 1103515245u + 12345u;
            v = static_cast<std::uint16_t>(state >> 8);
        }
        row[0] = row[1] = 65535;
        EXPECT_EQ(Scale(true, row, s, 1, d, 1), AreaRow(row, s, d)) << s << " to " << d;
    }
}

TEST(Scale, EqualSizesCopyAndPrefilteredMatchesItsTwoSteps)
{
    const Image src = Ramp(64, 36);
    EXPECT_EQ(Scale(true, src, 64, 36, 64, 36), src);
    EXPECT_EQ(Scale(false, src, 64, 36, 64, 36), src);

    // 1920 x 1080 to 160 x 90 thins to 640 x 540 with the nearest scaler
    // first (1080 / 90 = 12 < 16: half the height).
    const Image big = Ramp(1920, 1080);
    Image direct(160 * 90 * 4), mid(640 * 540 * 4), twoStep(160 * 90 * 4);
    const char* s = reinterpret_cast<const char*>(big.data());
    ASSERT_TRUE(ScaleRgba16Filter1(s, 1920, 1080, reinterpret_cast<char*>(direct.data()), 160, 90));
    ASSERT_TRUE(OmekScale::ScaleNearest(s, 1920, 1080, reinterpret_cast<char*>(mid.data()), 640, 540));
    ASSERT_TRUE(OmekScale::ScaleArea(reinterpret_cast<const char*>(mid.data()), 640, 540,
                                     reinterpret_cast<char*>(twoStep.data()), 160, 90));
    EXPECT_EQ(direct, twoStep);
    EXPECT_FALSE(OmekScale::ScaleNearest(nullptr, 1, 1, reinterpret_cast<char*>(mid.data()), 1, 1));
}

}  // namespace

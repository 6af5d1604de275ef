// The moving test picture, made a row at a time from tables, against its
// definition pixel by pixel (MediaFixtures.h): the ident block, the bar and
// the disc exactly, the drifting stripes within one step of rounding.
#include "testing/engine/MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using qemtest::YCbCr;

YCbCr Defined(int width, int height, int n, int variant, int x, int y)
{
    const int identWidth = std::max(2, width / 4), identHeight = std::max(2, height / 4);
    if (x < identWidth && y < identHeight)
        return qemtest::PatternColour(0, (x >= identWidth / 2 ? 1 : 0) + (y >= identHeight / 2 ? 2 : 0));
    if (y >= height * 7 / 8) {
        const int bar = std::max(1, width / 16);
        const int at = static_cast<int>((static_cast<long>(n) * width / 50) % width);
        return x >= at && x < at + bar ? YCbCr{235, 128, 128} : YCbCr{30, 128, 128};
    }
    const double turn = 2.0 * M_PI * n / 50.0;
    const double cx = width * (0.5 + 0.25 * std::cos(turn)), cy = height * (0.45 + 0.22 * std::sin(turn));
    const double r = height / 10.0, dx = x - cx, dy = y - cy;
    if (dx * dx + dy * dy <= r * r)
        return YCbCr{225, 128, 128};
    const double slope = 1.0 + 0.6 * (variant % 4);
    const double phase = (x + slope * y + 6.0 * n) * 2.0 * M_PI / std::max(16.0, width / 6.0);
    const int texture = (x * 7 + y * 13 + n * 5) % 11 - 5;
    const int luma =
        std::clamp(static_cast<int>(110 + 55 * std::sin(phase) + 25 * std::sin(0.37 * phase + n * 0.1)) + texture,
                   16, 235);
    const double hue = 1.7 * variant;
    const int cb = std::clamp(static_cast<int>(128 + 30 * std::cos(phase * 0.5 + hue)), 16, 240);
    const int cr = std::clamp(static_cast<int>(128 + 30 * std::sin(phase * 0.5 + 1.0 + hue)), 16, 240);
    return YCbCr{static_cast<std::uint8_t>(luma), static_cast<std::uint8_t>(cb), static_cast<std::uint8_t>(cr)};
}

TEST(MovingPicture, RowsMatchTheDefinition)
{
    struct Case {
        int width, height, n, variant;
    };
    // The demo's sizes and variants, pictures across the loop, and a tiny
    // picture whose ident block reaches into the bar's rows.
    const Case cases[] = {{720, 576, 0, 0}, {1280, 720, 17, 1}, {1920, 1080, 49, 2},
                          {352, 288, 33, 3}, {176, 144, 120, 5}, {8, 2, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " picture " << c.n << " variant "
                                        << c.variant);
        const std::vector<std::uint8_t> uyvy = qemtest::MakeUyvyMoving(c.width, c.height, c.n, c.variant);
        ASSERT_EQ(uyvy.size(), static_cast<size_t>(c.width) * c.height * 2);
        int worst = 0, exactMisses = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const std::uint8_t* pair = &uyvy[(static_cast<size_t>(y) * c.width + (x & ~1)) * 2];
                const YCbCr want = Defined(c.width, c.height, c.n, c.variant, x, y);
                const YCbCr left = Defined(c.width, c.height, c.n, c.variant, x & ~1, y);
                const int got[3] = {pair[x % 2 == 0 ? 1 : 3], pair[0], pair[2]};
                const int wanted[3] = {want.y, left.cb, left.cr};
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(got[k] - wanted[k]));
                exactMisses += got[0] != wanted[0] ? 1 : 0;
            }
        EXPECT_LE(worst, 1);
        // Rounding moves a value by one now and then, never often.
        EXPECT_LT(exactMisses, c.width * c.height / 100 + 1);
    }
}

}  // namespace

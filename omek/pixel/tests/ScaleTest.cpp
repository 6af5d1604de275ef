// Scalers of the internal image: nearest-neighbour index rules, exact area
// averaging, and the prefiltered reduction's intermediate size.

#include "omek/pixel/OmekScale.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Image = std::vector<std::uint16_t>;

// An image whose pixel (x, y) holds x, y, x + y and 65535 - x.
Image Ramp(int w, int h)
{
    // The cast comes first so that the whole product is computed as std::size_t. The image is
    // packed, with four components per pixel and no padding between rows, and every index in these
    // tests relies on that.
    Image im(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint16_t* p = &im[(static_cast<std::size_t>(y) * w + x) * 4];
            // Steps of 100 let a test read the source column straight from a result: red 200 means
            // column 2. The cast wraps from column 656 on (65600 becomes 64), so the ramps 1920
            // and 3840 wide are not monotone and serve only to compare two results with each
            // other.
            p[0] = static_cast<std::uint16_t>(x * 100);
            p[1] = static_cast<std::uint16_t>(y * 100);
            p[2] = static_cast<std::uint16_t>(x * 7 + y * 3);
            p[3] = static_cast<std::uint16_t>(65535 - x);
        }
    return im;
}

// Runs one scaler on packed images and returns the destination. The success check is non-fatal, so
// a refused call still returns an image, which then holds the 0xABCD prefill and fails the
// caller's value checks too.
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
    // The split is not what i * 2 / 7 rounded down would give: that reaches pixel 1 already at i =
    // 4 (8 / 7 = 1), while pixel 0 is expected there too.
    const int expected[7] = { 0, 0, 0, 0, 0, 100, 100 };  // pixel 0 five times, pixel 1 twice
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(wide[i * 4], expected[i]);
    const Image three = Ramp(3, 1);
    const Image narrow = Scale(false, three, 3, 1, 2, 1);
    EXPECT_EQ(narrow[0], 0);
    // Rounding 1 * 3 / 2 down would pick pixel 1 here; the reduction has to reach the last source
    // pixel instead.
    EXPECT_EQ(narrow[4], 200);  // pixels 0 and 2

    // The same 2 to 7 enlargement along the other axis. Green carries the row, hence the + 1 in
    // the index, and the split is again five and two.
    const Image tall = Scale(false, Ramp(1, 2), 1, 2, 1, 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(tall[i * 4 + 1], i < 5 ? 0 : 100);
    // One axis reduced, the other enlarged.
    const Image mixed = Scale(false, Ramp(3, 2), 3, 2, 2, 4);
    // The columns follow the 3 to 2 reduction above, so destination column 1 reads source column
    // 2, while the last of the four rows reads source row 1.
    EXPECT_EQ(mixed[(1 * 2 + 1) * 4 + 0], 200);
    EXPECT_EQ(mixed[(3 * 2 + 1) * 4 + 1], 100);
}

TEST(Scale, AreaAveragingOnTheCommonGrid)
{
    const Image three = Ramp(3, 1);  // red 0, 100, 200
    const Image two = Scale(true, three, 3, 1, 2, 1);
    // The common grid has 6 units, so a source pixel spans 2 and a destination pixel 3.
    // Destination 0 takes both units of pixel 0 and one of pixel 1: 100 / 3 = 33, rounded down.
    // Destination 1 gives 500 / 3 = 166.
    EXPECT_EQ(two[0], (2 * 0 + 1 * 100) / 3);
    EXPECT_EQ(two[4], (1 * 100 + 2 * 200) / 3);
    const Image up = Scale(true, Ramp(2, 1), 2, 1, 3, 1);
    EXPECT_EQ(up[0], 0);
    // Enlarging uses the same grid of 6: the middle pixel covers one unit of each source pixel, so
    // (0 + 100) / 2 = 50, while the outer two lie wholly inside one source pixel.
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
    // l is the length of the common grid, du the units in a destination pixel and su the units in
    // a source pixel. For 37 to 11 that is l = 407, du = 37, su = 11.
    const std::int64_t l = OmekScale::LeastCommonMultiple(s, d), du = l / d, su = l / s;
    std::vector<std::uint16_t> out(static_cast<std::size_t>(d) * 4);
    for (int k = 0; k < d; ++k)
        for (int c = 0; c < 4; ++c) {
            std::uint64_t sum = 0;
            // Unit u lies in source pixel u / su. As d * du equals l, u stays below l and the
            // index never passes the end of the row.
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
            // A fixed seed and unsigned wraparound give the same rows on every run. The state
            // carries over from one size pair to the next.
            state = state * 1103515245u + 12345u;
            v = static_cast<std::uint16_t>(state >> 8);
        }
        row[0] = row[1] = 65535;
        // A height of 1 on both sides leaves nothing to average vertically, so the one-row
        // definition applies. Both sides must round down alike, since no tolerance is given.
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
    // The two axes thin by different factors, 1920 / 640 = 3 and 1080 / 540 = 2. Equality with
    // direct therefore depends on this exact intermediate size and on the nearest step coming
    // before the area step.
    Image direct(160 * 90 * 4), mid(640 * 540 * 4), twoStep(160 * 90 * 4);
    const char* s = reinterpret_cast<const char*>(big.data());
    ASSERT_TRUE(ScaleRgba16Filter1(s, 1920, 1080, reinterpret_cast<char*>(direct.data()), 160, 90));
    ASSERT_TRUE(OmekScale::ScaleNearest(s, 1920, 1080, reinterpret_cast<char*>(mid.data()), 640, 540));
    ASSERT_TRUE(OmekScale::ScaleArea(reinterpret_cast<const char*>(mid.data()), 640, 540,
                                     reinterpret_cast<char*>(twoStep.data()), 160, 90));
    EXPECT_EQ(direct, twoStep);
    EXPECT_FALSE(OmekScale::ScaleNearest(nullptr, 1, 1, reinterpret_cast<char*>(mid.data()), 1, 1));
}

TEST(Scale, ConstantImagesStayConstantAtAnySize)
{
    // Odd sizes, reductions, enlargements and mixed directions, every
    // scaler: a flat colour never changes, also at the edges.
    const std::uint16_t colour[4] = { 51234, 7, 65535, 30001 };
    // Each size serves as source and as destination, so 36 pairs run through three scalers, from 1
    // x 1 up to 641 x 3 and back.
    const std::pair<int, int> sizes[] = { { 1, 1 }, { 7, 5 }, { 3, 11 }, { 33, 17 }, { 160, 90 }, { 641, 3 } };
    for (auto [sw, sh] : sizes) {
        Image src(static_cast<std::size_t>(sw) * sh * 4);
        for (std::size_t i = 0; i < src.size(); ++i)
            src[i] = colour[i % 4];
        for (auto [dw, dh] : sizes) {
            for (int kind = 0; kind < 3; ++kind) {
                // No component of the colour is zero, so a destination component that was left
                // unwritten shows up.
                Image dst(static_cast<std::size_t>(dw) * dh * 4, 0);
                const char* s = reinterpret_cast<const char*>(src.data());
                char* d = reinterpret_cast<char*>(dst.data());
                const bool ok = kind == 0   ? OmekScale::ScaleNearest(s, sw, sh, d, dw, dh)
                                : kind == 1 ? OmekScale::ScaleArea(s, sw, sh, d, dw, dh)
                                            : OmekScale::ScaleAreaPrefiltered(s, sw, sh, d, dw, dh);
                ASSERT_TRUE(ok);
                for (std::size_t i = 0; i < dst.size(); ++i)
                    ASSERT_EQ(dst[i], colour[i % 4]) << kind << ": " << sw << "x" << sh << " to " << dw << "x" << dh;
            }
        }
    }
}

TEST(Scale, CheckerboardAveragesAndEdgesHoldTheirPixels)
{
    // A one-pixel checkerboard halved by area averaging gives the mean
    // everywhere; by nearest neighbour it keeps one phase.
    const int w = 64, h = 36;
    Image board(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                board[(static_cast<std::size_t>(y) * w + x) * 4 + c] = ((x + y) & 1) ? 60000 : 2000;
    // Each 2 x 2 block holds two pixels of each value: (2 * 2000 + 2 * 60000) / 4 = 31000, with no
    // remainder to round.
    const Image area = Scale(true, board, w, h, w / 2, h / 2);
    for (std::uint16_t v : area)
        ASSERT_EQ(v, 31000);
    const Image near = Scale(false, board, w, h, w / 2, h / 2);
    for (std::uint16_t v : near)
        ASSERT_TRUE(v == 2000 || v == 60000);

    // Edges: the first and last destination pixels take the first and last
    // source pixels (nearest), and no weight falls outside the image (area).
    const Image ramp = Ramp(37, 5);
    for (auto [dw, dh] : { std::pair{ 11, 3 }, std::pair{ 80, 9 }, std::pair{ 5, 13 } }) {
        const Image n = Scale(false, ramp, 37, 5, dw, dh);
        EXPECT_EQ(n[0], 0);
        const std::size_t last = (static_cast<std::size_t>(dh) * dw - 1) * 4;
        EXPECT_LE(n[last], 3600);  // never beyond the source's last column
        EXPECT_LE(n[last + 1], 400);
        const Image a = Scale(true, ramp, 37, 5, dw, dh);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                const std::uint16_t* p = &a[(static_cast<std::size_t>(y) * dw + x) * 4];
                ASSERT_LE(p[0], 3600);
                ASSERT_LE(p[1], 400);
            }
        // Only an enlarged row has a first pixel lying wholly in source column 0. For 37 to 11 it
        // spans 37 units of 11 per column and gives (11 * 100 + 11 * 200 + 4 * 300) / 37 = 121.
        if (dw >= 37) {
            EXPECT_EQ(a[0], 0);
        }
    }
}

TEST(Scale, FailuresAreLoggedAndLeaveTheDestination)
{
    // The capture has to exist before the calls whose messages it is to hold.
    QemLog::Capture capture;
    // Sixteen components are exactly the 2 x 2 destination named in the calls; the marker value
    // shows whether a refused call wrote to it.
    Image dst(16, 0x1234);
    char* d = reinterpret_cast<char*>(dst.data());
    const Image src = Ramp(4, 4);
    const char* s = reinterpret_cast<const char*>(src.data());
    EXPECT_FALSE(OmekScale::ScaleArea(nullptr, 4, 4, d, 2, 2));
    EXPECT_FALSE(OmekScale::ScaleNearest(s, 4, 4, d, 0, 2));
    EXPECT_FALSE(OmekScale::ScaleAreaPrefiltered(s, -4, 4, d, 2, 2));
    EXPECT_EQ(dst, Image(16, 0x1234));
    EXPECT_TRUE(capture.HasPart("vrel/omek/omek_scale: ScaleArea - "));
    EXPECT_TRUE(capture.HasPart("vrel/omek/omek_scale: ScaleNearest - "));
    EXPECT_TRUE(capture.HasPart("vrel/omek/omek_scale: ScaleAreaPrefiltered - "));
}

TEST(Scale, PrefilteredIntermediateSizes)
{
    // 3840 x 2160 to 120 x 68 thins to 480 x 360 (2160 / 68 = 31, f = 6);
    // a one-row source keeps one row.
    const Image big = Ramp(3840, 2160);
    // Here 3840 / 480 = 8 and 2160 / 360 = 6. The area step from 360 to 68 rows has no whole
    // ratio: on a grid of 6120 units a destination row covers 90 and a source row 17.
    Image direct(120 * 68 * 4), mid(480 * 360 * 4), twoStep(120 * 68 * 4);
    const char* s = reinterpret_cast<const char*>(big.data());
    ASSERT_TRUE(OmekScale::ScaleAreaPrefiltered(s, 3840, 2160, reinterpret_cast<char*>(direct.data()), 120, 68));
    ASSERT_TRUE(OmekScale::ScaleNearest(s, 3840, 2160, reinterpret_cast<char*>(mid.data()), 480, 360));
    ASSERT_TRUE(OmekScale::ScaleArea(reinterpret_cast<const char*>(mid.data()), 480, 360,
                                     reinterpret_cast<char*>(twoStep.data()), 120, 68));
    EXPECT_EQ(direct, twoStep);
    const Image row = Ramp(1000, 1);
    Image out(10 * 4);
    EXPECT_TRUE(OmekScale::ScaleAreaPrefiltered(reinterpret_cast<const char*>(row.data()), 1000, 1,
                                                reinterpret_cast<char*>(out.data()), 10, 1));
}

}  // namespace

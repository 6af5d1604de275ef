// The 3 x 3 raw filter: the vectorised form against a plain single-precision
// loop, its coverage of border pixels, its refusals, and the plain form that
// runs on processors without SSE4.1.

#include "omek/pixel/Dve.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using QemCore::Dve::FilterRaw3x3;
using QemCore::Dve::FilterRaw3x3ForFeatures;
using QemCore::Dve::FilterRaw3x3Sse;

// The weights sum to 1, so a uniform area keeps its level before the gain.
const float kSharpen[9] = {-0.125f, -0.25f, -0.125f, -0.25f, 2.5f, -0.25f, -0.125f, -0.25f, -0.125f};
// Only the middle sample counts, which leaves shift, gain and rounding as the effects to observe.
const float kCentre[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};

// Tests that call FilterRaw3x3Sse directly must ask this first, because the call bypasses any
// choice by processor.
bool HasSse41()
{
    return (QemCore::ProcessorFeatures() & QemCore::ProcessorSse41) != 0;
}

// The sample is limited before the shift so that no high bits are lost: with shift 4 the limit is
// 4095, and 5000 becomes 4095 * 16 = 65520 instead of wrapping.
unsigned Level(unsigned s, int shift)
{
    return (std::min(s, 0xFFFFu >> shift) << shift) & 0xFFFF;
}

unsigned Point(unsigned s, int shift, float gain)
{
    const double v = double(gain) * Level(s, shift);
    return v <= 0 ? 0 : v >= 65535 ? 65535 : unsigned(v);
}

// The plain loop the vectorised form must match byte for byte.
std::vector<std::uint16_t> Reference(const std::vector<std::uint16_t>& src, int w, int h, int shift, const float* k,
                                     float gain)
{
    std::vector<std::uint16_t> out(src.size());
    // Filtering starts at column 1 and goes on in whole groups of four; e is the column after the
    // last group. Width 1920 gives 1920 - 1919 % 4 = 1917, so columns 1917 to 1919 get the point
    // operation. The last column has no right neighbour, hence the minimum with w - 1.
    const int e = w - (w - 1) % 4;
    const int end = std::min(e, w - 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned s = src[size_t(y) * w + x];
            // This test also keeps the reads below inside the picture. Heights 1 and 2 and widths
            // up to 4 have no filtered pixel at all.
            if (y == 0 || y == h - 1 || x == 0 || x >= end) {
                out[size_t(y) * w + x] = std::uint16_t(Point(s, shift, gain));
                continue;
            }
            float total = 0;
            for (int r = 0; r < 3; ++r) {
                const std::uint16_t* row = &src[size_t(y - 1 + r) * w];
                const float a = k[3 * r] * float(Level(row[x - 1], shift));
                const float b = k[3 * r + 1] * float(Level(row[x], shift));
                const float c = k[3 * r + 2] * float(Level(row[x + 1], shift));
                // Float addition is not associative, so the grouping, each row summed left to
                // right and then added to the total, is part of what has to match.
                total = r == 0 ? (a + b) + c : total + ((a + b) + c);
            }
            // The gain is applied once, to the finished sum. The clamp must precede the
            // conversion, as a float out of range has no defined 16-bit value.
            float v = std::min(std::max(total * gain, 0.0f), 65535.0f);
            // In the default rounding mode nearbyint takes halves to the even number: 2.5 gives 2
            // and 3.5 gives 4.
            out[size_t(y) * w + x] = std::uint16_t(std::nearbyint(v));
        }
    return out;
}

std::vector<std::uint16_t> Scene(int w, int h, unsigned seed)
{
    std::vector<std::uint16_t> v(size_t(w) * h);
    for (size_t i = 0; i < v.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after short periods, so the sample is taken
        // from bits 8 to 23.
        v[i] = std::uint16_t((seed >> 8) & 0xFFFF);
    }
    return v;
}

TEST(RawFilter, VectorFormEqualsPlainLoopOverWidthsAndAlignments)
{
    if (!HasSse41())
        GTEST_SKIP() << "processor without SSE4.1";
    for (int w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 17, 33, 64, 1920, 1922, 2049})
        for (int h : {1, 2, 3, 5})
            for (int offset : {0, 1, 3}) // sample offsets of the source and destination
                for (int shift : {0, 4}) {
                    const float gain = shift ? 1.5f : 0.75f;
                    const std::vector<std::uint16_t> scene = Scene(w, h, unsigned(w * 31 + h + offset));
                    // An offset of 1 or 3 samples moves the picture by 2 or 6 bytes, off any
                    // 16-byte boundary. The 0xBEEF samples in front show a write before the start.
                    std::vector<std::uint16_t> src(scene.size() + offset), dst(scene.size() + offset, 0xBEEF);
                    std::copy(scene.begin(), scene.end(), src.begin() + offset);
                    // The size is in bytes and the pitch passed is 2 * w, rows without padding.
                    const int size = 2 * w * h;
                    ASSERT_TRUE(FilterRaw3x3Sse(dst.data() + offset, src.data() + offset, size, w, h, 2 * w, shift,
                                                kSharpen, 4, gain));
                    const std::vector<std::uint16_t> want = Reference(scene, w, h, shift, kSharpen, gain);
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), dst.begin() + offset))
                        << "w " << w << " h " << h << " offset " << offset << " shift " << shift;
                    for (int i = 0; i < offset; ++i)
                        EXPECT_EQ(dst[i], 0xBEEF);
                }
    // Pictures tall enough to be split into bands over threads.
    for (int w : {33, 1922})
        for (int h : {128, 129, 300, 1001})
            for (int threads : {1, 3, 8}) {
                // The result must not depend on the number of threads. 1001 rows divide evenly by
                // neither 3 nor 8, and rows at the edge of a band still need neighbours from the
                // next band.
                const std::vector<std::uint16_t> scene = Scene(w, h, unsigned(w + h * 7));
                std::vector<std::uint16_t> dst(scene.size(), 0xBEEF);
                ASSERT_TRUE(FilterRaw3x3Sse(dst.data(), scene.data(), 2 * w * h, w, h, 2 * w, 4, kSharpen, threads,
                                            1.25f));
                ASSERT_EQ(dst, Reference(scene, w, h, 4, kSharpen, 1.25f))
                    << "w " << w << " h " << h << " threads " << threads;
            }
}

TEST(RawFilter, CoverageAndRounding)
{
    if (!HasSse41())
        GTEST_SKIP() << "processor without SSE4.1";
    struct Case {
        int width;
        int lastFiltered; // the last column of an interior row that is filtered
    };
    // A uniform 5 with gain 0.5: the filter gives 2 (2.5 to even), the point
    // operation 2 as well; 7 gives 4 against 3.
    for (const Case c : {Case{1920, 1916}, Case{1922, 1920}, Case{2049, 2047}, Case{6, 4}}) {
        // With three rows only row 1 is interior, so rows 0 and 2 show the point operation and row
        // 1 both.
        const int h = 3;
        // On 7 the two operations differ, so each output value tells which one produced it.
        std::vector<std::uint16_t> src(size_t(c.width) * h, 7), dst(src.size());
        ASSERT_TRUE(
            FilterRaw3x3Sse(dst.data(), src.data(), 2 * c.width * h, c.width, h, 2 * c.width, 0, kCentre, 1, 0.5f));
        for (int x = 0; x < c.width; ++x) {
            EXPECT_EQ(dst[x], 3) << x;                       // row 0: truncated
            EXPECT_EQ(dst[size_t(2) * c.width + x], 3) << x; // last row
            const bool filtered = x >= 1 && x <= c.lastFiltered;
            EXPECT_EQ(dst[size_t(c.width) + x], filtered ? 4 : 3) << "width " << c.width << " x " << x;
        }
        // On 5 rounding halves up would give 3; a 2 everywhere shows that the filter rounds to
        // even.
        std::fill(src.begin(), src.end(), 5);
        ASSERT_TRUE(
            FilterRaw3x3Sse(dst.data(), src.data(), 2 * c.width * h, c.width, h, 2 * c.width, 0, kCentre, 1, 0.5f));
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](std::uint16_t v) { return v == 2; }));
    }

    // Identity kernel, gain 1, no shift: the copy. Shift 4 limits to 4095
    // before the shift; gain 2 saturates.
    const int w = 9, h = 4;
    std::vector<std::uint16_t> src = Scene(w, h, 7), dst(src.size());
    ASSERT_TRUE(FilterRaw3x3Sse(dst.data(), src.data(), 2 * w * h, w, h, 2 * w, 0, kCentre, 1, 1.0f));
    EXPECT_EQ(dst, src);
    std::fill(src.begin(), src.end(), 5000);
    ASSERT_TRUE(FilterRaw3x3Sse(dst.data(), src.data(), 2 * w * h, w, h, 2 * w, 4, kCentre, 1, 1.0f));
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](std::uint16_t v) { return v == 65520; }));
    // 40000 * 2 = 80000 exceeds 16 bits and must stop at 65535, in filtered and border pixels
    // alike.
    std::fill(src.begin(), src.end(), 40000);
    ASSERT_TRUE(FilterRaw3x3Sse(dst.data(), src.data(), 2 * w * h, w, h, 2 * w, 0, kCentre, 1, 2.0f));
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](std::uint16_t v) { return v == 65535; }));
}

TEST(RawFilter, RefusalsWriteNothing)
{
    const int w = 8, h = 4;
    // One spare sample a row gives the padded pitch of the first call room in both buffers.
    std::vector<std::uint16_t> src(size_t(w + 1) * h, 100), dst(src.size(), 0xBEEF);
    const std::vector<std::uint16_t> untouched = dst;
    // The size fits the pitch of 18 bytes, so the padding alone is the ground for refusal.
    EXPECT_FALSE(FilterRaw3x3Sse(dst.data(), src.data(), (2 * w + 2) * h, w, h, 2 * w + 2, 0, kCentre, 1, 1.0f));
    EXPECT_FALSE(FilterRaw3x3Sse(nullptr, src.data(), 2 * w * h, w, h, 2 * w, 0, kCentre, 1, 1.0f));
    EXPECT_FALSE(FilterRaw3x3Sse(dst.data(), nullptr, 2 * w * h, w, h, 2 * w, 0, kCentre, 1, 1.0f));
    // One byte less than the 64 that the picture takes.
    EXPECT_FALSE(FilterRaw3x3Sse(dst.data(), src.data(), 2 * w * h - 1, w, h, 2 * w, 0, kCentre, 1, 1.0f));
    EXPECT_FALSE(FilterRaw3x3Sse(dst.data(), src.data(), 2 * w * h, 0, h, 0, 0, kCentre, 1, 1.0f));
    EXPECT_FALSE(FilterRaw3x3Sse(dst.data(), src.data(), 2 * w * h, w, 0, 2 * w, 0, kCentre, 1, 1.0f));
    EXPECT_EQ(dst, untouched);

    // The capture has to exist before the calls whose message it is to hold.
    QemLog::Capture capture;
    // A pitch of 14 bytes is shorter than the row of 16; the next call has a valid pitch but a
    // shift of 17.
    EXPECT_FALSE(FilterRaw3x3(dst.data(), src.data(), 2 * w * h, w, h, 2 * w - 2, 0, kCentre, 1, 1.0f));
    EXPECT_FALSE(FilterRaw3x3(dst.data(), src.data(), 2 * w * h, w, h, 2 * w, 17, kCentre, 1, 1.0f));
    EXPECT_TRUE(capture.Has("vrel/qemcore/Dve: QemCore::Dve::FilterRaw3x3 - invalid parameters"));
    EXPECT_EQ(dst, untouched);
}

TEST(RawFilter, PlainFormRunsWithoutSse41)
{
    // Features without SSE4.1 take the plain form: halves round up, and a
    // padded pitch is accepted (the output is packed).
    const int w = 6, h = 3, pitch = 2 * w + 4;
    // The source has 8 samples a row, the output 6, so row 1 of the output starts at index w.
    std::vector<std::uint16_t> src(size_t(pitch / 2) * h, 5), dst(size_t(w) * h);
    ASSERT_TRUE(FilterRaw3x3ForFeatures(QemCore::ProcessorSse2, dst.data(), src.data(), pitch * h, w, h, pitch, 0,
                                        kCentre, 1, 0.5f));
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(dst[x], 2);
        // 5 * 0.5 = 2.5 becomes 3 in the filtered columns 1 to 4, where the SSE form gives 2; the
        // border truncates to 2.
        EXPECT_EQ(dst[size_t(w) + x], x >= 1 && x <= 4 ? 3 : 2) << x;
    }
    // Away from ties the two forms agree.
    const int w2 = 37, h2 = 7;
    // With the centre kernel and gain 1 the results are whole numbers, so the different treatment
    // of halves cannot show.
    const std::vector<std::uint16_t> scene = Scene(w2, h2, 99);
    std::vector<std::uint16_t> plain(scene.size()), entry(scene.size());
    ASSERT_TRUE(
        FilterRaw3x3ForFeatures(0, plain.data(), scene.data(), 2 * w2 * h2, w2, h2, 2 * w2, 2, kCentre, 1, 1.0f));
    ASSERT_TRUE(FilterRaw3x3(entry.data(), scene.data(), 2 * w2 * h2, w2, h2, 2 * w2, 2, kCentre, 1, 1.0f));
    EXPECT_EQ(plain, entry);
    EXPECT_EQ(plain, Reference(scene, w2, h2, 2, kCentre, 1.0f));
}

} // namespace

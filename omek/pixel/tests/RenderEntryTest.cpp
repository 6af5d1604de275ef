// The media library's render entry points: frame conversions as render
// works and on the caller's thread, the icon scaler and the line-21 caption
// slicer.

#include "omek/pixel/QemRenderIconScaler.h"
#include "render/qemrender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Frame = std::vector<float>;

struct ContextDeleter {
    void operator()(QemRenderContext* c) const { qemrender_close(c); }
};
using Context = std::unique_ptr<QemRenderContext, ContextDeleter>;

Context MakeContext(int threads)
{
    QemRenderConfig config{ threads, 0.0f, 0, nullptr };
    return Context(qemrender_init(QEMRENDER_CONFIG_VERSION, &config));
}

Frame Icon(const Frame& src, int sw, int sh, int dw, int dh, float aspect = 1.0f)
{
    Frame dst(std::size_t(dw) * dh * 4, -1.0f);
    EXPECT_EQ(qemrender_iconscaler(nullptr, dst.data(), dw, dh, src.data(), sw, sh, aspect), 0);
    return dst;
}

// The triangle-weighted mean of the window [s, e) around a centre.
double Triangle(const std::vector<double>& v, int s, int e)
{
    const int m = (e - s) / 2;
    double sum = 0, total = 0;
    for (int k = 0; k < e - s; ++k) {
        const double w = k < m ? k + 1 : 2 * m + 1 - k;
        sum += w * v[s + k];
        total += w;
    }
    return sum / total;
}

TEST(IconScaler, WeightsOfTheTwoPasses)
{
    // 1920 x 1080 to 160 x 90: each column averages 17 source columns with
    // weights 1..8, 9, 8..1; each row 16 rows with 1..8, 9, 8..2.
    const int sw = 1920, sh = 1080, dw = 160, dh = 90;
    Frame src(std::size_t(sw) * sh * 4);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            for (int c = 0; c < 4; ++c)
                src[(std::size_t(y) * sw + x) * 4 + c] = float(((x * 7 + y * 13 + c * 31) % 97) / 96.0);
    const Frame dst = Icon(src, sw, sh, dw, dh);
    for (auto [i, r] : { std::pair{ 0, 0 }, std::pair{ 37, 45 }, std::pair{ 159, 89 }, std::pair{ 80, 1 } }) {
        const int cx = i * sw / dw, cy = r * sh / dh;
        const int xs = std::max(0, cx - 8), xe = std::min(sw, cx + 9);
        const int ys = std::max(0, cy - 8), ye = std::min(sh, cy + 8);
        for (int c = 0; c < 4; ++c) {
            std::vector<double> column(sh);
            for (int y = 0; y < sh; ++y) {
                std::vector<double> row(sw);
                for (int x = xs; x < xe; ++x)
                    row[x] = src[(std::size_t(y) * sw + x) * 4 + c];
                column[y] = Triangle(row, xs, xe);
            }
            EXPECT_NEAR(dst[(std::size_t(r) * dw + i) * 4 + c], Triangle(column, ys, ye), 2e-6) << i << "," << r;
        }
    }
}

TEST(IconScaler, FlatFramesOnePixelSourcesAndTheAspect)
{
    const Frame flat = [] {
        Frame f(std::size_t(301) * 77 * 4);
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = 0.1f * float(i % 4 + 1);
        return f;
    }();
    const Frame icon = Icon(flat, 301, 77, 40, 13);
    for (std::size_t i = 0; i < icon.size(); ++i)
        ASSERT_NEAR(icon[i], 0.1f * float(i % 4 + 1), 1e-6) << i;
    // The aspect value leaves the result alone.
    EXPECT_EQ(Icon(flat, 301, 77, 40, 13, 0.5f), icon);

    // A source one pixel wide gives every column that pixel's value.
    Frame narrow(4 * 9);
    for (int y = 0; y < 9; ++y)
        for (int c = 0; c < 4; ++c)
            narrow[y * 4 + c] = float(y) / 8;
    const Frame wide = Icon(narrow, 1, 9, 5, 9);
    for (int r = 0; r < 9; ++r)
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ(wide[(r * 5 + i) * 4], wide[r * 5 * 4]);
    EXPECT_NE(qemrender_iconscaler(nullptr, nullptr, 5, 9, narrow.data(), 1, 9, 1.0f), 0);
}

TEST(IconScaler, FittedIconsKeepTheAspectRatio)
{
    // A white 540 x 540 square in the middle of a black 1920 x 1080 frame,
    // fitted into 320 x 320 (320 x 180) and 320 x 100 (178 x 100): it stays a
    // square of the scaled size.
    const int sw = 1920, sh = 1080;
    Frame src(std::size_t(sw) * sh * 4, 0.0f);
    for (int y = 270; y < 810; ++y)
        for (int x = 690; x < 1230; ++x)
            for (int c = 0; c < 4; ++c)
                src[(std::size_t(y) * sw + x) * 4 + c] = 1.0f;
    for (auto [boxW, boxH] : { std::pair{ 320, 320 }, std::pair{ 320, 100 } }) {
        const double scale = std::min(double(boxW) / sw, double(boxH) / sh);
        const int dw = int(sw * scale + 0.5), dh = int(sh * scale + 0.5);
        const Frame icon = Icon(src, sw, sh, dw, dh);
        int across = 0, down = 0;
        for (int x = 0; x < dw; ++x)
            across += icon[(std::size_t(dh / 2) * dw + x) * 4] > 0.5f;
        for (int y = 0; y < dh; ++y)
            down += icon[(std::size_t(y) * dw + dw / 2) * 4] > 0.5f;
        const double side = 540 * scale;
        EXPECT_NEAR(across, side, 1.0) << boxW << "x" << boxH;
        EXPECT_NEAR(down, side, 1.0) << boxW << "x" << boxH;
        EXPECT_LE(std::abs(across - down), 1);
    }
}

TEST(RenderEntry, DirectImportOfOneLumaLine)
{
    // Format 31 (8-bit luma) with flags 2: 720 samples into 720 float pixels,
    // black 0.0 and white 1.0 in every colour component.
    std::vector<std::uint8_t> line(720);
    for (int i = 0; i < 720; ++i)
        line[i] = std::uint8_t(i % 256);
    Frame out(720 * 4, -1.0f);
    EXPECT_EQ(qemrender_directcall_importrgba(line.data(), out.data(), 720, 1, 0, 1, 720, 31, 2), 1);
    for (int i = 0; i < 720; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(out[i * 4 + c], (i % 256) / 255.0, 1e-5) << i;
    // A format without a converter.
    EXPECT_EQ(qemrender_directcall_importrgba(line.data(), out.data(), 720, 1, 0, 1, 720, 18, 2), 0);
}

TEST(RenderEntry, FrameConversionsAsRenderWorks)
{
    for (int threads : { 0, 3 }) {
        Context context = MakeContext(threads);
        ASSERT_TRUE(context);
        // 8-bit BGR there and back gives the same bytes.
        const int w = 33, h = 9, pitch = 100;
        std::vector<std::uint8_t> bgr(std::size_t(pitch) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x)
                bgr[std::size_t(y) * pitch + x] = std::uint8_t(x * 7 + y * 29);
        Frame rgba(std::size_t(w) * h * 4);
        ASSERT_EQ(qemrender_convert_importrgba(context.get(), rgba.data(), bgr.data(), w, h, pitch, 16, 2), 0);
        std::vector<std::uint8_t> back(bgr.size(), 0);
        ASSERT_EQ(qemrender_convert_exportrgba(context.get(), back.data(), rgba.data(), w, h, pitch, 16, 2), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x)
                ASSERT_EQ(back[std::size_t(y) * pitch + x], bgr[std::size_t(y) * pitch + x]) << x << "," << y;

        // 8-bit UYVY: BT.709 studio levels by default, full levels with 0x8
        // (chroma 128 is 128/255, a little off neutral).
        const std::uint8_t uyvy[8] = { 128, 16, 128, 235, 128, 235, 128, 16 };
        Frame four(4 * 4);
        ASSERT_EQ(qemrender_convert_importrgba(context.get(), four.data(), uyvy, 4, 1, 8, 3, 2), 0);
        EXPECT_NEAR(four[0], 0.0f, 5e-3);
        EXPECT_NEAR(four[4], 1.0f, 5e-3);
        ASSERT_EQ(qemrender_convert_importrgba(context.get(), four.data(), uyvy, 4, 1, 8, 3, 2 | 0x8), 0);
        EXPECT_NEAR(four[0], 16 / 255.0f, 5e-3);
        EXPECT_NEAR(four[4], 235 / 255.0f, 5e-3);
        // A pixel type without a converter; missing frames or context.
        EXPECT_EQ(qemrender_convert_importrgba(context.get(), four.data(), uyvy, 4, 1, 8, 18, 2), 1);
        EXPECT_EQ(qemrender_convert_importrgba(nullptr, four.data(), uyvy, 4, 1, 8, 3, 2), 3);
        EXPECT_EQ(qemrender_convert_exportrgba(context.get(), nullptr, four.data(), 4, 1, 8, 3, 2), 3);
        EXPECT_EQ(qemrender_convert_importrgba(context.get(), four.data(), uyvy, 0, 1, 8, 3, 2), 3);
    }
}

// ---------------------------------------------------------------------------
// Line 21

constexpr int kLine = 720;

// A line with its clock run-in rising through 0.25 at start and peaking at
// peak, and the 16 data bits of b0 and b1 (least significant first) as
// pulses of level high around their sample points.
Frame CaptionLine(int start, int peak, std::uint8_t b0, std::uint8_t b1, float high = 0.5f, int halfWidth = 10)
{
    Frame f(kLine * 4, 0.0f);
    const auto set = [&f](int k, float v) {
        for (int c = 0; c < 4; ++c)
            f[k * 4 + c] = v;
    };
    for (int k = start; k <= peak; ++k)
        set(k, 0.3f + 0.01f * float(k - start));
    set(peak + 1, 0.1f);
    const unsigned bits = b0 | (unsigned(b1) << 8);
    for (int n = 0; n < 16; ++n)
        if (bits & (1u << n))
            for (int k = -halfWidth; k <= halfWidth; ++k)
                set(peak + 35 + 27 * n + k, high);
    return f;
}

std::vector<std::uint8_t> Decode(const Frame& lines, int count, int* result)
{
    std::uint8_t out[4] = { 0, 0, 0, 0 };
    int n = -1;
    *result = qemrender_cc608_decode(nullptr, lines.data(), kLine, count, out, &n);
    return std::vector<std::uint8_t>(out, out + (n > 0 ? n : 0));
}

bool OddParity(std::uint8_t b)
{
    return __builtin_popcount(b) % 2 == 1;
}

std::uint8_t WithParity(std::uint8_t c)
{
    return OddParity(c) ? c : std::uint8_t(c | 0x80);
}

TEST(Line21, BitsAreSampledAfterTheFirstPeak)
{
    // Run-in through 0.25 at 240, peak at 246: bits at 281, 308, ..., 686,
    // single-sample pulses exactly there.
    Frame line = CaptionLine(240, 246, 0, 0);
    const std::uint8_t b0 = 0x94, b1 = 0x2C;
    const unsigned bits = b0 | (b1 << 8);
    for (int n = 0; n < 16; ++n)
        if (bits & (1u << n))
            line[(281 + 27 * n) * 4] = 0.26f;
    int result = -1;
    EXPECT_EQ(Decode(line, 1, &result), (std::vector<std::uint8_t>{ b0, b1 }));
    EXPECT_EQ(result, 0);
    // A sample of exactly 0.25 is a 0 bit.
    line[281 * 4] = 0.25f;
    line[(281 + 27 * 8) * 4] = 0.25f;
    EXPECT_EQ(Decode(line, 1, &result), (std::vector<std::uint8_t>{ 0x94, 0x2C }));  // bits 0 and 8 were 0
    line[(281 + 27 * 2) * 4] = 0.25f;
    EXPECT_EQ(Decode(line, 1, &result), (std::vector<std::uint8_t>{ 0x90, 0x2C }));
}

TEST(Line21, RunInSearchLimits)
{
    int result = -1;
    // Black everywhere: nothing.
    std::uint8_t out[4] = { 7, 7, 7, 7 };
    int count = -1;
    const Frame black(kLine * 4, 0.0f);
    EXPECT_EQ(qemrender_cc608_decode(nullptr, black.data(), kLine, 1, out, &count), 6);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out[0], 7);

    // Already bright at 228 and 229: the line fails though a run-in follows.
    Frame early = CaptionLine(240, 246, 0xC8, 0x49);
    early[228 * 4] = early[229 * 4] = 0.3f;
    EXPECT_TRUE(Decode(early, 1, &result).empty());
    EXPECT_EQ(result, 6);
    // A level of exactly 0.25 ends the search: at 229 it fails, at 230 it
    // starts there.
    Frame edge = CaptionLine(240, 246, 0xC8, 0x49);
    edge[229 * 4] = 0.25f;
    Decode(edge, 1, &result);
    EXPECT_EQ(result, 6);
    // Run-in only after 260, or a peak beyond 265: no signal.
    Decode(CaptionLine(261, 263, 0xC8, 0x49), 1, &result);
    EXPECT_EQ(result, 6);
    Decode(CaptionLine(250, 266, 0xC8, 0x49), 1, &result);
    EXPECT_EQ(result, 6);
    // The extremes that still decode.
    EXPECT_EQ(Decode(CaptionLine(230, 231, 0xC8, 0x49), 1, &result), (std::vector<std::uint8_t>{ 0xC8, 0x49 }));
    EXPECT_EQ(Decode(CaptionLine(260, 265, 0xC8, 0x49), 1, &result), (std::vector<std::uint8_t>{ 0xC8, 0x49 }));

    // Width other than 720: 3, output count untouched.
    count = 42;
    EXPECT_EQ(qemrender_cc608_decode(nullptr, black.data(), 719, 1, out, &count), 3);
    EXPECT_EQ(count, 42);
}

TEST(Line21, CaptionOfControlAndTextCodes)
{
    // Resume caption loading, erase non-displayed memory, "HELLO", end of
    // caption, each pair on one line with odd parity. The caller keeps the
    // bytes of odd parity: the pair with a broken parity bit is dropped, and
    // the null fillers never come back.
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs = {
        { 0x14, 0x20 }, { 0x14, 0x2E }, { 'H', 'E' }, { 'L', 'L' }, { 'O', 0x00 }, { 0x14, 0x2F },
    };
    std::string text;
    std::vector<std::uint8_t> controls;
    for (const auto& [a, b] : pairs) {
        int result = -1;
        const std::vector<std::uint8_t> got = Decode(CaptionLine(235, 241, WithParity(a), WithParity(b)), 1, &result);
        EXPECT_EQ(result, 0);
        std::vector<std::uint8_t> kept;
        for (std::uint8_t byte : got)
            if (OddParity(byte))
                kept.push_back(byte & 0x7F);
        if (kept.size() == 2 && kept[0] >= 0x10 && kept[0] <= 0x1F) {
            controls.push_back(kept[1]);
            continue;
        }
        for (std::uint8_t c : kept)
            if (c >= 0x20)
                text += char(c);
    }
    EXPECT_EQ(text, "HELLO");
    EXPECT_EQ(controls, (std::vector<std::uint8_t>{ 0x20, 0x2E, 0x2F }));

    // A byte whose parity bit is wrong comes back as sent, so that the caller
    // can drop it.
    int result = -1;
    const std::vector<std::uint8_t> bad = Decode(CaptionLine(235, 241, 'H', WithParity('I')), 1, &result);
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_FALSE(OddParity(bad[0]));
    EXPECT_TRUE(OddParity(bad[1]));

    // A pair of null characters (0x80 0x80) appends nothing and still counts
    // as decoded.
    std::uint8_t out[4];
    int count = -1;
    const Frame nulls = CaptionLine(235, 241, 0x80, 0x80);
    EXPECT_EQ(qemrender_cc608_decode(nullptr, nulls.data(), kLine, 1, out, &count), 0);
    EXPECT_EQ(count, 0);
}

TEST(Line21, TwoLines)
{
    Frame two(2 * kLine * 4, 0.0f);
    const Frame captions = CaptionLine(238, 244, 0xC8, 0x49);
    std::copy(captions.begin(), captions.end(), two.begin() + kLine * 4);
    int result = -1;
    EXPECT_EQ(Decode(two, 2, &result), (std::vector<std::uint8_t>{ 0xC8, 0x49 }));
    EXPECT_EQ(result, 0);
    // With a line count of 1 only line 0 is read.
    Decode(two, 1, &result);
    EXPECT_EQ(result, 6);
    // Both lines: line 0 first.
    const Frame first = CaptionLine(238, 244, 0x94, 0x20);
    std::copy(first.begin(), first.end(), two.begin());
    EXPECT_EQ(Decode(two, 2, &result), (std::vector<std::uint8_t>{ 0x94, 0x20, 0xC8, 0x49 }));
}

TEST(Line21, StoredLumaLineThroughTheDirectImport)
{
    // As the VBI check does it: 720 stored 8-bit luma samples (black 16,
    // data bits at 50 IRE, 126) imported on the calling thread, then sliced.
    std::vector<std::uint8_t> luma(kLine, 16);
    for (int k = 240; k <= 246; ++k)
        luma[k] = std::uint8_t(90 + 3 * (k - 240));
    luma[247] = 30;
    const unsigned bits = 0x94 | (0x20 << 8);
    for (int n = 0; n < 16; ++n)
        if (bits & (1u << n))
            for (int k = -10; k <= 10; ++k)
                luma[246 + 35 + 27 * n + k] = 126;
    Frame pixels(kLine * 4);
    ASSERT_EQ(qemrender_directcall_importrgba(luma.data(), pixels.data(), kLine, 1, 0, 1, kLine, 31, 2), 1);
    int result = -1;
    EXPECT_EQ(Decode(pixels, 1, &result), (std::vector<std::uint8_t>{ 0x94, 0x20 }));
    EXPECT_EQ(result, 0);
}

}  // namespace

// The Y'CbCr 4:2:2 filter converters and the preview converter: values at
// black and white, the interpolation and decimation filters with their edge
// rules and DC gains, the checks and their log lines, and the vectorised
// preview rows against a plain rendering of the formulas kept in this file.

#include "omek/pixel/Csc.h"
#include "omek/pixel/CscPreview.h"
#include "omek/pixel/OmekCscFilter.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exact lists of log texts are compared further down, so the prefix is kept in one place and put
// before each expected line.
const std::string kLog = "vrel/omek/omek_csc: ";

using Bytes = std::vector<unsigned char>;

Bytes RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// The converters take char pointers, but the tests keep samples as unsigned char so that they
// compare as 0 to 255. The const overload below serves the inputs.
char* C(Bytes& b)
{
    return reinterpret_cast<char*>(b.data());
}

const char* C(const Bytes& b)
{
    return reinterpret_cast<const char*>(b.data());
}

// ---------------------------------------------------------------------------
// The formulas written out once more, literally, as the reference.

// The sample position a tap at offset o (component first: 0 Cb, 2 Cr) of the
// pair at p reads in a row of n samples; rows under 10 pixels keep the
// substitute on the first or last sample of the component.
int RefTap(int p, int o, int n, int first)
{
    // The substitute depends on the offset alone and not on p, so it is no mirror image around the
    // row's start: at p = 4 the offset -8 lands on -4 and reads sample 8, where a mirror would
    // read 4. At the end of 64 samples, p = 60 with offset 16 lands on 76 and reads 64 - 16 = 48.
    int at = p + o;
    if (at < 0)
        at = -o;
    else if (at >= n)
        at = n - o;
    // Needed for very short rows only. With n = 4 the offset 16 gives 4 - 16 = -12, which is
    // brought back to the component's first sample.
    if (at < first)
        at = first;
    // n - 4 + first is the component's last sample, 60 for Cb and 62 for Cr in a row of 64. With n
    // = 4 the offset -12 turns into 12 above, past the row's end, and this line pulls it to sample
    // 0.
    if (at > n - 4 + first)
        at = n - 4 + first;
    return at;
}

// The interpolated chroma (in the caller's scale) of the odd pixel of the
// pair at p. sample(i) reads sample i; weights are the 16-bit or 8-bit ones.
template <class Sample>
double RefInterpolate(const Sample& sample, int p, int first, int n, const double weights[4], int mid2)
{
    // Taps go outwards from the gap between two pairs: left[0] is the pair's own chroma and
    // right[0] the next pair's, and both share weights[0]. Since two samples are added per weight,
    // mid2 is twice the midpoint, 256 for 8-bit and 65536 for 16-bit samples.
    const int left[4] = {0, -4, -8, -12}, right[4] = {4, 8, 12, 16};
    double sum = 0;
    for (int k = 0; k < 4; ++k)
        sum += weights[k] *
               (sample(RefTap(p, first + left[k], n, first)) + sample(RefTap(p, first + right[k], n, first)) - mid2);
    return sum;
}

// Each weight serves two taps, so the gain for constant chroma is twice their sum: 2 *
// 0.49896240234375 = 0.9979248046875.
const double kWeights16[4] = {0.6221923828125, -0.168212890625, 0.0665283203125, -0.02154541015625};
// The same weights times 256 (0.6221923828125 * 256 = 159.28125), so 8-bit samples come out in the
// 16-bit scale that RefTo8 and RefTo16 expect.
const double kWeights8[4] = {159.28125, -43.0625, 17.03125, -5.515625};

// Takes a value in the 16-bit scale and rounds it to the nearest byte: 127 gives 0, 128 gives 1
// and 65279 gives 255. The upper limit comes first because from 65408 on the rounding would reach
// 256 and wrap to 0 in the cast.
unsigned char RefTo8(double v)
{
    if (v <= 0)
        return 0;
    if (v >= 65280)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(v / 256 + 0.5));
}

// Rounds to the nearest whole value. Both limits are tested before the casts, since a double
// outside the range of int may not be converted and a larger int would wrap.
std::uint16_t RefTo16(double v)
{
    if (v <= 0)
        return 0;
    if (v >= 65535)
        return 65535;
    return static_cast<std::uint16_t>(static_cast<int>(v + 0.5));
}

// The preview converter's row.
Bytes RefPreviewRow(const unsigned char* in, int width, const QemCore::Csc::Coeffs& c)
{
    // Builds one row without gaps. The input has two samples per pixel in the order Cb, Y', Cr,
    // Y', so n counts samples while the output index counts pixels.
    Bytes out(static_cast<size_t>(width) * 4);
    const int n = 2 * width;
    auto sample = [&](int i) { return static_cast<int>(in[i]); };
    const double(&m)[3][3] = c.matrix;
    // The matrix rows are R, G, B and the columns Y', Cb, Cr, but the output bytes are B, G, R,
    // alpha. Row 2 therefore goes to byte 0 and row 0 to byte 2.
    auto put = [&](int x, double y, double u, double v) {
        out[4 * x] = RefTo8(m[2][0] * y + m[2][1] * u + m[2][2] * v);
        out[4 * x + 1] = RefTo8(m[1][0] * y + m[1][1] * u + m[1][2] * v);
        out[4 * x + 2] = RefTo8(m[0][0] * y + m[0][1] * u + m[0][2] * v);
        out[4 * x + 3] = 255;
    };
    for (int p = 0; p < n; p += 4) {
        // Offsets are removed before scaling to the 16-bit range: with a luma offset of 16, a Y'
        // of 235 becomes 219 * 256 = 56064.
        const int y0 = (in[p + 1] - c.lumaOffset8) * 256, y1 = (in[p + 3] - c.lumaOffset8) * 256;
        const int u0 = (in[p] - 128) * 256, v0 = (in[p + 2] - 128) * 256;
        // The even pixel sits on the chroma sample and takes it unfiltered; only the odd pixel of
        // the pair is interpolated.
        put(p / 2, y0, u0, v0);
        put(p / 2 + 1, y1, RefInterpolate(sample, p, 0, n, kWeights8, 256),
            RefInterpolate(sample, p, 2, n, kWeights8, 256));
    }
    return out;
}

// A row worker's pixel: R without u, B without v.
std::vector<std::uint16_t> RefImportPixel(double y, double u, double v, const QemCore::Csc::Coeffs& c)
{
    // m[0][1] and m[2][2] stay out of the sums below, whereas RefPreviewRow uses all nine entries.
    // The two references are therefore not interchangeable for a matrix in which these entries are
    // not zero.
    const double(&m)[3][3] = c.matrix;
    return {RefTo16(m[0][0] * y + m[0][2] * v), RefTo16(m[1][0] * y + m[1][1] * u + m[1][2] * v),
            RefTo16(m[2][0] * y + m[2][1] * u), 65535};
}

// Copies the four components of pixel x as host-order 16-bit values. Returning a vector lets a
// whole pixel be compared, and printed on failure, in one check.
std::vector<std::uint16_t> Pixel16(const Bytes& image, int x)
{
    std::vector<std::uint16_t> p(4);
    std::memcpy(p.data(), image.data() + 8 * x, 8);
    return p;
}

struct Matrix {
    // Passed on to GetCoeffs, whose third argument is 0 wherever these tests need the matrix to
    // RGB and 1 where they need the one from RGB.
    int standard, range;
};
// Each pair must have a record in GetCoeffs. The first test over the table checks for null, but
// later ones dereference the result directly, so an unknown pair added here would crash them.
const Matrix kMatrices[] = {{601, 2}, {601, 1}, {125, 2}, {240, 2}, {240, 1}, {709, 2}, {274, 1}, {1931, 1}};

// ---------------------------------------------------------------------------
// Preview converter

TEST(PreviewConverter, WhiteAndBlackOfAFullHdFrame)
{
    const int w = 1920, h = 1080;
    // With neutral chroma of 128 the three colours must be equal, so one expected byte serves B, G
    // and R: 235 is white and 16 is black in range 2.
    for (const auto& [luma, expected] : {std::pair{235, 255}, std::pair{16, 0}}) {
        Bytes in(static_cast<size_t>(w) * h * 2);
        for (size_t i = 0; i < in.size(); i += 2) {
            in[i] = 128;
            in[i + 1] = static_cast<unsigned char>(luma);
        }
        // The fill of 7 is neither expected value, so a pixel that was never written fails as
        // well.
        Bytes out(static_cast<size_t>(w) * h * 4, 7);
        ASSERT_TRUE(OmekCscFilter::Yuv8_To_Bgra8(C(out), static_cast<int>(out.size()), w * 4, C(in),
                                                 static_cast<int>(in.size()), w * 2, w, h, false, 601, 2));
        // ASSERT stops at the first wrong pixel; the frame has over two million of them, and a
        // general fault would otherwise report each one.
        for (size_t i = 0; i < out.size(); i += 4) {
            ASSERT_EQ(out[i], expected) << "pixel " << i / 4;
            ASSERT_EQ(out[i + 1], expected) << "pixel " << i / 4;
            ASSERT_EQ(out[i + 2], expected) << "pixel " << i / 4;
            ASSERT_EQ(out[i + 3], 255) << "pixel " << i / 4;
        }
    }
}

// Every width from 2 up (the rows under 10 pixels included, whose substitute
// taps are kept inside the row), every standard and range, random content
// and the extremes: the converter gives the reference bytes, so the plain
// edge pairs and the vectorised middle agree with the formulas.
TEST(PreviewConverter, MatchesTheFormulasForEveryWidthAndMatrix)
{
    unsigned seed = 1;
    for (const Matrix& matrix : kMatrices) {
        const QemCore::Csc::Coeffs* c = QemCore::Csc::GetCoeffs(matrix.standard, matrix.range, 0);
        ASSERT_NE(c, nullptr);
        for (int w : {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 30, 32, 34, 46, 62, 64, 100, 722, 1920}) {
            const int h = 3;
            Bytes in = RandomBytes(static_cast<size_t>(w) * h * 2, seed++);
            // seed has already moved on here, so the rule picks every third image by the new
            // value. Odd byte values become 255 and even ones 0, which drives sums beyond both
            // ends of the output range.
            if (seed % 3 == 0)
                for (auto& b : in)
                    b = b % 2 ? 255 : 0; // saturating extremes
            Bytes out(static_cast<size_t>(w) * h * 4);
            ASSERT_TRUE(OmekCscFilter::Yuv8_To_Bgra8(C(out), static_cast<int>(out.size()), w * 4, C(in),
                                                     static_cast<int>(in.size()), w * 2, w, h, false, matrix.standard,
                                                     matrix.range));
            // The two forms of the rows on their own (the converter takes one).
            Bytes generic(out.size()), wide(out.size());
            QemCore::Csc::PreviewRowsGeneric(in.data(), w * 2, generic.data(), w * 4, w, h, false, *c);
            // A false result means that this form did not run, in which case its buffer still
            // holds zeros and must not be compared.
            const bool avx2 = QemCore::Csc::PreviewRowsAvx2(in.data(), w * 2, wide.data(), w * 4, w, h, false, *c);
            for (int row = 0; row < h; ++row) {
                const Bytes expected = RefPreviewRow(in.data() + row * w * 2, w, *c);
                // Cuts one row out of an image without gaps, so a failure names the width and
                // matrix and prints a single row rather than the whole picture.
                const auto line = [&](const Bytes& b) {
                    return Bytes(b.begin() + row * w * 4, b.begin() + (row + 1) * w * 4);
                };
                ASSERT_EQ(line(out), expected)
                    << "standard " << matrix.standard << " range " << matrix.range << " width " << w;
                ASSERT_EQ(line(generic), expected) << "generic, width " << w;
                if (avx2) {
                    ASSERT_EQ(line(wide), expected) << "AVX2, width " << w;
                }
            }
        }
    }
}

// The vectorised forms on their own: each gives the plain loop's bytes for
// the pairs it converts and leaves the others alone.
TEST(PreviewConverter, VectorisedFormsGiveThePlainBytes)
{
    // Asked at run time, so a machine without AVX2 skips those comparisons and still checks the
    // generic form.
    const bool avx2 = __builtin_cpu_supports("avx2");
    unsigned seed = 100;
    for (const Matrix& matrix : kMatrices) {
        const QemCore::Csc::Coeffs& c = *QemCore::Csc::GetCoeffs(matrix.standard, matrix.range, 0);
        // 16 is the smallest width with a pair clear of both edges: of its 8 pairs only pair 3
        // qualifies. Its farthest taps are Cb sample 0 on the left and Cr sample 30 of 32 on the
        // right.
        for (int w = 16; w <= 96; w += 2) {
            const Bytes in = RandomBytes(static_cast<size_t>(w) * 2, seed++);
            // The bound is exclusive: at width 16 it is 4, so the calls convert pair 3 alone.
            const int last = w / 2 - 4; // pairs 3 .. w / 2 - 5 need no edge rule
            // The copies are taken while plain still holds nothing but 9s. Comparing whole buffers
            // afterwards therefore also shows a write outside the requested pairs.
            Bytes plain(static_cast<size_t>(w) * 4, 9), generic = plain, wide = plain;
            QemCore::Csc::PreviewRowPlain(in.data(), plain.data(), w, c, 3, last);
            QemCore::Csc::PreviewPairsGeneric(in.data(), generic.data(), w, c, 3, last);
            EXPECT_EQ(generic, plain) << "generic, width " << w << " standard " << matrix.standard;
            if (avx2) {
                ASSERT_TRUE(QemCore::Csc::PreviewPairsAvx2(in.data(), wide.data(), w, c, 3, last));
                EXPECT_EQ(wide, plain) << "AVX2, width " << w << " standard " << matrix.standard;
            }
        }
    }
}

// The pixel kernel behind the edge pairs, in both forms, against the
// formula written out: value = m0 x (Y' - black) x 256 + m1 x u + m2 x v.
TEST(PreviewConverter, PixelKernelFollowsTheFormula)
{
    std::mt19937 random(3);
    const bool avx2 = __builtin_cpu_supports("avx2");
    for (const Matrix& matrix : kMatrices) {
        const QemCore::Csc::Coeffs& c = *QemCore::Csc::GetCoeffs(matrix.standard, matrix.range, 0);
        const double(&m)[3][3] = c.matrix;
        // Runs through every count from 1 to 16, so that full vectors and each possible remainder
        // are covered.
        for (int count = 1; count <= 16; ++count) {
            std::int32_t y[16], u[16], v[16];
            Bytes expected(static_cast<size_t>(count) * 4);
            for (int x = 0; x < 16; ++x) {
                // Luma has its offset removed but is not yet multiplied by 256; the kernel's
                // result has to include that factor, as yy does in the expected value.
                y[x] = static_cast<std::int32_t>(random() % 256) - c.lumaOffset8;
                // 64 x chroma: whole 8-bit steps or interpolation sums
                u[x] = x % 2 ? static_cast<std::int32_t>(random() % 7000000) - 3500000
                             : (static_cast<std::int32_t>(random() % 256) - 128) * 16384;
                // A whole chroma step is 256 * 64 = 16384. At 64 times the scale the 8-bit filter
                // weights become whole numbers (159.28125 * 64 = 10194), so interpolation sums are
                // exact integers. They can reach 3684608 in size, which the random range of
                // 3500000 nearly spans.
                v[x] = x % 2 ? static_cast<std::int32_t>(random() % 7000000) - 3500000
                             : (static_cast<std::int32_t>(random() % 256) - 128) * 16384;
            }
            for (int x = 0; x < count; ++x) {
                // Brings the three inputs back to the common 16-bit scale: luma up by 256, chroma
                // down by 64.
                const double yy = y[x] * 256, uu = u[x] / 64.0, vv = v[x] / 64.0;
                expected[4 * x] = RefTo8(m[2][0] * yy + m[2][1] * uu + m[2][2] * vv);
                expected[4 * x + 1] = RefTo8(m[1][0] * yy + m[1][1] * uu + m[1][2] * vv);
                expected[4 * x + 2] = RefTo8(m[0][0] * yy + m[0][1] * uu + m[0][2] * vv);
                expected[4 * x + 3] = 255;
            }
            // Four guard bytes follow the pixels. wide is copied before either kernel runs, so
            // comparing it with generic later covers its guard bytes too.
            Bytes generic(expected.size() + 4, 9), wide = generic;
            QemCore::Csc::PreviewPixelsGeneric(y, u, v, count, generic.data(), c);
            EXPECT_EQ(Bytes(generic.begin(), generic.end() - 4), expected) << matrix.standard << " count " << count;
            EXPECT_EQ(generic[expected.size()], 9) << "nothing written beyond the pixels";
            if (avx2) {
                ASSERT_TRUE(QemCore::Csc::PreviewPixelsAvx2(y, u, v, count, wide.data(), c));
                EXPECT_EQ(wide, generic) << matrix.standard << " count " << count;
            }
        }
    }
}

// Checks the precomputed tap positions as plain numbers, independent of RefTap. In each list the
// first four entries are the left taps from the pair's own sample outwards, and the last four are
// the right taps.
TEST(PreviewConverter, EdgeTapsOfTheFirstAndLastPairs)
{
    QemCore::Csc::PreviewEdges edges;
    // 32 pixels are 16 pairs. The first three lack left taps and the last four lack right taps,
    // which makes the 7 edge pairs listed below.
    QemCore::Csc::PreviewEdgesFor(32, edges);
    ASSERT_EQ(edges.count, 7);
    const int pairs[7] = {0, 1, 2, 12, 13, 14, 15};
    for (int e = 0; e < 7; ++e)
        EXPECT_EQ(edges.pair[e], pairs[e]);
    // Pair 0: Cb taps before the row read 4, 8, 12; Cr taps read 2, 6, 10.
    EXPECT_EQ(std::vector<int>(edges.cb[0], edges.cb[0] + 8), (std::vector<int>{0, 4, 8, 12, 4, 8, 12, 16}));
    // The own Cr sample is 2 and the left taps would fall on -2, -6 and -10, which read 2, 6 and
    // 10. Sample 2 is therefore used twice, unlike Cb, where the own sample is 0.
    EXPECT_EQ(std::vector<int>(edges.cr[0], edges.cr[0] + 8), (std::vector<int>{2, 2, 6, 10, 6, 10, 14, 18}));
    // Pair 1 (p = 4): Cb -8 and -12 fall before the start and read 8, 12.
    EXPECT_EQ(std::vector<int>(edges.cb[1], edges.cb[1] + 8), (std::vector<int>{4, 0, 8, 12, 8, 12, 16, 20}));
    // The last pair (p = 60 of 64 samples): right taps read 64 - d.
    EXPECT_EQ(std::vector<int>(edges.cb[6], edges.cb[6] + 8), (std::vector<int>{60, 56, 52, 48, 60, 56, 52, 48}));
    // For Cr the offset includes the 2 of the component: the right offsets 6, 10, 14 and 18 read
    // 64 minus that, so 58, 54, 50 and 46.
    EXPECT_EQ(std::vector<int>(edges.cr[6], edges.cr[6] + 8), (std::vector<int>{62, 58, 54, 50, 58, 54, 50, 46}));

    // A row under 16 pixels has only edge pairs.
    QemCore::Csc::PreviewEdgesFor(8, edges);
    // The object still holds the 7 pairs of the previous call, so the count has to be set anew and
    // not added to.
    EXPECT_EQ(edges.count, 4);
}

// Goes through the refusals in turn: odd width, bad pointers, pitches and sizes, then unknown
// coefficients. Each has its own log text, and in the middle group the output must stay as it was.
TEST(PreviewConverter, ChecksAndTheirLogLines)
{
    const int w = 16, h = 4;
    Bytes in(static_cast<size_t>(w) * h * 2, 128), out(static_cast<size_t>(w) * h * 4);
    const int inSize = w * h * 2, outSize = w * h * 4;
    {
        QemLog::Capture capture;
        // The buffers belong to a 16 x 4 picture, far too small for 1919 x 1080, so the call has
        // to be refused before any pixel is touched. Two lines are expected, the second with the
        // dimensions.
        EXPECT_FALSE(OmekCscFilter::Yuv8_To_Bgra8(C(out), outSize, 1919 * 4, C(in), inSize, 1919 * 2, 1919, 1080, false,
                                                  601, 2));
        EXPECT_TRUE(capture.Has(kLog + "OmekIo::Yuv8_To_Bgra8 - odd line length"));
        EXPECT_TRUE(capture.Has(kLog + "YUV422 8 bit image is 1919 * 1080??"));
    }
    struct Case {
        const char* name;
        bool nullOut, nullIn;
        int outSize, outPitch, inSize, inPitch, width, height;
    };
    // Each case spoils one argument and keeps the others at the exact minimum, so a refusal can be
    // put down to that argument alone.
    const Case cases[] = {
        {"no output", true, false, outSize, w * 4, inSize, w * 2, w, h},
        {"no input", false, true, outSize, w * 4, inSize, w * 2, w, h},
        {"input pitch short", false, false, outSize, w * 4, inSize, w * 2 - 1, w, h},
        {"input size short", false, false, outSize, w * 4, inSize - 1, w * 2, w, h},
        {"output pitch short", false, false, outSize, w * 4 - 1, inSize, w * 2, w, h},
        {"output size short", false, false, outSize - 1, w * 4, inSize, w * 2, w, h},
        {"no width", false, false, outSize, w * 4, inSize, w * 2, 0, h},
        {"no height", false, false, outSize, w * 4, inSize, w * 2, w, 0},
    };
    for (const Case& k : cases) {
        QemLog::Capture capture;
        // Refilled for each case, so that bytes written by one case can't be blamed on the next.
        std::fill(out.begin(), out.end(), 7);
        EXPECT_FALSE(OmekCscFilter::Yuv8_To_Bgra8(k.nullOut ? nullptr : C(out), k.outSize, k.outPitch,
                                                  k.nullIn ? nullptr : C(in), k.inSize, k.inPitch, k.width, k.height,
                                                  false, 601, 2))
            << k.name;
        EXPECT_TRUE(capture.Has(kLog + "OmekIo::Yuv8_To_Bgra8 - invalid parameters")) << k.name;
        EXPECT_EQ(out, Bytes(out.size(), 7)) << k.name;
    }
    {
        QemLog::Capture capture;
        // Range 3 and standard 0 pass the parameter checks and fail only in the coefficient
        // lookup. The captured list is compared as a whole, so each call must log exactly one
        // line.
        EXPECT_FALSE(OmekCscFilter::Yuv8_To_Bgra8(C(out), outSize, w * 4, C(in), inSize, w * 2, w, h, false, 601, 3));
        EXPECT_FALSE(OmekCscFilter::Yuv8_To_Bgra8(C(out), outSize, w * 4, C(in), inSize, w * 2, w, h, false, 0, 2));
        EXPECT_EQ(capture.OmekTexts(64),
                  std::vector<std::string>(2, kLog + "OmekIo::Yuv8_To_Bgra8 - QemCore::Csc::GetCoeffs() failed"));
    }
    // Exactly the minimum sizes convert.
    EXPECT_TRUE(OmekCscFilter::Yuv8_To_Bgra8(C(out), outSize, w * 4, C(in), inSize, w * 2, w, h, false, 601, 2));
}

// Rows are 6 bytes further apart than their pixels on the input side and 12 on the output side.
// Swapping or ignoring either pitch would shift the rows against each other and fail the
// comparison.
TEST(PreviewConverter, BottomUpAndPitchesLeaveTheGapsAlone)
{
    const int w = 20, h = 5, inPitch = w * 2 + 6, outPitch = w * 4 + 12;
    const Bytes in = RandomBytes(static_cast<size_t>(inPitch) * h, 42);
    Bytes topDown(static_cast<size_t>(outPitch) * h, 0xEE), bottomUp = topDown;
    ASSERT_TRUE(OmekCscFilter::Yuv8_To_Bgra8(C(topDown), static_cast<int>(topDown.size()), outPitch, C(in),
                                             static_cast<int>(in.size()), inPitch, w, h, false, 709, 2));
    ASSERT_TRUE(OmekCscFilter::Yuv8_To_Bgra8(C(bottomUp), static_cast<int>(bottomUp.size()), outPitch, C(in),
                                             static_cast<int>(in.size()), inPitch, w, h, true, 709, 2));
    for (int row = 0; row < h; ++row) {
        const auto line = [&](const Bytes& b, int r) {
            // Takes the pixels only. The 12 bytes of gap are compared separately with their fill
            // value.
            return Bytes(b.begin() + r * outPitch, b.begin() + r * outPitch + w * 4);
        };
        EXPECT_EQ(line(bottomUp, row), line(topDown, h - 1 - row)) << "row " << row;
        EXPECT_EQ(Bytes(topDown.begin() + row * outPitch + w * 4, topDown.begin() + (row + 1) * outPitch),
                  Bytes(12, 0xEE))
            << "gap of row " << row;
    }
}

// Every Y'CbCr triple, as the even pixel of a pair, through the converter
// as the viewer calls it (standard 601, range 2), against the formulas
// written out: rows of 256 pairs whose Cr counts along the row, Cb and Y'
// counting over the rows; the odd pixels take the interpolation of that
// content and, in a second set of rows, of random content. The
// single-precision rows keep the double arithmetic's bytes only through
// their guard, so a wrong guard width shows here.
TEST(PreviewConverter, EveryTripleGivesThePartsBytes)
{
    const QemCore::Csc::Coeffs* c = QemCore::Csc::GetCoeffs(601, 2, 0);
    ASSERT_NE(c, nullptr);
    // 512 pixels are the 256 pairs that one row needs to count Cr from 0 to 255. Working in chunks
    // of 2048 rows keeps the buffers at 2 and 4 MiB instead of holding all 73728 rows at once.
    const int w = 512, rowsPerChunk = 2048;
    Bytes in(static_cast<size_t>(w) * 2 * rowsPerChunk), out(static_cast<size_t>(w) * 4 * rowsPerChunk);
    std::mt19937 random(2024);
    // 65536 rows make every (Y', Cb) once per Cr; 8192 random rows follow.
    for (int first = 0; first < 65536 + 8192; first += rowsPerChunk) {
        for (int row = 0; row < rowsPerChunk; ++row) {
            unsigned char* p = &in[static_cast<size_t>(row) * w * 2];
            // The row number over all chunks carries two of the values: row 4736 is 0x1280, so its
            // Cb is 128 and its even Y' is 18.
            const int r = first + row;
            for (int pair = 0; pair < w / 2; ++pair, p += 4) {
                if (r < 65536) {
                    p[0] = static_cast<unsigned char>(r & 255);           // Cb
                    p[1] = static_cast<unsigned char>(r >> 8);            // Y'0
                    p[2] = static_cast<unsigned char>(pair);              // Cr
                    // 37 is odd, so over the 256 pairs of a row the sum modulo 256 takes each byte
                    // value once. The odd pixels thus see every Y' in each row.
                    p[3] = static_cast<unsigned char>((r >> 8) + 37 * pair);  // Y'1
                } else {
                    for (int k = 0; k < 4; ++k)
                        p[k] = static_cast<unsigned char>(random());
                }
            }
        }
        ASSERT_TRUE(OmekCscFilter::Yuv8_To_Bgra8(C(out), static_cast<int>(out.size()), w * 4, C(in),
                                                 static_cast<int>(in.size()), w * 2, w, rowsPerChunk, false, 601, 2));
        for (int row = 0; row < rowsPerChunk; ++row) {
            const Bytes expected = RefPreviewRow(&in[static_cast<size_t>(row) * w * 2], w, *c);
            const unsigned char* got = &out[static_cast<size_t>(row) * w * 4];
            // The rows are compared quickly first, and the position is searched for only after a
            // difference. That is also why the loop below needs no bound: it must meet the
            // differing byte.
            if (!std::equal(expected.begin(), expected.end(), got)) {
                size_t at = 0;
                while (expected[at] == got[at])
                    ++at;
                // Leaves the test at the first wrong row and names its position over all chunks,
                // from which Cb and Y' can be worked out.
                FAIL() << "row " << first + row << ", pixel " << at / 4 << ", byte " << at % 4 << ": "
                       << int(got[at]) << " instead of " << int(expected[at]);
            }
        }
    }
}

// A large picture goes through in bands of rows on several threads: the
// bytes are those of one thread, top down and bottom up, also for a height
// that leaves a short last band, and with several callers at once.
TEST(PreviewConverter, LargePicturesInBandsGiveTheBytesOfOneThread)
{
    const QemCore::Csc::Coeffs* c = QemCore::Csc::GetCoeffs(601, 2, 0);
    ASSERT_NE(c, nullptr);
    // 725 rows don't divide evenly by the four threads asked for below.
    const int w = 1280, h = 725;
    const Bytes in = RandomBytes(static_cast<size_t>(w) * h * 2, 77);
    for (bool bottomUp : {false, true}) {
        Bytes one(static_cast<size_t>(w) * h * 4), banded(one.size());
        // The last argument is the number of threads. The run with 1 is the reference for the run
        // with 4 and for the converter, which chooses its own number.
        QemCore::Csc::PreviewRows(in.data(), w * 2, one.data(), w * 4, w, h, bottomUp, *c, 1);
        QemCore::Csc::PreviewRows(in.data(), w * 2, banded.data(), w * 4, w, h, bottomUp, *c, 4);
        EXPECT_EQ(banded, one) << (bottomUp ? "bottom up" : "top down");
        // All outputs exist at full size before the first thread starts, so the references held by
        // the threads stay valid and no two callers share a buffer.
        std::vector<Bytes> outs(4, Bytes(one.size()));
        std::vector<std::thread> callers;
        for (Bytes& out : outs)
            callers.emplace_back([&] {
                // A failed ASSERT_TRUE returns from this lambda only. The thread then ends
                // normally and is still joined, and the comparison after the join covers the
                // output.
                ASSERT_TRUE(OmekCscFilter::Yuv8_To_Bgra8(C(out), static_cast<int>(out.size()), w * 4, C(in),
                                                         static_cast<int>(in.size()), w * 2, w, h, bottomUp, 601, 2));
            });
        // The outputs may be read only once all callers have finished.
        for (std::thread& caller : callers)
            caller.join();
        for (const Bytes& out : outs)
            EXPECT_EQ(out, one) << "a caller beside others, " << (bottomUp ? "bottom up" : "top down");
    }
    // The converter's own thread count must stay between 1 and 4, whatever the machine offers.
    EXPECT_GE(QemCore::Csc::RowBandThreads(), 1);
    EXPECT_LE(QemCore::Csc::RowBandThreads(), 4);
}

// ---------------------------------------------------------------------------
// Import filters

Bytes Samples16(const std::vector<int>& samples, bool bigEndian)
{
    // Writes each sample byte by byte, so the result does not depend on the host: 0x1234 becomes
    // 34 12 in little-endian and 12 34 in big-endian order.
    Bytes out(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const int v = samples[i];
        out[2 * i] = static_cast<unsigned char>(bigEndian ? v >> 8 : v & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>(bigEndian ? v & 0xFF : v >> 8);
    }
    return out;
}

// One set of random samples is fed in three forms: little-endian, big-endian and cut down to the
// high bytes. The first two must agree to the byte, and the little-endian and 8-bit results are
// checked pixel by pixel against the reference.
TEST(ImportFilters, RowWorkersFollowTheFormulasInBothByteOrders)
{
    unsigned seed = 7;
    for (const Matrix& matrix : kMatrices) {
        const QemCore::Csc::Coeffs& c = *QemCore::Csc::GetCoeffs(matrix.standard, matrix.range, 0);
        // Widths 2 and 6 are below 10 pixels, where substitute taps would themselves leave the row
        // and have to be held inside; 40 also has pairs that need no substitute.
        for (int w : {2, 6, 10, 12, 40}) {
            std::mt19937 random(seed++);
            std::vector<int> samples(static_cast<size_t>(w) * 2);
            for (int& s : samples)
                s = static_cast<int>(random() % 65536);
            const Bytes le = Samples16(samples, false), be = Samples16(samples, true);
            Bytes outLe(static_cast<size_t>(w) * 8), outBe(outLe.size()), out8(outLe.size());
            ASSERT_TRUE(OmekCscFilter::CppImportYuv16Filter(C(outLe), C(le), w, matrix.standard, matrix.range));
            ASSERT_TRUE(OmekCscFilter::CppImportYuv16SwapFilter(C(outBe), C(be), w, matrix.standard, matrix.range));
            EXPECT_EQ(outLe, outBe);
            Bytes bytes8(samples.size());
            // Keeps the high byte only, so the 8-bit worker gets nearly the same picture but needs
            // its own reference values, computed from bytes8 with the 8-bit weights.
            for (size_t i = 0; i < samples.size(); ++i)
                bytes8[i] = static_cast<unsigned char>(samples[i] >> 8);
            ASSERT_TRUE(OmekCscFilter::CppImportYuv8Filter(C(out8), C(bytes8), w, matrix.standard, matrix.range));
            const int n = 2 * w;
            auto s16 = [&](int i) { return samples[static_cast<size_t>(i)]; };
            auto s8 = [&](int i) { return static_cast<int>(bytes8[static_cast<size_t>(i)]); };
            for (int p = 0; p < n; p += 4) {
                const int x = p / 2;
                // The even pixel: its own chroma less the midpoint 32768, no filter. The next
                // check, for the odd pixel, passes 65536 because two samples are added per weight.
                EXPECT_EQ(Pixel16(outLe, x), RefImportPixel(samples[p + 1] - c.lumaOffset16, samples[p] - 32768,
                                                            samples[p + 2] - 32768, c));
                EXPECT_EQ(Pixel16(outLe, x + 1), RefImportPixel(samples[p + 3] - c.lumaOffset16,
                                                                RefInterpolate(s16, p, 0, n, kWeights16, 65536),
                                                                RefInterpolate(s16, p, 2, n, kWeights16, 65536), c));
                EXPECT_EQ(Pixel16(out8, x), RefImportPixel((bytes8[p + 1] - c.lumaOffset8) * 256,
                                                           (bytes8[p] - 128) * 256, (bytes8[p + 2] - 128) * 256, c));
                EXPECT_EQ(Pixel16(out8, x + 1), RefImportPixel((bytes8[p + 3] - c.lumaOffset8) * 256,
                                                               RefInterpolate(s8, p, 0, n, kWeights8, 256),
                                                               RefInterpolate(s8, p, 2, n, kWeights8, 256), c));
            }
        }
    }
}

// The 8-bit row worker's vector form gives the plain loop's bytes for the
// pairs it converts and leaves the others alone; whole rows of the benchmark's
// sizes (and odd pair counts) match the plain loop over every pair.
TEST(ImportFilters, VectorisedEightBitRowsGiveThePlainBytes)
{
    const bool avx2 = __builtin_cpu_supports("avx2");
    unsigned seed = 300;
    for (const Matrix& matrix : kMatrices) {
        const QemCore::Csc::Coeffs& c = *QemCore::Csc::GetCoeffs(matrix.standard, matrix.range, 0);
        // 18, 22, 30 and 46 pixels make 9, 11, 15 and 23 pairs, odd counts that leave a remainder
        // for a vector loop.
        for (int w : {16, 18, 22, 30, 46, 720, 1920, 4096}) {
            const Bytes in = RandomBytes(static_cast<size_t>(w) * 2, seed++);
            // All three buffers start filled with 9, which shows writes outside the pairs in the
            // first comparison and pixels left out in the second.
            Bytes plain(static_cast<size_t>(w) * 8, 9), wide = plain, row = plain;
            QemCore::Csc::ImportFilterRowPlain(in.data(), C(plain), w, c, 3, w / 2 - 4);
            if (avx2) {
                ASSERT_TRUE(QemCore::Csc::ImportFilterPairsAvx2(in.data(), C(wide), w, c, 3, w / 2 - 4));
                EXPECT_EQ(wide, plain) << "width " << w << " standard " << matrix.standard;
            }
            // plain is written again, this time over all pairs with the edge rules included, since
            // the row worker it is compared with converts the complete row.
            QemCore::Csc::ImportFilterRowPlain(in.data(), C(plain), w, c, 0, w / 2);
            ASSERT_TRUE(OmekCscFilter::CppImportYuv8Filter(C(row), C(in), w, matrix.standard, matrix.range));
            EXPECT_EQ(row, plain) << "width " << w << " standard " << matrix.standard;
        }
    }
}

// The interpolation's DC gain: constant chroma reaches the odd pixels scaled
// by 0.9979248046875. With standard 601 in full range (no luma offset, B = y
// + 1.732446429 u) the blue of the odd pixels shows u = 997.9248046875.
TEST(ImportFilters, ConstantChromaPassesWithTheFilterGain)
{
    const int w = 24;
    std::vector<int> samples;
    // Each pair is Cb, Y', Cr, Y' with Cb 1000 above the midpoint and Cr exactly on it, so only Cb
    // adds to the blue checked below.
    for (int x = 0; x < w; x += 2)
        samples.insert(samples.end(), {32768 + 1000, 20000, 32768, 20000});
    const Bytes in = Samples16(samples, false);
    Bytes out(static_cast<size_t>(w) * 8);
    ASSERT_TRUE(OmekCscFilter::ImportYuv16Filter(C(out), static_cast<int>(out.size()), C(in),
                                                 static_cast<int>(in.size()), w * 4, w, 1, false, 601, 1));
    const double m21 = QemCore::Csc::GetCoeffs(601, 1, 0)->matrix[2][1];
    for (int x = 0; x < w; ++x) {
        // Even pixels take the chroma as stored and odd ones the filtered value, so blue
        // alternates between 21732 and 21729. The edge pairs follow the same rule, because every
        // substitute tap reads the same constant.
        const double u = x % 2 ? 997.9248046875 : 1000.0;
        EXPECT_EQ(Pixel16(out, x)[2], static_cast<int>(20000 + m21 * u + 0.5)) << "pixel " << x;
        EXPECT_EQ(Pixel16(out, x)[3], 65535);
    }
}

// Standard 1931: the record's R-from-u and B-from-v entries are not zero,
// but the row workers leave them out.
TEST(ImportFilters, Standard1931RowWorkerSkipsTwoEntries)
{
    const QemCore::Csc::Coeffs& c = *QemCore::Csc::GetCoeffs(1931, 1, 0);
    // If either entry were zero, leaving it out would change nothing and the test would pass
    // without proving anything, so this is asserted first.
    ASSERT_NE(c.matrix[0][1], 0.0);
    ASSERT_NE(c.matrix[2][2], 0.0);
    const std::vector<int> samples = {32768 + 3000, 30000, 32768 - 2000, 30000};
    const Bytes in = Samples16(std::vector<int>{samples[0], samples[1], samples[2], samples[3]}, false);
    Bytes out(16);
    ASSERT_TRUE(OmekCscFilter::CppImportYuv16Filter(C(out), C(in), 2, 1931, 1));
    // The even pixel is enough here, as its chroma of +3000 and -2000 reaches the matrix without
    // passing the filter.
    const std::vector<std::uint16_t> even = Pixel16(out, 0);
    // The term c.matrix[0][1] * 3000 is missing on purpose, as is c.matrix[2][2] * -2000 for blue.
    // Luma goes in as 30000, with no offset taken off.
    EXPECT_EQ(even[0], RefTo16(c.matrix[0][0] * 30000 + c.matrix[0][2] * -2000));
    EXPECT_EQ(even[2], RefTo16(c.matrix[2][0] * 30000 + c.matrix[2][1] * 3000));
}

TEST(ImportFilters, ChecksAndTheirLogLines)
{
    const int w = 8, h = 2;
    // Sized for the entries with 4 bytes per pixel; the 8-bit entry uses the first half of the
    // input.
    Bytes in(static_cast<size_t>(w) * h * 4, 0x80), out(static_cast<size_t>(w) * h * 8);
    // What differs between the three entry points: the stored size of a pixel, the depth as the
    // log spells it, and the name of the row worker that appears in the log when a row fails.
    struct Entry {
        const char* name;
        int bytesPerPixel;
        const char* bits;
        bool (*f)(char*, int, const char*, int, int, int, int, bool, int, int);
        const char* worker;
    };
    const Entry entries[] = {
        {"ImportYuv8Filter", 2, "8", OmekCscFilter::ImportYuv8Filter, "CppImportYuv8Filter"},
        {"ImportYuv16Filter", 4, "16", OmekCscFilter::ImportYuv16Filter, "CppImportYuv16Filter"},
        {"ImportYuv16SwapFilter", 4, "16", OmekCscFilter::ImportYuv16SwapFilter, "CppImportYuv16SwapFilter"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        const std::string entry = kLog + "OmekIo::" + e.name + " - ";
        const int pitch = w * e.bytesPerPixel, inSize = pitch * h, outSize = w * h * 8;
        QemLog::Capture capture;
        // Width 7 is refused as odd although the buffers are large enough, and the second line
        // repeats the dimensions.
        EXPECT_FALSE(e.f(C(out), outSize, C(in), inSize, pitch, 7, h, false, 601, 2));
        EXPECT_TRUE(capture.Has(entry + "odd line length"));
        EXPECT_TRUE(capture.Has(kLog + "YUV422 " + e.bits + " bit image is 7 * 2??"));
        capture.Clear();
        EXPECT_FALSE(e.f(C(out), outSize, C(in), inSize, pitch - 1, w, h, false, 601, 2));
        EXPECT_FALSE(e.f(C(out), outSize, C(in), inSize - 1, pitch, w, h, false, 601, 2));
        EXPECT_FALSE(e.f(C(out), outSize - 1, C(in), inSize, pitch, w, h, false, 601, 2));
        // Three calls, each one byte short in a different argument, must log one line each and
        // nothing else.
        EXPECT_EQ(capture.OmekTexts(64), std::vector<std::string>(3, entry + "invalid parameters"));
        capture.Clear();
        // Range 0 passes the entry's checks and fails in the row worker. The worker's line comes
        // first and the entry's second, and each appears once although the image has two rows, so
        // the call ends at the first failing row.
        EXPECT_FALSE(e.f(C(out), outSize, C(in), inSize, pitch, w, h, false, 601, 0));
        EXPECT_EQ(capture.OmekTexts(64),
                  (std::vector<std::string>{kLog + "OmekIo::" + e.worker + " - QemCore::Csc::GetCoeffs() failed",
                                            entry + e.worker + "() failed"}));
        // The exact minimum sizes must convert, here with bottom-up rows.
        EXPECT_TRUE(e.f(C(out), outSize, C(in), inSize, pitch, w, h, true, 601, 2));
    }
}

// ---------------------------------------------------------------------------
// Unpack-and-filter importers: each stored layout gives what its samples give
// through the 16-bit big-endian (or 8-bit) filter directly.

struct Packed {
    const char* name;
    // All importers share this signature, which lets one loop call them. The two trailing integers
    // are the standard and the range.
    bool (*f)(char*, int, const char*, int, int, int, int, bool, int, int);
    int (*pitch)(int width);
    // Packs rows of 10-bit samples (Cb Y' Cr Y' order) into the layout.
    Bytes (*pack)(const std::vector<std::vector<int>>& rows, int width, int pitch);
};

// Shifts the bytes out one at a time, so the stored order does not depend on the host: 0x11223344
// is written as 11 22 33 44 when bigEndian is set and as 44 33 22 11 otherwise.
void PutWord(unsigned char* p, std::uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i));
}

template <int Kind> // 0 DPX big-endian, 1 DPX little-endian, 2 Cineon, 3 legacy
Bytes PackWords(const std::vector<std::vector<int>>& rows, int width, int pitch)
{
    // Bytes that no sample reaches keep 0xA5. An importer that took the spare bytes at the end of
    // a row for samples would give a wrong picture.
    Bytes out(static_cast<size_t>(pitch) * rows.size(), 0xA5);
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<int> s = rows[r];
        // Three samples share a word, so the row is padded with zeros to a multiple of three:
        // width 2 has 4 samples, which become 6 and fill two words.
        s.resize((s.size() + 2) / 3 * 3, 0);
        for (size_t k = 0; k < s.size() / 3; ++k) {
            unsigned char* p = &out[r * pitch + 4 * k];
            const std::uint32_t a = s[3 * k], b = s[3 * k + 1], c = s[3 * k + 2];
            // The first sample sits in the lowest ten bits for kinds 0 and 1 and in the highest
            // ten for kind 2. The two bits left over are set to ones in each layout, so an
            // importer that fails to mask them off gives wrong values.
            if (Kind == 0 || Kind == 1)
                PutWord(p, a | b << 10 | c << 20 | 0xC0000000u, Kind == 0);
            else if (Kind == 2)
                PutWord(p, a << 22 | b << 12 | c << 2 | 3u, true);
            else {
                // The legacy layout keeps the upper eight bits of each sample in a byte of its own
                // and gathers the low two bits in the fourth. A first sample of 0x2A7 is stored as
                // 0xA9, with 3 in bits 0 and 1 of the last byte.
                p[0] = static_cast<unsigned char>(a >> 2);
                p[1] = static_cast<unsigned char>(b >> 2);
                p[2] = static_cast<unsigned char>(c >> 2);
                p[3] = static_cast<unsigned char>((a & 3) | (b & 3) << 2 | (c & 3) << 4 | 0xC0);
            }
        }
    }
    return out;
}

// This layout is split over the whole image: first one byte per pair with the low two bits of its
// four samples, for all rows, then the upper eight bits, four bytes per pair. At 12 x 3 that is 18
// bytes followed by 72, so a row does not start at pitch times its number.
Bytes PackDNx(const std::vector<std::vector<int>>& rows, int width, int pitch)
{
    const size_t h = rows.size(), pairs = static_cast<size_t>(width) / 2;
    Bytes out(static_cast<size_t>(pitch) * h, 0);
    for (size_t r = 0; r < h; ++r)
        for (size_t j = 0; j < pairs; ++j) {
            const int* s = &rows[r][4 * j];
            // The first sample's low bits go to the top of the byte, the reverse of the legacy
            // word layout.
            out[r * pairs + j] =
                static_cast<unsigned char>((s[0] & 3) << 6 | (s[1] & 3) << 4 | (s[2] & 3) << 2 | (s[3] & 3));
            for (int t = 0; t < 4; ++t)
                out[h * pairs + r * 4 * pairs + 4 * j + t] = static_cast<unsigned char>(s[t] >> 2);
        }
    return out;
}

// Words needed for 2 * w samples, rounded up, times 4 bytes, plus 4 spare bytes: width 2 needs two
// words and gets a pitch of 12, width 12 gets 36.
int WordPitch(int w)
{
    return (2 * w + 2) / 3 * 4 + 4;
}

int DNxPitch(int w)
{
    // Five bytes per pair, one of low bits and four of high bits. It serves as the share of one
    // row in the total size, not as a distance between rows.
    return w / 2 * 5;
}

// Both sides start from the same 10-bit samples. The expected image comes from the 16-bit
// big-endian importer, so the test shows only that unpacking is right and leaves the filter itself
// to the tests above.
TEST(UnpackImporters, EachLayoutGivesItsSamplesThroughTheFilter)
{
    const Packed layouts[] = {
        {"ImportDpxYuv10BeFilter", OmekCscFilter::ImportDpxYuv10BeFilter, WordPitch, PackWords<0>},
        {"ImportDpxYuv10LeFilter", OmekCscFilter::ImportDpxYuv10LeFilter, WordPitch, PackWords<1>},
        {"ImportCineonYuv10BeFilter", OmekCscFilter::ImportCineonYuv10BeFilter, WordPitch, PackWords<2>},
        {"ImportYuv10QemOldFilter", OmekCscFilter::ImportYuv10QemOldFilter, WordPitch, PackWords<3>},
        {"ImportDNxPackedYuv10Filter", OmekCscFilter::ImportDNxPackedYuv10Filter, DNxPitch, PackDNx},
    };
    std::mt19937 random(11);
    for (const Packed& layout : layouts) {
        // Width 2 ends in a word that is only partly filled, while 12 and 30 fill their last word
        // exactly.
        for (int w : {2, 12, 30}) {
            SCOPED_TRACE(std::string(layout.name) + " width " + std::to_string(w));
            const int h = 3, pitch = layout.pitch(w);
            std::vector<std::vector<int>> rows(h, std::vector<int>(static_cast<size_t>(w) * 2));
            std::vector<int> direct;
            for (auto& row : rows) {
                for (int& s : row) {
                    s = static_cast<int>(random() % 1024);
                    // Ten bits are moved to the top of sixteen, so 1023 becomes 65472; the low six
                    // bits stay zero and are not filled by repeating the high ones.
                    direct.push_back(s << 6);
                }
            }
            const Bytes packed = layout.pack(rows, w, pitch);
            const Bytes be = Samples16(direct, true);
            Bytes expected(static_cast<size_t>(w) * h * 8), actual(expected.size());
            ASSERT_TRUE(OmekCscFilter::ImportYuv16BeFilter(C(expected), static_cast<int>(expected.size()), C(be),
                                                           static_cast<int>(be.size()), w * 4, w, h, false, 709, 2));
            ASSERT_TRUE(layout.f(C(actual), static_cast<int>(actual.size()), C(packed), static_cast<int>(packed.size()),
                                 pitch, w, h, false, 709, 2));
            EXPECT_EQ(actual, expected);
        }
    }
}

// Builds one image in both byte orders and expects equal results from the two 8-bit importers.
// Both run bottom-up, so the swap must not disturb the order of the rows.
TEST(UnpackImporters, Yuy2SwapsItsBytePairs)
{
    const int w = 18, h = 2;
    const Bytes uyvy = RandomBytes(static_cast<size_t>(w) * h * 2, 5);
    Bytes yuy2(uyvy.size());
    for (size_t i = 0; i < uyvy.size(); i += 2) {
        yuy2[i] = uyvy[i + 1];
        yuy2[i + 1] = uyvy[i];
    }
    Bytes expected(static_cast<size_t>(w) * h * 8), actual(expected.size());
    ASSERT_TRUE(OmekCscFilter::ImportYuv8Filter(C(expected), static_cast<int>(expected.size()), C(uyvy),
                                                static_cast<int>(uyvy.size()), w * 2, w, h, true, 601, 2));
    ASSERT_TRUE(OmekCscFilter::ImportYuy2Filter(C(actual), static_cast<int>(actual.size()), C(yuy2),
                                                static_cast<int>(yuy2.size()), w * 2, w, h, true, 601, 2));
    EXPECT_EQ(actual, expected);
}

// Covers two levels of refusal: arguments that the unpacking importer rejects itself, and those
// that only the filter behind it rejects, which leave a line from each level in the log.
TEST(UnpackImporters, ChecksAndTheirLogLines)
{
    const int w = 12, h = 2;
    // 4096 bytes are more than any call here needs, so the input size is never the reason for a
    // refusal.
    Bytes in(4096, 0), out(static_cast<size_t>(w) * h * 8);
    const int outSize = static_cast<int>(out.size());
    QemLog::Capture capture;
    // DNx refuses bottom-up rows and a short pitch; YUY2 a missing buffer.
    EXPECT_FALSE(
        OmekCscFilter::ImportDNxPackedYuv10Filter(C(out), outSize, C(in), 4096, DNxPitch(w), w, h, true, 709, 2));
    EXPECT_FALSE(
        OmekCscFilter::ImportDNxPackedYuv10Filter(C(out), outSize, C(in), 4096, DNxPitch(w) - 1, w, h, false, 709, 2));
    EXPECT_FALSE(OmekCscFilter::ImportYuy2Filter(nullptr, outSize, C(in), 4096, w * 2, w, h, false, 709, 2));
    EXPECT_FALSE(
        OmekCscFilter::ImportDpxYuv10BeFilter(C(out), outSize - 1, C(in), 4096, WordPitch(w), w, h, false, 709, 2));
    // A pitch of 0 can't hold a row of 12 pixels. Only the pitch is wrong in this call.
    EXPECT_FALSE(OmekCscFilter::ImportCineonYuv10BeFilter(C(out), outSize, C(in), 4096, 0, w, h, false, 709, 2));
    EXPECT_EQ(capture.OmekTexts(64), (std::vector<std::string>{
                                         kLog + "OmekIo::ImportDNxPackedYuv10Filter - invalid parameter(s)",
                                         kLog + "OmekIo::ImportDNxPackedYuv10Filter - invalid parameter(s)",
                                         kLog + "OmekIo::ImportYuy2Filter - invalid parameter(s)",
                                         kLog + "OmekIo::ImportDpxYuv10BeFilter - invalid parameter(s)",
                                         kLog + "OmekIo::ImportCineonYuv10BeFilter - invalid parameter(s)",
                                     }));
    // An odd width reaches the filter, which refuses it.
    capture.Clear();
    EXPECT_FALSE(
        OmekCscFilter::ImportDpxYuv10LeFilter(C(out), outSize, C(in), 4096, WordPitch(7), 7, 1, false, 709, 2));
    // The inner line carries the name ImportYuv16SwapFilter, while the outer one speaks of
    // ImportYuv16BeFilter(). Both spellings are part of the expected log text.
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ImportYuv16SwapFilter - odd line length"));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ImportDpxYuv10LeFilter - ImportYuv16BeFilter() failed"));
    capture.Clear();
    // Range 5 is not known to the coefficient lookup, so the failure arises below the importer,
    // which then adds its own line.
    EXPECT_FALSE(OmekCscFilter::ImportYuy2Filter(C(out), outSize, C(in), 4096, w * 2, w, h, false, 709, 5));
    EXPECT_TRUE(capture.Has(kLog + "OmekIo::ImportYuy2Filter - ImportYuv8Filter() failed"));
}

// ---------------------------------------------------------------------------
// Export

Bytes Image(int w, int h, const std::function<std::vector<int>(int x, int y)>& rgba)
{
    // Builds an image without row gaps from a function of the position. Each value is cut to 16
    // bits, so callers have to keep theirs between 0 and 65535.
    Bytes image(static_cast<size_t>(w) * h * 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::vector<int> p = rgba(x, y);
            for (int k = 0; k < 4; ++k) {
                const std::uint16_t v = static_cast<std::uint16_t>(p[k]);
                std::memcpy(&image[(static_cast<size_t>(y) * w + x) * 8 + 2 * k], &v, 2);
            }
        }
    return image;
}

// Constant chroma passes the decimation filter scaled by its DC gain
// 0.99896240234375; luma is not filtered.
TEST(ExportFilter, ConstantChromaWithTheFilterGain)
{
    const int w = 20, h = 2;
    const int r = 50000, g = 20000, b = 9000;
    const Bytes image = Image(w, h, [&](int, int) { return std::vector<int>{r, g, b, 65535}; });
    // The record for the way from RGB: here the matrix rows are Y', Cb, Cr and the columns R, G,
    // B.
    const QemCore::Csc::Coeffs& c = *QemCore::Csc::GetCoeffs(709, 2, 1);
    // Chroma stays centred on zero at this point. The filter gain applies to this centred value,
    // and 32768 is added only afterwards, in the checks below.
    const double cb = c.matrix[1][0] * r + c.matrix[1][1] * g + c.matrix[1][2] * b;
    const double cr = c.matrix[2][0] * r + c.matrix[2][1] * g + c.matrix[2][2] * b;
    const double luma = c.matrix[0][0] * r + c.matrix[0][1] * g + c.matrix[0][2] * b + c.lumaOffset16;
    Bytes out(static_cast<size_t>(w) * h * 4);
    int written = -1;
    ASSERT_TRUE(OmekCscFilter::ExportYuv16LeFilter(C(out), &written, static_cast<int>(out.size()), w * 4, C(image),
                                                   static_cast<int>(image.size()), w, h, false, 709, 2));
    EXPECT_EQ(written, w * h * 4);
    auto sample = [&](size_t i) { return out[2 * i] | out[2 * i + 1] << 8; };
    for (int pair = 0; pair < w * h / 2; ++pair) {
        // Filtered chroma may be off by one through rounding. Luma passes no filter and must match
        // exactly.
        EXPECT_NEAR(sample(4 * pair), cb * 0.99896240234375 + 32768, 1.0);
        EXPECT_NEAR(sample(4 * pair + 2), cr * 0.99896240234375 + 32768, 1.0);
        EXPECT_EQ(sample(4 * pair + 1), RefTo16(luma));
        EXPECT_EQ(sample(4 * pair + 3), RefTo16(luma));
    }
}

TEST(ExportFilter, ByteOrderAlphaAndRounding)
{
    // 16-bit alpha passes unchanged in the chosen byte order.
    const Bytes image = Image(2, 1, [](int x, int) { return std::vector<int>{0, 0, 0, x ? 0x1234 : 0xABCD}; });
    // With alpha a pixel takes three samples, chroma, Y' and alpha, so two pixels of 16 bits need
    // 12 bytes. Alpha then lies at bytes 4 and 10.
    Bytes le(12), be(12);
    int written = 0;
    // The last three arguments ask for alpha, little-endian order and 8-bit samples. The calls in
    // this test differ only in the latter two, apart from the image.
    ASSERT_TRUE(
        QemCore::Csc::ExportYuvFilter(C(le), &written, 12, 12, C(image), 16, 2, 1, false, 601, 2, true, true, false));
    ASSERT_TRUE(
        QemCore::Csc::ExportYuvFilter(C(be), &written, 12, 12, C(image), 16, 2, 1, false, 601, 2, true, false, false));
    EXPECT_EQ(le[4], 0xCD);
    EXPECT_EQ(le[5], 0xAB);
    EXPECT_EQ(le[10], 0x34);
    EXPECT_EQ(le[11], 0x12);
    EXPECT_EQ(be[10], 0x12);
    EXPECT_EQ(be[11], 0x34);
    // Black in limited range: Y' 4096 (16 at 8 bits), chroma at the midpoint.
    EXPECT_EQ(be[0] << 8 | be[1], 32768);
    EXPECT_EQ(be[2] << 8 | be[3], 4096);

    // 8-bit alpha: 0 stays 0, 128 gives 1, 65279 rounds to 255, 65280 and up give 255.
    const int alphas[] = {0, 128, 65279, 65280, 65535, 383};
    // Alpha is rounded to the nearest byte and limited to 255: 383 / 256 + 0.5 is 1.996 and gives
    // 1, and 65535 would round to 256 without the limit.
    const unsigned char expected[] = {0, 1, 255, 255, 255, 1};
    const Bytes alphaImage = Image(6, 1, [&](int x, int) { return std::vector<int>{0, 0, 0, alphas[x]}; });
    Bytes out8(18);
    ASSERT_TRUE(QemCore::Csc::ExportYuvFilter(C(out8), &written, 18, 18, C(alphaImage), 48, 6, 1, false, 601, 2, true,
                                              false, true));
    EXPECT_EQ(written, 18);
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(out8[3 * x + 2], expected[x]) << "alpha " << alphas[x];
    EXPECT_EQ(out8[0], 128); // Cb of black
    EXPECT_EQ(out8[1], 16);  // Y' of black
}

// First shows that the flag only mirrors the stored rows, then that four kinds of bad argument are
// refused without touching the output.
TEST(ExportFilter, BottomUpChecksAndLogLines)
{
    const int w = 10, h = 3;
    // Red changes with the row and green with the column, so rows differ from one another and a
    // wrong row order can't go unnoticed.
    const Bytes image = Image(w, h, [](int x, int y) { return std::vector<int>{y * 20000, x * 6000, 30000, 65535}; });
    Bytes topDown(static_cast<size_t>(w) * h * 2), bottomUp(topDown.size());
    int written = 0;
    ASSERT_TRUE(OmekCscFilter::ExportYuv8Filter(C(topDown), &written, static_cast<int>(topDown.size()), w * 2, C(image),
                                                static_cast<int>(image.size()), w, h, false, 601, 2));
    ASSERT_TRUE(OmekCscFilter::ExportYuv8Filter(C(bottomUp), &written, static_cast<int>(bottomUp.size()), w * 2,
                                                C(image), static_cast<int>(image.size()), w, h, true, 601, 2));
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(Bytes(bottomUp.begin() + y * w * 2, bottomUp.begin() + (y + 1) * w * 2),
                  Bytes(topDown.begin() + (h - 1 - y) * w * 2, topDown.begin() + (h - y) * w * 2));

    QemLog::Capture capture;
    // Any value other than 0 will do; the failed export has to replace it with 0.
    written = 5;
    Bytes out(static_cast<size_t>(w) * h * 4, 7);
    EXPECT_FALSE(OmekCscFilter::ExportYuv16BeFilter(C(out), &written, static_cast<int>(out.size()), w * 4 - 1, C(image),
                                                    static_cast<int>(image.size()), w, h, false, 601, 2));
    EXPECT_EQ(written, 0);
    EXPECT_FALSE(OmekCscFilter::ExportYuv16LeFilter(C(out), &written, static_cast<int>(out.size()), w * 4, C(image),
                                                    static_cast<int>(image.size()) - 1, w, h, false, 601, 2));
    // Width 9 is odd while both buffers are large enough for it. The call after this one has sound
    // sizes but asks for standard 5, which has no coefficients.
    EXPECT_FALSE(OmekCscFilter::ExportYuv8Filter(C(out), &written, static_cast<int>(out.size()), w * 2, C(image),
                                                 static_cast<int>(image.size()), 9, h, false, 601, 2));
    EXPECT_FALSE(OmekCscFilter::ExportYuv8Filter(C(out), &written, static_cast<int>(out.size()), w * 2, C(image),
                                                 static_cast<int>(image.size()), w, h, false, 5, 2));
    EXPECT_EQ(out, Bytes(out.size(), 7));
    // Whatever the reason (pitch, input size, odd width or coefficients), each wrapper logs the
    // same single line, so the text tells which export failed but not why.
    EXPECT_EQ(capture.OmekTexts(64), (std::vector<std::string>{
                                         kLog + "OmekIo::ExportYuv16BeFilter - QemCore::Csc::ExportYuvFilter() failed",
                                         kLog + "OmekIo::ExportYuv16LeFilter - QemCore::Csc::ExportYuvFilter() failed",
                                         kLog + "OmekIo::ExportYuv8Filter - QemCore::Csc::ExportYuvFilter() failed",
                                         kLog + "OmekIo::ExportYuv8Filter - QemCore::Csc::ExportYuvFilter() failed",
                                     }));
}

// A round trip through the 16-bit export and import keeps a smooth image
// close (the filters are near-inverse on low-frequency content).
TEST(ExportFilter, RoundTripOfASmoothImage)
{
    const int w = 64, h = 2;
    // Slow ramps that stay between 20000 and 41000, well inside the range, so no value is clipped
    // on the way.
    const Bytes image = Image(w, h, [](int x, int y) {
        return std::vector<int>{20000 + 300 * x, 40000 - 200 * x + 1000 * y, 30000 + 100 * x, 65535};
    });
    Bytes yuv(static_cast<size_t>(w) * h * 4), back(image.size());
    int written = 0;
    ASSERT_TRUE(OmekCscFilter::ExportYuv16BeFilter(C(yuv), &written, static_cast<int>(yuv.size()), w * 4, C(image),
                                                   static_cast<int>(image.size()), w, h, false, 709, 2));
    ASSERT_TRUE(OmekCscFilter::ImportYuv16BeFilter(C(back), static_cast<int>(back.size()), C(yuv),
                                                   static_cast<int>(yuv.size()), w * 4, w, h, false, 709, 2));
    // Eight pixels are left out at each end, because there the substitute taps do not continue the
    // ramp. The tolerance of 200 is less than one 8-bit step of 256; an exact match is not to be
    // expected, since both filters pass constant chroma with a gain slightly below 1.
    for (int x = 8; x < w - 8; ++x)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Pixel16(back, x)[k], Pixel16(image, x)[k], 200) << "pixel " << x << " component " << k;
}

} // namespace

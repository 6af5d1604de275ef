// The floating-point export chroma callbacks: copy, matrix and the chroma
// low-pass, against the mirrored-convolution model and against each other
// on every code path.
#include "render/QemRenderExport.h"
#include "render/QemRenderExportChroma.h"
#include "render/qemrender.h"

#include "testing/render/ExportReference.h"
#include "testing/render/GuardedBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace qemrendertest;
using QemRenderExportTable::Path;

// Entries 0 to 8 are the three matrix rows, 9 is the alpha factor, 10 to 12 are the row offsets
// and 13 is the alpha offset.
const float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};
constexpr std::uint32_t kUntouched = 0x7fc0beef;  // a NaN no callback produces

// Comparing bits makes identical NaNs equal and tells -0 from 0; the == operator does neither.
std::uint32_t Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A buffer of count pixels rounded up to even, every slot the sentinel.
std::vector<float> Buffer(int count)
{
    // Two spare pixels after the even count reveal an overrun: 7 pixels give 8 + 2 = 10, which is
    // 40 floats.
    std::vector<float> b(4 * std::size_t((count + 1) / 2 * 2 + 2));
    for (float& f : b)
        std::memcpy(&f, &kUntouched, 4);
    return b;
}

// The sizes are compared first because the loop indexes both vectors. A failed ASSERT leaves only
// this helper, so a caller that has to stop must check HasFatalFailure itself.
void ExpectSameBits(const std::vector<float>& got, const std::vector<float>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(Bits(got[i]), Bits(want[i])) << what << ": pixel " << i / 4 << " slot " << i % 4 << ": " << got[i]
                                               << " != " << want[i];
}

std::vector<float> RandomLine(int count, std::mt19937& random, bool wild)
{
    // Reaches past 0 and 1 on both sides, so that the clamp has something to do.
    std::uniform_real_distribution<float> value(-0.2f, 1.2f);
    std::vector<float> line(4 * std::size_t(count));
    // With wild set, about one value in 40 is a NaN. The extra draw happens only then, so the flag
    // also changes the sequence a seed gives.
    for (float& f : line)
        f = wild && random() % 40 == 0 ? std::numeric_limits<float>::quiet_NaN() : value(random);
    return line;
}

const float* RgbToYcc()
{
    return qemrender_get_colormatrix(1, 3);
}

TEST(ExportChroma, CopyIsBitExact)
{
    const std::uint32_t patterns[] = {0x7fc00001, 0xffc00000, 0x7f800001, 0x80000000, 0x7f800000, 0x3f800000, 0x00000001};
    std::vector<float> src(4 * 7);
    // Seven patterns fill 28 floats. As 7 and 4 have no common factor, each pattern lands once in
    // each of the four slots.
    for (std::size_t i = 0; i < src.size(); ++i)
        std::memcpy(&src[i], &patterns[i % 7], 4);
    std::vector<float> buffer = Buffer(7);
    qemrender_export_chroma_copy(src.data(), buffer.data(), 7, 8, 0, 0, 1, kIdentity);
    for (std::size_t i = 0; i < src.size(); ++i)
        EXPECT_EQ(Bits(buffer[i]), Bits(src[i])) << i;
    // Slot 0 of pixel 7, just past the line: the copy does not round an odd count up to a pair.
    EXPECT_EQ(Bits(buffer[28]), kUntouched);
}

TEST(ExportChroma, MatrixPerPair)
{
    // Clamp 1 takes 1.5 as 1; clamp 0 keeps it. The odd pixel carries its
    // own luma and alpha, and the marker in its chroma slots.
    const float m[14] = {0.5f, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0.125f, 0, 0, 0.25f};
    const std::vector<float> src = {1.5f, 0.25f, 0.5f, 0.5f, 0.5f, 0.75f, 0.5f, 2.0f};
    for (int clamp : {0, 1}) {
        std::vector<float> buffer = Buffer(2);
        qemrender_export_chroma_matrix(src.data(), buffer.data(), 2, 8, 1, 1, clamp, m);
        // 0.5 * 1.5 + 0.125 = 0.875 without the clamp, 0.5 * 1 + 0.125 = 0.625 with it.
        EXPECT_EQ(buffer[0], clamp ? 0.625f : 0.875f);
        EXPECT_EQ(buffer[1], 0.5f);
        EXPECT_EQ(buffer[2], 0.5f);
        EXPECT_EQ(buffer[3], 0.75f);
        EXPECT_EQ(buffer[4], 1e37f);
        // The clamp acts on the input, not on the result: 2 * 0.75 = 1.5 stays above 1.
        EXPECT_EQ(buffer[5], 1.5f);
        EXPECT_EQ(buffer[6], 1e37f);
        EXPECT_EQ(buffer[7], clamp ? 1.25f : 2.25f);
    }
    // Odd counts: the pair after the line mirrors pixel count - 2; nothing
    // is read past the line.
    std::mt19937 random(5);
    for (int count : {1, 3, 5, 9}) {
        const std::vector<float> line = RandomLine(count, random, true);
        // Sized to the exact line, so that a read past the last pixel faults instead of passing
        // unnoticed.
        GuardedBuffer src(line.size() * 4);
        std::memcpy(src.Floats(), line.data(), line.size() * 4);
        std::vector<float> got = Buffer(count), want = Buffer(count);
        qemrender_export_chroma_matrix(src.Floats(), got.data(), count, 8, 1, 1, 1, RgbToYcc());
        ReferenceExportMatrix(line.data(), want.data(), count, true, RgbToYcc());
        ExpectSameBits(got, want, "matrix");
    }
}

TEST(ExportChroma, LowpassOfAConstantColourIsTheMatrixChroma)
{
    const std::vector<float> rgb = {0.8f, 0.3f, 0.1f, 0.6f};
    const float* m = RgbToYcc();
    // The results are compared with ==, and the grouping of the additions affects rounding, so
    // keep this order.
    const float cb = ((m[0] * rgb[0] + m[1] * rgb[1]) + m[2] * rgb[2]) + m[10];
    const float cr = ((m[6] * rgb[0] + m[7] * rgb[1]) + m[8] * rgb[2]) + m[12];
    // The low-pass weights sum to 1, so a constant colour passes unchanged, even on lines shorter
    // than the filter, where mirrored pixels fill in.
    for (int count = 1; count <= 40; ++count) {
        std::vector<float> src;
        for (int i = 0; i < count; ++i)
            src.insert(src.end(), rgb.begin(), rgb.end());
        for (Path path : {Path::Plain, Path::Sse2, Path::Best}) {
            std::vector<float> buffer = Buffer(count);
            QemRenderExportRows::LowpassLine(src.data(), buffer.data(), count, true, m, path);
            // Chroma goes to slots 0 and 2 of the even pixel and the marker to those of the odd
            // one. For an odd count the last pair reaches past the line: a count of 1 also writes
            // pixel 1.
            for (int c = 0; c < count; c += 2) {
                EXPECT_EQ(buffer[4 * c], cb) << count << " " << c;
                EXPECT_EQ(buffer[4 * c + 2], cr) << count << " " << c;
                EXPECT_EQ(Bits(buffer[4 * c + 3]), kUntouched);
                EXPECT_EQ(buffer[4 * c + 4], 1e37f);
                EXPECT_EQ(buffer[4 * c + 6], 1e37f);
                EXPECT_EQ(Bits(buffer[4 * c + 7]), kUntouched);
            }
        }
    }
}

TEST(ExportChroma, LowpassImpulseResponses)
{
    // Cb = slot 0 through the identity, clamp off; the line is 40 pixels.
    const int count = 40, c = 20;
    // Weights of the odd pixels at distances 1, 3, 5 and 7. They are multiples of 1/2048 (637,
    // -172, 68, -21), so float holds them exactly. They sum to 0.25, which on both sides and with
    // the centre's 0.5 makes 1.
    const double kOdd[4] = {0.31103515625, -0.083984375, 0.033203125, -0.01025390625};
    for (int at : {c, c + 1}) {
        std::vector<float> src(4 * count, 0.0f);
        src[4 * at] = 1.0f;
        std::vector<float> buffer = Buffer(count);
        qemrender_export_chroma_lowpass(src.data(), buffer.data(), count, 8, 1, 1, 0, kIdentity);
        for (int e = 0; e < count; e += 2) {
            // An impulse on even pixel 20 reaches only its own pair. One on pixel 21 reaches 20
            // and 22 for t = 0 and 14 and 28 for t = 3, well inside the line, so mirroring plays
            // no part.
            float want = 0.0f;
            if (at == c)
                want = e == c ? 0.5f : 0.0f;
            else
                for (int t = 0; t < 4; ++t)
                    if (e == c - 2 * t || e == c + 2 + 2 * t)
                        want = float(kOdd[t]);
            EXPECT_EQ(buffer[4 * e], want) << "impulse at " << at << ", pixel " << e;
            EXPECT_EQ(buffer[4 * e + 2], 0.0f);
        }
    }
}

// Every count from 1 to 70 and some long ones, against the mirrored
// convolution of the model, on every path, with values out of range and
// NaN; the source ends at an inaccessible page.
TEST(ExportChroma, LowpassMatchesTheModelOnEveryPath)
{
    std::mt19937 random(74);
    std::vector<int> counts;
    for (int n = 1; n <= 70; ++n)
        counts.push_back(n);
    for (int n : {127, 128, 129, 255, 256, 257, 1920, 1921})
        counts.push_back(n);
    for (int count : counts)
        for (int clamp : {0, 1}) {
            // One line serves the model and all three paths, so a mismatch comes from the path and
            // not from the data.
            const std::vector<float> line = RandomLine(count, random, true);
            GuardedBuffer src(line.size() * 4);
            std::memcpy(src.Floats(), line.data(), line.size() * 4);
            std::vector<float> want = Buffer(count);
            ReferenceExportLowpass(line.data(), want.data(), count, clamp != 0, RgbToYcc());
            for (Path path : {Path::Plain, Path::Sse2, Path::Best}) {
                std::vector<float> got = Buffer(count);
                QemRenderExportRows::LowpassLine(src.Floats(), got.data(), count, clamp != 0, RgbToYcc(), path);
                SCOPED_TRACE(testing::Message() << "count " << count << " clamp " << clamp << " path " << int(path));
                ExpectSameBits(got, want, "lowpass");
                // The ASSERT in ExpectSameBits returns from that helper only; without this check
                // the loops would run on after a mismatch.
                if (HasFatalFailure())
                    return;
            }
        }
}

TEST(ExportChroma, LowpassOddCountMirrorsTheLastPair)
{
    std::mt19937 random(3);
    // Without NaNs, because the == comparison below would fail on one even if it was mirrored
    // correctly.
    const std::vector<float> src = RandomLine(9, random, false);
    std::vector<float> buffer = Buffer(9);
    qemrender_export_chroma_lowpass(src.data(), buffer.data(), 9, 8, 1, 1, 1, kIdentity);
    auto clamp = [](float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); };
    // The line ends at pixel 8, so pixel 9 mirrors to 2 * 8 - 9 = 7. Its luma is clamped too.
    EXPECT_EQ(buffer[4 * 9 + 1], clamp(src[4 * 7 + 1]));
    EXPECT_EQ(buffer[4 * 9], 1e37f);
    EXPECT_EQ(buffer[4 * 9 + 2], 1e37f);
    EXPECT_EQ(Bits(buffer[4 * 10]), kUntouched);
}

TEST(ExportChroma, NothingForEmptyLines)
{
    // Negative counts are tried as well as 0, since one converted to an unsigned size would become
    // huge.
    for (int count : {0, -1, -100}) {
        std::vector<float> buffer = Buffer(2);
        const std::vector<float> before = buffer;
        const float src[8] = {};
        qemrender_export_chroma_copy(src, buffer.data(), count, 8, 0, 0, 1, kIdentity);
        qemrender_export_chroma_matrix(src, buffer.data(), count, 8, 1, 1, 1, kIdentity);
        qemrender_export_chroma_lowpass(src, buffer.data(), count, 8, 1, 1, 1, kIdentity);
        qemrender_export_fixed_callback(src, buffer.data(), count, 8, 1, 1, 1, kIdentity);
        ExpectSameBits(buffer, before, "empty");
    }
}

}  // namespace

// The fixed-point callbacks of flag 0x400: worked values of the export and
// import matrix, the 4:2:2 filters at the line edges, and random lines
// against the model, with sources that end at an inaccessible page.
#include "render/QemRenderExport.h"
#include "render/QemRenderImport.h"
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

const float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};

std::uint32_t Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

void ExpectSameBits(const float* got, const float* want, std::size_t floats, const char* what)
{
    for (std::size_t i = 0; i < floats; ++i)
        ASSERT_EQ(Bits(got[i]), Bits(want[i])) << what << ": pixel " << i / 4 << " slot " << i % 4 << ": " << got[i]
                                               << " != " << want[i];
}

std::vector<float> Line(int count, std::initializer_list<float> pixel)
{
    std::vector<float> line;
    for (int i = 0; i < count; ++i)
        line.insert(line.end(), pixel);
    return line;
}

TEST(FixedPoint, ExportQuantisesToTheStoredBits)
{
    // 0.5 becomes 128 << 8 (8 bits) or 512 << 6 (10 bits) and comes back as
    // that code over the full scale; below 0 gives 0, above full scale 1.
    struct Case {
        int bits;
        float in;
        float out;
    };
    const Case cases[] = {
        {8, 0.5f, 128 * (1.0f / 255)},   {10, 0.5f, 512 * (1.0f / 1023)}, {12, 0.5f, 2048 * (1.0f / 4095)},
        {16, 0.5f, 32768 * (1.0f / 65535)}, {8, -0.3f, 0.0f},           {8, 1.7f, 1.0f},
        {10, 1.0f, 1.0f},                 {8, std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases) {
        for (int sub : {0, 1}) {
            const std::vector<float> src = Line(12, {c.in, c.in, c.in, c.in});
            std::vector<float> out(src.size());
            qemrender_export_fixed_callback(src.data(), out.data(), 12, c.bits, sub, sub, 1, kIdentity);
            for (int slot = 0; slot < 4; ++slot)
                EXPECT_EQ(out[4 * 5 + slot], c.out) << c.bits << " " << c.in << " sub " << sub << " slot " << slot;
        }
    }
    // The float families' bits: the whole number, neither scaled nor clamped.
    const std::vector<float> src = Line(2, {-3.7f, 2.5f, 7.0f, 1.0f});
    std::vector<float> out(8);
    qemrender_export_fixed_callback(src.data(), out.data(), 2, 32, 0, 0, 0, kIdentity);
    EXPECT_EQ(out[0], -3.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 7.0f);
}

TEST(FixedPoint, ExportRowsRoundAndLumaTruncates)
{
    // Rows 0 and 2 add half a unit before the shift, row 1 does not: with
    // a coefficient of -1 / 16384 on one 16-bit unit, row 1 gives -1 (then
    // 0 after clamping), rows 0 and 2 give 0 before their offsets. 16 bits
    // keep the unit: 1 / 65535 quantises to 1.
    const float k = -1.0f / 16384;
    const float m[14] = {k, 0, 0, k, 0, 0, k, 0, 0, 1, 3.0f / 65536, 0, 3.0f / 65536, 0};
    const std::vector<float> src = {1.0f / 65535, 0, 0, 1};
    std::vector<float> out(4);
    qemrender_export_fixed_callback(src.data(), out.data(), 1, 16, 0, 0, 1, m);
    EXPECT_EQ(out[0], 3 * (1.0f / 65535));  // 0 + offset 3
    EXPECT_EQ(out[1], 0.0f);                // -1, clamped
    EXPECT_EQ(out[2], 3 * (1.0f / 65535));
    const float m2[14] = {k, 0, 0, k, 0, 0, k, 0, 0, 1, 0, 2.0f / 65536, 0, 0};
    qemrender_export_fixed_callback(src.data(), out.data(), 1, 16, 0, 0, 1, m2);
    EXPECT_EQ(out[1], 1 * (1.0f / 65535));  // (-1 + 2 * 16384) >> 14 = 1: the offset joins before the shift
}

TEST(FixedPoint, ExportFilterOfConstantChromaAddsTheOffset)
{
    // Cb offset 0.25, Cr offset -0.125 (16-bit units 16384, -8192): every
    // pixel, both of each pair, at every count from 8.
    const float m[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0.25f, 0, -0.125f, 0};
    for (int count = 8; count <= 40; ++count) {
        const std::vector<float> src = Line(count, {0.4f, 0.7f, 0.6f, 1.0f});
        std::vector<float> out(4 * std::size_t(count + 1));
        qemrender_export_fixed_callback(src.data(), out.data(), count, 8, 1, 1, 1, m);
        // 0.4 -> 102 << 8 = 26112, + 16384 -> (42496 + 128) / 256 = 166;
        // 0.6 -> 153 << 8 = 39168, - 8192 -> (30976 + 128) / 256 = 121.
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(out[4 * i], 166 * (1.0f / 255)) << count << " " << i;
            EXPECT_EQ(out[4 * i + 2], 121 * (1.0f / 255)) << count << " " << i;
            EXPECT_EQ(out[4 * i + 1], 179 * (1.0f / 255));
        }
    }
}

TEST(FixedPoint, ExportFilterBelowEightPixelsReadsNeutralChroma)
{
    // Four pixels of Cb 0 (quantised 0): positions 7 and -7, and -5 and -4
    // beyond the mirror, hold 0x8000, which the taps weigh in.
    const std::vector<float> src = Line(4, {0.0f, 0.5f, 0.0f, 1.0f});
    std::vector<float> out(4 * 4), want(4 * 4);
    qemrender_export_fixed_callback(src.data(), out.data(), 4, 16, 1, 1, 1, kIdentity);
    ReferenceExportFixed(src.data(), want.data(), 4, 16, true, kIdentity);
    ExpectSameBits(out.data(), want.data(), 16, "short line");
    // Raw, at pixel 0: positions -5, 7 and -7 lie beyond the mirror and
    // hold 0x8000: 0.033203125 * 0x8000 - 0.01025390625 * 2 * 0x8000 + 0.5.
    std::vector<float> raw = Line(4, {0.0f, 0.0f, 0.0f, 0.0f});
    qemrender_export_fixed_chroma_filter(raw.data(), raw.data(), 4, 32, 0, 0);
    EXPECT_EQ(raw[0], 416.0f);
    EXPECT_EQ(raw[4], 416.0f);
}

TEST(FixedPoint, ImportInterpolationAtTheEdges)
{
    // Even pixels keep their chroma; the first odd pixel sees neutral chroma
    // on its left; nothing past the line is read or written.
    const int count = 6;
    GuardedBuffer line(4 * count * 4);
    const std::vector<float> src = Line(count, {0.0f, 0.5f, 0.0f, 1.0f});
    std::memcpy(line.Floats(), src.data(), src.size() * 4);
    qemrender_import_fixed_chroma_interpolate(line.Floats(), line.Floats(), count, 16);
    for (int x = 0; x < count; x += 2)
        EXPECT_EQ(line.Floats()[4 * x], 0.0f);
    // Pixel 1: neutral 0x8000 at positions -2, -4, -6 before the line and
    // 6 and 8 past it, 0 at positions 0, 2 and 4.
    const double p1 = -0.16796875 * 32768 + 0.06640625 * 65536 - 0.0205078125 * 65536 + 0.5;
    EXPECT_EQ(line.Floats()[4], float(int(p1)) * (1.0f / 65535));
    std::vector<float> want(src.size());
    ReferenceImportFixedInterpolate(src.data(), want.data(), count, 16);
    ExpectSameBits(line.Floats(), want.data(), want.size(), "interpolation");
}

TEST(FixedPoint, ImportMatrixQuantisesToTheStoredBits)
{
    // Identity: k / 255 comes back exactly; 0.5 at 8 bits as 128 / 255 and
    // at 10 bits as 512 / 1023.
    for (int k = 0; k <= 255; ++k) {
        std::vector<float> line = Line(1, {float(k) * (1.0f / 255), 0, 0, 1});
        qemrender_import_fixed_callback(line.data(), line.data(), 1, 8, 0, 0, 0, kIdentity);
        ASSERT_EQ(line[0], float(k) * (1.0f / 255)) << k;
    }
    std::vector<float> line = Line(1, {0.5f, 0.5f, 0.5f, 0.5f});
    qemrender_import_fixed_callback(line.data(), line.data(), 1, 10, 0, 0, 0, kIdentity);
    EXPECT_EQ(line[0], 512 * (1.0f / 1023));
    EXPECT_EQ(line[3], 512 * (1.0f / 1023));
    // A 4:2:2 line keeps the alpha its kernel wrote.
    line = Line(4, {0.5f, 0.5f, 0.5f, 0.123f});
    qemrender_import_fixed_callback(line.data(), line.data(), 4, 8, 1, 1, 0, kIdentity);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(line[4 * i + 3], 0.123f);
}

// Random lines of every count up to 40 and some long ones, every bit depth,
// against the model; in place for the import callback, as the kernels call
// it; sources end at an inaccessible page.
TEST(FixedPoint, CallbacksMatchTheModel)
{
    std::mt19937 random(400);
    std::uniform_real_distribution<float> value(-0.1f, 1.1f);
    const float* matrices[] = {qemrender_get_colormatrix(1, 3), qemrender_get_colormatrix(3, 1),
                               qemrender_get_colormatrix(0, 9)};
    std::vector<int> counts;
    for (int n = 1; n <= 40; ++n)
        counts.push_back(n);
    counts.insert(counts.end(), {63, 64, 65, 1921});
    for (int count : counts)
        for (int bits : {8, 10, 12, 16})
            for (int sub : {0, 1})
                for (const float* m : matrices) {
                    SCOPED_TRACE(testing::Message() << "count " << count << " bits " << bits << " sub " << sub);
                    std::vector<float> line(4 * std::size_t(count));
                    for (float& f : line)
                        f = random() % 60 == 0 ? std::numeric_limits<float>::quiet_NaN() : value(random);
                    GuardedBuffer src(line.size() * 4);
                    std::memcpy(src.Floats(), line.data(), line.size() * 4);
                    const std::size_t pairs = 4 * std::size_t((count + 1) / 2 * 2);
                    std::vector<float> got(pairs, -9.0f), want(pairs, -9.0f);
                    qemrender_export_fixed_callback(src.Floats(), got.data(), count, bits, sub, sub, 1, m);
                    ReferenceExportFixed(line.data(), want.data(), count, bits, sub != 0, m);
                    ExpectSameBits(got.data(), want.data(), sub ? pairs : line.size(), "export");
                    if (HasFatalFailure())
                        return;
                    qemrender_import_fixed_callback(src.Floats(), src.Floats(), count, bits, sub, sub, 0, m);
                    ReferenceImportFixed(line.data(), count, bits, sub != 0, m);
                    ExpectSameBits(src.Floats(), line.data(), line.size(), "import");
                    if (HasFatalFailure())
                        return;
                }
}

}  // namespace

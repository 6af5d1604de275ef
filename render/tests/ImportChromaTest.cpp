// The floating-point import chroma callbacks: against the test model, in
// place and out of place, on lines that end at an inaccessible page, and
// the alpha that 4:2:2 lines keep.
#include "render/QemRenderImport.h"
#include "render/QemRenderImportInterpolate.h"
#include "render/qemrender.h"

#include "testing/render/GuardedBuffer.h"
#include "testing/render/PixelReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace {

using namespace qemrendertest;

const float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};

// A 4:2:2 line as the kernels leave it: chroma on even pixels, the marker
// on odd ones, alpha in slot 3.
std::vector<float> KernelLine(int count, std::mt19937& random)
{
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> line(std::size_t(count) * 4);
    for (int x = 0; x < count; ++x) {
        float* p = line.data() + 4 * x;
        p[0] = x % 2 ? 1e37f : value(random);
        p[1] = value(random);
        p[2] = x % 2 ? 1e37f : value(random);
        p[3] = value(random);
    }
    return line;
}

using Callback = qemrender_chroma_callback;

struct Model {
    const char* name;
    Callback callback;
    void (*reference)(float*, int, const float*);
};

void ReplicateModel(float* line, int count, const float*)
{
    ReferenceReplicate(line, count);
}

const Model kModels[] = {
    {"hold", qemrender_import_chroma_hold, ReferenceHold},
    {"replicate", qemrender_import_chroma_replicate, ReplicateModel},
    {"interpolate", qemrender_import_chroma_interpolate, ReferenceInterpolate},
};

// In place and from another line, each line ending at an inaccessible
// page, the callbacks give the model's bytes and write only slots 0 to 2.
TEST(ImportChroma, CallbacksMatchTheModelInPlaceAndOutOfPlace)
{
    std::mt19937 random(76);
    const float* matrix = qemrender_get_colormatrix(3, 1);
    std::vector<int> counts;
    for (int c = 1; c <= 21; ++c)
        counts.push_back(c);
    counts.push_back(1920);
    counts.push_back(1919);
    for (const Model& model : kModels) {
        for (int count : counts) {
            SCOPED_TRACE(testing::Message() << model.name << " count " << count);
            const std::vector<float> line = KernelLine(count, random);
            std::vector<float> want = line;
            model.reference(want.data(), count, matrix);
            for (int s = 0; s < count; ++s)
                ASSERT_EQ(std::memcmp(&want[4 * s + 3], &line[4 * s + 3], 4), 0) << "the model keeps alpha";

            GuardedBuffer inPlace(line.size() * 4);
            std::memcpy(inPlace.Floats(), line.data(), line.size() * 4);
            model.callback(inPlace.Floats(), inPlace.Floats(), count, 8, 1, 1, 0, matrix);
            EXPECT_EQ(std::memcmp(inPlace.Floats(), want.data(), want.size() * 4), 0);

            GuardedBuffer source(line.size() * 4), destination(line.size() * 4);
            std::memcpy(source.Floats(), line.data(), line.size() * 4);
            std::memcpy(destination.Floats(), line.data(), line.size() * 4);
            model.callback(source.Floats(), destination.Floats(), count, 16, 1, 1, 0, matrix);
            EXPECT_EQ(std::memcmp(destination.Floats(), want.data(), want.size() * 4), 0);
            EXPECT_EQ(std::memcmp(source.Floats(), line.data(), line.size() * 4), 0) << "source written";
        }
    }
}

// Equal bytes; where both are NaN, any NaN: x86 passes on the NaN of one
// operand, and which operand of a commutative sum comes first is the
// compiler's choice, in the plain loop as much as in the vector path.
bool SameBytesOrBothNan(float a, float b)
{
    return std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b));
}

// The vector paths of the interpolation (SSE2, and AVX where the processor
// has it) give the plain loop's bytes, also
// for infinities, NaNs, signed zeros, subnormals and values far out of
// range, at every count around its blocks of four and sixty-four pairs.
TEST(ImportChroma, InterpolationVectorPathEqualsPlainLoop)
{
    std::mt19937 random(77);
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, -1e-39f, 3e38f, -3e38f, 1e37f, INFINITY, -INFINITY,
                             NAN, 0.5f, 65504.0f};
    std::uniform_real_distribution<float> value(-2.0f, 3.0f);
    std::vector<const float*> matrices = {kIdentity, qemrender_get_colormatrix(3, 1), qemrender_get_colormatrix(5, 0)};
    const float wild[14] = {1e30f, -3, 0.1f, 7, 1e-30f, -0.3f, 2, 2, 2, 0.5f, 1e20f, -1, 0.25f, 3};
    matrices.push_back(wild);
    std::vector<int> counts;
    for (int c = 1; c <= 40; ++c)
        counts.push_back(c);
    for (int c : {127, 128, 129, 130, 131, 255, 256, 257, 1919, 1920})
        counts.push_back(c);
    for (const float* matrix : matrices)
        for (int count : counts)
            for (bool inPlace : {true, false}) {
                std::vector<float> line(std::size_t(count) * 4);
                for (float& f : line)
                    f = random() % 4 == 0 ? special[random() % std::size(special)] : value(random);
                using QemRenderImportRows::Path;
                std::vector<float> plainOut = line;
                if (inPlace)
                    QemRenderImportRows::InterpolateLine(plainOut.data(), plainOut.data(), count, matrix, Path::Plain);
                else
                    QemRenderImportRows::InterpolateLine(line.data(), plainOut.data(), count, matrix, Path::Plain);
                for (Path path : {Path::Sse2, Path::Best}) {
                    std::vector<float> out = line;
                    if (inPlace)
                        QemRenderImportRows::InterpolateLine(out.data(), out.data(), count, matrix, path);
                    else
                        QemRenderImportRows::InterpolateLine(line.data(), out.data(), count, matrix, path);
                    for (std::size_t i = 0; i < line.size(); ++i)
                        ASSERT_TRUE(SameBytesOrBothNan(plainOut[i], out[i]))
                            << "path " << int(path) << " count " << count << " float " << i << ": " << plainOut[i]
                            << " " << out[i];
                }
            }
}

TEST(ImportChroma, NothingHappensForCountsOfZeroOrLess)
{
    std::vector<float> line(8, 0.25f);
    const std::vector<float> before = line;
    for (const Model& model : kModels)
        for (int count : {0, -1, -1000}) {
            model.callback(line.data(), line.data(), count, 10, 1, 1, 0, kIdentity);
            EXPECT_EQ(line, before) << model.name;
        }
    qemrender_import_chroma_none(line.data(), line.data(), 2, 8, 0, 0, 0, kIdentity);
    EXPECT_EQ(line, before);
}

// Constant chroma survives the interpolation exactly where all eight taps
// lie inside the line; nearer the ends the neutral 0.5 outside changes it.
TEST(ImportChroma, InterpolationOfConstantChroma)
{
    const int count = 40;
    std::vector<float> line(count * 4);
    for (int x = 0; x < count; ++x) {
        line[4 * x] = x % 2 ? 1e37f : 0.8f;
        line[4 * x + 1] = 0.3f;
        line[4 * x + 2] = x % 2 ? 1e37f : 0.1f;
        line[4 * x + 3] = 1.0f;
    }
    qemrender_import_chroma_interpolate(line.data(), line.data(), count, 8, 1, 1, 0, kIdentity);
    for (int x = 1; x < count; x += 2) {
        if (x >= 7 && x <= count - 8) {
            EXPECT_EQ(line[4 * x], 0.8f) << x;
            EXPECT_EQ(line[4 * x + 2], 0.1f) << x;
        } else {
            EXPECT_NE(line[4 * x], 0.8f) << x;
            EXPECT_NE(line[4 * x + 2], 0.1f) << x;
        }
    }
    for (int x = 0; x < count; x += 2)
        EXPECT_EQ(line[4 * x], 0.8f);
}

// Layout 3 carries its own alpha: the kernel applies the alpha row once and
// no callback applies it again; layouts 1 and 2 keep alpha 1.
TEST(ImportChroma, AlphaRowAppliedOnce)
{
    float matrix[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0, 0, 0, 0.25f};
    const std::vector<std::uint8_t> uyva = {128, 16, 204, 128, 235, 102};  // Cb Y0 A0 Cr Y1 A1
    for (std::uint32_t flags : {0u, 0x100u, 0x200u, 0x300u}) {
        std::vector<float> out(8);
        ASSERT_EQ(qemrender_import_dispatch(uyva.data(), out.data(), 2, 1, 0, 1, 0, 0x0203, flags, matrix), 1);
        EXPECT_EQ(out[3], float(204) * (1.0f / 255) * 0.5f + 0.25f) << std::hex << flags;
        EXPECT_EQ(out[7], float(102) * (1.0f / 255) * 0.5f + 0.25f) << std::hex << flags;
        ASSERT_EQ(qemrender_import_dispatch(uyva.data(), out.data(), 2, 1, 0, 1, 0, 0x0201, flags, matrix), 1);
        EXPECT_EQ(out[3], 1.0f) << std::hex << flags;
        EXPECT_EQ(out[7], 1.0f) << std::hex << flags;
    }
}

// The lone last pixel of an odd width: its Cr is read where the stored line
// holds it, and is neutral where the line ends first; nothing past the
// stored line is read.
TEST(ImportChroma, LonePixelOfAnOddWidth)
{
    struct Case {
        int code;
        std::uint32_t flags;
        int width;
        float cr;  // of the lone pixel, before any matrix (flags 0x200)
    };
    const float stored = float(0x99) * (1.0f / 255);
    const Case cases[] = {
        {0x0201, 0x200, 3, stored},   // Cr at byte 6 of an 8-byte line
        {0x0201, 0x210, 3, 0.5f},     // the line is 6 bytes long
        {0x0202, 0x200, 3, stored},   // Cr at byte 7
        {0x0203, 0x200, 1, stored},   // Cr at byte 3 of 4
        {0x0203, 0x210, 1, 0.5f},     // the line is 3 bytes long
        {0x0501, 0x200, 3, 0.5f},     // word 2 lies past the 8-byte line
        {0x0501, 0x200, 5, stored},   // value 10 in word 3 of 16 bytes
        {0x0503, 0x200, 1, 0.5f},     // the word after the line
        {0x1101, 0x200, 1, 0.5f},     // 4 bytes: Cb and Y only
    };
    for (const Case& c : cases) {
        const int family = c.code >> 8 & 0xff, layout = c.code & 0xff;
        const std::int64_t bytes = ImageBytes(family, layout, c.width, 1, 0, c.flags);
        GuardedBuffer src{std::size_t(bytes)};
        std::memset(src.Data(), 0, std::size_t(bytes));
        // Store 0x99 (8 bits) at the lone pixel's Cr where the line has it.
        const std::int64_t pair = (c.width - 1) / 2 * (layout == 3 ? 6 : 4);
        const std::int64_t cr = pair + (layout == 1 ? 2 : 3);
        if (UnitEnd(family, cr) <= bytes)
            WriteValue(family, src.Data(), cr, family == 0x02 ? 0x99 : 0x99 * 1023 / 255);
        std::vector<float> out(std::size_t(c.width) * 4);
        ASSERT_EQ(qemrender_import_dispatch(src.Data(), out.data(), c.width, 1, 0, 1, 0, c.code, c.flags, kIdentity),
                  1);
        const float want = family == 0x02 || c.cr == 0.5f ? c.cr : float(0x99 * 1023 / 255) * (1.0f / 1023);
        EXPECT_EQ(out[4 * (c.width - 1) + 2], want) << std::hex << c.code << " " << c.flags << std::dec << " w "
                                                    << c.width;
    }
}

}  // namespace

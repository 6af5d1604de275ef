// Import row kernels of every storage family: worked bytes of the 8-bit,
// 10-bit big-endian and 16-bit families, a sweep of every code against the
// test model over exact-size buffers that end at an inaccessible page, the
// order of the matrix arithmetic, the callback contract, bands on several threads and line
// addressing beyond 2 GiB.
#include "render/QemRenderFormat.h"
#include "render/QemRenderImport.h"
#include "render/QemRenderImportTable.h"
#include "render/qemrender.h"

#include "testing/render/GuardedBuffer.h"
#include "testing/render/PixelReference.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qemrendertest;

const float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};
constexpr std::uint32_t kSentinel = 0x7fc0dead;  // a NaN no converter produces

float S8(int v) { return float(v) * (1.0f / 255.0f); }
float S10(int v) { return float(v) * (1.0f / 1023.0f); }

std::uint32_t Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

std::vector<float> Import(int code, std::uint32_t flags, std::vector<std::uint8_t> bytes, int width, int height = 1,
                          const float* matrix = kIdentity, int pitch = 0)
{
    std::vector<float> out(std::size_t(std::max(width, 0)) * std::max(height, 0) * 4, -7.0f);
    EXPECT_EQ(qemrender_import_dispatch(bytes.data(), out.data(), width, height, 0, height, pitch, code, flags,
                                        matrix),
              1)
        << std::hex << code;
    return out;
}

void ExpectPixels(const std::vector<float>& got, const std::vector<std::vector<float>>& want)
{
    ASSERT_EQ(got.size(), want.size() * 4);
    for (std::size_t p = 0; p < want.size(); ++p)
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(Bits(got[4 * p + s]), Bits(want[p][s])) << "pixel " << p << " slot " << s << ": "
                                                              << got[4 * p + s] << " != " << want[p][s];
}

TEST(ImportKernel, WorkedBytes)
{
    const float one = 1.0f;
    struct Case {
        const char* what;
        int code;
        std::uint32_t flags;
        std::vector<std::uint8_t> bytes;
        int width;
        std::vector<std::vector<float>> pixels;
    };
    const Case cases[] = {
        {"8-bit UYVY replicated", 0x0201, 0x200, {0x80, 0x10, 0x80, 0xeb}, 2,
         {{S8(128), S8(16), S8(128), one}, {S8(128), S8(235), S8(128), one}}},
        {"8-bit YUYV replicated", 0x0202, 0x200, {0x10, 0x80, 0xeb, 0x80}, 2,
         {{S8(128), S8(16), S8(128), one}, {S8(128), S8(235), S8(128), one}}},
        {"8-bit ABGR", 0x0208, 0x200, {0xff, 0x00, 0x80, 0x40}, 1, {{S8(64), S8(128), 0.0f, one}}},
        {"8-bit BGR", 0x0206, 0x200, {1, 2, 3}, 1, {{S8(3), S8(2), S8(1), one}}},
        {"8-bit RGB", 0x0207, 0x200, {1, 2, 3}, 1, {{S8(1), S8(2), S8(3), one}}},
        {"8-bit largest code", 0x020d, 0, {255, 0}, 2, {{one, one, one, one}, {0, 0, 0, 0}}},
        {"10-bit single, first value at the top", 0x050d, 0, {0xff, 0xe0, 0x00, 0x00}, 3,
         {{one, one, one, one}, {S10(512), S10(512), S10(512), S10(512)}, {0, 0, 0, 0}}},
        {"10-bit single, first value at the bottom", 0x060d, 0, {0xff, 0xe0, 0x00, 0x00}, 3,
         {{0, 0, 0, 0}, {S10(512), S10(512), S10(512), S10(512)}, {one, one, one, one}}},
        {"0x05 BGR", 0x0506, 0x200, {0xff, 0xc0, 0x00, 0x00}, 1, {{0, 0, one, one}}},
        {"0x06 BGR", 0x0606, 0x200, {0xff, 0xc0, 0x00, 0x00}, 1, {{one, 0, 0, one}}},
        {"0x05 RGB is 0x06 BGR", 0x0507, 0x200, {0xff, 0xc0, 0x00, 0x00}, 1, {{one, 0, 0, one}}},
        {"spare bits ignored", 0x0506, 0x200, {0xff, 0xc0, 0x00, 0x03}, 1, {{0, 0, one, one}}},
        {"0x05 BGRA at width 1", 0x050a, 0x200, {0x00, 0x40, 0x20, 0x0c, 0xff, 0xc0, 0, 0}, 1,
         {{S10(3), S10(2), S10(1), one}}},
        {"16-bit big-endian", 0x110d, 0, {0x12, 0x34}, 1,
         {{float(4660) * (1.0f / 65535), float(4660) * (1.0f / 65535), float(4660) * (1.0f / 65535),
           float(4660) * (1.0f / 65535)}}},
        {"16-bit little-endian", 0x100d, 0, {0x12, 0x34}, 1,
         {{float(13330) * (1.0f / 65535), float(13330) * (1.0f / 65535), float(13330) * (1.0f / 65535),
           float(13330) * (1.0f / 65535)}}},
        {"16-bit ABGR unmatrixed", 0x1008, 0x200, {0, 0, 1, 0, 2, 0, 3, 0}, 1,
         {{float(3) * (1.0f / 65535), float(2) * (1.0f / 65535), float(1) * (1.0f / 65535), 0}}},
        {"luma, identity, no callback", 0x020c, 0, {51}, 1, {{S8(51), S8(51), S8(51), 0.5f}}},
        {"luma, callback that does nothing", 0x020c, 0x200, {51}, 1, {{0.5f, S8(51), 0.5f, 0.5f}}},
        {"Bayer as luma", 0x0214, 0x200, {51, 52}, 2, {{S8(51), S8(51), S8(51), 0.5f}, {S8(52), S8(52), S8(52), 0.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectPixels(Import(c.code, c.flags, c.bytes, c.width), c.pixels);
    }
}

TEST(ImportKernel, SixteenBitScale)
{
    const std::vector<float> out = Import(0x110d, 0, {0xff, 0xff, 0x80, 0x00, 0x00, 0x00}, 3);
    EXPECT_EQ(Bits(out[0]), Bits(1.0f));
    EXPECT_EQ(Bits(out[4]), 0x3f000080u);
    EXPECT_EQ(Bits(out[8]), Bits(0.0f));
    EXPECT_EQ(Bits(1.0f / 255.0f), 0x3B808081u);
    EXPECT_EQ(Bits(1.0f / 1023.0f), 0x3A802008u);
    EXPECT_EQ(Bits(1.0f / 65535.0f), 0x37800080u);
}

// A 4:2:2 kernel without a callback leaves the marker in the odd pixels.
TEST(ImportKernel, Ycc422WithoutCallbackKeepsTheMarker)
{
    const QemRenderImportFamily* family = QemRenderImportTable::Family(0x11);
    ASSERT_NE(family, nullptr);
    std::vector<std::uint8_t> bytes(16);
    for (int i = 0; i < 16; ++i)
        bytes[i] = std::uint8_t(i * 16 + 1);
    std::vector<float> out(16);
    family->chroma[1](out.data(), bytes.data(), 4, 1, 0, 0, 1, 0, kIdentity, nullptr);
    for (int p : {1, 3}) {
        EXPECT_EQ(Bits(out[4 * p]), 0x7CF0BDC2u);
        EXPECT_EQ(Bits(out[4 * p + 2]), 0x7CF0BDC2u);
        EXPECT_EQ(out[4 * p + 3], 1.0f);
    }
    EXPECT_EQ(out[0], float(0x0111) * (1.0f / 65535));
    EXPECT_EQ(out[2], float(0x4151) * (1.0f / 65535));
    EXPECT_EQ(out[8], float(0x8191) * (1.0f / 65535));
}

// Equal bits, or two NaNs of which neither is the sentinel: where
// arithmetic meets a NaN of a float family the result is a NaN whose sign
// and payload are not promised (x86 passes on the NaN of one operand, and
// the order of the operands is the compiler's choice). Values that no
// arithmetic touches are held to their exact bits in ImportFloatTest.cpp.
bool SameOrArithmeticNan(float got, float want)
{
    if (Bits(got) == Bits(want))
        return true;
    return std::isnan(got) && std::isnan(want) && Bits(got) != kSentinel && Bits(want) != kSentinel;
}

struct SweepCase {
    int code;
    int width;
    int height;
    std::uint32_t flags;
    int pitch;
};

// Imports one case through the dispatcher and the model, with the stored
// image exactly as large as the lines the kernel may read and the float
// image exactly width x height pixels, each ending at an inaccessible page.
void CheckAgainstModel(const SweepCase& c, std::mt19937& random, const float* matrix)
{
    const int family = (c.code >> 8) & 0xff, layout = c.code & 0xff;
    const int readLayout = layout >= 17 ? 12 : layout;
    const std::int64_t bytes = ImageBytes(family, readLayout, c.width, c.height, c.pitch, c.flags);
    GuardedBuffer src{std::size_t(bytes)};
    for (std::int64_t i = 0; i < bytes; ++i)
        src.Data()[i] = std::uint8_t(random());
    const std::size_t floats = std::size_t(c.width) * c.height * 4;
    GuardedBuffer dst(floats * 4);
    std::vector<float> want(floats);
    for (std::size_t i = 0; i < floats; ++i) {
        std::memcpy(&dst.Floats()[i], &kSentinel, 4);
        std::memcpy(&want[i], &kSentinel, 4);
    }
    const int first = c.height > 2 ? 1 : 0;
    const int expected =
        ReferenceImport(src.Data(), want.data(), c.width, c.height, first, c.height, c.pitch, c.code, c.flags, matrix);
    const int got = qemrender_import_dispatch(src.Data(), dst.Floats(), c.width, c.height, first, c.height, c.pitch,
                                              c.code, c.flags, matrix);
    ASSERT_EQ(got, expected);
    if (std::memcmp(dst.Floats(), want.data(), floats * 4) != 0) {
        for (std::size_t i = 0; i < floats; ++i)
            if (!SameOrArithmeticNan(dst.Floats()[i], want[i]))
                FAIL() << "first difference at pixel " << i / 4 << " slot " << i % 4 << ": " << std::hex
                       << Bits(dst.Floats()[i]) << " != " << Bits(want[i]);
    }
}

// BT.709 studio YCbCr to RGB: every layout runs a real matrix.
const float* Matrix709()
{
    return qemrender_get_colormatrix(3, 1);
}

// The sweeps run family by family, each family a test of its own.
class ImportKernelFamily : public testing::TestWithParam<int> {};

TEST_P(ImportKernelFamily, EveryCodeMatchesTheModel)
{
    const int family = GetParam();
    std::mt19937 random(73 + family);
    std::vector<int> widths;
    for (int w = 1; w <= 13; ++w)
        widths.push_back(w);
    widths.push_back(1920);
    for (int layout : kImportLayouts)
        for (int width : widths)
            for (std::uint32_t flags : {0u, 1u, 0x10u, 0x200u}) {
                const SweepCase c{family << 8 | layout, width, width == 1920 ? 2 : 3, flags, 0};
                SCOPED_TRACE(testing::Message() << std::hex << "code " << c.code << " flags " << flags << std::dec
                                                << " width " << width);
                CheckAgainstModel(c, random, Matrix709());
                if (HasFatalFailure())
                    return;
            }
}

// The other choices of the chroma field, the flip bit, callers' pitches
// (odd, smaller than a line, larger) and bands.
TEST_P(ImportKernelFamily, ChoicesPitchesAndFlipsMatchTheModel)
{
    const int family = GetParam();
    std::mt19937 random(74 + family);
    for (int layout : kImportLayouts)
        for (int width : {1, 2, 3, 5, 7, 8, 97, 191})
            for (std::uint32_t flags : {0x100u, 0x300u, 0x111u, 0x800u, 0x400u})
                for (int pitchExtra : {-1, 0, 1, 5}) {
                    const int readLayout = layout >= 17 ? 12 : layout;
                    const std::int64_t bare = ReferenceLineBytes(family, readLayout, width);
                    const int pitch = pitchExtra < 0 ? 0 : int(bare) + pitchExtra;
                    for (int flip : {0, 0x10000}) {
                        const SweepCase c{flip | family << 8 | layout, width, 4, flags, pitch};
                        SCOPED_TRACE(testing::Message() << std::hex << "code " << c.code << " flags " << flags
                                                        << std::dec << " width " << width << " pitch " << pitch);
                        CheckAgainstModel(c, random, Matrix709());
                        if (HasFatalFailure())
                            return;
                    }
                }
}

// The families as literals: kAllFamilies lives in another translation unit,
// which may not be initialised when the tests are registered.
INSTANTIATE_TEST_SUITE_P(, ImportKernelFamily,
                         testing::Values(0x01, 0x02, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e,
                                         0x0f, 0x10, 0x11, 0x12),
                         [](const testing::TestParamInfo<int>& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Family%02x", info.param);
                             return std::string(name);
                         });

// A matrix and a pixel for which a fused multiply-add, or adding the terms
// in another order, changes the last bit: the kernels keep the promised
// order.
TEST(ImportKernel, MatrixArithmeticKeepsItsOrder)
{
    const float m[14] = {0.1f, 0.7f, 0.3f, 1.0f / 3, 0.2f, 0.9f, 0.6f, 0.55f, 0.45f, 1, 0.01f, 0.02f, 0.03f, 0};
    int found = 0;
    for (int r = 1; r < 256 && found < 8; ++r) {
        const int g = (r * 37) % 256, b = (r * 101) % 256;
        const float c[3] = {S8(r), S8(g), S8(b)};
        const float ordered = ((m[0] * c[0] + m[1] * c[1]) + m[2] * c[2]) + m[10];
        const float fused = std::fma(m[2], c[2], std::fma(m[1], c[1], m[0] * c[0])) + m[10];
        const float reordered = ((m[2] * c[2] + m[1] * c[1]) + m[0] * c[0]) + m[10];
        if (ordered == fused || ordered == reordered)
            continue;
        ++found;
        const std::vector<float> out = Import(0x0207, 0, {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)}, 1, 1, m);
        EXPECT_EQ(Bits(out[0]), Bits(ordered)) << r;
        // The same through a 4:4:4 kernel and through a 4:2:2 callback.
        const std::vector<float> ycc = Import(0x0204, 0, {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)}, 1, 1, m);
        EXPECT_EQ(Bits(ycc[0]), Bits(ordered)) << r;
        const std::vector<float> uyvy =
            Import(0x0201, 0x100, {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 0}, 2, 1, m);
        EXPECT_EQ(Bits(uyvy[0]), Bits(ordered)) << r;
    }
    EXPECT_GT(found, 0) << "no pixel shows the difference";
}

struct Call {
    const float* source;
    float* destination;
    std::int32_t count, bits, subsampled, filter, clamp;
    const float* matrix;
    std::vector<float> line;  // the line as the callback found it
};
std::vector<Call>* gCalls = nullptr;

void Record(const float* source, float* destination, std::int32_t count, std::int32_t bits, std::int32_t subsampled,
            std::int32_t filter, std::int32_t clamp, const float* matrix)
{
    gCalls->push_back({source, destination, count, bits, subsampled, filter, clamp, matrix,
                       std::vector<float>(source, source + 4 * std::max(count, 0))});
}

// The callback sees every converted line once, after it is written, with
// the family's bits and the 4:2:2 flags of the layout; also for a width of 0
// or less, never for an empty band.
TEST(ImportKernel, CallbackContract)
{
    for (int family : kAllFamilies) {
        const QemRenderImportFamily* kernels = QemRenderImportTable::Family(family);
        ASSERT_NE(kernels, nullptr);
        const int bits = QemRenderFormat::SampleBits(family);
        for (int layout : {1, 2, 3, 4, 5, 12}) {
            for (int width : {4, 3, 0, -2}) {
                SCOPED_TRACE(testing::Message() << family << " " << layout << " " << width);
                const int height = 5;
                std::vector<std::uint8_t> src(
                    std::size_t(ImageBytes(family, layout, std::max(width, 0), height, 0, 0)) + 1, 0x5a);
                std::vector<float> dst(std::size_t(std::max(width, 0)) * height * 4);
                std::vector<Call> calls;
                gCalls = &calls;
                kernels->chroma[layout](dst.data(), src.data(), width, height, 0, 1, 4, 0, kIdentity, Record);
                ASSERT_EQ(calls.size(), 3u);
                for (int i = 0; i < 3; ++i) {
                    const Call& call = calls[i];
                    float* line = dst.data() + std::size_t(1 + i) * std::max(width, 0) * 4;
                    EXPECT_EQ(call.source, line);
                    EXPECT_EQ(call.destination, line);
                    EXPECT_EQ(call.count, width);
                    EXPECT_EQ(call.bits, bits);
                    const int s = layout <= 3 ? 1 : 0;
                    EXPECT_EQ(call.subsampled, s);
                    EXPECT_EQ(call.filter, s);
                    EXPECT_EQ(call.clamp, 0);
                    EXPECT_EQ(call.matrix, kIdentity);
                    if (width > 0) {
                        // Written before the call: the last pixel holds its
                        // stored luma, not what the float image held before.
                        const float* last = call.line.data() + 4 * (width - 1);
                        EXPECT_NE(last[1], 0.0f);
                    }
                }
                calls.clear();
                kernels->chroma[layout](dst.data(), src.data(), width, height, 0, 3, 3, 0, kIdentity, Record);
                kernels->chroma[layout](dst.data(), src.data(), width, height, 0, 4, 2, 0, kIdentity, Record);
                EXPECT_TRUE(calls.empty());
                gCalls = nullptr;
            }
        }
    }
}

// Bands [0, k) and [k, h) on two threads give the bytes of one call.
TEST(ImportKernel, BandsOnTwoThreadsEqualOneCall)
{
    std::mt19937 random(75);
    const int width = 333, height = 37;
    for (int code : {0x0201, 0x10203, 0x0506, 0x060b, 0x1107, 0x100c, 0x0214}) {
        for (std::uint32_t flags : {0u, 1u, 0x100u, 0x200u}) {
            const int family = (code >> 8) & 0xff, layout = code & 0xff;
            std::vector<std::uint8_t> src(
                std::size_t(ImageBytes(family, layout >= 17 ? 12 : layout, width, height, 0, flags)));
            for (auto& b : src)
                b = std::uint8_t(random());
            std::vector<float> whole(std::size_t(width) * height * 4), banded(whole.size());
            ASSERT_EQ(qemrender_import_dispatch(src.data(), whole.data(), width, height, 0, height, 0, code, flags,
                                                Matrix709()),
                      1);
            const int k = 1 + int(random() % (height - 1));
            std::thread upper([&] {
                qemrender_import_dispatch(src.data(), banded.data(), width, height, 0, k, 0, code, flags, Matrix709());
            });
            std::thread lower([&] {
                qemrender_import_dispatch(src.data(), banded.data(), width, height, k, height, 0, code, flags,
                                          Matrix709());
            });
            upper.join();
            lower.join();
            EXPECT_EQ(std::memcmp(whole.data(), banded.data(), whole.size() * 4), 0)
                << std::hex << code << " " << flags;
        }
    }
}

// First and last are clamped to the image: nothing outside it is touched.
TEST(ImportKernel, BandOutsideTheImageIsClamped)
{
    const int width = 8, height = 4;
    for (int code : {0x020b, 0x0501, 0x110c}) {
        const int family = (code >> 8) & 0xff, layout = code & 0xff;
        const std::int64_t bytes = ImageBytes(family, layout, width, height, 0, 0);
        GuardedBuffer src{std::size_t(bytes)};
        std::memset(src.Data(), 0x33, std::size_t(bytes));
        GuardedBuffer dst(std::size_t(width) * height * 16);
        std::vector<float> want(std::size_t(width) * height * 4);
        ASSERT_EQ(ReferenceImport(src.Data(), want.data(), width, height, 0, height, 0, code, 1, Matrix709()), 1);
        for (auto [first, last] : {std::pair{-5, 99}, {-2147483647 - 1, 2147483647}}) {
            std::memset(dst.Data(), 0, dst.Size());
            ASSERT_EQ(qemrender_import_dispatch(src.Data(), dst.Floats(), width, height, first, last, 0, code, 1,
                                                Matrix709()),
                      1);
            EXPECT_EQ(std::memcmp(dst.Floats(), want.data(), want.size() * 4), 0) << std::hex << code;
        }
    }
}

// Stored lines more than 2 GiB into the image, and float lines more than
// 2^31 floats into it, are addressed without overflow.
TEST(ImportKernel, LinesBeyondTwoGigabytes)
{
    // Stored side: three lines 1.5 GiB apart; only the last is touched.
    const std::int64_t pitch = 0x60000000;
    const std::size_t srcBytes = std::size_t(pitch) * 3;
    void* srcMap = mmap(nullptr, srcBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (srcMap == MAP_FAILED)
        GTEST_SKIP() << "no address space for 4.5 GiB";
    auto* src = static_cast<std::uint8_t*>(srcMap);
    for (int x = 0; x < 16; ++x)
        src[2 * pitch + x] = std::uint8_t(10 + x);
    std::vector<float> out(16 * 3 * 4, -1.0f);
    ASSERT_EQ(qemrender_import_dispatch(src, out.data(), 16, 3, 2, 3, int(pitch), 0x020d, 0, kIdentity), 1);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(out[(2 * 16 + x) * 4], S8(10 + x));
    // Bottom-up: image line 0 is the stored line at 3 GiB.
    ASSERT_EQ(qemrender_import_dispatch(src, out.data(), 16, 3, 0, 1, int(pitch), 0x1020d, 0, kIdentity), 1);
    EXPECT_EQ(out[15 * 4], S8(25));
    munmap(srcMap, srcBytes);

    // Float side: line 600 of lines of 2^20 pixels starts at 2.4 * 2^30 floats.
    const int width = 1 << 20, line = 600;
    const std::size_t dstBytes = std::size_t(width) * 16 * (line + 1);
    void* dstMap = mmap(nullptr, dstBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (dstMap == MAP_FAILED)
        GTEST_SKIP() << "no address space for 9.4 GiB";
    std::vector<std::uint8_t> stored(std::size_t(width) * (line + 1), 0);
    stored[std::size_t(width) * line + width - 1] = 255;
    auto* dst = static_cast<float*>(dstMap);
    ASSERT_EQ(qemrender_import_dispatch(stored.data(), dst, width, line + 1, line, line + 1, 0, 0x020d, 0, kIdentity),
              1);
    EXPECT_EQ(dst[(std::size_t(line) * width + width - 1) * 4], 1.0f);
    EXPECT_EQ(dst[std::size_t(line) * width * 4], 0.0f);
    munmap(dstMap, dstBytes);
}

}  // namespace

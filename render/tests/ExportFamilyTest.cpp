// Export row kernels of the 10-bit, 12-bit, 16-bit and float storage
// families: the quantisers, golden bytes of every packing, which bytes a
// line that ends inside a unit writes, twin layouts and byte-swapped twin
// families, derived pitches, and sweeps of every kernel against the test
// model over buffers that end at an inaccessible page; bands on threads and
// the vector paths against one call and the plain loops.
#include "render/QemRenderExport.h"
#include "render/QemRenderExportTable.h"
#include "render/qemrender.h"

#include "testing/render/ExportReference.h"
#include "testing/render/GuardedBuffer.h"
#include "testing/render/PixelReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qemrendertest;
using Bytes = std::vector<std::uint8_t>;

const float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};
const std::vector<int> kLayouts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 18, 19, 20};
const std::vector<int> kFamilies = {0x01, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                                    0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12};
const float kNan = std::numeric_limits<float>::quiet_NaN();

const float* RgbToYcc()
{
    return qemrender_get_colormatrix(1, 3);
}

// Lines [first, last) of a height-line image into a buffer of bytes filled
// with canary.
Bytes Export(int code, std::uint32_t flags, const std::vector<float>& src, int width, int height, int pitch,
             std::size_t bytes, std::uint8_t canary = 0xaa, const float* matrix = kIdentity, int first = 0,
             int last = -1)
{
    Bytes dst(bytes, canary);
    EXPECT_EQ(qemrender_export_dispatch(src.data(), dst.data(), width, height, first, last < 0 ? height : last,
                                        pitch, code, flags, matrix),
              1)
        << std::hex << code;
    return dst;
}

// The bytes a call writes: those that come out alike over two canaries.
std::vector<int> Written(int code, std::uint32_t flags, const std::vector<float>& src, int width, int height,
                         int pitch, std::size_t bytes, int first = 0, int last = -1)
{
    const Bytes a = Export(code, flags, src, width, height, pitch, bytes, 0xaa, kIdentity, first, last);
    const Bytes b = Export(code, flags, src, width, height, pitch, bytes, 0x55, kIdentity, first, last);
    std::vector<int> written;
    for (std::size_t i = 0; i < bytes; ++i)
        if (a[i] == b[i])
            written.push_back(int(i));
    return written;
}

std::vector<int> Ranges(std::initializer_list<std::pair<int, int>> ranges)
{
    std::vector<int> out;
    for (auto [from, to] : ranges)
        for (int i = from; i <= to; ++i)
            out.push_back(i);
    return out;
}

std::vector<float> Pixels(int width, int height, std::uint32_t seed, float low = -0.05f, float high = 1.05f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(low, high);
    std::vector<float> src(std::size_t(width) * height * 4);
    for (float& f : src)
        f = value(random);
    return src;
}

std::size_t LineSize(int code, int width, int height, std::uint32_t flags, int pitch = 0)
{
    return std::size_t(ImageBytes((code >> 8) & 0xff, code & 0xff, width, height, pitch, flags));
}

TEST(ExportFamily, Quantisers)
{
    // k / max stores k for every k: one line of layout 13 holds them all.
    for (int family : {0x09, 0x0a, 0x0d, 0x0f, 0x10, 0x11}) {
        const std::uint32_t max = MaxValue(family);
        const int width = int(max) + 1;
        std::vector<float> src(std::size_t(width) * 4, 0.0f);
        for (int k = 0; k < width; ++k)
            src[4 * k + 3] = float(k) / float(max);
        const int code = family << 8 | 13;
        const Bytes out = Export(code, 0, src, width, 1, 0, LineSize(code, width, 1, 0));
        for (int k = 0; k < width; ++k)
            ASSERT_EQ(ReadValue(family, out.data(), std::int64_t(out.size()), k), std::uint32_t(k))
                << std::hex << family << std::dec << " k " << k;
    }
    struct Case {
        int family;
        float v;
        std::uint32_t stored;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0x09, 0.25f, 256}, {0x09, 0.75f, 767}, {0x09, 0.5f, 512}, {0x09, 0.5f / 1023, 1}, {0x09, 0.49f / 1023, 0},
        {0x04, 1.0f, 1023}, {0x05, 3.0f, 1023}, {0x0b, -0.1f, 0}, {0x0c, -0.0f, 0}, {0x07, kNan, 0},
        {0x08, 1e37f, 1023}, {0x0a, inf, 1023}, {0x06, 0.2f, 205}, {0x0a, 1.0f / 1023, 1},
        {0x0d, 0.25f, 1024}, {0x0d, 0.5f, 2048}, {0x0e, 1.0f, 4095}, {0x0f, 100.49f / 4095, 100},
        {0x0f, 100.51f / 4095, 101}, {0x0e, kNan, 0}, {0x0d, -inf, 0}, {0x0e, 1.1f, 4095},
        {0x10, 0.25f, 16384}, {0x11, 0.5f, 32768}, {0x10, 1.5f, 65535}, {0x11, kNan, 0}, {0x10, -0.5f, 0},
    };
    for (const Case& c : cases) {
        const int code = c.family << 8 | 13;
        const Bytes out = Export(code, 0, {0, 0, 0, c.v}, 1, 1, 0, LineSize(code, 1, 1, 0));
        EXPECT_EQ(ReadValue(c.family, out.data(), std::int64_t(out.size()), 0), c.stored)
            << std::hex << c.family << std::dec << " " << c.v;
        EXPECT_EQ(ExportSample(c.family, c.v), c.stored) << std::hex << c.family << std::dec << " " << c.v;
    }
}

// Bytes of one line of height 1 with the derived pitch; -1 is a byte that
// keeps its contents (0xaa).
struct Golden {
    int code;
    std::uint32_t flags;
    std::vector<float> pixels;
    std::vector<int> bytes;
};

constexpr int X = -1;

std::vector<int> Le(std::initializer_list<std::uint32_t> words)
{
    std::vector<int> out;
    for (std::uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            out.push_back(int(w >> (8 * b) & 0xff));
    return out;
}

TEST(ExportFamily, GoldenBytes)
{
    const float k10 = 1.0f / 1023, k12 = 1.0f / 4095, k16 = 1.0f / 65535;
    const std::vector<float> rgbHalf = {1.0f, 0.5f, 0.0f, 0.0f};
    const std::vector<float> rgbQuarter = {1.0f, 0.5f, 0.25f, 0.0f};
    // v210: pixel i holds (100 + i, 200 + i, 300 + i) / 1023 in slots 0 to 2.
    std::vector<float> six;
    for (int i = 0; i < 6; ++i)
        six.insert(six.end(), {(100.0f + i) / 1023, (200.0f + i) / 1023, (300.0f + i) / 1023, 0.0f});
    const std::vector<Golden> cases = {
        {0x0407, 0x200, rgbHalf, {0xff, 0x80, 0x00, 0x03}},
        {0x0901, 0x200, six,
         Le({100 | 200 << 10 | 300 << 20, 201 | 102 << 10 | 202 << 20, 302 | 203 << 10 | 104 << 20,
             204 | 304 << 10 | 205 << 20})},
        {0x0b07, 0x200, rgbHalf, {0x00, 0x08, 0x03, 0xff}},
        {0x0c07, 0x200, rgbHalf, {0x3f, 0xf8, 0x00, 0x00}},
        {0x0b06, 0x200, rgbHalf, {0x3f, 0xf8, 0x00, 0x00}},
        {0x0c06, 0x200, rgbHalf, {0x00, 0x08, 0x03, 0xff}},
        {0x0b0d, 0, {0, 0, 0, 1 * k10, 0, 0, 0, 2 * k10, 0, 0, 0, 3 * k10}, {0x00, 0x30, 0x08, 0x01}},
        {0x0c0d, 0, {0, 0, 0, 1 * k10, 0, 0, 0, 2 * k10, 0, 0, 0, 3 * k10}, {0x00, 0x10, 0x08, 0x03}},
        {0x0a0d, 0, {0, 0, 0, 1 * k10, 0, 0, 0, 2 * k10, 0, 0, 0, 3 * k10}, {0x03, 0x08, 0x10, 0x00}},
        {0x0507, 0x200, rgbQuarter, {0xff, 0xe0, 0x04, 0x00}},
        {0x0607, 0x200, rgbQuarter, {0x40, 0x20, 0x0f, 0xfc}},
        {0x0506, 0x200, rgbQuarter, {0x40, 0x20, 0x0f, 0xfc}},
        {0x0707, 0x200, rgbQuarter, {0x00, 0x04, 0xe0, 0xff}},
        {0x0807, 0x200, rgbQuarter, {0xfc, 0x0f, 0x20, 0x40}},
        {0x070d, 0, {0, 0, 0, 1.0f, 0, 0, 0, 0.0f, 0, 0, 0, 0.5f}, {0x00, 0x08, 0xc0, 0xff}},
        {0x080d, 0, {0, 0, 0, 1.0f, 0, 0, 0, 0.0f, 0, 0, 0, 0.5f}, {0xfc, 0x0f, 0x00, 0x80}},
        {0x0704, 0x200, {0.5f, 1.0f, 0.0f, 0.0f}, {0x00, 0xf0, 0x3f, 0x80}},
        {0x0804, 0x200, {0.5f, 1.0f, 0.0f, 0.0f}, {0x00, 0xf8, 0x3f, 0x00}},
        {0x090d, 0, {0, 0, 0, 0.0f, 0, 0, 0, 0.5f, 0, 0, 0, 1.0f}, {0x00, 0x00, 0xf8, 0x3f}},
        {0x0907, 0x200, {1, 0, 0, 0}, {0xff, 0x03, 0x00, 0x00}},
        {0x0906, 0x200, {1, 0, 0, 0}, {0x00, 0x00, 0xf0, 0x3f}},
        // Family 0x0a: a line that ends inside a word writes its top bytes only.
        {0x0a08, 0x200, {1 * k10, 2 * k10, 3 * k10, 4 * k10}, {0x02, 0x0c, 0x40, 0x00, X, X, 0x10, 0x00}},
        {0x0a01, 0x200, {1 * k10, 2 * k10, 3 * k10, 0, 0, 4 * k10, 0, 0}, {0x03, 0x08, 0x10, 0x00, X, X, 0x40, 0x00}},
        // 12 bits, most significant bit first, and in words.
        {0x0d0d, 0, {0, 0, 0, 0x123 * k12, 0, 0, 0, 0x456 * k12, 0, 0, 0, 0x789 * k12},
         {0x12, 0x34, 0x56, 0x78, 0x90, X, X, X}},
        {0x0d06, 0x200, {0x123 * k12, 0x456 * k12, 0x789 * k12, 0}, {0x78, 0x94, 0x56, 0x12, 0x30, X, X, X}},
        {0x0f0d, 0, {0, 0, 0, 0x123 * k12, 0, 0, 0, 0x456 * k12}, {0x23, 0x61, 0x45, X}},
        {0x0e0d, 0, {0, 0, 0, 0x123 * k12, 0, 0, 0, 0x456 * k12}, {X, 0x45, 0x61, 0x23}},
        // 16 bits.
        {0x1107, 0x200, {0x1234 * k16, 0x5678 * k16, 0x9abc * k16, 0}, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, X, X}},
        {0x1007, 0x200, {0x1234 * k16, 0x5678 * k16, 0x9abc * k16, 0}, {0x34, 0x12, 0x78, 0x56, 0xbc, 0x9a, X, X}},
        // Floats, unclamped.
        {0x1207, 0x200, {0.25f, 0.5f, 0.75f, 1.0f},
         {0x3e, 0x80, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00, 0x3f, 0x40, 0x00, 0x00}},
        {0x0107, 0x200, {0.25f, 0.5f, 0.75f, 1.0f},
         {0x00, 0x00, 0x80, 0x3e, 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x40, 0x3f}},
        {0x120d, 0, {0, 0, 0, 1.0f, 0, 0, 0, 0.5f}, {0x3f, 0x80, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00}},
        {0x010d, 0, {0, 0, 0, -0.25f}, {0x00, 0x00, 0x80, 0xbe}},
        {0x0107, 0x200, {2.0f, -1.0f, kNan, 0}, {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x80, 0xbf, 0x00, 0x00, 0xc0, 0x7f}},
    };
    for (const Golden& c : cases) {
        const int width = int(c.pixels.size() / 4);
        const Bytes out = Export(c.code, c.flags, c.pixels, width, 1, 0, c.bytes.size());
        std::vector<int> got(out.begin(), out.end());
        std::vector<int> want = c.bytes;
        for (int& b : want)
            if (b == X)
                b = 0xaa;
        EXPECT_EQ(got, want) << std::hex << "code " << c.code;
    }
}

// Which bytes a line writes when its values end inside a unit, and that no
// byte past max(bare length, pitch) is written.
TEST(ExportFamily, PartialUnits)
{
    struct Case {
        int code;
        int width;
        std::uint32_t flags;
        int pitch;
        int height;
        std::vector<int> written;
    };
    const std::vector<Case> cases = {
        // Family 0x04: the high bytes of the values and the fourth byte.
        {0x0408, 4, 0x200, 0, 1, Ranges({{0, 20}, {23, 23}})},
        {0x040b, 4, 0x200, 0, 1, Ranges({{0, 20}, {23, 23}})},
        {0x0401, 8, 0x200, 0, 1, Ranges({{0, 20}, {23, 23}})},
        {0x0401, 10, 0x200, 0, 1, Ranges({{0, 25}, {27, 27}})},
        // Word families: the bytes of the word's fields that hold values.
        {0x090b, 4, 0x200, 0, 1, Ranges({{0, 21}})},
        {0x0901, 8, 0x200, 0, 1, Ranges({{0, 21}})},
        {0x0901, 10, 0x200, 0, 1, Ranges({{0, 26}})},
        {0x0508, 1, 0x200, 0, 1, Ranges({{0, 5}})},
        {0x0608, 1, 0x200, 0, 1, Ranges({{0, 3}, {6, 7}})},
        {0x0708, 1, 0x200, 0, 1, Ranges({{0, 3}, {6, 7}})},
        {0x0808, 1, 0x200, 0, 1, Ranges({{0, 5}})},
        {0x0501, 2, 0x200, 0, 1, Ranges({{0, 5}})},
        {0x0601, 2, 0x200, 0, 1, Ranges({{0, 3}, {6, 7}})},
        {0x0701, 2, 0x200, 0, 1, Ranges({{0, 3}, {6, 7}})},
        {0x0801, 2, 0x200, 0, 1, Ranges({{0, 5}})},
        {0x0b0b, 1, 0x200, 0, 1, Ranges({{0, 3}, {6, 7}})},
        {0x0c0b, 1, 0x200, 0, 1, Ranges({{0, 5}})},
        {0x0b08, 2, 0x200, 0, 1, Ranges({{0, 7}, {9, 11}})},
        {0x0c08, 2, 0x200, 0, 1, Ranges({{0, 10}})},
        {0x0a0d, 4, 0, 0, 1, Ranges({{0, 3}, {6, 7}})},
        {0x0a0d, 5, 0, 0, 1, Ranges({{0, 3}, {5, 7}})},
        // One-value layouts of the other 10-bit families: whole words.
        {0x090d, 4, 0, 0, 1, Ranges({{0, 7}})},
        {0x040c, 4, 0, 0, 1, Ranges({{0, 7}})},
        {0x0c14, 1, 0, 0, 1, Ranges({{0, 3}})},
        // 12 bits.
        {0x0d0d, 3, 0, 0, 1, Ranges({{0, 4}})},
        {0x0e0d, 2, 0, 0, 1, Ranges({{1, 3}})},
        {0x0e06, 1, 0x200, 0, 1, Ranges({{0, 3}, {7, 7}})},
        {0x0e05, 1, 0x200, 0, 1, Ranges({{0, 3}, {6, 7}})},
        {0x0f06, 1, 0x200, 0, 1, Ranges({{0, 4}})},
        {0x0f05, 1, 0x200, 0, 1, Ranges({{0, 5}})},
        // Every pixel of a row is written, also the 25th of layout 13 and
        // the last two of a Bayer row.
        {0x0e0d, 25, 0, 0, 1, Ranges({{0, 35}, {38, 39}})},
        {0x0f0d, 25, 0, 0, 1, Ranges({{0, 37}})},
        {0x0f14, 8, 0, 0, 1, Ranges({{0, 11}})},
        {0x0e0c, 1, 0x200, 0, 1, Ranges({{2, 3}})},
        // A row whose last word would cross its pitch stores only the bytes
        // inside: flag 0x10 or a caller's pitch.
        {0x0a08, 1, 0x200, 6, 2, Ranges({{0, 3}, {6, 9}})},
        {0x0e0d, 3, 0x10, 0, 2, Ranges({{0, 3}, {5, 8}})},
        {0x040c, 4, 0x10, 0, 2, Ranges({{0, 5}, {6, 11}})},
        {0x0b01, 2, 0x210, 0, 2, Ranges({{0, 3}, {6, 9}})},
        {0x0901, 3, 0x200, 0, 1, Ranges({{0, 7}})},
    };
    for (const Case& c : cases) {
        const std::vector<float> src = Pixels(c.width, c.height, 5, 0.1f, 0.9f);
        const std::size_t bytes = LineSize(c.code, c.width, c.height, c.flags, c.pitch);
        EXPECT_EQ(Written(c.code, c.flags, src, c.width, c.height, c.pitch, bytes), c.written)
            << std::hex << "code " << c.code << std::dec << " width " << c.width;
        // The same on the line alone, at the end of an exact buffer.
        GuardedBuffer dst(bytes);
        EXPECT_EQ(qemrender_export_dispatch(src.data(), dst.Data(), c.width, c.height, 0, c.height, c.pitch, c.code,
                                            c.flags, kIdentity),
                  1);
    }
}

// Layouts that store the same words, and families that store the same words
// in another byte order.
TEST(ExportFamily, Twins)
{
    const int width = 48, height = 3;
    const std::vector<float> src = Pixels(width, height, 9);
    for (std::uint32_t flags : {0u, 0x200u}) {
        for (auto [a, b] : {std::pair{0x0506, 0x0607}, {0x0507, 0x0606}, {0x0706, 0x0807}, {0x0707, 0x0806},
                            {0x0b06, 0x0c07}, {0x0b07, 0x0c06}}) {
            const std::size_t bytes = LineSize(a, width, height, flags);
            EXPECT_EQ(Export(a, flags, src, width, height, 0, bytes, 0xaa, RgbToYcc()),
                      Export(b, flags, src, width, height, 0, bytes, 0xaa, RgbToYcc()))
                << std::hex << a << " " << b;
        }
        struct Swap {
            int a, b, size;
        };
        for (const Swap s : {Swap{0x05, 0x07, 4}, {0x06, 0x08, 4}, {0x0b, 0x09, 4}, {0x0c, 0x0a, 4}, {0x0e, 0x0f, 4},
                             {0x10, 0x11, 2}, {0x01, 0x12, 4}})
            for (int layout : kLayouts) {
                const int a = s.a << 8 | layout, b = s.b << 8 | layout;
                const std::size_t bytes = LineSize(a, width, height, flags);
                Bytes x = Export(a, flags, src, width, height, 0, bytes, 0xaa, RgbToYcc());
                const Bytes y = Export(b, flags, src, width, height, 0, bytes, 0xaa, RgbToYcc());
                for (std::size_t i = 0; i + s.size <= x.size(); i += s.size)
                    std::reverse(x.begin() + std::ptrdiff_t(i), x.begin() + std::ptrdiff_t(i + s.size));
                EXPECT_EQ(x, y) << std::hex << a << " " << b;
            }
    }
}

// The second of two lines starts at the derived pitch.
TEST(ExportFamily, DerivedPitches)
{
    struct Case {
        int code;
        int width;
        std::uint32_t flags;
        int pitch;
    };
    const Case cases[] = {
        {0x090d, 1920, 0, 2560}, {0x0908, 1920, 0, 10240}, {0x0901, 1920, 0, 5120}, {0x0903, 1920, 0, 7680},
        {0x0a0d, 1920, 0, 2560}, {0x0a01, 1920, 0, 5120}, {0x0a08, 1920, 0, 10240}, {0x0d0d, 1920, 0, 2880},
        {0x0d07, 1920, 0, 8640}, {0x100b, 1920, 0, 15360}, {0x050d, 2048, 0, 2732}, {0x050d, 2048, 0x10, 2731},
        {0x0608, 2048, 0, 10924}, {0x0708, 2048, 0x10, 10923}, {0x0801, 2048, 0, 5464}, {0x0401, 2048, 0x10, 5462},
        {0x0503, 2048, 0, 8192}, {0x0a0d, 2048, 0x10, 2731}, {0x0b01, 1280, 0, 3416}, {0x0c01, 1280, 0x10, 3414},
        {0x090c, 4, 0, 8}, {0x090c, 4, 0x10, 6}, {0x0908, 4, 0, 24}, {0x0908, 4, 0x10, 22}, {0x0901, 6, 0x10, 16},
        {0x0901, 4, 0, 12}, {0x0901, 4, 0x10, 11}, {0x0906, 5, 0, 20}, {0x040c, 3, 0, 4}, {0x040c, 4, 0x10, 6},
        {0x0401, 2, 0, 8}, {0x0508, 1, 0x10, 6}, {0x0814, 1, 0x10, 2}, {0x0e0d, 25, 0, 40}, {0x0f0d, 25, 0x10, 38},
        {0x0f07, 5, 0x10, 23}, {0x0f07, 5, 0, 24}, {0x0d06, 1, 0, 8}, {0x0d06, 1, 0x10, 5}, {0x0107, 3, 0x10, 36},
        {0x1201, 6, 0, 48}, {0x0103, 6, 0, 72}, {0x1103, 3, 0x10, 18},
    };
    for (const Case& c : cases) {
        const std::vector<float> src = Pixels(c.width, 2, 3, 0.1f, 0.9f);
        const std::vector<int> written =
            Written(c.code, c.flags | 0x200, src, c.width, 2, 0, LineSize(c.code, c.width, 2, c.flags), 1, 2);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.front(), c.pitch) << std::hex << "code " << c.code << std::dec << " width " << c.width;
    }
}

// One case through the dispatcher and the model, both buffers exactly as
// large as the rows and ending at an inaccessible page.
struct SweepCase {
    int code;
    int width;
    int height;
    std::uint32_t flags;
    int pitch;
    int first;
    int last;
};

// The last bytes of a guarded arena: they end right before the inaccessible
// page, as a buffer of exactly that size would. The sweeps take their two
// buffers per case from two arenas instead of mapping and unmapping two per
// case, which cost most of their time and far more on a loaded machine. A
// size beyond the arena gets a mapping of its own.
std::uint8_t* GuardedTail(GuardedBuffer& arena, std::size_t bytes, std::unique_ptr<GuardedBuffer>& own)
{
    if (bytes <= arena.Size())
        return arena.Data() + (arena.Size() - bytes);
    own = std::make_unique<GuardedBuffer>(bytes);
    return own->Data();
}

void CheckAgainstModel(const SweepCase& c, std::mt19937& random, const float* matrix)
{
    static GuardedBuffer srcArena(1 << 16), dstArena(1 << 16);
    const int family = (c.code >> 8) & 0xff, layout = c.code & 0xff;
    const std::size_t floats = std::size_t(c.width) * c.height * 4;
    std::unique_ptr<GuardedBuffer> ownSrc, ownDst;
    float* const src = reinterpret_cast<float*>(GuardedTail(srcArena, floats * 4, ownSrc));
    const std::uint32_t max = std::max<std::uint32_t>(MaxValue(family), 1023);
    std::uniform_real_distribution<float> value(-0.05f, 1.05f);
    for (std::size_t i = 0; i < floats; ++i) {
        const unsigned pick = random() % 64;
        src[i] = pick == 0   ? kNan
               : pick == 1 ? 1e37f
               : pick == 2 ? float(random() % (max + 1)) / float(max)
               : pick == 3 ? (float(random() % max) + 0.5f) / float(max)
                           : value(random);
    }
    const std::size_t bytes = std::size_t(ImageBytes(family, layout, c.width, c.height, c.pitch, c.flags));
    std::uint8_t* const dst = GuardedTail(dstArena, bytes, ownDst);
    std::memset(dst, 0xa5, bytes);
    Bytes want(bytes, 0xa5);
    const int expected =
        ReferenceExport(src, want.data(), c.width, c.height, c.first, c.last, c.pitch, c.code, c.flags, matrix);
    const int got =
        qemrender_export_dispatch(src, dst, c.width, c.height, c.first, c.last, c.pitch, c.code, c.flags, matrix);
    ASSERT_EQ(got, expected);
    for (std::size_t i = 0; i < bytes; ++i)
        if (dst[i] != want[i])
            FAIL() << "first difference at byte " << i << ": " << int(dst[i]) << " != " << int(want[i]);
}

// The sweeps run one family per test, so that each stays short on a loaded
// machine and CTest spreads them over the cores.
class ExportFamilySweep : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Families, ExportFamilySweep, testing::ValuesIn(kFamilies),
                         [](const testing::TestParamInfo<int>& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Family%02x", info.param);
                             return std::string(name);
                         });

TEST_P(ExportFamilySweep, EveryKernelMatchesTheModel)
{
    const int family = GetParam();
    std::mt19937 random(176 + family);
    for (int layout : kLayouts) {
        std::vector<int> widths = {1, 2, 3, 4, 5, 6, 7, 8};
        for (int i = 0; i < 6; ++i)
            widths.push_back(9 + int(random() % 42));
        for (int width : widths)
            for (std::uint32_t flags : {0u, 1u, 0x10u, 0x100u, 0x200u, 0x300u, 0x400u, 0x411u}) {
                const SweepCase c{family << 8 | layout, width, 3, flags, 0, 0, 3};
                SCOPED_TRACE(testing::Message()
                             << std::hex << "code " << c.code << " flags " << flags << std::dec << " width " << width);
                CheckAgainstModel(c, random, RgbToYcc());
                if (HasFatalFailure())
                    return;
            }
    }
}

// Callers' pitches (shorter than a line, odd, longer), the flip bit, bands
// that start or end outside the image, a matrix with gain and offsets.
TEST_P(ExportFamilySweep, PitchesFlipsAndBandsMatchTheModel)
{
    const int family = GetParam();
    std::mt19937 random(177 + family);
    const float offsets[14] = {0.9f, 0.1f, 0, 0, 0.8f, 0.1f, 0.2f, 0, 0.7f, 0.5f, 0.05f, -0.1f, 0.2f, 0.25f};
    for (int layout : kLayouts)
        for (int width : {1, 2, 5, 7, 26})
            for (std::uint32_t flags : {0u, 0x111u, 0x200u, 0x400u})
                for (int pitchExtra : {-1, -2, 0, 1, 5}) {
                    const std::int64_t bare = ReferenceLineBytes(family, layout, width);
                    const int pitch = pitchExtra == -1 ? 0 : int(std::max<std::int64_t>(1, bare + pitchExtra));
                    for (int flip : {0, 0x10000})
                        for (auto band : {std::pair{1, 3}, {-2, 9}}) {
                            const SweepCase c{
                                flip | family << 8 | layout, width, 4, flags, pitch, band.first, band.second};
                            SCOPED_TRACE(testing::Message()
                                         << std::hex << "code " << c.code << " flags " << flags << std::dec << " width "
                                         << width << " pitch " << pitch << " band " << band.first);
                            CheckAgainstModel(c, random, (pitchExtra & 1) ? offsets : RgbToYcc());
                            if (HasFatalFailure())
                                return;
                        }
                }
}

// Bands on several threads store the same bytes as one call, also where a
// row's last word is cut at an unpadded pitch.
TEST(ExportFamily, BandsOnThreadsEqualOneCall)
{
    const int width = 37, height = 23;
    const std::vector<float> src = Pixels(width, height, 78, 0.0f, 1.0f);
    for (int family : kFamilies)
        for (int layout : {1, 3, 5, 8, 12, 13, 18})
            for (std::uint32_t flags : {0u, 0x11u, 0x200u, 0x410u}) {
                const int code = family << 8 | layout;
                const std::size_t bytes = LineSize(code, width, height, flags);
                Bytes whole(bytes, 0x11), banded(bytes, 0x11);
                const int one = qemrender_export_dispatch(src.data(), whole.data(), width, height, 0, height, 0,
                                                          code, flags, RgbToYcc());
                std::vector<std::thread> threads;
                for (int t = 0; t < 4; ++t)
                    threads.emplace_back([&, t] {
                        qemrender_export_dispatch(src.data(), banded.data(), width, height, t * height / 4,
                                                  (t + 1) * height / 4, 0, code, flags, RgbToYcc());
                    });
                for (std::thread& t : threads)
                    t.join();
                EXPECT_EQ(whole, banded) << std::hex << code << " " << flags << " " << one;
            }
}

// The vector kernels against the plain ones over every loop and remainder.
TEST(ExportFamily, VectorPathsEqualThePlainLoops)
{
    std::mt19937 random(79);
    for (int family : kFamilies)
        for (int layout : kLayouts)
            for (std::uint32_t flags : {0u, 0x100u, 0x200u, 0x400u})
                for (int width : {1, 2, 3, 5, 7, 8, 9, 16, 25, 95, 96, 97, 191, 1021}) {
                    const int code = family << 8 | layout;
                    std::vector<float> src(std::size_t(width) * 2 * 4);
                    std::uniform_real_distribution<float> value(-0.1f, 1.1f);
                    for (float& f : src)
                        f = random() % 50 == 0 ? kNan : value(random);
                    const std::size_t bytes = LineSize(code, width, 2, flags);
                    Bytes plain(bytes, 0x5a), fast(bytes, 0x5a);
                    for (auto [path, out] : {std::pair{QemRenderExportTable::Path::Plain, &plain},
                                             {QemRenderExportTable::Path::Best, &fast}}) {
                        const QemRenderExportTable::Kernel k = QemRenderExportTable::Find(code, flags, path);
                        if (k.chroma)
                            ASSERT_EQ(k.chroma(out->data(), src.data(), width, 2, 0, 0, 2, flags, RgbToYcc(),
                                               k.callback),
                                      1);
                        else if (k.matrix)
                            k.matrix(out->data(), src.data(), width, 2, 0, 0, 2, flags, RgbToYcc());
                        else if (k.single)
                            k.single(out->data(), src.data(), width, 2, 0, 0, 2, flags);
                    }
                    ASSERT_EQ(plain, fast) << std::hex << "code " << code << " flags " << flags << std::dec
                                           << " width " << width;
                }
}

// The float families store what they compute: no clamp before or after the
// matrix, the alpha row included, and layout 13 and the Bayer layouts store
// the source unchanged.
TEST(ExportFamily, FloatsAreStoredAsComputed)
{
    const float m[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 10, 20, 30, 40};
    auto floats = [](const Bytes& b) {
        std::vector<float> f(b.size() / 4);
        std::memcpy(f.data(), b.data(), f.size() * 4);
        return f;
    };
    const std::vector<float> px = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(floats(Export(0x010b, 0, px, 1, 1, 0, 16, 0xaa, m)),
              (std::vector<float>{0.1f + 10, 0.2f + 20, 0.3f + 30, 0.4f + 40}));
    const std::vector<float> wide = {2.0f, -0.5f, 1.5f, -3.0f, 0.25f, 0.5f, 0.75f, 2.0f};
    const float gain[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0, 0, 0};
    // Layout 3 without a callback: components as they are, alpha through the alpha row.
    EXPECT_EQ(floats(Export(0x0103, 0x200, wide, 2, 1, 0, 24, 0xaa, gain)),
              (std::vector<float>{2.0f, -0.5f, -6.0f, 1.5f, 0.5f, 4.0f}));
    EXPECT_EQ(floats(Export(0x010d, 0, wide, 2, 1, 0, 8)), (std::vector<float>{-3.0f, 2.0f}));
    EXPECT_EQ(floats(Export(0x0114, 0, wide, 2, 1, 0, 8)), (std::vector<float>{2.0f, 0.5f}));
    // Layout 12: row 1 of the matrix, or the copy callback's slot 1.
    EXPECT_EQ(floats(Export(0x010c, 0, wide, 2, 1, 0, 8, 0xaa, m)), (std::vector<float>{-0.5f + 20, 0.5f + 20}));
    EXPECT_EQ(floats(Export(0x010c, 0x200, wide, 2, 1, 0, 8, 0xaa, m)), (std::vector<float>{-0.5f, 0.5f}));
    // A NaN passes through a matrix-free layout bit for bit.
    const Bytes nan = Export(0x010d, 0, {0, 0, 0, kNan}, 1, 1, 0, 4);
    std::uint32_t bits;
    std::memcpy(&bits, nan.data(), 4);
    const float q = kNan;
    std::uint32_t want;
    std::memcpy(&want, &q, 4);
    EXPECT_EQ(bits, want);
}

}  // namespace

// Export row kernels of the 8-bit family: the sample conversion, derived
// pitches, a sweep of every layout and chroma choice against the test model
// over buffers that end at an inaccessible page (bytes that must not be
// written keep a sentinel), Bayer phases, bands on several threads, and the
// vector paths against the plain loops.
#include "render/QemRenderExport.h"
#include "render/QemRenderExportTable.h"
#include "render/qemrender.h"

#include "testing/render/ExportReference.h"
#include "testing/render/GuardedBuffer.h"
#include "testing/render/PixelReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace qemrendertest;

const float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};
const std::vector<int> kExportLayouts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 18, 19, 20};

// RGB full range to YCbCr (stretched BT.601 levels): every layout runs a real matrix.
const float* RgbToYcc()
{
    return qemrender_get_colormatrix(1, 3);
}

std::vector<std::uint8_t> Export(int code, std::uint32_t flags, const std::vector<float>& src, int width,
                                 int height, int pitch, std::size_t bytes, const float* matrix = kIdentity)
{
    std::vector<std::uint8_t> dst(bytes, 0xee);
    EXPECT_EQ(qemrender_export_dispatch(src.data(), dst.data(), width, height, 0, height, pitch, code, flags, matrix),
              1);
    return dst;
}

TEST(ExportKernel, SampleConversion)
{
    // k / 255 (as the importer scales it, and as a division) stores k.
    for (int k = 0; k <= 255; ++k) {
        for (float v : {float(k) * (1.0f / 255.0f), float(k) / 255.0f}) {
            const std::vector<std::uint8_t> out = Export(0x020d, 0, {0, 0, 0, v}, 1, 1, 1, 1);
            ASSERT_EQ(out[0], k) << v;
        }
    }
    struct Case {
        float v;
        int byte;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case c : {Case{0.5f, 128}, {-0.2f, 0}, {3.0f, 255}, {1e37f, 255}, {nan, 0}, {-0.0f, 0}, {1.0f, 255},
                         {inf, 255}, {-inf, 0}, {-nan, 0}, {0.00196f, 0}, {0.00197f, 1}}) {
        const std::vector<std::uint8_t> out = Export(0x020d, 0, {0, 0, 0, c.v}, 1, 1, 1, 1);
        EXPECT_EQ(out[0], c.byte) << c.v;
        EXPECT_EQ(ExportSample(0x02, c.v), std::uint32_t(c.byte)) << c.v;
    }
}

TEST(ExportKernel, DerivedPitch)
{
    // Two lines of width 5; the second line starts at the derived pitch.
    struct Case {
        int layout;
        std::uint32_t flags;
        int pitch;
    };
    const Case cases[] = {
        {6, 0, 16}, {6, 0x10, 15}, {7, 0, 16}, {8, 0, 20}, {8, 0x10, 20}, {11, 0x10, 20}, {5, 0, 20},
        {5, 0x10, 20}, {12, 0, 8}, {12, 0x10, 5}, {13, 0, 8}, {17, 0x10, 5}, {1, 0, 12}, {1, 0x10, 10},
        {3, 0, 16}, {3, 0x10, 15},
    };
    std::vector<float> src(5 * 2 * 4, 0.0f);
    for (int i = 5 * 4; i < 10 * 4; ++i)
        src[i] = 1.0f;  // line 1 white
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> out = Export(0x0200 | c.layout, c.flags | 0x200, src, 5, 2, 0, 64);
        if (c.layout == 6 && c.pitch == 16) {
            EXPECT_EQ(out[15], 0xee);  // padding is not written
        }
        EXPECT_NE(out[c.pitch - 1], 255) << c.layout << " " << c.flags;
        EXPECT_EQ(out[c.pitch], 255) << c.layout << " " << c.flags;
        EXPECT_EQ(ReferencePitch(0x02, c.layout, 5, c.flags), c.pitch);
    }
}

// One case through the dispatcher and the model: the float image exactly
// width x height pixels and the stored image exactly its rows, each ending
// at an inaccessible page; every stored byte starts as a sentinel.
struct SweepCase {
    int code;
    int width;
    int height;
    std::uint32_t flags;
    int pitch;
    int first;
    int last;
};

void CheckAgainstModel(const SweepCase& c, std::mt19937& random, const float* matrix)
{
    const int family = (c.code >> 8) & 0xff, layout = c.code & 0xff;
    const std::size_t floats = std::size_t(c.width) * c.height * 4;
    GuardedBuffer src(floats * 4);
    // Mostly in range, with values outside [0, 1], NaN and exact halves.
    std::uniform_real_distribution<float> value(-0.05f, 1.05f);
    for (std::size_t i = 0; i < floats; ++i) {
        const unsigned pick = random() % 64;
        src.Floats()[i] = pick == 0   ? std::numeric_limits<float>::quiet_NaN()
                        : pick == 1 ? 1e37f
                        : pick == 2 ? float(random() % 256) / 255.0f
                        : pick == 3 ? (float(random() % 255) + 0.5f) / 255.0f
                                    : value(random);
    }
    const std::int64_t bytes = ImageBytes(family, layout, c.width, c.height, c.pitch, c.flags);
    GuardedBuffer dst{std::size_t(bytes)};
    std::memset(dst.Data(), 0xa5, dst.Size());
    std::vector<std::uint8_t> want(dst.Size(), 0xa5);
    const int expected = ReferenceExport(src.Floats(), want.data(), c.width, c.height, c.first, c.last, c.pitch,
                                         c.code, c.flags, matrix);
    const int got = qemrender_export_dispatch(src.Floats(), dst.Data(), c.width, c.height, c.first, c.last,
                                              c.pitch, c.code, c.flags, matrix);
    ASSERT_EQ(got, expected);
    for (std::size_t i = 0; i < dst.Size(); ++i)
        if (dst.Data()[i] != want[i])
            FAIL() << "first difference at byte " << i << ": " << int(dst.Data()[i]) << " != " << int(want[i]);
}

TEST(ExportKernel, EveryLayoutAndChoiceMatchesTheModel)
{
    std::mt19937 random(74);
    std::vector<int> widths;
    for (int w = 1; w <= 19; ++w)
        widths.push_back(w);
    widths.push_back(97);
    widths.push_back(1920);
    for (int layout : kExportLayouts)
        for (int width : widths)
            for (std::uint32_t flags : {0u, 1u, 0x10u, 0x100u, 0x200u, 0x300u, 0x400u, 0x411u}) {
                const int height = width == 1920 ? 2 : 3;
                const SweepCase c{0x0200 | layout, width, height, flags, 0, 0, height};
                SCOPED_TRACE(testing::Message() << std::hex << "code " << c.code << " flags " << flags << std::dec
                                                << " width " << width);
                CheckAgainstModel(c, random, RgbToYcc());
                if (HasFatalFailure())
                    return;
            }
}

// Callers' pitches (smaller than a line, odd, larger), the flip bit, bands
// that start or end outside the image.
TEST(ExportKernel, PitchesFlipsAndBandsMatchTheModel)
{
    std::mt19937 random(75);
    for (int layout : kExportLayouts)
        for (int width : {1, 2, 3, 5, 8, 33})
            for (std::uint32_t flags : {0u, 0x111u, 0x200u, 0x400u})
                for (int pitchExtra : {-1, -2, 0, 1, 7}) {
                    const std::int64_t bare = ReferenceLineBytes(0x02, layout, width);
                    const int pitch = pitchExtra == -1 ? 0 : int(std::max<std::int64_t>(1, bare + pitchExtra));
                    for (int flip : {0, 0x10000})
                        for (auto band : {std::pair{1, 3}, {-2, 9}, {3, 3}}) {
                            const SweepCase c{flip | 0x0200 | layout, width, 4, flags, pitch, band.first, band.second};
                            SCOPED_TRACE(testing::Message() << std::hex << "code " << c.code << " flags " << flags
                                                            << std::dec << " width " << width << " pitch " << pitch
                                                            << " band " << band.first << ".." << band.second);
                            CheckAgainstModel(c, random, RgbToYcc());
                            if (HasFatalFailure())
                                return;
                        }
                }
}

TEST(ExportKernel, BayerPhases)
{
    // R, G, B and alpha of a pixel as the samples 1, 2, 3, 4 (/ 255).
    auto image = [](int width, int height) {
        std::vector<float> src(std::size_t(width) * height * 4);
        for (std::size_t i = 0; i < src.size(); ++i)
            src[i] = float(i % 4 + 1) / 255.0f;
        return src;
    };
    using Bytes = std::vector<std::uint8_t>;
    const int R = 1, G = 2, B = 3;
    // Layout 17 (BGGR), 4 x 2.
    std::vector<float> src = image(4, 2);
    EXPECT_EQ(Export(0x0211, 0, src, 4, 2, 4, 8), (Bytes{B, G, B, G, G, R, G, R}));
    // Line 1 alone keeps the odd-line phase.
    Bytes dst(8, 0xee);
    ASSERT_EQ(qemrender_export_dispatch(src.data(), dst.data(), 4, 2, 1, 2, 4, 0x0211, 0, kIdentity), 1);
    EXPECT_EQ(dst, (Bytes{0xee, 0xee, 0xee, 0xee, G, R, G, R}));
    // Bottom-up: float line 0 lands in row 1 with the phase of line 0.
    EXPECT_EQ(Export(0x0211, 1, src, 4, 2, 4, 8), (Bytes{G, R, G, R, B, G, B, G}));
    EXPECT_EQ(Export(0x10211, 0, src, 4, 2, 4, 8), (Bytes{G, R, G, R, B, G, B, G}));
    // Odd width: every line starts its column phase anew.
    src = image(3, 2);
    EXPECT_EQ(Export(0x0211, 0x10, src, 3, 2, 0, 6), (Bytes{B, G, B, G, R, G}));
    // The other orders, first pixel of each of the two lines.
    struct Case {
        int layout;
        int even, odd;
    };
    for (const Case c : {Case{18, G, R}, {19, G, B}, {20, R, G}}) {
        const Bytes out = Export(0x0200 | c.layout, 0, image(4, 2), 4, 2, 4, 8);
        EXPECT_EQ(out[0], c.even) << c.layout;
        EXPECT_EQ(out[4], c.odd) << c.layout;
    }
}

// Bands on several threads store the same bytes as one call.
TEST(ExportKernel, BandsOnThreadsEqualOneCall)
{
    std::mt19937 random(76);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int code : {0x0201, 0x0203, 0x10205, 0x0206, 0x020b, 0x020c, 0x0212})
        for (std::uint32_t flags : {0u, 1u, 0x100u, 0x200u, 0x400u}) {
            const int width = 37, height = 23;
            std::vector<float> src(std::size_t(width) * height * 4);
            for (float& f : src)
                f = value(random);
            const std::size_t bytes = std::size_t(ImageBytes(0x02, code & 0xff, width, height, 0, flags));
            std::vector<std::uint8_t> whole(bytes, 0x11), banded(bytes, 0x11);
            ASSERT_EQ(qemrender_export_dispatch(src.data(), whole.data(), width, height, 0, height, 0, code, flags,
                                                RgbToYcc()),
                      1);
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&, t] {
                    qemrender_export_dispatch(src.data(), banded.data(), width, height, t * height / 4,
                                              (t + 1) * height / 4, 0, code, flags, RgbToYcc());
                });
            for (std::thread& t : threads)
                t.join();
            EXPECT_EQ(whole, banded) << std::hex << code << " " << flags;
        }
}

// The vector kernels against the plain ones, over lines long enough for
// every vector loop and every remainder.
TEST(ExportKernel, VectorPathsEqualThePlainLoops)
{
    std::mt19937 random(77);
    for (int layout : kExportLayouts)
        for (std::uint32_t flags : {0u, 0x100u, 0x200u, 0x400u})
            for (int width : {1, 2, 3, 4, 5, 7, 15, 16, 17, 31, 95, 96, 97, 190, 191, 1021}) {
                const int code = 0x0200 | layout;
                const std::size_t floats = std::size_t(width) * 2 * 4;
                std::vector<float> src(floats);
                std::uniform_real_distribution<float> value(-0.1f, 1.1f);
                for (float& f : src)
                    f = random() % 50 == 0 ? std::numeric_limits<float>::quiet_NaN() : value(random);
                const std::size_t bytes = std::size_t(ImageBytes(0x02, layout, width, 2, 0, flags));
                std::vector<std::uint8_t> plain(bytes, 0x5a), fast(bytes, 0x5a);
                for (auto [path, out] : {std::pair{QemRenderExportTable::Path::Plain, &plain},
                                         {QemRenderExportTable::Path::Best, &fast}}) {
                    const QemRenderExportTable::Kernel k = QemRenderExportTable::Find(code, flags, path);
                    if (k.chroma)
                        ASSERT_EQ(k.chroma(out->data(), src.data(), width, 2, 0, 0, 2, flags, RgbToYcc(), k.callback), 1);
                    else if (k.matrix)
                        k.matrix(out->data(), src.data(), width, 2, 0, 0, 2, flags, RgbToYcc());
                    else
                        k.single(out->data(), src.data(), width, 2, 0, 0, 2, flags);
                }
                ASSERT_EQ(plain, fast) << "layout " << layout << " flags " << std::hex << flags << std::dec
                                       << " width " << width;
            }
}

// Layout 3 takes its alpha from the source line, clamped, through the alpha
// row, whatever the callback; layout 13 stores slot 3 alone.
TEST(ExportKernel, AlphaRows)
{
    const float m[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0, 0, 0, 0.25f};
    const std::vector<float> src = {0.2f, 0.4f, 0.6f, 1.5f, 0.2f, 0.4f, 0.6f, 0.5f};
    for (std::uint32_t flags : {0u, 0x100u, 0x200u, 0x400u}) {
        const std::vector<std::uint8_t> out = Export(0x0203, flags, src, 2, 1, 0, 8, m);
        EXPECT_EQ(out[2], 191) << flags;  // 1.5 -> 1, * 0.5 + 0.25
        EXPECT_EQ(out[5], 128) << flags;  // 0.5 * 0.5 + 0.25
    }
    EXPECT_EQ(Export(0x020d, 0, {0, 0, 0, 0.4f}, 1, 1, 1, 1, m)[0], 102);
}

}  // namespace

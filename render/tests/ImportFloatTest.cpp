// Import of the float families 0x01 (little-endian) and 0x12 (big-endian):
// the stored float is the value, bit for bit where no arithmetic touches
// it; where a matrix or a filter meets a NaN the result is a NaN (payload
// not promised); derived pitches; sources at any alignment; the order of
// the luma sum.
#include "render/QemRenderFormat.h"
#include "render/QemRenderImport.h"
#include "render/qemrender.h"

#include "testing/render/GuardedBuffer.h"
#include "testing/render/PixelReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace qemrendertest;

const float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};
constexpr std::uint32_t kSentinel = 0x7fc0dead;

std::uint32_t Bits(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float Float(std::uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Stored floats of a family: little-endian or big-endian bytes.
std::vector<std::uint8_t> Store(int family, const std::vector<std::uint32_t>& values)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(std::uint8_t(family == 0x12 ? v >> (24 - 8 * i) : v >> (8 * i)));
    return bytes;
}

std::vector<float> Import(int code, std::uint32_t flags, const std::vector<std::uint8_t>& bytes, int width,
                          int height = 1, const float* matrix = kIdentity, int pitch = 0)
{
    GuardedBuffer src(bytes.size());
    std::memcpy(src.Data(), bytes.data(), bytes.size());
    std::vector<float> out(std::size_t(width) * height * 4, Float(kSentinel));
    EXPECT_EQ(qemrender_import_dispatch(src.Data(), out.data(), width, height, 0, height, pitch, code, flags, matrix),
              1)
        << std::hex << code << " " << flags;
    return out;
}

TEST(ImportFloat, StoredBytesAreTheFloat)
{
    struct Case {
        int code;
        std::vector<std::uint8_t> bytes;
        std::uint32_t value;
    };
    const Case cases[] = {
        {0x120d, {0x3f, 0x80, 0x00, 0x00}, 0x3f800000},  // 1.0
        {0x120d, {0x3f, 0x00, 0x00, 0x00}, 0x3f000000},  // 0.5
        {0x120d, {0x00, 0x00, 0x80, 0x3f}, 0x0000803f},  // little-endian 1.0 read big-endian: a subnormal
        {0x010d, {0x00, 0x00, 0x80, 0x3f}, 0x3f800000},
        {0x010d, {0x3f, 0x80, 0x00, 0x00}, 0x0000803f},
        {0x120d, {0xbf, 0x80, 0x00, 0x00}, 0xbf800000},  // -1.0
        {0x010d, {0x00, 0x00, 0xc0, 0x3f}, 0x3fc00000},  // 1.5
        {0x010d, {0x00, 0x00, 0x80, 0xbe}, 0xbe800000},  // -0.25
    };
    for (const Case& c : cases) {
        const std::vector<float> out = Import(c.code, 0, c.bytes, 1);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(Bits(out[s]), c.value) << std::hex << c.code << " slot " << s;
    }
    EXPECT_GT(Float(0x0000803f), 0.0f);
    EXPECT_LT(Float(0x0000803f), 1e-37f);
}

// NaNs (quiet and signalling, with payloads and either sign), infinities,
// -1.0, -0.0, subnormals and values far out of range reach the slots with
// their exact bits wherever no arithmetic touches them.
TEST(ImportFloat, SpecialValuesSurviveBitForBit)
{
    const std::vector<std::uint32_t> specials = {0x7fc00000, 0xffc00001, 0x7f800001, 0xff812345, 0x7fbfffff,
                                                 0x7f800000, 0xff800000, 0xbf800000, 0x80000000, 0x00000001,
                                                 0x807fffff, 0x7f7fffff, 0x40000000, 0x3f800000, 0x00000000,
                                                 0x7cf0bdc2};
    const int n = int(specials.size());
    for (int family : {0x01, 0x12}) {
        SCOPED_TRACE(family);
        // Layout 13: every value into all four slots, whatever the flags.
        for (std::uint32_t flags : {0u, 0x200u, 0x100u}) {
            const std::vector<float> out = Import(family << 8 | 13, flags, Store(family, specials), n);
            for (int x = 0; x < n; ++x)
                for (int s = 0; s < 4; ++s)
                    ASSERT_EQ(Bits(out[4 * x + s]), specials[x]) << x;
        }
        // Layouts 6 to 11 under flag 0x200: the stored components in their
        // slots (layouts 6 and 7 give alpha 1.0).
        static const int kSlot[12][4] = {{}, {}, {}, {}, {}, {}, {2, 1, 0, -1}, {0, 1, 2, -1},
                                         {3, 2, 1, 0}, {3, 0, 1, 2}, {2, 1, 0, 3}, {0, 1, 2, 3}};
        for (int layout = 6; layout <= 11; ++layout) {
            const int k = layout <= 7 ? 3 : 4;
            const int width = n / k;
            const std::vector<float> out = Import(family << 8 | layout, 0x200, Store(family, specials), width);
            for (int x = 0; x < width; ++x) {
                for (int j = 0; j < k; ++j)
                    ASSERT_EQ(Bits(out[4 * x + kSlot[layout][j]]), specials[k * x + j]) << layout << " " << x;
                if (k == 3)
                    ASSERT_EQ(out[4 * x + 3], 1.0f);
            }
        }
        // Layouts 4, 5 and 12 under 0x200 hand their stored values to a
        // callback that leaves them; 4:2:2 under 0x200 replicates chroma.
        const std::vector<float> y444 = Import(family << 8 | 5, 0x200, Store(family, specials), n / 4);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(Bits(y444[i]), specials[i]) << i;
        const std::vector<float> luma = Import(family << 8 | 12, 0x200, Store(family, specials), n);
        for (int x = 0; x < n; ++x)
            ASSERT_EQ(Bits(luma[4 * x + 1]), specials[x]) << x;
        const std::vector<float> uyvy = Import(family << 8 | 1, 0x200, Store(family, specials), n / 2);
        for (int p = 0; p < n / 4; ++p) {
            const std::uint32_t* v = &specials[4 * p];
            const float* even = &uyvy[8 * p];
            const float* odd = even + 4;
            EXPECT_EQ(Bits(even[0]), v[0]);
            EXPECT_EQ(Bits(even[1]), v[1]);
            EXPECT_EQ(Bits(even[2]), v[2]);
            EXPECT_EQ(Bits(odd[0]), v[0]);
            EXPECT_EQ(Bits(odd[1]), v[3]);
            EXPECT_EQ(Bits(odd[2]), v[2]);
        }
        // Layout 2 moves its luma as exactly.
        const std::vector<float> bare = Import(family << 8 | 2, 0x200, Store(family, specials), 2);
        EXPECT_EQ(Bits(bare[1]), specials[0]);
        EXPECT_EQ(Bits(bare[5]), specials[2]);
    }
}

// Where arithmetic meets special values, the result is what the
// single-precision formula gives, with any NaN standing for any other.
TEST(ImportFloat, ArithmeticOnSpecialValuesMatchesTheModel)
{
    const std::uint32_t specials[] = {0x7fc00000, 0xffc00001, 0x7f800001, 0x7f800000, 0xff800000, 0xbf800000,
                                      0x80000000, 0x00000001, 0x7f7fffff, 0x3f000000, 0x3e800000, 0x40400000};
    std::mt19937 random(78);
    const float wild[14] = {1e30f, -3, 0.1f, 7, 1e-30f, -0.3f, 2, 0, 2, 0.5f, 1e20f, -1, 0.25f, 3};
    for (const float* matrix : {kIdentity, qemrender_get_colormatrix(3, 1), wild})
        for (int family : {0x01, 0x12})
            for (int layout : kImportLayouts)
                for (std::uint32_t flags : {0u, 0x100u, 0x200u, 0x300u, 0x1u})
                    for (int width : {1, 2, 7, 8, 9, 33}) {
                        const int code = family << 8 | layout;
                        const int read = layout >= 17 ? 12 : layout;
                        const std::int64_t bytes = ImageBytes(family, read, width, 2, 0, flags);
                        GuardedBuffer src{std::size_t(bytes)};
                        std::uniform_real_distribution<float> value(-0.5f, 1.5f);
                        for (std::int64_t k = 0; k < bytes / 4; ++k) {
                            const std::uint32_t v = random() % 3 == 0 ? specials[random() % std::size(specials)]
                                                                      : Bits(value(random));
                            WriteValue(family, src.Data(), k, v);
                        }
                        std::vector<float> got(std::size_t(width) * 8, Float(kSentinel)), want = got;
                        ASSERT_EQ(qemrender_import_dispatch(src.Data(), got.data(), width, 2, 0, 2, 0, code, flags,
                                                            matrix),
                                  1);
                        ReferenceImport(src.Data(), want.data(), width, 2, 0, 2, 0, code, flags, matrix);
                        for (std::size_t i = 0; i < got.size(); ++i) {
                            const bool same = Bits(got[i]) == Bits(want[i]) ||
                                              (std::isnan(got[i]) && std::isnan(want[i]) &&
                                               Bits(got[i]) != kSentinel && Bits(want[i]) != kSentinel);
                            ASSERT_TRUE(same) << std::hex << code << " flags " << flags << std::dec << " width "
                                              << width << " float " << i << ": " << std::hex << Bits(got[i])
                                              << " != " << Bits(want[i]);
                        }
                    }
}

// Luma without a callback is row 1 of the matrix for neutral chroma summed
// as ((0.5 m3 + Y m4) + 0.5 m5) + m11, the order of every import family.
// (Listed as Y m4 + 0.5 m3 + ..., the first two terms only trade places,
// which single-precision addition does not notice; the grouping is what
// counts.)
TEST(ImportFloat, LumaSumsInTheSharedOrder)
{
    const float m[14] = {1, 0, 0, 0.3f, 1.0f / 3, 0.7f, 0, 0, 1, 1, 0, 0.1f, 0, 0};
    std::mt19937 random(80);
    std::uniform_real_distribution<float> value(-2.0f, 3.0f);
    int regrouped = 0;
    for (int i = 0; i < 400; ++i) {
        const float y = value(random);
        const float shared = ((0.5f * m[3] + y * m[4]) + 0.5f * m[5]) + m[11];
        regrouped += shared != (0.5f * m[3] + (y * m[4] + 0.5f * m[5])) + m[11];
        for (int family : {0x01, 0x12}) {
            const std::vector<float> out = Import(family << 8 | 12, 0, Store(family, {Bits(y)}), 1, 1, m);
            ASSERT_EQ(Bits(out[0]), Bits(shared)) << y;
            ASSERT_EQ(Bits(out[2]), Bits(shared)) << y;
            ASSERT_EQ(out[3], 0.5f);
        }
    }
    EXPECT_GT(regrouped, 0) << "no luma shows another grouping";
}

// Derived pitches of the float families: 4 bytes a value, never rounded,
// flag 0x10 or not; the second line is read there.
TEST(ImportFloat, DerivedPitches)
{
    struct Case {
        int layout, width, pitch;
    };
    for (const Case c : {Case{7, 3, 36}, {1, 6, 48}, {3, 6, 72}, {12, 3, 12}, {8, 3, 48}, {2, 5, 40}})
        for (int family : {0x01, 0x12})
            for (std::uint32_t flags : {0x200u, 0x210u}) {
                EXPECT_EQ(QemRenderFormat::DefaultPitch(family, c.layout, c.width, flags), c.pitch);
                // Two lines: the first all 0.25, the second all 0.75.
                std::vector<std::uint32_t> values(std::size_t(c.pitch / 4) * 2, Bits(0.25f));
                std::fill(values.begin() + c.pitch / 4, values.end(), Bits(0.75f));
                const std::vector<float> out = Import(family << 8 | c.layout, flags, Store(family, values), c.width, 2);
                const float* second = out.data() + std::size_t(c.width) * 4;
                EXPECT_EQ(second[1], 0.75f) << family << " layout " << c.layout;
                EXPECT_EQ(out[1], 0.25f);
            }
}

// A stored image that starts at any byte (one off alignment, or three)
// imports to the same floats, in every family.
TEST(ImportFloat, SourceAtAnyAlignment)
{
    std::mt19937 random(79);
    for (int family : kAllFamilies)
        for (int layout : {1, 3, 5, 7, 8, 12, 13}) {
            const int width = 203, height = 3;
            const std::int64_t bytes = ImageBytes(family, layout, width, height, 0, 0);
            std::vector<std::uint8_t> stored(std::size_t(bytes) + 3);
            for (auto& b : stored)
                b = std::uint8_t(random());
            std::vector<float> aligned;
            for (int offset : {0, 1, 3}) {
                GuardedBuffer src(std::size_t(bytes) + 64);
                const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(src.Data());
                std::uint8_t* at = src.Data() + (16 + offset - base % 16) % 16;
                std::memcpy(at, stored.data(), std::size_t(bytes));
                std::vector<float> out(std::size_t(width) * height * 4);
                ASSERT_EQ(qemrender_import_dispatch(at, out.data(), width, height, 0, height, 0, family << 8 | layout, 0,
                                                    qemrender_get_colormatrix(3, 1)),
                          1);
                if (offset == 0)
                    aligned = out;
                else
                    ASSERT_EQ(std::memcmp(out.data(), aligned.data(), out.size() * 4), 0)
                        << std::hex << family << " " << layout << " offset " << offset;
            }
        }
}

}  // namespace

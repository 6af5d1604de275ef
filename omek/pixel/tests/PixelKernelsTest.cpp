// Every AVX2 row kernel gives the bytes of its plain loop, over widths 1 to
// 67 and every alignment of its input and of its output (the output's on a
// 32-byte boundary among them, where kernels stream their stores).

#include "omek/pixel/OmekPixelKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

namespace K = OmekPixelKernels;
using Bytes = std::vector<unsigned char>;

// Random bytes with a share of the values at the ends of their range.
Bytes Random(std::size_t n, unsigned seed)
{
    // The engine is seeded by the caller, so a failing row comes back with the same bytes on the
    // next run.
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& b : bytes) {
        const unsigned r = random();
        // The low three bits choose the kind of value and bits 8 to 15 supply it, so a quarter of
        // the draws are forced to 0 or 255. For example r = 0x1234 has r % 8 = 4 and gives 0x12.
        b = static_cast<unsigned char>(r % 8 == 0 ? 0 : r % 8 == 1 ? 255 : r >> 8);
    }
    return bytes;
}

// Runs both forms of a row kernel on the same row at every alignment of
// input and output and compares the output buffers, guard bytes around the
// row included.
template <class Plain, class Vector>
void Compare(int inBytesPerPixel, int outBytesPerPixel, const Bytes& source, Plain plain, Vector vector)
{
    // GTEST_SKIP and the ASSERT macros return from this function only, so a caller's loop goes on
    // with its next combination. Both need a function that returns void.
    if (!K::HasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    // A window of the buffer that starts on a 32-byte boundary.
    auto window = [](Bytes& bytes) { return bytes.data() + (32 - reinterpret_cast<std::uintptr_t>(bytes.data()) % 32) % 32; };
    // The source must hold at least 67 pixels of inBytesPerPixel bytes, because each width copies
    // its row from the start of it.
    for (int width = 1; width <= 67; ++width)
        for (int shift = 0; shift < 16; ++shift) {
            // Since 5 is odd, the 16 shifts give 16 different output offsets, at most 30: shift 7
            // gives 35 % 32 = 3 and shift 13 gives 1. Shift 0 is the one that puts the row on the
            // 32-byte boundary itself.
            const int inShift = shift, outShift = (shift * 5) % 32;
            // The input ends where the row ends, so that a read beyond it
            // shows under AddressSanitizer.
            Bytes in(static_cast<std::size_t>(inBytesPerPixel) * width + inShift);
            std::memcpy(in.data() + inShift, source.data(), static_cast<std::size_t>(inBytesPerPixel) * width);
            // The 64 extra bytes hold the offset in front of the row and leave at least 34 guard
            // bytes behind it.
            const std::size_t span = static_cast<std::size_t>(outBytesPerPixel) * width + 64;
            // A further 32 bytes make up for the at most 31 that window skips. The two buffers may
            // be aligned differently by the allocator, so they are compared from window to window
            // and not from their first bytes.
            Bytes a(span + 32, 0xA5), b = a;
            plain(in.data() + inShift, window(a) + outShift, width);
            // A vector form that returns false fails here, before its untouched output could be
            // compared.
            ASSERT_TRUE(vector(in.data() + inShift, window(b) + outShift, width));
            ASSERT_TRUE(std::equal(window(a), window(a) + span, window(b))) << "width " << width << " shift " << shift;
        }
}

TEST(PixelKernels, SixteenBitLayouts)
{
    // 67 pixels of the widest layout, 8 bytes each; the narrower layouts use the start of the same
    // bytes.
    const Bytes source = Random(8 * 67, 1);
    for (auto layout : {K::Layout16::Mono, K::Layout16::Rgb, K::Layout16::Rgba, K::Layout16::Argb})
        for (bool bigEndian : {false, true}) {
            // Compare reports only width and shift, so the trace has to name the layout and the
            // byte order.
            SCOPED_TRACE(testing::Message() << static_cast<int>(layout) << " " << bigEndian);
            // Bytes per stored pixel: one, three or four samples of two bytes.
            const int stored = layout == K::Layout16::Mono ? 2 : layout == K::Layout16::Rgb ? 6 : 8;
            Compare(
                stored, 8, source,
                [&](const unsigned char* in, unsigned char* out, int w) {
                    K::Import16Plain(layout, bigEndian, in, reinterpret_cast<char*>(out), w);
                },
                [&](const unsigned char* in, unsigned char* out, int w) {
                    return K::Import16Avx2(layout, bigEndian, in, reinterpret_cast<char*>(out), w);
                });
            // Mono is compared on import only; the export below runs for the other three layouts.
            if (layout == K::Layout16::Mono)
                continue;
            // The sizes swap for the export: the same random bytes are now read as internal pixels
            // of four 16-bit samples.
            Compare(
                8, stored, source,
                [&](const unsigned char* in, unsigned char* out, int w) {
                    K::Export16Plain(layout, bigEndian, reinterpret_cast<const char*>(in), out, w);
                },
                [&](const unsigned char* in, unsigned char* out, int w) {
                    return K::Export16Avx2(layout, bigEndian, reinterpret_cast<const char*>(in), out, w);
                });
        }
}

TEST(PixelKernels, ThreeByteLayouts)
{
    const Bytes source = Random(8 * 67, 7);
    for (bool bgr : {false, true}) {
        SCOPED_TRACE(bgr ? "BGR" : "RGB");
        // The plain loops against the values the layouts define: 8-bit
        // samples shifted left by 8, A = 65535; exports take the high bytes.
        unsigned char pixel[8];
        // Compare shows only that two forms agree, so an error common to both would pass it. These
        // fixed values pin down the plain loop itself, and they are checked without AVX2 too.
        K::Import3x8Plain(bgr, source.data(), reinterpret_cast<char*>(pixel), 1);
        const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
        // The low byte of a sample comes first. Stored BGR bytes 10, 20, 30 have R at index 2,
        // which becomes the bytes 0, 30, that is 30 * 256 = 7680.
        const unsigned char expected[8] = {0, source[r], 0, source[1], 0, source[b], 0xFF, 0xFF};
        EXPECT_EQ(0, std::memcmp(pixel, expected, 8));
        unsigned char stored[3];
        K::Export3x8Plain(bgr, reinterpret_cast<const char*>(source.data()), stored, 1);
        // In an internal pixel the high bytes of R, G and B lie at 1, 3 and 5. BGR output
        // therefore begins with byte 5, and the alpha at 6 and 7 is dropped.
        EXPECT_EQ(stored[0], source[bgr ? 5 : 1]);
        EXPECT_EQ(stored[1], source[3]);
        EXPECT_EQ(stored[2], source[bgr ? 1 : 5]);
        Compare(
            3, 8, source,
            [&](const unsigned char* in, unsigned char* out, int w) {
                K::Import3x8Plain(bgr, in, reinterpret_cast<char*>(out), w);
            },
            [&](const unsigned char* in, unsigned char* out, int w) {
                return K::Import3x8Avx2(bgr, in, reinterpret_cast<char*>(out), w);
            });
        Compare(
            8, 3, source,
            [&](const unsigned char* in, unsigned char* out, int w) {
                K::Export3x8Plain(bgr, reinterpret_cast<const char*>(in), out, w);
            },
            [&](const unsigned char* in, unsigned char* out, int w) {
                return K::Export3x8Avx2(bgr, reinterpret_cast<const char*>(in), out, w);
            });
    }
}

TEST(PixelKernels, Floats)
{
    // Values around and outside 0..1, NaN, infinities and denormals.
    std::mt19937 random(2);
    // Four floats for each of 67 pixels; the form without alpha reads three to a pixel and uses
    // only the first 201.
    std::vector<float> values(4 * 67);
    // 0.99999994f is the largest float below 1. The last two entries come to about 0.5 and 1.5
    // when scaled by 65535, where rounding decides between neighbouring codes.
    const float special[] = {-0.5f,
                             0.0f,
                             -0.0f,
                             1.0f,
                             0.99999994f,
                             2.0f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::denorm_min(),
                             0.5f / 65535,
                             1.5f / 65535};
    // The 12 must equal the number of entries in special. With four floats to a pixel, taking
    // every third value moves the special ones through all four channels.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = i % 3 == 0 ? special[random() % 12] : std::uniform_real_distribution<float>(-0.1f, 1.1f)(random);
    for (bool bigEndian : {false, true}) {
        Bytes source(4 * values.size());
        // The bytes are cut from the bit pattern by shifts, so their order does not depend on the
        // host, and memcpy keeps the bits of a NaN. 1.0f is 0x3F800000: big-endian it is stored as
        // 3F 80 00 00, little-endian as 00 00 80 3F.
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &values[i], 4);
            for (int b = 0; b < 4; ++b)
                source[4 * i + b] = static_cast<unsigned char>(bits >> (bigEndian ? 24 - 8 * b : 8 * b));
        }
        for (bool alpha : {false, true})
            Compare(
                alpha ? 16 : 12, 8, source,
                [&](const unsigned char* in, unsigned char* out, int w) {
                    K::ImportFloatPlain(alpha, bigEndian, in, reinterpret_cast<char*>(out), w);
                },
                [&](const unsigned char* in, unsigned char* out, int w) {
                    return K::ImportFloatAvx2(alpha, bigEndian, in, reinterpret_cast<char*>(out), w);
                });
    }
    const Bytes image = Random(8 * 67, 3);
    // The float export takes no byte order, so it runs outside the loop above.
    for (bool alpha : {false, true})
        Compare(
            8, alpha ? 16 : 12, image,
            [&](const unsigned char* in, unsigned char* out, int w) {
                K::ExportFloatPlain(alpha, reinterpret_cast<const char*>(in), out, w);
            },
            [&](const unsigned char* in, unsigned char* out, int w) {
                return K::ExportFloatAvx2(alpha, reinterpret_cast<const char*>(in), out, w);
            });
}

// The float export's vector form against its plain loop on every 16-bit
// value (four to a pixel, so every sample of a row of 16384 pixels).
TEST(PixelKernels, EverySixteenBitValueExportsToTheSameFloat)
{
    if (!K::HasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    const int width = 65536 / 4;
    std::vector<std::uint16_t> image(65536);
    // The counter is wider than the samples, as a 16-bit one would wrap to 0 and never reach
    // 65536. Value v lands in pixel v / 4, channel v % 4.
    for (std::size_t v = 0; v < image.size(); ++v)
        image[v] = static_cast<std::uint16_t>(v);
    Bytes plain(16 * static_cast<std::size_t>(width)), vector(plain.size());
    // Alpha must be on: without it the fourth sample of each pixel, a quarter of all values, would
    // not be exported.
    K::ExportFloatPlain(true, reinterpret_cast<const char*>(image.data()), plain.data(), width);
    ASSERT_TRUE(K::ExportFloatAvx2(true, reinterpret_cast<const char*>(image.data()), vector.data(), width));
    // This compares bytes and not floats, so even 0 and -0 would count as different.
    EXPECT_EQ(plain, vector);
}

// The import coefficients of every standard and range, 8-bit and 16-bit.
std::vector<K::YuvToRgb> YuvCoefficients(bool eightBit)
{
    // The rows come in pairs, limited range first. A limited row is its full-range neighbour times
    // 1.164384, for example 1.370705 * 1.164384 = 1.596027.
    const double abcd[6][4] = {
        {1.596027, 0.391762, 0.812968, 2.017232}, {1.370705, 0.336455, 0.698196, 1.732446},
        {1.794107, 0.257985, 0.542583, 2.078705}, {1.540821, 0.221563, 0.465983, 1.785241},
        {1.792741, 0.213249, 0.532909, 2.112402}, {1.539648, 0.183143, 0.457675, 1.814180},
    };
    std::vector<K::YuvToRgb> out;
    for (int i = 0; i < 6; ++i) {
        const bool limited = i % 2 == 0;
        // The initialiser is positional, so its order must follow the fields of YuvToRgb. The
        // 16-bit offsets are the 8-bit ones times 256: 16 becomes 4096 and 128 becomes 32768.
        out.push_back({limited ? (eightBit ? 16 : 4096) : 0, eightBit ? 128 : 32768, eightBit ? 256 : 1,
                       limited ? 1.164384 : 1.0, abcd[i][0], abcd[i][1], abcd[i][2], abcd[i][3]});
    }
    return out;
}

TEST(PixelKernels, YuvImports)
{
    const Bytes source = Random(4 * 68, 4);
    // The coefficients have to match the sample size of the layout, since their offsets differ
    // between 8 and 16 bits.
    for (auto layout : {K::Yuv422::Uyvy8, K::Yuv422::Yuy2, K::Yuv422::Uyvy16Be})
        for (const K::YuvToRgb& k : YuvCoefficients(layout != K::Yuv422::Uyvy16Be)) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(layout) << " a " << k.a);
            // Two pixels share one pair of chroma samples, which averages two samples a pixel.
            const int bytes = layout == K::Yuv422::Uyvy16Be ? 4 : 2;
            // The vector form converts whole groups of 8 pixels; the plain
            // loop the rest, as the converters run them.
            Compare(
                bytes, 8, source,
                [&](const unsigned char* in, unsigned char* out, int w) {
                    K::ImportYuvPlain(layout, in, reinterpret_cast<char*>(out), w, k);
                },
                [&](const unsigned char* in, unsigned char* out, int w) {
                    // Width 67 gives done = 64, so the plain loop takes the last 3 pixels from
                    // input byte 64 * bytes and output byte 512. Below 8 pixels done is 0 and the
                    // plain loop converts the whole row, though the vector form must still return
                    // true.
                    const int done = w - w % 8;
                    if (!K::ImportYuvAvx2(layout, in, reinterpret_cast<char*>(out), w, k))
                        return false;
                    // done is a multiple of 8 and so even; the rest begins at a whole chroma pair.
                    K::ImportYuvPlain(layout, in + bytes * done, reinterpret_cast<char*>(out) + 8 * done, w - done, k);
                    return true;
                });
        }
}

TEST(PixelKernels, UnfilteredYuvExport)
{
    const Bytes image = Random(8 * 67, 5);
    // The luma weights of the first set sum to 0.858823 with offset 4096, a limited range; those
    // of the second sum to 1 with offset 0. The chroma weights sum to zero within rounding, which
    // leaves a grey at 32768.
    const K::RgbToYuv16 sets[] = {
        {{{0.256788, 0.504129, 0.097906}, {0.439216, -0.290993, -0.148223}, {0.439216, -0.367788, -0.071427}},
         {{0, 1, 2}, {2, 1, 0}, {0, 1, 2}},
         {4096, 32768, 32768}},
        {{{0.2126, 0.7152, 0.0722}, {0.511416, -0.117188, -0.394228}, {0.511416, -0.464522, -0.046894}},
         {{0, 1, 2}, {2, 0, 1}, {0, 1, 2}},
         {0, 32768, 32768}},
    };
    for (const K::RgbToYuv16& k : sets)
        Compare(
            8, 4, image,
            [&](const unsigned char* in, unsigned char* out, int w) {
                K::ExportYuv16BePlain(reinterpret_cast<const char*>(in), out, w, k);
            },
            [&](const unsigned char* in, unsigned char* out, int w) {
                // The same split as for the imports, with 8 bytes in and 4 out: at width 67 the
                // plain loop resumes at input byte 512 and output byte 256.
                const int done = w - w % 8;
                if (!K::ExportYuv16BeAvx2(reinterpret_cast<const char*>(in), out, w, k))
                    return false;
                K::ExportYuv16BePlain(reinterpret_cast<const char*>(in) + 8 * done, out + 4 * done, w - done, k);
                return true;
            });
}

TEST(PixelKernels, TenBitWords)
{
    // Compare is not used here, as unpacking may write behind its row. The skip therefore stands
    // in the test body and ends the whole test.
    if (!K::HasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    // A word of four bytes holds three samples, which take six bytes when unpacked.
    const Bytes words = Random(4 * 67, 8), samples = Random(6 * 67, 9);
    for (auto layout : {K::Word10::CineonBe, K::Word10::DpxBe, K::Word10::DpxLe})
        for (int count = 1; count <= 67; ++count)
            for (int shift = 0; shift < 16; ++shift) {
                SCOPED_TRACE(testing::Message()
                             << static_cast<int>(layout) << " words " << count << " shift " << shift);
                // Unpack: six bytes a word (two bytes of room behind them).
                Bytes in(4 * count + shift);
                std::memcpy(in.data() + shift, words.data(), 4 * count);
                Bytes a(6 * count + 2 + 32, 0xA5), b = a;
                // Multiplying by 3 modulo 16 visits all 16 output offsets in a different order
                // from the input shifts.
                K::Unpack10Plain(layout, in.data() + shift, a.data() + (shift * 3) % 16, count);
                ASSERT_TRUE(K::Unpack10Avx2(layout, in.data() + shift, b.data() + (shift * 3) % 16, count));
                // The comparison covers the guard bytes in front and the samples, and stops there
                // because the bytes behind may differ. With shift 5 and one word it spans 15 + 6 =
                // 21 bytes.
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 6 * count + (shift * 3) % 16));
                // Pack, truncating and rounding.
                for (bool round : {false, true}) {
                    Bytes from(6 * count + shift);
                    std::memcpy(from.data() + shift, samples.data(), 6 * count);
                    Bytes c(4 * count + 32, 0xA5), d = c;
                    K::Pack10Plain(layout, round, from.data() + shift, c.data() + (shift * 5) % 16, count);
                    ASSERT_TRUE(K::Pack10Avx2(layout, round, from.data() + shift, d.data() + (shift * 5) % 16, count));
                    // Packing has no such room: the whole buffers must agree, including at least
                    // 17 guard bytes behind the last word.
                    ASSERT_EQ(c, d) << round;
                }
            }
}

TEST(PixelKernels, FilteredYuvExport)
{
    const Bytes image = Random(8 * 67, 6);
    for (auto [standard, range] : {std::pair{601, 2}, {709, 1}, {240, 2}, {1931, 1}})
        for (bool alpha : {false, true})
            for (bool eightBit : {false, true})
                for (bool littleEndian : {false, true}) {
                    SCOPED_TRACE(testing::Message() << standard << " " << range << " alpha " << alpha << " 8-bit "
                                                    << eightBit << " le " << littleEndian);
                    const QemCore::Csc::Coeffs* c = QemCore::Csc::GetCoeffs(standard, range, 1);
                    // The coefficients are dereferenced below, so a missing set has to end the
                    // test here.
                    ASSERT_NE(c, nullptr);
                    const K::YuvFormat format{alpha, littleEndian, eightBit};
                    // Two samples a pixel, or three with alpha, of one or two bytes: 2, 3, 4 or 6
                    // bytes.
                    const int bytes = (eightBit ? 1 : 2) * (alpha ? 3 : 2);
                    // The vector form gets the full width, odd ones included, with no plain loop
                    // for a remainder.
                    Compare(
                        8, bytes, image,
                        [&](const unsigned char* in, unsigned char* out, int w) {
                            K::ExportYuvFilterRowPlain(reinterpret_cast<const char*>(in), out, w, *c, format);
                        },
                        [&](const unsigned char* in, unsigned char* out, int w) {
                            return K::ExportYuvFilterRowAvx2(reinterpret_cast<const char*>(in), out, w, *c, format);
                        });
                    // Rows of several chunks of pairs, ending inside a group of four.
                    const Bytes wide = Random(8 * 1920, 7);
                    // These widths are 257, 515 and 960 pairs, which leave 1, 3 and 0 pairs after
                    // the groups of four.
                    for (int w : {514, 1030, 1920}) {
                        Bytes a(static_cast<std::size_t>(bytes) * w, 0x5A), b = a;
                        K::ExportYuvFilterRowPlain(reinterpret_cast<const char*>(wide.data()), a.data(), w, *c, format);
                        ASSERT_TRUE(K::ExportYuvFilterRowAvx2(reinterpret_cast<const char*>(wide.data()), b.data(), w,
                                                              *c, format));
                        ASSERT_EQ(a, b) << w;
                    }
                }
}

} // namespace

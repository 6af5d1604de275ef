// The 8-bit Y'CbCr 4:2:2 line filter at the values users see: white and
// black of each range, the chroma gain on odd pixels, the taps of the last
// pair, and short lines that must not be read beyond their end.

#include "omek/pixel/Csc.h"
#include "omek/pixel/OmekCscFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::uint16_t At(const std::vector<unsigned char>& out, int pixel, int component)
{
    std::uint16_t v;
    std::memcpy(&v, &out[static_cast<std::size_t>(pixel) * 8 + 2 * component], 2);
    return v;
}

// A line of pairs Cb Y' Cr Y' with one luma and chroma value.
std::vector<unsigned char> Line(int pairs, unsigned char y, unsigned char cb = 128, unsigned char cr = 128)
{
    std::vector<unsigned char> line;
    for (int k = 0; k < pairs; ++k)
        line.insert(line.end(), { cb, y, cr, y });
    return line;
}

}  // namespace

TEST(Yuv8FilterValues, WhiteBlackAndChromaGain)
{
    struct Case {
        int standard, range;
        unsigned char y;
        int expected;
    } cases[] = {
        { 709, 2, 235, 65280 },
        { 709, 2, 16, 0 },
        { 709, 1, 255, 65280 },
        { 601, 2, 235, 65280 },
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> in = Line(6, c.y);
        std::vector<unsigned char> out(12 * 8);
        ASSERT_TRUE(OmekCscFilter::CppImportYuv8Filter(reinterpret_cast<char*>(out.data()),
                                                       reinterpret_cast<const char*>(in.data()), 12, c.standard,
                                                       c.range));
        for (int x = 0; x < 12; ++x) {
            EXPECT_EQ(At(out, x, 0), c.expected) << c.standard << "/" << c.range << " pixel " << x;
            EXPECT_EQ(At(out, x, 1), c.expected);
            EXPECT_EQ(At(out, x, 2), c.expected);
            EXPECT_EQ(At(out, x, 3), 65535);
        }
    }

    // Cb 129 everywhere: 256 on even pixels, 255.46875 on odd ones (601,
    // full range: B = Y' + M[B][Cb] x cb).
    const std::vector<unsigned char> in = Line(8, 100, 129, 128);
    std::vector<unsigned char> out(16 * 8);
    ASSERT_TRUE(OmekCscFilter::CppImportYuv8Filter(reinterpret_cast<char*>(out.data()),
                                                   reinterpret_cast<const char*>(in.data()), 16, 601, 1));
    const QemCore::Csc::Coeffs& m = *QemCore::Csc::GetCoeffs(601, 1, 0);
    for (int x = 0; x < 16; ++x) {
        const double cb = x % 2 ? 255.46875 : 256.0;
        const double b = m.matrix[2][0] * 25600 + m.matrix[2][1] * cb;
        EXPECT_EQ(At(out, x, 2), static_cast<int>(b + 0.5)) << "pixel " << x;
    }
}

TEST(Yuv8FilterValues, LastPairTapsMirrorInsideTheLine)
{
    // Only the Cb of pair P - 4 differs: the last odd pixel sees it through
    // its outermost right tap (mirrored) and its own left tap 3.
    const int pairs = 8;
    std::vector<unsigned char> in = Line(pairs, 128);
    std::vector<unsigned char> base(static_cast<std::size_t>(pairs) * 16), changed(base.size());
    ASSERT_TRUE(OmekCscFilter::CppImportYuv8Filter(reinterpret_cast<char*>(base.data()),
                                                   reinterpret_cast<const char*>(in.data()), 2 * pairs, 601, 1));
    in[static_cast<std::size_t>(pairs - 4) * 4] = 138;
    ASSERT_TRUE(OmekCscFilter::CppImportYuv8Filter(reinterpret_cast<char*>(changed.data()),
                                                   reinterpret_cast<const char*>(in.data()), 2 * pairs, 601, 1));
    const QemCore::Csc::Coeffs& m = *QemCore::Csc::GetCoeffs(601, 1, 0);
    // Pair P - 1's odd pixel: s3 takes Cb(P - 4) twice (left tap 3 and the
    // mirrored right tap 4 of pair P - 4): -5.515625 x 10 x 2 x 256 / 256.
    const double delta = m.matrix[2][1] * (-5.515625 * 20);
    EXPECT_NEAR(At(changed, 2 * pairs - 1, 2) - At(base, 2 * pairs - 1, 2), delta, 1.0);
}

TEST(Yuv8FilterValues, ShortLinesStayInsideTheirBytes)
{
    for (int width = 0; width <= 9; ++width) {
        const std::size_t bytes = static_cast<std::size_t>(width / 2) * 4;
        // Exactly the line's bytes on the heap: a read beyond shows under
        // AddressSanitizer.
        std::unique_ptr<unsigned char[]> in(new unsigned char[bytes + (bytes == 0)]);
        for (std::size_t i = 0; i < bytes; ++i)
            in[i] = static_cast<unsigned char>(16 + i * 7 % 200);
        std::vector<unsigned char> out(static_cast<std::size_t>(width) * 8 + 8, 0xEE);
        ASSERT_TRUE(OmekCscFilter::CppImportYuv8Filter(reinterpret_cast<char*>(out.data()),
                                                       reinterpret_cast<const char*>(in.get()), width, 709, 2))
            << width;
        // Only whole pairs are written.
        const std::size_t written = static_cast<std::size_t>(width / 2) * 16;
        for (std::size_t i = written; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << "width " << width << " byte " << i;
    }
    std::vector<unsigned char> out(16, 0xEE);
    const std::vector<unsigned char> in = Line(1, 100);
    EXPECT_FALSE(OmekCscFilter::CppImportYuv8Filter(reinterpret_cast<char*>(out.data()),
                                                    reinterpret_cast<const char*>(in.data()), 2, 123, 1));
    EXPECT_FALSE(OmekCscFilter::CppImportYuv8Filter(reinterpret_cast<char*>(out.data()),
                                                    reinterpret_cast<const char*>(in.data()), 2, 709, 3));
    EXPECT_EQ(out, std::vector<unsigned char>(16, 0xEE));
}

// Colour matrices, their chaining and application, and the three image
// mirrors.

#include "omek/pixel/Dve.h"
#include "omek/pixel/OmekMatrix.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The expected values come from plain scalar loops written out in the tests, so they do not lean
// on the library's own arithmetic. Images are interleaved 16-bit pixels of four components, eight
// bytes each, and the library changes them in place, which is why the tests keep a copy of the
// input. Numbered builds pixels that tell where they came from, so a wrongly placed one shows up
// at once. The refusal checks also compare the whole image afterwards, because a rejected call
// must not have touched it.
void ExpectEqual(const Matrix& a, const Matrix& b)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_DOUBLE_EQ(a.m[r][c], b.m[r][c]) << r << "," << c;
        EXPECT_DOUBLE_EQ(a.offset[r], b.offset[r]) << r;
    }
}

TEST(ColourMatrix, IdentityAndChaining)
{
    const Matrix conversion(1.6, -0.4, -0.2, -0.3, 1.5, -0.2, 0.1, -0.5, 1.4, 0.01, -0.02, 0.03);
    // A default-constructed Matrix has to be neutral on either side, for the offsets as well as
    // the coefficients.
    ExpectEqual(MatrixMultiply(Matrix(), conversion), conversion);
    ExpectEqual(MatrixMultiply(conversion, Matrix()), conversion);

    // White balance first, then the conversion: the chain equals the two
    // transforms applied one after the other.
    const Matrix balance(2.0, 0, 0, 0, 1.0, 0, 0, 0, 1.5, 0, 0, 0);
    // The first argument is the transform applied first. The off-diagonal terms show the order:
    // m[0][1] is -0.4 x 1.0 here, while swapped arguments would give 2.0 x -0.4 = -0.8.
    const Matrix chain = MatrixMultiply(balance, conversion);
    const double v[3] = { 0.2, 0.5, 0.3 };
    double balanced[3], twoSteps[3];
    for (int k = 0; k < 3; ++k)
        balanced[k] = balance.m[k][0] * v[0] + balance.m[k][1] * v[1] + balance.m[k][2] * v[2] + balance.offset[k];
    // Worked for k = 0: balanced is (0.4, 0.5, 0.45), so the result is 0.64 - 0.2 - 0.09 + 0.01 =
    // 0.36.
    for (int k = 0; k < 3; ++k) {
        twoSteps[k] = conversion.m[k][0] * balanced[0] + conversion.m[k][1] * balanced[1] +
                      conversion.m[k][2] * balanced[2] + conversion.offset[k];
        const double once = chain.m[k][0] * v[0] + chain.m[k][1] * v[1] + chain.m[k][2] * v[2] + chain.offset[k];
        // The two routes round in a different order, so they agree closely but not bit for bit.
        EXPECT_NEAR(once, twoSteps[k], 1e-12) << k;
    }
    EXPECT_DOUBLE_EQ(chain.m[0][0], 1.6 * 2.0);  // the balance scales the first column

    Matrix copy;
    copy = conversion;
    // Self-assignment must keep the values.
    copy = copy;
    ExpectEqual(copy, conversion);
}

TEST(ColourMatrix, ApplyMatrixFollowsTheScalarFormula)
{
    const Matrix m(0.9, 0.2, -0.1, 0.05, 1.1, 0.0, -0.2, 0.3, 1.2, 0.01, 0, -0.02);
    std::vector<std::uint16_t> img;
    // Red and blue rise while green falls. Pixel 0 has green 65535, which the factor 1.1 pushes
    // past the maximum, so the upper clamp is exercised.
    for (int i = 0; i < 9; ++i)
        img.insert(img.end(), { std::uint16_t(i * 8000), std::uint16_t(65535 - i * 7000), std::uint16_t(i * 3000),
                                std::uint16_t(i) });
    const std::vector<std::uint16_t> before = img;
    // The maximum both scales the offsets and sets the clamp: 0.01 adds 655.35 at 65535 and 654.72
    // at 65472.
    for (int maximum : { 65535, 1023 * 64 }) {
        img = before;
        ASSERT_TRUE(QemCore::Csc::ApplyMatrix(reinterpret_cast<char*>(img.data()), int(img.size() * 2), 3, 3,
                                              maximum, m));
        for (int p = 0; p < 9; ++p) {
            const std::uint16_t* in = &before[p * 4];
            for (int k = 0; k < 3; ++k) {
                double v = m.m[k][0] * in[0] + m.m[k][1] * in[1] + m.m[k][2] * in[2] + maximum * m.offset[k];
                v = v <= 0 ? 0 : v >= maximum ? maximum : v;
                // The cast truncates: red of pixel 0 is 0.2 x 65535 + 655.35 = 13762.35 and must
                // come out as 13762.
                EXPECT_EQ(img[p * 4 + k], std::uint16_t(v)) << p << "/" << k << " max " << maximum;
            }
            // The fourth component is outside the matrix and has to pass unchanged.
            EXPECT_EQ(img[p * 4 + 3], in[3]);
        }
    }
    QemLog::Capture capture;
    img = before;
    // 71 bytes is one short of the 72 that 3 x 3 pixels need.
    EXPECT_FALSE(QemCore::Csc::ApplyMatrix(reinterpret_cast<char*>(img.data()), 9 * 8 - 1, 3, 3, 65535, m));
    EXPECT_FALSE(QemCore::Csc::ApplyMatrix(nullptr, 72, 3, 3, 65535, m));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_csc: QemCore::Csc::ApplyMatrix - invalid parameters"));
    EXPECT_EQ(img, before);
}

// An image whose pixel (x, y) carries x, y and a tag in every component.
std::vector<std::uint16_t> Numbered(int w, int h)
{
    std::vector<std::uint16_t> img(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint16_t* p = &img[(std::size_t(y) * w + x) * 4];
            p[0] = std::uint16_t(x);
            p[1] = std::uint16_t(y);
            // Unique for every position while the height stays below 100: pixel (3, 2) holds 302.
            p[2] = std::uint16_t(x * 100 + y);
            p[3] = std::uint16_t(0xA000 + x + y);
        }
    return img;
}

using Flip = bool (*)(char*, int, int, int, int);

TEST(ImageFlips, MirrorsOnEvenAndOddSizes)
{
    struct Kind {
        Flip flip;
        bool mirrorX, mirrorY;
    };
    // mirrorX reverses the columns and mirrorY the rows; the check below derives the source pixel
    // from these two flags.
    const Kind kinds[] = { { QemCore::Dve::FlipSse, true, false },
                           { QemCore::Dve::FlopSse, false, true },
                           { QemCore::Dve::FlipFlopSse, true, true } };
    // Widths with an even and an odd number of pixel pairs, heights odd and
    // even, and an image that does not start on a 16-byte boundary.
    for (const Kind& k : kinds)
        for (int w : { 2, 4, 6, 10 })
            for (int h : { 1, 2, 3, 5 })
                for (int shift : { 0, 8 }) {
                    const std::vector<std::uint16_t> src = Numbered(w, h);
                    // Four extra elements, one pixel, leave room for the shifted start.
                    std::vector<std::uint16_t> buffer(src.size() + 4);
                    // shift counts bytes and the pointer counts 16-bit elements, so 8 bytes become
                    // 4 elements.
                    std::uint16_t* img = buffer.data() + shift / 2;
                    std::copy(src.begin(), src.end(), img);
                    ASSERT_TRUE(k.flip(reinterpret_cast<char*>(img), w * h * 8, w, h, w * 8));
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            // With w = 4 and mirrorX, column 0 must hold what column 3 of the
                            // untouched source held.
                            const int sx = k.mirrorX ? w - 1 - x : x, sy = k.mirrorY ? h - 1 - y : y;
                            for (int c = 0; c < 4; ++c)
                                ASSERT_EQ(img[(y * w + x) * 4 + c], src[(sy * w + sx) * 4 + c])
                                    << w << "x" << h << " at " << x << "," << y;
                        }
                }

    // FlipFlopSse on 4 x 3: pixel (0, 0) goes to (3, 2); the middle row is
    // mirrored.
    std::vector<std::uint16_t> img = Numbered(4, 3);
    ASSERT_TRUE(QemCore::Dve::FlipFlopSse(reinterpret_cast<char*>(img.data()), 96, 4, 3, 32));
    EXPECT_EQ(img[(2 * 4 + 3) * 4 + 0], 0);
    EXPECT_EQ(img[(2 * 4 + 3) * 4 + 1], 0);
    // Column 0 of the middle row now carries the x of column 3.
    EXPECT_EQ(img[(1 * 4 + 0) * 4 + 0], 3);
}

TEST(ImageFlips, RefuseOddWidthsGapsAndShortBuffers)
{
    for (Flip flip : { QemCore::Dve::FlipSse, QemCore::Dve::FlopSse, QemCore::Dve::FlipFlopSse }) {
        std::vector<std::uint16_t> img = Numbered(4, 3);
        const std::vector<std::uint16_t> before = img;
        char* p = reinterpret_cast<char*>(img.data());
        // The pitch of 24 fits the width and the buffer is large enough, so the odd width alone is
        // the reason to refuse.
        EXPECT_FALSE(flip(p, 96, 3, 3, 24));    // odd width
        EXPECT_FALSE(flip(p, 96, 2, 3, 32));    // pitch larger than width x 8
        // One byte below 3 x 32 = 96.
        EXPECT_FALSE(flip(p, 95, 4, 3, 32));    // buffer below height x pitch
        EXPECT_FALSE(flip(p, 96, 0, 3, 0));
        EXPECT_FALSE(flip(p, 96, 4, 0, 32));
        EXPECT_FALSE(flip(nullptr, 96, 4, 3, 32));
        // Compared after all the refusals, so a partial mirror by one of them would show.
        EXPECT_EQ(img, before);
    }
}

}  // namespace

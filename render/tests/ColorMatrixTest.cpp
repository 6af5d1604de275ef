// Colour standards and the constant colour matrices.
#include "render/QemRenderColorMatrix.h"
#include "render/qemrender.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

// Holds the colour part of a matrix record in double precision, so that chaining two records adds
// practically no rounding of its own to the coefficients being judged.
struct Affine {
    double m[3][3];
    double o[3];
};

// Takes the matrix from r[0] to r[8] and the offsets from r[10] to r[12]. The alpha gain r[9] and
// alpha offset r[13] are dropped, so a test that cares about alpha has to check them itself.
Affine FromRecord(const float* r)
{
    Affine a{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            a.m[i][j] = r[3 * i + j];
        a.o[i] = r[10 + i];
    }
    return a;
}

// second(first(x))
Affine Then(const Affine& first, const Affine& second)
{
    // The braces zero the matrix, which the += below relies on.
    Affine c{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c.m[i][j] += second.m[i][k] * first.m[k][j];
        // The first offset passes through the second matrix before the second offset counts: M2
        // (M1 x + o1) + o2.
        c.o[i] = second.o[i];
        for (int k = 0; k < 3; ++k)
            c.o[i] += second.m[i][k] * first.o[k];
    }
    return c;
}

// The largest single difference among the twelve coefficients, not a sum, so a tolerance applies
// to each coefficient on its own.
double Distance(const Affine& a, const Affine& b)
{
    double d = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            d = std::max(d, std::fabs(a.m[i][j] - b.m[i][j]));
        d = std::max(d, std::fabs(a.o[i] - b.o[i]));
    }
    return d;
}

// Nothing is clamped, so results slightly below 0 or above 1 stay visible to the caller.
std::array<double, 3> Apply(const float* r, double c0, double c1, double c2)
{
    return {r[0] * c0 + r[1] * c1 + r[2] * c2 + r[10], r[3] * c0 + r[4] * c1 + r[5] * c2 + r[11],
            r[6] * c0 + r[7] * c1 + r[8] * c2 + r[12]};
}

const float kIdentity[14] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0};

// Compares exactly and includes the alpha entries; a nearly neutral conversion does not count as
// the identity.
bool IsIdentity(const float* r)
{
    for (int i = 0; i < 14; ++i)
        if (r[i] != kIdentity[i])
            return false;
    return true;
}

TEST(ColorStandard, ExternalCodesMapOntoIndices)
{
    // Pairs of external code and expected index. Code 1 and the codes without a standard both give
    // 0, so a result of 0 does not tell them apart.
    const int mapped[][2] = {{1, 0}, {2, 1}, {3, 8}, {4, 9}, {5, 6}, {6, 7}, {9, 2}, {11, 4},
                             {0, 0}, {7, 0}, {8, 0}, {10, 0}, {12, 0}, {-1, 0}, {1000, 0}};
    for (const auto& m : mapped) {
        EXPECT_EQ(qemrender_map_colorstandard(m[0]), m[1]) << m[0];
        EXPECT_EQ(qemrender_colorstandard(m[0]), m[1]) << m[0];
    }
}

TEST(ColorMatrix, LookupOfListedAndUnlistedPairs)
{
    // (7, 0) is row 4 and (0, 7) row 3.
    const float* row4 = qemrender_colormatrix_lookup(7, 0);
    // Exact comparison works because dividing by 65536, a power of two, loses no bits in a float.
    EXPECT_EQ(row4[1], 76308 / 65536.0f);
    EXPECT_EQ(row4[2], 117488 / 65536.0f);
    EXPECT_EQ(row4[10], -63513.25f / 65536.0f);
    const float* row3 = qemrender_colormatrix_lookup(0, 7);
    EXPECT_EQ(row3[0], -6596 / 65536.0f);
    EXPECT_EQ(row3[11], 4096 / 65536.0f);
    // Shared rows: full-range RGB to index 6 equals video-range RGB to 7.
    EXPECT_EQ(qemrender_colormatrix_lookup(0, 6), qemrender_colormatrix_lookup(1, 7));
    EXPECT_EQ(qemrender_colormatrix_lookup(8, 6), qemrender_colormatrix_lookup(9, 7));

    // Covers equal indices, pairs in range without a conversion, and indices outside 0 to 10 on
    // either side.
    const int identities[][2] = {{7, 7}, {3, 10}, {12, 0}, {0, 12}, {-1, 0}, {0, -1}, {5, 0}, {2, 0}, {10, 1}};
    for (const auto& p : identities)
        EXPECT_TRUE(IsIdentity(qemrender_colormatrix_lookup(p[0], p[1]))) << p[0] << " -> " << p[1];

    // Through the external codes: (1, 1) is the identity, (6, 1) is row 4.
    EXPECT_TRUE(IsIdentity(qemrender_get_colormatrix(1, 1)));
    // Compares pointers: both lookups must hand out the same constant row.
    EXPECT_EQ(qemrender_get_colormatrix(6, 1), row4);
    EXPECT_TRUE(IsIdentity(qemrender_get_colormatrix(7, 42)));
}

TEST(ColorMatrix, EveryConversionIsUndoneByItsReverse)
{
    // Every listed pair has its reverse listed too; together they give the
    // identity within the rounding of the coefficients to 1/65536. A wrong
    // digit anywhere in the table breaks one of these.
    int pairs = 0;
    for (int a = 0; a <= 10; ++a) {
        for (int b = 0; b <= 10; ++b) {
            const float* forward = qemrender_colormatrix_lookup(a, b);
            if (a == b || IsIdentity(forward))
                continue;
            ++pairs;
            const float* back = qemrender_colormatrix_lookup(b, a);
            EXPECT_FALSE(IsIdentity(back)) << a << " <-> " << b;
            const double tolerance = (a == 10 || b == 10) ? 2e-6 : 1e-4;
            EXPECT_LT(Distance(Then(FromRecord(forward), FromRecord(back)), FromRecord(kIdentity)), tolerance)
                << a << " -> " << b << " -> " << a;
            EXPECT_EQ(forward[9], 1.0f);
            EXPECT_EQ(forward[13], 0.0f);
        }
    }
    // Counts ordered pairs, so 18 conversions in both directions. The loop skips identities, so
    // without this count a pair missing in both directions would go unnoticed.
    EXPECT_EQ(pairs, 36);
}

TEST(ColorMatrix, ChainsAgreeWithDirectConversions)
{
    // Going through the middle index must match the direct conversion. This finds errors that a
    // matrix and its reverse share and that therefore cancel in the round trip.
    const int chains[][3] = {{0, 1, 7}, {0, 1, 9}, {0, 1, 6}, {0, 1, 8}, {8, 1, 6}, {9, 0, 7}, {6, 7, 0},
                             {8, 9, 0}, {6, 8, 9}, {7, 9, 8}, {9, 7, 6}, {6, 1, 0}, {7, 6, 8}};
    for (const auto& c : chains) {
        const Affine chained =
            Then(FromRecord(qemrender_colormatrix_lookup(c[0], c[1])), FromRecord(qemrender_colormatrix_lookup(c[1], c[2])));
        EXPECT_LT(Distance(chained, FromRecord(qemrender_colormatrix_lookup(c[0], c[2]))), 2.5e-4)
            << c[0] << " -> " << c[1] << " -> " << c[2];
    }
}

TEST(ColorMatrix, StudioLevelsReachRgbBlackAndWhite)
{
    // BT.709 studio black and white, (Cb, Y, Cr), to full-range RGB.
    const float* row4 = qemrender_colormatrix_lookup(7, 0);
    // For red, the coefficients checked above give 1.16437 x 0.0625 + 1.79272 x 0.5 - 0.96913,
    // which is 0 within rounding.
    for (double v : Apply(row4, 0.5, 4096 / 65536.0, 0.5))
        EXPECT_NEAR(v, 0.0, 1 / 65536.0);
    for (double v : Apply(row4, 0.5, (4096 + 56284) / 65536.0, 0.5))
        EXPECT_NEAR(v, 1.0, 4 / 65536.0);
    // And back: full-range black gives studio black.
    const auto black = Apply(qemrender_colormatrix_lookup(0, 9), 0, 0, 0);
    // A zero input leaves only the offsets, which floats hold exactly here, hence the tight
    // tolerance.
    EXPECT_NEAR(black[0], 0.5, 1e-9);
    EXPECT_NEAR(black[1], 4096 / 65536.0, 1e-9);
    EXPECT_NEAR(black[2], 0.5, 1e-9);
}

TEST(ColorMatrix, XyzWhites)
{
    // The white of full-range RGB comes to Y 0.91665, the DCI white of
    // indices 2 and 4 to 0.91656 (48/52.37).
    EXPECT_NEAR(Apply(qemrender_colormatrix_lookup(0, 10), 1, 1, 1)[1], 0.91665, 2e-5);
    // With all inputs 1, component 1 is the sum of the middle matrix row plus its offset.
    EXPECT_NEAR(Apply(qemrender_colormatrix_lookup(2, 10), 1, 1, 1)[1], 48 / 52.37, 2e-5);
    EXPECT_NEAR(Apply(qemrender_colormatrix_lookup(4, 10), 1, 1, 1)[1], 48 / 52.37, 2e-5);
}

}  // namespace

/*
 * Tests the colour matrix: a 3x3 part with three offsets plus a separate scale and offset for
 * alpha. The cases build matrices from primaries, invert, concatenate and convert them, and
 * compare results either exactly or within a tolerance. Failure paths are checked twice, by the
 * state the matrix is left in and by the text that a log capture picked up, so the wording of the
 * logged conditions is part of what is tested. A capture has to exist before the call whose log
 * lines it should hold.
 */
#include "pcf/pcf/Matrix.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ProcessingCoreFramework::Color::Matrix;
using ProcessingCoreFramework::Color::MatrixData;
using ProcessingCoreFramework::Color::UblasMatrix;

// Rounds to the four decimals of the expected table. Dividing the rounded integer by 10000 yields
// the same double as the literal, for example 4124 / 10000 and 0.4124, so the results can be
// compared with EXPECT_EQ.
double Round4(double v) { return std::round(v * 10000.0) / 10000.0; }

TEST(ColourMatrix, Rec709PrimariesGiveTheNormalisedPrimaryMatrix)
{
    Matrix m;
    // The arguments are x, y pairs for red, green, blue and the white point, in that order.
    ASSERT_TRUE(m.SetPrimaries(0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290));
    const MatrixData& d = m.GetMatrixData();
    const double expected[9] = {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505};
    for (unsigned i = 0; i < 9; ++i)
        EXPECT_EQ(Round4(d[i]), expected[i]) << "coefficient " << i;
    // The second row yields Y, and for RGB (1, 1, 1) it adds up to the sum of its coefficients,
    // which must be 1.
    EXPECT_NEAR(d.m10 + d.m11 + d.m12, 1.0, 1e-12) << "Y of the white point";
    EXPECT_EQ(d.off0, 0.0);
    EXPECT_EQ(d.off1, 0.0);
    EXPECT_EQ(d.off2, 0.0);
    EXPECT_EQ(d.alpha_scale, 1.0);
    EXPECT_EQ(d.alpha_offset, 0.0);
    EXPECT_FALSE(m.IsIdentity());
    // RGB white maps onto the white point's XYZ.
    const auto white = m * std::array<double, 4>{1.0, 1.0, 1.0, 0.5};
    // With Y fixed at 1, a chromaticity x, y becomes X = x / y, about 0.9505 here, and Z = (1 - x
    // - y) / y.
    EXPECT_NEAR(white[0], 0.3127 / 0.3290, 1e-12);
    EXPECT_NEAR(white[2], (1.0 - 0.3127 - 0.3290) / 0.3290, 1e-12);
    EXPECT_EQ(white[3], 0.5);
}

TEST(ColourMatrix, SingularPrimariesLeaveTheIdentity)
{
    QemLog::Capture capture;
    // Starts from a matrix that is far from the identity, so the reset after the failure is
    // visible. Red and green share one chromaticity in the next call, which makes two columns
    // equal.
    Matrix m(2, 0, 0, 0, 2, 0, 0, 0, 2, 0.1, 0.2, 0.3, 1, 0);
    EXPECT_FALSE(m.SetPrimaries(0.0, 0.0, 0.0, 0.0, 0.15, 0.06, 0.3127, 0.3290));
    EXPECT_EQ(m, Matrix());
    EXPECT_TRUE(m.IsIdentity());
    EXPECT_TRUE(capture.Has("!(lu_factorize(A, pm) == 0u)"));
    EXPECT_TRUE(capture.Has("!invert_matrix(prim_mat, prim_mat_inv)"));

    // Nearly singular is not singular: only an exactly zero pivot counts.
    Matrix near;
    EXPECT_TRUE(near.SetPrimaries(0.3, 0.3, 0.3 + 1e-9, 0.3, 0.15, 0.06, 0.3127, 0.3290));
}

TEST(ColourMatrix, FailedInversionKeepsOrResetsAsSpecified)
{
    // Both inputs fail for different reasons. The zero row makes the 3x3 part singular, while the
    // other matrix has an invertible 3x3 part and fails on its alpha scale alone.
    const Matrix zeroRow(1, 2, 3, 0, 0, 0, 4, 5, 6, 0.5, 0.5, 0.5, 2, 1);
    const Matrix zeroAlpha(2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0);
    struct Case {
        const char* name;
        Matrix input;
        const char* text;
    } cases[] = {
        {"zero coefficient row", zeroRow, "!invert_matrix(uBlasMatrixIn, uBlasMatrixOut)"},
        {"alpha scale 0", zeroAlpha, "!boost::math::isnormal(in.mMatData.alpha_scale)"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        Matrix inPlace = c.input;
        EXPECT_FALSE(inPlace.Invert()) << c.name;
        EXPECT_EQ(inPlace, c.input) << c.name << ": an in-place failure leaves the matrix";
        EXPECT_TRUE(capture.Has(c.text)) << c.name;

        // Filled with ones, which is neither the input nor the identity, so an output left
        // untouched cannot pass for one that was reset.
        Matrix out(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
        EXPECT_FALSE(Matrix::Invert(c.input, out)) << c.name;
        EXPECT_EQ(out, Matrix()) << c.name << ": another output becomes the identity";
        EXPECT_TRUE(capture.Has("!Invert(rOut)")) << c.name;

        // With one object as input and output, resetting the output would destroy the input, so
        // the in-place rule applies.
        Matrix same = c.input;
        EXPECT_FALSE(Matrix::Invert(same, same)) << c.name;
        EXPECT_EQ(same, c.input) << c.name << ": input and output one object";
    }
}

TEST(ColourMatrix, InversesOfOffsetAndAlpha)
{
    Matrix offset(1, 0, 0, 0, 1, 0, 0, 0, 1, 0.1, 0, 0, 1, 0);
    EXPECT_FALSE(offset.IsIdentity());
    Matrix inverse;
    ASSERT_TRUE(Matrix::Invert(offset, inverse));
    EXPECT_EQ(inverse.GetMatrixData().off0, -0.1);
    EXPECT_EQ(inverse.GetMatrixData().off1, 0.0);
    EXPECT_EQ(inverse.GetMatrixData().off2, 0.0);
    EXPECT_TRUE(inverse.IsSimilar(Matrix(1, 0, 0, 0, 1, 0, 0, 0, 1, -0.1, 0, 0, 1, 0)));

    // Alpha maps as y = 2x + 0.5, so the inverse is x = 0.5y - 0.25.
    Matrix alpha(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0.5);
    ASSERT_TRUE(alpha.Invert());
    EXPECT_EQ(alpha.GetMatrixData().alpha_scale, 0.5);
    EXPECT_EQ(alpha.GetMatrixData().alpha_offset, -0.25);

    // A general matrix times its inverse is the identity.
    const Matrix general(0.9, 0.2, -0.1, 0.05, 1.1, 0.3, -0.2, 0.1, 0.8, 0.01, -0.02, 0.03, 1.5, -0.1);
    Matrix generalInverse;
    ASSERT_TRUE(Matrix::Invert(general, generalInverse));
    EXPECT_TRUE((general * generalInverse).IsIdentity());
    EXPECT_TRUE((general * generalInverse).IsSimilar(Matrix(), 9, 1e-12));
}

TEST(ColourMatrix, IdentityFlagTolerances)
{
    struct Case {
        unsigned row, col;
        double value;
        bool identity;
    } cases[] = {
        {1, 1, 1.0004, true},   // relative difference below 5e-4
        {1, 1, 1.0006, false},
        {0, 2, 3e-6, true},     // absolute tolerance 5e-6
        {0, 2, 1e-5, false},
    };
    // Each value is set once through the setter and once through the constructor, since both ways
    // have to reach the same identity flag.
    for (const Case& c : cases) {
        Matrix m;
        ASSERT_TRUE(m.SetColorScale(c.row, c.col, c.value));
        EXPECT_EQ(m.IsIdentity(), c.identity) << c.value;
        MatrixData d;
        // Row-major index: row 0, column 2 is element 2 and row 1, column 1 is element 4.
        d[c.row * 3 + c.col] = c.value;
        const Matrix built(d.m00, d.m01, d.m02, d.m10, d.m11, d.m12, d.m20, d.m21, d.m22, 0, 0, 0, 1, 0);
        EXPECT_EQ(built.IsIdentity(), c.identity) << c.value;
    }
    Matrix offset;
    ASSERT_TRUE(offset.SetColorOffset(2, 1e-5));
    EXPECT_FALSE(offset.IsIdentity());
}

TEST(ColourMatrix, SettersRefuseComponentsBeyondTwo)
{
    struct Case {
        bool (*set)(Matrix&);
        const char* text;
    } cases[] = {
        {[](Matrix& m) { return m.SetColorScale(3, 0, 5.0); }, "row > 2u"},
        {[](Matrix& m) { return m.SetColorScale(0, 3, 5.0); }, "col > 2u"},
        {[](Matrix& m) { return m.SetColorOffset(3, 5.0); }, "component > 2"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        Matrix m;
        EXPECT_FALSE(c.set(m)) << c.text;
        EXPECT_EQ(m, Matrix()) << c.text;
        // Compares the complete list, so the refused call must log this one condition and nothing
        // more.
        EXPECT_EQ(capture.CoreTexts(), std::vector<std::string>{c.text});
    }
}

TEST(ColourMatrix, FailedChecksAreLoggedAsTheFrameworkLogsThem)
{
    QemLog::Capture capture;
    Matrix m;
    EXPECT_FALSE(m.SetColorOffset(7, 1.0));
    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, 1);
    EXPECT_EQ(entries[0].code, 0);
    EXPECT_EQ(entries[0].module, "PCF::");
    EXPECT_EQ(entries[0].function, "ProcessingCoreFramework::Color::Matrix::SetColorOffset");
    EXPECT_NE(entries[0].file.find("Matrix.cpp"), std::string::npos);
    EXPECT_GT(entries[0].line, 0);
}

TEST(ColourMatrix, HomogeneousFormKeepsNothingItCannotHold)
{
    const Matrix m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
    // uBLAS leaves the elements of a newly sized matrix uninitialised, so the bottom row checked
    // below has to be written by the conversion.
    UblasMatrix h(4, 4);
    ASSERT_TRUE(Matrix::ConvertToUBLAS(m.GetMatrixData(), h));
    EXPECT_EQ(h(1, 2), 6.0);
    EXPECT_EQ(h(2, 3), 12.0);
    EXPECT_EQ(h(3, 3), 1.0);
    EXPECT_EQ(h(3, 0), 0.0);

    QemLog::Capture capture;
    MatrixData out;
    // A bottom row other than 0, 0, 0, 1 has no place in the matrix data, so the conversion
    // refuses it before it writes anything.
    h(3, 3) = 0.999;
    EXPECT_FALSE(Matrix::ConvertFromUBLAS(h, out));
    EXPECT_TRUE(capture.Has("Can't convert this UBLAS matrix because data would be lost."));
    EXPECT_EQ(out.m00, 1.0) << "nothing written";
    EXPECT_EQ(out.m01, 0.0);

    UblasMatrix small(3, 4);
    EXPECT_FALSE(Matrix::ConvertToUBLAS(m.GetMatrixData(), small));
    EXPECT_TRUE(capture.Has("rOut.size1() != 4u"));
    EXPECT_FALSE(Matrix::ConvertFromUBLAS(small, out));
    EXPECT_TRUE(capture.Has("rIn.size1() != 4u"));

    h(3, 3) = 1.0;
    ASSERT_TRUE(Matrix::ConvertFromUBLAS(h, out));
    EXPECT_EQ(out.m22, 9.0);
    EXPECT_EQ(out.off1, 11.0);
    EXPECT_EQ(out.alpha_scale, 1.0) << "the alpha pair is left alone";
}

TEST(ColourMatrix, ConcatenateAppliesFirstThenSecond)
{
    const Matrix a(0.9, 0.2, -0.1, 0.05, 1.1, 0.3, -0.2, 0.1, 0.8, 0.01, -0.02, 0.03, 1.5, -0.1);
    const Matrix b(1.2, -0.3, 0.0, 0.4, 0.7, 0.1, 0.0, 0.2, 1.3, 0.2, 0.1, -0.05, 0.5, 0.25);
    const std::array<double, 4> v{0.25, 0.5, 0.75, 0.8};
    // The reference result applies a first and b second, one vector at a time.
    const auto expected = b * (a * v);
    const auto got = Matrix::Concatenate(a, b) * v;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-14) << i;
    const auto reversed = Matrix::Concatenate(b, a) * v;
    EXPECT_GT(std::fabs(reversed[0] - expected[0]), 1e-3) << "the order matters";
    EXPECT_EQ(Matrix::Concatenate(a, b), b * a);
}

TEST(ColourMatrix, FloatFormAndComparisons)
{
    const Matrix m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0.1);
    const auto f = m.ConvertToMatrixFloat();
    EXPECT_EQ(f.m00, 1.0f);
    EXPECT_EQ(f.m12, 6.0f);
    EXPECT_EQ(f.m22, 9.0f);
    EXPECT_EQ(f.off2, 12.0f);
    EXPECT_EQ(f.alpha_scale, 13.0f);
    EXPECT_EQ(f.alpha_offset, 0.1f);
    const ProcessingCoreFramework::DataTypes::MatrixFloat identity;
    EXPECT_EQ(identity.m11, 1.0f);
    EXPECT_EQ(identity.m01, 0.0f);

    // Differs from m by 1e-8 in one value: exact comparison sees it, the tolerant one does not. A
    // difference of 1e-4 is already too large for the latter.
    const Matrix close(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0.10000001);
    EXPECT_NE(m, close);
    EXPECT_TRUE(m.IsSimilar(close));
    EXPECT_FALSE(m.IsSimilar(Matrix(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0.1001)));
    EXPECT_TRUE(m.IsEqualRelativeOrAbsolute(close, 0.0, 1e-6));
    const Matrix nan(std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0);
    EXPECT_NE(nan, nan) << "a NaN equals nothing";
}

}  // namespace

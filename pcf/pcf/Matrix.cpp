// uBLAS without its debug self-checks: they re-multiply the factors and throw
// on rounding differences of nearly singular matrices.
#define BOOST_UBLAS_NDEBUG 1

#include "pcf/pcf/Matrix.h"

#include "pcf/pcf/PCFUtilsMath.h"
#include "pcf/pcf/PcfLog.h"

#include <boost/math/special_functions/fpclassify.hpp>
#include <boost/numeric/ublas/lu.hpp>

namespace ProcessingCoreFramework {
namespace Color {
namespace ublas = boost::numeric::ublas;

// Color entries arrive in row order, then the three color offsets, then alpha. The identity flag
// is derived from the stored values, so it is computed only after all fourteen are in place.
Matrix::Matrix(double m00, double m01, double m02, double m10, double m11, double m12, double m20, double m21,
               double m22, double off0, double off1, double off2, double alphaScale, double alphaOffset)
{
    mMatData.m00 = m00;
    mMatData.m01 = m01;
    mMatData.m02 = m02;
    mMatData.m10 = m10;
    mMatData.m11 = m11;
    mMatData.m12 = m12;
    mMatData.m20 = m20;
    mMatData.m21 = m21;
    mMatData.m22 = m22;
    mMatData.off0 = off0;
    mMatData.off1 = off1;
    mMatData.off2 = off2;
    mMatData.alpha_scale = alphaScale;
    mMatData.alpha_offset = alphaOffset;
    UpdateIsIdentity();
}

// Has to run after every direct write to mMatData, because the flag is stored and not computed on
// demand. The comparison has a tolerance, so a matrix with small rounding errors still counts as
// identity.
void Matrix::UpdateIsIdentity()
{
    mIsIdentity = IsEqualRelativeOrAbsolute(Matrix(), 5e-4, 5e-6);
}

// Covers alpha scale and offset as well as the color part; the first entry outside the tolerances
// decides the result.
bool Matrix::IsEqualRelativeOrAbsolute(const Matrix& other, double relativeTolerance, double absoluteTolerance) const
{
    for (unsigned i = 0; i < MatrixData::Count; ++i) {
        if (!PCFUtilsMath::IsEqualRelativeOrAbsolute(mMatData[i], other.mMatData[i], relativeTolerance,
                                                     absoluteTolerance))
            return false;
    }
    return true;
}

bool Matrix::IsSimilar(const Matrix& other, unsigned digits, double absoluteTolerance) const
{
    for (unsigned i = 0; i < MatrixData::Count; ++i) {
        if (!PCFUtilsMath::IsEqualDecimalDigits(mMatData[i], other.mMatData[i], digits, absoluteTolerance))
            return false;
    }
    return true;
}

// Entries are compared exactly, so two matrices that both carry the identity flag can still be
// unequal, and a NaN entry makes a matrix unequal even to itself.
bool Matrix::operator==(const Matrix& other) const
{
    if (mIsIdentity != other.mIsIdentity)
        return false;
    for (unsigned i = 0; i < MatrixData::Count; ++i) {
        if (!(mMatData[i] == other.mMatData[i]))
            return false;
    }
    return true;
}

// The indices are unsigned, so a negative argument turns into a large value and is rejected here
// too. On failure the matrix is unchanged.
bool Matrix::SetColorScale(unsigned row, unsigned col, double value)
{
    if (row > 2u) {
        PCF_FAILED("row > 2u");
        return false;
    }
    if (col > 2u) {
        PCF_FAILED("col > 2u");
        return false;
    }
    // Color entries are stored row by row: row 1, column 2 lands at index 5, which is m12.
    mMatData[row * 3 + col] = value;
    UpdateIsIdentity();
    return true;
}

bool Matrix::SetColorOffset(unsigned component, double value)
{
    if (component > 2u) {
        PCF_FAILED("component > 2");
        return false;
    }
    // The three color offsets follow the nine color entries, so component 2 is index 11.
    mMatData[9 + component] = value;
    UpdateIsIdentity();
    return true;
}

// The product applies other first and this matrix second. Swapping the operands generally gives a
// different transform.
Matrix Matrix::operator*(const Matrix& other) const
{
    const MatrixData& a = mMatData;
    const MatrixData& b = other.mMatData;
    Matrix result;
    MatrixData& r = result.mMatData;
    for (unsigned i = 0; i < 3; ++i) {
        for (unsigned j = 0; j < 3; ++j)
            r[i * 3 + j] = a[i * 3 + 0] * b[0 * 3 + j] + a[i * 3 + 1] * b[1 * 3 + j] + a[i * 3 + 2] * b[2 * 3 + j];
        // The offset of the first step passes through the second step's color matrix before that
        // step's own offset is added.
        r[9 + i] = a[i * 3 + 0] * b.off0 + a[i * 3 + 1] * b.off1 + a[i * 3 + 2] * b.off2 + a[9 + i];
    }
    r.alpha_scale = a.alpha_scale * b.alpha_scale;
    // With scale 2 and offset 1 here, and scale 3 and offset 4 in other, alpha a becomes 2 x (3a +
    // 4) + 1 = 6a + 9.
    r.alpha_offset = a.alpha_scale * b.alpha_offset + a.alpha_offset;
    result.UpdateIsIdentity();
    return result;
}

// Takes its arguments in order of application, the reverse of how operator* is written.
Matrix Matrix::Concatenate(const Matrix& first, const Matrix& second) { return second * first; }

// Alpha has its own scale and offset and never mixes with the color components. Results are not
// clamped.
std::array<double, 4> Matrix::operator*(const std::array<double, 4>& rgba) const
{
    const MatrixData& m = mMatData;
    return {m.m00 * rgba[0] + m.m01 * rgba[1] + m.m02 * rgba[2] + m.off0,
            m.m10 * rgba[0] + m.m11 * rgba[1] + m.m12 * rgba[2] + m.off1,
            m.m20 * rgba[0] + m.m21 * rgba[1] + m.m22 * rgba[2] + m.off2, m.alpha_scale * rgba[3] + m.alpha_offset};
}

// Puts the color part into affine 4x4 form, with the offsets as the last column, so that one
// inversion handles both. Alpha is not carried over. The caller must size rOut to 4x4 beforehand.
bool Matrix::ConvertToUBLAS(const MatrixData& rIn, UblasMatrix& rOut)
{
    if (rOut.size1() != 4u) {
        PCF_FAILED("rOut.size1() != 4u");
        return false;
    }
    if (rOut.size2() != 4u) {
        PCF_FAILED("rOut.size2() != 4");
        return false;
    }
    for (unsigned i = 0; i < 3; ++i) {
        for (unsigned j = 0; j < 3; ++j)
            rOut(i, j) = rIn[i * 3 + j];
        rOut(i, 3) = rIn[9 + i];
    }
    rOut(3, 0) = 0.0;
    rOut(3, 1) = 0.0;
    rOut(3, 2) = 0.0;
    rOut(3, 3) = 1.0;
    return true;
}

bool Matrix::ConvertFromUBLAS(const UblasMatrix& rIn, MatrixData& rOut)
{
    if (rIn.size1() != 4u) {
        PCF_FAILED("rIn.size1() != 4u");
        return false;
    }
    if (rIn.size2() != 4u) {
        PCF_FAILED("rIn.size2() != 4");
        return false;
    }
    // Only an affine matrix fits into MatrixData. The test is exact, also fails on NaN, and comes
    // before the first write, so rOut is untouched on failure.
    if (!(rIn(3, 0) == 0.0 && rIn(3, 1) == 0.0 && rIn(3, 2) == 0.0 && rIn(3, 3) == 1.0)) {
        PCF_FAILED("Can't convert this UBLAS matrix because data would be lost.");
        return false;
    }
    for (unsigned i = 0; i < 3; ++i) {
        for (unsigned j = 0; j < 3; ++j)
            rOut[i * 3 + j] = rIn(i, j);
        rOut[9 + i] = rIn(i, 3);
    }
    return true;
}

DataTypes::MatrixFloat Matrix::ConvertToMatrixFloat() const
{
    const MatrixData& m = mMatData;
    DataTypes::MatrixFloat r;
    r.m00 = static_cast<float>(m.m00);
    r.m01 = static_cast<float>(m.m01);
    r.m02 = static_cast<float>(m.m02);
    r.m10 = static_cast<float>(m.m10);
    r.m11 = static_cast<float>(m.m11);
    r.m12 = static_cast<float>(m.m12);
    r.m20 = static_cast<float>(m.m20);
    r.m21 = static_cast<float>(m.m21);
    r.m22 = static_cast<float>(m.m22);
    r.off0 = static_cast<float>(m.off0);
    r.off1 = static_cast<float>(m.off1);
    r.off2 = static_cast<float>(m.off2);
    r.alpha_scale = static_cast<float>(m.alpha_scale);
    r.alpha_offset = static_cast<float>(m.alpha_offset);
    return r;
}

// Solves A x X = identity by LU factorization with row pivoting. The factorization overwrites its
// argument, hence the working copy of rIn.
bool invert_matrix(const UblasMatrix& rIn, UblasMatrix& rOut)
{
    try {
        UblasMatrix A(rIn);
        ublas::permutation_matrix<std::size_t> pm(A.size1());
        // A nonzero result reports a zero pivot, meaning the matrix is singular. rOut has not been
        // written at this point.
        if (!(ublas::lu_factorize(A, pm) == 0u)) {
            PCF_FAILED("!(lu_factorize(A, pm) == 0u)");
            return false;
        }
        // rOut starts as the right-hand side and is replaced in place by the solution, which is
        // the inverse.
        rOut.assign(ublas::identity_matrix<double>(A.size1()));
        ublas::lu_substitute(A, pm, rOut);
        return true;
    } catch (const std::exception& e) {
        PCF_FAILED(e.what());
        return false;
    }
}

// Color and alpha are inverted separately. The copy serves both as the source of the old alpha
// values and as the state restored on failure.
bool Matrix::Invert()
{
    const Matrix in(*this);
    try {
        UblasMatrix uBlasMatrixIn(4, 4);
        UblasMatrix uBlasMatrixOut(4, 4);
        if (!ConvertToUBLAS(in.mMatData, uBlasMatrixIn)) {
            PCF_FAILED("!ConvertToUBLAS(in.mMatData, uBlasMatrixIn)");
            return false;
        }
        if (!invert_matrix(uBlasMatrixIn, uBlasMatrixOut)) {
            PCF_FAILED("!invert_matrix(uBlasMatrixIn, uBlasMatrixOut)");
            return false;
        }
        if (!ConvertFromUBLAS(uBlasMatrixOut, mMatData)) {
            PCF_FAILED("!ConvertFromUBLAS(uBlasMatrixOut, rMat.mMatData)");
            *this = in;
            return false;
        }
    } catch (const std::exception& e) {
        PCF_FAILED(e.what());
        *this = in;
        return false;
    }
    // Rejects zero, subnormal, infinite and NaN scales. The color part is already inverted here,
    // so the whole matrix must be put back.
    if (!boost::math::isnormal(in.mMatData.alpha_scale)) {
        PCF_FAILED("!boost::math::isnormal(in.mMatData.alpha_scale)");
        *this = in;
        return false;
    }
    mMatData.alpha_scale = 1.0 / in.mMatData.alpha_scale;
    // Must read the old scale from the copy, as the member was just replaced. Scale 2 and offset
    // 0.5 invert to 0.5 and -0.25.
    mMatData.alpha_offset = -in.mMatData.alpha_offset / in.mMatData.alpha_scale;
    UpdateIsIdentity();
    return true;
}

// rIn and rOut may be the same object. A failure then leaves it with its original values, whereas
// a separate rOut is reset to the default matrix.
bool Matrix::Invert(const Matrix& rIn, Matrix& rOut)
{
    const bool same = &rIn == &rOut;
    if (!same)
        rOut = rIn;
    if (!rOut.Invert()) {
        PCF_FAILED("!Invert(rOut)");
        if (!same)
            rOut = Matrix();
        return false;
    }
    return true;
}

// Builds the RGB to XYZ matrix from xy chromaticities, discarding all previous contents, offsets
// and alpha included. On failure the default matrix remains.
bool Matrix::SetPrimaries(double xR, double yR, double xG, double yG, double xB, double yB, double xW, double yW)
{
    *this = Matrix();
    try {
        UblasMatrix prim_mat(3, 3);
        UblasMatrix prim_mat_inv(3, 3);
        const double x[3] = {xR, xG, xB};
        const double y[3] = {yR, yG, yB};
        for (unsigned j = 0; j < 3; ++j) {
            prim_mat(0, j) = x[j];
            prim_mat(1, j) = y[j];
            prim_mat(2, j) = 1.0 - x[j] - y[j];
        }
        // White as XYZ with Y set to 1: xy (0.3127, 0.3290) gives about (0.9505, 1, 1.0891).
        const double white[3] = {xW / yW, 1.0, (1.0 - xW - yW) / yW};
        if (!invert_matrix(prim_mat, prim_mat_inv)) {
            PCF_FAILED("!invert_matrix(prim_mat, prim_mat_inv)");
            return false;
        }
        // Each primary's column gets the weight that makes RGB (1, 1, 1) map to white, so the
        // middle row of the result sums to 1 within rounding.
        double scale[3];
        for (unsigned j = 0; j < 3; ++j)
            scale[j] = prim_mat_inv(j, 0) * white[0] + prim_mat_inv(j, 1) * white[1] + prim_mat_inv(j, 2) * white[2];
        for (unsigned i = 0; i < 3; ++i) {
            for (unsigned j = 0; j < 3; ++j)
                mMatData[i * 3 + j] = prim_mat(i, j) * scale[j];
        }
    } catch (const std::exception& e) {
        PCF_FAILED(e.what());
        *this = Matrix();
        return false;
    }
    UpdateIsIdentity();
    return true;
}

}  // namespace Color
}  // namespace ProcessingCoreFramework

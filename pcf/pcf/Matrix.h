// ProcessingCoreFramework::Color::Matrix: the colour matrix of the processing
// framework, an affine 3x3 transform of R, G, B with an offset per component
// plus a gain and an offset for alpha, in double precision:
//   R' = m00 R + m01 G + m02 B + off0   (G' and B' likewise)
//   A' = alpha_scale A + alpha_offset
// DataTypes::MatrixFloat (MatrixFloat.h) is its single-precision form, which
// kernels and board records carry.
#pragma once

#include "pcf/pcf/MatrixFloat.h"

#include <array>

#include <boost/numeric/ublas/matrix.hpp>

namespace ProcessingCoreFramework {
namespace Color {

// The 14 values in storage order: the coefficients row by row (the row is
// the output component, the column the input component), the three offsets,
// the alpha scale and offset. The default is the identity.
struct MatrixData {
    double m00 = 1.0, m01 = 0.0, m02 = 0.0;
    double m10 = 0.0, m11 = 1.0, m12 = 0.0;
    double m20 = 0.0, m21 = 0.0, m22 = 1.0;
    double off0 = 0.0, off1 = 0.0, off2 = 0.0;
    double alpha_scale = 1.0;
    double alpha_offset = 0.0;

    static constexpr unsigned Count = 14;
    // The i-th of the 14 values in storage order.
    double& operator[](unsigned i) { return this->*Members()[i]; }
    double operator[](unsigned i) const { return this->*Members()[i]; }

private:
    using Member = double MatrixData::*;
    static const Member* Members()
    {
        static const Member members[Count] = {&MatrixData::m00,  &MatrixData::m01,  &MatrixData::m02,
                                              &MatrixData::m10,  &MatrixData::m11,  &MatrixData::m12,
                                              &MatrixData::m20,  &MatrixData::m21,  &MatrixData::m22,
                                              &MatrixData::off0, &MatrixData::off1, &MatrixData::off2,
                                              &MatrixData::alpha_scale, &MatrixData::alpha_offset};
        return members;
    }
};

using UblasMatrix = boost::numeric::ublas::matrix<double>;

class Matrix {
public:
    // The identity.
    Matrix() = default;
    // The 14 values in storage order.
    Matrix(double m00, double m01, double m02, double m10, double m11, double m12, double m20, double m21, double m22,
           double off0, double off1, double off2, double alphaScale, double alphaOffset);

    // The normalised primary matrix (linear RGB with these primaries to CIE
    // XYZ, RGB (1, 1, 1) to the white point with Y = 1). False (logged) when
    // the primaries are singular; the matrix is then the identity.
    bool SetPrimaries(double xR, double yR, double xG, double yG, double xB, double yB, double xW, double yW);

    // rOut = the inverse of rIn. On failure (logged) rOut becomes the
    // identity, unless it is rIn itself, which then stays as it was.
    static bool Invert(const Matrix& rIn, Matrix& rOut);
    // Inverts in place; unchanged on failure (logged).
    bool Invert();

    // Coefficient (row, column) and offset of a component, 0..2 each; false
    // (logged) and unchanged beyond.
    bool SetColorScale(unsigned row, unsigned col, double value);
    bool SetColorOffset(unsigned component, double value);

    // this x other: applies other first, then this.
    Matrix operator*(const Matrix& other) const;
    // The matrix that applies first, then second: second x first.
    static Matrix Concatenate(const Matrix& first, const Matrix& second);
    // The matrix applied to (R, G, B, A).
    std::array<double, 4> operator*(const std::array<double, 4>& rgba) const;

    // Exact: the flag and the 14 values (a NaN equals nothing).
    bool operator==(const Matrix& other) const;
    bool operator!=(const Matrix& other) const { return !(*this == other); }
    // The 14 pairs agree to digits decimal digits or within the absolute
    // tolerance; the identity flag takes no part.
    bool IsSimilar(const Matrix& other, unsigned digits = 4, double absoluteTolerance = 5e-10) const;
    bool IsEqualRelativeOrAbsolute(const Matrix& other, double relativeTolerance, double absoluteTolerance) const;

    // The homogeneous 4 x 4 form: rows 0..2 (m_i0, m_i1, m_i2, off_i), row 3
    // (0, 0, 0, 1). The alpha pair has no place in it.
    static bool ConvertToUBLAS(const MatrixData& rIn, UblasMatrix& rOut);
    // Writes coefficients and offsets from a 4 x 4 form whose last row is
    // exactly (0, 0, 0, 1); leaves the alpha pair and, on failure, everything.
    static bool ConvertFromUBLAS(const UblasMatrix& rIn, MatrixData& rOut);

    DataTypes::MatrixFloat ConvertToMatrixFloat() const;

    // The matrix in the board's component order, which holds framework
    // components (f0, f1, f2) as (f1, f2, f0). bothSides: input and output
    // in board order; else outputSideOnly: framework input, board output;
    // else board input, framework output. normalizeOffsets scales the
    // offsets and the alpha offset by 1/65536.
    Matrix ReorderForQemHw(bool bothSides, bool outputSideOnly, bool normalizeOffsets) const;

    bool IsIdentity() const { return mIsIdentity; }

    // The gain and the offset of component i alone: the diagonal element
    // and the offset for i = 0..2, the alpha scale and offset for i = 3
    // (1 and 0 beyond). The other coefficients take no part.
    double GetComponentScale(unsigned i) const
    {
        switch (i) {
        case 0: return mMatData.m00;
        case 1: return mMatData.m11;
        case 2: return mMatData.m22;
        case 3: return mMatData.alpha_scale;
        default: return 1.0;
        }
    }
    double GetComponentOffset(unsigned i) const
    {
        switch (i) {
        case 0: return mMatData.off0;
        case 1: return mMatData.off1;
        case 2: return mMatData.off2;
        case 3: return mMatData.alpha_offset;
        default: return 0.0;
        }
    }
    const MatrixData& GetMatrixData() const { return mMatData; }

private:
    void UpdateIsIdentity();

    bool mIsIdentity = true;
    MatrixData mMatData;
};

// rOut = the inverse of rIn by LU factorisation with partial pivoting; false
// (logged) when a pivot is exactly zero. rOut must have rIn's size.
bool invert_matrix(const UblasMatrix& rIn, UblasMatrix& rOut);

}  // namespace Color
}  // namespace ProcessingCoreFramework

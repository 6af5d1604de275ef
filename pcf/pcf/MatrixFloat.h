// DataTypes::MatrixFloat, the single-precision form of a colour matrix that
// kernels and board records carry, and CEC::ApplyMatrixFloat, the matrix step
// of the CPU kernels. Kept apart from Matrix.h so that kernel code does not
// pull in the double-precision matrix and its linear algebra.
#pragma once

#include "pcf/pcf/DataFormat.h"

namespace ProcessingCoreFramework {
namespace DataTypes {

// The 14 values of a Color::Matrix as floats, in its storage order: the
// coefficients row by row (row i gives colour component i), the three
// offsets, the alpha scale and the alpha offset. The default is the identity.
struct MatrixFloat {
    float m00 = 1.0f, m01 = 0.0f, m02 = 0.0f;
    float m10 = 0.0f, m11 = 1.0f, m12 = 0.0f;
    float m20 = 0.0f, m21 = 0.0f, m22 = 1.0f;
    float off0 = 0.0f, off1 = 0.0f, off2 = 0.0f;
    float alpha_scale = 1.0f;
    float alpha_offset = 0.0f;
};

}  // namespace DataTypes

namespace CEC {

// rResult = m applied to rIn: colour component i becomes
// ((m_i0 c0 + m_i1 c1) + m_i2 c2) + off_i and alpha alpha_scale a +
// alpha_offset, every product and sum rounded on its own (the build never
// contracts into fused multiply-add), nothing clamped. All inputs are read
// before anything is written, so pResult may be pIn. Returns pResult.
inline DataTypes::PixelFloat* ApplyMatrixFloat(DataTypes::PixelFloat* pResult, const DataTypes::PixelFloat* pIn,
                                               const DataTypes::MatrixFloat* pMatrix)
{
    const DataTypes::MatrixFloat& m = *pMatrix;
    const float c0 = pIn->mComponents[0];
    const float c1 = pIn->mComponents[1];
    const float c2 = pIn->mComponents[2];
    const float a = pIn->mComponents[3];
    const float r0 = ((m.m00 * c0 + m.m01 * c1) + m.m02 * c2) + m.off0;
    const float r1 = ((m.m10 * c0 + m.m11 * c1) + m.m12 * c2) + m.off1;
    const float r2 = ((m.m20 * c0 + m.m21 * c1) + m.m22 * c2) + m.off2;
    const float r3 = m.alpha_scale * a + m.alpha_offset;
    pResult->mComponents[0] = r0;
    pResult->mComponents[1] = r1;
    pResult->mComponents[2] = r2;
    pResult->mComponents[3] = r3;
    return pResult;
}

}  // namespace CEC
}  // namespace ProcessingCoreFramework

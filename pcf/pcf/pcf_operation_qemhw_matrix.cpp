/*
 * Permutes a colour matrix between host and board component order and can shrink its offsets by
 * 2^-16, building both permutations as matrices and multiplying them on.
 */
#include "pcf/pcf/pcf_operation_qemhw_matrix.h"

namespace ProcessingCoreFramework {

Color::Matrix ConvertMatrixQemHw(const Color::Matrix& rMatrix, bool reorderBoth, bool reorderOutput, bool scaleOffsets)
{
    // Row i of Pin picks input component (2, 0, 1)[i]; row i of Pout picks
    // (1, 2, 0)[i].
    const Color::Matrix p_in(0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    const Color::Matrix p_out(0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    Color::Matrix result;
    if (reorderBoth)
        result = p_out * rMatrix * p_in;
    else if (reorderOutput)
        result = p_out * rMatrix;
    else
        result = rMatrix * p_in;
    // Scaling comes after the permutation, so the offsets are read from their final rows; an
    // offset of 32768 becomes 0.5. Coefficients and alpha scale stay unchanged.
    if (scaleOffsets) {
        Color::MatrixData data = result.GetMatrixData();
        const double scale = 1.0 / 65536.0;
        result = Color::Matrix(data.m00, data.m01, data.m02, data.m10, data.m11, data.m12, data.m20, data.m21, data.m22,
                               data.off0 * scale, data.off1 * scale, data.off2 * scale, data.alpha_scale,
                               data.alpha_offset * scale);
    }
    return result;
}

} // namespace ProcessingCoreFramework

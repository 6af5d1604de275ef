// The working pixel as one four-lane vector for the CPU kernels (GCC and
// Clang vector extensions, SSE registers on x86-64), and the matrix step in
// that form. Lane k holds component k. Each lane is computed with the same
// single-precision operations in the same order as the plain code, so the
// vector forms give the same bytes as ApplyMatrixFloat and the scalar loops.
#pragma once

#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/MatrixFloat.h"

namespace ProcessingCoreFramework {
namespace CEC {

typedef float PixelVector __attribute__((vector_size(16)));

inline PixelVector LoadPixel(const void* p)
{
    PixelVector v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline void StorePixel(void* p, PixelVector v) { __builtin_memcpy(p, &v, sizeof v); }

// The matrix step of ApplyMatrixFloat on a vector pixel, with the matrix
// arranged once into columns: lane i of column j is m_ij, lane 3 of column 0
// the alpha scale; the offsets with the alpha offset in lane 3.
class MatrixFloatStep {
public:
    explicit MatrixFloatStep(const DataTypes::MatrixFloat& m)
        : mColumn0{m.m00, m.m10, m.m20, m.alpha_scale},
          mColumn1{m.m01, m.m11, m.m21, 0.0f},
          mColumn2{m.m02, m.m12, m.m22, 0.0f},
          mOffset{m.off0, m.off1, m.off2, m.alpha_offset}
    {
    }

    PixelVector Apply(PixelVector c) const
    {
        // p0 lane 3 is alpha scale x alpha; lanes 0 to 2 the first products.
        const PixelVector p0 = mColumn0 * __builtin_shufflevector(c, c, 0, 0, 0, 3);
        const PixelVector p1 = mColumn1 * __builtin_shufflevector(c, c, 1, 1, 1, 1);
        const PixelVector p2 = mColumn2 * __builtin_shufflevector(c, c, 2, 2, 2, 2);
        const PixelVector colour = ((p0 + p1) + p2) + mOffset;
        const PixelVector alpha = p0 + mOffset;
        return __builtin_shufflevector(colour, alpha, 0, 1, 2, 7);
    }

private:
    PixelVector mColumn0;
    PixelVector mColumn1;
    PixelVector mColumn2;
    PixelVector mOffset;
};

}  // namespace CEC
}  // namespace ProcessingCoreFramework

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

inline PixelVector Broadcast(float v) { return PixelVector{v, v, v, v}; }

// Four pixels with one component per vector: mComponent[k] lane j is
// component k of pixel j.
struct PixelQuad {
    PixelVector mComponent[4];
};

// The transpose between four pixel vectors and a quad (its own inverse).
inline PixelQuad TransposePixels(PixelVector a, PixelVector b, PixelVector c, PixelVector d)
{
    const PixelVector ab01 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const PixelVector cd01 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const PixelVector ab23 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const PixelVector cd23 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    return PixelQuad{{__builtin_shufflevector(ab01, cd01, 0, 1, 4, 5), __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7),
                      __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5), __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7)}};
}

inline PixelQuad LoadQuad(const DataTypes::PixelFloat* p)
{
    return TransposePixels(LoadPixel(p), LoadPixel(p + 1), LoadPixel(p + 2), LoadPixel(p + 3));
}

inline void StoreQuad(DataTypes::PixelFloat* p, const PixelQuad& q)
{
    const PixelQuad pixels = TransposePixels(q.mComponent[0], q.mComponent[1], q.mComponent[2], q.mComponent[3]);
    for (unsigned i = 0; i < 4; ++i)
        StorePixel(p + i, pixels.mComponent[i]);
}

// The matrix step of ApplyMatrixFloat on a vector pixel, with the matrix
// arranged once into columns: lane i of column j is m_ij, lane 3 of column 0
// the alpha scale; the offsets with the alpha offset in lane 3. Apply4 runs
// the step on a quad, the coefficients broadcast.
class MatrixFloatStep {
public:
    explicit MatrixFloatStep(const DataTypes::MatrixFloat& m)
        : mColumn0{m.m00, m.m10, m.m20, m.alpha_scale},
          mColumn1{m.m01, m.m11, m.m21, 0.0f},
          mColumn2{m.m02, m.m12, m.m22, 0.0f},
          mOffset{m.off0, m.off1, m.off2, m.alpha_offset},
          mBroadcast{Broadcast(m.m00),  Broadcast(m.m01),  Broadcast(m.m02),         Broadcast(m.m10),
                     Broadcast(m.m11),  Broadcast(m.m12),  Broadcast(m.m20),         Broadcast(m.m21),
                     Broadcast(m.m22),  Broadcast(m.off0), Broadcast(m.off1),        Broadcast(m.off2),
                     Broadcast(m.alpha_scale), Broadcast(m.alpha_offset)}
    {
    }

    PixelQuad Apply4(const PixelQuad& q) const
    {
        const PixelVector* m = mBroadcast;
        const PixelVector& c0 = q.mComponent[0];
        const PixelVector& c1 = q.mComponent[1];
        const PixelVector& c2 = q.mComponent[2];
        PixelQuad r;
        r.mComponent[0] = ((m[0] * c0 + m[1] * c1) + m[2] * c2) + m[9];
        r.mComponent[1] = ((m[3] * c0 + m[4] * c1) + m[5] * c2) + m[10];
        r.mComponent[2] = ((m[6] * c0 + m[7] * c1) + m[8] * c2) + m[11];
        r.mComponent[3] = m[12] * q.mComponent[3] + m[13];
        return r;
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
    // The 14 values in storage order, each in all four lanes.
    PixelVector mBroadcast[14];
};

}  // namespace CEC
}  // namespace ProcessingCoreFramework

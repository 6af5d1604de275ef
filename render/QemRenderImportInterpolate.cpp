// qemrender_import_chroma_interpolate: the odd pixel 2k + 1 of a 4:2:2 line
// gets slots 0 and 2 from the even pixels' values c as
//   0.6220703125 (c[2k] + c[2k+2]) - 0.16796875 (c[2k-2] + c[2k+4])
//   + 0.06640625 (c[2k-4] + c[2k+6]) - 0.0205078125 (c[2k-6] + c[2k+8])
// (pair sums in single precision, the taps in double precision, rounded
// once; 0.5 outside the line), then every pixel's slots 0 to 2 take the
// colour matrix. Slot 3 is not touched.
//
// The vector path does four pairs at a time with the same operations in
// each lane as the plain loop (IEEE single and double arithmetic is exact
// per lane), so both give the same bytes.
#include "render/QemRenderImportInterpolate.h"

#include "render/QemRenderImport.h"
#include "render/QemRenderImportRow.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QemRenderImport {
namespace {

constexpr double kTap1 = 0.6220703125, kTap2 = 0.16796875, kTap3 = 0.06640625, kTap4 = 0.0205078125;

// Chroma of the odd pixel after even position w[0], from w[-3] ... w[4].
inline float Interpolate(const float* w)
{
    double s = kTap1 * double(float(w[0] + w[1]));
    s -= kTap2 * double(float(w[-1] + w[2]));
    s += kTap3 * double(float(w[-2] + w[3]));
    s -= kTap4 * double(float(w[-3] + w[4]));
    return float(s);
}

// Pairs converted per block. The block's even chroma, with the three
// positions before it and the four after it, is read into the stack before
// the block is written, so the line may be converted in place.
constexpr int kBlockPairs = 64;

struct EvenChroma {
    float cb[3 + kBlockPairs + 4];
    float cr[3 + kBlockPairs + 4];
};

// Fills entries [3, 3 + pairs + 4) for the block from pair k0 (0.5 at or
// past the count); entries 0 to 2 already hold the three before the block.
void FillBlock(EvenChroma& e, const float* source, std::ptrdiff_t count, std::ptrdiff_t k0, int pairs)
{
    for (int j = 0; j < pairs + 4; ++j) {
        const std::ptrdiff_t at = 2 * (k0 + j);
        e.cb[3 + j] = at < count ? source[4 * at] : 0.5f;
        e.cr[3 + j] = at < count ? source[4 * at + 2] : 0.5f;
    }
}

// Pair j of the block (pixels n and n + 1, the odd one if inside the line).
inline void ConvertPair(const EvenChroma& e, int j, const float* source, float* destination, std::ptrdiff_t n,
                        std::ptrdiff_t count, const Matrix& m)
{
    const float y0 = source[4 * n + 1];
    if (n + 1 < count) {
        const float y1 = source[4 * n + 5];
        m.Colour(Interpolate(e.cb + 3 + j), y1, Interpolate(e.cr + 3 + j), destination + 4 * n + 4);
    }
    m.Colour(e.cb[3 + j], y0, e.cr[3 + j], destination + 4 * n);
}

#if defined(__SSE2__)
// Interpolate for four consecutive odd pixels, one per lane.
inline __m128 Interpolate4(const float* w)
{
    const __m128 p1 = _mm_add_ps(_mm_loadu_ps(w), _mm_loadu_ps(w + 1));
    const __m128 p2 = _mm_add_ps(_mm_loadu_ps(w - 1), _mm_loadu_ps(w + 2));
    const __m128 p3 = _mm_add_ps(_mm_loadu_ps(w - 2), _mm_loadu_ps(w + 3));
    const __m128 p4 = _mm_add_ps(_mm_loadu_ps(w - 3), _mm_loadu_ps(w + 4));
    auto two = [](__m128 a, __m128 b, __m128 c, __m128 d) {
        __m128d s = _mm_mul_pd(_mm_set1_pd(kTap1), _mm_cvtps_pd(a));
        s = _mm_sub_pd(s, _mm_mul_pd(_mm_set1_pd(kTap2), _mm_cvtps_pd(b)));
        s = _mm_add_pd(s, _mm_mul_pd(_mm_set1_pd(kTap3), _mm_cvtps_pd(c)));
        s = _mm_sub_pd(s, _mm_mul_pd(_mm_set1_pd(kTap4), _mm_cvtps_pd(d)));
        return _mm_cvtpd_ps(s);
    };
    const __m128 lo = two(p1, p2, p3, p4);
    const __m128 hi =
        two(_mm_movehl_ps(p1, p1), _mm_movehl_ps(p2, p2), _mm_movehl_ps(p3, p3), _mm_movehl_ps(p4, p4));
    return _mm_movelh_ps(lo, hi);
}

// The colour rows of Matrix::Colour for four pixels given as columns, into
// slots 0 to 2 of the four pixels at out; slot 3 keeps what out holds.
inline void Colour4(const __m128* m, __m128 c0, __m128 c1, __m128 c2, float* out)
{
    __m128 r[4];
    for (int k = 0; k < 3; ++k)
        r[k] = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(m[3 * k], c0), _mm_mul_ps(m[3 * k + 1], c1)), _mm_mul_ps(m[3 * k + 2], c2)),
            m[10 + k]);
    r[3] = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    const __m128 alpha = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    for (int i = 0; i < 4; ++i) {
        const __m128 old = _mm_loadu_ps(out + 4 * i);
        _mm_storeu_ps(out + 4 * i, _mm_or_ps(_mm_andnot_ps(alpha, r[i]), _mm_and_ps(alpha, old)));
    }
}

// Pairs j to j + 3 of the block (pixels n to n + 7), all inside the line.
inline void ConvertPairs4(const EvenChroma& e, int j, const float* source, float* destination, std::ptrdiff_t n,
                          const __m128* m)
{
    const __m128 icb = Interpolate4(e.cb + 3 + j);
    const __m128 icr = Interpolate4(e.cr + 3 + j);
    const __m128 ecb = _mm_loadu_ps(e.cb + 3 + j);
    const __m128 ecr = _mm_loadu_ps(e.cr + 3 + j);
    __m128 p[8];
    for (int i = 0; i < 8; ++i)
        p[i] = _mm_loadu_ps(source + 4 * (n + i));
    _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
    _MM_TRANSPOSE4_PS(p[4], p[5], p[6], p[7]);
    // Columns of pixels n to n + 3: even, odd, even, odd.
    Colour4(m, _mm_unpacklo_ps(ecb, icb), p[1], _mm_unpacklo_ps(ecr, icr), destination + 4 * n);
    Colour4(m, _mm_unpackhi_ps(ecb, icb), p[5], _mm_unpackhi_ps(ecr, icr), destination + 4 * n + 16);
}
#endif

}  // namespace

void InterpolateLine(const float* source, float* destination, std::int32_t count, const float* matrix, bool simd)
{
    if (count <= 0)
        return;
    const Matrix m(matrix);
#if defined(__SSE2__)
    __m128 mv[14];
    for (int i = 0; i < 14; ++i)
        mv[i] = _mm_set1_ps(m.v[i]);
#else
    simd = false;
#endif
    const std::ptrdiff_t pairs = (std::ptrdiff_t(count) + 1) / 2;
    EvenChroma e;
    for (int i = 0; i < 3; ++i)
        e.cb[i] = e.cr[i] = 0.5f;
    for (std::ptrdiff_t k0 = 0; k0 < pairs; k0 += kBlockPairs) {
        const int block = int(std::min<std::ptrdiff_t>(kBlockPairs, pairs - k0));
        FillBlock(e, source, count, k0, block);
        int j = 0;
#if defined(__SSE2__)
        if (simd) {
            const int whole = int(std::min<std::ptrdiff_t>(block, count / 2 - k0));  // pairs with an odd pixel
            for (; j + 4 <= whole; j += 4)
                ConvertPairs4(e, j, source, destination, 2 * (k0 + j), mv);
        }
#endif
        for (; j < block; ++j)
            ConvertPair(e, j, source, destination, 2 * (k0 + j), count, m);
        for (int i = 0; i < 3; ++i) {
            e.cb[i] = e.cb[block + i];
            e.cr[i] = e.cr[block + i];
        }
    }
}

}  // namespace QemRenderImport

extern "C" void qemrender_import_chroma_interpolate(const float* source, float* destination, int32_t count, int32_t,
                                                    int32_t, int32_t, int32_t, const float* matrix)
{
    QemRenderImport::InterpolateLine(source, destination, count, matrix, true);
}

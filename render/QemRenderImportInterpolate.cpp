// qemrender_import_chroma_interpolate: the odd pixel 2k + 1 of a 4:2:2 line
// gets slots 0 and 2 from the even pixels' values c as
//   0.6220703125 (c[2k] + c[2k+2]) - 0.16796875 (c[2k-2] + c[2k+4])
//   + 0.06640625 (c[2k-4] + c[2k+6]) - 0.0205078125 (c[2k-6] + c[2k+8])
// (pair sums in single precision, the taps in double precision, rounded
// once; 0.5 outside the line), then every pixel's slots 0 to 2 take the
// colour matrix. Slot 3 is not touched.
//
// The vector paths do four pairs at a time with the same operations in
// each lane as the plain loop (IEEE single and double arithmetic is exact
// per lane, and nothing is fused), so all give the same bytes; they read
// each pixel once, the next four pairs ahead of the four they write. The
// AVX path differs from the SSE2 one only in taking the double-precision
// taps four lanes at a time; it runs where the processor has AVX.
#include "render/QemRenderImportInterpolate.h"

#include "render/QemRenderImport.h"
#include "render/QemRenderImportRow.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace QemRenderImportRows {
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
// Four whole pairs (eight pixels) as columns: the even pixels' Cb, Cr and Y
// and the odd pixels' Y.
struct Group {
    __m128 cb, cr, yEven, yOdd;
};

inline Group LoadGroup(const float* p)
{
    const __m128 p0 = _mm_loadu_ps(p), p1 = _mm_loadu_ps(p + 4), p2 = _mm_loadu_ps(p + 8),
                 p3 = _mm_loadu_ps(p + 12), p4 = _mm_loadu_ps(p + 16), p5 = _mm_loadu_ps(p + 20),
                 p6 = _mm_loadu_ps(p + 24), p7 = _mm_loadu_ps(p + 28);
    const __m128 a = _mm_unpacklo_ps(p0, p2), b = _mm_unpacklo_ps(p4, p6);  // c0 c0 y y of the even pixels
    const __m128 c = _mm_unpackhi_ps(p0, p2), d = _mm_unpackhi_ps(p4, p6);  // c2 c2 a a
    const __m128 e = _mm_unpacklo_ps(p1, p3), f = _mm_unpacklo_ps(p5, p7);  // c0 c0 y y of the odd pixels
    return {_mm_movelh_ps(a, b), _mm_movelh_ps(c, d), _mm_movehl_ps(b, a), _mm_movehl_ps(f, e)};
}

// Lanes shifted across two vectors of consecutive positions: (a1 a2 a3 b0),
// (a2 a3 b0 b1), (a3 b0 b1 b2).
inline __m128 Shift1(__m128 a, __m128 b)
{
    return _mm_shuffle_ps(a, _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3)), _MM_SHUFFLE(2, 0, 2, 1));
}
inline __m128 Shift2(__m128 a, __m128 b)
{
    return _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 3, 2));
}
inline __m128 Shift3(__m128 a, __m128 b)
{
    return _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3)), b, _MM_SHUFFLE(2, 1, 2, 0));
}

// Interpolate for the odd pixels of four pairs, one per lane, from the even
// chroma of the four positions before (prev), of the pairs (cur) and of the
// four after (next).
inline __m128 Interpolate4(__m128 prev, __m128 cur, __m128 next)
{
    const __m128 p1 = _mm_add_ps(cur, Shift1(cur, next));
    const __m128 p2 = _mm_add_ps(Shift3(prev, cur), Shift2(cur, next));
    const __m128 p3 = _mm_add_ps(Shift2(prev, cur), Shift3(cur, next));
    const __m128 p4 = _mm_add_ps(Shift1(prev, cur), next);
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

// Interpolate4 with the double-precision part four lanes wide.
__attribute__((target("avx"))) inline __m128 Interpolate4Avx(__m128 prev, __m128 cur, __m128 next)
{
    const __m128 p1 = _mm_add_ps(cur, Shift1(cur, next));
    const __m128 p2 = _mm_add_ps(Shift3(prev, cur), Shift2(cur, next));
    const __m128 p3 = _mm_add_ps(Shift2(prev, cur), Shift3(cur, next));
    const __m128 p4 = _mm_add_ps(Shift1(prev, cur), next);
    __m256d s = _mm256_mul_pd(_mm256_set1_pd(kTap1), _mm256_cvtps_pd(p1));
    s = _mm256_sub_pd(s, _mm256_mul_pd(_mm256_set1_pd(kTap2), _mm256_cvtps_pd(p2)));
    s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_set1_pd(kTap3), _mm256_cvtps_pd(p3)));
    s = _mm256_sub_pd(s, _mm256_mul_pd(_mm256_set1_pd(kTap4), _mm256_cvtps_pd(p4)));
    return _mm256_cvtpd_ps(s);
}

// The colour rows of Matrix::Colour for four pixels given as columns, into
// slots 0 to 2 of the pixels at out, out + 8, out + 16 and out + 24 (every
// other pixel); slot 3 keeps what out holds.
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
        const __m128 old = _mm_loadu_ps(out + 8 * i);
        _mm_storeu_ps(out + 8 * i, _mm_or_ps(_mm_andnot_ps(alpha, r[i]), _mm_and_ps(alpha, old)));
    }
}

// The whole pairs of the line four at a time; returns the number of pairs
// done and leaves the chroma of the three positions before the first pair
// not done in e entries 0 to 2.
template <bool kAvx>
__attribute__((always_inline)) inline std::ptrdiff_t ConvertGroups(const float* source, float* destination,
                                                                   std::ptrdiff_t count, const __m128* m, EvenChroma& e)
{
    const std::ptrdiff_t groups = count / 2 / 4;
    if (groups == 0)
        return 0;
    const __m128 neutral = _mm_set1_ps(0.5f);
    __m128 prevCb = neutral, prevCr = neutral;
    Group cur = LoadGroup(source);
    for (std::ptrdiff_t g = 0; g < groups; ++g) {
        const std::ptrdiff_t n = 8 * g;
        // Read ahead before anything of this group is written.
        Group next;
        if (n + 16 <= count) {
            next = LoadGroup(source + 4 * (n + 8));
        } else {
            float cb[4], cr[4];
            for (int i = 0; i < 4; ++i) {
                const std::ptrdiff_t at = n + 8 + 2 * i;
                cb[i] = at < count ? source[4 * at] : 0.5f;
                cr[i] = at < count ? source[4 * at + 2] : 0.5f;
            }
            next = {_mm_loadu_ps(cb), _mm_loadu_ps(cr), neutral, neutral};
        }
        __m128 icb, icr;
        if constexpr (kAvx) {
            icb = Interpolate4Avx(prevCb, cur.cb, next.cb);
            icr = Interpolate4Avx(prevCr, cur.cr, next.cr);
        } else {
            icb = Interpolate4(prevCb, cur.cb, next.cb);
            icr = Interpolate4(prevCr, cur.cr, next.cr);
        }
        Colour4(m, cur.cb, cur.yEven, cur.cr, destination + 4 * n);
        Colour4(m, icb, cur.yOdd, icr, destination + 4 * n + 4);
        prevCb = cur.cb;
        prevCr = cur.cr;
        cur = next;
    }
    float cb[4], cr[4];
    _mm_storeu_ps(cb, prevCb);
    _mm_storeu_ps(cr, prevCr);
    for (int i = 0; i < 3; ++i) {
        e.cb[i] = cb[1 + i];
        e.cr[i] = cr[1 + i];
    }
    return 4 * groups;
}

std::ptrdiff_t ConvertGroupsSse2(const float* source, float* destination, std::ptrdiff_t count, const __m128* m,
                                 EvenChroma& e)
{
    return ConvertGroups<false>(source, destination, count, m, e);
}

__attribute__((target("avx"))) std::ptrdiff_t ConvertGroupsAvx(const float* source, float* destination,
                                                               std::ptrdiff_t count, const __m128* m, EvenChroma& e)
{
    return ConvertGroups<true>(source, destination, count, m, e);
}
#endif

}  // namespace

void InterpolateLine(const float* source, float* destination, std::int32_t count, const float* matrix, Path path)
{
    if (count <= 0)
        return;
    const Matrix m(matrix);
#if defined(__SSE2__)
    __m128 mv[14];
    for (int i = 0; i < 14; ++i)
        mv[i] = _mm_set1_ps(m.v[i]);
#endif
    const std::ptrdiff_t pairs = (std::ptrdiff_t(count) + 1) / 2;
    EvenChroma e;
    for (int i = 0; i < 3; ++i)
        e.cb[i] = e.cr[i] = 0.5f;
    std::ptrdiff_t k0 = 0;
#if defined(__SSE2__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (path == Path::Best && avx)
        k0 = ConvertGroupsAvx(source, destination, count, mv, e);
    else if (path != Path::Plain)
        k0 = ConvertGroupsSse2(source, destination, count, mv, e);
#endif
    for (; k0 < pairs; k0 += kBlockPairs) {
        const int block = int(std::min<std::ptrdiff_t>(kBlockPairs, pairs - k0));
        FillBlock(e, source, count, k0, block);
        for (int j = 0; j < block; ++j)
            ConvertPair(e, j, source, destination, 2 * (k0 + j), count, m);
        for (int i = 0; i < 3; ++i) {
            e.cb[i] = e.cb[block + i];
            e.cr[i] = e.cr[block + i];
        }
    }
}

}  // namespace QemRenderImportRows

extern "C" void qemrender_import_chroma_interpolate(const float* source, float* destination, int32_t count, int32_t,
                                                    int32_t, int32_t, int32_t, const float* matrix)
{
    QemRenderImportRows::InterpolateLine(source, destination, count, matrix, QemRenderImportRows::Path::Best);
}

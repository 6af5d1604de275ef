// The floating-point export chroma callbacks: copy (flags 0x200, layouts 4,
// 5 and 12), matrix (0x100, layouts 1 to 3) and low-pass (the default,
// layouts 1 to 3). They fill the kernel's line buffer from one source line.
//
// The low-pass filter is the symmetric 15-tap half-band
//   ((((S1 0.31103515625 + x[c] 0.5) - S3 0.083984375) + S5 0.033203125)
//    - S7 0.01025390625),  Sj = x[c + j] + x[c - j]
// at the even pixels c, the pair sums in single precision, the rest in
// double precision, rounded once. Position p of the line reads pixel
// Mirror(p): the line mirrored about its first and its last pixel.
//
// The vector paths compute the matrix four pixels at a time and the filter
// four pairs at a time, with the same operations in each lane as the plain
// loop (nothing fused), so all paths give the same bytes. They keep the
// matrix results of a block of the line in even and odd halves, so that the
// taps of four consecutive pairs are four consecutive floats.
#include "render/QemRenderExportChroma.h"

#include "render/QemRenderExport.h"
#include "render/QemRenderExportRow.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace QemRenderExportRows {
namespace {

constexpr double kTap1 = 0.31103515625, kTap3 = 0.083984375, kTap5 = 0.033203125, kTap7 = 0.01025390625;

inline float Filter(float s1, float center, float s3, float s5, float s7)
{
    double f = kTap1 * double(s1) + 0.5 * double(center);
    f -= kTap3 * double(s3);
    f += kTap5 * double(s5);
    f -= kTap7 * double(s7);
    return float(f);
}

// Rows 0 to 2 of the matrix for one source pixel.
inline void Rows(const Matrix& m, const float* p, bool clamp, float* out)
{
    const float r = clamp ? Clamp01(p[0]) : p[0];
    const float g = clamp ? Clamp01(p[1]) : p[1];
    const float b = clamp ? Clamp01(p[2]) : p[2];
    out[0] = m.Row(0, r, g, b);
    out[1] = m.Row(1, r, g, b);
    out[2] = m.Row(2, r, g, b);
}

void LowpassPlain(const float* source, float* buffer, std::int64_t count, bool clamp, const Matrix& m)
{
    // Rings of the matrix results by position p at p & 31.
    float ring[3][32];
    auto put = [&](std::int64_t p) {
        float out[3];
        Rows(m, source + 4 * Mirror(p, count), clamp, out);
        for (int k = 0; k < 3; ++k)
            ring[k][p & 31] = out[k];
    };
    auto filter = [&](int k, std::int64_t c) {
        const float* x = ring[k];
        auto s = [&](int j) { return x[(c + j) & 31] + x[(c - j) & 31]; };
        return Filter(s(1), x[c & 31], s(3), s(5), s(7));
    };
    for (std::int64_t p = -7; p < 8; ++p)
        put(p);
    for (std::int64_t c = 0; c < count; c += 2) {
        float* even = buffer + 4 * c;
        even[0] = filter(0, c);
        even[1] = ring[1][c & 31];
        even[2] = filter(2, c);
        put(c + 8);
        float* odd = even + 4;
        odd[0] = kMissingChroma;
        odd[1] = ring[1][(c + 1) & 31];
        odd[2] = kMissingChroma;
        put(c + 9);
    }
}

#if defined(__SSE2__)
// Pixels per block of the vector path; a multiple of 8.
constexpr int kBlock = 128;
constexpr int kHalf = kBlock / 2;
// Matrix results of positions [start - 8, start + kBlock + 8) of a block:
// row k of position start + 2 (i - 4) in even[k][i], of the position after
// it in odd[k][i].
struct Halves {
    float even[3][kHalf + 8];
    float odd[3][kHalf + 8];
};

void FillHalves(const float* source, std::int64_t count, std::int64_t start, bool clamp, const Matrix& m,
                const __m128* mv, Halves& h)
{
    for (int i = 0; i < kHalf + 8; i += 4) {
        const std::int64_t p = start + 2 * (i - 4);
        if (p >= 0 && p + 8 <= count) {
            Columns a = LoadColumns(source + 4 * p), b = LoadColumns(source + 4 * p + 16);
            if (clamp) {
                a = {Clamp4(a.c0), Clamp4(a.c1), Clamp4(a.c2), a.a};
                b = {Clamp4(b.c0), Clamp4(b.c1), Clamp4(b.c2), b.a};
            }
            for (int k = 0; k < 3; ++k) {
                const __m128 ra = Row4(mv, k, a), rb = Row4(mv, k, b);
                _mm_storeu_ps(h.even[k] + i, _mm_shuffle_ps(ra, rb, _MM_SHUFFLE(2, 0, 2, 0)));
                _mm_storeu_ps(h.odd[k] + i, _mm_shuffle_ps(ra, rb, _MM_SHUFFLE(3, 1, 3, 1)));
            }
        } else {
            for (int j = 0; j < 8; ++j) {
                float out[3];
                Rows(m, source + 4 * Mirror(p + j, count), clamp, out);
                for (int k = 0; k < 3; ++k)
                    (j % 2 == 0 ? h.even : h.odd)[k][i + j / 2] = out[k];
            }
        }
    }
}

// Pair sums S1, S3, S5, S7 and the centre of four consecutive pairs, from
// index i of the halves of one row.
struct Taps {
    __m128 s1, c, s3, s5, s7;
};
inline Taps LoadTaps(const float* even, const float* odd, int i)
{
    auto at = [](const float* p) { return _mm_loadu_ps(p); };
    return {_mm_add_ps(at(odd + i), at(odd + i - 1)), at(even + i), _mm_add_ps(at(odd + i + 1), at(odd + i - 2)),
            _mm_add_ps(at(odd + i + 2), at(odd + i - 3)), _mm_add_ps(at(odd + i + 3), at(odd + i - 4))};
}

inline __m128 Filter4(const float* even, const float* odd, int i)
{
    const Taps t = LoadTaps(even, odd, i);
    auto two = [](__m128 s1, __m128 c, __m128 s3, __m128 s5, __m128 s7) {
        __m128d f = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(kTap1), _mm_cvtps_pd(s1)),
                               _mm_mul_pd(_mm_set1_pd(0.5), _mm_cvtps_pd(c)));
        f = _mm_sub_pd(f, _mm_mul_pd(_mm_set1_pd(kTap3), _mm_cvtps_pd(s3)));
        f = _mm_add_pd(f, _mm_mul_pd(_mm_set1_pd(kTap5), _mm_cvtps_pd(s5)));
        f = _mm_sub_pd(f, _mm_mul_pd(_mm_set1_pd(kTap7), _mm_cvtps_pd(s7)));
        return _mm_cvtpd_ps(f);
    };
    auto high = [](__m128 v) { return _mm_movehl_ps(v, v); };
    return _mm_movelh_ps(two(t.s1, t.c, t.s3, t.s5, t.s7),
                         two(high(t.s1), high(t.c), high(t.s3), high(t.s5), high(t.s7)));
}

// Filter4 with the double-precision part four lanes wide.
__attribute__((target("avx"))) inline __m128 Filter4Avx(const float* even, const float* odd, int i)
{
    const Taps t = LoadTaps(even, odd, i);
    __m256d f = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(kTap1), _mm256_cvtps_pd(t.s1)),
                              _mm256_mul_pd(_mm256_set1_pd(0.5), _mm256_cvtps_pd(t.c)));
    f = _mm256_sub_pd(f, _mm256_mul_pd(_mm256_set1_pd(kTap3), _mm256_cvtps_pd(t.s3)));
    f = _mm256_add_pd(f, _mm256_mul_pd(_mm256_set1_pd(kTap5), _mm256_cvtps_pd(t.s5)));
    f = _mm256_sub_pd(f, _mm256_mul_pd(_mm256_set1_pd(kTap7), _mm256_cvtps_pd(t.s7)));
    return _mm256_cvtpd_ps(f);
}

template <bool kAvx>
__attribute__((always_inline)) inline void LowpassBlocks(const float* source, float* buffer, std::int64_t count,
                                                         bool clamp, const Matrix& m)
{
    __m128 mv[14];
    for (int k = 0; k < 14; ++k)
        mv[k] = _mm_set1_ps(m.v[k]);
    const std::int64_t pairs = (count + 1) / 2;
    Halves h;
    for (std::int64_t start = 0; start < count; start += kBlock) {
        FillHalves(source, count, start, clamp, m, mv, h);
        const int n = int(std::min<std::int64_t>(kHalf, pairs - start / 2));
        int k = 0;
        const __m128 marker = _mm_set1_ps(kMissingChroma);
        const __m128 slot3 = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
        for (; k + 4 <= n; k += 4) {
            __m128 cb, cr;
            if constexpr (kAvx) {
                cb = Filter4Avx(h.even[0], h.odd[0], k + 4);
                cr = Filter4Avx(h.even[2], h.odd[2], k + 4);
            } else {
                cb = Filter4(h.even[0], h.odd[0], k + 4);
                cr = Filter4(h.even[2], h.odd[2], k + 4);
            }
            // Pixels as rows; slot 3 keeps what the buffer holds.
            __m128 e0 = cb, e1 = _mm_loadu_ps(h.even[1] + k + 4), e2 = cr, e3 = _mm_setzero_ps();
            __m128 o0 = marker, o1 = _mm_loadu_ps(h.odd[1] + k + 4), o2 = marker, o3 = _mm_setzero_ps();
            _MM_TRANSPOSE4_PS(e0, e1, e2, e3);
            _MM_TRANSPOSE4_PS(o0, o1, o2, o3);
            float* out = buffer + 4 * (start + 2 * k);
            const __m128 even[4] = {e0, e1, e2, e3}, odd[4] = {o0, o1, o2, o3};
            for (int j = 0; j < 4; ++j) {
                float* pe = out + 8 * j;
                _mm_storeu_ps(pe, _mm_or_ps(_mm_andnot_ps(slot3, even[j]), _mm_and_ps(slot3, _mm_loadu_ps(pe))));
                _mm_storeu_ps(pe + 4, _mm_or_ps(_mm_andnot_ps(slot3, odd[j]), _mm_and_ps(slot3, _mm_loadu_ps(pe + 4))));
            }
        }
        for (; k < n; ++k) {
            const int i = k + 4;
            auto filter = [&](int row) {
                const float* o = h.odd[row];
                return Filter(o[i] + o[i - 1], h.even[row][i], o[i + 1] + o[i - 2], o[i + 2] + o[i - 3],
                              o[i + 3] + o[i - 4]);
            };
            float* even = buffer + 4 * (start + 2 * k);
            even[0] = filter(0);
            even[1] = h.even[1][i];
            even[2] = filter(2);
            even[4] = kMissingChroma;
            even[5] = h.odd[1][i];
            even[6] = kMissingChroma;
        }
    }
}

void LowpassSse2(const float* source, float* buffer, std::int64_t count, bool clamp, const Matrix& m)
{
    LowpassBlocks<false>(source, buffer, count, clamp, m);
}

__attribute__((target("avx"))) void LowpassAvx(const float* source, float* buffer, std::int64_t count, bool clamp,
                                               const Matrix& m)
{
    LowpassBlocks<true>(source, buffer, count, clamp, m);
}
#endif

}  // namespace

void LowpassLine(const float* source, float* buffer, std::int32_t count, bool clamp, const float* matrix,
                 QemRenderExportTable::Path path)
{
    if (count <= 0)
        return;
    const Matrix m(matrix);
#if defined(__SSE2__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (path == QemRenderExportTable::Path::Best && avx)
        return LowpassAvx(source, buffer, count, clamp, m);
    if (path != QemRenderExportTable::Path::Plain)
        return LowpassSse2(source, buffer, count, clamp, m);
#endif
    LowpassPlain(source, buffer, count, clamp, m);
}

}  // namespace QemRenderExportRows

using QemRenderExportRows::Clamp01;
using QemRenderExportRows::Matrix;
using QemRenderExportRows::Mirror;

extern "C" {

void qemrender_export_chroma_copy(const float* source, float* buffer, int32_t count, int32_t, int32_t, int32_t,
                                  int32_t, const float*)
{
    if (count > 0)
        std::memcpy(buffer, source, std::size_t(count) * 4 * sizeof(float));
}

void qemrender_export_chroma_matrix(const float* source, float* buffer, int32_t count, int32_t, int32_t, int32_t,
                                    int32_t clamp, const float* matrix)
{
    if (count <= 0)
        return;
    const Matrix m(matrix);
    const std::int64_t n = count;
    for (std::int64_t c = 0; c < n; c += 2) {
        for (int j = 0; j < 2; ++j) {
            const float* p = source + 4 * (c + j < n ? c + j : Mirror(c + j, n));
            const float r = clamp ? Clamp01(p[0]) : p[0];
            const float g = clamp ? Clamp01(p[1]) : p[1];
            const float b = clamp ? Clamp01(p[2]) : p[2];
            const float a = clamp ? Clamp01(p[3]) : p[3];
            float* out = buffer + 4 * (c + j);
            out[0] = j == 0 ? m.Row(0, r, g, b) : QemRenderExportRows::kMissingChroma;
            out[1] = m.Row(1, r, g, b);
            out[2] = j == 0 ? m.Row(2, r, g, b) : QemRenderExportRows::kMissingChroma;
            out[3] = m.Alpha(a);
        }
    }
}

void qemrender_export_chroma_lowpass(const float* source, float* buffer, int32_t count, int32_t, int32_t, int32_t,
                                     int32_t clamp, const float* matrix)
{
    QemRenderExportRows::LowpassLine(source, buffer, count, clamp != 0, matrix, QemRenderExportTable::Path::Best);
}

}  // extern "C"

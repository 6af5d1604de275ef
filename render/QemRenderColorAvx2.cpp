// The AVX2 kernels of the colour operations. This file is compiled for
// AVX2 and called only on processors that have it. Multiplications and
// additions stay separate instructions (no fused multiply-add), in the
// order of the plain loops.
#include "render/QemRenderColorKernels.h"

#include <immintrin.h>

#include <cfloat>

namespace qemrender {
namespace {

inline __m256i LoadTable(const std::int32_t* t)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
}

// f[axis] per lane, axis 0, 1 or 2.
inline __m256 Select(__m256i axis, __m256 f0, __m256 f1, __m256 f2)
{
    const __m256 is1 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(axis, _mm256_set1_epi32(1)));
    const __m256 is2 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(axis, _mm256_set1_epi32(2)));
    return _mm256_blendv_ps(_mm256_blendv_ps(f0, f1, is1), f2, is2);
}

// The table's value of one component at the four corners of the
// tetrahedron.
inline __m256 Interpolate(const float* table, __m256i c0, __m256i ca1, __m256i ca12, __m256i c1, __m256 x1, __m256 x2,
                          __m256 x3)
{
    const __m256 v0 = _mm256_i32gather_ps(table, c0, 4);
    const __m256 v1 = _mm256_i32gather_ps(table, ca1, 4);
    const __m256 v12 = _mm256_i32gather_ps(table, ca12, 4);
    const __m256 v123 = _mm256_i32gather_ps(table, c1, 4);
    __m256 r = _mm256_add_ps(v0, _mm256_mul_ps(_mm256_sub_ps(v1, v0), x1));
    r = _mm256_add_ps(r, _mm256_mul_ps(_mm256_sub_ps(v12, v1), x2));
    return _mm256_add_ps(r, _mm256_mul_ps(_mm256_sub_ps(v123, v12), x3));
}

// Eight RGBA pixels into four component vectors, lanes in the pixel order
// 0, 2, 4, 6, 1, 3, 5, 7, and back.
inline void Deinterleave(const float* in, __m256& r, __m256& g, __m256& b, __m256& a)
{
    const __m256 p01 = _mm256_loadu_ps(in), p23 = _mm256_loadu_ps(in + 8);
    const __m256 p45 = _mm256_loadu_ps(in + 16), p67 = _mm256_loadu_ps(in + 24);
    const __m256 t0 = _mm256_unpacklo_ps(p01, p23), t1 = _mm256_unpackhi_ps(p01, p23);
    const __m256 t2 = _mm256_unpacklo_ps(p45, p67), t3 = _mm256_unpackhi_ps(p45, p67);
    r = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    g = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    b = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    a = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

inline void Interleave(float* out, __m256 r, __m256 g, __m256 b, __m256 a)
{
    const __m256 t0 = _mm256_unpacklo_ps(r, g), t1 = _mm256_unpacklo_ps(b, a);
    const __m256 t2 = _mm256_unpackhi_ps(r, g), t3 = _mm256_unpackhi_ps(b, a);
    _mm256_storeu_ps(out, _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(out + 8, _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2)));
    _mm256_storeu_ps(out + 16, _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm256_storeu_ps(out + 24, _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2)));
}

// Negative components and those that are not numbers become 0, infinite
// ones the largest float.
inline __m256 Sanitise(__m256 v)
{
    const __m256 valid = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ);
    const __m256 big = _mm256_set1_ps(FLT_MAX);
    const __m256 limited = _mm256_blendv_ps(v, big, _mm256_cmp_ps(v, big, _CMP_GT_OQ));
    return _mm256_and_ps(valid, limited);
}

// The source blend and its lifted form.
inline __m256 SourceBlend(__m256 l, __m256 s, __m256 k)
{
    return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(l, s), k), s);
}

inline __m256 Blend(Lut3dBlend blend, __m256 l, __m256 s, __m256 k)
{
    const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    __m256 r;
    switch (blend) {
    case kLutGrey:
        r = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(l, half), k), half);
        break;
    case kLutMultiply:
        r = _mm256_mul_ps(l, k);
        break;
    case kLutLifted: {
        const __m256 v = SourceBlend(l, s, k);
        r = _mm256_add_ps(v, _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(one, v), _mm256_sub_ps(one, k)), half));
        break;
    }
    default:
        r = SourceBlend(l, s, k);
        break;
    }
    // A mask of 1 or more takes the table's value unchanged.
    return _mm256_blendv_ps(r, l, _mm256_cmp_ps(k, one, _CMP_GE_OQ));
}

}  // namespace

void Lut3dPixelsAvx2(const Lut3dKernel& lut, const float* in, const std::uint16_t* mask, float* out, int count)
{
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i limit = _mm256_set1_epi32(lut.limit);
    const __m256i sr = _mm256_set1_epi32(lut.strides[0]), sg = _mm256_set1_epi32(lut.strides[1]),
                  sb = _mm256_set1_epi32(lut.strides[2]);
    const __m256i axis0 = LoadTable(lut.axis[0]), axis1 = LoadTable(lut.axis[1]), axis2 = LoadTable(lut.axis[2]);
    const __m256i first = LoadTable(lut.first), second = LoadTable(lut.second);
    const __m256i diagonal = _mm256_set1_epi32(lut.diagonal);
    const __m256 scale = _mm256_set1_ps(lut.scale);
    const __m256 one = _mm256_set1_ps(1.0f);
    for (int p = 0; p < count; p += 8, in += 32, out += 32) {
        __m256 r, g, b, a;
        Deinterleave(in, r, g, b, a);
        __m256 k = one;
        if (lut.blend != kLutNoMask) {
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + p));
            k = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(m)), _mm256_set1_ps(65535.0f));
            k = _mm256_permutevar8x32_ps(k, order);
            if (lut.blend == kLutShowMask) {
                Interleave(out, k, k, k, one);
                continue;
            }
        }
        const __m256 cr = Sanitise(r), cg = Sanitise(g), cb = Sanitise(b);
        const __m256 largest = _mm256_max_ps(_mm256_max_ps(cr, cg), cb);
        const __m256 s =
            _mm256_blendv_ps(scale, _mm256_div_ps(scale, largest), _mm256_cmp_ps(largest, one, _CMP_GT_OQ));
        const __m256 vr = _mm256_mul_ps(cr, s), vg = _mm256_mul_ps(cg, s), vb = _mm256_mul_ps(cb, s);
        const __m256i ir = _mm256_min_epi32(_mm256_cvttps_epi32(vr), limit);
        const __m256i ig = _mm256_min_epi32(_mm256_cvttps_epi32(vg), limit);
        const __m256i ib = _mm256_min_epi32(_mm256_cvttps_epi32(vb), limit);
        const __m256 fr = _mm256_sub_ps(vr, _mm256_cvtepi32_ps(ir));
        const __m256 fg = _mm256_sub_ps(vg, _mm256_cvtepi32_ps(ig));
        const __m256 fb = _mm256_sub_ps(vb, _mm256_cvtepi32_ps(ib));
        const __m256i bit2 = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(fr, fg, _CMP_GE_OQ)),
                                              _mm256_set1_epi32(4));
        const __m256i bit1 = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(fg, fb, _CMP_GE_OQ)),
                                              _mm256_set1_epi32(2));
        const __m256i bit0 = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(fr, fb, _CMP_GE_OQ)),
                                              _mm256_set1_epi32(1));
        const __m256i tetra = _mm256_or_si256(_mm256_or_si256(bit2, bit1), bit0);
        const __m256 x1 = Select(_mm256_permutevar8x32_epi32(axis0, tetra), fr, fg, fb);
        const __m256 x2 = Select(_mm256_permutevar8x32_epi32(axis1, tetra), fr, fg, fb);
        const __m256 x3 = Select(_mm256_permutevar8x32_epi32(axis2, tetra), fr, fg, fb);
        const __m256i c0 = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(sr, ir), _mm256_mullo_epi32(sg, ig)),
                                            _mm256_mullo_epi32(sb, ib));
        const __m256i ca1 = _mm256_add_epi32(c0, _mm256_permutevar8x32_epi32(first, tetra));
        const __m256i ca12 = _mm256_add_epi32(c0, _mm256_permutevar8x32_epi32(second, tetra));
        const __m256i c1 = _mm256_add_epi32(c0, diagonal);
        __m256 lr = Interpolate(lut.table, c0, ca1, ca12, c1, x1, x2, x3);
        __m256 lg = Interpolate(lut.table + 1, c0, ca1, ca12, c1, x1, x2, x3);
        __m256 lb = Interpolate(lut.table + 2, c0, ca1, ca12, c1, x1, x2, x3);
        if (lut.blend != kLutNoMask) {
            lr = Blend(lut.blend, lr, r, k);
            lg = Blend(lut.blend, lg, g, k);
            lb = Blend(lut.blend, lb, b, k);
        }
        Interleave(out, lr, lg, lb, a);
    }
    _mm256_zeroupper();
}

namespace {

// What Delta derives from the three window sums of 8 sites.
inline void Finish(__m256 sf, __m256 sf2, __m256 sn, float weight, const float* o, float* e, float* v)
{
    const __m256 w = _mm256_set1_ps(weight);
    const __m256 mean = _mm256_mul_ps(w, sf);
    const __m256 vs = _mm256_sub_ps(_mm256_mul_ps(w, sf2), _mm256_mul_ps(mean, mean));
    const __m256 vn = _mm256_mul_ps(w, sn);
    const __m256 sum = _mm256_add_ps(vs, vn);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 inv =
        _mm256_and_ps(_mm256_cmp_ps(sum, zero, _CMP_GT_OQ), _mm256_div_ps(_mm256_set1_ps(1.0f), sum));
    const __m256 obs = _mm256_loadu_ps(o);
    _mm256_storeu_ps(e, _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(obs, mean), inv), vs), mean));
    const __m256 var = _mm256_mul_ps(_mm256_mul_ps(vn, vs), inv);
    _mm256_storeu_ps(v, _mm256_blendv_ps(var, _mm256_add_ps(var, _mm256_set1_ps(1.0f)),
                                         _mm256_cmp_ps(inv, zero, _CMP_EQ_OQ)));
}

// Elements 0, 2, ..., 14 of the 16 floats at p.
inline __m256 Even(const float* p)
{
    const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    const __m256 s = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(s), _MM_SHUFFLE(3, 1, 2, 0)));
}

}  // namespace

void DebayerLineWindowsAvx2(const float* f, const float* u, std::int64_t position, std::int64_t half, float weight,
                            const float* o, float* e, float* v)
{
    __m256 sf = _mm256_setzero_ps(), sf2 = sf, sn = sf;
    const float* fp = f + position - half;
    const float* up = u + position - half;
    for (std::int64_t k = 0; k <= 2 * half; ++k) {
        const __m256 fk = Even(fp + k);
        const __m256 dk = _mm256_sub_ps(fk, Even(up + k));
        sf = _mm256_add_ps(sf, fk);
        sf2 = _mm256_add_ps(sf2, _mm256_mul_ps(fk, fk));
        sn = _mm256_add_ps(sn, _mm256_mul_ps(dk, dk));
    }
    Finish(sf, sf2, sn, weight, o, e, v);
    _mm256_zeroupper();
}

void DebayerSmoothAvx2(const float* d, float* out, std::int64_t from, std::int64_t to, const float* taps,
                       std::int64_t half)
{
    for (std::int64_t x = from; x < to; x += 8) {
        const float* p = d + x - half;
        __m256 acc = _mm256_setzero_ps();
        for (std::int64_t k = 0; k <= 2 * half; ++k)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(taps[k]), _mm256_loadu_ps(p + k)));
        _mm256_storeu_ps(out + x, acc);
    }
    _mm256_zeroupper();
}

}  // namespace qemrender

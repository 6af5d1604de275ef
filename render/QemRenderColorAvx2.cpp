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
    // The unaligned load is needed because the kernel's int32 arrays are not guaranteed 32-byte
    // alignment.
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
}

// f[axis] per lane, axis 0, 1 or 2.
inline __m256 Select(__m256i axis, __m256 f0, __m256 f1, __m256 f2)
{
    // The comparisons give all-ones lanes, which blendv reads as "take the second operand". An
    // axis that is neither 1 nor 2 falls through to f0.
    const __m256 is1 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(axis, _mm256_set1_epi32(1)));
    const __m256 is2 = _mm256_castsi256_ps(_mm256_cmpeq_epi32(axis, _mm256_set1_epi32(2)));
    return _mm256_blendv_ps(_mm256_blendv_ps(f0, f1, is1), f2, is2);
}

// The table's value of one component at the four corners of the
// tetrahedron.
inline __m256 Interpolate(const float* table, __m256i c0, __m256i ca1, __m256i ca12, __m256i c1, __m256 x1, __m256 x2,
                          __m256 x3)
{
    // The indices count floats, hence the scale of 4 bytes. With x1 >= x2 >= x3 the corner weights
    // 1 - x1, x1 - x2, x2 - x3 and x3 are never negative and sum to 1: fractions 0.5, 0.25 and 0
    // weigh the corners 0.5, 0.25, 0.25 and 0.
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
    // Unpack and shuffle work inside 128-bit halves: t0 is r0 r2 g0 g2 | r1 r3 g1 g3, and joining
    // it with t2 gives r0 r2 r4 r6 | r1 r3 r5 r7. That is where the unusual lane order comes from;
    // no step crossing the halves is spent on undoing it.
    const __m256 t0 = _mm256_unpacklo_ps(p01, p23), t1 = _mm256_unpackhi_ps(p01, p23);
    const __m256 t2 = _mm256_unpacklo_ps(p45, p67), t3 = _mm256_unpackhi_ps(p45, p67);
    r = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    g = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    b = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    a = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

inline void Interleave(float* out, __m256 r, __m256 g, __m256 b, __m256 a)
{
    // Expects the lane order Deinterleave produces. The low halves of r and g give r0 g0 r2 g2 |
    // r1 g1 r3 g3, so the first store holds pixels 0 and 1 in memory order.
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
    // An ordered comparison is false for a NaN, so the final AND clears that lane to 0.
    const __m256 valid = _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ);
    // An infinite component left in place would make scale / largest zero in the lookup, and
    // infinity times zero is a NaN.
    const __m256 big = _mm256_set1_ps(FLT_MAX);
    const __m256 limited = _mm256_blendv_ps(v, big, _mm256_cmp_ps(v, big, _CMP_GT_OQ));
    return _mm256_and_ps(valid, limited);
}

// The source blend and its lifted form.
inline __m256 SourceBlend(__m256 l, __m256 s, __m256 k)
{
    return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(l, s), k), s);
}

// Combines the table's value l with the source s by the mask value k, lane by lane. The blend mode
// is the same for all lanes.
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
    // Lifts the source blend towards 1 by half of what the mask leaves out: s = 0.5 with k = 0
    // gives v = 0.5 and then 0.5 + 0.5 * 1 * 0.5 = 0.75.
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

// Finds each pixel's grid cell, picks one of the cell's six tetrahedra by the order of the
// fractions and interpolates between its four corners. The mask is not read for kLutNoMask. Eight
// pixels are loaded before any is stored, so in and out may be the same line.
void Lut3dPixelsAvx2(const Lut3dKernel& lut, const float* in, const std::uint16_t* mask, float* out, int count)
{
    // Puts values that are in pixel order into the lane order of Deinterleave.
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
            // A mask value of 65535 becomes exactly 1, which Blend answers with the table's value
            // unchanged.
            k = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(m)), _mm256_set1_ps(65535.0f));
            // Without this step the mask of pixel 1 would be applied to pixel 2, since the colour
            // lanes run 0, 2, 4, 6, 1, 3, 5, 7.
            k = _mm256_permutevar8x32_ps(k, order);
            if (lut.blend == kLutShowMask) {
                Interleave(out, k, k, k, one);
                continue;
            }
        }
        // The cleaned values serve the lookup alone; Blend below still gets the source components
        // r, g and b as they were read.
        const __m256 cr = Sanitise(r), cg = Sanitise(g), cb = Sanitise(b);
        // A colour with a component above 1 is scaled down as a whole, which keeps the ratios
        // between its components. For n = 33 the scale is about 31.9995, so (2, 1, 0.5) is
        // multiplied by about 16 and lands near grid position (32, 16, 8), just inside the last
        // cell on the first axis.
        const __m256 largest = _mm256_max_ps(_mm256_max_ps(cr, cg), cb);
        const __m256 s =
            _mm256_blendv_ps(scale, _mm256_div_ps(scale, largest), _mm256_cmp_ps(largest, one, _CMP_GT_OQ));
        const __m256 vr = _mm256_mul_ps(cr, s), vg = _mm256_mul_ps(cg, s), vb = _mm256_mul_ps(cb, s);
        // The limit of n - 2 keeps the cell's far corner inside the table even if rounding brings
        // a position up to n - 1; the fraction is then 1 rather than 0.
        const __m256i ir = _mm256_min_epi32(_mm256_cvttps_epi32(vr), limit);
        const __m256i ig = _mm256_min_epi32(_mm256_cvttps_epi32(vg), limit);
        const __m256i ib = _mm256_min_epi32(_mm256_cvttps_epi32(vb), limit);
        const __m256 fr = _mm256_sub_ps(vr, _mm256_cvtepi32_ps(ir));
        const __m256 fg = _mm256_sub_ps(vg, _mm256_cvtepi32_ps(ig));
        const __m256 fb = _mm256_sub_ps(vb, _mm256_cvtepi32_ps(ib));
        // Three comparisons form an index from 0 to 7. Fractions R 0.2, G 0.7, B 0.5 set just bit
        // 1, so the index is 2 and the axis order is G, B, R. Ties count as >=, so equal fractions
        // give 7. The values 1 and 6 would contradict themselves and do not occur for ordinary
        // numbers.
        const __m256i bit2 = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(fr, fg, _CMP_GE_OQ)),
                                              _mm256_set1_epi32(4));
        const __m256i bit1 = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(fg, fb, _CMP_GE_OQ)),
                                              _mm256_set1_epi32(2));
        const __m256i bit0 = _mm256_and_si256(_mm256_castps_si256(_mm256_cmp_ps(fr, fb, _CMP_GE_OQ)),
                                              _mm256_set1_epi32(1));
        const __m256i tetra = _mm256_or_si256(_mm256_or_si256(bit2, bit1), bit0);
        // The permute serves as an eight-entry table lookup: each lane of tetra selects an entry
        // of the loaded table. x1, x2 and x3 are thus the fractions from largest to smallest, as
        // Interpolate needs.
        const __m256 x1 = Select(_mm256_permutevar8x32_epi32(axis0, tetra), fr, fg, fb);
        const __m256 x2 = Select(_mm256_permutevar8x32_epi32(axis1, tetra), fr, fg, fb);
        const __m256 x3 = Select(_mm256_permutevar8x32_epi32(axis2, tetra), fr, fg, fb);
        // The strides already count floats, so c0 is the offset of the red value at the cell's
        // near corner.
        const __m256i c0 = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(sr, ir), _mm256_mullo_epi32(sg, ig)),
                                            _mm256_mullo_epi32(sb, ib));
        // The path runs from the near corner along the axis with the largest fraction, then along
        // the second, and ends at the far corner, which is the same step for all tetrahedra.
        const __m256i ca1 = _mm256_add_epi32(c0, _mm256_permutevar8x32_epi32(first, tetra));
        const __m256i ca12 = _mm256_add_epi32(c0, _mm256_permutevar8x32_epi32(second, tetra));
        const __m256i c1 = _mm256_add_epi32(c0, diagonal);
        // Green and blue lie one and two floats after red, so moving the table pointer lets all
        // three components share the same offsets and fractions.
        __m256 lr = Interpolate(lut.table, c0, ca1, ca12, c1, x1, x2, x3);
        __m256 lg = Interpolate(lut.table + 1, c0, ca1, ca12, c1, x1, x2, x3);
        __m256 lb = Interpolate(lut.table + 2, c0, ca1, ca12, c1, x1, x2, x3);
        if (lut.blend != kLutNoMask) {
            lr = Blend(lut.blend, lr, r, k);
            lg = Blend(lut.blend, lg, g, k);
            lb = Blend(lut.blend, lb, b, k);
        }
        // Alpha passes through from the source, unlike the shown mask above, which is written with
        // alpha 1.
        Interleave(out, lr, lg, lb, a);
    }
    // Clears the upper register halves, so that SSE code running afterwards does not pay a
    // transition penalty.
    _mm256_zeroupper();
}

namespace {

// What Delta derives from the three window sums of 8 sites.
inline void Finish(__m256 sf, __m256 sf2, __m256 sn, float weight, const float* o, float* e, float* v)
{
    const __m256 w = _mm256_set1_ps(weight);
    // The weight turns the sums into means, so it has to be one over the window's length. vs is
    // the variance of f, and vn the mean square of f - u.
    const __m256 mean = _mm256_mul_ps(w, sf);
    const __m256 vs = _mm256_sub_ps(_mm256_mul_ps(w, sf2), _mm256_mul_ps(mean, mean));
    const __m256 vn = _mm256_mul_ps(w, sn);
    const __m256 sum = _mm256_add_ps(vs, vn);
    const __m256 zero = _mm256_setzero_ps();
    // The division runs in all lanes, also where sum is 0; the AND then replaces its infinity or
    // NaN by 0.
    const __m256 inv =
        _mm256_and_ps(_mm256_cmp_ps(sum, zero, _CMP_GT_OQ), _mm256_div_ps(_mm256_set1_ps(1.0f), sum));
    const __m256 obs = _mm256_loadu_ps(o);
    // Moves from the window's mean towards the observation by the share vs / (vs + vn). With mean
    // 0.5, observation 0.9, vs 3 and vn 1 the estimate is 0.5 + 0.4 * 0.75 = 0.8 and the variance
    // 3 * 1 / 4 = 0.75. Where inv is 0 the estimate is the mean.
    _mm256_storeu_ps(e, _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(obs, mean), inv), vs), mean));
    const __m256 var = _mm256_mul_ps(_mm256_mul_ps(vn, vs), inv);
    // A variance of 0 would claim a perfect estimate where the window gave no information, so
    // those lanes get 1 added.
    _mm256_storeu_ps(v, _mm256_blendv_ps(var, _mm256_add_ps(var, _mm256_set1_ps(1.0f)),
                                         _mm256_cmp_ps(inv, zero, _CMP_EQ_OQ)));
}

// Elements 0, 2, ..., 14 of the 16 floats at p.
inline __m256 Even(const float* p)
{
    const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    // The shuffle leaves a0 a2 b0 b2 | a4 a6 b4 b6, and the 64-bit permute swaps the middle pairs
    // to restore ascending order. All 16 floats are read although element 15 is not used, so it
    // must be readable too.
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
    // Runs over the window offsets, not the sites: each step adds one element to all eight sums.
    // With position 10 and half 1, site 0 sums elements 9 to 11, site 1 11 to 13 and site 7 23 to
    // 25. The last load ends at position + half + 15, which is where the caller's bound comes
    // from.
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
    // Eight outputs are stored per step, so a range that is not a multiple of 8 would write past
    // to. With half above 0, d and out must not overlap, because the next step reads inputs from
    // before its own x again.
    for (std::int64_t x = from; x < to; x += 8) {
        // taps[0] belongs to the input half places before x and taps[2 * half] to the one half
        // places after it.
        const float* p = d + x - half;
        __m256 acc = _mm256_setzero_ps();
        for (std::int64_t k = 0; k <= 2 * half; ++k)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(taps[k]), _mm256_loadu_ps(p + k)));
        _mm256_storeu_ps(out + x, acc);
    }
    _mm256_zeroupper();
}

namespace {

inline __m256d Select(__m256d mask, __m256d yes, __m256d no)
{
    // blendv takes its second operand where the mask is set, hence the swapped order.
    return _mm256_blendv_pd(no, yes, mask);
}

// The comparisons of the plain loops, so that equal values and signed
// zeros give the same operand: a < b ? b : a, b < a ? b : a, v > 0 ? v : +0.
inline __m256d Max(__m256d a, __m256d b)
{
    // A comparison with a NaN is false, so a is returned then as well as on a tie. Swapping the
    // arguments can therefore change the result.
    return Select(_mm256_cmp_pd(a, b, _CMP_LT_OQ), b, a);
}

inline __m256d Min(__m256d a, __m256d b)
{
    return Select(_mm256_cmp_pd(b, a, _CMP_LT_OQ), b, a);
}

inline __m256d Max0(__m256d v)
{
    // The AND leaves +0 in lanes that are negative, zero or NaN, and Pick relies on exact zeros.
    return _mm256_and_pd(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GT_OQ), v);
}

inline __m256d Set(double v)
{
    return _mm256_set1_pd(v);
}

// Four RGBA pixels into four component vectors and back.
inline void Load4(const float* in, __m128& r, __m128& g, __m128& b, __m128& a)
{
    r = _mm_loadu_ps(in), g = _mm_loadu_ps(in + 4), b = _mm_loadu_ps(in + 8), a = _mm_loadu_ps(in + 12);
    // Until the transpose the four names each hold a whole pixel; afterwards each holds one
    // component of all four.
    _MM_TRANSPOSE4_PS(r, g, b, a);
}

inline void Store4(float* out, __m128 r, __m128 g, __m128 b, __m128 a)
{
    _MM_TRANSPOSE4_PS(r, g, b, a);
    _mm_storeu_ps(out, r), _mm_storeu_ps(out + 4, g), _mm_storeu_ps(out + 8, b), _mm_storeu_ps(out + 12, a);
}

// The faded changes of a colour group for the lanes in `use` (+0
// elsewhere), picked with amount t.
inline void GroupChanges(const SixVectorKernel::Group& g, __m256d t, __m256d y, __m256d use, __m256d c[3],
                         __m256d& luma)
{
    // Near either end of the range the change is faded: by t * fl below low, by (1 - t) * fh above
    // high. Low takes precedence, so the two masks never overlap.
    const __m256d low = _mm256_cmp_pd(t, Set(g.low), _CMP_LT_OQ);
    const __m256d high = _mm256_andnot_pd(low, _mm256_cmp_pd(t, Set(g.high), _CMP_GT_OQ));
    const __m256d faded = _mm256_or_pd(low, high);
    const __m256d fade = Select(low, _mm256_mul_pd(t, Set(g.fl)), _mm256_mul_pd(_mm256_sub_pd(Set(1.0), t), Set(g.fh)));
    const __m256d negative = _mm256_xor_pd(t, Set(-0.0));
    for (int i = 0; i < 3; ++i) {
        __m256d v = _mm256_add_pd(_mm256_mul_pd(t, Set(g.coefficient[i])), Set(g.own[i] ? g.k0 : 0.0));
        v = Select(faded, _mm256_mul_pd(v, fade), v);
        // An own component is lowered by at most t. For r 0.8, g 0.5, b 0.3 the red amount is 0.3,
        // so a red change stops at -0.3, level with green.
        if (g.own[i])
            v = Select(_mm256_cmp_pd(v, negative, _CMP_LT_OQ), negative, v);
        // OR can stand in for addition because the use masks of the three groups sharing c do not
        // overlap: a lane is +0 until the one group that owns it writes it.
        c[i] = _mm256_or_pd(c[i], _mm256_and_pd(use, v));
    }
    __m256d l = _mm256_add_pd(_mm256_mul_pd(y, Set(g.ls)), Set(g.lc));
    l = Select(faded, _mm256_mul_pd(l, fade), l);
    luma = _mm256_or_pd(luma, _mm256_and_pd(use, l));
}

// The dominant one of three amounts of which at most one is positive: the
// first non-zero one, with the masks of which it is.
inline __m256d Pick(__m256d a0, __m256d a1, __m256d a2, __m256d use[3])
{
    const __m256d zero = _mm256_setzero_pd();
    // When all three amounts are zero no mask is set, so such lanes get no change from these
    // groups.
    use[0] = _mm256_cmp_pd(a0, zero, _CMP_NEQ_UQ);
    use[1] = _mm256_andnot_pd(use[0], _mm256_cmp_pd(a1, zero, _CMP_NEQ_UQ));
    use[2] = _mm256_andnot_pd(_mm256_or_pd(use[0], use[1]), _mm256_cmp_pd(a2, zero, _CMP_NEQ_UQ));
    return Select(use[0], a0, Select(use[1], a1, a2));
}

}  // namespace

// Splits each colour into a primary amount, a secondary amount and a white rest, and adds the
// changes the matching groups derive from them. The work is done in doubles, four pixels at a
// time.
void SixVectorPixelsAvx2(const SixVectorKernel& k, const float* in, float* out, int count)
{
    for (int p = 0; p < count; p += 4, in += 16, out += 16) {
        __m128 r4, g4, b4, a4;
        Load4(in, r4, g4, b4, a4);
        const __m256d r = _mm256_cvtps_pd(r4), g = _mm256_cvtps_pd(g4), b = _mm256_cvtps_pd(b4);
        const __m256d y = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(Set(k.luma[0]), r), _mm256_mul_pd(Set(k.luma[1]), g)),
                                        _mm256_mul_pd(Set(k.luma[2]), b));
        __m256d usePrimary[3], useSecondary[3];
        // t is the largest component minus the middle one and s the middle minus the smallest. For
        // r 0.8, g 0.5, b 0.3, t is 0.3 for red (group 0) and s is 0.2 for yellow (group 5).
        const __m256d t = Pick(Max0(_mm256_sub_pd(r, Max(g, b))), Max0(_mm256_sub_pd(g, Max(r, b))),
                               Max0(_mm256_sub_pd(b, Max(r, g))), usePrimary);
        const __m256d s = Pick(Max0(_mm256_sub_pd(Min(g, b), r)), Max0(_mm256_sub_pd(Min(r, b), g)),
                               Max0(_mm256_sub_pd(Min(r, g), b)), useSecondary);
        const __m256d zero = _mm256_setzero_pd();
        __m256d pc[3] = {zero, zero, zero}, sc[3] = {zero, zero, zero};
        __m256d lp = zero, ls = zero;
        for (int i = 0; i < 3; ++i) {
            if (k.group[i].active)
                GroupChanges(k.group[i], t, y, usePrimary[i], pc, lp);
            if (k.group[3 + i].active)
                GroupChanges(k.group[3 + i], s, y, useSecondary[i], sc, ls);
        }
        __m256d j = zero;
        if (k.whiteActive) {
            // As t + s is the largest component minus the smallest, n is 1 for a grey and falls as
            // the colour gets more saturated; the example above has n = 0.5.
            const __m256d n = _mm256_sub_pd(Set(1.0), _mm256_add_pd(t, s));
            j = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(n, Set(k.whiteAmount)), Set(k.whiteConstant)),
                                            _mm256_mul_pd(y, Set(k.white.ls))),
                              Set(k.white.lc));
            const __m256d low = _mm256_cmp_pd(n, Set(k.white.low), _CMP_LT_OQ);
            const __m256d high = _mm256_andnot_pd(low, _mm256_cmp_pd(n, Set(k.white.high), _CMP_GT_OQ));
            // The fades multiply the complete white change, constants included. The masks exclude
            // each other, so a lane is faded at most once.
            j = Select(low, _mm256_mul_pd(j, _mm256_mul_pd(n, Set(k.white.fl))), j);
            j = Select(high, _mm256_mul_pd(j, _mm256_mul_pd(_mm256_sub_pd(Set(1.0), n), Set(k.white.fh))), j);
            // Where the components span 1 or more, n is not positive and the white change is
            // dropped.
            j = _mm256_and_pd(_mm256_cmp_pd(n, zero, _CMP_GT_OQ), j);
        }
        const __m256d in3[3] = {r, g, b};
        __m128 o[3];
        for (int i = 0; i < 3; ++i) {
            // All changes were derived from the unmodified input, so none affects another. The
            // order of the additions still matters, because it decides the rounding.
            __m256d v = _mm256_add_pd(in3[i], pc[i]);
            v = _mm256_add_pd(v, sc[i]);
            v = _mm256_add_pd(v, lp);
            v = _mm256_add_pd(v, ls);
            v = _mm256_add_pd(v, j);
            o[i] = _mm256_cvtpd_ps(v);
        }
        // Alpha leaves as it came in.
        Store4(out, o[0], o[1], o[2], a4);
    }
    _mm256_zeroupper();
}

namespace {

// Four values through a curve of 1024 floats: linear inside, each end
// segment extended outside 0..1.
inline __m256d Curve(const float* lut, __m256d v)
{
    const double last = 1023.0;
    // Scales 0..1 to positions 0..1023: v = 0.5 gives 511.5, halfway between entries 511 and 512.
    const __m256d x = _mm256_mul_pd(v, Set(last));
    // "Not greater or equal" is also true for a NaN, which therefore takes the below branch and
    // never becomes an index.
    const __m256d low = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_NGE_UQ);
    // Position 1023 itself counts as high, because the gather at lut + 1 would otherwise read
    // entry 1024, beyond the curve.
    const __m256d high = _mm256_cmp_pd(x, Set(last), _CMP_GE_OQ);
    // Lanes outside the range gather entries 0 and 1 instead, and the last Select discards what
    // they produce.
    const __m256d inside = Select(_mm256_or_pd(low, high), _mm256_setzero_pd(), x);
    const __m128i i = _mm256_cvttpd_epi32(inside);
    const __m256d a = _mm256_cvtps_pd(_mm_i32gather_ps(lut, i, 4));
    const __m256d b = _mm256_cvtps_pd(_mm_i32gather_ps(lut + 1, i, 4));
    const __m256d mid = _mm256_add_pd(a, _mm256_mul_pd(_mm256_sub_pd(b, a), _mm256_sub_pd(x, _mm256_cvtepi32_pd(i))));
    const double l0 = lut[0], l1 = lut[1], l1022 = lut[1022], l1023 = lut[1023];
    const __m256d below = _mm256_add_pd(Set(l0), _mm256_mul_pd(Set(l1 - l0), x));
    // Continues the slope of the last segment. At v = 1 the added part is 0 and the result is
    // entry 1023; v = 1.5 adds 511.5 times the last step.
    const __m256d above =
        _mm256_add_pd(Set(l1023), _mm256_mul_pd(_mm256_mul_pd(Set(l1023 - l1022), _mm256_sub_pd(v, Set(1.0))), Set(last)));
    return Select(low, below, Select(high, above, mid));
}

}  // namespace

// Sends the three colour components through the matrix and then their curves. All outputs are
// computed from the loaded input before the store, so in and out may be the same line.
void PrimaryPixelsAvx2(const PrimaryKernel& k, const float* in, float* out, int count)
{
    for (int p = 0; p < count; p += 4, in += 16, out += 16) {
        __m128 r4, g4, b4, a4;
        Load4(in, r4, g4, b4, a4);
        const __m256d r = _mm256_cvtps_pd(r4), g = _mm256_cvtps_pd(g4), b = _mm256_cvtps_pd(b4);
        __m128 o[4];
        for (int c = 0; c < 3; ++c) {
            // Row c of the matrix holds the factors for output c, while its offset sits in row 3
            // at column c.
            __m256d v = _mm256_add_pd(_mm256_mul_pd(Set(k.m[c][0]), r), _mm256_mul_pd(Set(k.m[c][1]), g));
            v = _mm256_add_pd(v, _mm256_mul_pd(Set(k.m[c][2]), b));
            v = _mm256_add_pd(v, Set(k.m[3][c]));
            o[c] = _mm256_cvtpd_ps(Curve(k.curves + c * 1024, v));
        }
        // Alpha skips the matrix and goes straight through the fourth curve.
        o[3] = _mm256_cvtpd_ps(Curve(k.curves + 3 * 1024, _mm256_cvtps_pd(a4)));
        Store4(out, o[0], o[1], o[2], o[3]);
    }
    _mm256_zeroupper();
}

}  // namespace qemrender

// The vectorised rows of the preview converter. The arithmetic is the plain
// loop's, in the same order and in double precision, four pixels at a time:
// IEEE operations give the same result in a vector lane as in a scalar
// register, so the bytes are the same (the build has no FMA contraction).
//
// Two forms: AVX2 intrinsics, taken when the processor has AVX2, and the
// compiler's generic vector types for any other processor.

#include "omek/pixel/CscPreview.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace QemCore {
namespace Csc {

namespace {

typedef double V4 __attribute__((vector_size(32)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef unsigned char U16 __attribute__((vector_size(16)));
typedef unsigned char U4 __attribute__((vector_size(4)));

bool CpuHasAvx2()
{
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// A vector of four copies of x.
#define BROADCAST(x) V4{(x), (x), (x), (x)}

}  // namespace

// The generic form, in the compiler's vector types. Per 4 pairs (8 pixels):
// the interpolation sums of the odd pixels in 32-bit integers, then the
// matrix on 4 pixels at a time in doubles.
//
// Scaling by a power of two is exact in binary floating point, for products
// and sums alike, so the plain loop's value / 256 of
//   m0 x (Y' - black) x 256 + m1 x (chroma sum / 64) + m2 x (...)
// is computed here as m0 x (Y' - black) + (m1 / 16384) x chroma sum + ...
// with the same roundings: the same double, one multiply fewer per term.
void PreviewPairsGeneric(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair,
                         int endPair)
{
    const double (&m)[3][3] = c.matrix;
    const double k = 1.0 / 16384;
    const V4 m00 = BROADCAST(m[0][0]), m01 = BROADCAST(m[0][1] * k), m02 = BROADCAST(m[0][2] * k);
    const V4 m10 = BROADCAST(m[1][0]), m11 = BROADCAST(m[1][1] * k), m12 = BROADCAST(m[1][2] * k);
    const V4 m20 = BROADCAST(m[2][0]), m21 = BROADCAST(m[2][1] * k), m22 = BROADCAST(m[2][2] * k);
    const V4 half = BROADCAST(0.5), low = BROADCAST(0.0), high = BROADCAST(255.0);
    const I4 black = {c.lumaOffset8, c.lumaOffset8, c.lumaOffset8, c.lumaOffset8};
    const I4 mid = {128, 128, 128, 128};
    const I4 bias = {256 * 8175, 256 * 8175, 256 * 8175, 256 * 8175};  // 256 x the sum of the weights
    const I4 opaque = {-16777216, -16777216, -16777216, -16777216};     // A = 255 in the top byte
    const U16 cbLanes = {0, 4, 8, 12}, crLanes = {2, 6, 10, 14};

    // The byte of one component: value / 256 + 0.5 truncated, within 0..255
    // (for these bounded values the same as the plain loop's tests).
    auto component = [&](const V4& scaled) {
        V4 t = scaled + half;
        t = t < low ? low : t;
        t = t > high ? high : t;
        return __builtin_convertvector(t, I4);
    };
    // Four pixels: y as (Y' - black), u and v as 64 x chroma.
    auto pixels = [&](const I4& yi, const I4& ui, const I4& vi, unsigned char* o) {
        const V4 y = __builtin_convertvector(yi, V4);
        const V4 u = __builtin_convertvector(ui, V4);
        const V4 v = __builtin_convertvector(vi, V4);
        const I4 r = component(m00 * y + m01 * u + m02 * v);
        const I4 g = component(m10 * y + m11 * u + m12 * v);
        const I4 b = component(m20 * y + m21 * u + m22 * v);
        const I4 bgra = b | g << 8 | r << 16 | opaque;
        std::memcpy(o, &bgra, 16);
    };
    // Samples at byte offsets lanes[i] (i < 4) of the 16 bytes at q.
    auto lanes = [](const unsigned char* q, const U16& which) {
        U16 bytes;
        std::memcpy(&bytes, q, 16);
        const U16 picked = __builtin_shuffle(bytes, which);
        U4 four;
        std::memcpy(&four, &picked, 4);
        return __builtin_convertvector(four, I4);
    };
    // The interpolation sums of pairs j..j+3 for one component.
    auto sums = [&](const unsigned char* p, const U16& which) {
        const I4 c0 = lanes(p, which), c1 = lanes(p + 4, which);
        const I4 cm1 = lanes(p - 4, which), c2 = lanes(p + 8, which);
        const I4 cm2 = lanes(p - 8, which), c3 = lanes(p + 12, which);
        const I4 cm3 = lanes(p - 12, which), c4 = lanes(p + 16, which);
        return 10194 * (c0 + c1) - 2756 * (cm1 + c2) + 1090 * (cm2 + c3) - 353 * (cm3 + c4) - bias;
    };

    int j = firstPair;
    for (; j + 4 <= endPair; j += 4) {
        const unsigned char* p = in + 4 * j;
        const I4 cbEven = (lanes(p, cbLanes) - mid) * 16384, crEven = (lanes(p, crLanes) - mid) * 16384;
        const I4 cbOdd = sums(p, cbLanes), crOdd = sums(p, crLanes);
        const U16 yFirst = {1, 3, 5, 7}, ySecond = {9, 11, 13, 15};
        const I4 y0 = lanes(p, yFirst) - black, y1 = lanes(p, ySecond) - black;
        // Lanes: even and odd pixel of pair j, of pair j + 1; then j + 2, j + 3.
        pixels(y0, __builtin_shuffle(cbEven, cbOdd, I4{0, 4, 1, 5}), __builtin_shuffle(crEven, crOdd, I4{0, 4, 1, 5}),
               out + 8 * j);
        pixels(y1, __builtin_shuffle(cbEven, cbOdd, I4{2, 6, 3, 7}), __builtin_shuffle(crEven, crOdd, I4{2, 6, 3, 7}),
               out + 8 * j + 16);
    }
    if (j < endPair)
        PreviewRowPlain(in, out, width, c, j, endPair);
}

#if defined(__x86_64__)
// The same steps with AVX2 instructions: 8-bit lanes picked by byte shuffles,
// the sums of Cb and Cr side by side in one 8-lane integer vector, and the
// bytes saturated and interleaved by packing.
// The whole section is compiled for AVX2, its lambdas included.
#pragma GCC push_options
#pragma GCC target("avx2")
namespace {

// Sparse: the matrix has the zeros of every Y'CbCr record but those of
// standard 1931 (no Cb in R, no Cr in B). Leaving out a term whose
// coefficient is 0.0 changes at most the sign of a zero sum, which gives the
// byte 0 either way.
template <bool Sparse>
void Avx2Pairs(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair, int endPair)
{
    const double (&m)[3][3] = c.matrix;
    const double k = 1.0 / 16384;
    const __m256d m00 = _mm256_set1_pd(m[0][0]), m01 = _mm256_set1_pd(m[0][1] * k), m02 = _mm256_set1_pd(m[0][2] * k);
    const __m256d m10 = _mm256_set1_pd(m[1][0]), m11 = _mm256_set1_pd(m[1][1] * k), m12 = _mm256_set1_pd(m[1][2] * k);
    const __m256d m20 = _mm256_set1_pd(m[2][0]), m21 = _mm256_set1_pd(m[2][1] * k), m22 = _mm256_set1_pd(m[2][2] * k);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m128i black = _mm_set1_epi32(c.lumaOffset8);
    const __m256i mid = _mm256_set1_epi32(128), bias = _mm256_set1_epi32(256 * 8175);
    // The weights in pairs of 16-bit lanes: (10194, -2756) and (1090, -353).
    const __m256i w12 = _mm256_set1_epi32(static_cast<std::int32_t>((0xFFFFu & -2756) << 16 | 10194));
    const __m256i w34 = _mm256_set1_epi32(static_cast<std::int32_t>((0xFFFFu & -353) << 16 | 1090));
    // Cb of the four pairs in the low half, Cr in the high half, as 32-bit lanes.
    const __m256i chroma = _mm256_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1,  //
                                            2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
    const __m128i luma0 = _mm_setr_epi8(1, -1, -1, -1, 3, -1, -1, -1, 5, -1, -1, -1, 7, -1, -1, -1);
    const __m128i luma1 = _mm_setr_epi8(9, -1, -1, -1, 11, -1, -1, -1, 13, -1, -1, -1, 15, -1, -1, -1);
    // After packing: B0..B3 G0..G3 R0..R3 A0..A3 into B G R A per pixel.
    const __m128i interleave = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m128i opaque = _mm_set1_epi32(255);

    auto load = [&](const unsigned char* q) {
        return _mm256_shuffle_epi8(
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))), chroma);
    };
    auto bytes = [&](__m256d value) { return _mm256_cvttpd_epi32(_mm256_add_pd(value, half)); };
    auto pixels = [&](__m128i yi, __m128i ui, __m128i vi, unsigned char* o) {
        const __m256d y = _mm256_cvtepi32_pd(yi), u = _mm256_cvtepi32_pd(ui), v = _mm256_cvtepi32_pd(vi);
        __m256d rv, bv;
        if (Sparse) {
            rv = _mm256_add_pd(_mm256_mul_pd(m00, y), _mm256_mul_pd(m02, v));
            bv = _mm256_add_pd(_mm256_mul_pd(m20, y), _mm256_mul_pd(m21, u));
        } else {
            rv = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m00, y), _mm256_mul_pd(m01, u)), _mm256_mul_pd(m02, v));
            bv = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m20, y), _mm256_mul_pd(m21, u)), _mm256_mul_pd(m22, v));
        }
        const __m128i r = bytes(rv), b = bytes(bv);
        const __m128i g = bytes(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m10, y), _mm256_mul_pd(m11, u)),
                                              _mm256_mul_pd(m12, v)));
        // Saturation to 0..255 is the plain loop's clamping.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(b, g), _mm_packs_epi32(r, opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(packed, interleave));
    };

    int j = firstPair;
    if (j + 4 <= endPair) {
        // The chroma of pairs at 4-byte steps from p - 12 to p + 16; the upper
        // four carry over as the lower four of the next step.
        const unsigned char* p = in + 4 * j;
        __m256i a = load(p - 12), b = load(p - 8), d = load(p - 4), e = load(p);
        for (; j + 4 <= endPair; j += 4, p += 16) {
            const __m256i f = load(p + 4), g = load(p + 8), h = load(p + 12), i = load(p + 16);
            // Sums of two samples fit 16 bits: the two tap pairs of each
            // weight pair share a 32-bit lane and one multiply-add.
            const __m256i near = _mm256_or_si256(_mm256_add_epi32(e, f), _mm256_slli_epi32(_mm256_add_epi32(d, g), 16));
            const __m256i far = _mm256_or_si256(_mm256_add_epi32(b, h), _mm256_slli_epi32(_mm256_add_epi32(a, i), 16));
            const __m256i sum =
                _mm256_sub_epi32(_mm256_add_epi32(_mm256_madd_epi16(near, w12), _mm256_madd_epi16(far, w34)), bias);
            const __m256i even = _mm256_slli_epi32(_mm256_sub_epi32(e, mid), 14);
            // Per 128-bit half: even and odd pixel of pair j, of pair j + 1
            // (first), of pairs j + 2 and j + 3 (second); Cb in the low half,
            // Cr in the high one.
            const __m256i first = _mm256_unpacklo_epi32(even, sum), second = _mm256_unpackhi_epi32(even, sum);
            const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            pixels(_mm_sub_epi32(_mm_shuffle_epi8(raw, luma0), black), _mm256_castsi256_si128(first),
                   _mm256_extracti128_si256(first, 1), out + 8 * j);
            pixels(_mm_sub_epi32(_mm_shuffle_epi8(raw, luma1), black), _mm256_castsi256_si128(second),
                   _mm256_extracti128_si256(second, 1), out + 8 * j + 16);
            a = f;
            b = g;
            d = h;
            e = i;
        }
    }
    if (j < endPair)
        PreviewRowPlain(in, out, width, c, j, endPair);
}

}  // namespace

bool PreviewPairsAvx2(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair,
                      int endPair)
{
    if (!__builtin_cpu_supports("avx2"))
        return false;
    if (c.matrix[0][1] == 0.0 && c.matrix[2][2] == 0.0)
        Avx2Pairs<true>(in, out, width, c, firstPair, endPair);
    else
        Avx2Pairs<false>(in, out, width, c, firstPair, endPair);
    return true;
}
#pragma GCC pop_options
#else
bool PreviewPairsAvx2(const unsigned char*, unsigned char*, int, const Coeffs&, int, int)
{
    return false;
}
#endif

void PreviewPairsVector(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair,
                        int endPair)
{
    static const bool avx2 = CpuHasAvx2();
    if (!avx2 || !PreviewPairsAvx2(in, out, width, c, firstPair, endPair))
        PreviewPairsGeneric(in, out, width, c, firstPair, endPair);
}

void PreviewRow(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, const PreviewEdges& edges)
{
    const int pairs = width / 2;
    if (pairs >= 8)
        PreviewPairsVector(in, out, width, c, 3, pairs - 4);
    const double (&m)[3][3] = c.matrix;
    // The plain loop's arithmetic. Its tests (value <= 0 gives 0, value >=
    // 65280 gives 255) are the same as clamping value / 256 + 0.5 to 0..255
    // before taking the integer part, which needs no branch.
    auto to8 = [](double value) {
        double t = value / 256 + 0.5;
        t = t < 0 ? 0 : t;
        t = t > 255 ? 255 : t;
        return static_cast<unsigned char>(static_cast<int>(t));
    };
    auto store = [&](unsigned char* dst, double y, double u, double v) {
        dst[0] = to8(m[2][0] * y + m[2][1] * u + m[2][2] * v);
        dst[1] = to8(m[1][0] * y + m[1][1] * u + m[1][2] * v);
        dst[2] = to8(m[0][0] * y + m[0][1] * u + m[0][2] * v);
        dst[3] = 255;
    };
    auto sum = [&](const int* taps) {
        return 10194 * (in[taps[0]] + in[taps[4]] - 256) - 2756 * (in[taps[1]] + in[taps[5]] - 256) +
               1090 * (in[taps[2]] + in[taps[6]] - 256) - 353 * (in[taps[3]] + in[taps[7]] - 256);
    };
    for (int e = 0; e < edges.count; ++e) {
        const int j = edges.pair[e], p = 4 * j;
        const int y0 = (in[p + 1] - c.lumaOffset8) * 256, y1 = (in[p + 3] - c.lumaOffset8) * 256;
        store(out + 8 * j, y0, (in[p] - 128) * 256, (in[p + 2] - 128) * 256);
        store(out + 8 * j + 4, y1, static_cast<double>(sum(edges.cb[e])) / 64,
              static_cast<double>(sum(edges.cr[e])) / 64);
    }
}

}  // namespace Csc
}  // namespace QemCore

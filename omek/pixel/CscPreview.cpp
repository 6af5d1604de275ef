// The vectorised rows of the preview converter. The arithmetic is the plain
// loop's, in the same order and in double precision, four pixels at a time:
// IEEE operations give the same result in a vector lane as in a scalar
// register, so the bytes are the same (the build has no FMA contraction).
//
// Scaling by a power of two is exact in binary floating point, for products
// and sums alike, so the plain loop's value / 256 of
//   m0 x (Y' - black) x 256 + m1 x (chroma sum / 64) + m2 x (...)
// is computed here as m0 x (Y' - black) + (m1 / 16384) x chroma sum + ...
// with the same roundings: the same double, one multiply fewer per term.
// Chroma therefore travels as 64 x its value: integers (the interpolation
// weights are multiples of 1/64 on the 8-bit scale).
//
// Two forms: AVX2 intrinsics, taken when the processor has AVX2, and the
// compiler's generic vector types for any other processor.
//
// With FMA as well, the AVX2 form works in single precision, eight pixels a
// vector, and keeps the bytes of the double arithmetic by a guard: the float
// value of a component lies within a bound E of the exact one (so does the
// double value), so when the value E below and E above it give the same
// byte, that byte is the double arithmetic's byte too. The pixels of a step
// whose guard does not hold (a value within E of a rounding step, a few in a
// thousand) are converted again in double precision. Rows of eight pairs
// and more go eight pairs a step, which tests the guard on the exact
// fraction of the value rather than on two roundings.

#include "omek/pixel/CscPreview.h"

#include "platform/os/SystemInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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
    __builtin_cpu_init();  // this may run before the runtime's own start-up code
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const bool kAvx2 = CpuHasAvx2();

bool CpuHasFma()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

const bool kFma = kAvx2 && CpuHasFma();

// A vector of four copies of x.
#define BROADCAST(x) V4{(x), (x), (x), (x)}

// The matrix in generic vectors, and four pixels through it.
struct GenericMatrix {
    explicit GenericMatrix(const Coeffs& c)
    {
        const double(&m)[3][3] = c.matrix;
        const double k = 1.0 / 16384;
        for (int row = 0; row < 3; ++row) {
            luma[row] = BROADCAST(m[row][0]);
            cb[row] = BROADCAST(m[row][1] * k);
            cr[row] = BROADCAST(m[row][2] * k);
        }
    }
    // y as Y' - black, u and v as 64 x chroma; B, G, R, A bytes to o.
    void Pixels(const I4& yi, const I4& ui, const I4& vi, unsigned char* o) const
    {
        const V4 y = __builtin_convertvector(yi, V4);
        const V4 u = __builtin_convertvector(ui, V4);
        const V4 v = __builtin_convertvector(vi, V4);
        const I4 r = Component(luma[0] * y + cb[0] * u + cr[0] * v);
        const I4 g = Component(luma[1] * y + cb[1] * u + cr[1] * v);
        const I4 b = Component(luma[2] * y + cb[2] * u + cr[2] * v);
        const I4 opaque = {-16777216, -16777216, -16777216, -16777216};  // A = 255 in the top byte
        const I4 bgra = b | g << 8 | r << 16 | opaque;
        std::memcpy(o, &bgra, 16);
    }
    // value / 256 + 0.5 truncated, within 0..255: for these bounded values
    // the same as the plain loop's tests (<= 0 gives 0, >= 65280 gives 255).
    static I4 Component(const V4& scaled)
    {
        const V4 half = BROADCAST(0.5);
        const I4 zero = {0, 0, 0, 0}, top = {255, 255, 255, 255};
        I4 t = __builtin_convertvector(scaled + half, I4);
        t &= ~(t < zero);
        const I4 over = t > top;
        return (t & ~over) | (top & over);
    }
    V4 luma[3], cb[3], cr[3];
};

// Four bytes of the 16 at q: at offsets A, A + 4, A + 8, A + 12 for an
// even A (the Cb (0) or Cr (2) samples of four pairs), at A, A + 2, A + 4,
// A + 6 for an odd one (the luma of two pairs: 1, 9).
template <int A>
I4 Lanes(const unsigned char* q)
{
    U16 bytes;
    std::memcpy(&bytes, q, 16);
    const int step = A % 2 ? 2 : 4;
    const U4 four = __builtin_shufflevector(bytes, bytes, A, A + step, A + 2 * step, A + 3 * step);
    return __builtin_convertvector(four, I4);
}

}  // namespace

void PreviewPixelsGeneric(const std::int32_t* y, const std::int32_t* u, const std::int32_t* v, int count,
                          unsigned char* out, const Coeffs& c)
{
    const GenericMatrix matrix(c);
    for (int x = 0; x < count; x += 4) {
        I4 yi, ui, vi;
        std::memcpy(&yi, y + x, 16);
        std::memcpy(&ui, u + x, 16);
        std::memcpy(&vi, v + x, 16);
        unsigned char bytes[16];
        matrix.Pixels(yi, ui, vi, bytes);
        std::memcpy(out + 4 * x, bytes, static_cast<size_t>(count - x < 4 ? count - x : 4) * 4);
    }
}

// Per 4 pairs (8 pixels): the interpolation sums of the odd pixels in 32-bit
// integers, then the matrix on 4 pixels at a time in doubles.
void PreviewPairsGeneric(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair,
                         int endPair)
{
    const GenericMatrix matrix(c);
    const I4 black = {c.lumaOffset8, c.lumaOffset8, c.lumaOffset8, c.lumaOffset8};
    const I4 mid = {128, 128, 128, 128};
    const I4 bias = {256 * 8175, 256 * 8175, 256 * 8175, 256 * 8175};  // 256 x the sum of the weights

    int j = firstPair;
    for (; j + 4 <= endPair; j += 4) {
        const unsigned char* p = in + 4 * j;
        const I4 cbEven = (Lanes<0>(p) - mid) * 16384, crEven = (Lanes<2>(p) - mid) * 16384;
        // The interpolation sums of pairs j..j+3.
        const I4 cbOdd = 10194 * (Lanes<0>(p) + Lanes<0>(p + 4)) - 2756 * (Lanes<0>(p - 4) + Lanes<0>(p + 8)) +
                         1090 * (Lanes<0>(p - 8) + Lanes<0>(p + 12)) - 353 * (Lanes<0>(p - 12) + Lanes<0>(p + 16)) -
                         bias;
        const I4 crOdd = 10194 * (Lanes<2>(p) + Lanes<2>(p + 4)) - 2756 * (Lanes<2>(p - 4) + Lanes<2>(p + 8)) +
                         1090 * (Lanes<2>(p - 8) + Lanes<2>(p + 12)) - 353 * (Lanes<2>(p - 12) + Lanes<2>(p + 16)) -
                         bias;
        const I4 y0 = Lanes<1>(p) - black, y1 = Lanes<9>(p) - black;
        // Lanes: even and odd pixel of pair j, of pair j + 1; then j + 2, j + 3.
        matrix.Pixels(y0, __builtin_shufflevector(cbEven, cbOdd, 0, 4, 1, 5),
                      __builtin_shufflevector(crEven, crOdd, 0, 4, 1, 5), out + 8 * j);
        matrix.Pixels(y1, __builtin_shufflevector(cbEven, cbOdd, 2, 6, 3, 7),
                      __builtin_shufflevector(crEven, crOdd, 2, 6, 3, 7), out + 8 * j + 16);
    }
    if (j < endPair)
        PreviewRowPlain(in, out, width, c, j, endPair);
}

namespace {

// The edge pairs form one run of pixels (rows under 16 pixels) or two:
// pairs 0..2 and the last four.
int EdgeRuns(const PreviewEdges& edges, int pairs)
{
    return pairs >= 8 ? 2 : 1;
}

// The samples of one run of edge pairs gathered through the tap table, as the
// pixel kernels take them; the run's first pixel.
int GatherEdges(const unsigned char* in, const PreviewEdges& edges, int pairs, int run, const Coeffs& c,
                std::int32_t* y, std::int32_t* u, std::int32_t* v, int& count)
{
    const int first = pairs >= 8 && run == 1 ? 3 : 0;
    const int end = pairs >= 8 && run == 0 ? 3 : edges.count;
    auto sum = [&](const int* taps) {
        return 10194 * (in[taps[0]] + in[taps[4]] - 256) - 2756 * (in[taps[1]] + in[taps[5]] - 256) +
               1090 * (in[taps[2]] + in[taps[6]] - 256) - 353 * (in[taps[3]] + in[taps[7]] - 256);
    };
    const int firstPixel = 2 * edges.pair[first];
    for (int e = first; e < end; ++e) {
        const int p = 4 * edges.pair[e], x = 2 * edges.pair[e] - firstPixel;
        y[x] = in[p + 1] - c.lumaOffset8;
        y[x + 1] = in[p + 3] - c.lumaOffset8;
        u[x] = (in[p] - 128) * 16384;
        v[x] = (in[p + 2] - 128) * 16384;
        u[x + 1] = sum(edges.cb[e]);
        v[x + 1] = sum(edges.cr[e]);
    }
    count = 2 * (end - first);
    return firstPixel;
}

}  // namespace

#if defined(__x86_64__)
// The same steps with AVX2 instructions: 8-bit lanes picked by byte shuffles,
// the sums of Cb and Cr side by side in one 8-lane integer vector, and the
// bytes saturated and interleaved by packing. Every function of the section
// is compiled for AVX2 (QEM_AVX2) and only called when the processor has it.
// The section is compiled for FMA as well, for the single-precision form;
// with contraction switched off (the build's -ffp-contract=off) the compiler
// makes no fused operation of its own, so the double forms stay as written
// and run on a processor with AVX2 alone.
#define QEM_AVX2 __attribute__((target("avx2,fma")))
// The per-step functions are always inlined: a call passes its eight vectors
// through the stack, which costs more than the step.
#define QEM_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline
namespace {

// The matrix in AVX registers. Sparse: the matrix has the form of every
// Y'CbCr record but those of standard 1931: no Cb in R, no Cr in B (leaving
// out a term whose coefficient is 0.0 changes at most the sign of a zero
// sum, which gives the byte 0 either way), and one luma coefficient for R,
// G and B (the product is made once for the three).
template <bool Sparse>
struct Avx2Matrix {
    static constexpr int kPixelBytes = 4;
    static void Plain(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair,
                      int endPair)
    {
        PreviewRowPlain(in, out, width, c, firstPair, endPair);
    }
    QEM_AVX2 explicit Avx2Matrix(const Coeffs& c)
    {
        const double(&m)[3][3] = c.matrix;
        const double k = 1.0 / 16384;
        for (int row = 0; row < 3; ++row) {
            luma[row] = _mm256_set1_pd(m[row][0]);
            cb[row] = _mm256_set1_pd(m[row][1] * k);
            cr[row] = _mm256_set1_pd(m[row][2] * k);
        }
        half = _mm256_set1_pd(0.5);
        opaque = _mm_set1_epi32(255);
        interleave = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    }
    // y as Y' - black, u and v as 64 x chroma; B, G, R, A bytes to o.
    QEM_AVX2_INLINE void Pixels(__m128i yi, __m128i ui, __m128i vi, unsigned char* o) const
    {
        const __m256d y = _mm256_cvtepi32_pd(yi), u = _mm256_cvtepi32_pd(ui), v = _mm256_cvtepi32_pd(vi);
        __m256d rv, gv, bv;
        if (Sparse) {
            const __m256d l = _mm256_mul_pd(luma[0], y);
            rv = _mm256_add_pd(l, _mm256_mul_pd(cr[0], v));
            gv = _mm256_add_pd(_mm256_add_pd(l, _mm256_mul_pd(cb[1], u)), _mm256_mul_pd(cr[1], v));
            bv = _mm256_add_pd(l, _mm256_mul_pd(cb[2], u));
        } else {
            rv = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(luma[0], y), _mm256_mul_pd(cb[0], u)),
                               _mm256_mul_pd(cr[0], v));
            gv = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(luma[1], y), _mm256_mul_pd(cb[1], u)),
                               _mm256_mul_pd(cr[1], v));
            bv = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(luma[2], y), _mm256_mul_pd(cb[2], u)),
                               _mm256_mul_pd(cr[2], v));
        }
        // value / 256 + 0.5 truncated; saturation to 0..255 is the plain
        // loop's clamping.
        const __m128i r = _mm256_cvttpd_epi32(_mm256_add_pd(rv, half));
        const __m128i g = _mm256_cvttpd_epi32(_mm256_add_pd(gv, half));
        const __m128i b = _mm256_cvttpd_epi32(_mm256_add_pd(bv, half));
        // B0..B3 G0..G3 R0..R3 A0..A3, then B G R A per pixel.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(b, g), _mm_packs_epi32(r, opaque));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(packed, interleave));
    }
    __m256d luma[3], cb[3], cr[3], half;
    __m128i opaque, interleave;
};

// The import filter's matrix, into the internal image's 16-bit R, G, B, A:
// the terms of the plain row worker, R from y and v and B from y and u only,
// whatever the record holds for the others. The plain worker's luma
// difference x 256 and chroma (sum or 16384 x (Cb - 128)) / 64 become
// coefficients x 256 and / 64 here (exact scalings by powers of two).
struct Avx2ImportMatrix {
    static constexpr int kPixelBytes = 8;
    static void Plain(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair,
                      int endPair)
    {
        ImportFilterRowPlain(in, reinterpret_cast<char*>(out), width, c, firstPair, endPair);
    }
    QEM_AVX2 explicit Avx2ImportMatrix(const Coeffs& c)
    {
        const double(&m)[3][3] = c.matrix;
        for (int row = 0; row < 3; ++row)
            luma[row] = _mm256_set1_pd(m[row][0] * 256);
        rv = _mm256_set1_pd(m[0][2] / 64);
        gu = _mm256_set1_pd(m[1][1] / 64);
        gv = _mm256_set1_pd(m[1][2] / 64);
        bu = _mm256_set1_pd(m[2][1] / 64);
        half = _mm256_set1_pd(0.5);
        opaque = _mm_set1_epi32(65535);
    }
    // y as Y' - black, u and v as 64 x chroma; R, G, B, A words to o.
    QEM_AVX2_INLINE void Pixels(__m128i yi, __m128i ui, __m128i vi, unsigned char* o) const
    {
        const __m256d y = _mm256_cvtepi32_pd(yi), u = _mm256_cvtepi32_pd(ui), v = _mm256_cvtepi32_pd(vi);
        const __m256d red = _mm256_add_pd(_mm256_mul_pd(luma[0], y), _mm256_mul_pd(rv, v));
        const __m256d green =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(luma[1], y), _mm256_mul_pd(gu, u)), _mm256_mul_pd(gv, v));
        const __m256d blue = _mm256_add_pd(_mm256_mul_pd(luma[2], y), _mm256_mul_pd(bu, u));
        // value + 0.5 truncated; unsigned saturation is the plain loop's
        // clamping to 0..65535.
        const __m128i r = _mm256_cvttpd_epi32(_mm256_add_pd(red, half));
        const __m128i g = _mm256_cvttpd_epi32(_mm256_add_pd(green, half));
        const __m128i b = _mm256_cvttpd_epi32(_mm256_add_pd(blue, half));
        // R0..R3 G0..G3 and B0..B3 A0..A3, then R G B A per pixel.
        const __m128i rg = _mm_packus_epi32(r, g), ba = _mm_packus_epi32(b, opaque);
        const __m128i rb = _mm_unpacklo_epi16(rg, ba), ga = _mm_unpackhi_epi16(rg, ba);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi16(rb, ga));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi16(rb, ga));
    }
    __m256d luma[3], rv, gu, gv, bu, half;
    __m128i opaque;
};

// The chroma of four pairs at q: Cb in the low half, Cr in the high half,
// as 32-bit lanes.
QEM_AVX2_INLINE __m256i Avx2Chroma(const unsigned char* q)
{
    const __m256i chroma = _mm256_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1,  //
                                            2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))),
                               chroma);
}

// The integer constants of the AVX2 pair loop.
struct Avx2Constants {
    QEM_AVX2 explicit Avx2Constants(const Coeffs& c)
    {
        black = _mm_set1_epi32(c.lumaOffset8);
        mid = _mm256_set1_epi32(128);
        bias = _mm256_set1_epi32(256 * 8175);  // 256 x the sum of the weights
        // The weights in pairs of 16-bit lanes: (10194, -2756) and (1090, -353).
        w12 = _mm256_set1_epi32(static_cast<std::int32_t>((0xFFFFu & -2756) << 16 | 10194));
        w34 = _mm256_set1_epi32(static_cast<std::int32_t>((0xFFFFu & -353) << 16 | 1090));
        luma0 = _mm_setr_epi8(1, -1, -1, -1, 3, -1, -1, -1, 5, -1, -1, -1, 7, -1, -1, -1);
        luma1 = _mm_setr_epi8(9, -1, -1, -1, 11, -1, -1, -1, 13, -1, -1, -1, 15, -1, -1, -1);
    }
    __m128i black, luma0, luma1;
    __m256i mid, bias, w12, w34;
};

// The width E of the guard for a matrix. Every value the float arithmetic
// makes for a component (the luma term and 0.5, or 0.5 + E, then each
// chroma term added by one fused multiply-add, then E below and above) lies
// below the bound B = 1.5 + |m0| x 255 + (|m1| + |m2|) / 16384 x U (E is
// far below 1), U the largest chroma
// input (the interpolation sum of two extreme samples at every tap:
// 14393 x 256 = 3,684,608; 128 x 16384 for the even pixels). With e the
// power of two at or above B, each of those four roundings errs by at most
// e x 2^-24, and so does the sum of the coefficients' own rounding to float
// (each relative error 2^-24 of its term): five of them in all. E is the
// power of two at or above six of them, so the exact value, and the double
// value within 10^-12 of it, lie between the two values the guard rounds.
inline float GuardWidth(const Coeffs& c)
{
    const double u = 14393.0 * 256;
    double bound = 0;
    for (int row = 0; row < 3; ++row) {
        const double(&m)[3] = c.matrix[row];
        bound = std::max(bound, 1.5 + std::fabs(m[0]) * 255 + (std::fabs(m[1]) + std::fabs(m[2])) / 16384 * u);
    }
    double e = 1;
    while (e < bound)
        e *= 2;
    double width = 1.0 / 65536;
    while (width < 6 * e / 16777216)
        width *= 2;
    return static_cast<float>(width);
}

// The matrix in single precision with the guard; the double matrix converts
// the pixels the guard does not pass.
template <bool Sparse>
struct Avx2FloatMatrix {
    static constexpr int kPixelBytes = 4;
    static constexpr bool kFloat = true;
    static void Plain(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair,
                      int endPair)
    {
        PreviewRowPlain(in, out, width, c, firstPair, endPair);
    }
    QEM_AVX2 explicit Avx2FloatMatrix(const Coeffs& c) : exact(c)
    {
        const double(&m)[3][3] = c.matrix;
        for (int row = 0; row < 3; ++row) {
            luma[row] = _mm256_set1_ps(static_cast<float>(m[row][0]));
            cb[row] = _mm256_set1_ps(static_cast<float>(m[row][1] / 16384));
            cr[row] = _mm256_set1_ps(static_cast<float>(m[row][2] / 16384));
        }
        half = _mm256_set1_ps(0.5f);
        const float e = GuardWidth(c);
        guard = _mm256_set1_ps(e);
        halfAndGuard = _mm256_set1_ps(0.5f + e);  // exact: e is a power of two from 2^-16 on
        std::int32_t twoGuards;
        const float twice = 2 * e;
        std::memcpy(&twoGuards, &twice, 4);
        belowTwoGuards = _mm256_set1_epi32(twoGuards - 1);  // the largest float below 2E, as an integer
        chromaWords = _mm256_set1_epi32(0x00FF00FF);
        chromaMid = _mm256_set1_epi16(128);
        highWords = _mm256_set1_epi32(static_cast<std::int32_t>(0xFFFF0000u));
        luma0 = _mm256_setr_epi8(1, -1, -1, -1, 3, -1, -1, -1, 5, -1, -1, -1, 7, -1, -1, -1,  //
                                 1, -1, -1, -1, 3, -1, -1, -1, 5, -1, -1, -1, 7, -1, -1, -1);
        luma1 = _mm256_setr_epi8(9, -1, -1, -1, 11, -1, -1, -1, 13, -1, -1, -1, 15, -1, -1, -1,  //
                                 9, -1, -1, -1, 11, -1, -1, -1, 13, -1, -1, -1, 15, -1, -1, -1);
        black = _mm256_set1_epi32(c.lumaOffset8);
        opaque = _mm256_set1_epi32(255);
        lumaBytes = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
        interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                      0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    }
    // The three components of eight pixels: start, the luma term, then each
    // chroma term, by fused multiply-adds.
    QEM_AVX2_INLINE void Matrix8(__m256 y, __m256 u, __m256 v, __m256 start, __m256& rv, __m256& gv,
                                 __m256& bv) const
    {
        if (Sparse) {
            const __m256 l = _mm256_fmadd_ps(luma[0], y, start);
            rv = _mm256_fmadd_ps(cr[0], v, l);
            gv = _mm256_fmadd_ps(cr[1], v, _mm256_fmadd_ps(cb[1], u, l));
            bv = _mm256_fmadd_ps(cb[2], u, l);
        } else {
            rv = _mm256_fmadd_ps(cr[0], v, _mm256_fmadd_ps(cb[0], u, _mm256_fmadd_ps(luma[0], y, start)));
            gv = _mm256_fmadd_ps(cr[1], v, _mm256_fmadd_ps(cb[1], u, _mm256_fmadd_ps(luma[1], y, start)));
            bv = _mm256_fmadd_ps(cr[2], v, _mm256_fmadd_ps(cb[2], u, _mm256_fmadd_ps(luma[2], y, start)));
        }
    }
    // Truncations of the value E below and above, and whether they agree.
    QEM_AVX2_INLINE static __m256i Round(__m256 value, __m256 e, __m256i& agree)
    {
        const __m256i low = _mm256_cvttps_epi32(_mm256_sub_ps(value, e));
        const __m256i high = _mm256_cvttps_epi32(_mm256_add_ps(value, e));
        agree = _mm256_and_si256(agree, _mm256_cmpeq_epi32(low, high));
        return low;
    }
    // Eight pixels: raw holds the bytes of their four pairs; first and second
    // the chroma of pairs 0, 1 and 2, 3 as the double matrix takes them (per
    // half: even and odd pixel of each pair, Cb low, Cr high). B, G, R, A
    // bytes to o.
    QEM_AVX2_INLINE void Pixels8(__m128i raw, __m256i first, __m256i second, const Avx2Constants& k,
                              unsigned char* o) const
    {
        const __m256 y = _mm256_cvtepi32_ps(
            _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(raw, lumaBytes)), black));
        const __m256 u = _mm256_cvtepi32_ps(_mm256_permute2x128_si256(first, second, 0x20));
        const __m256 v = _mm256_cvtepi32_ps(_mm256_permute2x128_si256(first, second, 0x31));
        __m256 rv, gv, bv;
        Matrix8(y, u, v, half, rv, gv, bv);
        __m256i agree = _mm256_set1_epi32(-1);
        const __m256i r = Round(rv, guard, agree);
        const __m256i g = Round(gv, guard, agree);
        const __m256i b = Round(bv, guard, agree);
        // Per half: B0..B3 G0..G3 R0..R3 A0..A3 with saturation to 0..255
        // (the plain loop's clamping), then B G R A per pixel.
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, opaque));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_shuffle_epi8(packed, interleave));
        if (__builtin_expect(_mm256_movemask_epi8(agree) != -1, 0)) {
            exact.Pixels(_mm_sub_epi32(_mm_shuffle_epi8(raw, k.luma0), k.black), _mm256_castsi256_si128(first),
                         _mm256_extracti128_si256(first, 1), o);
            exact.Pixels(_mm_sub_epi32(_mm_shuffle_epi8(raw, k.luma1), k.black), _mm256_castsi256_si128(second),
                         _mm256_extracti128_si256(second, 1), o + 16);
        }
    }
    // Sixteen pixels: the eight pairs at p (their taps read from p - 12 to
    // p + 47). B, G, R, A bytes to o.
    //
    // The lanes of a load at p + 4k are the pairs k .. k + 7 places on, Cb
    // in the low word and Cr in the high word once masked, so the taps of
    // eight pairs are eight loads. A sum of two samples fits 16 bits: the
    // two tap pairs of a weight pair share a 32-bit lane and one
    // multiply-add, as in the four-pair step.
    //
    // Rounding: the chain starts from 0.5 + E, so it gives the value t with
    // E added; i = trunc(t + E) is the byte when the exact fraction of t
    // + E, d = t + E - i (exact: i and t + E are floats within a factor of
    // two), is at least 2E: the exact value then lies in (i, i + 1). A
    // negative t + E gives 0 whatever its fraction; its d is negative and
    // passes the test as an unsigned number.
    QEM_AVX2_INLINE void Pairs8(const unsigned char* p, const Avx2Constants& k, unsigned char* o) const
    {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i c0 = _mm256_and_si256(raw, chromaWords);
        const __m256i s1 = _mm256_add_epi16(c0, Chroma8(p, 1)), s2 = _mm256_add_epi16(Chroma8(p, -1), Chroma8(p, 2));
        const __m256i s3 = _mm256_add_epi16(Chroma8(p, -2), Chroma8(p, 3));
        const __m256i s4 = _mm256_add_epi16(Chroma8(p, -3), Chroma8(p, 4));
        const __m256i uOdd = Sums8(k, _mm256_blend_epi16(s1, _mm256_slli_epi32(s2, 16), 0xAA),
                                   _mm256_blend_epi16(s3, _mm256_slli_epi32(s4, 16), 0xAA));
        const __m256i vOdd = Sums8(k, _mm256_blend_epi16(_mm256_srli_epi32(s1, 16), s2, 0xAA),
                                   _mm256_blend_epi16(_mm256_srli_epi32(s3, 16), s4, 0xAA));
        // The even pixels' 16384 x (C - 128), from the words C - 128.
        const __m256i centred = _mm256_sub_epi16(c0, chromaMid);
        const __m256i uEven = _mm256_srai_epi32(_mm256_slli_epi32(centred, 16), 2);
        const __m256i vEven = _mm256_srai_epi32(_mm256_and_si256(centred, highWords), 2);
        // Pixel order per 128-bit half: first holds pixels 0..3 and 8..11,
        // second 4..7 and 12..15.
        const __m256i yFirst = _mm256_sub_epi32(_mm256_shuffle_epi8(raw, luma0), black);
        const __m256i ySecond = _mm256_sub_epi32(_mm256_shuffle_epi8(raw, luma1), black);
        const __m256i uFirst = _mm256_unpacklo_epi32(uEven, uOdd), uSecond = _mm256_unpackhi_epi32(uEven, uOdd);
        const __m256i vFirst = _mm256_unpacklo_epi32(vEven, vOdd), vSecond = _mm256_unpackhi_epi32(vEven, vOdd);
        __m256i passed = _mm256_set1_epi32(-1);
        const __m256i first = Bytes8(yFirst, uFirst, vFirst, passed);
        const __m256i second = Bytes8(ySecond, uSecond, vSecond, passed);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), _mm256_permute2x128_si256(first, second, 0x31));
        if (__builtin_expect(_mm256_movemask_epi8(passed) != -1, 0)) {
            exact.Pixels(_mm256_castsi256_si128(yFirst), _mm256_castsi256_si128(uFirst),
                         _mm256_castsi256_si128(vFirst), o);
            exact.Pixels(_mm256_castsi256_si128(ySecond), _mm256_castsi256_si128(uSecond),
                         _mm256_castsi256_si128(vSecond), o + 16);
            exact.Pixels(_mm256_extracti128_si256(yFirst, 1), _mm256_extracti128_si256(uFirst, 1),
                         _mm256_extracti128_si256(vFirst, 1), o + 32);
            exact.Pixels(_mm256_extracti128_si256(ySecond, 1), _mm256_extracti128_si256(uSecond, 1),
                         _mm256_extracti128_si256(vSecond, 1), o + 48);
        }
    }
    // The chroma of the eight pairs at 4 x at bytes from p: per 32-bit lane
    // Cb in the low word, Cr in the high word.
    QEM_AVX2_INLINE __m256i Chroma8(const unsigned char* p, int at) const
    {
        return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * at)), chromaWords);
    }
    // The interpolation sums from the tap pairs 1, 2 (near) and 3, 4 (far).
    QEM_AVX2_INLINE static __m256i Sums8(const Avx2Constants& k, __m256i near, __m256i far)
    {
        return _mm256_sub_epi32(_mm256_add_epi32(_mm256_madd_epi16(near, k.w12), _mm256_madd_epi16(far, k.w34)),
                                k.bias);
    }
    // value - whole as the bits of a float.
    QEM_AVX2_INLINE static __m256i Fraction(__m256 value, __m256i whole)
    {
        return _mm256_castps_si256(_mm256_sub_ps(value, _mm256_cvtepi32_ps(whole)));
    }
    // Eight pixels from their luma differences and 64 x their chroma: their
    // B, G, R, A bytes per 128-bit half (the order of the inputs' lanes);
    // clears the lanes of passed whose rounding the guard does not pass.
    QEM_AVX2_INLINE __m256i Bytes8(__m256i yi, __m256i ui, __m256i vi, __m256i& passed) const
    {
        const __m256 y = _mm256_cvtepi32_ps(yi), u = _mm256_cvtepi32_ps(ui), v = _mm256_cvtepi32_ps(vi);
        __m256 rv, gv, bv;
        Matrix8(y, u, v, halfAndGuard, rv, gv, bv);
        const __m256i r = _mm256_cvttps_epi32(rv), g = _mm256_cvttps_epi32(gv), b = _mm256_cvttps_epi32(bv);
        const __m256i least = _mm256_min_epu32(_mm256_min_epu32(Fraction(rv, r), Fraction(gv, g)), Fraction(bv, b));
        passed = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(least, belowTwoGuards), least), passed);
        // Saturation to 0..255 is the plain loop's clamping.
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, opaque));
        return _mm256_shuffle_epi8(packed, interleave);
    }
    Avx2Matrix<Sparse> exact;
    __m256 luma[3], cb[3], cr[3], half, guard, halfAndGuard;
    __m256i black, opaque, interleave, chromaWords, chromaMid, highWords, luma0, luma1, belowTwoGuards;
    __m128i lumaBytes;
};

// Whether a matrix converts eight pixels at a time in single precision.
template <class Matrix, class = void>
struct IsFloatMatrix : std::false_type {};
template <class Matrix>
struct IsFloatMatrix<Matrix, std::void_t<decltype(Matrix::kFloat)>> : std::true_type {};

// Four pairs at p (pair index j): a, b, d, e hold the chroma of the pairs
// at p - 12, p - 8, p - 4 and p; f, g, h, i that at p + 4 .. p + 16.
template <class Matrix>
QEM_AVX2_INLINE void Avx2Step(const Matrix& matrix, const Avx2Constants& k, __m256i a, __m256i b,
                              __m256i d, __m256i e, __m256i f, __m256i g, __m256i h, __m256i i,
                              const unsigned char* p, unsigned char* o)
{
    // Sums of two samples fit 16 bits: the two tap pairs of each weight pair
    // share a 32-bit lane and one multiply-add.
    const __m256i near = _mm256_or_si256(_mm256_add_epi32(e, f), _mm256_slli_epi32(_mm256_add_epi32(d, g), 16));
    const __m256i far = _mm256_or_si256(_mm256_add_epi32(b, h), _mm256_slli_epi32(_mm256_add_epi32(a, i), 16));
    const __m256i sum =
        _mm256_sub_epi32(_mm256_add_epi32(_mm256_madd_epi16(near, k.w12), _mm256_madd_epi16(far, k.w34)), k.bias);
    const __m256i even = _mm256_slli_epi32(_mm256_sub_epi32(e, k.mid), 14);
    // Per 128-bit half: even and odd pixel of the first pair and of the
    // second (first), of the third and the fourth (second); Cb in the low
    // half, Cr in the high one.
    const __m256i first = _mm256_unpacklo_epi32(even, sum), second = _mm256_unpackhi_epi32(even, sum);
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if constexpr (IsFloatMatrix<Matrix>::value) {
        matrix.Pixels8(raw, first, second, k, o);
    } else {
        matrix.Pixels(_mm_sub_epi32(_mm_shuffle_epi8(raw, k.luma0), k.black), _mm256_castsi256_si128(first),
                      _mm256_extracti128_si256(first, 1), o);
        matrix.Pixels(_mm_sub_epi32(_mm_shuffle_epi8(raw, k.luma1), k.black), _mm256_castsi256_si128(second),
                      _mm256_extracti128_si256(second, 1), o + 4 * Matrix::kPixelBytes);
    }
}

// Pairs [firstPair, endPair) of a row through the matrix; out is the row's
// first byte, Matrix::kPixelBytes bytes a pixel. Fewer than four pairs go to
// the matrix's plain row.
template <class Matrix>
QEM_AVX2 void Avx2Pairs(const Matrix& matrix, const Avx2Constants& k, const unsigned char* in, unsigned char* out,
                        int width, const Coeffs& c, int firstPair, int endPair)
{
    constexpr int pair = 2 * Matrix::kPixelBytes;
    int j = firstPair;
    if constexpr (IsFloatMatrix<Matrix>::value) {
        // Eight pairs a step; the last one to seven pairs by the last eight
        // pairs once more, which writes the same bytes again for those done.
        if (endPair - firstPair >= 8) {
            for (; j + 8 <= endPair; j += 8)
                matrix.Pairs8(in + 4 * j, k, out + pair * j);
            if (j < endPair)
                matrix.Pairs8(in + 4 * (endPair - 8), k, out + pair * (endPair - 8));
            return;
        }
    }
    if (j + 4 <= endPair) {
        // The chroma of pairs at 4-byte steps from p - 12 to p + 16; the upper
        // four of one step are the lower four of the next, so two steps a
        // turn swap the roles of the two sets.
        const unsigned char* p = in + 4 * j;
        __m256i a = Avx2Chroma(p - 12), b = Avx2Chroma(p - 8), d = Avx2Chroma(p - 4), e = Avx2Chroma(p);
        for (; j + 8 <= endPair; j += 8, p += 32) {
            const __m256i f = Avx2Chroma(p + 4), g = Avx2Chroma(p + 8), h = Avx2Chroma(p + 12), i = Avx2Chroma(p + 16);
            Avx2Step(matrix, k, a, b, d, e, f, g, h, i, p, out + pair * j);
            a = Avx2Chroma(p + 20);
            b = Avx2Chroma(p + 24);
            d = Avx2Chroma(p + 28);
            e = Avx2Chroma(p + 32);
            Avx2Step(matrix, k, f, g, h, i, a, b, d, e, p + 16, out + pair * j + 4 * pair);
        }
        if (j + 4 <= endPair) {
            Avx2Step(matrix, k, a, b, d, e, Avx2Chroma(p + 4), Avx2Chroma(p + 8), Avx2Chroma(p + 12),
                     Avx2Chroma(p + 16), p, out + pair * j);
            j += 4;
        }
        // The last one to three pairs: the last four pairs once more, which
        // writes the same bytes again for those already done.
        if (j < endPair) {
            const unsigned char* q = in + 4 * (endPair - 4);
            Avx2Step(matrix, k, Avx2Chroma(q - 12), Avx2Chroma(q - 8), Avx2Chroma(q - 4), Avx2Chroma(q),
                     Avx2Chroma(q + 4), Avx2Chroma(q + 8), Avx2Chroma(q + 12), Avx2Chroma(q + 16), q,
                     out + pair * (endPair - 4));
            j = endPair;
        }
    }
    if (j < endPair)
        Matrix::Plain(in, out, width, c, j, endPair);
}

template <bool Sparse>
QEM_AVX2 void Avx2Pixels(const Avx2Matrix<Sparse>& matrix, const std::int32_t* y, const std::int32_t* u,
                         const std::int32_t* v, int count, unsigned char* out)
{
    for (int x = 0; x < count; x += 4) {
        unsigned char bytes[16];
        matrix.Pixels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x)), bytes);
        std::memcpy(out + 4 * x, bytes, static_cast<size_t>(count - x < 4 ? count - x : 4) * 4);
    }
}

// PairMatrix converts the middle pairs, the double matrix the edge pairs.
template <bool Sparse, class PairMatrix>
QEM_AVX2 void Avx2Rows(const unsigned char* in, std::int64_t inPitch, unsigned char* out, std::int64_t outPitch,
                       int width, int height, bool bottomUp, const Coeffs& c, const PreviewEdges& edges)
{
    const Avx2Matrix<Sparse> matrix(c);
    const PairMatrix pairMatrix(c);
    const Avx2Constants k(c);
    const int pairs = width / 2;
    for (int row = 0; row < height; ++row) {
        const unsigned char* src = in + (bottomUp ? height - 1 - row : row) * inPitch;
        unsigned char* dst = out + row * outPitch;
        if (pairs >= 8)
            Avx2Pairs(pairMatrix, k, src, dst, width, c, 3, pairs - 4);
        for (int run = 0; run < EdgeRuns(edges, pairs); ++run) {
            std::int32_t y[16] = {}, u[16] = {}, v[16] = {};
            int count = 0;
            const int firstPixel = GatherEdges(src, edges, pairs, run, c, y, u, v, count);
            Avx2Pixels(matrix, y, u, v, count, dst + 4 * firstPixel);
        }
    }
}

}  // namespace

// The entries below run on any processor: they take the AVX2 code only when
// the processor has it.
namespace {

bool IsSparse(const Coeffs& c)
{
    const double(&m)[3][3] = c.matrix;
    return m[0][1] == 0.0 && m[2][2] == 0.0 && m[0][0] == m[1][0] && m[0][0] == m[2][0];
}

}  // namespace

bool PreviewPairsAvx2(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair,
                      int endPair)
{
    if (!kFma)
        return PreviewPairsAvx2Double(in, out, width, c, firstPair, endPair);
    const Avx2Constants k(c);
    if (IsSparse(c))
        Avx2Pairs(Avx2FloatMatrix<true>(c), k, in, out, width, c, firstPair, endPair);
    else
        Avx2Pairs(Avx2FloatMatrix<false>(c), k, in, out, width, c, firstPair, endPair);
    return true;
}

bool PreviewPairsAvx2Double(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair,
                            int endPair)
{
    if (!kAvx2)
        return false;
    const Avx2Constants k(c);
    if (IsSparse(c))
        Avx2Pairs(Avx2Matrix<true>(c), k, in, out, width, c, firstPair, endPair);
    else
        Avx2Pairs(Avx2Matrix<false>(c), k, in, out, width, c, firstPair, endPair);
    return true;
}

bool ImportFilterPairsAvx2(const unsigned char* in, char* out, int width, const Coeffs& c, int firstPair, int endPair)
{
    if (!kAvx2)
        return false;
    Avx2Pairs(Avx2ImportMatrix(c), Avx2Constants(c), in, reinterpret_cast<unsigned char*>(out), width, c, firstPair,
              endPair);
    return true;
}

bool PreviewPixelsAvx2(const std::int32_t* y, const std::int32_t* u, const std::int32_t* v, int count,
                       unsigned char* out, const Coeffs& c)
{
    if (!kAvx2)
        return false;
    if (IsSparse(c))
        Avx2Pixels(Avx2Matrix<true>(c), y, u, v, count, out);
    else
        Avx2Pixels(Avx2Matrix<false>(c), y, u, v, count, out);
    return true;
}

bool PreviewRowsAvx2(const unsigned char* in, std::int64_t inPitch, unsigned char* out, std::int64_t outPitch,
                     int width, int height, bool bottomUp, const Coeffs& c)
{
    if (!kAvx2)
        return false;
    PreviewEdges edges;
    PreviewEdgesFor(width, edges);
    if (IsSparse(c) && kFma)
        Avx2Rows<true, Avx2FloatMatrix<true>>(in, inPitch, out, outPitch, width, height, bottomUp, c, edges);
    else if (kFma)
        Avx2Rows<false, Avx2FloatMatrix<false>>(in, inPitch, out, outPitch, width, height, bottomUp, c, edges);
    else if (IsSparse(c))
        Avx2Rows<true, Avx2Matrix<true>>(in, inPitch, out, outPitch, width, height, bottomUp, c, edges);
    else
        Avx2Rows<false, Avx2Matrix<false>>(in, inPitch, out, outPitch, width, height, bottomUp, c, edges);
    return true;
}
#else
bool ImportFilterPairsAvx2(const unsigned char*, char*, int, const Coeffs&, int, int)
{
    return false;
}

bool PreviewPairsAvx2(const unsigned char*, unsigned char*, int, const Coeffs&, int, int)
{
    return false;
}

bool PreviewPairsAvx2Double(const unsigned char*, unsigned char*, int, const Coeffs&, int, int)
{
    return false;
}

bool PreviewPixelsAvx2(const std::int32_t*, const std::int32_t*, const std::int32_t*, int, unsigned char*,
                       const Coeffs&)
{
    return false;
}

bool PreviewRowsAvx2(const unsigned char*, std::int64_t, unsigned char*, std::int64_t, int, int, bool,
                     const Coeffs&)
{
    return false;
}
#endif

void PreviewRowsGeneric(const unsigned char* in, std::int64_t inPitch, unsigned char* out, std::int64_t outPitch,
                        int width, int height, bool bottomUp, const Coeffs& c)
{
    PreviewEdges edges;
    PreviewEdgesFor(width, edges);
    const int pairs = width / 2;
    for (int row = 0; row < height; ++row) {
        const unsigned char* src = in + (bottomUp ? height - 1 - row : row) * inPitch;
        unsigned char* dst = out + row * outPitch;
        if (pairs >= 8)
            PreviewPairsGeneric(src, dst, width, c, 3, pairs - 4);
        for (int run = 0; run < EdgeRuns(edges, pairs); ++run) {
            std::int32_t y[16] = {}, u[16] = {}, v[16] = {};
            int count = 0;
            const int firstPixel = GatherEdges(src, edges, pairs, run, c, y, u, v, count);
            PreviewPixelsGeneric(y, u, v, count, dst + 4 * firstPixel, c);
        }
    }
}

namespace {

// The helpers of RunRowBands. A job is a set of bands: whoever is free takes
// the next band, the caller included; the caller returns once every band is
// done and its job is off the queue, so the job can live on its stack. The
// pool lives as long as the process (it is never destroyed: a conversion
// on a thread that outlives main's return still finds it).
class RowBandPool {
public:
    static RowBandPool& Instance()
    {
        static RowBandPool* pool = new RowBandPool;
        return *pool;
    }

    int Threads() const { return mThreads; }

    void Run(int bands, int threads, const std::function<void(int)>& work)
    {
        const int helpers = std::min(std::max(threads, 1) - 1, mThreads - 1);
        if (bands <= 1 || helpers <= 0) {
            for (int band = 0; band < bands; ++band)
                work(band);
            return;
        }
        Job job{&work, bands, helpers};
        {
            std::lock_guard<std::mutex> guard(mLock);
            StartHelpers();
            mJobs.push_back(&job);
        }
        mWake.notify_all();
        for (int band; (band = job.next.fetch_add(1)) < bands;) {
            work(band);
            std::lock_guard<std::mutex> guard(mLock);
            ++job.done;
        }
        std::unique_lock<std::mutex> lock(mLock);
        mFinished.wait(lock, [&] { return job.done == bands; });
        mJobs.erase(std::remove(mJobs.begin(), mJobs.end(), &job), mJobs.end());
    }

private:
    struct Job {
        const std::function<void(int)>* work;
        int bands;
        int helpers;  // helpers that may work on it
        std::atomic<int> next{0};
        int done = 0;     // under the lock
        int working = 0;  // helpers on it, under the lock
    };

    RowBandPool() : mThreads(std::clamp(static_cast<int>(qemos::UsableProcessorCount()), 1, 4)) {}
    // Under the lock.
    void StartHelpers()
    {
        while (static_cast<int>(mHelpers.size()) < mThreads - 1)
            mHelpers.emplace_back([this] { Help(); });
    }

    void Help()
    {
        std::unique_lock<std::mutex> lock(mLock);
        for (;;) {
            Job* job = nullptr;
            mWake.wait(lock, [&] {
                for (Job* waiting : mJobs)
                    if (waiting->next.load() < waiting->bands && waiting->working < waiting->helpers) {
                        job = waiting;
                        return true;
                    }
                return false;
            });
            ++job->working;
            for (int band; (band = job->next.fetch_add(1)) < job->bands;) {
                lock.unlock();
                (*job->work)(band);
                lock.lock();
                ++job->done;
            }
            --job->working;
            if (job->done == job->bands)
                mFinished.notify_all();
        }
    }

    int mThreads = 1;
    std::mutex mLock;
    std::condition_variable mWake;
    std::condition_variable mFinished;
    std::vector<Job*> mJobs;
    std::vector<std::thread> mHelpers;
};

// From this size on a picture is converted in bands.
constexpr std::int64_t kBandedPixels = 1280 * 720;
constexpr int kRowsPerBand = 64;

}  // namespace

int RowBandThreads()
{
    return RowBandPool::Instance().Threads();
}

void RunRowBands(int bands, int threads, const std::function<void(int band)>& work)
{
    RowBandPool::Instance().Run(bands, threads <= 0 ? RowBandThreads() : threads, work);
}

void PreviewRows(const unsigned char* in, std::int64_t inPitch, unsigned char* out, std::int64_t outPitch,
                 int width, int height, bool bottomUp, const Coeffs& c, int threads)
{
    auto rows = [&](int first, int end) {
        // Output rows [first, end): their source rows, read bottom up when
        // asked, form a picture of their own.
        const unsigned char* source = in + (bottomUp ? height - end : first) * inPitch;
        unsigned char* target = out + first * outPitch;
        if (!PreviewRowsAvx2(source, inPitch, target, outPitch, width, end - first, bottomUp, c))
            PreviewRowsGeneric(source, inPitch, target, outPitch, width, end - first, bottomUp, c);
    };
    const int wanted = threads <= 0 ? RowBandThreads() : threads;
    if (wanted <= 1 || static_cast<std::int64_t>(width) * height < kBandedPixels) {
        rows(0, height);
        return;
    }
    const int bands = (height + kRowsPerBand - 1) / kRowsPerBand;
    RunRowBands(bands, wanted, [&](int band) { rows(band * kRowsPerBand, std::min(height, (band + 1) * kRowsPerBand)); });
}

}  // namespace Csc
}  // namespace QemCore

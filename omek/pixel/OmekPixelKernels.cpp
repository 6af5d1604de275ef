// Row kernels of the wider pixel converters: the plain loops and their AVX2
// forms. The AVX2 forms run the plain loop's arithmetic lane by lane: byte
// shuffles for the 16-bit layouts, and for values the plain loop computes in
// double precision the same IEEE operations in the same order on four doubles
// at a time, so every lane rounds as the scalar code does.

#include "omek/pixel/OmekPixelKernels.h"

#include "omek/pixel/OmekPixelFrame.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace OmekPixelKernels {

using namespace OmekPixelFrame;

namespace {

bool CpuHasAvx2()
{
#if defined(__x86_64__)
    __builtin_cpu_init(); // this may run before the runtime's own start-up code
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const bool kAvx2 = CpuHasAvx2();

// Samples per stored pixel and the sample that holds R, G, B and A (-1: none).
struct Samples16 {
    int count;
    int at[4];
};

Samples16 SamplesOf(Layout16 layout)
{
    switch (layout) {
    case Layout16::Mono:
        return {1, {0, 0, 0, -1}};
    case Layout16::Rgb:
        return {3, {0, 1, 2, -1}};
    case Layout16::Rgba:
        return {4, {0, 1, 2, 3}};
    case Layout16::Argb:
        break;
    }
    return {4, {1, 2, 3, 0}};
}

inline std::uint32_t FloatTo16(float f)
{
    if (f < 0)
        return 0;
    if (f < 1)
        return static_cast<std::uint32_t>(static_cast<double>(f) * 65535.0 + 0.5);
    return 65535; // 1 or more, or NaN
}

inline float LoadFloat(const unsigned char* p, bool bigEndian)
{
    const std::uint32_t bits = bigEndian ? Be32(p) : Le32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

} // namespace

bool HasAvx2()
{
    return kAvx2;
}

// ---------------------------------------------------------------------------
// Plain loops

void Import16Plain(Layout16 layout, bool bigEndian, const unsigned char* in, char* out, int width)
{
    const Samples16 s = SamplesOf(layout);
    for (int x = 0; x < width; ++x, in += 2 * s.count, out += 8) {
        auto sample = [&](int i) { return bigEndian ? Be16(in + 2 * i) : Le16(in + 2 * i); };
        StorePixel(out, sample(s.at[0]), sample(s.at[1]), sample(s.at[2]), s.at[3] < 0 ? 65535 : sample(s.at[3]));
    }
}

void Export16Plain(Layout16 layout, bool bigEndian, const char* in, unsigned char* out, int width)
{
    const Samples16 s = SamplesOf(layout);
    for (int x = 0; x < width; ++x, in += 8, out += 2 * s.count)
        for (int k = 0; k < 4; ++k)
            if (s.at[k] >= 0) {
                if (bigEndian)
                    PutBe16(out + 2 * s.at[k], Component(in, k));
                else
                    PutLe16(out + 2 * s.at[k], Component(in, k));
            }
}

void ImportFloatPlain(bool alpha, bool bigEndian, const unsigned char* in, char* out, int width)
{
    const int n = alpha ? 4 : 3;
    for (int x = 0; x < width; ++x, in += 4 * n, out += 8)
        StorePixel(out, FloatTo16(LoadFloat(in, bigEndian)), FloatTo16(LoadFloat(in + 4, bigEndian)),
                   FloatTo16(LoadFloat(in + 8, bigEndian)), alpha ? FloatTo16(LoadFloat(in + 12, bigEndian)) : 65535);
}

void ExportFloatPlain(bool alpha, const char* in, unsigned char* out, int width)
{
    const int n = alpha ? 4 : 3;
    for (int x = 0; x < width; ++x, in += 8, out += 4 * n)
        for (int k = 0; k < n; ++k) {
            const float f = static_cast<float>(Component(in, k)) / 65535.0f;
            std::memcpy(out + 4 * k, &f, 4);
        }
}

namespace {

// The four samples of pair j in the order Cb, Y'0, Cr, Y'1.
inline void PairSamples(Yuv422 layout, const unsigned char* p, int s[4])
{
    switch (layout) {
    case Yuv422::Uyvy8:
        s[0] = p[0], s[1] = p[1], s[2] = p[2], s[3] = p[3];
        break;
    case Yuv422::Yuy2:
        s[0] = p[1], s[1] = p[0], s[2] = p[3], s[3] = p[2];
        break;
    case Yuv422::Uyvy16Be:
        for (int i = 0; i < 4; ++i)
            s[i] = static_cast<int>(Be16(p + 2 * i));
        break;
    }
}

inline void StoreYuvPixel(char* out, double y, double u, double v, const YuvToRgb& k)
{
    StorePixel(out, To16(y + k.a * v), To16(y - k.b * u - k.c * v), To16(y + k.d * u), 65535);
}

} // namespace

void ImportYuvPlain(Yuv422 layout, const unsigned char* in, char* out, int width, const YuvToRgb& k)
{
    const int pairBytes = layout == Yuv422::Uyvy16Be ? 8 : 4;
    for (int j = 0; j < width / 2; ++j, in += pairBytes, out += 16) {
        int s[4] = {};
        PairSamples(layout, in, s);
        const double y0 = static_cast<double>((s[1] - k.black) * k.unit) * k.gain;
        const double y1 = static_cast<double>((s[3] - k.black) * k.unit) * k.gain;
        const int u = (s[0] - k.mid) * k.unit, v = (s[2] - k.mid) * k.unit;
        StoreYuvPixel(out, y0, u, v, k);
        StoreYuvPixel(out + 8, y1, u, v, k);
    }
}

void ExportYuv16BePlain(const char* in, unsigned char* out, int width, const RgbToYuv16& k)
{
    auto value = [&](int row, const double rgb[3]) {
        return k.weight[row][0] * rgb[k.comp[row][0]] + k.weight[row][1] * rgb[k.comp[row][1]] +
               k.weight[row][2] * rgb[k.comp[row][2]] + k.offset[row];
    };
    for (int j = 0; j < width / 2; ++j, in += 16, out += 8) {
        const double even[3] = {static_cast<double>(Component(in, 0)), static_cast<double>(Component(in, 1)),
                                static_cast<double>(Component(in, 2))};
        const double odd[3] = {static_cast<double>(Component(in + 8, 0)), static_cast<double>(Component(in + 8, 1)),
                               static_cast<double>(Component(in + 8, 2))};
        PutBe16(out, To16(value(1, even)));
        PutBe16(out + 2, To16(value(0, even)));
        PutBe16(out + 4, To16(value(2, even)));
        PutBe16(out + 6, To16(value(0, odd)));
    }
}

// ---------------------------------------------------------------------------
// AVX2 forms

#if defined(__x86_64__)

#define QEM_AVX2 __attribute__((target("avx2")))
// Helpers that the AVX2 functions inline, compiled with their instructions.
#define QEM_INLINE __attribute__((target("avx2"))) inline __attribute__((always_inline))

namespace {

typedef double V4d __attribute__((vector_size(32)));
typedef std::int32_t V4i __attribute__((vector_size(16)));
typedef std::int32_t V8i __attribute__((vector_size(32)));
typedef std::int32_t V16i __attribute__((vector_size(64)));
typedef std::uint16_t V4w __attribute__((vector_size(8)));
typedef std::uint16_t V16w __attribute__((vector_size(32)));
typedef unsigned char V4b __attribute__((vector_size(4)));
typedef unsigned char V16b __attribute__((vector_size(16)));

#define BROADCAST4(x)                                                                                                  \
    V4d                                                                                                                \
    {                                                                                                                  \
        (x), (x), (x), (x)                                                                                             \
    }

template <class V> QEM_INLINE V Load(const void* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V> QEM_INLINE void Store(void* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}

// The 16-bit component of four values, as the plain loop's To16.
QEM_INLINE V4i Round16(V4d x)
{
    const V4d zero = BROADCAST4(0.0), top = BROADCAST4(65535.0), half = BROADCAST4(0.5);
    x = x > zero ? x : zero;
    x = x < top ? x : top;
    return __builtin_convertvector(x + half, V4i);
}

// The shuffle masks of one 16-bit layout: per group of two pixels, which
// input byte each output byte takes (0x80: none), and the bytes that alpha
// 65535 sets.
struct Masks16 {
    alignas(16) unsigned char pick[4][16];
    alignas(16) unsigned char alpha[16];
};

// Import: 16 stored bytes hold groups x 2 pixels (4 groups of Mono, else 1).
int ImportMasks(Layout16 layout, bool bigEndian, Masks16& m)
{
    const Samples16 s = SamplesOf(layout);
    const int groups = layout == Layout16::Mono ? 4 : 1;
    for (int g = 0; g < groups; ++g)
        for (int p = 0; p < 2; ++p)
            for (int k = 0; k < 4; ++k)
                for (int b = 0; b < 2; ++b) {
                    const int o = 8 * p + 2 * k + b;
                    const int pixel = 2 * g + p;
                    if (s.at[k] < 0) {
                        m.pick[g][o] = 0x80;
                        m.alpha[o] = 0xFF;
                    } else {
                        m.pick[g][o] =
                            static_cast<unsigned char>(2 * s.count * pixel + 2 * s.at[k] + (bigEndian ? 1 - b : b));
                        m.alpha[o] = 0;
                    }
                }
    return groups;
}

// Export: 16 internal bytes (two pixels) give 2 x count x 2 stored bytes.
void ExportMasks(Layout16 layout, bool bigEndian, Masks16& m)
{
    const Samples16 s = SamplesOf(layout);
    std::memset(m.pick, 0x80, sizeof m.pick);
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 4; ++k)
            if (s.at[k] >= 0)
                for (int b = 0; b < 2; ++b)
                    m.pick[0][2 * s.count * p + 2 * s.at[k] + b] =
                        static_cast<unsigned char>(8 * p + 2 * k + (bigEndian ? 1 - b : b));
}

// Converts the pixels whose 16-byte loads stay inside the row; returns how
// many.
QEM_AVX2 int Import16Rows(const Masks16& m, int groups, int count, const unsigned char* in, char* out, int width)
{
    const int step = 2 * groups; // pixels per load
    const std::int64_t rowBytes = 2LL * count * width;
    const __m128i alpha = _mm_load_si128(reinterpret_cast<const __m128i*>(m.alpha));
    __m128i pick[4];
    for (int g = 0; g < groups; ++g)
        pick[g] = _mm_load_si128(reinterpret_cast<const __m128i*>(m.pick[g]));
    int x = 0;
    for (; x + step <= width && 2LL * count * x + 16 <= rowBytes; x += step) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * count * x));
        for (int g = 0; g < groups; ++g)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * x + 16 * g),
                             _mm_or_si128(_mm_shuffle_epi8(v, pick[g]), alpha));
    }
    return x;
}

// Stores 16 bytes per two pixels of which 2 x count x 2 are the pixels'; the
// bytes beyond them belong to the next pixels, which a later step or the
// plain tail writes. Returns the pixels done.
QEM_AVX2 int Export16Rows(const Masks16& m, int count, const char* in, unsigned char* out, int width)
{
    const std::int64_t rowBytes = 2LL * count * width;
    const __m128i pick = _mm_load_si128(reinterpret_cast<const __m128i*>(m.pick[0]));
    int x = 0;
    for (; x + 2 <= width && 2LL * count * x + 16 <= rowBytes; x += 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * count * x), _mm_shuffle_epi8(v, pick));
    }
    return x;
}

// Four floats (as doubles) to 16-bit values, as FloatTo16.
QEM_INLINE __m128i FloatsTo16Lanes(__m256d d)
{
    const __m256d scale = _mm256_set1_pd(65535.0), half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0),
                  zero = _mm256_setzero_pd();
    __m256d r = _mm256_add_pd(_mm256_mul_pd(d, scale), half);
    r = _mm256_blendv_pd(scale, r, _mm256_cmp_pd(d, one, _CMP_LT_OQ)); // 1 or more, NaN: 65535
    r = _mm256_blendv_pd(r, zero, _mm256_cmp_pd(d, zero, _CMP_LT_OQ)); // below 0: 0
    return _mm256_cvttpd_epi32(r);
}

// count floats (stored in either byte order) to 16-bit values.
QEM_AVX2 void FloatsTo16(const unsigned char* in, bool bigEndian, std::uint16_t* out, int count)
{
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                          11, 10, 9, 8, 15, 14, 13, 12);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
        if (bigEndian)
            bits = _mm256_shuffle_epi8(bits, swap);
        const __m256 f = _mm256_castsi256_ps(bits);
        const __m128i lo = FloatsTo16Lanes(_mm256_cvtps_pd(_mm256_castps256_ps128(f)));
        const __m128i hi = FloatsTo16Lanes(_mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi32(lo, hi));
    }
    for (; i < count; ++i)
        out[i] = static_cast<std::uint16_t>(FloatTo16(LoadFloat(in + 4 * i, bigEndian)));
}

// count 16-bit values to floats, little-endian.
QEM_AVX2 void SixteensToFloats(const std::uint16_t* in, unsigned char* out, int count)
{
    const __m256 scale = _mm256_set1_ps(65535.0f);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        _mm256_storeu_ps(reinterpret_cast<float*>(out + 4 * i), _mm256_div_ps(_mm256_cvtepi32_ps(v), scale));
    }
    for (; i < count; ++i) {
        const float f = static_cast<float>(in[i]) / 65535.0f;
        std::memcpy(out + 4 * i, &f, 4);
    }
}

// Four pairs: Cb, Y'0, Cr and Y'1 of pairs j..j+3 as 32-bit lanes.
QEM_INLINE V4i Word(V4b hi, V4b lo)
{
    return __builtin_convertvector(hi, V4i) << 8 | __builtin_convertvector(lo, V4i);
}

template <Yuv422 L> QEM_INLINE void PairLanes(const unsigned char* p, V4i& cb, V4i& y0, V4i& cr, V4i& y1)
{
    if (L == Yuv422::Uyvy16Be) {
        const V16b a = Load<V16b>(p), b = Load<V16b>(p + 16);
        cb = Word(__builtin_shufflevector(a, b, 0, 8, 16, 24), __builtin_shufflevector(a, b, 1, 9, 17, 25));
        y0 = Word(__builtin_shufflevector(a, b, 2, 10, 18, 26), __builtin_shufflevector(a, b, 3, 11, 19, 27));
        cr = Word(__builtin_shufflevector(a, b, 4, 12, 20, 28), __builtin_shufflevector(a, b, 5, 13, 21, 29));
        y1 = Word(__builtin_shufflevector(a, b, 6, 14, 22, 30), __builtin_shufflevector(a, b, 7, 15, 23, 31));
    } else {
        const V16b a = Load<V16b>(p);
        constexpr int c0 = L == Yuv422::Uyvy8 ? 0 : 1, l0 = L == Yuv422::Uyvy8 ? 1 : 0;
        cb = __builtin_convertvector(__builtin_shufflevector(a, a, c0, c0 + 4, c0 + 8, c0 + 12), V4i);
        y0 = __builtin_convertvector(__builtin_shufflevector(a, a, l0, l0 + 4, l0 + 8, l0 + 12), V4i);
        cr = __builtin_convertvector(__builtin_shufflevector(a, a, c0 + 2, c0 + 6, c0 + 10, c0 + 14), V4i);
        y1 = __builtin_convertvector(__builtin_shufflevector(a, a, l0 + 2, l0 + 6, l0 + 10, l0 + 14), V4i);
    }
}

// Eight pixels: the even pixels' and the odd pixels' R, G, B of four pairs,
// stored in pixel order with A = 65535.
QEM_INLINE void StoreEightPixels(char* out, V4i r0, V4i g0, V4i b0, V4i r1, V4i g1, V4i b1)
{
    const V4i opaque = {-65536, -65536, -65536, -65536};
    const V4i lo0 = r0 | g0 << 16, hi0 = b0 | opaque, lo1 = r1 | g1 << 16, hi1 = b1 | opaque;
    const V8i even = __builtin_shufflevector(lo0, hi0, 0, 4, 1, 5, 2, 6, 3, 7);
    const V8i odd = __builtin_shufflevector(lo1, hi1, 0, 4, 1, 5, 2, 6, 3, 7);
    Store(out, V8i(__builtin_shufflevector(even, odd, 0, 1, 8, 9, 2, 3, 10, 11)));
    Store(out + 32, V8i(__builtin_shufflevector(even, odd, 4, 5, 12, 13, 6, 7, 14, 15)));
}

template <Yuv422 L> QEM_AVX2 void ImportYuvPairs(const unsigned char* in, char* out, int pixels, const YuvToRgb& k)
{
    const int pairBytes = L == Yuv422::Uyvy16Be ? 8 : 4;
    const V4i black = {k.black, k.black, k.black, k.black}, mid = {k.mid, k.mid, k.mid, k.mid};
    const V4i unit = {k.unit, k.unit, k.unit, k.unit};
    const V4d gain = BROADCAST4(k.gain), a = BROADCAST4(k.a), b = BROADCAST4(k.b), c = BROADCAST4(k.c),
              d = BROADCAST4(k.d);
    for (int x = 0; x + 8 <= pixels; x += 8) {
        V4i cbi, y0i, cri, y1i;
        PairLanes<L>(in + pairBytes * (x / 2), cbi, y0i, cri, y1i);
        const V4d y0 = __builtin_convertvector((y0i - black) * unit, V4d) * gain;
        const V4d y1 = __builtin_convertvector((y1i - black) * unit, V4d) * gain;
        const V4d u = __builtin_convertvector((cbi - mid) * unit, V4d);
        const V4d v = __builtin_convertvector((cri - mid) * unit, V4d);
        const V4d av = a * v, bu = b * u, cv = c * v, du = d * u;
        StoreEightPixels(out + 8 * x, Round16(y0 + av), Round16(y0 - bu - cv), Round16(y0 + du), Round16(y1 + av),
                         Round16(y1 - bu - cv), Round16(y1 + du));
    }
}

QEM_INLINE V4d Value(const V4d weight[3], const int comp[3], V4d offset, const V4d rgb[3])
{
    return weight[0] * rgb[comp[0]] + weight[1] * rgb[comp[1]] + weight[2] * rgb[comp[2]] + offset;
}

QEM_AVX2 void ExportYuv16BePairs(const char* in, unsigned char* out, int pixels, const RgbToYuv16& k)
{
    V4d weight[3][3], offset[3];
    for (int row = 0; row < 3; ++row) {
        for (int t = 0; t < 3; ++t)
            weight[row][t] = BROADCAST4(k.weight[row][t]);
        offset[row] = BROADCAST4(k.offset[row]);
    }
    for (int x = 0; x + 8 <= pixels; x += 8) {
        const V16w p = Load<V16w>(in + 8 * x), q = Load<V16w>(in + 8 * x + 32);
        const V4d even[3] = {__builtin_convertvector(__builtin_shufflevector(p, q, 0, 8, 16, 24), V4d),
                             __builtin_convertvector(__builtin_shufflevector(p, q, 1, 9, 17, 25), V4d),
                             __builtin_convertvector(__builtin_shufflevector(p, q, 2, 10, 18, 26), V4d)};
        const V4d odd[3] = {__builtin_convertvector(__builtin_shufflevector(p, q, 4, 12, 20, 28), V4d),
                            __builtin_convertvector(__builtin_shufflevector(p, q, 5, 13, 21, 29), V4d),
                            __builtin_convertvector(__builtin_shufflevector(p, q, 6, 14, 22, 30), V4d)};
        const V4i cb = Round16(Value(weight[1], k.comp[1], offset[1], even));
        const V4i y0 = Round16(Value(weight[0], k.comp[0], offset[0], even));
        const V4i cr = Round16(Value(weight[2], k.comp[2], offset[2], even));
        const V4i y1 = Round16(Value(weight[0], k.comp[0], offset[0], odd));
        const V8i first = __builtin_shufflevector(cb, y0, 0, 4, 1, 5, 2, 6, 3, 7);
        const V8i second = __builtin_shufflevector(cr, y1, 0, 4, 1, 5, 2, 6, 3, 7);
        const V16i pairs = __builtin_shufflevector(first, second, 0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
        const V16w words = __builtin_convertvector(pairs, V16w);
        Store(out + 4 * x, V16w(words << 8 | words >> 8));
    }
}

} // namespace

bool Import16Avx2(Layout16 layout, bool bigEndian, const unsigned char* in, char* out, int width)
{
    if (!kAvx2)
        return false;
    Masks16 m;
    const int groups = ImportMasks(layout, bigEndian, m);
    const int count = SamplesOf(layout).count;
    const int done = Import16Rows(m, groups, count, in, out, width);
    Import16Plain(layout, bigEndian, in + 2 * count * done, out + 8 * done, width - done);
    return true;
}

bool Export16Avx2(Layout16 layout, bool bigEndian, const char* in, unsigned char* out, int width)
{
    if (!kAvx2)
        return false;
    Masks16 m;
    ExportMasks(layout, bigEndian, m);
    const int count = SamplesOf(layout).count;
    const int done = Export16Rows(m, count, in, out, width);
    Export16Plain(layout, bigEndian, in + 8 * done, out + 2 * count * done, width - done);
    return true;
}

bool ImportFloatAvx2(bool alpha, bool bigEndian, const unsigned char* in, char* out, int width)
{
    if (!kAvx2)
        return false;
    // Chunks of pixels: their floats to 16-bit samples, then (without alpha)
    // spread into internal pixels with A = 65535.
    constexpr int kChunk = 128;
    alignas(32) std::uint16_t samples[4 * kChunk];
    const int n = alpha ? 4 : 3;
    for (int x = 0; x < width; x += kChunk) {
        const int count = width - x < kChunk ? width - x : kChunk;
        const unsigned char* src = in + 4LL * n * x;
        char* dst = out + 8LL * x;
        if (alpha) {
            FloatsTo16(src, bigEndian, reinterpret_cast<std::uint16_t*>(samples), 4 * count);
            std::memcpy(dst, samples, 8 * static_cast<std::size_t>(count));
        } else {
            FloatsTo16(src, bigEndian, samples, 3 * count);
            Import16Avx2(Layout16::Rgb, false, reinterpret_cast<const unsigned char*>(samples), dst, count);
        }
    }
    return true;
}

bool ExportFloatAvx2(bool alpha, const char* in, unsigned char* out, int width)
{
    if (!kAvx2)
        return false;
    constexpr int kChunk = 128;
    alignas(32) std::uint16_t samples[4 * kChunk];
    const int n = alpha ? 4 : 3;
    for (int x = 0; x < width; x += kChunk) {
        const int count = width - x < kChunk ? width - x : kChunk;
        const char* src = in + 8LL * x;
        if (alpha) {
            std::memcpy(samples, src, 8 * static_cast<std::size_t>(count));
        } else {
            Export16Avx2(Layout16::Rgb, false, src, reinterpret_cast<unsigned char*>(samples), count);
        }
        SixteensToFloats(samples, out + 4LL * n * x, n * count);
    }
    return true;
}

bool ImportYuvAvx2(Yuv422 layout, const unsigned char* in, char* out, int width, const YuvToRgb& k)
{
    if (!kAvx2)
        return false;
    const int pixels = width - width % 8;
    switch (layout) {
    case Yuv422::Uyvy8:
        ImportYuvPairs<Yuv422::Uyvy8>(in, out, pixels, k);
        break;
    case Yuv422::Yuy2:
        ImportYuvPairs<Yuv422::Yuy2>(in, out, pixels, k);
        break;
    case Yuv422::Uyvy16Be:
        ImportYuvPairs<Yuv422::Uyvy16Be>(in, out, pixels, k);
        break;
    }
    return true;
}

bool ExportYuv16BeAvx2(const char* in, unsigned char* out, int width, const RgbToYuv16& k)
{
    if (!kAvx2)
        return false;
    ExportYuv16BePairs(in, out, width - width % 8, k);
    return true;
}

#else

bool Import16Avx2(Layout16, bool, const unsigned char*, char*, int)
{
    return false;
}
bool Export16Avx2(Layout16, bool, const char*, unsigned char*, int)
{
    return false;
}
bool ImportFloatAvx2(bool, bool, const unsigned char*, char*, int)
{
    return false;
}
bool ExportFloatAvx2(bool, const char*, unsigned char*, int)
{
    return false;
}
bool ImportYuvAvx2(Yuv422, const unsigned char*, char*, int, const YuvToRgb&)
{
    return false;
}
bool ExportYuv16BeAvx2(const char*, unsigned char*, int, const RgbToYuv16&)
{
    return false;
}

#endif

} // namespace OmekPixelKernels

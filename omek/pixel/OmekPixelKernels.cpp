// Row kernels of the wider pixel converters: the plain loops and their AVX2
// forms. The AVX2 forms run the plain loop's arithmetic lane by lane: byte
// shuffles for the 16-bit layouts, and for values the plain loop computes in
// double precision the same IEEE operations in the same order on four doubles
// at a time, so every lane rounds as the scalar code does.

#include "omek/pixel/OmekPixelKernels.h"

#include "omek/pixel/OmekPixelFrame.h"

#include <cstdint>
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

void Import3x8Plain(bool bgr, const unsigned char* in, char* out, int width)
{
    for (int x = 0; x < width; ++x, in += 3, out += 8) {
        const std::uint64_t c0 = in[0], c1 = in[1], c2 = in[2];
        const std::uint64_t r = bgr ? c2 : c0, b = bgr ? c0 : c2;
        const std::uint64_t pixel = r << 8 | c1 << 24 | b << 40 | std::uint64_t{0xFFFF} << 48;
        std::memcpy(out, &pixel, 8);
    }
}

void Export3x8Plain(bool bgr, const char* in, unsigned char* out, int width)
{
    for (int x = 0; x < width; ++x, in += 8, out += 3) {
        std::uint64_t pixel;
        std::memcpy(&pixel, in, 8);
        const auto r = static_cast<unsigned char>(pixel >> 8), g = static_cast<unsigned char>(pixel >> 24),
                   b = static_cast<unsigned char>(pixel >> 40);
        out[0] = bgr ? b : r;
        out[1] = g;
        out[2] = bgr ? r : b;
    }
}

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
// 10-bit words

namespace {

// The three samples of one word (or four-byte group).
inline void WordSamples(Word10 layout, const unsigned char* p, std::uint32_t s[3])
{
    switch (layout) {
    case Word10::CineonBe: {
        const std::uint32_t w = Be32(p);
        s[0] = w >> 22 & 0x3FF, s[1] = w >> 12 & 0x3FF, s[2] = w >> 2 & 0x3FF;
        break;
    }
    case Word10::QemOld:
        for (int k = 0; k < 3; ++k)
            s[k] = static_cast<std::uint32_t>(p[k]) << 2 | (p[3] >> (2 * k) & 3);
        break;
    default: {
        const std::uint32_t w = layout == Word10::DpxBe ? Be32(p) : Le32(p);
        s[0] = w & 0x3FF, s[1] = w >> 10 & 0x3FF, s[2] = w >> 20 & 0x3FF;
        break;
    }
    }
}

inline std::uint32_t To10(std::uint32_t s, bool round)
{
    if (!round)
        return s >> 6;
    const std::uint32_t t = s + 32;
    return t >= 65472 ? 1023 : t >> 6;
}

} // namespace

void Unpack10Plain(Word10 layout, const unsigned char* in, unsigned char* out, std::int64_t words)
{
    for (std::int64_t i = 0; i < words; ++i) {
        std::uint32_t s[3];
        WordSamples(layout, in + 4 * i, s);
        // Three samples high byte first in eight bytes, of which the next word
        // overwrites the last two.
        std::uint64_t x = static_cast<std::uint64_t>(s[0]) << 6 | static_cast<std::uint64_t>(s[1]) << 22 |
                          static_cast<std::uint64_t>(s[2]) << 38;
        x = (x & 0x00FF00FF00FFull) << 8 | (x >> 8 & 0x00FF00FF00FFull);
        std::memcpy(out + 6 * i, &x, 8);
    }
}

void Pack10Plain(Word10 layout, bool round, const unsigned char* in, unsigned char* out, std::int64_t words)
{
    for (std::int64_t i = 0; i < words; ++i) {
        std::uint32_t s[3];
        for (int k = 0; k < 3; ++k)
            s[k] = To10(Be16(in + 6 * i + 2 * k), round);
        if (layout == Word10::CineonBe)
            PutBe32(out + 4 * i, s[0] << 22 | s[1] << 12 | s[2] << 2);
        else
            PutWord(out + 4 * i, s[0] | s[1] << 10 | s[2] << 20, layout == Word10::DpxBe);
    }
}

// ---------------------------------------------------------------------------
// AVX2 forms

#if defined(__x86_64__)

#define QEM_AVX2 __attribute__((target("avx2")))
// Helpers that the AVX2 functions inline, compiled with their instructions.
#define QEM_INLINE __attribute__((target("avx2"))) inline __attribute__((always_inline))

namespace {

// Four doubles as 16-bit components, as the plain loop's To16: clamped to
// 0..65535 (the plain loop's tests give the same for values outside), plus
// 0.5, truncated.
QEM_INLINE __m128i Round16(__m256d x)
{
    x = _mm256_min_pd(_mm256_max_pd(x, _mm256_setzero_pd()), _mm256_set1_pd(65535.0));
    return _mm256_cvttpd_epi32(_mm256_add_pd(x, _mm256_set1_pd(0.5)));
}

// Four doubles as 8-bit samples from the 16-bit scale, as the plain loop's
// To8: clamped to 0..65280, divided by 256 (an exact scaling), plus 0.5,
// truncated.
QEM_INLINE __m128i Round8(__m256d x)
{
    x = _mm256_min_pd(_mm256_max_pd(x, _mm256_setzero_pd()), _mm256_set1_pd(65280.0));
    return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(1.0 / 256)), _mm256_set1_pd(0.5)));
}

QEM_INLINE __m256d Low(__m256i v)
{
    return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v));
}

QEM_INLINE __m256d High(__m256i v)
{
    return _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1));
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

// Three-byte pixels, sixteen at a time (48 stored bytes, 128 internal
// bytes). Import: each group of four stored pixels (12 bytes) goes to both
// lanes of a 256-bit register; one byte shuffle spreads pixels 0-1 into the
// low lane and 2-3 into the high lane, each byte above a zero byte (the
// shift by 8), and an OR sets A = 65535. Returns the pixels converted.
QEM_AVX2 int Import3x8Rows(bool bgr, const unsigned char* in, char* out, int width)
{
    alignas(32) unsigned char pick[32];
    alignas(32) unsigned char alpha[32];
    const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
    for (int p = 0; p < 4; ++p) {
        unsigned char* m = pick + 8 * p;
        const int from = 3 * p;  // the stored pixel within the group of four
        const unsigned char component[8] = {0x80, static_cast<unsigned char>(from + r), 0x80,
                                            static_cast<unsigned char>(from + 1), 0x80,
                                            static_cast<unsigned char>(from + b), 0x80, 0x80};
        std::memcpy(m, component, 8);
        const unsigned char a[8] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        std::memcpy(alpha + 8 * p, a, 8);
    }
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(pick));
    const __m256i ones = _mm256_load_si256(reinterpret_cast<const __m256i*>(alpha));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const unsigned char* s = in + 3LL * x;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        const __m128i groups[4] = {a, _mm_alignr_epi8(c, a, 12), _mm_alignr_epi8(e, c, 8), _mm_srli_si128(e, 4)};
        char* d = out + 8LL * x;
        for (int g = 0; g < 4; ++g) {
            const __m256i both = _mm256_broadcastsi128_si256(groups[g]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32 * g),
                                _mm256_or_si256(_mm256_shuffle_epi8(both, mask), ones));
        }
    }
    return x;
}

// Export: four internal pixels (32 bytes) at a time; one byte shuffle takes
// the high bytes of pixels 0-1 to bytes 0-5 of the low lane and of pixels
// 2-3 to bytes 6-11 of the high lane, and an OR of the lanes gives the 12
// stored bytes. Four such groups are joined by byte shifts into three
// 16-byte stores.
QEM_AVX2 int Export3x8Rows(bool bgr, const char* in, unsigned char* out, int width)
{
    alignas(32) unsigned char pick[32];
    std::memset(pick, 0x80, sizeof pick);
    const unsigned char first = bgr ? 5 : 1, last = bgr ? 1 : 5;
    for (int p = 0; p < 4; ++p) {
        const int lane = p / 2, within = p % 2;
        unsigned char* m = pick + 16 * lane + 6 * lane + 3 * within;
        m[0] = static_cast<unsigned char>(8 * within + first);
        m[1] = static_cast<unsigned char>(8 * within + 3);
        m[2] = static_cast<unsigned char>(8 * within + last);
    }
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(pick));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const char* s = in + 8LL * x;
        __m128i w[4];
        for (int g = 0; g < 4; ++g) {
            const __m256i t = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32 * g)),
                                                  mask);
            w[g] = _mm_or_si128(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
        }
        unsigned char* d = out + 3LL * x;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(w[0], _mm_slli_si128(w[1], 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16),
                         _mm_or_si128(_mm_srli_si128(w[1], 4), _mm_slli_si128(w[2], 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32),
                         _mm_or_si128(_mm_srli_si128(w[2], 8), _mm_slli_si128(w[3], 4)));
    }
    return x;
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

// Four samples a pixel: 32 stored bytes are four whole internal pixels, so
// the 16-byte mask of two pixels serves both lanes of a 32-byte shuffle.
// Rows that start on a 32-byte boundary are written with streaming stores
// (a frame's output is far larger than the caches; the caller fences).
// Returns the pixels done.
QEM_AVX2 int Import16Rows4(const Masks16& m, const unsigned char* in, char* out, int width)
{
    const __m256i pick = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m.pick[0])));
    const __m256i alpha = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m.alpha)));
    int x = 0;
    if (reinterpret_cast<std::uintptr_t>(out) % 32 == 0) {
        for (; x + 8 <= width; x += 8) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * x));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * x + 32));
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 8 * x),
                                _mm256_or_si256(_mm256_shuffle_epi8(a, pick), alpha));
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 8 * x + 32),
                                _mm256_or_si256(_mm256_shuffle_epi8(b, pick), alpha));
        }
    }
    for (; x + 4 <= width; x += 4) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 8 * x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * x),
                            _mm256_or_si256(_mm256_shuffle_epi8(a, pick), alpha));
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

// Four floats (as doubles) to 16-bit values, as FloatTo16: clamped into
// 0..1 first (max(0, d) keeps a NaN, which min(., 1) then turns into 1, as
// FloatTo16 gives 65535 for NaN; -0 stays -0 and gives 0), then
// d x 65535 + 0.5 truncated, the plain loop's operations.
QEM_INLINE __m128i FloatsTo16Lanes(__m256d d)
{
    const __m256d scale = _mm256_set1_pd(65535.0), half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0);
    const __m256d clamped = _mm256_min_pd(_mm256_max_pd(_mm256_setzero_pd(), d), one);
    return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(clamped, scale), half));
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

// Four pairs (8 pixels) as 32-bit lanes: cbcr holds Cb of pairs j..j+3 in
// its low half and Cr in its high half, luma Y'0 and Y'1 likewise.
template <Yuv422 L> QEM_INLINE void PairLanes(const unsigned char* p, __m256i& cbcr, __m256i& luma)
{
    if (L == Yuv422::Uyvy16Be) {
        // Pairs j, j + 1 in the low lane, j + 2, j + 3 in the high lane; each
        // 16-bit sample byte-swapped into a dword, then the dwords ordered.
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i chroma = _mm256_setr_epi8(1, 0, -1, -1, 9, 8, -1, -1, 5, 4, -1, -1, 13, 12, -1, -1, 1, 0, -1, -1,
                                                9, 8, -1, -1, 5, 4, -1, -1, 13, 12, -1, -1);
        const __m256i y = _mm256_setr_epi8(3, 2, -1, -1, 11, 10, -1, -1, 7, 6, -1, -1, 15, 14, -1, -1, 3, 2, -1, -1, 11,
                                           10, -1, -1, 7, 6, -1, -1, 15, 14, -1, -1);
        const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
        cbcr = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, chroma), order);
        luma = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, y), order);
    } else {
        const __m256i v = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        constexpr char c = L == Yuv422::Uyvy8 ? 0 : 1, l = L == Yuv422::Uyvy8 ? 1 : 0;
        const __m256i chroma =
            _mm256_setr_epi8(c, -1, -1, -1, c + 4, -1, -1, -1, c + 8, -1, -1, -1, c + 12, -1, -1, -1, c + 2, -1, -1, -1,
                             c + 6, -1, -1, -1, c + 10, -1, -1, -1, c + 14, -1, -1, -1);
        const __m256i y =
            _mm256_setr_epi8(l, -1, -1, -1, l + 4, -1, -1, -1, l + 8, -1, -1, -1, l + 12, -1, -1, -1, l + 2, -1, -1, -1,
                             l + 6, -1, -1, -1, l + 10, -1, -1, -1, l + 14, -1, -1, -1);
        cbcr = _mm256_shuffle_epi8(v, chroma);
        luma = _mm256_shuffle_epi8(v, y);
    }
}

// Eight pixels: the even and the odd pixels' R, G, B of four pairs, stored in
// pixel order with A = 65535.
QEM_INLINE void StoreEightPixels(char* out, __m128i r0, __m128i g0, __m128i b0, __m128i r1, __m128i g1, __m128i b1)
{
    const __m128i opaque = _mm_set1_epi32(-65536);
    const __m128i rg0 = _mm_or_si128(r0, _mm_slli_epi32(g0, 16)), ba0 = _mm_or_si128(b0, opaque);
    const __m128i rg1 = _mm_or_si128(r1, _mm_slli_epi32(g1, 16)), ba1 = _mm_or_si128(b1, opaque);
    const __m128i even01 = _mm_unpacklo_epi32(rg0, ba0), even23 = _mm_unpackhi_epi32(rg0, ba0);
    const __m128i odd01 = _mm_unpacklo_epi32(rg1, ba1), odd23 = _mm_unpackhi_epi32(rg1, ba1);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_unpacklo_epi64(even01, odd01));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi64(even01, odd01));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi64(even23, odd23));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi64(even23, odd23));
}

template <Yuv422 L> QEM_AVX2 void ImportYuvPairs(const unsigned char* in, char* out, int pixels, const YuvToRgb& k)
{
    const int pairBytes = L == Yuv422::Uyvy16Be ? 8 : 4;
    const __m256i black = _mm256_setr_epi32(k.black, k.black, k.black, k.black, k.black, k.black, k.black, k.black);
    const __m256i mid = _mm256_set1_epi32(k.mid);
    const __m256d unit = _mm256_set1_pd(k.unit), gain = _mm256_set1_pd(k.gain), a = _mm256_set1_pd(k.a),
                  b = _mm256_set1_pd(k.b), c = _mm256_set1_pd(k.c), d = _mm256_set1_pd(k.d);
    for (int x = 0; x + 8 <= pixels; x += 8) {
        __m256i cbcr, luma;
        PairLanes<L>(in + pairBytes * (x / 2), cbcr, luma);
        // The integer differences, converted exactly, scaled by the unit (a
        // power of two: exact), then by the gain as the plain loop does.
        luma = _mm256_sub_epi32(luma, black);
        cbcr = _mm256_sub_epi32(cbcr, mid);
        const __m256d y0 = _mm256_mul_pd(_mm256_mul_pd(Low(luma), unit), gain);
        const __m256d y1 = _mm256_mul_pd(_mm256_mul_pd(High(luma), unit), gain);
        const __m256d u = _mm256_mul_pd(Low(cbcr), unit), v = _mm256_mul_pd(High(cbcr), unit);
        const __m256d av = _mm256_mul_pd(a, v), bu = _mm256_mul_pd(b, u), cv = _mm256_mul_pd(c, v),
                      du = _mm256_mul_pd(d, u);
        StoreEightPixels(out + 8 * x, Round16(_mm256_add_pd(y0, av)), Round16(_mm256_sub_pd(_mm256_sub_pd(y0, bu), cv)),
                         Round16(_mm256_add_pd(y0, du)), Round16(_mm256_add_pd(y1, av)),
                         Round16(_mm256_sub_pd(_mm256_sub_pd(y1, bu), cv)), Round16(_mm256_add_pd(y1, du)));
    }
}

// R, G and B of the even and of the odd pixels among eight internal pixels,
// four doubles each.
struct EightPixels {
    __m256d even[3], odd[3];
};

QEM_INLINE EightPixels LoadEightPixels(const char* in)
{
    const __m128i* p = reinterpret_cast<const __m128i*>(in);
    // Pixels 0, 2 | 4, 6 and 1, 3 | 5, 7 side by side in the two lanes.
    const __m128i p01 = _mm_loadu_si128(p), p23 = _mm_loadu_si128(p + 1), p45 = _mm_loadu_si128(p + 2),
                  p67 = _mm_loadu_si128(p + 3);
    const __m256i even = _mm256_set_m128i(_mm_unpacklo_epi64(p45, p67), _mm_unpacklo_epi64(p01, p23));
    const __m256i odd = _mm256_set_m128i(_mm_unpackhi_epi64(p45, p67), _mm_unpackhi_epi64(p01, p23));
    // R and G of the lane's two pixels as dwords, and B; then in pixel order.
    const __m256i rg = _mm256_setr_epi8(0, 1, -1, -1, 8, 9, -1, -1, 2, 3, -1, -1, 10, 11, -1, -1, 0, 1, -1, -1, 8, 9,
                                        -1, -1, 2, 3, -1, -1, 10, 11, -1, -1);
    const __m256i b = _mm256_setr_epi8(4, 5, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, -1, -1, 12,
                                       13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    EightPixels e;
    const __m256i evenRg = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(even, rg), order);
    const __m256i oddRg = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(odd, rg), order);
    const __m256i evenB = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(even, b), order);
    const __m256i oddB = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(odd, b), order);
    e.even[0] = Low(evenRg), e.even[1] = High(evenRg), e.even[2] = Low(evenB);
    e.odd[0] = Low(oddRg), e.odd[1] = High(oddRg), e.odd[2] = Low(oddB);
    return e;
}

QEM_INLINE __m256d Value(const __m256d weight[3], const int comp[3], __m256d offset, const __m256d rgb[3])
{
    const __m256d sum = _mm256_add_pd(_mm256_mul_pd(weight[0], rgb[comp[0]]), _mm256_mul_pd(weight[1], rgb[comp[1]]));
    return _mm256_add_pd(_mm256_add_pd(sum, _mm256_mul_pd(weight[2], rgb[comp[2]])), offset);
}

// Four pairs of 16-bit Cb, Y'0, Cr, Y'1 (dword lanes) as 32 bytes, big-endian
// or little-endian.
QEM_INLINE void StoreFourPairs16(unsigned char* out, __m128i cb, __m128i y0, __m128i cr, __m128i y1, bool bigEndian)
{
    const __m128i cy01 = _mm_unpacklo_epi32(cb, y0), cy23 = _mm_unpackhi_epi32(cb, y0);
    const __m128i ry01 = _mm_unpacklo_epi32(cr, y1), ry23 = _mm_unpackhi_epi32(cr, y1);
    __m128i first = _mm_packus_epi32(_mm_unpacklo_epi64(cy01, ry01), _mm_unpackhi_epi64(cy01, ry01));
    __m128i second = _mm_packus_epi32(_mm_unpacklo_epi64(cy23, ry23), _mm_unpackhi_epi64(cy23, ry23));
    if (bigEndian) {
        const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
        first = _mm_shuffle_epi8(first, swap);
        second = _mm_shuffle_epi8(second, swap);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
}

QEM_AVX2 void ExportYuv16BePairs(const char* in, unsigned char* out, int pixels, const RgbToYuv16& k)
{
    __m256d weight[3][3], offset[3];
    for (int row = 0; row < 3; ++row) {
        for (int t = 0; t < 3; ++t)
            weight[row][t] = _mm256_set1_pd(k.weight[row][t]);
        offset[row] = _mm256_set1_pd(k.offset[row]);
    }
    for (int x = 0; x + 8 <= pixels; x += 8) {
        const EightPixels e = LoadEightPixels(in + 8 * x);
        StoreFourPairs16(out + 4 * x, Round16(Value(weight[1], k.comp[1], offset[1], e.even)),
                         Round16(Value(weight[0], k.comp[0], offset[0], e.even)),
                         Round16(Value(weight[2], k.comp[2], offset[2], e.even)),
                         Round16(Value(weight[0], k.comp[0], offset[0], e.odd)), true);
    }
}

// ---------------------------------------------------------------------------
// The filtering export, a row at a time in chunks of pairs: first the chroma
// (and luma) of the pairs of the chunk and of four pairs on either side, then
// the decimation filter over those values. Pairs outside the row mirror into
// it as the plain loop does; they and the pairs near the ends go through the
// scalar forms of the same operations.

constexpr int kChunk = 256;

struct FilterValues {
    // Index t holds pair j0 - 4 + t.
    alignas(32) double cbEven[kChunk + 8], crEven[kChunk + 8], cbOdd[kChunk + 8], crOdd[kChunk + 8];
    alignas(32) double lumaEven[kChunk + 8], lumaOdd[kChunk + 8];
};

// Chroma and luma of one pixel (mirrored into the row), as the plain loop.
inline void PixelValues(const char* in, int width, int x, const QemCore::Csc::Coeffs& c, double& cb, double& cr,
                        double& luma)
{
    while (x < 0 || x >= width)
        x = x < 0 ? -1 - x : 2 * width - 1 - x;
    const double(&m)[3][3] = c.matrix;
    const double r = Component(in + 8 * x, 0), g = Component(in + 8 * x, 1), b = Component(in + 8 * x, 2);
    cb = m[1][0] * r + m[1][1] * g + m[1][2] * b;
    cr = m[2][0] * r + m[2][1] * g + m[2][2] * b;
    luma = m[0][0] * r + m[0][1] * g + m[0][2] * b + c.lumaOffset16;
}

QEM_INLINE __m256d Dot(const __m256d row[3], const __m256d rgb[3])
{
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(row[0], rgb[0]), _mm256_mul_pd(row[1], rgb[1])),
                         _mm256_mul_pd(row[2], rgb[2]));
}

// The filtered chroma of four pairs from the values at t: 0.5 x the even
// pixel's, plus each tap pair's weight x (left + right), plus 32768.
QEM_INLINE __m256d Decimate(const double* even, const double* odd, int t)
{
    __m256d sum = _mm256_mul_pd(_mm256_set1_pd(0.5), _mm256_loadu_pd(even + t));
    for (int k = 0; k < 4; ++k) {
        const __m256d pair = _mm256_add_pd(_mm256_loadu_pd(odd + t - k - 1), _mm256_loadu_pd(odd + t + k));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(kDecimation[k]), pair));
    }
    return _mm256_add_pd(sum, _mm256_set1_pd(32768.0));
}

inline double DecimateOne(const double* even, const double* odd, int t)
{
    double sum = 0.5 * even[t];
    for (int k = 0; k < 4; ++k)
        sum += kDecimation[k] * (odd[t - k - 1] + odd[t + k]);
    return sum + 32768;
}

inline std::uint32_t To8(double value)
{
    if (value <= 0)
        return 0;
    if (value >= 65280)
        return 255;
    return static_cast<std::uint32_t>(value / 256 + 0.5);
}

inline std::uint32_t Alpha8(std::uint32_t a)
{
    if (a == 0)
        return 0;
    if (a >= 65280)
        return 255;
    return static_cast<std::uint32_t>(a / 256.0 + 0.5);
}

// One pair from its four values (16-bit scale, not yet rounded) and the
// pixels' alpha.
inline void WritePair(unsigned char* p, const double v[4], const char* pixels, const YuvFormat& f)
{
    const int step = (f.eightBit ? 1 : 2) * (f.alpha ? 3 : 2);
    for (int t = 0; t < 2; ++t, p += step) {
        const double chroma = v[2 * t], luma = v[2 * t + 1];
        const std::uint32_t alpha = Component(pixels + 8 * t, 3);
        if (f.eightBit) {
            p[0] = static_cast<unsigned char>(To8(chroma));
            p[1] = static_cast<unsigned char>(To8(luma));
            if (f.alpha)
                p[2] = static_cast<unsigned char>(Alpha8(alpha));
        } else {
            const std::uint32_t s[3] = {To16(chroma), To16(luma), alpha};
            for (int i = 0; i < (f.alpha ? 3 : 2); ++i) {
                if (f.littleEndian)
                    PutLe16(p + 2 * i, s[i]);
                else
                    PutBe16(p + 2 * i, s[i]);
            }
        }
    }
}

QEM_AVX2 void ExportFilterRow(const char* in, unsigned char* out, int width, const QemCore::Csc::Coeffs& c,
                              const YuvFormat& format)
{
    const int pairs = width / 2;
    const int pairBytes = (format.eightBit ? 1 : 2) * (format.alpha ? 6 : 4);
    __m256d rows[3][3];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            rows[r][k] = _mm256_set1_pd(c.matrix[r][k]);
    const __m256d black = _mm256_set1_pd(c.lumaOffset16);
    FilterValues v;
    for (int j0 = 0; j0 < pairs; j0 += kChunk) {
        const int j1 = pairs - j0 < kChunk ? pairs : j0 + kChunk;
        // The values of pairs j0 - 4 .. j1 + 3.
        for (int j = j0 - 4; j < j1 + 4;) {
            const int t = j - (j0 - 4);
            if (j >= 0 && j + 4 <= pairs) {
                const EightPixels e = LoadEightPixels(in + 16LL * j);
                _mm256_storeu_pd(v.cbEven + t, Dot(rows[1], e.even));
                _mm256_storeu_pd(v.crEven + t, Dot(rows[2], e.even));
                _mm256_storeu_pd(v.lumaEven + t, _mm256_add_pd(Dot(rows[0], e.even), black));
                _mm256_storeu_pd(v.cbOdd + t, Dot(rows[1], e.odd));
                _mm256_storeu_pd(v.crOdd + t, Dot(rows[2], e.odd));
                _mm256_storeu_pd(v.lumaOdd + t, _mm256_add_pd(Dot(rows[0], e.odd), black));
                j += 4;
            } else {
                PixelValues(in, width, 2 * j, c, v.cbEven[t], v.crEven[t], v.lumaEven[t]);
                PixelValues(in, width, 2 * j + 1, c, v.cbOdd[t], v.crOdd[t], v.lumaOdd[t]);
                ++j;
            }
        }
        int j = j0;
        if (!format.alpha)
            for (; j + 4 <= j1; j += 4) {
                const int t = j - (j0 - 4);
                const __m256d cb = Decimate(v.cbEven, v.cbOdd, t), cr = Decimate(v.crEven, v.crOdd, t);
                const __m256d y0 = _mm256_loadu_pd(v.lumaEven + t), y1 = _mm256_loadu_pd(v.lumaOdd + t);
                unsigned char* dst = out + static_cast<std::int64_t>(pairBytes) * j;
                if (format.eightBit) {
                    const __m128i cy = _mm_unpacklo_epi32(Round8(cb), Round8(y0));
                    const __m128i cy23 = _mm_unpackhi_epi32(Round8(cb), Round8(y0));
                    const __m128i ry = _mm_unpacklo_epi32(Round8(cr), Round8(y1));
                    const __m128i ry23 = _mm_unpackhi_epi32(Round8(cr), Round8(y1));
                    const __m128i first = _mm_packus_epi32(_mm_unpacklo_epi64(cy, ry), _mm_unpackhi_epi64(cy, ry));
                    const __m128i second =
                        _mm_packus_epi32(_mm_unpacklo_epi64(cy23, ry23), _mm_unpackhi_epi64(cy23, ry23));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(first, second));
                } else {
                    StoreFourPairs16(dst, Round16(cb), Round16(y0), Round16(cr), Round16(y1), !format.littleEndian);
                }
            }
        for (; j < j1; ++j) {
            const int t = j - (j0 - 4);
            const double values[4] = {DecimateOne(v.cbEven, v.cbOdd, t), v.lumaEven[t],
                                      DecimateOne(v.crEven, v.crOdd, t), v.lumaOdd[t]};
            WritePair(out + static_cast<std::int64_t>(pairBytes) * j, values, in + 16LL * j, format);
        }
    }
}

// ---------------------------------------------------------------------------
// 10-bit words, four at a time: the words' samples as dwords by shifts, then
// byte shuffles between the words and the six-byte sample groups.

const __m128i kSwap32 = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);

QEM_AVX2 void Unpack10Words(Word10 layout, const unsigned char* in, unsigned char* out, std::int64_t words)
{
    const __m128i shifts = layout == Word10::CineonBe ? _mm_setr_epi32(22, 12, 2, 0) : _mm_setr_epi32(0, 10, 20, 0);
    const __m128i first = _mm_shuffle_epi32(shifts, 0x00), second = _mm_shuffle_epi32(shifts, 0x55),
                  third = _mm_shuffle_epi32(shifts, 0xAA);
    const __m128i mask = _mm_set1_epi32(0x3FF);
    // Sample j of the twelve, high byte first: a_k, b_k from the dwords a | b << 16,
    // c_k from the dwords c.
    const __m128i abLow = _mm_setr_epi8(1, 0, 3, 2, -1, -1, 5, 4, 7, 6, -1, -1, 9, 8, 11, 10);
    const __m128i cLow = _mm_setr_epi8(-1, -1, -1, -1, 1, 0, -1, -1, -1, -1, 5, 4, -1, -1, -1, -1);
    const __m128i abHigh = _mm_setr_epi8(-1, -1, 13, 12, 15, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i cHigh = _mm_setr_epi8(9, 8, -1, -1, -1, -1, 13, 12, -1, -1, -1, -1, -1, -1, -1, -1);
    for (std::int64_t i = 0; i + 4 <= words; i += 4) {
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
        if (layout != Word10::DpxLe)
            w = _mm_shuffle_epi8(w, kSwap32);
        const __m128i a = _mm_slli_epi32(_mm_and_si128(_mm_srlv_epi32(w, first), mask), 6);
        const __m128i b = _mm_slli_epi32(_mm_and_si128(_mm_srlv_epi32(w, second), mask), 6);
        const __m128i c = _mm_slli_epi32(_mm_and_si128(_mm_srlv_epi32(w, third), mask), 6);
        const __m128i ab = _mm_or_si128(a, _mm_slli_epi32(b, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 6 * i),
                         _mm_or_si128(_mm_shuffle_epi8(ab, abLow), _mm_shuffle_epi8(c, cLow)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6 * i + 16),
                         _mm_or_si128(_mm_shuffle_epi8(ab, abHigh), _mm_shuffle_epi8(c, cHigh)));
    }
}

// One sample of each of four words as dwords, reduced to 10 bits.
QEM_INLINE __m128i TenBits(__m128i low, __m128i high, __m128i lowMask, __m128i highMask, __m128i bias, __m128i top)
{
    const __m128i s = _mm_or_si128(_mm_shuffle_epi8(low, lowMask), _mm_shuffle_epi8(high, highMask));
    return _mm_min_epi32(_mm_srli_epi32(_mm_add_epi32(s, bias), 6), top);
}

QEM_AVX2 void Pack10Words(Word10 layout, bool round, const unsigned char* in, unsigned char* out, std::int64_t words)
{
    // Samples 3k, 3k + 1, 3k + 2 of the twelve (bytes 6k .. 6k + 5) as dwords:
    // from the first sixteen bytes and from the eight behind them.
    const __m128i aLow = _mm_setr_epi8(1, 0, -1, -1, 7, 6, -1, -1, 13, 12, -1, -1, -1, -1, -1, -1);
    const __m128i aHigh = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3, 2, -1, -1);
    const __m128i bLow = _mm_setr_epi8(3, 2, -1, -1, 9, 8, -1, -1, 15, 14, -1, -1, -1, -1, -1, -1);
    const __m128i bHigh = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 5, 4, -1, -1);
    const __m128i cLow = _mm_setr_epi8(5, 4, -1, -1, 11, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i cHigh = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, 0, -1, -1, 7, 6, -1, -1);
    const __m128i bias = _mm_set1_epi32(round ? 32 : 0), top = _mm_set1_epi32(1023);
    for (std::int64_t i = 0; i + 4 <= words; i += 4) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 6 * i));
        const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 6 * i + 16));
        const __m128i a = TenBits(low, high, aLow, aHigh, bias, top), b = TenBits(low, high, bLow, bHigh, bias, top),
                      c = TenBits(low, high, cLow, cHigh, bias, top);
        __m128i w;
        if (layout == Word10::CineonBe)
            w = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(a, 22), _mm_slli_epi32(b, 12)), _mm_slli_epi32(c, 2));
        else
            w = _mm_or_si128(_mm_or_si128(a, _mm_slli_epi32(b, 10)), _mm_slli_epi32(c, 20));
        if (layout != Word10::DpxLe)
            w = _mm_shuffle_epi8(w, kSwap32);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), w);
    }
}
} // namespace

bool Import3x8Avx2(bool bgr, const unsigned char* in, char* out, int width)
{
    if (!kAvx2)
        return false;
    const int done = Import3x8Rows(bgr, in, out, width);
    Import3x8Plain(bgr, in + 3LL * done, out + 8LL * done, width - done);
    return true;
}

bool Export3x8Avx2(bool bgr, const char* in, unsigned char* out, int width)
{
    if (!kAvx2)
        return false;
    const int done = Export3x8Rows(bgr, in, out, width);
    Export3x8Plain(bgr, in + 8LL * done, out + 3LL * done, width - done);
    return true;
}

bool Import16Avx2(Layout16 layout, bool bigEndian, const unsigned char* in, char* out, int width)
{
    if (!kAvx2)
        return false;
    Masks16 m;
    const int groups = ImportMasks(layout, bigEndian, m);
    const int count = SamplesOf(layout).count;
    const int done = count == 4 ? Import16Rows4(m, in, out, width) : Import16Rows(m, groups, count, in, out, width);
    Import16Plain(layout, bigEndian, in + 2 * count * done, out + 8 * done, width - done);
    if (count == 4)
        _mm_sfence();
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

bool Unpack10Avx2(Word10 layout, const unsigned char* in, unsigned char* out, std::int64_t words)
{
    if (!kAvx2 || layout == Word10::QemOld)
        return false;
    Unpack10Words(layout, in, out, words);
    const std::int64_t done = words - words % 4;
    Unpack10Plain(layout, in + 4 * done, out + 6 * done, words - done);
    return true;
}

bool Pack10Avx2(Word10 layout, bool round, const unsigned char* in, unsigned char* out, std::int64_t words)
{
    if (!kAvx2 || layout == Word10::QemOld)
        return false;
    Pack10Words(layout, round, in, out, words);
    const std::int64_t done = words - words % 4;
    Pack10Plain(layout, round, in + 6 * done, out + 4 * done, words - done);
    return true;
}

bool ExportYuvFilterRowAvx2(const char* in, unsigned char* out, int width, const QemCore::Csc::Coeffs& c,
                            const YuvFormat& format)
{
    if (!kAvx2)
        return false;
    ExportFilterRow(in, out, width, c, format);
    return true;
}

#else

bool Import3x8Avx2(bool, const unsigned char*, char*, int)
{
    return false;
}
bool Export3x8Avx2(bool, const char*, unsigned char*, int)
{
    return false;
}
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
bool ExportYuvFilterRowAvx2(const char*, unsigned char*, int, const QemCore::Csc::Coeffs&, const YuvFormat&)
{
    return false;
}
bool Unpack10Avx2(Word10, const unsigned char*, unsigned char*, std::int64_t)
{
    return false;
}
bool Pack10Avx2(Word10, bool, const unsigned char*, unsigned char*, std::int64_t)
{
    return false;
}

#endif

} // namespace OmekPixelKernels

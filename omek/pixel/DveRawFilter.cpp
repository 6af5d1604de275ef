// The 3 x 3 filter of 16-bit raw images: the SSE4.1 form that computes four
// filtered pixels at a time in single precision, the plain form, and the
// entry that chooses between them by the processor's features.

#include "omek/pixel/Dve.h"

#include "omek/pixel/OmekParallel.h"
#include "omek/pixel/OmekPixelLog.h"
#include "qemcore/Processor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>
#define QEM_RAW_SSE41 1
#define QEM_SSE41 __attribute__((target("sse4.1")))
#else
#define QEM_RAW_SSE41 0
#define QEM_SSE41
#endif

namespace QemCore {
namespace Dve {
namespace {

const char* const kSource = "vrel/qemcore/Dve: ";

bool ArgumentsValid(const unsigned short* destination, const unsigned short* source, int size, int width, int height,
                    int pitch, int shift, const float* kernel)
{
    return destination && source && kernel && width > 0 && height > 0 && pitch > 0 && shift >= 0 && shift <= 16 &&
           static_cast<std::int64_t>(size) >= static_cast<std::int64_t>(height) * pitch;
}

// The limited and shifted sample.
inline unsigned Level(unsigned short s, unsigned maxv, int shift)
{
    return std::min<unsigned>(s, maxv) << shift & 0xFFFF;
}

// The point operation of border pixels.
inline unsigned short Point(unsigned short s, unsigned maxv, int shift, float gain)
{
    const double v = static_cast<double>(gain) * Level(s, maxv, shift);
    return static_cast<unsigned short>(v <= 0 ? 0 : v >= 65535 ? 65535 : v);
}

// The last column (exclusive) of the filtered run of an interior row.
inline int FilteredEnd(int width)
{
    const int e = width - (width - 1) % 4;
    return std::min(e, width - 1);
}

inline const unsigned short* Row(const unsigned short* image, int pitch, int y)
{
    return reinterpret_cast<const unsigned short*>(reinterpret_cast<const char*>(image) +
                                                   static_cast<std::int64_t>(pitch) * y);
}

// One filtered pixel in single precision, summed in the order of the vector
// code: per row (left + centre) + right, then above + same + below.
inline unsigned short FilterSingle(const unsigned short* const rows[3], int x, unsigned maxv, int shift, const float* k,
                                   float gain)
{
    float rowSum[3];
    for (int r = 0; r < 3; ++r) {
        const float a = k[3 * r] * static_cast<float>(Level(rows[r][x - 1], maxv, shift));
        const float b = k[3 * r + 1] * static_cast<float>(Level(rows[r][x], maxv, shift));
        const float c = k[3 * r + 2] * static_cast<float>(Level(rows[r][x + 1], maxv, shift));
        rowSum[r] = (a + b) + c;
    }
    float v = ((rowSum[0] + rowSum[1]) + rowSum[2]) * gain;
    v = std::min(std::max(v, 0.0f), 65535.0f);
    return static_cast<unsigned short>(std::nearbyint(v));
}

#if QEM_RAW_SSE41
// Four limited, shifted samples from p[0..3] as floats.
QEM_SSE41 inline __m128 Load4(const unsigned short* p, __m128i maxv, __m128i shift)
{
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    v = _mm_min_epu16(v, maxv);
    v = _mm_sll_epi16(v, shift);
    return _mm_cvtepi32_ps(_mm_cvtepu16_epi32(v));
}

// Row y's limited, shifted samples as floats, four at a time, into out
// (width rounded up to 4; the samples past the width are not used).
QEM_SSE41 void LevelRow(float* out, const unsigned short* in, int width, unsigned maxv, __m128i vmax, __m128i vshift,
                        int shift)
{
    int x = 0;
    for (; x + 4 <= width; x += 4)
        _mm_storeu_ps(out + x, Load4(in + x, vmax, vshift));
    for (; x < width; ++x)
        out[x] = static_cast<float>(Level(in[x], maxv, shift));
}

// Rows first .. last - 1 of the picture of height rows. Each source row is
// limited, shifted and widened to floats once, into a ring of three rows;
// the sums are those of Load4 on the samples themselves.
QEM_SSE41 void FilterRowsSse(unsigned short* destination, const unsigned short* source, int width, int height,
                             int pitch, int shift, const float* kernel, float gain, int first, int last)
{
    const unsigned maxv = 0xFFFFu >> shift;
    const __m128i vmax = _mm_set1_epi16(static_cast<short>(maxv));
    const __m128i vshift = _mm_cvtsi32_si128(shift);
    __m128 k[9];
    for (int i = 0; i < 9; ++i)
        k[i] = _mm_set1_ps(kernel[i]);
    const __m128 vgain = _mm_set1_ps(gain);
    const __m128 zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(65535.0f);
    const int end = FilteredEnd(width);
    const std::size_t span = static_cast<std::size_t>(width) + 4;
    std::vector<float> ring(3 * span);
    int ringRow[3] = {-1, -1, -1};
    auto levels = [&](int y) {
        float* slot = ring.data() + static_cast<std::size_t>(y % 3) * span;
        if (ringRow[y % 3] != y) {
            LevelRow(slot, Row(source, pitch, y), width, maxv, vmax, vshift, shift);
            ringRow[y % 3] = y;
        }
        return slot;
    };
    for (int y = first; y < last; ++y) {
        const unsigned short* in = Row(source, pitch, y);
        unsigned short* out = destination + static_cast<std::int64_t>(width) * y;
        if (y == 0 || y == height - 1 || end <= 1) {
            for (int x = 0; x < width; ++x)
                out[x] = Point(in[x], maxv, shift, gain);
            continue;
        }
        const unsigned short* rows[3] = {Row(source, pitch, y - 1), in, Row(source, pitch, y + 1)};
        const float* lv[3] = {levels(y - 1), levels(y), levels(y + 1)};
        out[0] = Point(in[0], maxv, shift, gain);
        int x = 1;
        // A group of four at x reads columns x - 1 .. x + 4, all below width.
        for (; x + 4 <= end; x += 4) {
            __m128 sum = zero;
            for (int r = 0; r < 3; ++r) {
                const __m128 a = _mm_mul_ps(k[3 * r], _mm_loadu_ps(lv[r] + x - 1));
                const __m128 b = _mm_mul_ps(k[3 * r + 1], _mm_loadu_ps(lv[r] + x));
                const __m128 c = _mm_mul_ps(k[3 * r + 2], _mm_loadu_ps(lv[r] + x + 1));
                const __m128 rowSum = _mm_add_ps(_mm_add_ps(a, b), c);
                sum = r == 0 ? rowSum : _mm_add_ps(sum, rowSum);
            }
            sum = _mm_mul_ps(sum, vgain);
            sum = _mm_min_ps(_mm_max_ps(sum, zero), top);
            const __m128i values = _mm_cvtps_epi32(sum);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi32(values, values));
        }
        for (; x < end; ++x)
            out[x] = FilterSingle(rows, x, maxv, shift, kernel, gain);
        for (; x < width; ++x)
            out[x] = Point(in[x], maxv, shift, gain);
    }
}
#endif

void FilterRowsPlain(unsigned short* destination, const unsigned short* source, int width, int height, int pitch,
                     int shift, const float* kernel, float gain, int first, int last)
{
    const unsigned maxv = 0xFFFFu >> shift;
    const int end = FilteredEnd(width);
    for (int y = first; y < last; ++y) {
        const unsigned short* in = Row(source, pitch, y);
        unsigned short* out = destination + static_cast<std::int64_t>(width) * y;
        if (y == 0 || y == height - 1) {
            for (int x = 0; x < width; ++x)
                out[x] = Point(in[x], maxv, shift, gain);
            continue;
        }
        const unsigned short* rows[3] = {Row(source, pitch, y - 1), in, Row(source, pitch, y + 1)};
        out[0] = Point(in[0], maxv, shift, gain);
        int x = 1;
        for (; x < end; ++x) {
            long double sum = 0;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    sum += static_cast<long double>(kernel[3 * r + c]) * Level(rows[r][x - 1 + c], maxv, shift);
            long double v = static_cast<long double>(gain) * sum;
            v = v <= 0 ? 0 : v >= 65535 ? 65535 : v;
            out[x] = static_cast<unsigned short>(std::min<long double>(v + 0.5L, 65535.0L));
        }
        for (; x < width; ++x)
            out[x] = Point(in[x], maxv, shift, gain);
    }
}

} // namespace

bool FilterRaw3x3Sse(unsigned short* destination, const unsigned short* source, int size, int width, int height,
                     int pitch, int shift, const float* kernel, int threads, float gain)
{
    if (!ArgumentsValid(destination, source, size, width, height, pitch, shift, kernel) ||
        static_cast<std::int64_t>(pitch) != 2LL * width)
        return false;
#if QEM_RAW_SSE41
    if (!(ProcessorFeatures() & ProcessorSse41))
        return false;
    OmekParallel::ForPieces(height, threads, 64, [&](int first, int last) {
        FilterRowsSse(destination, source, width, height, pitch, shift, kernel, gain, first, last);
    });
    return true;
#else
    return false;
#endif
}

namespace {

// The filter entry over the destination rows first .. last - 1.
bool FilterRange(unsigned features, unsigned short* destination, const unsigned short* source, int size, int width,
                 int height, int pitch, int shift, const float* kernel, int threads, float gain, int first, int last)
{
    if (!ArgumentsValid(destination, source, size, width, height, pitch, shift, kernel) ||
        static_cast<std::int64_t>(pitch) < 2LL * width || first < 0 || last > height || first > last) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sQemCore::Dve::FilterRaw3x3 - invalid parameters", kSource);
        return false;
    }
#if QEM_RAW_SSE41
    if ((features & ProcessorSse41) && (ProcessorFeatures() & ProcessorSse41) &&
        static_cast<std::int64_t>(pitch) == 2LL * width) {
        OmekParallel::ForPieces(last - first, threads, 64, [&](int a, int b) {
            FilterRowsSse(destination, source, width, height, pitch, shift, kernel, gain, first + a, first + b);
        });
        return true;
    }
#endif
    FilterRowsPlain(destination, source, width, height, pitch, shift, kernel, gain, first, last);
    return true;
}

} // namespace

bool FilterRaw3x3ForFeatures(unsigned features, unsigned short* destination, const unsigned short* source, int size,
                             int width, int height, int pitch, int shift, const float* kernel, int threads, float gain)
{
    return FilterRange(features, destination, source, size, width, height, pitch, shift, kernel, threads, gain, 0,
                       height);
}

bool FilterRaw3x3Rows(unsigned short* destination, const unsigned short* source, int size, int width, int height,
                      int pitch, int shift, const float* kernel, int threads, float gain, int first, int last)
{
    return FilterRange(ProcessorFeatures(), destination, source, size, width, height, pitch, shift, kernel, threads,
                       gain, first, last);
}

bool FilterRaw3x3(unsigned short* destination, const unsigned short* source, int size, int width, int height, int pitch,
                  int shift, const float* kernel, int threads, float gain)
{
    return FilterRaw3x3ForFeatures(ProcessorFeatures(), destination, source, size, width, height, pitch, shift, kernel,
                                   threads, gain);
}

} // namespace Dve
} // namespace QemCore

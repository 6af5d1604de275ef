#include "render/QemRenderScalerKernels.h"

#include <emmintrin.h>

#include <algorithm>

namespace qemrender {
namespace {

// The comparisons of minps and maxps, so that the scalar code picks the
// same operand as the vector code for equal values, signed zeros and NaN.
inline float MinPs(float a, float b) { return a < b ? a : b; }
inline float MaxPs(float a, float b) { return a > b ? a : b; }

inline float Clamp65535(float v)
{
    if (v < 0.0f)
        return 0.0f;
    if (v > 65535.0f)
        return 65535.0f;
    return v;
}

// The taps [t0, t1] of an output with index n that lie in the counted range.
inline void TapRange(const ScalerLine& line, int n, int* t0, int* t1)
{
    *t0 = std::max(0, line.tapLow - (n - line.lead));
    *t1 = std::min(line.taps - 1, line.tapHigh - (n - line.lead));
}

inline bool Counted(const ScalerLine& line, int position)
{
    return position >= line.tapLow && position <= line.tapHigh;
}

const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// The input pixel at working-area position w, or black outside the counted
// range.
inline const float* Pixel(const ScalerLine& line, int w)
{
    if (!Counted(line, w))
        return kZero;
    return line.input + static_cast<std::ptrdiff_t>(w + line.lead) * line.inputStep;
}

inline void ZeroOutput(const ScalerLine& line, int i)
{
    float* out = line.output + static_cast<std::ptrdiff_t>(i) * line.outputStep;
    out[0] = out[1] = out[2] = out[3] = 0.0f;
}

template <bool Plain>
void FilterScalar(const ScalerLine& line)
{
    for (int i = 0; i < line.count; ++i) {
        if (i < line.first || i >= line.end) {
            ZeroOutput(line, i);
            continue;
        }
        float* out = line.output + static_cast<std::ptrdiff_t>(i) * line.outputStep;
        const int n = line.index[i];
        if (n < line.indexLow || n > line.indexHigh) {
            out[0] = out[1] = out[2] = out[3] = 0.0f;
            continue;
        }
        const int h = line.phase[i];
        const float* c = line.coefficients + static_cast<std::ptrdiff_t>(h) * line.taps;
        int t0, t1;
        TapRange(line, n, &t0, &t1);
        float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const float* p = line.input + static_cast<std::ptrdiff_t>(n + t0) * line.inputStep;
        for (int t = t0; t <= t1; ++t, p += line.inputStep) {
            for (int k = 0; k < 4; ++k)
                acc[k] = acc[k] + c[t] * p[k];
        }
        if (line.antiRing) {
            const float* pm1 = Pixel(line, n - 1);
            const float* p0 = Pixel(line, n);
            const float* p1 = Pixel(line, n + 1);
            const float* p2 = Pixel(line, n + 2);
            for (int k = 0; k < 4; ++k) {
                if (Plain)
                    acc[k] = ScalerAntiRingPlain(acc[k], pm1[k], p0[k], p1[k], p2[k],
                                                 static_cast<double>(h) / line.phases);
                else
                    acc[k] = ScalerAntiRingFloat(acc[k], pm1[k], p0[k], p1[k], p2[k],
                                                 static_cast<float>(h) / static_cast<float>(line.phases));
            }
        }
        for (int k = 0; k < 4; ++k)
            out[k] = Plain ? Clamp65535(acc[k]) : acc[k];
    }
}

inline __m128 Load(const ScalerLine& line, int w)
{
    return _mm_loadu_ps(Pixel(line, w));
}

}  // namespace

float ScalerAntiRingPlain(float v, float pm1, float p0, float p1, float p2, double phi)
{
    const float a = static_cast<float>((1.0 - phi) * pm1 + phi * p0);
    const float b = static_cast<float>((1.0 - phi) * p1 + phi * p2);
    const float lo = MinPs(MinPs(MinPs(p0, a), p1), b);
    const float hi = MaxPs(MaxPs(MaxPs(p0, a), p1), b);
    return MinPs(hi, MaxPs(v, lo));
}

float ScalerAntiRingFloat(float v, float pm1, float p0, float p1, float p2, float phi)
{
    const float w0 = 1.0f - phi;
    const float a = w0 * pm1 + phi * p0;
    const float b = w0 * p1 + phi * p2;
    const float lo = MinPs(MinPs(MinPs(p0, a), p1), b);
    const float hi = MaxPs(MaxPs(MaxPs(p0, a), p1), b);
    return MinPs(hi, MaxPs(v, lo));
}

void ScalerFilterPlain(const ScalerLine& line)
{
    FilterScalar<true>(line);
}

void ScalerFilterScalar(const ScalerLine& line)
{
    FilterScalar<false>(line);
}

void ScalerFilterVector(const ScalerLine& line)
{
    const __m128 zero = _mm_setzero_ps();
    const std::ptrdiff_t step = line.inputStep;
    for (int i = 0; i < line.count; ++i) {
        float* out = line.output + static_cast<std::ptrdiff_t>(i) * line.outputStep;
        if (i < line.first || i >= line.end) {
            _mm_storeu_ps(out, zero);
            continue;
        }
        const int n = line.index[i];
        if (n < line.indexLow || n > line.indexHigh) {
            _mm_storeu_ps(out, zero);
            continue;
        }
        const int h = line.phase[i];
        const float* c = line.coefficients + static_cast<std::ptrdiff_t>(h) * line.taps;
        int t0, t1;
        TapRange(line, n, &t0, &t1);
        const float* p = line.input + static_cast<std::ptrdiff_t>(n + t0) * step;
        __m128 acc = zero;
        int t = t0;
        // Four taps at a time: one load of the coefficients, broadcast by
        // shuffles; the sum keeps tap order.
        for (; t + 3 <= t1; t += 4, p += 4 * step) {
            const __m128 cv = _mm_loadu_ps(c + t);
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_shuffle_ps(cv, cv, 0x00), _mm_loadu_ps(p)));
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_shuffle_ps(cv, cv, 0x55), _mm_loadu_ps(p + step)));
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_shuffle_ps(cv, cv, 0xaa), _mm_loadu_ps(p + 2 * step)));
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_shuffle_ps(cv, cv, 0xff), _mm_loadu_ps(p + 3 * step)));
        }
        for (; t <= t1; ++t, p += step)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(c[t]), _mm_loadu_ps(p)));
        if (line.antiRing) {
            const float phi = static_cast<float>(h) / static_cast<float>(line.phases);
            const __m128 w1 = _mm_set1_ps(phi);
            const __m128 w0 = _mm_set1_ps(1.0f - phi);
            const __m128 pm1 = Load(line, n - 1);
            const __m128 p0 = Load(line, n);
            const __m128 p1 = Load(line, n + 1);
            const __m128 p2 = Load(line, n + 2);
            const __m128 a = _mm_add_ps(_mm_mul_ps(w0, pm1), _mm_mul_ps(w1, p0));
            const __m128 b = _mm_add_ps(_mm_mul_ps(w0, p1), _mm_mul_ps(w1, p2));
            const __m128 lo = _mm_min_ps(_mm_min_ps(_mm_min_ps(p0, a), p1), b);
            const __m128 hi = _mm_max_ps(_mm_max_ps(_mm_max_ps(p0, a), p1), b);
            acc = _mm_min_ps(hi, _mm_max_ps(acc, lo));
        }
        _mm_storeu_ps(out, acc);
    }
}

}  // namespace qemrender

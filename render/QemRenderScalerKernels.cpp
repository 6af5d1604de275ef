/*
 * Computes filtered pixels of four floats from lines described by ScalerLine, in scalar and SSE2
 * form. An output looks up its index and phase, sums the counted taps with that phase's
 * coefficients, is optionally limited by the anti-ringing clamp and is then stored. OutputScalar
 * serves both the plain path and the vector kernel's twin. The vector functions repeat the twin's
 * arithmetic in the same order, because another order of additions or of minimum and maximum
 * operands could change the stored bytes. No state is kept between calls; the buffers belong to
 * the caller.
 */
#include "render/QemRenderScalerKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

namespace qemrender {
namespace {

// The comparisons of minps and maxps, so that the scalar code picks the
// same operand as the vector code for equal values, signed zeros and NaN.
inline float MinPs(float a, float b) { return a < b ? a : b; }
// With a NaN on either side the comparison is false and b is returned, so swapping the arguments
// changes the result.
inline float MaxPs(float a, float b) { return a > b ? a : b; }

inline float Clamp65535(float v)
{
    // A NaN fails both comparisons and passes through unchanged.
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

// A whole pixel of zeros, so that the vector code can load four floats from it as from a real
// pixel.
const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// The input pixel at working-area position w, or black outside the counted
// range.
inline const float* Pixel(const ScalerLine& line, int w)
{
    if (!Counted(line, w))
        return kZero;
    return line.input + static_cast<std::ptrdiff_t>(w + line.lead) * line.inputStep;
}

// Plain selects the double-precision blends and the final clamp; the tap sum is the same for both
// forms.
template <bool Plain>
inline void OutputScalar(const ScalerLine& line, int i)
{
    float* out = line.output + static_cast<std::ptrdiff_t>(i) * line.outputStep;
    const int n = line.index[i];
    // Skipped outputs are written as 0, not left alone, so the output buffer needs no clearing
    // first. The index table is read before this test and must therefore hold an entry for all
    // count outputs.
    if (i < line.first || i >= line.end || n < line.indexLow || n > line.indexHigh) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const int h = line.phase[i];
    const float* c = line.coefficients + static_cast<std::ptrdiff_t>(h) * line.taps;
    int t0, t1;
    // Tap t sits at working position n - lead + t. With 4 taps, lead 1, tapLow -1 and n = -1, the
    // taps cover -2..1, so t0 becomes 1 and the first element read is 0, not -1.
    TapRange(line, n, &t0, &t1);
    float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float* p = line.input + static_cast<std::ptrdiff_t>(n + t0) * line.inputStep;
    // The additions run in tap order. Float addition is not associative, so regrouping them would
    // break the match with the vector kernel.
    for (int t = t0; t <= t1; ++t, p += line.inputStep) {
        for (int k = 0; k < 4; ++k)
            acc[k] = acc[k] + c[t] * p[k];
    }
    if (line.antiRing) {
        // The sample lies between positions n and n + 1, whatever the number of taps, so these
        // four pixels are its direct neighbours.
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

template <class Output>
inline void EachOutput(const ScalerLine* lines, int count, Output output)
{
    for (int l = 0; l < count; ++l)
        for (int i = 0; i < lines[l].count; ++i)
            output(lines[l], i);
}

}  // namespace

// Example with phi 0.5 and neighbours 0, 1, 1, 1: the bicubic weights overshoot to 1.0625; the
// blends are a = 0.5 and b = 1, the range is 0.5..1 and the result is 1.
float ScalerAntiRingPlain(float v, float pm1, float p0, float p1, float p2, double phi)
{
    const float a = static_cast<float>((1.0 - phi) * pm1 + phi * p0);
    const float b = static_cast<float>((1.0 - phi) * p1 + phi * p2);
    const float lo = MinPs(MinPs(MinPs(p0, a), p1), b);
    const float hi = MaxPs(MaxPs(MaxPs(p0, a), p1), b);
    // v is the first operand of MaxPs, so a NaN sum is replaced by lo.
    return MinPs(hi, MaxPs(v, lo));
}

float ScalerAntiRingFloat(float v, float pm1, float p0, float p1, float p2, float phi)
{
    // The complement is rounded to float once and used for both blends, as the vector kernels do
    // it; the double form above can differ in the last bits.
    const float w0 = 1.0f - phi;
    const float a = w0 * pm1 + phi * p0;
    const float b = w0 * p1 + phi * p2;
    const float lo = MinPs(MinPs(MinPs(p0, a), p1), b);
    const float hi = MaxPs(MaxPs(MaxPs(p0, a), p1), b);
    return MinPs(hi, MaxPs(v, lo));
}

void ScalerFilterPlain(const ScalerLine* lines, int count)
{
    EachOutput(lines, count, OutputScalar<true>);
}

void ScalerFilterScalar(const ScalerLine* lines, int count)
{
    EachOutput(lines, count, OutputScalar<false>);
}

namespace {

// The lines of a block, spelled out.
int BlockLines(const ScalerLine& first, int count, std::ptrdiff_t inputLineStep, ScalerLine* lines)
{
    // The callers' arrays hold kScalerBlock lines, so a larger count is cut and the number really
    // set up is returned.
    count = std::min(count, kScalerBlock);
    for (int l = 0; l < count; ++l) {
        lines[l] = first;
        // Only the input and output starts differ; the copies share the tables and ranges of the
        // first line.
        lines[l].input = first.input + l * inputLineStep;
        lines[l].output = first.output + l * 4;
    }
    return count;
}

}  // namespace

#if !defined(__SSE2__)
// Processors without SSE2 run the scalar twin, which gives the same bytes.
void ScalerFilterVector(const ScalerLine* lines, int count)
{
    EachOutput(lines, count, OutputScalar<false>);
}

void ScalerFilterVectorBlock(const ScalerLine& first, int count, std::ptrdiff_t inputLineStep)
{
    ScalerLine lines[kScalerBlock];
    count = BlockLines(first, count, inputLineStep, lines);
    EachOutput(lines, count, OutputScalar<false>);
}
#else
namespace {

inline __m128 Load(const ScalerLine& line, int w)
{
    return _mm_loadu_ps(Pixel(line, w));
}

// Multiplies, then adds to the running sum: the same two operations as a step of the scalar loop.
inline __m128 Tap(__m128 acc, __m128 c, const float* p)
{
    return _mm_add_ps(acc, _mm_mul_ps(c, _mm_loadu_ps(p)));
}

void FilterLineVector(const ScalerLine& line)
{
    const float* const input = line.input;
    const std::ptrdiff_t step = line.inputStep;
    const std::int32_t* const index = line.index;
    const std::int32_t* const phase = line.phase;
    const float* const coefficients = line.coefficients;
    const int taps = line.taps, lead = line.lead;
    const int indexLow = line.indexLow, indexHigh = line.indexHigh;
    const int tapLow = line.tapLow, tapHigh = line.tapHigh;
    const int first = line.first, end = line.end;
    const __m128 zero = _mm_setzero_ps();
    float* out = line.output;
    for (int i = 0; i < line.count; ++i, out += line.outputStep) {
        const int n = index[i];
        if (i < first || i >= end || n < indexLow || n > indexHigh) {
            _mm_storeu_ps(out, zero);
            continue;
        }
        const int h = phase[i];
        const float* c = coefficients + static_cast<std::ptrdiff_t>(h) * taps;
        const int t0 = std::max(0, tapLow - (n - lead));
        const int t1 = std::min(taps - 1, tapHigh - (n - lead));
        const float* p = input + static_cast<std::ptrdiff_t>(n + t0) * step;
        __m128 acc = zero;
        int t = t0;
        // Four taps at a time: one load of the coefficients, broadcast by
        // shuffles; the sum keeps tap order.
        for (; t + 3 <= t1; t += 4, p += 4 * step, c += 4) {
            // c advances with t while t0 stays fixed, so c + t0 is the coefficient of tap t. The
            // loop condition keeps all four loaded values within the counted taps.
            const __m128 cv = _mm_loadu_ps(c + t0);
            acc = Tap(acc, _mm_shuffle_ps(cv, cv, 0x00), p);
            acc = Tap(acc, _mm_shuffle_ps(cv, cv, 0x55), p + step);
            acc = Tap(acc, _mm_shuffle_ps(cv, cv, 0xaa), p + 2 * step);
            acc = Tap(acc, _mm_shuffle_ps(cv, cv, 0xff), p + 3 * step);
        }
        // Takes the up to three taps left over: with t0 = 0 and t1 = 5 the loop above handles taps
        // 0 to 3 and this one 4 and 5.
        for (; t <= t1; ++t, p += step, ++c)
            acc = Tap(acc, _mm_set1_ps(c[t0]), p);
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
            // The operands are nested as in ScalerAntiRingFloat, which keeps equal values, signed
            // zeros and NaN identical.
            const __m128 lo = _mm_min_ps(_mm_min_ps(_mm_min_ps(p0, a), p1), b);
            const __m128 hi = _mm_max_ps(_mm_max_ps(_mm_max_ps(p0, a), p1), b);
            acc = _mm_min_ps(hi, _mm_max_ps(acc, lo));
        }
        _mm_storeu_ps(out, acc);
    }
}


// Walks the taps once for all lines: a coefficient is broadcast once and applied to the same tap
// of each line. The lines have separate sums, filled in tap order, so they match the single-line
// kernel. Index and phase must be common to all lines, as only the first line's tables are read.
template <int Lines>
void FilterBlockVector(const ScalerLine& line, std::ptrdiff_t inputLineStep)
{
    const std::ptrdiff_t step = line.inputStep;
    const int taps = line.taps, lead = line.lead;
    const __m128 zero = _mm_setzero_ps();
    float* out = line.output;
    for (int i = 0; i < line.count; ++i, out += line.outputStep) {
        const int n = line.index[i];
        if (i < line.first || i >= line.end || n < line.indexLow || n > line.indexHigh) {
            // The index is shared, so a skipped output is skipped for the whole block.
            for (int l = 0; l < Lines; ++l)
                _mm_storeu_ps(out + 4 * l, zero);
            continue;
        }
        const int h = line.phase[i];
        const float* c = line.coefficients + static_cast<std::ptrdiff_t>(h) * taps;
        const int t0 = std::max(0, line.tapLow - (n - lead));
        const int t1 = std::min(taps - 1, line.tapHigh - (n - lead));
        const float* p = line.input + static_cast<std::ptrdiff_t>(n + t0) * step;
        __m128 acc[Lines];
        for (int l = 0; l < Lines; ++l)
            acc[l] = zero;
        for (int t = t0; t <= t1; ++t, p += step) {
            const __m128 cv = _mm_set1_ps(c[t]);
            for (int l = 0; l < Lines; ++l)
                acc[l] = Tap(acc[l], cv, p + l * inputLineStep);
        }
        if (line.antiRing) {
            const float phi = static_cast<float>(h) / static_cast<float>(line.phases);
            const __m128 w1 = _mm_set1_ps(phi);
            const __m128 w0 = _mm_set1_ps(1.0f - phi);
            for (int l = 0; l < Lines; ++l) {
                // Load finds its pixels through line.input, so a copy with the moved input is
                // used; the range test stays the same.
                ScalerLine one = line;
                one.input = line.input + l * inputLineStep;
                const __m128 pm1 = Load(one, n - 1);
                const __m128 p0 = Load(one, n);
                const __m128 p1 = Load(one, n + 1);
                const __m128 p2 = Load(one, n + 2);
                const __m128 a = _mm_add_ps(_mm_mul_ps(w0, pm1), _mm_mul_ps(w1, p0));
                const __m128 b = _mm_add_ps(_mm_mul_ps(w0, p1), _mm_mul_ps(w1, p2));
                const __m128 lo = _mm_min_ps(_mm_min_ps(_mm_min_ps(p0, a), p1), b);
                const __m128 hi = _mm_max_ps(_mm_max_ps(_mm_max_ps(p0, a), p1), b);
                acc[l] = _mm_min_ps(hi, _mm_max_ps(acc[l], lo));
            }
        }
        for (int l = 0; l < Lines; ++l)
            _mm_storeu_ps(out + 4 * l, acc[l]);
    }
}

}  // namespace

void ScalerFilterVector(const ScalerLine* lines, int count)
{
    for (int l = 0; l < count; ++l)
        FilterLineVector(lines[l]);
}

void ScalerFilterVectorBlock(const ScalerLine& first, int count, std::ptrdiff_t inputLineStep)
{
    // Only a full block takes the joint kernel; a shorter one is split into single lines with the
    // same result.
    if (count == kScalerBlock) {
        FilterBlockVector<kScalerBlock>(first, inputLineStep);
        return;
    }
    ScalerLine lines[kScalerBlock];
    count = BlockLines(first, count, inputLineStep, lines);
    ScalerFilterVector(lines, count);
}
#endif

}  // namespace qemrender

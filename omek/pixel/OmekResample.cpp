/*
 * Builds a table of filter weights once, then computes each output sample as a weighted sum of
 * consecutive input samples. The table is ordered by tap, then by phase, so the weights of one
 * phase lie mPhases entries apart. A caller asks Params for the input range and starting phase,
 * then passes those samples and that phase to Resample, which walks the input with the phase as
 * its fractional position. Neither method changes the object.
 */
#include "omek/pixel/OmekResample.h"

#include "omek/pixel/OmekPixelLog.h"

#include <climits>
#include <cmath>
#include <new>

#define RESAMPLE_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_RESAMPLE_SOURCE text)

OmekResample::OmekResample(int taps, int phases, double ratio) : mTaps(taps), mPhases(phases), mRatio(ratio)
{
    // Such sizes also leave the table empty, so Resample fails; Params does not look at the table.
    if (taps <= 0 || phases <= 0)
        return;
    mpCoeffs.reset(new (std::nothrow) double[static_cast<std::size_t>(taps) * phases]);
    if (!mpCoeffs)
        return;
    const double pi = 3.14159265358979323846;
    const double c = ratio > 1 ? 1.0 / ratio : 1.0;
    for (int i = 0; i < taps; ++i) {
        for (int p = 0; p < phases; ++p) {
            // With 8 taps and 32 phases, tap 3 at phase 0 has t = 4 and x = 0, the centre. At
            // phase 16, taps 3 and 4 lie at distances 0.5 and -0.5 (before scaling by c), halfway
            // between two input samples.
            const double t = i + 1 - static_cast<double>(p) / phases;
            const double x = c * (taps / 2 - t);
            // sin(pi x) is 0 at whole x; std::sin leaves a rounding residue
            // there that would keep a ratio of 1 from passing samples exactly.
            double sinc = c;
            if (x != 0)
                sinc = x == std::floor(x) ? 0.0 : c * std::sin(pi * x) / (pi * x);
            const double window = 0.54 - 0.46 * std::cos(2 * pi * t / taps);
            mpCoeffs[static_cast<std::size_t>(i) * phases + p] = sinc * window;
        }
    }
    // Without this division the sums would differ from phase to phase, and a constant input would
    // ripple in level as the phase moves.
    for (int p = 0; p < phases; ++p) {
        double sum = 0;
        for (int i = 0; i < taps; ++i)
            sum += mpCoeffs[static_cast<std::size_t>(i) * phases + p];
        if (sum == 0)
            continue;
        for (int i = 0; i < taps; ++i)
            mpCoeffs[static_cast<std::size_t>(i) * phases + p] /= sum;
    }
}

bool OmekResample::Params(std::int64_t* firstSampleIn, int* samplesIn, double* phase, std::int64_t firstSampleOut,
                          int samplesOut, double phaseShift) const
{
    if (phaseShift < 0 || phaseShift >= 1)
        RESAMPLE_ERROR("OmekResample::Params - PhaseShift < 0 || PhaseShift >= 1");
    const double g = phaseShift + static_cast<double>(firstSampleOut) * mRatio;
    const double e = phaseShift + static_cast<double>(firstSampleOut + samplesOut - 1) * mRatio;
    // Positions beyond what 64-bit sample numbers hold (a wild ratio or
    // shift) give no input range.
    if (!(g > -4e18 && g < 4e18 && e > -4e18 && e < 4e18)) {
        *firstSampleIn = 0;
        *samplesIn = 0;
        *phase = 0;
        // The negated range test also sends NaN positions here, before the casts to integer.
        RESAMPLE_ERROR("OmekResample::Params - rSamplesIn != to - rFirstSampleIn + 1");
        return false;
    }
    // With 8 taps, ratio 2, shift 0 and four outputs from output 10, g = 20 and e = 26, so the
    // input runs from 17 to 30: 14 samples.
    const std::int64_t first = static_cast<std::int64_t>(std::floor(g)) - (mTaps - 1) / 2;
    const std::int64_t last = static_cast<std::int64_t>(std::ceil(e)) + mTaps / 2;
    const std::int64_t count = last - first + 1;
    *firstSampleIn = first;
    *samplesIn = count > INT_MAX || count < INT_MIN ? 0 : static_cast<int>(count);
    *phase = (g - std::floor(g)) * mPhases;
    // A count that does not fit an int was stored as 0 and fails here.
    if (static_cast<std::int64_t>(*samplesIn) != last - first + 1) {
        RESAMPLE_ERROR("OmekResample::Params - rSamplesIn != to - rFirstSampleIn + 1");
        return false;
    }
    return true;
}

bool OmekResample::Resample(int* out, int* outSamples, double* phaseOut, const int* in, int inSamples,
                            double phase) const
{
    const int wanted = *outSamples;
    *outSamples = 0;
    if (!mpCoeffs) {
        RESAMPLE_ERROR("OmekResample::Resample - !mpCoeffs");
        *phaseOut = phase;
        return false;
    }
    if (wanted <= 0) {
        *phaseOut = phase;
        return true;
    }
    double step = mRatio * mPhases;
    // A ratio of 0 advances one input sample per output; a zero step would repeat the same
    // position.
    if (step == 0)
        step = mPhases;
    const double limit = mPhases;
    for (int k = 0; k < inSamples; ++k) {
        // One input position can yield several outputs: at ratio 0.5 with 32 phases the step is
        // 16, so phases 0 and 16 both read from k. At ratio 2 every second k yields none.
        while (phase < limit) {
            // The filter reaches mTaps samples from k on; the input must hold them.
            if (k + mTaps > inSamples) {
                RESAMPLE_ERROR("OmekResample::Resample - insufficient number of input samples");
                *phaseOut = phase;
                return false;
            }
            // The phase must not be negative on entry, since p indexes the table.
            const int p = static_cast<int>(phase);
            double sum = 0;
            const double* c = mpCoeffs.get() + p;
            for (int i = 0; i < mTaps; ++i)
                sum += static_cast<double>(in[k + i]) * c[static_cast<std::size_t>(i) * mPhases];
            // Negative weights can push full-scale input past the int range, where the cast would
            // be undefined.
            if (sum > 2147483647.0)
                sum = 2147483647.0;
            else if (sum < -2147483648.0)
                sum = -2147483648.0;
            out[(*outSamples)++] = static_cast<int>(sum);
            phase += step;
            if (*outSamples == wanted) {
                *phaseOut = phase >= limit ? phase - limit : phase;
                return true;
            }
        }
        phase -= limit;
    }
    RESAMPLE_ERROR("OmekResample::Resample - insufficient number of input samples");
    *phaseOut = phase;
    return false;
}

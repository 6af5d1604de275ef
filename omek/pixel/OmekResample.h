// OmekResample: changes the sample rate of one channel of 32-bit integer
// audio by a fixed ratio (input samples per output sample) with a polyphase
// windowed-sinc filter of taps x phases coefficients (Hamming window; the
// cut-off follows the ratio when it reduces the rate; every phase sums to 1).
// There is no interpolation between phases: a phase is truncated to the
// nearest lower sub-sample position.
//
// Params tells which input samples and which starting phase give a range of
// output samples; Resample computes them. The caller carries the phase from
// call to call. The coefficients are immutable after construction, so one
// resampler may serve several threads; the clips make one per call.
#pragma once

#include <cstdint>
#include <memory>

class OmekResample {
public:
    // A failed allocation leaves a resampler without coefficients, whose
    // Resample fails.
    OmekResample(int taps, int phases, double ratio);
    ~OmekResample() = default;
    OmekResample(const OmekResample&) = delete;
    OmekResample& operator=(const OmekResample&) = delete;

    // The input samples (first, count) and the phase (in phases-ths of an
    // input sample) that produce samplesOut outputs from output firstSampleOut
    // on. A shift outside 0 <= shift < 1 is logged and used.
    bool Params(std::int64_t* firstSampleIn, int* samplesIn, double* phase, std::int64_t firstSampleOut,
                int samplesOut, double phaseShift) const;
    // Resamples from the first input sample Params named: *outSamples is the
    // count wanted on entry and the count produced on return; *phaseOut the
    // phase to continue with. Running out of input fails (logged) with the
    // outputs produced so far.
    bool Resample(int* out, int* outSamples, double* phaseOut, const int* in, int inSamples, double phase) const;

    bool HasCoefficients() const { return mpCoeffs != nullptr; }
    // Coefficient of tap i and phase p (no check).
    double Coefficient(int i, int p) const { return mpCoeffs[static_cast<std::size_t>(i) * mPhases + p]; }

private:
    std::unique_ptr<double[]> mpCoeffs;
    int mTaps;
    int mPhases;
    double mRatio;
};

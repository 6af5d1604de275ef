// QemCore::FrameWrappedAudioHandler: edit units and audio sample positions
// of frame-wrapped sound whose edit units do not hold a whole number of
// samples (1601.6 at 48 kHz and 29.97 frames per second). Five consecutive
// edit units then hold a whole number of samples; their counts (the five
// frame sequence) give the position of every unit. Without a sequence such
// rates cannot be converted (-1). A value type; any thread.
#pragma once

#include <cstdint>

namespace QemCore {

class FrameWrappedAudioHandler {
public:
    // sequence: five counts, or null for none (all 0).
    FrameWrappedAudioHandler(double editRate, double sampleRate, const int* sequence = nullptr);

    // The first sample of edit unit u; -1 when not computable.
    std::int64_t EditUnitToSample(int u) const;
    // The edit unit whose samples hold sample s; -1 when not computable or
    // s is negative.
    int SampleToEditUnit(std::int64_t s) const;

    double mEditRate;
    double mSampleRate;
    int mSequence[5] = { 0, 0, 0, 0, 0 };

private:
    // Samples per edit unit and whether it is a whole number.
    double SamplesPerUnit(bool* whole) const;
};

}  // namespace QemCore

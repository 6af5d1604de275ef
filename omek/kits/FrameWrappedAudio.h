// QemCore::FrameWrappedAudioHandler: where the samples of frame-wrapped
// audio lie, one edit unit (frame) of samples at a time. With c = sample
// rate / frame rate samples per edit unit: a whole c gives every edit unit
// c samples; a fractional c needs the five-unit sample sequence (1602,
// 1601, 1602, 1601, 1602 at 48 kHz and 29.97 frames per second), which
// repeats every five edit units.
#pragma once

#include <cstdint>

namespace QemCore {

class FrameWrappedAudioHandler {
public:
    // sequence: five entries, or null for none.
    FrameWrappedAudioHandler(double frameRate, double sampleRate, const int* sequence);

    // First sample of an edit unit: -1 when either rate is 0 or c is
    // fractional without a sequence.
    std::int64_t GetFirstSampleOfEditUnit(std::int64_t unit) const;
    // The edit unit that holds a sample: -1 when either rate is 0, c is
    // fractional without a sequence, or the sample is negative.
    std::int64_t GetEditUnitOfSample(std::int64_t sample) const;

private:
    double mFrameRate;
    double mSampleRate;
    int mSequence[5] = {};
    double mPerUnit = 0;
    bool mWhole = false;
    std::int64_t mGroup = 0;  // samples of five edit units
};

}  // namespace QemCore

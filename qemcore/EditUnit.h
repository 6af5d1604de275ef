// QemCore::EditUnit: maps video edit units (frames) to audio sample
// positions, so that audio can be written and read one frame at a time at
// rates such as 30000/1001, where a frame holds no whole number of samples
// (at 48 kHz: 1602, 1602, 1601, 1602, 1601, repeating every five frames).
// An edit unit's first sample is the first sample whose edit unit, counted
// by truncation, is that edit unit.
#pragma once

#include <cstdint>

namespace QemCore {

struct EditUnit {
    // trunc(sample x editRate / frequency); -1 (logged) for frequency <= 0.
    static int FromAudioSampleOffset(std::int64_t sample, double editRate, double frequency);
    // The first sample of editUnit; 0 (logged) for bad arguments.
    static std::int64_t AudioSampleStart(int editUnit, double editRate, double frequency);
    // Samples of editUnit; 0 (logged) for bad arguments.
    static int AudioSampleCount(int editUnit, double editRate, double frequency);
};

}  // namespace QemCore

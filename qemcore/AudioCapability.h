// The audio part of the format capability lines: which channel counts a
// file format accepts per audio sample format, and at which sample rates.
//
// Sample format index: 0 8-bit, 1 16-bit, 2 20-bit, 3 24-bit, 4 32-bit
// (capability line keys "audio8" ... "audio32"); 5 means any.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace QemCore {

constexpr int AudioSampleFormatCount = 5;
constexpr int AnyAudioSampleFormat = 5;

// Bits per sample of a sample format index; -1 for 5 (any) and unknown ones.
int AudioSampleBits(int index);

}  // namespace QemCore

class FormatCapabilityFlags {
public:
    using Masks = std::array<std::uint16_t, QemCore::AudioSampleFormatCount>;

    FormatCapabilityFlags() { Reset(); }
    // An empty rate list becomes {48000.0}.
    FormatCapabilityFlags(const Masks& masks, const std::vector<double>& sampleRates, std::uint8_t noAudio);

    // Whether n channels are accepted at a sample format (n = 0: whether the
    // no-audio byte is 0); false for index 5 or more than 16 channels.
    bool Has(int index, int channels) const;
    // Whether the sample format accepts any channel count; false for 5.
    bool Any(int index) const;
    // Whether some sample format accepts 1 to 16 channels; false otherwise.
    bool HasChannels(int channels) const;

    // Masks 0, no-audio byte 0, sample rates {48000.0}.
    void Reset();
    void Clear() { Reset(); }
    // Masks OR-ed; sample rates not held yet appended in order.
    FormatCapabilityFlags& Merge(const FormatCapabilityFlags& other);

    // Bit n - 1 of a mask: n channels accepted.
    Masks mChannelMasks{};
    std::uint8_t mNoAudio = 0;
    std::vector<double> mSampleRates;
};

// The audio part of a capability query.
class AudioCapabilityQuery {
public:
    int mFormatIndex = QemCore::AnyAudioSampleFormat;
    int mChannels = -1;  // -1: any
    std::vector<double> mSampleRates{48000.0};
};

// QemCore::AudioPeaks: up to 16 channel levels (channels 2k and 2k+1 are the
// left and right channels of audio stream k) and two output levels, all in
// decibels within the record's range. The audio peaks thread fills the
// channel levels, the audio output thread the output levels; the channel
// tiles draw the first channelCount channel levels; a channel's worker
// publishes the engine's levels in it. The pool it travels in is the
// preview's (broadcast/lib/preview/AudioPeaks.h).
#pragma once

#include <QMetaType>

#include <cstdint>

namespace QemCore {

struct AudioPeaks {
    enum : int { MaxChannels = 16, MaxOutputs = 2 };

    // Range -1000 dB .. 0 dB, 16 channels and 2 outputs, all at -1000 dB.
    AudioPeaks();

    // 20 x log10(max(linear, 1e-9)), clamped to the record's range; a level
    // that is not a number counts as silence.
    double ToDecibel(double linear) const;

    double minimumLevel;
    double maximumLevel;
    std::int32_t channelCount;
    double channelLevels[MaxChannels];
    std::int32_t outputCount;
    double outputLevels[MaxOutputs];
};

}  // namespace QemCore

Q_DECLARE_METATYPE(QemCore::AudioPeaks)

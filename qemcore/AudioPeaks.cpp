// The audio level record: its empty state and the decibel conversion.
#include "qemcore/AudioPeaks.h"

#include <algorithm>
#include <cmath>

namespace QemCore {

AudioPeaks::AudioPeaks()
    : minimumLevel(-1000.0), maximumLevel(0.0), channelCount(MaxChannels), outputCount(MaxOutputs)
{
    std::fill(std::begin(channelLevels), std::end(channelLevels), -1000.0);
    std::fill(std::begin(outputLevels), std::end(outputLevels), -1000.0);
}

double AudioPeaks::ToDecibel(double linear) const
{
    const double x = std::isnan(linear) || linear < 1e-9 ? 1e-9 : linear;
    return std::min(std::max(20.0 * std::log10(x), minimumLevel), maximumLevel);
}

}  // namespace QemCore

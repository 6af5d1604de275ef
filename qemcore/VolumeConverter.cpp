#include "qemcore/VolumeConverter.h"

#include <algorithm>
#include <cmath>

namespace QemCore {

VolumeConverter::VolumeConverter(double minimumDecibel, double maximumDecibel)
    : mMinimumDecibel(minimumDecibel), mMaximumDecibel(maximumDecibel)
{
}

void VolumeConverter::SetRange(double minimumDecibel, double maximumDecibel)
{
    mMinimumDecibel = minimumDecibel;
    mMaximumDecibel = maximumDecibel;
}

double VolumeConverter::ClampDecibel(double decibel) const
{
    // A level that is not a number counts as silence; max before min, so an
    // inverted range answers its maximum.
    if (std::isnan(decibel))
        return mMinimumDecibel;
    return std::min(std::max(decibel, mMinimumDecibel), mMaximumDecibel);
}

double VolumeConverter::AmplitudeToDecibel(double amplitude) const
{
    const double a = amplitude < 1e-9 || std::isnan(amplitude) ? 1e-9 : amplitude;
    return ClampDecibel(20.0 * std::log10(a));
}

double VolumeConverter::DecibelToAmplitude(double decibel) const
{
    return std::pow(10.0, ClampDecibel(decibel) / 20.0);
}

double VolumeConverter::MeterValue(double amplitude) const
{
    return std::pow(MeterBase, ClampDecibel(AmplitudeToDecibel(amplitude)) / 20.0);
}

double VolumeConverter::MeterFraction(double meterValue) const
{
    const double bottom = std::pow(MeterBase, mMinimumDecibel / 20.0);
    const double top = std::pow(MeterBase, mMaximumDecibel / 20.0);
    if (top == bottom)
        return 0.0;
    return (meterValue - bottom) / (top - bottom);
}

double VolumeConverter::MeterPosition(double t) const
{
    const double bottom = std::pow(MeterBase, mMinimumDecibel / 20.0);
    const double top = std::pow(MeterBase, mMaximumDecibel / 20.0);
    return bottom + t * (top - bottom);
}

double VolumeConverter::ToMeterDecibel(double meterValue) const
{
    const double v = meterValue < 1e-9 || std::isnan(meterValue) ? 1e-9 : meterValue;
    return ClampDecibel(20.0 * std::log10(v) / std::log10(MeterBase));
}

}  // namespace QemCore

#include "omek/kits/FrameWrappedAudio.h"

#include <cmath>

namespace QemCore {

FrameWrappedAudioHandler::FrameWrappedAudioHandler(double frameRate, double sampleRate, const int* sequence)
    : mFrameRate(frameRate), mSampleRate(sampleRate)
{
    if (sequence)
        for (int i = 0; i < 5; ++i)
            mSequence[i] = sequence[i];
    if (mFrameRate != 0 && mSampleRate != 0) {
        mPerUnit = mSampleRate / mFrameRate;
        mWhole = mPerUnit == std::floor(mPerUnit);
        // 5c is whole for the rates in use (8008 at 48 kHz and 29.97):
        // the small allowance keeps rounding noise from truncating it.
        mGroup = static_cast<std::int64_t>(5 * mPerUnit + 1e-6);
    }
}

std::int64_t FrameWrappedAudioHandler::GetFirstSampleOfEditUnit(std::int64_t unit) const
{
    if (mFrameRate == 0 || mSampleRate == 0)
        return -1;
    if (mWhole)
        return static_cast<std::int64_t>(mPerUnit) * unit;
    if (mSequence[0] == 0)
        return -1;
    const std::int64_t group = unit >= 0 ? unit / 5 : (unit - 4) / 5;
    std::int64_t first = mGroup * group;
    for (std::int64_t k = 0; k < unit - 5 * group; ++k)
        first += mSequence[k];
    return first;
}

std::int64_t FrameWrappedAudioHandler::GetEditUnitOfSample(std::int64_t sample) const
{
    if (mFrameRate == 0 || mSampleRate == 0 || sample < 0)
        return -1;
    if (mWhole)
        return mPerUnit >= 1 ? sample / static_cast<std::int64_t>(mPerUnit) : -1;
    if (mSequence[0] == 0 || mGroup <= 0)
        return -1;
    const std::int64_t group = sample / mGroup;
    std::int64_t rest = sample - group * mGroup;
    std::int64_t k = 0;
    while (k < 4 && rest >= mSequence[k]) {
        rest -= mSequence[k];
        ++k;
    }
    return group * 5 + k;
}

}  // namespace QemCore

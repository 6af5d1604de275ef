/*
 * Answers capability queries by testing single bits in one channel mask per sample format, after
 * checking that the index and the channel count are in range for the subscript and the shift. The
 * constructor and Reset both put 48000.0 in place of an empty rate list.
 */
#include "qemcore/AudioCapability.h"

namespace {

constexpr int MaxChannels = 16;

bool ValidIndex(int index)
{
    return index >= 0 && index < QemCore::AudioSampleFormatCount;
}

}  // namespace

namespace QemCore {

int AudioSampleBits(int index)
{
    static const int bits[AudioSampleFormatCount] = {8, 16, 20, 24, 32};
    return index >= 0 && index < AudioSampleFormatCount ? bits[index] : -1;
}

}  // namespace QemCore

FormatCapabilityFlags::FormatCapabilityFlags(const Masks& masks, const std::vector<double>& sampleRates,
                                             std::uint8_t noAudio)
    : mChannelMasks(masks), mNoAudio(noAudio), mSampleRates(sampleRates)
{
    if (mSampleRates.empty())
        mSampleRates = {48000.0};
}

bool FormatCapabilityFlags::Has(int index, int channels) const
{
    // Decided before the index is looked at, so it also holds for index 5, and the shift below
    // never sees a count of -1.
    if (channels == 0)
        return mNoAudio == 0;
    if (!ValidIndex(index) || channels < 0 || channels > MaxChannels)
        return false;
    // 2 channels test the value 2, 16 channels the top bit of the 16-bit mask.
    return (mChannelMasks[index] & (1u << (channels - 1))) != 0;
}

bool FormatCapabilityFlags::Any(int index) const
{
    return ValidIndex(index) && mChannelMasks[index] != 0;
}

bool FormatCapabilityFlags::HasChannels(int channels) const
{
    if (channels < 1 || channels > MaxChannels)
        return false;
    for (const std::uint16_t mask : mChannelMasks)
        if (mask & (1u << (channels - 1)))
            return true;
    return false;
}

void FormatCapabilityFlags::Reset()
{
    mChannelMasks.fill(0);
    mNoAudio = 0;
    mSampleRates = {48000.0};
}

FormatCapabilityFlags& FormatCapabilityFlags::Merge(const FormatCapabilityFlags& other)
{
    for (int i = 0; i < QemCore::AudioSampleFormatCount; ++i)
        mChannelMasks[i] |= other.mChannelMasks[i];
    for (const double rate : other.mSampleRates) {
        bool held = false;
        // Rates are compared exactly, so nearly equal ones are both kept.
        for (const double own : mSampleRates)
            held = held || own == rate;
        if (!held)
            mSampleRates.push_back(rate);
    }
    return *this;
}

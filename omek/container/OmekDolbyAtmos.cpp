/*
 * Turns the bytes of one Atmos frame into a description of its PCM audio. ParseFrame walks the
 * tagged sub-frames, remembers where the PCM payload lies and hands it to ParseBuffer after the
 * walk. The resulting record holds a pointer into the caller's buffer, so that buffer must outlive
 * it, and mValid tells whether the other fields may be used.
 */
#include "omek/container/OmekDolbyAtmos.h"

#include "omek/container/OmekContainerLog.h"
#include "omek/io/omek_io.h"

#include <cmath>

#define ATMOS_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_DOLBY_ATMOS_SOURCE text)

namespace {

std::uint32_t Be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Both tables have 16 entries so that a 4-bit code cannot index past them; codes without a value
// read 0, which ParseBuffer refuses. Code byte 0x42 gives 48000 Hz and 24 bits.
const int kRates[16] = { 9600, 19200, 32000, 44100, 48000, 96000 };
const int kDepths[16] = { 8, 16, 24, 32 };

}  // namespace

void OmekDolbyAtmosPcmSubFrame::Clear()
{
    mValid = false;
    mSampleCount = 0;
    mSampleRate = -1;
    mBitDepth = -1;
    mChannelCount = -1;
    for (int& id : mChannelIds)
        id = -1;
    mpSamples = nullptr;
}

bool OmekDolbyAtmosPcmSubFrame::ParseBuffer(const unsigned char* payload, int filled)
{
    // mValid stays false until the last step, so a refused payload may leave other fields filled
    // but the record unusable.
    mValid = false;
    if (!payload || filled <= 2) {
        ATMOS_ERROR("OmekDolbyAtmosPcmSubFrame::ParseBuffer - !pBuffer || filled <= 2");
        return false;
    }
    mSampleRate = kRates[payload[0] >> 4];
    mBitDepth = kDepths[payload[0] & 15];
    if (mSampleRate <= 0 || mBitDepth <= 0) {
        mSampleRate = mSampleRate <= 0 ? -1 : mSampleRate;
        mBitDepth = mBitDepth <= 0 ? -1 : mBitDepth;
        ATMOS_ERROR("OmekDolbyAtmosPcmSubFrame::ParseBuffer - mSampleRate <= 0 || mBitDepth <= 0");
        return false;
    }
    mChannelCount = payload[1];
    if (mChannelCount <= 0) {
        ATMOS_ERROR("OmekDolbyAtmosPcmSubFrame::ParseBuffer - mChannelCount <= 0");
        return false;
    }
    if (filled < 2 + mChannelCount) {
        ATMOS_ERROR("OmekDolbyAtmosPcmSubFrame::ParseBuffer - filled < 2 + mChannelCount");
        return false;
    }
    for (int c = 0; c < 256; ++c)
        mChannelIds[c] = c < mChannelCount ? payload[2 + c] : -1;
    // Two header bytes and one identifier per channel come off before dividing. With 16 bytes, 2
    // channels and 24 bits, 96 bits remain and give 2 samples; a trailing partial sample is
    // dropped.
    const long long bits = (static_cast<long long>(filled) - mChannelCount) * 8 - 16;
    mSampleCount = static_cast<int>(bits / (static_cast<long long>(mChannelCount) * mBitDepth));
    if (mSampleCount <= 0) {
        mSampleCount = 0;
        ATMOS_ERROR("OmekDolbyAtmosPcmSubFrame::ParseBuffer - mSampleCount <= 0");
        return false;
    }
    mpSamples = payload + 2 + mChannelCount;
    mValid = true;
    return true;
}

bool OmekDolbyAtmosPcmSubFrame::IsSameLayout(const OmekDolbyAtmosPcmSubFrame& other) const
{
    // The sample count is not compared, so frames of different length can share a layout.
    if (!mValid || !other.mValid || mSampleRate != other.mSampleRate || mChannelCount != other.mChannelCount ||
        mBitDepth != other.mBitDepth)
        return false;
    for (int c = 0; c < mChannelCount; ++c) {
        if (mChannelIds[c] != other.mChannelIds[c])
            return false;
    }
    return true;
}

bool OmekDolbyAtmosPcmSubFrame::MatchesClip(OmekIo& clip) const
{
    return mValid && clip.GetAudioFrequency() == mSampleRate && clip.GetAudioBits() == mBitDepth &&
           clip.GetAudioChannels() == mChannelCount;
}

OmekDolbyAtmosFrame::OmekDolbyAtmosFrame(const unsigned char* buffer, int filled)
{
    if (buffer && filled > 0 && !ParseFrame(buffer, filled))
        ATMOS_ERROR("OmekDolbyAtmosFrame::OmekDolbyAtmosFrame - ParseFrame() failed");
}

bool OmekDolbyAtmosFrame::ParseFrame(const unsigned char* buffer, int filled)
{
    mPcmSubFrame.Clear();
    if (!buffer || filled <= 0) {
        ATMOS_ERROR("OmekDolbyAtmosFrame::ParseFrame - !pBuffer || filled <= 0");
        return false;
    }
    const unsigned char* pcm = nullptr;
    std::uint32_t pcmLength = 0;
    long long pos = 0;
    // A sub-frame needs its 5 header bytes and at least one payload byte, so a tail of up to 5
    // bytes is ignored.
    while (filled - pos > 5) {
        const unsigned char tag = buffer[pos];
        const std::uint32_t length = Be32(buffer + pos + 1);
        // A length must be set, below 2^31, and its payload inside the frame.
        if ((length & 0x80000000u) || length == 0 || pos + 5 + static_cast<long long>(length) > filled) {
            ATMOS_ERROR("OmekDolbyAtmosFrame::ParseFrame - Invalid Atmos Frame");
            return false;
        }
        // A later PCM sub-frame replaces an earlier one. Tag 2 is skipped silently, other tags are
        // logged and skipped.
        if (tag == 1) {
            pcm = buffer + pos + 5;
            pcmLength = length;
        } else if (tag != 2) {
            ATMOS_ERROR("OmekDolbyAtmosFrame::ParseFrame - Unknown Atmos Sub-Frame tag");
        }
        pos += 5 + static_cast<long long>(length);
    }
    // Parsing waits for the end of the walk, so a bad length anywhere leaves the record cleared.
    if (pcm && !mPcmSubFrame.ParseBuffer(pcm, static_cast<int>(pcmLength))) {
        ATMOS_ERROR("OmekDolbyAtmosFrame::ParseFrame - mPcmSubFrame.ParseBuffer() failed");
        return false;
    }
    return true;
}

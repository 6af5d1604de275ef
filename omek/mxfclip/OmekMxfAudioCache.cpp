/*
 * Buffers interleaved audio in one block of fixed capacity: Fill appends at the end, and Consume
 * takes from the front and moves the rest down, so the oldest byte stays at position 0. Bytes,
 * samples and packet offsets are separate tallies; the caller has to pass matching figures, as
 * none is checked against the others. The extended cache can also change the channel count of a
 * block while appending it.
 */
#include "omek/mxfclip/OmekMxfAudioCache.h"

#include "omek/mxfclip/OmekMxfClipLog.h"

#include <algorithm>
#include <cstring>

#define CACHE_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_FREEMXF_WRITER_SOURCE text)

AudioCache::AudioCache(int capacity, int channels) : mChannels(channels)
{
    if (capacity > 0 && !mBuffer.Request(capacity))
        CACHE_ERROR("AudioCache::AudioCache - Could not allocate audio cache");
}

bool AudioCache::Fill(const std::uint8_t* in, int inSize, int samples, bool keepOffset)
{
    if (!in || inSize <= 0 || samples <= 0) {
        CACHE_ERROR("AudioCache::Fill - !pIn || inSize <= 0 || samples <= 0");
        return false;
    }
    // Added in 64 bits so that two large ints cannot wrap past the check. Without a buffer the
    // capacity is 0, so valid input is refused here too.
    if (static_cast<long long>(mFilled) + inSize > GetCapacity()) {
        CACHE_ERROR("AudioCache::Fill - Audio cache is too small");
        return false;
    }
    if (keepOffset)
        mOffsets.push_back(mFilled);
    std::memcpy(mBuffer.data + mFilled, in, static_cast<std::size_t>(inSize));
    mFilled += inSize;
    mSamples += samples;
    return true;
}

void AudioCache::Consume(int bytes, int samples, int packets)
{
    if (bytes < mFilled) {
        if (bytes > 0)
            std::memmove(mBuffer.data, mBuffer.data + bytes, static_cast<std::size_t>(mFilled - bytes));
        mFilled -= std::max(0, bytes);
        mSamples = std::max(0, mSamples - samples);
    } else {
        // Asking for all that is held, or more, zeroes the sample count whatever samples says.
        mFilled = 0;
        mSamples = 0;
    }
    const std::size_t drop = static_cast<std::size_t>(std::max(0, std::min(packets, GetPacketCount())));
    mOffsets.erase(mOffsets.begin(), mOffsets.begin() + static_cast<std::ptrdiff_t>(drop));
    // Rebased on the first kept packet, not on bytes, so bytes must end where that packet starts:
    // offsets 0, 100, 250 become 0, 150 after Consume(100, 1024, 1).
    if (!mOffsets.empty()) {
        const std::int32_t front = mOffsets.front();
        for (std::int32_t& offset : mOffsets)
            offset -= front;
    }
}

AudioCacheExtended::AudioCacheExtended(int capacity, int channels, int bytesPerSample)
    : AudioCache(capacity, channels), mBps(bytesPerSample)
{
}

bool AudioCacheExtended::Fill(const std::uint8_t* in, int inSize, int samples, bool keepOffset, int inChannels)
{
    if (!in || inSize <= 0 || samples <= 0 || inChannels <= 0 || (inChannels != mChannels && mBps <= 0)) {
        CACHE_ERROR("AudioCacheExtended::Fill - !pIn || inSize <= 0 || samples <= 0 || inChannels <= 0 || ( "
                    "inChannels == 0 && mBps <= 0 )");
        return false;
    }
    // The qualified call matters: an unqualified one would go through the four-argument override
    // and back here without end.
    if (inChannels == mChannels)
        return AudioCache::Fill(in, inSize, samples, keepOffset);
    // Stereo into 4 channels, 100 samples of 3 bytes: 600 bytes are read and 1200 stored, so input
    // and free space are checked separately.
    const long long needed = static_cast<long long>(samples) * mChannels * mBps;
    if (static_cast<long long>(mFilled) + needed > GetCapacity() ||
        static_cast<long long>(samples) * inChannels * mBps > inSize) {
        CACHE_ERROR("AudioCacheExtended::Fill - Audio cache is too small");
        return false;
    }
    if (keepOffset)
        mOffsets.push_back(mFilled);
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(mBuffer.data) + mFilled;
    const int common = std::min(inChannels, mChannels);
    for (int i = 0; i < samples; ++i) {
        const std::uint8_t* from = in + static_cast<std::size_t>(i) * inChannels * mBps;
        std::uint8_t* to = out + static_cast<std::size_t>(i) * mChannels * mBps;
        std::memcpy(to, from, static_cast<std::size_t>(common) * mBps);
        if (mChannels > common)
            std::memset(to + static_cast<std::size_t>(common) * mBps, 0,
                        static_cast<std::size_t>(mChannels - common) * mBps);
    }
    mFilled += static_cast<int>(needed);
    mSamples += samples;
    return true;
}

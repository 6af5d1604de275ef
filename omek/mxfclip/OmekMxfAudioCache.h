// The sample caches of the MXF writers' audio path: AudioCache keeps bytes
// of audio (and, for AAC packets, the start offset of each packet) until
// whole edit units can be written; AudioCacheExtended knows the bytes per
// sample of its data and re-lays blocks of another channel count to its own.
#pragma once

#include "qemcore/Blob.h"

#include <cstdint>
#include <vector>

class AudioCache {
public:
    // Requests the capacity; a smaller cache (logged) when that fails.
    AudioCache(int capacity, int channels);
    virtual ~AudioCache() = default;
    AudioCache(const AudioCache&) = delete;
    AudioCache& operator=(const AudioCache&) = delete;

    // Appends size bytes holding samples samples per channel; with
    // keepOffset the start of the block is kept as a packet offset.
    virtual bool Fill(const std::uint8_t* in, int inSize, int samples, bool keepOffset);
    // Removes bytes and samples from the front and the first packets
    // offsets; the remaining offsets stay relative to the front.
    void Consume(int bytes, int samples, int packets);

    int GetCapacity() const { return mBuffer.data ? mBuffer.allocated : 0; }
    std::uint8_t* GetData() { return reinterpret_cast<std::uint8_t*>(mBuffer.data); }
    int GetFilled() const { return mFilled; }
    int GetSamples() const { return mSamples; }
    int GetChannels() const { return mChannels; }
    const std::vector<std::int32_t>& GetOffsets() const { return mOffsets; }
    int GetPacketCount() const { return static_cast<int>(mOffsets.size()); }

protected:
    QemCore::Blob mBuffer;
    int mFilled = 0;
    int mChannels = 0;
    std::vector<std::int32_t> mOffsets;
    int mSamples = 0;
};

class AudioCacheExtended : public AudioCache {
public:
    AudioCacheExtended(int capacity, int channels, int bytesPerSample);

    // Appends a block of inChannels channels, keeping the cache's first
    // channels or adding silent ones.
    bool Fill(const std::uint8_t* in, int inSize, int samples, bool keepOffset, int inChannels);
    bool Fill(const std::uint8_t* in, int inSize, int samples, bool keepOffset) override
    {
        return Fill(in, inSize, samples, keepOffset, mChannels);
    }

    int mBps;
};

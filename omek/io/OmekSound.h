// Audio buffers that carry their own layout. OmekSoundProps says what the
// bytes of a buffer are (rate, channels, sample size, interleaved or planar,
// byte order, AES3 elements: a 4-byte element header, then 32 bytes per
// sample frame); OmekSoundBuffer and OmekSound pair the caller's memory
// (OmekDataBuffer) with two layout blocks, a first one the operations here
// leave cleared and the layout of the samples in the buffer.
#pragma once

#include "omek/io/omek_io.h"

struct OmekSoundProps {
    double mFrequency = 0;  // Hz
    int mChannels = 0;
    int mBits = 0;           // significant bits per sample
    int mSamples = 0;        // sample frames in use
    int mContainerBits = 0;  // bits each sample occupies in memory
    bool mAes3 = false;
    bool mPlanar = false;    // one block per channel
    bool mBigEndian = false;

    void Clear() { *this = OmekSoundProps(); }
    bool operator==(const OmekSoundProps& other) const;
    bool operator!=(const OmekSoundProps& other) const { return !(*this == other); }

    // mSamples from a byte count of this layout; false (logged) for a layout
    // without channels or container bits.
    bool SetUsedDataSize(int bytes);
    // Bytes that samples sample frames of this layout need; 0 (logged) for
    // bad arguments.
    int GetNeededDataSize(int samples) const;
    // A mono layout becomes planar; false (logged) for interleaved channels.
    bool TreatAsPlanar();
    // Channels and bits positive; AES3 only interleaved with at most 8
    // channels.
    bool IsValid() const;
    // Appends the channels of right (planar or mono, same bits, rate,
    // sample frames, AES3 flag and byte order) behind this layout's, which
    // becomes planar; mSamples stays. False (logged) when they do not match.
    bool JoinBufferProps(const OmekSoundProps& right);
};

class OmekSoundBuffer : public OmekDataBuffer {
public:
    OmekSoundBuffer() = default;
    OmekSoundBuffer(char* buffer, int allocated, const OmekSoundProps& first, const OmekSoundProps& layout);

    // Header size 0; bytes > 0 sets the data size and the layout's samples,
    // bytes <= 0 sets both to 0.
    bool SetUsedDataSize(int bytes);
    // The memory holds its data.
    bool IsValid() const { return HoldsData(); }

    OmekSoundProps mProps[2];  // [1]: the layout of the samples
};

class OmekSound : public OmekSoundBuffer {
public:
    OmekSound(char* buffer, int allocated, const OmekSoundProps& first, const OmekSoundProps& layout)
        : OmekSoundBuffer(buffer, allocated, first, layout)
    {
    }
    // The six buffer values of in, with the two layouts given.
    OmekSound(const OmekSoundBuffer& in, const OmekSoundProps& first, const OmekSoundProps& layout);

    // Data present, size not 0, and the size covers the used bytes behind the
    // offset.
    bool IsBufferSufficient() const;
    // Joins the layout of other's samples (which lie right behind this
    // buffer's data) and extends the data size over them.
    bool JoinBufferProps(const OmekSound& other);
};

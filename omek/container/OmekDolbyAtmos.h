// Dolby Atmos frames as stored in Atmos track files: a frame is a sequence
// of tagged sub-frames (tag byte, 4-byte big-endian payload length,
// payload); OmekDolbyAtmosFrame keeps the parsed PCM sub-frame, whose
// payload starts with a rate/depth code byte, a channel count and the
// channel identifiers, followed by interleaved samples.
#pragma once

class OmekIo;

class OmekDolbyAtmosPcmSubFrame {
public:
    OmekDolbyAtmosPcmSubFrame() { Clear(); }

    void Clear();
    // Parses a PCM sub-frame payload; the record points into payload and
    // does not own it.
    bool ParseBuffer(const unsigned char* payload, int filled);
    bool IsSameLayout(const OmekDolbyAtmosPcmSubFrame& other) const;
    // Valid, and the clip's frequency, bits and channels are the sub-frame's.
    bool MatchesClip(OmekIo& clip) const;

    bool mValid;
    int mSampleCount;
    int mSampleRate;
    int mBitDepth;
    int mChannelCount;
    int mChannelIds[256];
    const unsigned char* mpSamples;
};

class OmekDolbyAtmosFrame {
public:
    OmekDolbyAtmosFrame() = default;
    // Parses buffer when it holds any bytes; a failure is logged and leaves
    // the record not valid.
    OmekDolbyAtmosFrame(const unsigned char* buffer, int filled);

    // Walks the sub-frames; a frame without a PCM sub-frame parses with a
    // record that is not valid.
    bool ParseFrame(const unsigned char* buffer, int filled);

    OmekDolbyAtmosPcmSubFrame mPcmSubFrame;
};

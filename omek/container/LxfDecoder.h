// The LXF decoders: LxfVideoDecoder feeds the video packets of an LXF file
// to an FFmpeg-based video decoder and delivers pictures by frame number
// (sequentially, or from the nearest intra picture at or before the frame);
// LxfAudioDecoder turns the planar PCM tracks of the audio packets into a
// ring of interleaved 32-bit samples. Each owns one demuxer; neither has
// locks of its own (a clip is used by one caller at a time).
#pragma once

#include "omek/container/LxfDemuxer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace avstreamcodec {
class VideoDecoder;
}

namespace lxfcodec {

class LxfDecoder {
public:
    virtual ~LxfDecoder();

    // The demuxer (for tests); null before Open.
    LxfDemuxer* Demuxer() const { return mpDemuxer.get(); }

protected:
    // Replaces the demuxer by a new one; false when it cannot be made.
    bool NewDemuxer();

    std::unique_ptr<LxfDemuxer> mpDemuxer;
};

class LxfVideoDecoder : public LxfDecoder {
public:
    LxfVideoDecoder();
    ~LxfVideoDecoder() override;

    // outputFormat 0 UYVY 8-bit 4:2:2, 1 RGB 8-bit. An error code.
    int Open(const std::string& path, int outputFormat, int threads, int probeCount, bool metadataOnly,
             bool scanCurrentLength);
    void GetVideoInfo(int* codec, int* width, int* height, double* frameRate, std::int64_t* totalFrames,
                      std::int64_t* currentFrames, bool* interlaced, bool* topFieldFirst, bool* dropFrame,
                      std::uint32_t* startTimecode) const;
    bool GetFrame(std::int64_t frame, int size, std::uint8_t* buffer);
    bool DecodeFrame(bool randomAccess, std::int64_t frame, std::uint8_t* buffer, int* pictureFlags);

    int FrameBytes() const { return mBufferSizePerFrame; }
    // Packets fed to the codec since Open (for tests).
    std::int64_t PacketsFed() const { return mPacketsFed; }

private:
    // Reads the next video packet, going back to the first packets of the
    // file once every frame has been fed.
    int ReadNext(int* size, const std::uint8_t** data);

    std::unique_ptr<avstreamcodec::VideoDecoder> mpVideoDecoder;
    LxfVideoInfo mInfo;
    int mBufferSizePerFrame = 0;
    int mWidth = 0;
    int mHeight = 0;
    int mOutputFormat = 0;
    bool mInterlaced = true;
    bool mTopFieldFirst = true;
    double mFrameRate = 0;
    std::int64_t mLastDecodedFrame = -1;
    std::int64_t mFedPacket = -1;
    std::int64_t mPacketsFed = 0;
};

class LxfAudioDecoder : public LxfDecoder {
public:
    LxfAudioDecoder();
    ~LxfAudioDecoder() override;

    int Open(const std::string& path, bool output32, int probeCount, bool metadataOnly, bool scanCurrentLength);
    void GetAudioInfo(int* codec, std::int64_t* totalSamples, std::int64_t* currentSamples, int* channels,
                      int* sampleRate, int* sampleBits, int* samplesPerVideoFrame, int* bytesPerSampleFrame) const;
    // count interleaved 32-bit sample frames from position into buffer;
    // bytes receives what was delivered.
    bool GetSamples(std::int64_t position, int count, int* bytes, std::uint8_t* buffer);

    bool Preloaded() const { return mTotalSamples > 0 && mFill >= mTotalSamples; }

private:
    bool FillRing(bool random, std::int64_t position);
    bool WriteRing(const std::uint8_t* data, int size, int skip, int samplesPerChannel);
    bool ReadRing(std::int64_t position, int count, int* bytes, std::uint8_t* out);

    int mAudioCodec = 5;
    int mChannels = 0;
    int mSampleRate = 48000;
    int mSampleBits = 0;
    std::int64_t mTotalSamples = 0;
    std::int64_t mCurrentSamples = 0;
    int mBytesPerSampleFrame = 0;
    int mCapacity = 0;
    int mMaxSamplesPerVideoFrame = 0;
    int mFill = 0;
    std::int64_t mExpected = -1;
    std::vector<std::int32_t> mRing;
    int mRead = 0;   // sample frame index of the read pointer
    int mWrite = 0;  // sample frame index of the write pointer
    bool mOutput32 = false;
};

}  // namespace lxfcodec

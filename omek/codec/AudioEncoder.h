// avstreamcodec::AudioEncoder: encodes interleaved 32-bit audio into one
// compressed access unit per call: AAC (raw, or framed as ADTS or LATM
// through FFmpeg's muxers of those names), AC-3 or MPEG-1 Layer II. The
// caller takes any run of consecutive channels out of a wider interleaved
// buffer, so one sample buffer can feed several encoders (one per stereo
// pair, for instance). The output lands in the caller's buffer together with
// the packet's time stamps (in samples), duration and flags.
//
// Calling order: Init, EncodeSamplesExt once per access unit (frame size
// sample frames; fewer are completed with silence), EncodeDelayed until it
// returns false, Close. Failures return false with the last error set
// (AvStreamCodec.h) and a log line. Opening and closing run under the codec
// lock; one encoder is used by one thread.
#pragma once

#include "omek/codec/AvStreamCodec.h"

#include <cstdint>

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;

namespace avstreamcodec {

// Parameters of an audio encoder (and of a muxer's audio stream).
struct AudioEncoderParams {
    int codecKind = 12;   // 0 AAC, 1 AAC in ADTS, 2 AAC in LATM, 3 AC-3, 4 MPEG audio Layer II
    int sampleType = 0;   // 0 16-bit, 1 32-bit: the sample format the encoder is asked to work in
    int sampleRate = 0;   // Hz
    int channels = 0;
    int bitRate = 128;    // kbit/s
};

class AudioEncoder {
public:
    explicit AudioEncoder(int threads);
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    bool Init(const AudioEncoderParams& params);
    // Encodes one access unit from channels channelOffset .. channelOffset +
    // channels - 1 of an interleaved buffer of inputChannels channels. No
    // packet yet (encoder delay): true with output size 0.
    bool EncodeSamplesExt(int channelOffset, int inputChannels, int sampleFrames, const std::int32_t* samples,
                          int capacity, std::uint8_t* output, int* outputSize, int* sampleFramesEncoded,
                          std::int64_t* pts, std::int64_t* dts, int* duration, int* packetFlags);
    // Drains one delayed access unit; false with the last error cleared when
    // none is left.
    bool EncodeDelayed(int capacity, std::uint8_t* output, int* outputSize, int* sampleFramesEncoded,
                       std::int64_t* pts, std::int64_t* dts, int* duration, int* packetFlags);
    void Close();

    const char* GetErrorString() const { return avstreamcodec::GetErrorString(mLastError); }
    int GetLastError() const { return mLastError; }
    // Sample frames per access unit.
    int GetFrameSize() const { return mFrameSize; }
    // The chosen FFmpeg sample format (-1 until Init).
    int GetSampleFormat() const { return mChosenFormat; }
    const AVCodecContext* GetContext() const { return mpContext; }

private:
    bool Fail(int line, int error, const char* operation, const char* condition);
    // Sends frame (null: drain) and hands a packet, when one comes out, to
    // the caller's outputs.
    bool EncodeAndTake(AVFrame* frame, const char* operation, std::uint8_t* output, int* outputSize,
                       int* sampleFramesEncoded, std::int64_t* pts, std::int64_t* dts, int* duration,
                       int* packetFlags, bool* none);
    static int WritePacket(void* opaque, std::uint8_t* data, int size);

    int mThreads = 1;
    int mFrameSize = 0;
    int mBufferBytes = 0;
    int mWritten = 0;
    int mCapacity = 0;
    std::uint8_t* mpOutput = nullptr;
    std::int64_t mSampleCounter = 0;
    std::uint8_t* mpSampleBuffer = nullptr;
    int mLastError = ERR_NOT_STARTED;
    int mRequestedFormat = -1;
    int mChosenFormat = -1;
    AudioEncoderParams mParams;
    bool mDraining = false;
    AVFrame* mpFrame = nullptr;
    AVPacket* mpPacket = nullptr;
    const AVCodec* mpCodec = nullptr;
    AVCodecContext* mpContext = nullptr;
    AVStream* mpStream = nullptr;
    AVFormatContext* mpOutputContext = nullptr;
    AVIOContext* mpIo = nullptr;
};

}  // namespace avstreamcodec

// mediacodecs::VideoStreamParser (private to omek/codec):
// VideoStreamParserIf over FFmpeg. It hands out the compressed access units
// of a file's best video stream by frame number, counted in presentation
// order (presentation time stamps) or decoding order (decoding time stamps).
// At construction it decodes the first pictures once to measure the frame
// rate; afterwards it only demultiplexes, and every call moves the
// demuxer's read position (ReadNextFrame continues after the unit the
// previous call read). One caller thread at a time.
#pragma once

#include "omek/codec/MediaDecoder.h"
#include "platform/ffio/LayerAvio.h"

#include <cstdint>

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace mediacodecs {

class VideoStreamParser : public VideoStreamParserIf {
public:
    VideoStreamParser(const char* fileName, std::int64_t fileSize, int framesPerSeekStep);
    ~VideoStreamParser() override;
    VideoStreamParser(const VideoStreamParser&) = delete;
    VideoStreamParser& operator=(const VideoStreamParser&) = delete;

    bool GetKeyFrame(std::int64_t frameNumber, int bufferSize, void* destination, std::int64_t& keyFrameNumber,
                     int& length) override;
    bool GetFrame(std::int64_t frameNumber, int bufferSize, void* destination, int& length,
                  std::int64_t& otherOrderNumber, bool presentationOrder) override;
    bool ReadNextFrame(std::int64_t& frameNumber, int bufferSize, void* destination, int& length) override;
    int GetLastError() override { return mErrorCode; }

    // For tests.
    std::int64_t FrameCount() const { return mFrameCount; }
    double FrameRate() const { return mFrameRate; }
    bool TimestampsContinuous() const { return mTimestampsContinuous; }

private:
    void Construct(const char* fileName);
    // The interface operations without their failure log.
    bool FindKeyFrame(std::int64_t n, int bufferSize, void* destination, std::int64_t& keyFrameNumber, int& length);
    bool FindFrame(std::int64_t n, int bufferSize, void* destination, int& length, std::int64_t& otherOrderNumber,
                   bool presentationOrder);
    bool ReadNext(std::int64_t& frameNumber, int bufferSize, void* destination, int& length);
    void LogFailure(const char* operation, std::int64_t n) const;
    bool ReadPacket();
    bool IsStreamPacket() const;
    std::int64_t NumberOf(std::int64_t timestamp, std::int64_t start) const;
    bool Copy(int bufferSize, void* destination, int& length);
    std::int64_t ByteStep(std::int64_t frames) const;
    std::int64_t ByteEstimate(std::int64_t n, std::int64_t step) const;

    bool mTimestampsContinuous = true;
    int mStreamIndex = -1;
    int mErrorCode = DEC_OK;
    std::int64_t mFileSize = 0;
    std::int64_t mSeekMinTs = 0;
    std::int64_t mStartTs = 0;
    std::int64_t mStartDts = 0;
    qemffio::LayerAvio mInput;  // the file, through the media I/O layer
    AVFormatContext* mFormatContext = nullptr;
    const AVCodec* mCodec = nullptr;
    AVStream* mStream = nullptr;
    AVCodecContext* mCodecContext = nullptr;
    AVPacket* mpPacket = nullptr;
    int mFramesPerSeekStep = 15;
    int mRateNum = 25;
    int mRateDen = 1;
    std::int64_t mBytesPerFrame = 0;
    double mFrameRate = 25.0;
    std::int64_t mKeyPos = 0;
    std::int64_t mKeyNumber = 0;
    std::int64_t mTicksNum = 0;
    std::int64_t mTicksDen = 1;
    std::int64_t mFrameCount = 0;
};

}  // namespace mediacodecs

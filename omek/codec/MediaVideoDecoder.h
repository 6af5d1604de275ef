// mediacodecs::VideoDecoder (private to omek/codec): VideoDecoderIf over
// FFmpeg. It measures the frame rate, counts the frames and delivers any
// frame by number in the chosen output format; raw picture streams (v210,
// r210, uncompressed video in the wanted layout) pass through undecoded.
//
// Decoded pictures live in a fixed pool of frame buffers that circulates
// between a queue of free buffers and a queue of filled buffers (ascending
// frame numbers, front to back). A clip that fits into the pool is decoded
// completely when it is opened. During forward and reverse play a
// read-ahead thread keeps the filled queue ahead of (or behind) the caller,
// wrapping around within the play range.
//
// Threads: the caller and the read-ahead thread. mFreeLock guards the free
// queue and the play mode, mFilledLock the filled queue and the thread's
// active flag; neither is held while decoding and no path holds both. The
// demuxer and codec are used by one thread at a time: the caller decodes
// only while no thread runs.
#pragma once

#include "omek/codec/MediaDecoderBase.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct SwsContext;

namespace mediacodecs {

class VideoDecoder : public VideoDecoderIf, public MediaDecoder {
public:
    VideoDecoder(const char* fileName, std::int64_t fileSize, int threadCount, int pixelFormat, bool openOnly,
                 int bufferCount);
    ~VideoDecoder() override;

    void GetInfo(std::string& containerName, std::string& codecName, double& durationSeconds, int& bitRateKbps,
                 int& videoStreamCount, int& audioStreamCount, int& width, int& height, double& frameRate,
                 std::int64_t& frameCount, int& aspectNum, int& aspectDen, int& firstFrameFlags, int& profileCode,
                 int& pixelFormat) override;
    bool GetFrame(std::int64_t frameNumber, int& modeAndFlags, int bufferSize, char* destination) override;
    int GetFrameSize() override { return mFrameSize; }
    void GetStreamTiming(double& frameRate, double& durationSeconds, std::int64_t& frameCount) override;
    void SetPlayRange(std::int64_t firstFrame, std::int64_t endFrame) override;

    // For tests: the numbers in the filled queue (front first), whether the
    // whole clip was decoded at opening, the read-ahead thread is running,
    // and how many seeks the decoder made.
    std::vector<std::int64_t> FilledNumbers();
    bool AllFramesCached() const { return mAllFramesCached; }
    bool ThreadRunning() const { return mThread != nullptr && mThreadActive; }
    int SeekCount() const { return mSeekCount; }
    bool IsRaw() const { return (mFlags & FLAG_RAW) != 0; }

private:
    // A buffer's picture: plane pointers into mBufferMemory and line sizes.
    struct Picture {
        std::uint8_t* data[4] = {};
        int linesize[4] = {};
    };
    struct Entry {
        std::int64_t number = -1;
        int flags = 0;
        Picture* picture = nullptr;
    };

    bool Construct(int pixelFormat, bool openOnly);
    // GetFrame without its failure log.
    bool AccessFrame(std::int64_t n, int& modeAndFlags, int bufferSize, char* destination);
    bool ChooseOutput(int pixelFormat);
    bool SetUpPool();
    bool MeasureFrameRate();
    bool CountFramesFromEnd();
    std::int64_t SeekToKeyFrame(std::int64_t n, bool toFilled, bool lock);
    bool SeekAndDecodeTo(std::int64_t n, bool toFilled, bool lock);
    // The decoding toward n ran into a place the disk refused (a file
    // whose frames are found by their bytes): the first key frame behind
    // that place, when it is not after n, is decoded on to n. The number
    // of the picture reached, or -1.
    std::int64_t DecodeBehindRefusal(std::int64_t n);
    // From the key frame the input stands at: the codec flushed, pictures
    // decoded until one numbered n or later; its number, or -1.
    std::int64_t DecodeFromKeyFrameTo(std::int64_t n);
    // A clip cached whole at its opening whose decoding a refused read
    // ended: the frames not cached are decoded from their key frames on;
    // false when a picture could not be stored.
    bool CacheAroundRefusedRead();
    std::int64_t DecodeNext(bool toFilled, bool lock);
    bool StoreFrame(std::int64_t n, bool toFilled, bool lock);
    bool StoreRawFrame(const AVPacket* packet, std::int64_t n, bool toFilled, bool lock);
    void DecodeThread(int mode, int freeCount);
    bool ReverseBatch(std::int64_t next, int freeCount);

    // Decoding over send/receive: the next picture into mpFrame (true), or
    // false when the file and the codec's delayed pictures are exhausted.
    // With the current packet pending (sendCurrent) it is sent first.
    bool NextPicture(bool sendCurrent);
    std::int64_t PictureNumber();
    int PictureFlags() const;
    std::int64_t FrameOf(std::int64_t timestamp) const;
    std::int64_t TimestampOf(std::int64_t frame) const;
    bool IsStreamPacket() const;
    void FlushCodec();
    // Buffer pool operations (see the file comment for the locks).
    bool TakeFree(Entry& entry, bool lock);
    void Put(const Entry& entry, bool toFilled, bool lock);
    bool CopyFilled(std::int64_t n, int& flags, char* destination);
    void DropExcept(std::int64_t n, bool reverse, bool keepOne, bool& found);
    void StopThread();
    void NotifyFilled();

    int mGopFrames = 16;
    int mAspectNum = 1;
    int mAspectDen = 1;
    int mFirstFrameFlags = 0;
    int mFrameSize = 0;
    int mRateNum = 25;
    int mRateDen = 1;
    int mBufferCount = 16;
    double mFrameRate = 25.0;
    std::int64_t mLandingKeyPos = 0;
    std::int64_t mLandingKeyNumber = -1;
    std::int64_t mEndKeyPos = 0;
    std::int64_t mEndKeyNumber = INT64_MAX;
    std::int64_t mTicksNum = 0;
    std::int64_t mTicksDen = 1;
    // The first picture's time stamp when the pictures' grid starts after it
    // (its duration holds the track's start delay): that picture is number 0.
    std::int64_t mFirstPictureTs = kNoTimestamp;
    std::int64_t mFrameCount = 0;
    std::atomic<std::int64_t> mRangeFirst{0};
    std::atomic<std::int64_t> mRangeEnd{0};
    int mTargetFormat = -1;
    int mOutputFormat = OutAsDecoded;
    int mProfileCode = 10;
    AVFrame* mpFrame = nullptr;
    SwsContext* mpScaler = nullptr;
    std::uint8_t* mpBufferMemory = nullptr;
    std::vector<Picture> mPictures;
    std::deque<Entry> mFreeQueue;
    std::deque<Entry> mFilledQueue;
    std::string mCodecName;

    // Decoding state: the codec was told the file ended; the number of the
    // last picture (pictures without a time stamp follow it).
    bool mDraining = false;
    std::int64_t mLastNumber = -1;
    int mRawLinePitch = 0;
    int mSeekCount = 0;
    // Changes whenever the filled queue or the thread's active flag changes
    // (under mFilledLock), so that a waiting caller misses no wake-up.
    std::uint64_t mFilledGeneration = 0;
};

}  // namespace mediacodecs

// The demultiplexing base of the mediacodecs video and audio decoders
// (private to omek/codec): opening the file under the codec lock, counting
// and choosing streams, the container name, start time and duration, and the
// rules that turn time stamps into frame and sample numbers.
#pragma once

#include "omek/codec/MediaDecoder.h"
#include "omek/codec/OmekCodecLog.h"
#include "platform/ffio/LayerAvio.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace mediacodecs {

// FFmpeg's value of a missing time stamp.
constexpr std::int64_t kNoTimestamp = INT64_MIN;

// The number of a time stamp: ((t - start) x a + b / 2) / b, floored: the
// nearest frame or sample, also before the start. For frames a = time_base.num x
// rate.num and b = time_base.den x rate.den; for samples a = time_base.num x
// rate and b = time_base.den. Worked in 128 bits, so no product overflows;
// a result beyond 64 bits is cut to the 64-bit range.
std::int64_t TimestampToNumber(std::int64_t t, std::int64_t start, std::int64_t a, std::int64_t b);
// The reverse: start + n x b / a (truncating); a must be above 0.
std::int64_t NumberToTimestamp(std::int64_t n, std::int64_t start, std::int64_t a, std::int64_t b);
// n rounded up to a multiple of 4096 (at least 4096).
std::int64_t RoundUpToBlock(std::int64_t n);
// The rate of a measured frame duration d (seconds): h = (int)(1 / d + 0.5);
// h x 1000 / 1001 when h / (1 / d) lies in 1.0005..1.0015, else h / 1.
void RateOfDuration(double d, int& num, int& den);

// The decoder of an audio stream: FFmpeg's own choice, except the MPEG
// audio layers, which take FFmpeg's floating-point decoders. The
// fixed-point ones carry each sample's rounding remainder into the next for
// the whole stream, so that a decoding started anywhere but at the first
// packet differs from an in-order one by a step of 16 bits ever after; the
// floating-point ones round every sample on its own, and a decoding started
// two frames early gives every sample bit for bit.
const AVCodec* AudioDecoderOf(int codecId, const AVCodec* chosen);

// A file that could not be opened or probed: the I/O layer's failure of it,
// when it has one, logged for who ("MediaDecoder").
void LogInputFailure(const qemffio::LayerAvio& input, const char* who);

// The container description of an input format for the file name.
std::string ContainerName(const char* shortName, const char* longName, const char* fileName);

class MediaDecoder {
public:
    enum MediaType { MEDIA_VIDEO = 0, MEDIA_AUDIO = 1 };
    enum Flags : std::uint32_t { FLAG_OPEN_ONLY = 1u << 0, FLAG_RAW = 1u << 2 };

    // Opens fileName and chooses the stream of mediaType; the result is in
    // mErrorCode. Everything runs under the codec lock.
    MediaDecoder(const char* fileName, std::int64_t fileSize, int threadCount, int mediaType, std::uint32_t flags);
    virtual ~MediaDecoder();
    MediaDecoder(const MediaDecoder&) = delete;
    MediaDecoder& operator=(const MediaDecoder&) = delete;

    int ErrorCode() const { return mErrorCode; }
    bool TimestampsContinuous() const { return mTimestampsContinuous; }

protected:
    // Reads the next packet into mpPacket (the previous one is released);
    // false at the end of the file or on a read error. A packet read while
    // the disk refused a read of the file may be cut short: it is not
    // handed out (false), and mInputFailed tells it from the end.
    bool ReadPacket();
    // Flushes the I/O context and the demuxer, and forgets a read the disk
    // refused (the next seek starts afresh).
    void FlushInput();
    // After a read the disk refused (mInputFailed): the demuxer goes on
    // behind the refused place, from the file's next transfer unit (a
    // demuxer that cannot seek by bytes reads its packets by an index and
    // goes on with the packet after the refused one). False, the refusal
    // kept, when nothing of the file lies behind it.
    bool ResumeBehindRefusal();
    // Seeks by byte position (stream -1); FFmpeg's result.
    int SeekBytes(std::int64_t min, std::int64_t position, std::int64_t max, bool backward);
    // The packet's presentation time stamp, else its decoding time stamp.
    static std::int64_t PacketTime(const AVPacket* packet);

    bool mTimestampsContinuous = true;
    std::atomic<bool> mAllFramesCached{false};
    int mWidth = 0;
    int mHeight = 0;
    int mBitRateKbps = 0;
    int mVideoStreamCount = 0;
    int mAudioStreamCount = 0;
    int mStreamIndex = -1;
    std::int64_t mBytesPerUnit = 1;
    int mErrorCode = DEC_OK;
    bool mInputFailed = false;  // a read of the file was refused since the last seek
    std::int64_t mFileSize = 0;
    std::int64_t mSeekMinTs = 0;
    std::int64_t mStartTs = 0;
    double mDuration = 0;
    double mVideoDuration = 0;
    qemffio::LayerAvio mInput;  // the file, through the media I/O layer
    AVFormatContext* mFormatContext = nullptr;
    const AVCodec* mCodec = nullptr;
    AVStream* mStream = nullptr;
    AVCodecContext* mCodecContext = nullptr;
    std::deque<int> mAudioStreamIndices;
    std::string mContainerName;
    std::string mFileName;
    int mThreadCount = 1;
    AVPacket* mpPacket = nullptr;

    // The read-ahead thread and its state (Parts of the derived decoders).
    std::atomic<bool> mThreadActive{false};
    std::atomic<int> mPlayMode{0};
    std::uint32_t mFlags = 0;
    std::mutex mFreeLock;
    std::condition_variable mFreeCondition;
    std::mutex mFilledLock;
    std::condition_variable mFilledCondition;
    std::unique_ptr<std::thread> mThread;
};

}  // namespace mediacodecs

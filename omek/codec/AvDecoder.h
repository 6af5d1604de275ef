// FFmpeg-based decoders of the media library.
//
// VideoDecoder decodes H.264, MPEG-4 Part 2 or MPEG-2 video access units into
// a chosen output layout, either straight into the caller's buffer or into a
// ring of decoded frames. With a ring, the queued DecodeFrame / GetNextFrame
// pair serves one producer and one consumer thread (each side waits for the
// other without time-out; Quit releases both); the DecodeAndQueue /
// GetQueuedFrame pair is for a single thread and never waits. That pair
// keeps each queued picture where the codec decoded it, a ring buffer
// reserving its place, and converts it straight into the caller's buffer
// when the caller takes it: no copy out of the ring.
//
// Pictures keep the size and layout of the first one: a stream that changes
// its picture size is refused (result 1, error 27) until a new decoder takes
// it; audio frames keep the channel count and sample format of the first
// frame likewise (error 22).
//
// AudioDecoder decodes AAC, AC-3, MPEG audio and PCM variants into
// interleaved 16- or 32-bit samples, straight into the caller's buffer or
// into a sample ring.
//
// Every failing call leaves its code in the last error (GetErrorString) and
// returns false or a result code; a decode error leaves the decoder usable.
#pragma once

#include "omek/codec/AvStreamCodec.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace avstreamcodec {

class AVDecoder {
public:
    explicit AVDecoder(int threads);
    virtual ~AVDecoder();
    AVDecoder(const AVDecoder&) = delete;
    AVDecoder& operator=(const AVDecoder&) = delete;

    const char* GetErrorString() const { return avstreamcodec::GetErrorString(mLastError); }
    int GetLastError() const { return mLastError; }

protected:
    // Opens the decoder of codecId under the codec lock: allocates the frame
    // and a fresh context, lets configure set it up, then opens it. The error
    // codes of a missing codec, a missing context and a failed open differ
    // between video and audio.
    struct OpenErrors {
        int notFound;
        int noContext;
        int openFailed;
    };
    bool OpenCodec(int codecId, const OpenErrors& errors, const std::function<void(const AVCodec* codec)>& configure);
    // Sends data (null: enter draining) and returns FFmpeg's result.
    int SendPacket(const std::uint8_t* data, int size, std::int64_t pts);
    // Takes the next decoded frame: 0 a frame is in mpFrame, 1 none yet, 2 the
    // codec is drained (it is re-armed for new data), negative an error.
    int ReceiveFrame();

    std::atomic<bool> mQuit{false};
    bool mReady = false;
    int mThreads = 1;
    AVPacket* mpPacket = nullptr;
    AVFrame* mpFrame = nullptr;
    AVCodecContext* mpContext = nullptr;
    std::atomic<int> mLastError{0};
    bool mDraining = false;

    std::mutex mFreeLock;
    std::condition_variable mFreeCondition;
    std::mutex mDecodedLock;
    std::condition_variable mDecodedCondition;
};

class VideoDecoder : public AVDecoder {
public:
    // Result codes of the decode calls.
    enum Result {
        RESULT_OK = 0,
        RESULT_SETUP_FAILED = 1,  // last error 1, 15, 22 or 27
        RESULT_ERROR = 2,         // last error 11, 18 or 21, or a conversion failure
        RESULT_QUIT = 3,
        RESULT_NO_PICTURE = 4,    // last error 25
        RESULT_NO_ROOM = 5,       // caller's buffer too small or no free ring buffer (last error 21)
    };

    // tagMode 0: queued frames carry the tag given with their access unit;
    // non-zero: they carry the picture flags. ringSize 0 means no ring.
    VideoDecoder(int threads, int ringSize, int tagMode);
    ~VideoDecoder() override;

    // Opens the codec (VideoCodecKind) for output in pixelKind (0..6, or 7:
    // planar 4:2:0, the planes Y, Cb, Cr one after the other without gaps,
    // the chroma planes half as wide and high, rounded up) at outputWidth x
    // outputHeight (values below 1: the stream's size).
    // lowDelay gives every picture as soon as it is decoded (stored order)
    // on slice threads; without it the codec reorders pictures into display
    // order, on frame threads, or on slice threads with sliceThreads (no
    // delay of its own beyond the stream's reordering).
    bool Start(int codecKind, int pixelKind, bool lowDelay, int outputWidth, int outputHeight,
               bool sliceThreads = false);
    // Before Start: decode at the picture's size divided by 2^level (0 to 3;
    // the codec may allow less), for a caller that shows the pictures
    // smaller than they are: the codec's own reduced decoding, at a fraction
    // of the work. Pictures then come at the reduced size.
    void SetLowResolution(int level) { mLowResolution = level; }

    // Decodes one access unit and converts its first picture into output.
    int DecodeFrame(int size, const std::uint8_t* data, int outputSize, std::uint8_t* output);
    // Decodes one access unit into the ring; every picture carries tag (or
    // its flags), even when the codec reorders pictures. No data drains the
    // codec's delayed pictures.
    int DecodeFrame(int size, const std::uint8_t* data, bool wait, std::int64_t tag);
    // Decodes the whole access unit into output (the last picture stays) and
    // reports the picture flags of the last picture; no data drains one
    // delayed picture.
    int DecodeFrameExt(int size, const std::uint8_t* data, int outputSize, std::uint8_t* output, int* pictureFlags);
    // Single-threaded pair: every picture of an access unit into the ring
    // (no data drains the codec), then the oldest picture out. They hold the
    // queue locks only briefly, so Quit may come from another thread.
    int DecodeAndQueue(int size, const std::uint8_t* data);
    int GetQueuedFrame(int size, std::uint8_t* destination);
    // The oldest picture out of the ring under its lock, optionally waiting.
    int GetNextFrame(int size, std::uint8_t* destination, bool wait, std::int64_t* tag);

    // Output size and bytes of one output picture; false until the first
    // picture has been decoded.
    bool GetParameters(int* width, int* height, int* frameBytes);
    // A decoded picture is waiting.
    bool HasFrameDecoed();
    // Flushes the codec and returns every queued buffer to the free queue.
    void Flush();
    // Stops the decoder (every call returns 3) and wakes every waiter.
    void Quit();

    // Picture flags.
    enum PictureFlags {
        PICTURE_INTERLACED = 0x1,
        PICTURE_TOP_FIELD_FIRST = 0x2,
        PICTURE_I = 0x4,
        PICTURE_P = 0x8,
        PICTURE_B = 0x10,
        PICTURE_S = 0x20,
        PICTURE_SI = 0x40,
        PICTURE_SP = 0x80,
        PICTURE_BI = 0x100,
        PICTURE_KEY = 0x200,
    };

private:
    // Sends one access unit (no data: drains the codec) and hands every
    // picture that comes out, with the output set up, to each; each returns
    // RESULT_OK to go on or the result to end with. With onePicture the
    // drain stops after one picture.
    int DecodeUnit(int size, const std::uint8_t* data, std::int64_t pts, bool onePicture,
                   const std::function<int()>& each);
    bool SetUpOutput();
    bool Convert(const AVFrame* picture, std::uint8_t* buffer);
    // A queued picture to the caller: converted straight into destination
    // when it takes a whole picture (no copy out of the ring), else through
    // its ring buffer.
    struct Queued;
    bool Deliver(Queued& entry, int size, std::uint8_t* destination, bool partial);
    int PictureFlagsOf() const;
    std::int64_t TagOf() const;
    bool PutQueued(bool wait);
    bool QueueStep();

    int mTagMode = 0;
    int mLowResolution = 0;
    int mSourceWidth = 0;
    int mSourceHeight = 0;
    int mSourceFormat = -1;  // FFmpeg pixel format of the decoded pictures
    int mOutputWidth = 0;
    int mOutputHeight = 0;
    int mRingSize = 0;
    int mFrameBytes = 0;
    int mOutputFormat = -1;
    int mPixelKind = VIDEO_PIXEL_UNDEFINED;
    SwsContext* mpScaler = nullptr;
    std::uint8_t* mpRing = nullptr;
    // A decoded picture waiting in the ring: its ring buffer (null: the end
    // marker left by Quit), its tag, and, for the single-threaded pair, the
    // decoded picture itself (a reference, converted when it is taken;
    // null when the buffer already holds the converted picture).
    struct Queued {
        std::uint8_t* buffer;
        std::int64_t tag;
        AVFrame* picture;
    };
    std::deque<Queued> mDecoded;
    std::deque<std::uint8_t*> mFree;
};

class AudioDecoder : public AVDecoder {
public:
    enum Result { RESULT_OK = 0, RESULT_SETUP_FAILED = 1, RESULT_ERROR = 2, RESULT_QUIT = 3 };

    explicit AudioDecoder(int threads);
    ~AudioDecoder() override;

    // Opens the codec (AudioCodecKind; the ADTS and LATM forms are refused)
    // for output in sampleType (SampleType). Channels and rate of 0 are taken
    // from the stream.
    bool Start(int codecKind, int sampleType, int channels, int sampleRate);
    // Decodes one access unit into destination; filled = bytes written.
    bool Decode(std::uint8_t* destination, int destinationSize, int* filled, const std::uint8_t* data, int size);
    // Decodes one access unit into the sample ring; no data marks the end of
    // the stream.
    int DecodeSampleFrame(int size, const std::uint8_t* data, bool wait);
    void Flush();
    void Quit();

    // The sample ring, for its reader.
    int GetChannels() const { return mChannels; }
    int GetSampleRate() const { return mSampleRate; }
    int GetBytesPerSampleFrame() const { return mBytesPerSampleFrame; }
    int GetRingCapacity() const { return mRingCapacity; }
    int GetLevelMark() const { return mLevelMark; }
    int GetSamplesInRing();
    bool IsEndOfStream();
    // Takes up to count decoded sample frames (32-bit samples) out of the
    // ring into buffer. With outputChannels above the decoder's channel
    // count each frame's channels go to firstChannel.. of an output frame
    // that many samples wide (the rest of the frame is left alone), else
    // frames are copied as they are. With wait it blocks until count frames
    // are queued (at most what the ring can hold) or the stream has ended.
    // Results: RESULT_OK with taken set; RESULT_ERROR (last error 17 not
    // started or not ready, 20 the ring holds 16-bit samples, 21 the buffer
    // is too small); RESULT_QUIT; RESULT_NO_DATA without wait and nothing
    // queued.
    enum { RESULT_NO_DATA = 4 };
    int GetSamples(int count, int bufferBytes, std::uint8_t* buffer, int* taken, bool wait, int firstChannel,
                   int outputChannels);

private:
    bool TakeStreamLayout(int frameSamples);
    // The decoded frame has the channel count and sample format taken from
    // the first frame; else error 22.
    bool SameLayout();
    // Converts n sample frames of mpFrame starting at sample frame first into
    // out (interleaved, the requested type); false when no converter exists.
    bool ConvertSamples(int first, int n, std::uint8_t* out) const;
    bool SetUpRing();
    bool PutSamples(bool wait);

    int mChannels = 0;
    int mSampleRate = 0;
    int mBytesPerSampleFrame = 0;
    int mRingCapacity = 0;
    int mLevelMark = 0;
    int mRingBytes = 0;
    std::uint8_t* mpRingBlock = nullptr;
    std::uint8_t* mpReadPosition = nullptr;
    std::uint8_t* mpWritePosition = nullptr;
    int mSamplesInRing = 0;
    int mCodecSampleFormat = -1;
    int mRequestedSampleFormat = -1;
    bool mEndOfStream = false;
};

}  // namespace avstreamcodec

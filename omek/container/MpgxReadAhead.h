// The MPGX read-ahead decoders: pictures and samples of an MPGX file by
// number, kept ahead of the reader by a background thread that follows the
// playback direction (2 forward, 3 reverse; 1 is random access). A jump, a
// change of direction or the end of the records stops the thread, and the
// reader decodes synchronously. Short files (at most the buffer count of
// pictures, audio under 8 seconds) are decoded once when they are opened.
//
// Locks: mutex A guards the free picture queue, the audio window (edge,
// fill, next records) and the direction; mutex B the decoded picture queue
// and the active flag. They are never held together by the read-ahead
// thread. The reader decodes only after the thread has been joined, and the
// thread decodes only into buffers it took from the free queue.
#pragma once

#include "omek/container/MpgxDecoder.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace mpgxdec {

class VideoDecoderIf {
public:
    virtual ~VideoDecoderIf();
    virtual void GetVideoInfo(int* width, int* height, double* frameRate, std::int64_t* records, bool* interlaced,
                              bool* topFieldFirst) = 0;
    virtual bool GetFrame(std::int64_t frame, int direction, int size, std::uint8_t* buffer) = 0;
    virtual int GetFrameSize() = 0;
    virtual const std::uint8_t* GetVideoPayload(std::int64_t frame, int* size) = 0;

    // outputFormat 0 UYVY, 1 BGR; null with error set on failure.
    static VideoDecoderIf* Open(const std::string& path, int outputFormat, int bufferCount, int* error);
};

class AudioDecoderIf {
public:
    virtual ~AudioDecoderIf();
    virtual void GetAudioInfo(std::int64_t* totalSamples, int* channels, int* sampleRate, int* samplesPerVideoFrame,
                              int* bytesPerSampleFrame) = 0;
    virtual bool GetSamples16(std::int64_t position, int count, int direction, int* bytes, std::uint8_t* out) = 0;
    virtual bool GetSamples32(std::int64_t position, int count, int direction, int* bytes, std::uint8_t* out) = 0;

    static AudioDecoderIf* Open(const std::string& path, int* error);
};

class VideoDecoder : public VideoDecoderIf, public MpgxDecoder {
public:
    VideoDecoder(const std::string& path, int outputFormat, int bufferCount);
    ~VideoDecoder() override;

    void GetVideoInfo(int* width, int* height, double* frameRate, std::int64_t* records, bool* interlaced,
                      bool* topFieldFirst) override;
    bool GetFrame(std::int64_t frame, int direction, int size, std::uint8_t* buffer) override;
    int GetFrameSize() override { return mBufferSizePerFrame; }
    const std::uint8_t* GetVideoPayload(std::int64_t frame, int* size) override;

    // For tests: a read-ahead thread runs and is active; the pictures
    // decoded so far.
    bool ReadAheadActive();
    std::int64_t PicturesDecoded() const { return mPicturesDecoded; }

private:
    struct Entry {
        std::int64_t frame = -1;
        int flags = 0;
        std::uint8_t* buffer = nullptr;
    };

    bool DecodeNext(std::int64_t frame, bool atFront, bool locking);
    void ReadAheadThread(int direction);
    void StopThread();
    void CopyOut(const Entry& entry, std::uint8_t* out) const;
    bool InWindow(std::int64_t frame, int direction);

    int mBufferCount = 0;
    int mLineBytes = 0;
    int mBufferSizePerFrame = 0;
    int mLineOffset = 0;
    std::uint32_t mFourCC = 0;
    std::vector<std::uint8_t> mBlock;
    frame_tt mFrame{};
    std::deque<Entry> mFree;     // mutex A
    std::deque<Entry> mDecoded;  // mutex B
    double mFrameRate = 0;
    bool mShortStream = false;
    bool mBottomFirst = false;
    int mThreadDirection = 0;
    std::atomic<std::int64_t> mPicturesDecoded{0};
};

class AudioDecoder : public AudioDecoderIf, public MpgxDecoder {
public:
    explicit AudioDecoder(const std::string& path);
    ~AudioDecoder() override;

    void GetAudioInfo(std::int64_t* totalSamples, int* channels, int* sampleRate, int* samplesPerVideoFrame,
                      int* bytesPerSampleFrame) override;
    bool GetSamples16(std::int64_t position, int count, int direction, int* bytes, std::uint8_t* out) override;
    bool GetSamples32(std::int64_t position, int count, int direction, int* bytes, std::uint8_t* out) override;

    bool Resident() const { return mTotalSamples < mCapacity; }
    bool ReadAheadActive();
    int Capacity() const { return mCapacity; }
    int ChunkSize() const { return mCapacity - 2 * mSamplesPerVideoFrame; }

private:
    bool GetSamples(std::int64_t position, int count, int direction, int* bytes, std::uint8_t* out, bool wide);
    bool ReadWindow(std::int64_t first, std::int64_t last, int direction, int* bytes, std::uint8_t* out, bool wide);
    bool WindowCovers(std::int64_t first, std::int64_t last) const;
    void DropConsumed(std::int64_t first, std::int64_t last, int direction);
    // Appends (forward) or prepends the record's samples; false on a read
    // failure or when they do not fit.
    bool LoadRecord(std::int64_t record, bool atEnd);
    void ReadAheadThread(int direction);
    void StopThread();
    std::int64_t FirstSampleOf(std::int64_t record) const;
    void Copy(std::int64_t first, std::int64_t count, std::uint8_t* out, bool wide) const;

    static constexpr int kChannels = 4;
    std::int64_t mTotalSamples = 0;
    int mSamplesPerVideoFrame = 0;  // the maximum (reported less 2)
    int mCapacity = 0;
    std::vector<std::int16_t> mRecord;  // one record's samples
    std::vector<std::int16_t> mRing;
    // The window (mutex A): its first sample, its ring position and fill, and
    // the next records to load forward and backward.
    std::int64_t mEdge = 0;
    int mReadPosition = 0;
    int mFill = 0;
    std::int64_t mNextForward = 0;
    std::int64_t mNextBackward = -1;
    int mThreadDirection = 0;
};

}  // namespace mpgxdec

// MPGX files: intra-coded MPEG-2 pictures and four channels of 16-bit PCM
// as one record a frame ("Tavrin GOP Header" tag, then the offsets and sizes
// of the picture and two stereo audio blocks), with a global list of record
// positions near the end of the file ("Tavrin GLInfo Header"). MpgxDecoder
// opens a file, builds the record index, probes the video through the MPEG
// codec SDK's MPEG-2 decoder and reads the picture or the audio of any
// record. It is the base of the read-ahead decoders (MpgxReadAhead.h), which
// guarantee that only one thread at a time uses the file, the read buffer and
// the SDK decoder.
#pragma once

#include "platform/sdk/mpegsdk/mpeg_video_dec.h"
#include "qemcore/vastrelon/File.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mpgxdec {

enum MpgxError {
    MPGX_OK = 0,
    MPGX_OPEN_FILE = 1,
    MPGX_NO_MEMORY = 2,
    MPGX_NO_GOP_TAG = 3,
    MPGX_NO_GLOBAL_TAG = 4,
    MPGX_NO_SEQUENCE = 5,
    MPGX_OPEN_DECODER = 6,
    MPGX_FRAME_RATE = 7,
    MPGX_PICTURE_HEADER = 8,
    MPGX_PIXEL_FORMAT = 9,
    MPGX_DECODE_VIDEO = 10,
    MPGX_DECODE_AUDIO = 11,
    MPGX_READ = 12,
};

const char* GetErrorText(int code);

// The tags of the file layout.
extern const char kFileHeaderTag[16];
extern const char kGopTag[20];
extern const char kGlobalTag[24];

// Picture flags of GetVideoFrame.
enum { MPGX_PICTURE_INTERLACED = 1, MPGX_PICTURE_TOP_FIELD_FIRST = 2, MPGX_PICTURE_INTRA = 4 };

class MpgxDecoder {
public:
    explicit MpgxDecoder(const std::string& path);
    virtual ~MpgxDecoder();
    MpgxDecoder(const MpgxDecoder&) = delete;
    MpgxDecoder& operator=(const MpgxDecoder&) = delete;

    int LastError() const { return mLastError; }

    bool GetPayloadParameters(std::int64_t record, std::uint32_t* videoSize, std::int64_t* videoOffset,
                              std::int64_t* audio1Offset, std::uint32_t* audio1Size, std::int64_t* audio2Offset,
                              std::uint32_t* audio2Size);
    // Bytes of the record's picture read into the read buffer; 0 on failure.
    std::uint32_t GetVideoPayload(std::int64_t record);
    // The record's audio as 4-channel 16-bit sample frames, at most capacity.
    bool GetAudioFrame(std::int64_t record, int* sampleFrames, int* bytes, std::int16_t* out, int capacity);
    // Decodes the record's picture into the buffer frame names.
    bool GetVideoFrame(std::int64_t record, int* pictureFlags, frame_tt* frame);

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int RateNumerator() const { return mRateNumerator; }
    int RateDenominator() const { return mRateDenominator; }
    int SampleRate() const { return mSampleRate; }
    bool Interlaced() const { return mInterlaced; }
    bool TopFieldFirst() const { return mTopFieldFirst; }
    std::int64_t RecordCount() const { return mRecordCount; }
    std::int64_t RecordOffset(std::int64_t record) const;
    const std::uint8_t* InputBuffer() const { return mInput.data(); }

protected:
    // Stops the read-ahead thread (derived destructors call it first).
    void JoinReadAhead();

    int mLastError = MPGX_OK;
    bool mReadAheadActive = false;  // guarded by mMutexB
    int mDirection = 1;             // guarded by mMutexA; 0 stop, 1 random, 2 forward, 3 reverse
    const int mGOPTagSize = 20;
    std::mutex mMutexA;
    std::condition_variable mConditionA;
    std::mutex mMutexB;
    std::condition_variable mConditionB;
    std::thread mReadAhead;

private:
    bool Analyse(const std::string& path);
    bool FindGlobalBlock(std::int64_t fileSize, std::int64_t* position);
    bool ReadAt(std::int64_t offset, void* buffer, std::uint32_t count, std::uint32_t* got);
    bool Grow(std::int64_t bytes);
    bool ProbeVideo();
    void Release();
    // Feeds data through the SDK decoder; test is called after each step
    // with the state word and ends the feeding when it returns true.
    template <class Test>
    bool Feed(const std::uint8_t* data, std::uint32_t size, Test test);

    std::vector<std::uint8_t> mInput;  // the read buffer (mpInputBuffer)
    bufstream_tt* mpDecoder = nullptr;
    int mWidth = 0;
    int mHeight = 0;
    int mRateNumerator = 0;
    int mRateDenominator = 1;
    int mSampleRate = 48000;
    bool mInterlaced = true;
    bool mTopFieldFirst = true;
    std::int64_t mRecordCount = 0;
    std::int64_t mFileSize = 0;
    vastrelon::File mFile;
    std::vector<std::int64_t> mIndex;
};

}  // namespace mpgxdec

// MpegDec: the reader side of the MPEG clip (OmekMpeg). Opens elementary,
// program and transport streams through the SDK's import library, fills the
// clip's facts and delivers decoded frames with their timecodes and MPEG user
// data, and the samples of every audio stream. It follows files that are
// still growing.
//
// Reverse playback decodes whole GOPs into two frame queues: frames are
// handed out from the current queue in falling order while one background
// thread decodes the GOP before it into the other queue. The thread and the
// caller share the object without a lock: while the thread runs it alone
// uses the decoder, the filling queue and its GOP buffer, and every other
// access (a new decode, a forward request, the teardown) joins it first.
#pragma once

#include "omek/codec/OmekAncTools.h"
#include "platform/sdk/mpegsdk/mpeg_import.h"
#include "qemcore/Blob.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

class OmekMpeg;

// One decoded frame of a reverse-playback queue.
struct MpegDecodedFrame {
    std::int64_t frame = -1;
    int timecode = -1;
    std::uint8_t* picture = nullptr;  // inside a GOP buffer
    OmekMpegUserData userData{};
};

class MpegDec {
public:
    explicit MpegDec(OmekMpeg& clip);
    ~MpegDec();
    MpegDec(const MpegDec&) = delete;
    MpegDec& operator=(const MpegDec&) = delete;

    bool Open(OmekMpeg& clip);
    bool OpenAudio(OmekMpeg& clip);
    // One frame (the clip's current frame) into buffer; outputs as the clip
    // reports them (offsets from buffer).
    bool GetFrame(OmekMpeg& clip, char* buffer, int size, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize);
    // Sample frames [position, position + count) of the clip; false, with
    // the reason logged, when any of them cannot be read (the disk refused
    // a read they need, or a stream holds fewer samples than the clip):
    // none is handed out as silence.
    bool LoadAudioFrames(OmekMpeg& clip, std::int64_t position, int count, char* buffer, int allocated,
                         int* headerBytes, int* filled);
    // The sound's end lies on a place the disk refused: the clip's sample
    // count is what the stream says (its pictures' length, or its header),
    // and nothing behind it is known to be silence.
    bool SoundEndRefused() const { return mSoundEndRefused; }
    bool ReopenAudioFile(OmekMpeg& clip, std::int64_t position);
    bool SetupDecoderParam(std::uint8_t* buffer, int size, int pixel);
    void GetStartTcFrame(OmekMpeg& clip);
    // The clip's timecode word for its first frame.
    void FirstTimecode(OmekMpeg& clip);
    bool DecodeUpToIFrame(OmekMpeg& clip, std::uint8_t* buffer, int size);
    // Decodes the GOP that holds frame from into the queue that is not
    // current (the reverse-playback decode; also run by the thread).
    bool Decoding(std::int64_t from, bool fast, bool useScratch);
    // Stops the decode thread (joins it) and resets the reverse state.
    void StopReverse();

    bool HasVideoDecoder() const { return mpDecoder != nullptr; }
    int AudioDecoderCount() const { return static_cast<int>(mpAudioDec.size()); }

    // User data of the current frame (cleared and collected per GetFrame).
    OmekMpegUserData mUserData{};
    bool mCollectUserData = false;
    std::atomic<bool> mUserDataPresent{true};  // read by the decode thread
    // Reverse-playback counters (tests and benchmarks).
    int mSyncDecodes = 0;
    int mSeeks = 0;    // seeks of forward access
    int mReopens = 0;  // reopens of a growing file
    std::atomic<int> mThreadDecodes{0};

private:
    bool OpenFile(OmekMpeg& clip);
    bool OpenAudioFile(OmekMpeg& clip);
    bool ReadFacts(OmekMpeg& clip);
    int DefaultPixel(OmekMpeg& clip) const;
    bool ReverseGetFrame(OmekMpeg& clip, std::int64_t f, bool fast, int step, char* buffer, int* dataOffset,
                         int* dataSize);
    void StartThread(std::int64_t next, bool fast, bool useScratch);
    void JoinThread();
    bool MoveFromScratch(std::uint8_t* target);
    int PictureTimecode(std::int64_t frame) const;
    void CloseAudio();
    bool GetCompressedFrame(OmekMpeg& clip, std::int64_t f, char* buffer, int size, int* dataSize);

    OmekMpeg& mrClip;
    std::string mFileName;
    mpegin_tt* mpDecoder = nullptr;
    std::vector<mpegin_tt*> mpAudioDec;
    std::vector<int> mAudioChannels;
    bool mOpened = false;
    bool mForceSeek = false;
    frame_tt mOutput{};
    int mFrameBufferSize = 0;
    std::int64_t mLastSequentialFrame = -1;
    std::int64_t mLastCompressedFrame = -1;
    std::int64_t mAudioPosition = -1;
    // Samples of the audio streams before the first picture (negative: the
    // sound starts after it); clip sample p is stream sample p + mAudioLead.
    std::int64_t mAudioLead = 0;
    bool mSoundEndRefused = false;
    std::int64_t mFileSize = 0;
    int mHiddenLines = 0;
    QemCore::Blob mScratch;
    QemCore::Blob mAudioBlob;

    // Reverse playback.
    std::deque<MpegDecodedFrame> mQueueA, mQueueB;
    QemCore::Blob mGopA, mGopB;
    bool mQueueSelector = true;  // set: frames come from B, a decode fills A
    std::int64_t mCurrentGopStart = -1;
    std::int64_t mDecodedGopStart = -1;
    std::int64_t mLastDelivered = -1;
    int mGopLength = 12;
    std::thread mThread;
    bool mDecodingFailed = false;
};

// MpegEnc: the writer side of the MPEG clip (OmekMpeg). Writes a video
// elementary stream (essence 1), an audio elementary stream (essence 2) or a
// program stream with one video and up to 32 audio streams (essence 3, or
// essence 1 for HDV, which is multiplexed as a transport stream), through
// the SDK layer's video encoder, MPEG audio and PCM encoders and multiplexer,
// connected by the bufstreams of McBufstreams.h. Frames that arrive already
// compressed are multiplexed as they are, with time stamps and GOP time codes
// computed here. Compressed frames that name their source (a transwrap
// context) go through the MPEG-2 transwrap engine first, which passes them
// through or re-encodes them around cuts.
//
// The SDK objects are made on the first frame or audio call and finished by
// Finish (the clip's end of writing), or when a writer not finished is
// deleted; the files are complete only then. At the end, audio
// longer than the video is cut to the video's length and shorter audio is
// padded with silence (with a log line), so that the streams end together.
//
// Threads: the caller's. The GOP time-code hook runs where the multiplexer
// takes video data; the time-code list it shares with PutFrame is guarded.
#pragma once

#include "omek/codec/McBufstreams.h"
#include "platform/sdk/mpegsdk/mpeg_audio_enc.h"
#include "platform/sdk/mpegsdk/mpeg_mux.h"
#include "platform/sdk/mpegsdk/mpeg_video_enc.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OmekMpeg;
class OmekTranswrapMpeg;

class MpegEnc {
public:
    explicit MpegEnc(OmekMpeg& clip);
    ~MpegEnc();
    MpegEnc(const MpegEnc&) = delete;
    MpegEnc& operator=(const MpegEnc&) = delete;

    bool PutFrame(OmekMpeg& clip, const std::uint8_t* buffer, int size);
    bool PutCompressedFrame(const std::uint8_t* buffer, int size, int timecode);
    // The same for a frame of our own, whose GOP time code is set in place.
    bool PutOwnCompressedFrame(std::uint8_t* buffer, int size, int timecode);
    // Writes the frames the transwrap engine releases; flush: all of them.
    bool PutTranswrappedFrames(bool flush);
    // n sample frames of c interleaved 32-bit channels; the streams take the
    // channels from byte offset channelOffset of a frame on.
    bool SaveAudioFrames(int n, int c, const int* input, int channelOffset, int allocated, OmekMpeg& clip);
    // Ends the streams and finishes the files (the frames the transwrap
    // engine holds first); false, logged, when a write of the files failed,
    // now or before. Once finished, the writer takes nothing more and gives
    // the same result again.
    bool Finish();

    enum Mode { kNone, kVideoOnly, kAudioOnly, kMultiplex };
    Mode GetMode() const { return mMode; }
    // Channels of each audio stream (after the first audio call).
    const std::vector<int>& StreamChannels() const { return mStreamChannels; }
    std::int64_t EncodedVideoFrames() const { return mEncodedVideoFrames; }

private:
    bool Init();
    bool NewEncoder();
    bool NewMpegAudioEncoder();
    bool NewPcmAudioEncoder();
    bool NewMuxer();
    // False when a file could not be finished.
    bool EndStreams(bool abort);
    // Whether a write of the files has failed.
    bool FilesFailed() const;
    void RefreshName();
    bool Hdv() const;
    bool CopyOut(bufstream_tt* bs, std::uint8_t* ptr, std::uint32_t count, std::uint32_t* result);
    static std::uint32_t GopTimecodeHook(bufstream_tt* bs, std::uint8_t* ptr, std::uint32_t count);
    // The encoder's access-unit records on their way to the multiplexer:
    // its first picture is presented at 0, where the audio starts.
    static int VideoUnitHook(bufstream_tt* bs, std::uint32_t offset, std::uint32_t id, void* ptr,
                             std::uint32_t size);
    bool PutSilence(std::int64_t samples);

    OmekMpeg& mrClip;
    std::string mFileName;
    // Parameters copied from the clip.
    int mVideoType = 0;
    bool mPal = true;
    double mFrameRate = 25;
    double mPixelAspect = 1;
    std::uint32_t mFourCC = MPEG_FOURCC_BGR3;
    int mGopM = 3, mGopN = 15, mBitRateMode = -1, mClosedGop = -1, mChroma = -1, mProfile = -1, mLevel = -1;
    double mAvg = 0, mMax = 0, mMin = 0;
    int mDcPrecision = -1, mMsPrecision = -1, mFields = 2;
    int mAType = 0, mAChannels = 2, mABits = 16, mAFrequency = 48000, mABitRateIndex = -1;
    int mPixel = 16;
    int mStartTimecode = -1;
    // Input layout.
    int mPitch = 0, mFrameSize = 0, mWidth = 0, mHeight = 0;
    Mode mMode = kNone;
    bool mInitialised = false;
    bool mAbort = false;
    bool mFinished = false;    // Finish ran
    bool mFinishedOk = true;   // and its result
    // SDK objects.
    mpegvenc_tt* mpEncoder = nullptr;
    std::vector<mpegaenc_tt*> mMpegAudio;
    std::vector<pcmaenc_tt*> mPcmAudio;
    mpegmux_tt* mpMuxer = nullptr;
    std::vector<int> mStreamChannels;
    std::vector<McRingBufstream*> mAudioRings;
    McRingBufstream* mpVideoRing = nullptr;
    bufstream_tt* mpMuxFile = nullptr;
    bufstream_tt* mpEsFile = nullptr;
    int mPcmSampleSize = 0;
    int mFrameRateCode = 3;
    // Counters.
    std::int64_t mEncodedVideoFrames = 0;
    std::int64_t mEncodedAudioSamples = 0;
    std::int64_t mCompressedFrames = 0;
    std::int64_t mGopIndex = 0;
    int mRateNum = 0, mRateDen = 0;
    // Time codes of the frames put, taken by the hook.
    std::mutex mLock;
    std::deque<int> mTimecodes;
    std::uint32_t (*mpOrigCopybytes)(bufstream_tt*, std::uint8_t*, std::uint32_t) = nullptr;
    int (*mpOrigVideoAux)(bufstream_tt*, std::uint32_t, std::uint32_t, void*, std::uint32_t) = nullptr;
    bool mVideoOriginKnown = false;
    std::int64_t mVideoOrigin = 0;  // 27 MHz
    std::vector<std::uint8_t> mScratch;
    // The frame last popped from the transwrap engine (its bytes are handed
    // over, not copied).
    std::vector<std::uint8_t> mTranswrapScratch;
    std::vector<std::uint8_t> mCompressedScratch;  // a caller's frame, for its time code
    std::unique_ptr<OmekTranswrapMpeg> mpTranswrappingSupport;  // made on the first frame with a context
};

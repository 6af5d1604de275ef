// OmekTranswrapMpeg: the MPEG-2 long-GOP transwrap engine. A writer that
// copies long-GOP MPEG-2 video from a source clip pushes every compressed
// source frame with its source position (OmekWrapContext) and pops the
// frames it writes. Frames that can stay are passed through (rewrapped);
// around cuts, where a B picture would refer to an anchor that is not
// copied or an open GOP would lack its next anchor, the engine decodes the
// source frames through the source clip and re-encodes them with
// mcmpeg::Encoder, so that the output has closed GOPs at the cuts. With
// transcode-only every frame is re-encoded.
//
// Threads: the writer pushes and pops on one thread; encoded pictures may
// arrive through the encoder's callback on another, so the output queue and
// the user-data list are guarded by the engine's lock.
#pragma once

#include "omek/io/OmekWrapContext.h"

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class OmekIo;

namespace mcmpeg {
class Encoder;
}

class OmekTranswrapMpeg {
public:
    // What the engine writes.
    struct Destination {
        std::int32_t mPixel = 0;
        std::int32_t mWidth = 0;
        std::int32_t mHeight = 0;
        std::int32_t mFieldDominance = 0;  // 1: the field order that needs the 486-to-480 crop at 486 lines
        double mFrameRate = 0;
        double mAspectRatio = 0;           // display aspect x / y; 0 when not given
        std::int32_t mFields = 0;
        bool mDropFrame = false;
    };

    // Two words carried from push to pop; word 0 is the destination time
    // code as a BCD word (-1: none).
    using UserData = std::pair<std::int32_t, std::int32_t>;

    // One compressed picture, parsed for what the engine decides on.
    struct CompressedFrame {
        CompressedFrame(const std::uint8_t* data, int length, const OmekWrapContext& context, UserData userData);

        bool mValid = false;
        bool mClosedGop = false;
        bool mHasGopHeader = false;
        bool mReady = false;
        std::int32_t mTemporalReference = -1;
        std::int32_t mCodingType = -1;  // 1 I, 2 P, 3 B
        OmekWrapContext mContext;       // empty for the encoder's output
        std::vector<std::uint8_t> mCompressedData;
        UserData mUserData{-1, -1};

        bool IsAnchor() const { return mCodingType == 1 || mCodingType == 2; }
    };

    // XDCAM HD and EX, the two plain MPEG-2 long-GOP types and HDV.
    static bool IsSupported(int pixel);
    // Null (logged) for a destination pixel type that is not supported.
    static std::unique_ptr<OmekTranswrapMpeg> New(const Destination& destination, bool transcodeOnly);
    // The destination described by a clip that is being written.
    static std::unique_ptr<OmekTranswrapMpeg> NewForClip(const OmekIo& clip, bool transcodeOnly);

    ~OmekTranswrapMpeg();
    OmekTranswrapMpeg(const OmekTranswrapMpeg&) = delete;
    OmekTranswrapMpeg& operator=(const OmekTranswrapMpeg&) = delete;

    bool PushFrame(const std::uint8_t* data, int length, const OmekWrapContext& context, UserData userData);
    // length 0 when no frame is ready; flush: the writer's last calls.
    bool PopFrame(std::uint8_t* buffer, int size, int* length, UserData* userData, bool flush);
    // The same without a copy: frame takes the popped frame's bytes (empty
    // when none is ready); a frame of more than size bytes is refused.
    bool PopFrame(std::vector<std::uint8_t>* frame, int size, UserData* userData, bool flush);

    // The steps of the engine (public for the tests).
    bool CanBeWrapped();
    bool Flush();
    bool TranscodeFrame(const OmekWrapContext& context, UserData userData);
    bool OpenEncoder();
    bool CloseEncoder();
    void EncoderCallback(const std::uint8_t* data, int length);

    bool IsWrapping() const { return mWrapping; }
    bool IsEncoderOpen() const { return mpMcmpegEncoder != nullptr; }

private:
    OmekTranswrapMpeg(const Destination& destination, bool transcodeOnly);
    void MarkReady();  // under mLock
    bool FlushForLastPops();
    // The front frame when it may go (null when none), its GOP time code
    // set; under mLock.
    bool TakeFront(int size, bool flush, CompressedFrame** front);

    const Destination mDestination;
    bool mWrapping = false;
    bool mStarted = false;
    const bool mTranscodeOnly;
    std::unique_ptr<mcmpeg::Encoder> mpMcmpegEncoder;
    std::vector<std::uint8_t> mEncodeDecodeUnitScratch;
    std::vector<std::uint8_t> mFrameScratch;  // a source frame, kept between frames (writer thread only)
    std::mutex mLock;
    std::list<UserData> mUserdataList;
    const OmekIo* mpLastDecoder = nullptr;
    std::int64_t mNextFrame = -1;
    std::deque<std::shared_ptr<CompressedFrame>> mQueue;
};

// avstreamcodec::VideoEncoder: encodes single pictures into H.264 (FFmpeg's
// libx264), MPEG-4 Part 2 or MPEG-2 video. For H.264 a parameter record
// becomes x264 settings (X264Settings.h): a speed preset, a rate-control
// mode, a profile and level, and the option texts of Blu-ray compatible H.264
// and of the XAVC Intra classes, each XAVC class with a fixed raster, bit rate
// and coded frame size limit, optionally padding every coded frame up to the
// limit with zero bytes.
//
// The high-bit-depth profiles (high 10, high 4:2:2) use FFmpeg 5.1's one
// libx264 encoder with a 10-bit context format; x264 chooses its bit depth
// from the pixel format.
//
// Calling order: Init, then per picture EncodeFrame and GetCodedFrame while
// got packet is true; at the end EncodeDelayed and GetCodedFrame until
// EncodeDelayed returns false; Close (the destructor closes too). Every
// failure sets the last error (AvStreamCodec.h), is logged and returns false.
// Opening and closing run under the codec lock; one encoder is used by one
// thread at a time.
#pragma once

#include "omek/codec/AvStreamCodec.h"

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace avstreamcodec {

class ParallelVideoEncoder;

// The parameter record of the encoder (copied by value by Init).
struct VideoEncoderParams {
    int codecKind = 3;          // VideoCodecKind; 3 = none
    int profile = 4;            // 0, 1 baseline; 2 main; 3, 4 high; 5, 6 high 10; 7, 8 high 4:2:2
    int levelIndex = 17;        // 0..16 "1.0" .. "5.2"; 17 and above: no level
    int rateControl = 1;        // 0 bit rate, 1 constant rate factor, 2 constant quantiser, 3 lossless, others crf 21
    int speedPreset = 5;        // 0 "ultrafast" .. 9 "placebo"; others "medium"
    int videoPreset = 21;       // 10 Blu-ray; 11..20 XAVC types; others nothing special
    int inputPixelKind = 9;     // VideoPixelKind of the pictures given to EncodeFrame: 0, 1, 2, 3, 4, 7, 8
    int fullRange = 2;          // 0 full range, 1 limited, 2 not stated
    int width = 0;
    int height = 0;
    int bitRate = 0;            // kbit/s
    int maxBitRate = -1;        // kbit/s; with the bit rate gives x264's "ratetol"
    int gopSize = -1;           // below 1: the rounded frame rate
    int maxBFrames = -1;        // below 0: codec default
    double frameRate = 0.0;
    double quality = 21.0;      // constant rate factor for rate control 1
    int aspectX = 0;
    int aspectY = 0;
    bool topFieldFirst = true;
    bool interlaced = false;
};

// The XAVC type of a video preset: raster, coded frame size limits and rate.
struct XavcType {
    int videoPreset;
    int width;                  // 0: 3840 or 4096; -1: 1280 x 720 or 1920 x 1080
    int height;
    int limitAt25Or50;          // bytes
    int limitOther;             // bytes
    int bitRate;                // kbit/s (type 20: computed)
    bool pad;                   // pad every coded frame to the limit
};

class VideoEncoder {
public:
    VideoEncoder(int threads, bool sliceThreading);
    virtual ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Closes a previously opened encoder and opens one for params.
    virtual bool Init(const VideoEncoderParams& params);
    // Converts the picture into the encoder's format and encodes it with the
    // time stamp; got packet is true when a coded frame is ready.
    virtual bool EncodeFrame(int size, const std::uint8_t* picture, std::int64_t timeStamp, bool* gotPacket);
    // Drains one delayed frame: true when a coded frame came out; false with
    // error 25 when none is left, error 7 on failure.
    virtual bool EncodeDelayed();
    // Copies the ready coded frame into buffer and releases it. XAVC: a frame
    // above the limit is error 33; with padding the size is the limit and
    // padBytes zero bytes follow the data. A capacity below the size is
    // error 21 (the frame is released).
    virtual bool GetCodedFrame(int capacity, std::uint8_t* buffer, int* size, int* padBytes, int* pictureType);
    // The time stamp of the ready coded frame (-1 when none is ready).
    virtual std::int64_t GetCodedTimeStamp() const;
    // Drops the ready coded frame.
    virtual void ReleaseCodedFrame();
    virtual void Close();

    const char* GetErrorString() const { return avstreamcodec::GetErrorString(mLastError); }
    int GetLastError() const { return mLastError; }
    bool IsXavc() const { return mXavc; }
    int GetFrameSizeLimit() const { return mFrameSizeLimit; }
    bool GetPadToLimit() const { return mPadToLimit; }
    // The record as Init normalised it (frame rate, XAVC settings).
    const VideoEncoderParams& GetParams() const { return mParams; }
    // The codec context while open (for its settings).
    const AVCodecContext* GetContext() const { return mpContext; }

    // The worker loop of the parallel encoder: takes worker's pictures from
    // the scheduler, encodes them with encoder and delivers the coded frames.
    static void Run(VideoEncoder* encoder, ParallelVideoEncoder* scheduler, int worker, int inputFrameSize,
                    int outputBufferSize);

    // The XAVC type row of a video preset at a raster (null when the preset
    // is no XAVC type or the raster is not the type's).
    static const XavcType* FindXavcType(int videoPreset, int width, int height);

protected:
    // Sets the last error and logs "<operation> - <condition> (<error text>)"
    // with the source line.
    bool Fail(int line, int error, const char* operation, const char* condition);

    int mThreads = 1;
    bool mSliceThreading = false;
    bool mPadToLimit = false;
    bool mXavc = false;
    int mFrameSizeLimit = 0;
    int mLastError = ERR_NOT_STARTED;
    VideoEncoderParams mParams;

private:
    bool Open(const VideoEncoderParams& params);
    bool ReceivePacket(bool* gotPacket);

    int mPictureBytes = 0;
    std::uint8_t* mpPicture = nullptr;
    SwsContext* mpScaler = nullptr;
    int mInputFormat = -1;
    AVFrame* mpFrame = nullptr;
    AVCodecContext* mpContext = nullptr;
    AVPacket* mpPacket = nullptr;
    bool mHasPacket = false;
    bool mDraining = false;
};

// The XAVC preset index of a clip (the MXF reader's): pixel type 142
// AVC-Intra 50, 143 AVC-Intra 100, 168 AVC-Intra 200; 36 for anything
// without a preset.
int GetXavcPresetIndex(int pixelType, double frameRate, int height, bool progressive);

}  // namespace avstreamcodec

namespace avcintra {
// Bytes of one AVC-Intra frame of the format kinds 0..19; -1 for others.
int GetFrameSizeForFormat(int formatKind);
}  // namespace avcintra

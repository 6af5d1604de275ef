// The MPEG-2 encoder wrappers over the MPEG codec SDK layer
// (platform/sdk/mpegsdk):
//
// - mcmpeg::Encoder codes 8-bit UYVY frames into an MPEG-2 video elementary
//   stream for the broadcast formats the library writes (D-10, XDCAM HD and
//   EX, HDV, the 12 and 40 Mbit/s long-GOP formats, 100 Mbit/s 4:2:2 intra);
//   the coded bytes go into the caller's buffer (output mode 0) or to an
//   output callback (mode 1 or more).
// - mcmpeg::EncoderFFmuxer codes frames and hands every access unit with its
//   time stamps to the media muxer; it can attach user data to pictures.
//
// The unit also reads the settings section "[MXF-MPEG-CODEC]" (performance
// level and mode, motion search quality, prefiltering) and the environment
// variable "DIRIZIREVI". Each object is used by one thread.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "platform/sdk/mpegsdk/mpeg_video_enc.h"
#include "qemcore/Blob.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class OmekVbi;

namespace avstreamcodec {
class MediaMuxer;
}

// The parameters of mcmpeg::Encoder::Open, filled by the writers.
struct VideoEncodeParams {
    std::int32_t mPixel = 0;             // pixel type
    std::int32_t mFields = 2;            // 1 progressive, 2 interlaced
    double mFrameRate = 25.0;
    double mPixelAspectRatio = 0.0;      // 0: not given
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;            // lines handed to the encoder (D-10: with the VBI lines)
    std::int32_t mDisplayHeight = 0;     // height for the aspect ratio; 0: mHeight
    std::int32_t mStartFrame = 0;        // time code of the first frame as a frame count
    std::uint8_t mDropFrame = 0;
    std::int32_t mPerfLevelOffset = 0;   // -4..4 on the configured level ("videoquality_level")
};

// The MainConcept video type preset of a destination pixel type and width:
// 0 for a pixel type without a preset, -1 for a supported pixel type whose
// width has no preset (the encoder then refuses to open).
int mcmpegVideoType(int pixelType, int width);
// The MPEG-2 frame_rate_code and the exact rate of a frame rate, chosen by
// ranges (below 24: 1 (24000/1001), [24, 24.5): 2, [24.5, 29): 3,
// [29, 30): 4 (30000/1001), [30, 50): 5, [50, 59): 6, [59, 60): 7
// (60000/1001), 60 and above: 8); a rate that is no number gets 5 (30).
// True for the 25 and 50 Hz families (codes 3 and 6), the "PAL" argument of
// the encoder's defaults.
bool mcmpegFrameRate(double framesPerSecond, double& exactRate, int& frameRateCode);

namespace mcmpeg {

// Black in the encoder's 8-bit UYVY input (80 10 80 10), over the whole
// pixel pairs of bytes (the D-10 writers' VBI lines).
void FillBlackUyvy(std::uint8_t* p, std::size_t bytes);
// Puts a frame of 8-bit UYVY into a picture of lines lines of lineBytes:
// from the picture's top line, or (downOneLine) under a black first line
// and without the frame's last line. What the frame does not fill (a frame
// shorter than the picture) is black from its last whole pixel pair on, so
// that the picture holds nothing from before.
void PlaceUyvyFrame(std::uint8_t* picture, std::size_t lineBytes, int lines, const std::uint8_t* frame,
                    std::size_t frameBytes, bool downOneLine);

// Process-wide settings of "[MXF-MPEG-CODEC]" (written while the
// configuration is read at start-up, read by every Open).
struct EncoderSettings {
    int perfLevel = -1;            // "encoder_perf_level"; -1 not set
    bool perfOffline = false;      // "encoder_perf_offline"
    int motionSearchQuality = -1;  // "encoder_motion_search_quality"; -1 not set
    int prefiltering = -1;         // "encoder_prefiltering"; -1 not set
};
EncoderSettings& GetEncoderSettings();
void ResetEncoderSettings();

// The GOP, level and rate settings of the long-GOP and HD formats.
void SetXdcamHdGopSettings(mpeg_v_settings* settings, int pixel, int width, int height, int offset);
// A performance level 0..31 moved by offset (-4..4) toward 0 or 31.
int AdjustPerfLevel(int level, int offset);

using OutputCallback = std::function<void(const std::uint8_t* data, int count)>;

// The output bufstream of the encoders: coded bytes are staged in a 4 MiB
// buffer and delivered, one access unit at a time, into the caller's buffer,
// to an output callback or to the media muxer.
class EncoderOutputStream {
public:
    static constexpr int kStagingSize = 0x400000;  // the capacity

    // The size callbacks of the stream: usableBytes = capacity - filled,
    // chunkSize = capacity / 4; copyBytes requests n bytes, copies them and
    // returns what confirming them gives, or 0 (logged) when the request is
    // refused.
    static std::uint32_t usableBytes(bufstream_tt* bs);
    static std::uint32_t chunkSize(bufstream_tt* bs);
    static std::uint32_t copyBytes(bufstream_tt* bs, std::uint8_t* p, std::uint32_t n);

    // Null when the staging buffer cannot be had.
    static EncoderOutputStream* New(const OutputCallback* callback, avstreamcodec::MediaMuxer* muxer,
                                    int streamIndex);
    bufstream_tt* Record() { return &mRecord; }

    void Attach(std::uint8_t* buffer, int size);
    void Detach();
    int Used() const { return mCallerUsed; }

private:
    EncoderOutputStream() = default;
    static EncoderOutputStream* Of(bufstream_tt* bs);
    static std::uint8_t* Request(bufstream_tt* bs, std::uint32_t n);
    static std::uint32_t Confirm(bufstream_tt* bs, std::uint32_t n);
    static int AuxInfo(bufstream_tt* bs, std::uint32_t offset, std::uint32_t id, void* info, std::uint32_t size);
    static void Done(bufstream_tt* bs, int abort);
    static void Free(bufstream_tt* bs);
    int Deliver(const mpeg_au_info* info);

    bufstream_tt mRecord{};
    QemCore::Blob mStaging;
    int mFilled = 0;
    std::uint8_t* mpCaller = nullptr;
    int mCallerSize = 0;
    int mCallerUsed = 0;
    int mStreamIndex = 0;
    const OutputCallback* mpCallback = nullptr;
    avstreamcodec::MediaMuxer* mpMuxer = nullptr;
};

class Encoder {
public:
    Encoder();
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Refused while open, or for mode > 0 with an empty callback.
    bool SetOutputCallback(int mode, OutputCallback callback);
    bool Open(const VideoEncodeParams& parameters, bool do486To480LineCrop, bool change486FieldOrder,
              int vbiInsertion);
    // One frame of 8-bit UYVY, width x 2 bytes a line, top line first.
    bool EncodeImage(std::uint8_t* pOut, int allocated, int* written, const std::uint8_t* pIn, int bytes);
    // Ends the stream. Buffer mode: true when bytes were written. Callback
    // mode: the last bytes go to the callback and the result is the SDK's.
    bool Flush(std::uint8_t* pOut, int allocated, int* written);
    void Close();

    bool IsOpen() const { return mOpened; }
    int CodedHeight() const { return mCodedHeight; }
    // The SDK settings of the last Open (for the writers' and tests' checks).
    const mpeg_v_settings& Settings() const { return mSettings; }

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
    // The encoder's descriptor: its settings section.
    static const OmekFormatModule& Format();

private:
    void Finish();

    int mOutputMode = 0;
    int mPixel = 0;
    mpegvenc_tt* mpEnc = nullptr;
    EncoderOutputStream* mpStream = nullptr;
    int mWidth = -1;
    int mCodedHeight = -1;
    bool mOpened = false;
    bool mFlushed = false;
    OutputCallback mCallback;        // the caller's
    OutputCallback mActiveCallback;  // what the stream calls (through the VBI handler when there is one)
    OmekVbi* mpVbi = nullptr;
    bool mChange486FieldOrder = false;
    bool do486To480LineCrop = false;
    alignas(8) mpeg_v_settings mSettings{};  // packed: aligned so its fields sit where their types want
};

class EncoderFFmuxer {
public:
    // One entry of the user-data ring.
    struct UserDataInfo {
        std::uint32_t capacity = 0;  // 0: no buffer yet
        mpeg_user_data ud{};
    };
    static constexpr int kUserDataRing = 16;

    EncoderFFmuxer();
    ~EncoderFFmuxer();
    EncoderFFmuxer(const EncoderFFmuxer&) = delete;
    EncoderFFmuxer& operator=(const EncoderFFmuxer&) = delete;

    bool Init(int width, int height, double frameRate, int bitRateKbps, int perfLevel, bool fieldDominanceOne,
              bool interlaced, int preset, int streamIndex, int startFrame, avstreamcodec::MediaMuxer* pMuxer,
              bool shortFirstGop);
    bool PutFrame(const std::uint8_t* pIn, const std::uint8_t* pUserData, int userDataBytes);
    bool Flush();

    int M() const { return mM; }
    int N() const { return mN; }
    const mpeg_v_settings& Settings() const { return mSettings; }

private:
    void FreeEncoder();

    int mM = 3, mN = 15;
    int mWidth = 0, mHeight = 0;
    int mUserDataIndex = 0;
    mpegvenc_tt* mpEnc = nullptr;
    EncoderOutputStream* mpStream = nullptr;
    UserDataInfo* mpUserDataInfo = nullptr;
    std::int32_t* mpGopPosition = nullptr;
    alignas(8) mpeg_v_settings mSettings{};  // packed: aligned so its fields sit where their types want
};

}  // namespace mcmpeg

// OmekFFMedia: the clip class that reads any file FFmpeg can demultiplex and
// decode (type "ffmedia": MP4, MOV, transport streams, AVI, AAC, AC-3, ...)
// through the mediacodecs decoders, and writes MP4, MPEG transport stream and
// AVI files through the media encoder. A clip is the video or the audio of
// its file (option "audio"); a writer may carry both (option "essence").
//
// Reading: a video clip delivers frames as 8-bit 4:2:2 (pixel type 3), V210
// (43), RGB/BGR(A) 8-bit, r210 or YUY2, whatever suits the stream unless
// "force_pixel_type" with "pixel" asks for one; an interlaced 29.97 clip of
// 480 lines is delivered as 486 lines with black lines above and below. An
// audio clip delivers 32-bit samples. Consecutive frame and sample requests
// use the decoders' read-ahead.
//
// Writing: the "ffmedia_" options (or a preset, "ffmedia_preset") set codec,
// profile, rates and container; the encoder starts at the first frame or
// audio block and finishes in EndWriting (or when a clip whose writing was
// not ended is destroyed). The variants
// OmekFFMediaMP4 ("ffmediamp4"), OmekFFMediaMTS ("ffmediamts") and
// OmekFFMediaAVI ("ffmediaavi") differ only in their type key, pixel types,
// audio bit depths and capability lines.
//
// Its settings section "[FFMEDIA-FILEFORMAT]": "disable_autoopen_fallback"
// (integer, on when not 0; on by default) keeps automatic opening from
// retrying a QuickTime file that the QuickTime reader refused with this
// module.
#pragma once

#include "omek/codec/MediaDecoder.h"
#include "omek/codec/MediaEncoder.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OmekFFMedia : public OmekIoExProp {
public:
    OmekFFMedia();
    ~OmekFFMedia() override;

    using OmekIo::GetFrame;
    using OmekIo::PutFrame;

    const char* GetTypeKey() override { return "ffmedia"; }
    const char* GetFormatDescription(bool wanted) override;
    bool GetVideoSubformat(char* out, int allocated) override;
    bool GetAudioSubformat(char* out, int allocated) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    bool SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                         int size) override;
    // Drains the encoders and writes the file's trailer; false, with the
    // clip's error message saying why, when that or a write of the file
    // failed, now or before. Without an encoder: the base's answer.
    bool EndWriting() override;
    bool CreateHeader() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

    inline static bool sDisableAutoopenFallback = true;

    // For tests: the play mode of the last frame and audio request, the
    // parameter records the encoder gets.
    int LastVideoMode() const { return mLastVideoMode; }
    int LastAudioMode() const { return mLastAudioMode; }
    const mediacodecs::MediaVideoParams& VideoParams() const { return mVideoParams; }
    const mediacodecs::MediaAudioParams& AudioParams() const { return mAudioParams; }
    int ContainerFormat() const { return mContainerFormat; }
    int VideoTrackCount() const { return mVideoTrackCount; }

private:
    bool OpenAudio(const std::string& name, std::int64_t size, int threads);
    bool OpenVideo(const std::string& name, std::int64_t size, int threads);
    bool SetBlackLine(int pixel, int lineBytes);
    bool CreateMediaEncoder();
    void FreeReading();
    int LinePitch(int pixel) const;
    int FrameHeight() const { return mY == 486 ? 480 : mY; }  // a 486-line clip codes 480

    mediacodecs::MediaVideoParams mVideoParams;
    mediacodecs::MediaAudioParams mAudioParams;
    int mVideoTrackCount = 0;
    bool mAudioSettingsDone = false;
    int mContainerFormat = 0;
    int mDecoderOutput = 4;
    bool mNtsc486 = false;
    std::int64_t mPrevFrame = 0;
    std::int64_t mFrameStep = 0;
    std::int64_t mPrevAudioStart = 0;
    std::int64_t mPrevAudioCount = 0;
    int mLastVideoMode = 0;
    int mLastAudioMode = 0;
    std::vector<std::uint8_t> mVideoFrame;  // conversion buffer of pixel type 43 writing
    std::vector<std::uint8_t> mBlackLine;   // one black line (486-line reading)
    std::unique_ptr<mediacodecs::MediaEncoderIf> mpEncoder;
    bool mEndFailed = false;  // the end of writing failed: later ends fail too
    std::unique_ptr<mediacodecs::VideoDecoderIf> mpVideoDec;
    std::unique_ptr<mediacodecs::AudioDecoderIf> mpAudioDec;
    std::string mFormatDescription;
    std::string mVideoSubformat;
    std::string mAudioSubformat;
};

// MP4 with H.264 (pixel type 174), 16- and 32-bit audio.
class OmekFFMediaMP4 : public OmekFFMedia {
public:
    const char* GetTypeKey() override { return "ffmediamp4"; }
    bool GetCapability(unsigned index, const char** line) override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
};

// MPEG transport stream with H.264 (pixel type 174).
class OmekFFMediaMTS : public OmekFFMedia {
public:
    const char* GetTypeKey() override { return "ffmediamts"; }
    bool GetCapability(unsigned index, const char** line) override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
};

// AVI with V210 video (pixel type 43) and 24-bit PCM.
class OmekFFMediaAVI : public OmekFFMedia {
public:
    const char* GetTypeKey() override { return "ffmediaavi"; }
    bool GetCapability(unsigned index, const char** line) override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
};

// The module's descriptors: row "ffmedia" with its settings section and
// their reset, the QuickTime retry, and whether the QuickTime reader's ladder
// may fall back to this reader; rows "ffmediamp4", "ffmediamts",
// "ffmediaavi" for the writers.
const OmekFormatModule& OmekFFMediaFormat();
const OmekFormatModule& OmekFFMediaMP4Format();
const OmekFormatModule& OmekFFMediaMTSFormat();
const OmekFormatModule& OmekFFMediaAVIFormat();

// OmekMpeg: MPEG-1/2 clips (type "mpeg"): video elementary, program and
// transport streams and MPEG audio streams are read; video and audio
// elementary streams and program streams are written. All codec work goes
// through the MPEG codec SDK layer (platform/sdk/mpegsdk): the reader side is
// MpegDec (MpegDec.h), the writer side MpegEnc (MpegEnc.h). When the reader
// refuses a file, automatic opening retries it with the FFmpeg-based reader
// (the descriptor's stillFailed).
//
// The clip does all file access itself: the base never opens the file (the
// clip is a virtual container). A written file is complete when the clip is
// deleted.
//
// Settings section "[MPEG]": hidevbi, encoder_prefiltering,
// encoder_motion_search_quality, encoder_perf_offline, encoder_perf_level,
// get_start_tc_only, transcoding_bypass_scaler (process-wide, read at
// start-up; OmekMpegSettings()).
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"

#include <cstdint>
#include <memory>
#include <string>

class MpegDec;
struct OmekWrapContext;
class MpegEnc;

struct OmekMpegSettings_t {
    bool hideVbi = true;
    int prefiltering = -1;
    int motionSearchQuality = -1;
    bool perfOffline = false;
    int perfLevel = -1;
    bool getStartTcOnly = false;
    bool transcodingBypassScaler = false;
};
OmekMpegSettings_t& OmekMpegSettings();

class OmekMpeg : public OmekIoExProp {
public:
    OmekMpeg();
    ~OmekMpeg() override;

    bool GetCapability(unsigned index, const char** line) override;
    int GetSampling() override;
    bool IsYuv() override;
    const char* GetTypeKey() override;
    const char* GetFormatDescription(bool wanted) override;
    bool GetVideoSubformat(char* out, int allocated) override;
    bool GetAudioSubformat(char* out, int allocated) override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    int GetFormatCaps() override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    bool PutFrame(OmekImage* frame, const QemCore::Raster& raster, const OmekWrapContext* wrap) override;
    bool TakesTranswrappedFrames() const override { return true; }
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    bool SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                         int size) override;
    // Ends the streams and finishes the files (MpegEnc::Finish); false,
    // with the clip's error message saying why, when a write of them
    // failed. Without a writer: true.
    bool EndWriting() override;
    bool GetAudioEditUnit(OmekSound& sound, int reserved, std::int64_t frame, int flags) override;
    bool PutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int first, int second) override;
    OmekSoundProps* GetSoundProps(OmekSoundProps* out, int samples) override;
    bool SetExtensionHeaderBuffer(void* buffer, int allocated, int* filled) override;
    bool CreateHeader() override;

    // The format capability record (70700 bytes, built once per process).
    static const unsigned char* FormatCapsRecord();

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
    static void ResetSettings();

    // Subformat texts of the SDK's video and audio type codes.
    static const char* VideoSubformatOf(int videoType);
    static const char* AudioSubformatOf(int audioType);

    // The frame the base asks for (OpenFrame), relative to the clip start.
    int CurrentFrame() const { return mOpenFrameId; }

    // Members (the writer and reader read and set them).
    bool mAudioPartDone = false;
    double mLastSpeed = 0.0;  // speed a containing meta clip hands down; negative: reverse
    int mVideoType = 0;
    int mGopM = 3;
    int mGopN = 15;
    int mBitRateMode = -1;
    int mClosedGopInterval = -1;
    int mChromaFormat = -1;
    int mProfile = -1;
    int mLevel = -1;
    double mAverageBitRate = 0, mMaxBitRate = 0, mMinBitRate = 0;
    int mDcPrecision = -1;
    int mMsPrecision = -1;
    int mAudioType = 0;
    int mAudioBitRateIndex = -1;
    std::unique_ptr<MpegDec> mpDec;
    std::unique_ptr<MpegEnc> mpEnc;
    std::string mStreamKind;
    std::string mVideoSubformat, mAudioSubformat;
    int mStartTcFrame = -1;
    bool mStartTcDrop = false;
    bool mAvidProxy = false;
    int mLastGopTc = -1, mLastFrameTc = -1;
    std::int64_t mFramesKnown = -1;
    bool mUserDataExamined = false;
    bool mWideScreen = false;
    void* mpExtBuffer = nullptr;
    int mExtSize = 0;
    int* mpExtFilled = nullptr;
    bool mUpscale1440 = false;
    const OmekWrapContext* mpWrapContext = nullptr;  // while the record form of PutFrame runs
};

// The module's descriptor (row "mpeg").
const OmekFormatModule& OmekMpegFormat();

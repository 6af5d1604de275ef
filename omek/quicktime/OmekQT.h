// OmekQT (types "mov", "mp4", "m4v", "avi"; key "MOV"): QuickTime movies
// read through the QuickTime reader library (QTReader.h), which picks the
// native movie parser or the SDK reader. A clip serves the first video
// track's frames, all audio tracks as one interleaved stream of 32-bit
// samples (the channels of the first track first), the timecode track's
// timecode and its source name as the reel name. Audio tracks whose chunks
// lie side by side are read in one aligned read per chunk group when the
// reader allows it (Reader::IsBulkReadingAvailable).
//
// A movie without a movie atom opens its sidecar ("<name>.ref.mov") when the
// sidecar fallback is on. When the module refuses a file, automatic opening
// may retry it with the FFmpeg-based reader (the descriptor's openFailed).
//
// Its settings section "[QUICKTIME-FILEFORMAT]" holds the reading keys and
// the movie writer's keys. Writing through this class is not part of the
// program yet: CreateHeader refuses with a logged reason.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <memory>

namespace QemQuickTime {
class Reader;
}

// The reading settings of "[QUICKTIME-FILEFORMAT]".
struct OmekQTConfig {
    int mClosedCaptionTrackType = 708;
    double mSkipAudioAtSpeedGe = 1e30;
    bool mEnableReferenceMovies = true;
    int mEnableSidecarFallback = -1;  // -1: follows mEnableReferenceMovies
    bool SidecarFallback() const
    {
        return mEnableSidecarFallback < 0 ? mEnableReferenceMovies : mEnableSidecarFallback != 0;
    }
};
OmekQTConfig& GetOmekQTConfig();

class OmekQT : public OmekIoExProp {
public:
    static constexpr int MaxAudioTracks = 32;

    OmekQT();
    ~OmekQT() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

    bool GetCapability(unsigned index, const char** line) override;
    int FrameDiskSize() override;
    const char* GetTypeKey() override { return "MOV"; }
    const char* GetFormatDescription(bool wanted) override;
    bool GetVideoSubformat(char* out, int allocated) override;
    bool GetAudioSubformat(char* out, int allocated) override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    int GetFormatCaps() override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    OmekSoundProps* GetSoundProps(OmekSoundProps* out, int samples) override;
    // The audio of video frame frame (of the clip) as stored, with the
    // sample range of that frame at the clip's rates.
    bool GetAudioEditUnit(OmekSound& sound, int reserved, std::int64_t frame, int flags) override;
    bool SetExtensionHeaderBuffer(void* buffer, int allocated, int* filled) override;
    bool CreateHeader() override;
    void SetScrubSpeed(double speed) override { mScrubSpeed = speed; }

    bool InitReadAccess();
    bool CanDoTranswrapping();

    // Live clips and clips made so far (process-wide).
    static int LiveCount();

    // The exact-frame indicator of the last frame or audio read: false when
    // it was read I-frame-only or skipped while scrubbing.
    bool mExactFrame = true;
    bool mReaderReady = false;
    std::int32_t mReaderType = 0;
    std::int32_t mVideoOutputId = 0;
    std::int32_t mTimeCodeOutputId = 0;
    std::int32_t mClosedCaptionOutputId = 0;
    std::int32_t mAudioOutputIds[MaxAudioTracks] = {};
    int mAudioOutputCount = 0;
    double mScrubSpeed = 1.0;
    std::unique_ptr<QemQuickTime::Reader> mpReader;

private:
    bool ParseVideoOutput(const void* output);
    bool SetVideoProperties(const void* output);
    bool ParseAudioOutput(const void* output);
    bool ParseTimeCodeOutput(const void* output);
    void ReadTimeCode(std::int64_t absoluteFrame, const char* failedText, const char* queryFailedText,
                      const char* succeededText, bool setErrorBit);
    bool ReadAudioTracks(char* out, std::int64_t first, int count);
    void SetErrorBit(int kind);

    int mInstance = 0;
    char mFormatDescription[16] = {};
    std::uint32_t mVideoCodecType = 0, mAudioCodecType = 0, mVideoVendor = 0, mAudioVendor = 0;
    int mAudioParseErrorKind = 0;
    bool mHasTimeCodeOutput = false;
    bool mLockedByWriter = false;
    bool mMetadataOnly = false;
    bool mAudioValid = false;
    std::int64_t mAudioLargestSampleCount = 0;
    int mTrackChannels[MaxAudioTracks] = {};
    int mTrackBits[MaxAudioTracks] = {};
    bool mTrackLittleEndian[MaxAudioTracks] = {};
    std::uint32_t mClosedCaptionFormat = 0;
    QemCore::Blob mSourceScratch;
    void* mpAncReadBuffer = nullptr;
    int mAncReadBufferAllocated = 0;
    int* mpAncReadBufferFilled = nullptr;
};

// The module's descriptor (row "mov").
const OmekFormatModule& OmekQTFormat();

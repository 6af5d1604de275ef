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
// the movie writer's keys.
//
// Recording (OmekQTWrite.cpp): CreateHeader checks the clip's facts; the
// first PutFrame or SaveAudioFrames creates the movie writer for the codec
// of options "qtvc_type" / "qtvc_vendor" (decimal FourCCs; "qtvc_record=1"
// asks for the native writer) with a video, a timecode, a caption and one
// input per audio track ("qtac_packing", "qtac_packingpreset"). Frames are
// written in order, one PutFrame each; audio arrives as interleaved 32-bit
// samples and goes out a chunk at a time through a cache. EndWriting
// finishes the movie.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"
#include "qemcore/Blob.h"
#include "omek/quicktime/QTWriter.h"

#include <cstdint>
#include <memory>
#include <vector>

class OmekVbi;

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
    // The size of the format-caps record (0, traced, when it cannot be had);
    // FormatCapsRecord() gives its bytes.
    int GetFormatCaps() override;
    // The process-wide format-caps record: tag 'acod', version 1, its size,
    // then the installed codecs as the QuickTime run time lists them. Built
    // on the first call that succeeds; null (traced) while it cannot be.
    static const unsigned char* FormatCapsRecord();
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
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    // Record form: a wrap context that names a source frame travels to the
    // writer with the frame (long-GOP MPEG-2 is then rewrapped).
    bool PutFrame(OmekImage* frame, const QemCore::Raster& raster, const OmekWrapContext* wrap) override;
    bool TakesTranswrappedFrames() const override { return true; }
    bool SaveAudioFrames(std::int64_t position, int frames, int channels, int layout, const int* samples,
                         int size) override;
    bool EndWriting() override;
    // Keeps a copy of the extension header of the next frame to write.
    void SetExtensionHeader(const void* data, int size) override;
    bool GetQemExtensionHeader(char* out, int allocated, int* filled) override;
    void SetScrubSpeed(double speed) override { mScrubSpeed = speed; }

    bool InitReadAccess();
    bool CanDoTranswrapping();

    // Recording.
    bool InitWriteAccess(bool audioOnly);
    bool PopulateWriterInputList(bool audioOnly);
    bool CreateVideoInput();
    bool CreateAudioInputs();
    bool WriteFrame(const char* buffer, int size, std::int64_t frame, int timeCode);
    bool WriteAudioFrames(std::int64_t position, int samples, int channels, int mask, const char* data);
    bool FlushAudioFrames();
    bool PreviewAudioFrames(std::int32_t input, std::int64_t position, int samples, int channels, int mask,
                            char* out, int outSize);
    // Writes samples x trackChannels values of 32-bit samples (stride
    // channels apart) as outBits-bit little-endian samples.
    static bool ExtractAudioFramesForTrack(const std::int32_t* in, int samples, int trackChannels, int stride,
                                           char* out, int outOffset, int outBits, bool keepByteOrder, int* written);
    // The caption extension header of frame frame of the movie read.
    bool ReadClosedCaptions(char* buffer, int* filled, int allocated, std::int64_t frame);
    bool WriteClosedCaptions(const void* header, int headerSize, std::int64_t frame, const char* picture,
                             int pictureSize);

    // The audio cache: a byte ring that never overwrites unread bytes.
    class AudioRing {
    public:
        bool Request(std::int64_t capacity);
        bool Write(const void* data, std::int64_t n);
        // False (with *short set) when fewer than n bytes are filled.
        bool Read(void* out, std::int64_t n, bool* shortRead);
        std::int64_t Filled() const { return mFilled; }
        std::int64_t Capacity() const { return std::int64_t(mBytes.size()); }
        void Reset() { mRead = mWrite = mFilled = 0; }

    private:
        std::vector<char> mBytes;
        std::int64_t mRead = 0, mWrite = 0, mFilled = 0;
    };

    std::unique_ptr<QemQuickTime::Writer> mpWriter;
    QemQuickTime::Writer::Type mWriterType = QemQuickTime::Writer::TypeNone;
    QemQuickTime::Writer::Formats mCodecs;
    bool mWriterReady = false;
    std::int32_t mVideoInputId = 0;
    const OmekWrapContext* mpTranswrapFrameContext = nullptr;  // while the record form of PutFrame runs
    std::int32_t mTimeCodeInputId = 0;
    std::int32_t mClosedCaptionInputId = 0;
    std::int32_t mAudioInputIds[MaxAudioTracks] = {};
    int mAudioInputCount = 0;
    std::int32_t mVideoDurationLimit = 0;
    std::int64_t mFramesWritten = 0;
    std::int64_t mFramesWrittenTotal = 0;
    std::uint32_t mVideoTimeScale = 0, mVideoSampleDuration = 0;
    // Binary codec options for the writer (empty: none).
    std::vector<std::uint8_t> mCodecOptionBytes;
    // audio of a recording
    AudioRing mAudioCache;
    std::int64_t mAudioSampleOffset = -1;
    std::int64_t mAudioSamplesWritten = 0;
    std::int64_t mAudioChunksWritten = 0;
    int mSaveMask = -1;
    int mSaveChannels = 0;
    int mDelayedCalls = 0;
    bool mFirstVideoSeen = false;
    QemCore::Blob mAudioWriteScratch, mExportScratch, mMergeScratch;
    // captions of a recording
    int mClosedCaptionTrackType = 708;
    bool mForceClosedCaptions = false;
    std::vector<char> mExtensionHeader;
    std::shared_ptr<OmekVbi> mspVbi;
    QemCore::Blob mVbiScratchRgba16, mVbiScratchYuv8;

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
    // The sound lined up with the pictures: sound sample 0 of the clip plays
    // at the movie time of the first picture; of audio track t it is the
    // track's timeline sample mTrackShift[t] + 1 (a negative shift: the
    // track starts later, silence comes first).
    double mTrackStart[MaxAudioTracks] = {};
    std::int64_t mTrackSamples[MaxAudioTracks] = {};
    std::int64_t mTrackShift[MaxAudioTracks] = {};
    bool mTrackShiftsEqual = true;
    std::uint32_t mClosedCaptionFormat = 0;
    QemCore::Blob mSourceScratch;
    void* mpAncReadBuffer = nullptr;
    int mAncReadBufferAllocated = 0;
    int* mpAncReadBufferFilled = nullptr;
};

// The module's descriptor (row "mov").
const OmekFormatModule& OmekQTFormat();

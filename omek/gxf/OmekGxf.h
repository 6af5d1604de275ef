// OmekGxf (type "gxf", key "GXF"): GXF files (SMPTE 360M) with MPEG-2 or DV
// video, PCM audio (one channel per track), time code and ancillary data.
// The clip holds the clip-level checks, the class-wide settings of the
// "[GXF-FILEFORMAT]" section and the audio-per-frame arithmetic; the file
// work is done by one owned OmekGxfImp. Opening parses the file once per
// clip object; later AnalyzeHeader calls restore the facts found then.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"

#include <cstdint>
#include <memory>

class OmekGxfImp;

// Where a writer hands its compressed frames instead of writing a file.
class OmekCompressedFrameSink {
public:
    virtual ~OmekCompressedFrameSink() = default;
    virtual bool PutCompressedFrame(const void* data, int size, int allocated) = 0;
};

class OmekGxf : public OmekIoExProp {
public:
    OmekGxf();
    ~OmekGxf() override;

    bool GetCapability(unsigned index, const char** line) override;
    bool IsClonable() override { return false; }
    void SetExtensionHeader(const void* data, int size) override;
    int FrameDiskSize() override { return mDataSize; }
    const char* GetTypeKey() override { return "GXF"; }
    bool GetVideoSubformat(char* out, int allocated) override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int size, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    // Record form: a wrap context that names a source frame is what the
    // MPEG-2 path rewraps from while the frame is written.
    bool PutFrame(OmekImage* frame, const QemCore::Raster& raster, const OmekWrapContext* wrap) override;
    bool TakesTranswrappedFrames() const override { return true; }
    bool LoadAudioFrames(std::int64_t start, int samples, char* buffer, int allocated, int* offset,
                         int* filled) override;
    bool IsInterleaved() override { return true; }
    // Finishes the recording (its last packets, map, UMF, field locator
    // table and end of stream on the disk); false, with the clip's error
    // message saying why, when a write of the recording failed, now or
    // before. Without a recording: true.
    bool EndWriting() override;
    bool SaveAudioFrames(std::int64_t start, int samples, int channels, int stride, const int* buffer,
                         int allocated) override;
    bool GetAudioEditUnit(OmekSound& sound, int reserved, std::int64_t frame, int flags) override;
    bool PutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int first, int second) override;
    OmekSoundProps* GetSoundProps(OmekSoundProps* out, int samples) override;
    bool SetExtensionHeaderBuffer(void* buffer, int allocated, int* filled) override;
    bool IsSupportingQemExtensionHeader() override { return true; }
    bool GetQemExtensionHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;
    // Accepted for MPEG-2 and DV pixel types: the writer then writes no file.
    bool SetCompressedFrameSink(const std::shared_ptr<OmekCompressedFrameSink>& sink);

    // The first audio sample of video frame n and the samples of frame n.
    std::int64_t AudioSampleFrame(std::int64_t n);
    int AudioSampleFrames(std::int64_t n);

    // The "[GXF-FILEFORMAT]" section and its switches.
    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
    static void ResetSettings();
    static bool mMarkOutIsExclusive;
    static bool mWriteStripedTimeCode;
    static bool mFinalizeAllMapPackets;
    static bool mMpegHeadAndTailWrappingEnabled;
    static bool mWriteSdAncPacketsEnabled;

    // Makes the writer when there is none yet (under the clip's lock).
    bool EnsureWriter();
    // The frame the base asks for (OpenFrame), relative to the clip start.
    int CurrentFrame() const { return mOpenFrameId; }
    // The length of the file; for a clip without an open file whose cache
    // wraps the file's bytes in memory, the end of those bytes.
    bool FileLength(std::int64_t* length);

    std::unique_ptr<OmekGxfImp> mpImp;
    const void* mpPutExtensionHeader = nullptr; // for the next frame written
    int mPutExtensionHeaderSize = 0;
    void* mpExtensionHeaderBuffer = nullptr; // ancillary data of every frame read
    int mExtensionHeaderBufferCapacity = 0;
    int* mpExtensionHeaderFilled = nullptr;
    bool mHeaderParsed = false;
    struct SavedFacts {
        int pixel = 0, matrix = 0, range = 0, fieldDominance = 0, fields = 0;
        ProcessingCoreFramework::ColorFormat colorFormat;
    } mSavedHeaderFacts;
    int mVideoTrackCount = 0;
    std::shared_ptr<OmekCompressedFrameSink> mpCompressedFrameSink;
    // The source of the compressed frame being written through the record
    // form of PutFrame; null otherwise.
    const OmekWrapContext* mpWrapContext = nullptr;
    bool mWrittenFlag = false; // the writer wrote the head of the file
    bool mEndFailed = false;   // the end of writing failed: later ends fail too
    PlaySettings mScrubbing;        // set by players while scrubbing
    bool mGetFrameAccurate = true;  // the last frame delivered is the one asked for
    bool mFrameIsCompressed = false;
};

// The module's descriptor (row "gxf").
const OmekFormatModule& OmekGxfFormat();

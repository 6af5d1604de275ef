// OmekFreeMxf: the MXF reader over the system's own MXF library (type
// "freemxf", key "FREEMXF"), the first reader automatic opening tries for
// MXF files. It presents one OP1a or OP-Atom file as a clip: the header
// analysis opens the file through the MXF library's reader and publishes
// the picture, sound and identification facts; frames are read as stored
// or decoded (H.264, AVC-Intra, XAVC). The essence work is its
// implementation object's (FreeMxfImp), made by the first analysis.
//
// Its descriptor carries the ladder of MXF readers: the FreeMxf reader
// (also as an audio clip), the VIVEv reader and the type it detected, the
// Sony SDK reader.
//
// Its settings section "[FREEMXFLIB-FILEFORMAT]" (OmekFreeMxfSettings.h);
// "imx_bottom_first_display" (integer, on when not 0; off by default) keeps
// the clip list reader from forcing IMX clips to top field first (kept in
// OmekIoSettings, which the clip list reader reads).
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"
#include "pcf/pcf/ColorFormat.h"

#include <memory>

class FreeMxfImp;

class OmekFreeMxf : public OmekIoExProp {
public:
    // The file's essence lies in component files of an AS-02 bundle.
    static constexpr int MxfFileTypeAs02Version = 14;

    OmekFreeMxf();
    ~OmekFreeMxf() override;

    // The MXF file type the reader found; 0 without a reader.
    int GetMxfFileType() const;
    // The clip's separate audio file was missing when it was opened.
    bool IsAudioFileMissing() const { return mAudioFileMissing; }
    // Whether the file the reader read (opened or not) describes pictures:
    // a picture track of its material package or a picture descriptor.
    bool HoldsPictures() const;
    // Whether the file the reader read (opened or not) has the footer
    // partition its header names: its writer got to its end. False when
    // it has none or the reader read no header.
    bool EndsWithFooter();

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

    int GetX() override { return mDisplayX; }
    int GetY() override { return mDisplayY; }
    int GetSampling() override;
    const unsigned char* GetMxfInfoIdA() override;
    const char* GetTypeKey() override { return "FREEMXF"; }
    bool GetVideoSubformat(char* out, int allocated) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    using OmekIo::LoadAudioFrames;
    bool Suspend(bool first, bool second) override;
    bool SetExtensionHeaderBuffer(void* buffer, int allocated, int* filled) override;
    bool GetAudioEditUnit(OmekSound& sound, int reserved, std::int64_t frame, int flags) override;
    bool IsEssenceDataComplete() override;
    // Descriptive metadata of P2 and XDCAM HD files from their XML side
    // file, published as clip properties.
    bool GetDescriptiveMetadata();
    // The separate sound files of an OP-Atom video file (OP-Atom, P2 or
    // GFCam naming): the channel count and the facts of the first file;
    // false when none is found.
    bool ScanAudioFiles();
    // The naming rules of the sound files: those of the toolkit modules,
    // which stand above this module, installed by the module list. Each
    // takes a video file name and gives the name of sound file (or channel)
    // index; the OP-Atom rule answers only for an existing file.
    struct AudioFileNaming {
        bool (*opAtom)(std::string& path, int index) = nullptr;
        bool (*p2)(std::string& path, int channel) = nullptr;
        bool (*gfcam)(std::string& path, int index) = nullptr;
    };
    static void SetAudioFileNaming(const AudioFileNaming& naming);
    void TakeAudioFacts(const OmekIo& audio);
    bool TakeAudioFactsOfCardFile(const std::string& name);
    bool GetDescriptiveMetadataP2();
    bool GetDescriptiveMetadataXDCamHD();
    // Value of a property element (or attribute) under a parent element,
    // found by plain text search; out holds kXmlPropertySize bytes.
    static constexpr std::size_t kXmlPropertySize = 1024;
    static bool ExtractXMLProperty(const char* text, const char* property, const char* parent, char* out);
    bool GetQemExtensionHeader(char* out, int allocated, int* filled) override;
    // The timed-text document and its ancillary resources (by a part of
    // their ID text) of a subtitle file.
    bool GetTimedTextResource(std::string& document) override;
    bool GetAncillaryResource(void* out, unsigned* filled, int allocated, const char* id) override;
    bool AppendReopenOptions(const char* options, std::string& reopenOptions) override;

    FreeMxfImp* Imp() const { return mpImp.get(); }

    // Members of the clip module (see FreeMxfImp, which fills most of them).
    bool mMetadataOnly = false;
    bool mAudioScanFailed = false;
    // The file is a timed-text file whose descriptor was read.
    bool mHasSubtitles = false;
    int mDisplayX = 0;
    int mDisplayY = 0;
    bool mUpscaled = false;
    bool mSpannedClip = false;
    bool mUpdateDurationGrowingFile = false;
    int mVideoTrackCount = 0;
    int mSubtitleTrackCount = 0;
    // The frame last delivered is compressed essence as stored.
    bool mFrameCompressed = false;
    // The picture delivered is the frame asked for (not a key frame shown
    // while scrubbing).
    bool mExactFrame = true;
    // The play speed a meta clip handed over (1.0 by default).
    double mScrubSpeed = 1.0;
    void SetScrubSpeed(double speed) override { mScrubSpeed = speed; }
    const int mInt;

protected:
    int mMxfFileType = 0;
    bool mAudioFileMissing = false;
    bool mHoldsPictures = false;  // HoldsPictures without a reader

private:
    // Properties found at the first analysis, put back at every later one.
    struct SavedProperties {
        bool saved = false;
        int pixel = 0;
        int matrix = 0;
        int range = 0;
        int fieldDominance = 0;
        int fields = 0;
        ProcessingCoreFramework::ColorFormat colorFormat;
    };
    void PublishXmlRows(const char* text, const void* rows, int count);
    void SaveProperties();
    void RestoreProperties();
    bool Refuse(const char* text, const char* message, int errorBits = 0);

    SavedProperties mSaved;
    std::unique_ptr<FreeMxfImp> mpImp;
    void* mpExtensionHeader = nullptr;
    int mExtensionHeaderAllocated = 0;
    int* mpExtensionHeaderFilled = nullptr;
};

// The module's descriptor (row "freemxf"): the reader, its settings section
// and their reset, the AS-02 bundle retry and the ladder of MXF readers.
const OmekFormatModule& OmekFreeMxfFormat();

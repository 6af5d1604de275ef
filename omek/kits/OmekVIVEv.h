// OmekVIVEv: MXF writers over the VIVEv MXF kit (platform/sdk/vivev). Eleven
// variant classes each fix one MXF flavour, the "file type":
//
//   1 OmekVIVEvDNxHD        "opencubemxftk"      Avid OP-Atom
//   2 OmekVIVEvXDCamIMX     "xdcamimxmxftk"      XDCAM IMX (D-10)
//   3 OmekVIVEvXDCamHD      "xdcamhdmxftk"       XDCAM HD
//   4 OmekVIVEvP2           "p2vivev"            P2 card
//   5 OmekVIVEvXDCamDV      "xdcamdvmxftk"       XDCAM DV
//   6 OmekVIVEvOP1aDNxHD    "op1adnxhdmxftk"     OP1a DNxHD
//   7 OmekVIVEvOP1aDVCPro   "op1advcpromxftk"    OP1a DV / DVCPRO
//   8 (no class)            "op1aas02vivev"      AS-02 (name only)
//   9 OmekVIVEvOP1aXDCamEX  (no name)            OP1a XDCAM EX
//  10 OmekVIVEvOP1aAVCIntra "op1aavcintramxftk"  OP1a AVC-Intra
//  11 OmekVIVEvOP1aJp2k     "op1ajp2kmxftk"      OP1a JPEG 2000
//  12 OmekVIVEvOP1aMPEG2    "op1ampeg2vivev"     OP1a MPEG-2 4:2:2
//
// The family writes only: AnalyzeHeader refuses every file (MXF files are
// read by "freemxf"). Which of this family and the "freemxf" writers takes
// the shared XDCAM IMX, XDCAM DV, XDCAM HD and OP1a AVC-Intra names is the
// registry's rule (omek/io/OmekFileFormatTable.cpp, USENEWMXFWRITER and
// LEGACYMXFWRITER); GetTypeKey follows the same variables.
//
// Settings section "[VIVEV-FILEFORMAT]" (process-wide, VIVEvSettings).
// Frames and sound go through the kit adapters (VIVEvImp); the clip's files
// are finished when it is destroyed.
#pragma once

#include "omek/io/OmekClipNames.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class VIVEvImp;

// The settings of "[VIVEV-FILEFORMAT]".
struct VIVEvSettings {
    std::string model;  // at most 29 characters
    bool ignoreTcGap = false;
    bool read = true;
    bool discontinuousTc = true;
    bool op1aDnxhdEnableAnc = true;
    bool op1aDvcproEnableAnc = true;
    bool op1aAvcIntraEnableAnc = true;
    bool xdcamHdEnableAnc = true;
    bool op1aMpeg2EnableAnc = true;
    bool op1aXdcamExEnableAnc = true;
    bool op1aJp2kEnableAnc = true;
    bool op1aAvcIntraEnableXtCompatibility = false;
    int maxTcGap = 1000;  // 0..1000
    bool xdcamHdHeadAndTailWrappingEnabled = true;
    bool transcodingBypassScaler = false;
};
VIVEvSettings& GlobalVIVEvSettings();

class OmekVIVEv : public OmekIo {
public:
    enum FileType : unsigned {
        TypeAvidOpAtom = 1,
        TypeXdcamImx = 2,
        TypeXdcamHd = 3,
        TypeP2 = 4,
        TypeXdcamDv = 5,
        TypeOp1aDnxhd = 6,
        TypeOp1aDvcpro = 7,
        TypeOp1aAs02 = 8,
        TypeOp1aXdcamEx = 9,
        TypeOp1aAvcIntra = 10,
        TypeOp1aJp2k = 11,
        TypeOp1aMpeg2 = 12,
    };

    explicit OmekVIVEv(unsigned fileType = 0);
    ~OmekVIVEv() override;

    unsigned GetFileType() const { return mFileType; }

    // The registry type name of a file type; empty, with a trace line, for a
    // number without one (9 among them).
    static std::string FileType2String(int fileType);
    // The same as a constant text ("" for a number without one).
    static const char* FileTypeName(int fileType);

    // File types detected when a file was opened; 0 when none (reading is
    // off, so they stay 0).
    int GetDetectedVideoFileType() const { return mDetectedVideoFileType; }
    int GetDetectedAudioFileType() const { return mDetectedAudioFileType; }

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
    static void ResetSettings();

    // Process-wide kit start and end, counted per user; the kit is closed
    // (and started again) only when errors are pending at the last end.
    static bool InitVIVEv();
    static bool CloseVIVEv();
    // Writes every error the kit's error handler holds into the log.
    static void LogVivEvErrors();
    static int VIVEvUserCount();
    static bool VIVEvInitialized();

    // File names of cards and companion files (OmekVIVEvNames.cpp). Where a
    // check flag is given, true answers whether the file exists.
    // The names of P2 video and sound, Avid OP-Atom and GFCam files are the
    // media I/O core's (OmekClipNames); these forward to them.
    static bool GetP2BaseName(std::string& base, const unsigned char uuid[16])
    {
        return OmekClipNames::GetP2BaseName(base, uuid);
    }
    static bool CreateP2VideoFileName(std::string& path, std::string& cardName, std::string& uuid, bool generate)
    {
        return OmekClipNames::CreateP2VideoFileName(path, cardName, uuid, generate);
    }
    static bool CreateP2AudioFileName(std::string& path, int channel)
    {
        return OmekClipNames::CreateP2AudioFileName(path, channel);
    }
    static bool CreateP2LastClipFileName(std::string& name, const std::string& videoPath, bool check);
    static bool CreateP2IconFileName(std::string& name, const std::string& videoPath, bool check);
    static bool CreateP2XMLFileName(std::string& name, const std::string& videoPath, bool check);
    static bool CreateXDCamMetadataFileName(std::string& name, const std::string& videoPath, bool check);
    static bool CreateAvidOpAtomAudioFileName(std::string& path, int index, bool check)
    {
        return OmekClipNames::CreateAvidOpAtomAudioFileName(path, index, check);
    }
    static bool CreateAdditionalFileName(std::string& path, int index);
    static bool CreateAdditionalFileName(std::string& name, const std::string& expression, bool ignoreCase,
                                         const std::vector<std::string>& templates, const std::string& source,
                                         bool check)
    {
        return OmekClipNames::CreateAdditionalFileName(name, expression, ignoreCase, templates, source, check);
    }
    static bool IsGFCamFileName(const std::string& path) { return OmekClipNames::IsGFCamFileName(path); }
    static bool CreateGFCamAudioFileName(std::string& path, int index)
    {
        return OmekClipNames::CreateGFCamAudioFileName(path, index);
    }
    static bool CreateOpAtomAudioFileName(std::string& path, int index)
    {
        return OmekClipNames::CreateOpAtomAudioFileName(path, index);
    }
    // The name of a clip-metadata tag id ("TagAvidTapeName" for 139); empty
    // for an unknown id.
    static std::string GetMetadataTagName(std::int32_t tag);
    // Card finishing at clip close: LASTCLIP.TXT beside CONTENTS, and the
    // identification items of the card's MXF files.
    bool CreateP2LastClipFile();
    bool PatchP2MxfFiles();
    bool PatchP2MxfFileForAvidCompatible(const std::string& path, bool isVideo);
    void SetP2VideoPath(const std::string& path, const std::string& base)
    {
        mP2VideoPath = path;
        mP2BaseName = base;
    }

    // Sound towards the adapter: one block per channel (file types 1, 3, 4,
    // 5, 7, 9, 12) or interleaved.
    bool IsPlanarAudio() const;
    // Whether the clip writes sound of its own: it has channels and its
    // essence type names sound or, without an essence type, it is a sound
    // clip or its channels were asked for (option "channels" or set before
    // the header) rather than the flavour's default. A video clip keeps
    // mHasAudio clear once its options are read, so the flag alone does
    // not say it.
    bool CarriesSound() const;

    // OmekIo
    bool GetCapability(unsigned index, const char** line) override;
    const char* GetTypeKey() override;
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool SupportedAudioBits(const int** list, int* count) override;
    int GetX() override { return -1; }
    int GetY() override { return -1; }
    int FrameDiskSize() override;
    bool GetVideoSubformat(char* out, int allocated) override;
    OmekSoundProps* GetSoundProps(OmekSoundProps* out, int samples) override;
    void SetExtensionHeader(const void* data, int size) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    // Fixes the video and audio parameters of the file from the options per
    // file type and checks raster and rate (CheckSettings); the audio part
    // runs on the first successful pass only.
    bool CreateHeader() override;
    bool CheckSettings();

    std::int64_t GetExpectedFrameCount() const { return mFrameCount; }
    const std::string& GetReelName() const { return mReelName; }
    const std::string& GetP2Uuid() const { return mP2Uuid; }
    bool GetFrame(OmekImage* frame, int reserved, bool bypassCodec) override;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;

    // Writing: the clip's adapters per flavour, frames and sound handed to
    // them (OmekVIVEvWrite.cpp).
    bool InitImpObject();
    VIVEvImp* GetActiveImp();
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    // The record form: a record that names its source frame is kept for the
    // call (the XDCAM HD adapter rewraps long-GOP frames from it).
    bool PutFrame(OmekImage* frame, const QemCore::Raster& raster, const OmekWrapContext* wrap) override;
    bool TakesTranswrappedFrames() const override { return true; }
    // The source record of the frame being written; null outside the
    // record form or without a source.
    const OmekWrapContext* FrameRecord() const { return mpFrameRecord; }
    // The writer hook: a handle that would take the clip's encoded video
    // instead of the files, for DNxHD, DV, AVC-Intra, IMX and XDCAM HD
    // clips. Nothing hands one over in this system, so the clip writes its
    // files; with a handle set the card's shot, icon and closing steps are
    // left out.
    bool SetEncodeVideoTo(const std::shared_ptr<OmekCallback>& target);
    bool SetTranswrapSource(const std::shared_ptr<OmekCallback>& target) override { return SetEncodeVideoTo(target); }
    bool WritesToEncodeTarget() const { return mEncodeVideoTo != nullptr; }
    bool SaveAudioFrames(std::int64_t position, int samples, int channels, int layout, const int* buffer,
                         int size) override;
    // One ANC packet of the extension header as an MXF ancillary packet
    // record (line, wrapping, coding, count, DID, SDID, data, check byte).
    // The packet's data starts at word `wordOffset` of `header`, which holds
    // `headerBytes` bytes.
    bool PackAuxData(int wordOffset, bool secondField, std::uint32_t tag, const void* header, int headerBytes,
                     std::uint8_t* out, int capacity, int* length) const;
    int GetVideoQualityLevel() const;

    // The P2 clip XML, edited as text (OmekVIVEvP2Xml.cpp): missing clip
    // metadata elements added empty, an empty element removed with its line,
    // an element's content replaced (the value XML-escaped), an element
    // added under its parent (made when missing). Each answers false, with a
    // logged reason, when its anchor is not in the text.
    static bool AddEmptyP2XMLTag(std::string& text);
    static bool DeleteEmptyP2XMLTag(const std::string& tag, std::string& text);
    static bool PatchP2XMLPatchTag(const std::string& tag, const std::string& value, std::string& text);
    static bool PatchP2XMLAddTag(const std::string& tag, const std::string& value, const std::string& parent,
                                 const std::string& grandparent, std::string& text);
    // The whole patch of the clip's XML file at close.
    bool PatchP2XML();
    const std::string& GetP2UserClipName() const { return mP2UserClipName; }
    // The P2 icon (OmekVIVEvIcon.cpp): an icon width x icon height 24-bit
    // BMP of a frame, written into the card's ICON folder. CreateIcon takes
    // the frame decoded (8-bit UYVY for DV formats, v210 for AVC-Intra);
    // CreateIconNew decodes a compressed frame first.
    bool CreateIcon(const void* frame, int size, int width, int height, int iconWidth, int iconHeight);
    bool CreateIconNew(const void* frame, int size, int width, int height, int iconWidth, int iconHeight);
    bool IconWritten() const { return mIconWritten; }
    // Ends the clip's files: the adapters are flushed, their files closed
    // and given back; false, logged, when a file could not be finished (a
    // write of it failed, now or before).
    bool FinishWriting();
    // The end of writing: FinishWriting, with the clip's error message
    // saying why it failed; a clip ended once ends with the same result.
    bool EndWriting() override;

    // The four operations of the family (the AS-02 array is not built). The
    // audio-file discovery serves the read side.
    virtual bool CreateP2VIVEvImpArray();
    virtual bool CreateAvidOpAtomVIVEvImpArray();
    virtual bool CreateAS02VIVEvImpArray();
    virtual bool DiscoverAudioFiles();

    // The clip's adapters (one, or for Avid OP-Atom and P2 one per essence
    // file, the video file first) and the lock each write attempt holds.
    std::vector<std::unique_ptr<VIVEvImp>>& Imps() { return mImps; }
    // Recursive: a silent frame holds it across its writes, each of which
    // takes it again.
    std::recursive_mutex& WriteLock() { return mWriteLock; }
    // The card root of a P2 clip: the folder above CONTENTS of the video
    // file, else the video file's folder.
    std::string P2CardRoot() const;
    const unsigned char* P2UuidBytes() const { return mP2UuidBytes; }
    std::int64_t GetStartTimecode() const { return mStartTimecode; }
    void SetStartTimecode(std::int64_t word) { mStartTimecode = word; }

protected:
    friend class VIVEvImp;
    std::recursive_mutex mWriteLock;
    // Where the clip's sound goes next (samples); negative before the
    // first sound write.
    std::int64_t mSoundWriteOffset = 0;
    // The last valid source timecode, standing in for an invalid one.
    int mFallbackTimecode = -1;
    std::vector<std::unique_ptr<VIVEvImp>> mImps;
    unsigned mFileType = 0;
    int mDetectedVideoFileType = 0;
    int mDetectedAudioFileType = 0;
    std::string mExtensionHeader;
    int mMonoChannel = -1;
    std::int64_t mStartTimecode = -1;
    std::int64_t mFrameCount = 0;
    std::string mReelName;
    std::string mP2Uuid;
    unsigned char mP2UuidBytes[16] = {};
    bool mAudioEvaluated = false;
    bool mChannelsGiven = false;
    std::string mP2VideoPath;
    std::string mP2BaseName;
    std::string mP2UserClipName;
    bool mIconWritten = false;
    const OmekWrapContext* mpFrameRecord = nullptr;
    // The sound of a SaveAudioFrames call in the stored format, reused.
    std::vector<std::uint8_t> mSoundScratch;
    void ConvertSound(std::uint8_t* out, const int* in, int samples, int channels, int clipChannels, int bps,
                      bool planar) const;
    std::shared_ptr<OmekCallback> mEncodeVideoTo;
    bool mEndFailed = false;  // the end of writing failed

private:
    static bool ParseConfigLine(const char* line);
    bool CreateHeaderVideo();
    bool CreateHeaderAudio();
    bool Fail(int line, const char* condition, const char* message = nullptr);
};

#define OMEK_VIVEV_CLASS(Name, Type)                      \
    class Name : public OmekVIVEv {                       \
    public:                                               \
        Name() : OmekVIVEv(OmekVIVEv::Type) {}            \
    };
OMEK_VIVEV_CLASS(OmekVIVEvDNxHD, TypeAvidOpAtom)
OMEK_VIVEV_CLASS(OmekVIVEvXDCamIMX, TypeXdcamImx)
OMEK_VIVEV_CLASS(OmekVIVEvXDCamHD, TypeXdcamHd)
OMEK_VIVEV_CLASS(OmekVIVEvP2, TypeP2)
OMEK_VIVEV_CLASS(OmekVIVEvXDCamDV, TypeXdcamDv)
OMEK_VIVEV_CLASS(OmekVIVEvOP1aDNxHD, TypeOp1aDnxhd)
OMEK_VIVEV_CLASS(OmekVIVEvOP1aDVCPro, TypeOp1aDvcpro)
OMEK_VIVEV_CLASS(OmekVIVEvOP1aXDCamEX, TypeOp1aXdcamEx)
OMEK_VIVEV_CLASS(OmekVIVEvOP1aAVCIntra, TypeOp1aAvcIntra)
OMEK_VIVEV_CLASS(OmekVIVEvOP1aJp2k, TypeOp1aJp2k)
OMEK_VIVEV_CLASS(OmekVIVEvOP1aMPEG2, TypeOp1aMpeg2)
#undef OMEK_VIVEV_CLASS

// The folder of a path, ending in "/" (separators become "/"); empty stays
// empty. DirectoryOfPath returns a path ending in a separator unchanged.
std::string ParentFolderOfPath(const std::string& path);
std::string DirectoryOfPath(const std::string& path);

// The family's descriptors: the settings section and the DNxHD (Avid
// OP-Atom) row, the reader automatic opening asks for the detected file
// type; and the descriptors of the other ten rows, in file type order.
const OmekFormatModule& OmekVIVEvFormat();
const OmekFormatModule& OmekVIVEvXDCamIMXFormat();
const OmekFormatModule& OmekVIVEvXDCamHDFormat();
const OmekFormatModule& OmekVIVEvP2Format();
const OmekFormatModule& OmekVIVEvXDCamDVFormat();
const OmekFormatModule& OmekVIVEvOP1aDNxHDFormat();
const OmekFormatModule& OmekVIVEvOP1aDVCProFormat();
const OmekFormatModule& OmekVIVEvOP1aXDCamEXFormat();
const OmekFormatModule& OmekVIVEvOP1aAVCIntraFormat();
const OmekFormatModule& OmekVIVEvOP1aJp2kFormat();
const OmekFormatModule& OmekVIVEvOP1aMPEG2Format();

// The MXF reader: opens one existing MXF file, turns its header metadata
// into a flat description (operational pattern, file flavour, video type,
// picture geometry, sound tracks, durations, packages, identification)
// and sets up the body and generic-container readers with the library's
// read handlers, through which the caller reads frames and sound.
//
// Calling order: construct; optionally set mDefaultDurationHours,
// mKeep1440, mSystemItemsEnabled, mEstimateFrameCount; Open; OpenVideo
// and/or OpenAudio; InitVideoDataHandlers and/or InitAudioDataHandlers (or
// InitSystemItemDataHandler alone); reads; UpdateIndexTable whenever an
// edit unit beyond the known index is wanted.
#pragma once

#include "libqemmxf/MxfDataHandlers.h"
#include "platform/mxflib/GCReader.h"
#include "platform/mxflib/Index.h"
#include "platform/mxflib/Metadata.h"
#include "platform/mxflib/QEMMXFFile.h"

#include <string>
#include <vector>

#define QEMMXF_MAX_AUDIO_TRACKS 32
#define QEMMXF_MAX_DESCRIPTORS 34

namespace QemMxf {

// Operational pattern codes.
enum { OpUnknown = 0, OpAtom = 1, Op1a = 2, Op1b = 3 };

// Descriptor kinds of mEssenceDescriptorArray.
enum DescriptorKind {
    DescriptorNone = 0,
    DescriptorGenericPicture = 1,
    DescriptorMpeg2Video = 2,
    DescriptorCdci = 3,
    DescriptorRgba = 4,
    DescriptorGenericSound = 6,
    DescriptorWave = 7,
    DescriptorAes3 = 8,
    DescriptorAnc = 9,
    DescriptorMpegAudio = 11,
    DescriptorTimedText = 12,
};

struct EssenceDescriptorEntry {
    mxflib::MDObjectPtr Descriptor;
    int Kind = 0;
    bool IsPicture = false;
    bool IsSound = false;
};

struct AudioTrackDescription {
    mxflib::UInt32 mTrackID = 0;
    mxflib::UInt32 mTrackNumber = 0;
    int mChannels = 0;
    double mFrequency = 0;
    int mBits = 0;
};

struct SpannedClipInfo {
    bool IsSpanned = false;
    int TotalDuration = 0;
    int LastPartDuration = 0;
    int Offset = 0;
};

struct SoundSummary {
    double SamplingRate = 48000.0;
    int ChannelCount = 0;
    int Bits = 0;
    mxflib::Int64 OpenAudioFrameCount = -1;
    mxflib::Int64 CurrentAudioFrameCount = -1;
};

// Type families of MxflibVideoType.
inline bool IsXdcamHdType(int t) { return t >= 2 && t <= 5; }
inline bool IsImxType(int t) { return t >= 13 && t <= 15; }
inline bool IsDnxhdType(int t) { return t >= 16 && t <= 27; }
inline bool IsDvType(int t) { return t >= 9 && t <= 12; }
inline bool IsAvcIntraType(int t) { return t >= 6 && t <= 8; }
inline bool IsJpeg2000Type(int t) { return t >= 32 && t <= 37; }

class MxfReader {
public:
    bool mEstimateFrameCount = false;
    bool mKeep1440 = false;
    bool mSystemItemsEnabled = true;
    mxflib::UInt8 mPictureEssenceCodingUL[16] = {};
    int mDefaultDurationHours = 1;
    int mOperationalPattern = 0;
    int mFileType = 0;
    int mVideoType = 0;
    EssenceDescriptorEntry mEssenceDescriptorArray[QEMMXF_MAX_DESCRIPTORS];
    mxflib::QEMMXFFilePtr mpMxfFile;
    mxflib::IndexTablePtr mpTable;
    mxflib::PartitionPtr mpMasterPartition;
    mxflib::MetadataPtr mpMetadata;
    mxflib::PackagePtr mpMaterialPackage;
    mxflib::PackagePtr mpFilePackage;
    mxflib::PackagePtr mpLowLevelSourcePackage;
    // Whether the file package's essence track names the low-level source
    // package (its first SourceClip's SourcePackageID), the StartPosition
    // it names there and the edit rate that position counts in (that of
    // the file package's track).
    bool mLowLevelReferenced = false;
    mxflib::Int64 mLowLevelStart = 0;
    double mLowLevelStartRate = 0;
    mxflib::Int64 mVideoOrigin = 0;
    mxflib::Int64 mDataOrigin = 0;
    int mWrappingType = 0;
    mxflib::Int64 mAudioFrameCount = -1;
    mxflib::Int64 mCurrentAudioFrameCount = -1;
    mxflib::BodyReaderPtr mpBodyParser;
    mxflib::GCReaderPtr mpThisGCReader;
    mxflib::GCReadHandlerPtr mpVideoDataHandler;
    mxflib::GCReadHandlerPtr mpAncDataHandler;
    mxflib::GCReadHandlerPtr mpSystemItemDataHandler;
    mxflib::UInt32 mTrackNumberV = 0;
    mxflib::UInt32 mTrackNumberAnc = 0;
    mxflib::UInt32 mBodySID = 0;
    mxflib::GCReadHandlerPtr mpAudioDataHandlerArray[QEMMXF_MAX_AUDIO_TRACKS];
    std::string mFileName;
    std::string mCompanyName;
    std::string mProductName;
    std::string mTimedTextNamespace;
    double mFrameRate = 0;
    double mAudioEditRate = 0;
    double mAudioSamplingRate = 0;
    int mDuration = -1;
    // The file has no footer partition: a recording that did not end (its
    // disk failed or filled), or one still being written.
    bool mFooterMissing = false;
    int mCurrentFrameCount = -1;
    int mVideoTrackCount = 0;
    int mAudioTrackCount = 0;
    int mSubtitleTrackCount = 0;
    int mVideoDescriptorIndex = 0;
    int mFrameLayout = 1;
    int mX = 1;
    int mY = 1;
    int mStoredWidth = 1;
    int mStoredHeight = 1;
    int mAspectNumeratorTimesY = 0;
    int mAspectDenominatorTimesX = 0;
    int mVideoDeltaIndex = 0;
    bool mIsSpannedClip = false;
    bool mIsUpscaled1440 = false;
    bool mIs16By9 = false;
    bool mHasD10Sound = false;
    bool mAvcProxySoundCoding = false;
    bool mIsBigEndianSound = false;
    // OP1a sound alone (file types 8 and 12) whose essence container label
    // names frame wrapping (an element of its samples in every edit unit),
    // as bmx writes it by default; clip-wrapped otherwise.
    bool mSoundFrameWrapped = false;
    bool mVideoHandlersReady = false;
    bool mAudioHandlersReady = false;
    bool mHasNrtMetadata = false;
    mxflib::UInt8 mMaterialUmid[32] = {};
    mxflib::UInt8 mFileUmid[32] = {};
    mxflib::UInt8 mEssenceContainerUL[16] = {};
    AudioTrackDescription mAudioTrackDescriptions[QEMMXF_MAX_AUDIO_TRACKS];
    SpannedClipInfo mSpannedClipInfo;
    SoundSummary mSoundSummary;

    explicit MxfReader(const std::string& fileName);
    ~MxfReader();
    MxfReader(const MxfReader&) = delete;
    MxfReader& operator=(const MxfReader&) = delete;

    // Opening and the file model.
    bool Open(const std::string& options, bool readOnly);
    bool ParseDescriptor(const mxflib::MDObjectPtr& descriptor);
    bool IsAS02VersionFile();
    bool HasNonRealTimeMetadata();
    std::string GetReelName();
    // Whether the file describes picture essence: a picture track in its
    // material package, or a picture descriptor in the file package
    // (whether or not the pictures are in this file or can be read).
    bool HoldsPictures() const;

    mxflib::QEMMXFFilePtr GetMxfFile() const { return mpMxfFile; }
    mxflib::IndexTablePtr GetIndexTable() const { return mpTable; }
    mxflib::PartitionPtr GetMasterPartition() const { return mpMasterPartition; }
    mxflib::BodyReaderPtr GetBodyParser() const { return mpBodyParser; }
    mxflib::GCReaderPtr GetGCReader() const { return mpThisGCReader; }
    mxflib::GCReadHandlerPtr GetAudioDataHandler(int track) const;
    mxflib::GCReadHandlerPtr GetVideoDataHandler() const { return mpVideoDataHandler; }
    mxflib::GCReadHandlerPtr GetAncDataHandler() const { return mpAncDataHandler; }
    mxflib::GCReadHandlerPtr GetSystemItemDataHandler() const { return mpSystemItemDataHandler; }
    mxflib::MetadataPtr GetMetadata() const { return mpMetadata; }
    mxflib::PackagePtr GetMaterialPackage() const { return mpMaterialPackage; }
    mxflib::PackagePtr GetFilePackage() const { return mpFilePackage; }
    mxflib::PackagePtr GetLowLevelSourcePackage() const { return mpLowLevelSourcePackage; }
    int GetWrappingType() const { return mWrappingType; }
    std::string GetCompanyName() const { return mCompanyName; }
    SpannedClipInfo GetSpannedClipInfo() const { return mSpannedClipInfo; }
    AudioTrackDescription GetAudioTrackDescription(int track) const;
    EssenceDescriptorEntry GetEssenceDescriptor(int index) const;
    std::string GetMaterialUmidText() const;
    std::string GetFileUmidText() const;

    // Picture side and file flavour.
    bool OpenVideo();
    void IndicateMpeg2VideoType(bool& bitRateNotFound);
    int GetJpeg2000ComponentBits();
    void DetermineWrappingType(bool forSound);
    bool IsP2StyleMxf();
    bool IsGFCamStyleMxf();

    // Sound side.
    bool OpenAudio();
    bool FillAudioTrackDescription(const mxflib::MDObjectPtr& descriptor);
    // Whether the sound's essence container label (the descriptor's, else
    // the first sound mapping the Preface lists) names frame wrapping.
    bool SoundLabelledFrameWrapped(const mxflib::MDObjectPtr& descriptor);

    // Durations, growing files and index tables.
    bool ParseFooterPartition(bool picture);
    int EstimateFrameCount();
    int EstimateFrameCountTV2(mxflib::Int64 fileSize);
    bool HandleSpannedClip();
    int GetVideoFrameSize();
    bool UpdateIndexTable(mxflib::Position wantedEditUnit, bool getFromNextPartition, int cbrFrameSize);

    // Body reader and read handlers.
    bool GetBodySID(mxflib::UInt32& out);
    bool InitVideoDataHandlers();
    bool InitAudioDataHandlers();
    bool InitSystemItemDataHandler();
    bool HasSystemItems() const;

    // The duration step that ends OpenVideo (picture) and OpenAudio:
    // footer check, default duration, frames present now and the estimate.
    void DurationStep(bool picture);
    // The partition the header names as the footer is in the file: the
    // writer got to the end of the file (false when there is none, or no
    // header was read).
    bool FooterPresent();

private:
    // Step of Open: the file package and the low-level source package of
    // the file's source packages.
    void ChoosePackages(const std::vector<mxflib::PackagePtr>& sources);
    bool MakeBodyAndGCReader(const char* function);
};

} // namespace QemMxf

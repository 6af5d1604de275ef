// bc::ClipParameter: one clip as the channel client handles it, a copyable
// value that playlists, presets, projects, MOS items, queued signals and
// engine commands carry:
// - which files hold its video and audio and their picture and sound
//   properties;
// - which part is used: the user range, the video in and out points
//   (relative to the start index), the tape range, the audio samples;
// - where a recording goes and how its files are named;
// - names, descriptive and extended metadata, its place on a playlist, in
//   the engine's flow playlist and in a MOS running order, and the cached
//   Avid access data of its record path.
//
// The operations are spread over four sources: the value itself
// (ClipParameter.cpp), ranges, lengths and audio channels (ClipRanges.cpp),
// engine option texts and file names (ClipOptions.cpp) and the XML form
// (ClipXml.cpp).
//
// Conventions of the range rules: the start index S is mUserStartIndex when
// it is 0 or more, else mFrameStart; the duration D is GetLength(true), 0
// when not above 0; in' is mVideoInpoint, 0 when negative. Rates not above 0
// make every rate-dependent step do nothing. Index arguments are checked:
// getters answer empty texts, setters ignore a bad index.
#pragma once

#include "broadcast/lib/values/ImportNode.h"
#include "broadcast/lib/values/MosItemRef.h"
#include "qemcore/AudioRoutingConfig.h"
#include "qemcore/MarkerRange.h"
#include "qemcore/OmekOption.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>

class QDomElement;

namespace cms {
class AvidAccessInformation;
}

namespace QemCore {
class Raster;
}

namespace bc {

class ChannelSettings;
class FileFormatOptionsSettings;
class NamePathOptionsData;
class ProxySettings;
class RecordSettings;
class ScalingSettings;

// The extended metadata written into a clip's recorded files: the fields
// and the one that takes the reel name (167: none). The channel worker fills
// it from one file format's entry of the channel's extended-metadata
// settings, which has the same shape.
struct ExtMetadataSelection {
    struct Item {
        std::int32_t mTag = 0;  // clip metadata tag id, 139 .. 164
        bool mVisible = false;  // the field is in use
        QString mValue;
    };
    std::int32_t mDefaultInput = 167;
    bool mEnabled = false;
    QList<Item> mItems;
};

// The scaling filter of the playout's pan-and-zoom effect.
struct ScaleFilter {
    std::int32_t type = 0;
    double sharpness = 0.0;
};

class ClipParameter {
public:
    using MetadataMap = QHash<QString, QString>;

    // Media kinds of GetMediaKind.
    enum MediaKind : std::int32_t { NoMedia = 0, Video = 1, AudioOnly = 2, Container = 3, Still = 4, Linked = 5 };
    // Essence written by a frame replace; 1-3 are also the engine's codes.
    enum ReplaceType : std::int32_t { ReplaceUnknown = 0, ReplaceVideo = 1, ReplaceAudio = 2, ReplaceBoth = 3, ReplaceSubtitle = 4 };

    ClipParameter();
    ClipParameter(const ClipParameter&) = default;
    ClipParameter& operator=(const ClipParameter&) = default;
    // Moves, so that a playlist that reorders or grows moves its items
    // instead of copying every text and list of each.
    ClipParameter(ClipParameter&&) = default;
    ClipParameter& operator=(ClipParameter&&) = default;
    virtual ~ClipParameter();

    // Every member its default again, except mSegments.
    void Reset();

    // The members that describe what plays (see the comparison list in
    // ClipParameter.cpp); doubles compare exactly.
    bool operator==(const ClipParameter& other) const;
    bool operator!=(const ClipParameter& other) const { return !(*this == other); }
    bool EqualsIgnoringVideoRange(const ClipParameter& other) const;

    // ---- Accessors
    QString GetVideoName(int index) const;
    QString GetAudioName(int index) const;
    QString GetRecordPath(int index) const;
    // The list, or one empty text when it is empty.
    QStringList GetVideoNameList() const;
    QStringList GetAudioNameList() const;
    QStringList GetRecordPathList() const;
    QStringList GetProxyPathList() const;
    // A changed list gives the clip a new P2 clip id (mUuid) when the first
    // name has an extension.
    void SetVideoNames(const QStringList& names);
    // Raises mFrame to the start index when it is below it.
    void SetFrameStart(std::int64_t start);
    void SetFrameOffset(std::int32_t offset);
    // Code 0 is stored as "0", 1 as "+4"; other codes store an empty text.
    void SetVideoQualityLevel(std::int32_t code);
    void SetDescriptiveMetadata(const MetadataMap& map) { mDescriptiveMetadata = map; }
    MetadataMap GetDescriptiveMetadata() const { return mDescriptiveMetadata; }
    void SetExtMetadata(const ExtMetadataSelection& selection) { mExtMetadata = selection; }
    QString GetAudioFormat() const { return mAudioFormat; }
    QemCore::AudioRoutingConfig GetAudioRouting() const { return mAudioRouting; }
    OmekFlowUid GetBlackFlowUid() const { return mBlackFlowUid; }
    QString GetVideoQualityLevel() const { return mVideoQualityLevel; }
    std::shared_ptr<ClipParameter> GetTranscodeTarget() const { return mTranscodeTarget; }
    std::shared_ptr<RecordSettings> GetTranscodeSettings() const { return mTranscodeSettings; }
    bool HasActiveAudio() const;
    // The "mxftype" value of mVideoOptions / mAudioOptions; -1 when missing.
    std::int32_t GetVideoMxfType() const;
    std::int32_t GetAudioMxfType() const;

    // Name tables: empty text for a value without a name, 0 for an unknown
    // name.
    static QString GetMxfTypeName(std::int32_t type);
    static QString GetReplaceTypeName(std::int32_t type);
    static std::int32_t ReplaceTypeFromName(const QString& name);
    static QString ContentTypeName(std::int32_t type);
    static std::int32_t ContentTypeFromName(const QString& name);

    // ---- Indexes and lengths (ClipRanges.cpp)
    std::int64_t GetStartIndex(bool applyUserRange) const;
    std::int32_t GetStopIndex(bool applyUserRange) const;
    std::int64_t GetStopFrame(bool applyUserRange) const;
    std::int64_t GetLength(bool applyUserRange) const;
    std::int64_t GetDuration() const;
    std::int32_t GetVideoOutpoint(bool resolve) const;
    std::int32_t GetVideoInOutLength(bool resolve) const;
    std::int64_t ClampToDuration(std::int64_t value) const;
    std::int64_t GetPlayPosition() const;
    std::int32_t FramesToPlayFrames(std::int32_t frames) const;
    std::int32_t PlayFramesToFrames(std::int32_t frames) const;

    // ---- Ranges
    void NormalizeVideoRange();
    void ApplyVtrRangeToVideo();
    void ApplyVideoRangeToFile(const ChannelSettings& channel);
    void LimitAudioToVideo(const ChannelSettings& channel);
    void AdjustLengths(double frameRate, double sampleRate);
    bool IsAudioVideoLengthConsistent(double frameRate, double sampleRate) const;
    void ComputeTranscodeAudioCount();

    // ---- Audio channels (bits 0-15 count)
    void SetAudioChannelMask(std::int32_t mask);
    void SetAudioChannelCount(std::int32_t count);
    void SetAudioChannels(std::uint32_t mask);
    void SetActiveAudioOutputs(std::uint32_t mask);
    std::int32_t GetActiveAudioChannelCount() const;

    // ---- Kind, description, name
    std::int32_t GetMediaKind() const;
    std::int32_t GetFlowMediaKind() const;
    bool IsVideoOpAtom() const;
    bool IsAudioOpAtom() const;
    bool IsAudioPerChannelFiles() const;
    QString GetVideoFormatDescription() const;
    QString GetAudioFormatDescription() const;
    QString GetFormatDescription() const;
    void UpdateClipNameFromFiles();
    double GetAspectRatio() const;

    // ---- Settings into the clip
    void ApplyRecordSettings(const RecordSettings& settings);
    void ComputeScaleToChannel(const ScalingSettings& scaling, const ChannelSettings& channel);
    void ComputeScaleToRecordRaster(const ChannelSettings& channel, const RecordSettings& record);

    // ---- Engine options (ClipOptions.cpp)
    QString BuildVideoOptions(bool forCreate, const FileFormatOptionsSettings& formatOptions, bool transformSource,
                              bool fileRangeApplied, bool withEssence) const;
    QString BuildAudioOptions(bool forCreate, std::int32_t outputChannel) const;
    QString BuildPlayRangeOptions() const;
    QString BuildScaleOptions(const ScaleFilter& filter) const;
    void AddDescriptiveMetadataOmekOption(QString& text) const;

    // ---- Engine file names
    QString BuildVideoFileName(const QString& name, bool forRecord) const;
    QString GetEngineVideoFileName(int index, bool forRecord, bool raw) const;
    QString BuildAudioFileName(const QString& audioName, const QString& videoName, bool forRecord,
                               std::int32_t channel) const;
    QString GetEngineAudioFileName(int index, bool forRecord, std::int32_t channel, bool raw) const;
    QString GetFirstFrameFileName(int index) const;
    void SanitizeRecordFileName();
    void IncrementFileNameCounter();
    QString GetNumberedNameBase(const NamePathOptionsData& naming) const;
    QString GetRecordFileName(const NamePathOptionsData& naming, bool chunked) const;
    QString GetRecordFilePath(int index, const NamePathOptionsData& naming, bool chunked) const;
    QString GetProxyFilePath(int index, const ProxySettings& proxy, const NamePathOptionsData& naming,
                             bool placeholderName) const;

    // ---- XML form (ClipXml.cpp)
    void ToXml(QDomElement& element) const;
    void FromXml(const QDomElement& element);

    // ---- Members, with their defaults
    bool mScanned;
    QString mClipName;
    QString mDescription;
    QString mComment;
    double mSpeed;        // 1.0; not above 0: no speed given
    double mSpeedFactor;  // 1.0; not above 0 counts as 1
    std::int32_t mEngineId;        // -1
    std::int32_t mUserStartIndex;  // -1: unset
    std::int32_t mUserStopIndex;   // -1; 0 or less: unset
    std::int32_t mContentType;     // 15 (Prg)
    std::int32_t mTimelineStart;   // -1
    std::int32_t mTimelineEnd;     // -1
    std::int32_t mEventNumber;     // -1
    QString mReel;
    QStringList mProxyPaths;
    QString mVideoQualityLevel;  // "0"
    QList<QemCore::MarkerRange> mSegments;
    bool mVtrOffline;
    std::int32_t mVtrInpoint;   // -1
    std::int32_t mVtrOutpoint;  // -1
    double mScaleX;             // 1.0
    double mScaleY;             // 1.0
    bool mForceScaling;
    QStringList mRecordPaths;
    QString mRecordFileName;
    std::int32_t mFileNameCounter;  // -1: no counter
    std::int32_t mRecordDrops;
    ExtMetadataSelection mExtMetadata;
    bool mVideoEnabled;
    bool mVideoAutoEnable;
    bool mVideoPresent;
    bool mAlphaOnly;
    QStringList mVideoNames;
    std::int64_t mFrameStart;
    std::int64_t mFrameCount;     // 0 or less: unknown
    std::int32_t mFrame;
    std::int32_t mVideoInpoint;   // -1: unset
    std::int32_t mVideoOutpoint;  // -1: unset
    std::int32_t mPixelType;
    double mFrameRate;
    std::int32_t mTcOffset;
    std::int32_t mTcSource;
    QString mColorMode;
    QString mVideoFormat;
    QString mVideoFormatEx;
    std::int32_t mVideoFormatIndex;  // -1
    std::int32_t mFullRange;         // -1: unknown
    std::int32_t mFields;
    std::int32_t mTopField;
    std::int32_t mAspectX;
    std::int32_t mAspectY;
    std::int32_t mSizeX;
    std::int32_t mSizeY;
    std::int64_t mLimit;
    QString mVideoOptions;
    bool mAudioWithVideo;
    QString mUuid;
    QStringList mAudioNames;
    bool mAudioAutoEnable;
    std::int64_t mAudioStart;
    std::int64_t mAudioCount;  // 0 or less: unknown
    std::int64_t mLinkOffset;
    std::int32_t mAudioBits;
    double mAudioFrequency;
    QString mAudioFormat;
    QString mAudioFormatEx;
    std::int32_t mAudioFormatIndex;  // -1
    std::int32_t mAudioChannelMask;
    bool mMonoChannel;
    QString mAudioOptions;
    QemCore::AudioRoutingConfig mAudioRouting;  // 0 inputs, 16 outputs
    bool mTimecodeEnabled;                      // true
    std::shared_ptr<ClipParameter> mTranscodeTarget;
    std::shared_ptr<RecordSettings> mTranscodeSettings;
    bool mAudioCountFromTranscode;
    std::int32_t mReplaceType;
    std::int64_t mEssenceUid;  // -1
    OmekFlowUid mFlowUid;      // -1
    bool mBlackAfter;
    OmekFlowUid mBlackFlowUid;  // -1
    MosItemRef mMosItemRef;
    QString mMosStoryId;
    QString mMosStorySlug;
    QString mMosItemId;
    QString mMosItemSlug;
    QString mMosItemChannel;
    QString mMosItemTrigger;
    QString mMosObjId;
    QString mMosId;
    bool mReadyWithoutRunningOrder;  // true
    // The Avid access record of the clip's record path, the content
    // system's (bc::UpdateAvidAccessInfoCache of the content port fills it);
    // replaced, never changed in place, so copies keep the record they hold.
    std::shared_ptr<cms::AvidAccessInformation> mAvidAccessInfo;
    MetadataMap mDescriptiveMetadata;

private:
    void ToXmlAtDepth(QDomElement& element, int depth) const;
    void FromXmlAtDepth(const QDomElement& element, int depth);
};

// The clip descriptor as an element of the edit-list importers' node lists.
class ClipParameterNode : public ClipParameter, public Node<ClipParameterNode> {
public:
    explicit ClipParameterNode(std::int32_t audioPart = 0) : mAudioPart(audioPart) {}
    ~ClipParameterNode() override;

    // Stores the channel string (UTF-8); the video flag and the active audio
    // outputs follow its track masks.
    void SetChannels(const char* channels);

    // in < out, or either negative: taken as they are. Otherwise an in point
    // equal to the present one gives (0, out), any other (in, duration).
    void SetInOut(std::int32_t in, std::int32_t out);
    // Record and source ranges both non-empty and not negative.
    bool IsValid() const;

    std::int32_t mAudioPart;  // 1 on the audio half of a split event
    QString mChannels;        // "V", "A1V", "A12V", ...
    bool mKeying = false;
};

// ---- Free functions
// The nearest whole rate, or its 1000/1001 form when the rate is one.
double NormalizeFrameRate(double rate);
double GetFieldRateRatio(const QemCore::Raster& raster, double rate, std::int32_t fields);
// The file name without suffix and trailing frame-number pattern;
// "unnamed" (translated) when nothing is left.
QString ClipBaseName(const QString& fileName);
ClipParameter LinkAudioClip(const ClipParameter& video, const ClipParameter& audio, double frameRate,
                            double sampleRate);
void UnlinkAudioClip(const ClipParameter& clip, double frameRate, double sampleRate, ClipParameter& video,
                     ClipParameter& audio);
// A value for an engine option text, trigraph-escaped so that ',', '=', '"'
// and line ends stay inside it. A value holding another control character
// is refused: false, and a log line naming what (the clip value) was left
// out.
bool EscapeOptionValue(const QString& value, QString& escaped, const char* what);
// The "<format> interpretation" option of the still formats; 0 when missing.
std::int32_t GetInterpretation(const FileFormatOptionsSettings& options, const QString& format);
QString RemoveFileNameSpecialChars(const QString& text);
QString MakeNumberedNameBase(const QString& name, const NamePathOptionsData& naming);
QString BuildRecordFileName(const QString& name, std::int32_t counter, const NamePathOptionsData& naming,
                            bool chunked);

// ---- Avid access records
// A clip holds its Avid access record without knowing its type, which is
// the content system's. The content port (broadcast/lib/content/
// ClipAvidAccess.h) gives clips their records and sets, before the first,
// how a record writes itself: its "key=value" pairs appended to an engine
// option text, and its settings (the password left out) into the clip's
// XML element.
struct AvidAccessWriters {
    using EngineOptions = void (*)(const cms::AvidAccessInformation& record, std::string& options);
    using Settings = void (*)(const cms::AvidAccessInformation& record, QDomElement& element);
    EngineOptions engineOptions = nullptr;
    Settings settings = nullptr;
};
void SetAvidAccessWriters(const AvidAccessWriters& writers);
// The record written by the writers set; false, nothing written and an
// error logged while none are set.
bool WriteAvidAccessOptions(const cms::AvidAccessInformation& record, std::string& options);
bool WriteAvidAccessSettings(const cms::AvidAccessInformation& record, QDomElement& element);

}  // namespace bc

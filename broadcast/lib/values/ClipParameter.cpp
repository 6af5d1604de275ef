// The clip descriptor as a value: defaults, comparison, accessors and the
// name tables of its enumerations.
#include "broadcast/lib/values/ClipParameter.h"

#include "broadcast/lib/values/RecordSettings.h"
#include "omek/io/OmekClipNames.h"
#include "qemcore/NameTable.h"

#include <string>

namespace bc {

namespace {

// Built before main runs and only read afterwards.
const QemCore::NameTable kMxfTypeNames = {
    {0, "FREEMXF"},
    {1, "MXF OP Atom AVID"},
    {2, "MXF OP1a XDCAM IMX"},
    {3, "MXF OP1a XDCAM HD"},
    {4, "MXF OP Atom P2"},
    {5, "MXF OP1a XDCAM DV"},
    {6, "MXF OP1a AVID"},
    {7, "MXF OP1a DV Family"},
    {8, "MXF OP1a AS02"},
    {9, "MXF OP1a XDCAM EX"},
};

const QemCore::NameTable kReplaceTypeNames = {
    {0, "unknown"}, {1, "video"}, {2, "audio"}, {3, "audioandvideo"}, {4, "subtitle"},
};

const QemCore::NameTable kQualityLevelNames = {{0, "0"}, {1, "+4"}};

QString At(const QStringList& list, int index)
{
    return index >= 0 && index < list.size() ? list.at(index) : QString();
}

QStringList AtLeastOne(const QStringList& list)
{
    return list.isEmpty() ? QStringList{QString()} : list;
}

std::int32_t MxfTypeOf(const QString& options)
{
    int type = -1;
    const QByteArray text = options.toUtf8();
    return OmekOption("mxftype", type, text.constData()) ? type : -1;
}

}  // namespace

ClipParameter::ClipParameter() : mAudioRouting(0, 16)
{
    Reset();
}

ClipParameter::~ClipParameter() = default;

void ClipParameter::Reset()
{
    QList<QemCore::MarkerRange> segments;
    segments.swap(mSegments);
    mScanned = false;
    mClipName.clear();
    mDescription.clear();
    mComment.clear();
    mSpeed = 1.0;
    mSpeedFactor = 1.0;
    mEngineId = -1;
    mUserStartIndex = -1;
    mUserStopIndex = -1;
    mContentType = QemCore::MarkerRange::Prg;
    mTimelineStart = -1;
    mTimelineEnd = -1;
    mEventNumber = -1;
    mReel.clear();
    mProxyPaths.clear();
    mVideoQualityLevel = QStringLiteral("0");
    mVtrOffline = false;
    mVtrInpoint = -1;
    mVtrOutpoint = -1;
    mScaleX = 1.0;
    mScaleY = 1.0;
    mForceScaling = false;
    mRecordPaths.clear();
    mRecordFileName.clear();
    mFileNameCounter = -1;
    mRecordDrops = 0;
    mExtMetadata = ExtMetadataSelection();
    mVideoEnabled = false;
    mVideoAutoEnable = false;
    mVideoPresent = false;
    mAlphaOnly = false;
    mVideoNames.clear();
    mFrameStart = 0;
    mFrameCount = 0;
    mFrame = 0;
    mVideoInpoint = -1;
    mVideoOutpoint = -1;
    mPixelType = 0;
    mFrameRate = 0.0;
    mTcOffset = 0;
    mTcSource = 0;
    mColorMode.clear();
    mVideoFormat.clear();
    mVideoFormatEx.clear();
    mVideoFormatIndex = -1;
    mFullRange = -1;
    mFields = 0;
    mTopField = 0;
    mAspectX = 0;
    mAspectY = 0;
    mSizeX = 0;
    mSizeY = 0;
    mLimit = 0;
    mVideoOptions.clear();
    mAudioWithVideo = false;
    mUuid.clear();
    mAudioNames.clear();
    mAudioAutoEnable = false;
    mAudioStart = 0;
    mAudioCount = 0;
    mLinkOffset = 0;
    mAudioBits = 0;
    mAudioFrequency = 0.0;
    mAudioFormat.clear();
    mAudioFormatEx.clear();
    mAudioFormatIndex = -1;
    mAudioChannelMask = 0;
    mMonoChannel = false;
    mAudioOptions.clear();
    mAudioRouting = QemCore::AudioRoutingConfig(0, 16);
    mTimecodeEnabled = true;
    mTranscodeTarget.reset();
    mTranscodeSettings.reset();
    mAudioCountFromTranscode = false;
    mReplaceType = ReplaceUnknown;
    mEssenceUid = -1;
    mFlowUid = -1;
    mBlackAfter = false;
    mBlackFlowUid = -1;
    mMosItemRef = MosItemRef();
    mMosStoryId.clear();
    mMosStorySlug.clear();
    mMosItemId.clear();
    mMosItemSlug.clear();
    mMosItemChannel.clear();
    mMosItemTrigger.clear();
    mMosObjId.clear();
    mMosId.clear();
    mReadyWithoutRunningOrder = true;
    mAvidAccessInfo.reset();
    mDescriptiveMetadata.clear();
    mSegments.swap(segments);
}

// Scan state, engine and flow handles other than the flow uid, scaling,
// proxies, options, MOS data and caches are working state, not what the
// clip is: they are left out.
bool ClipParameter::operator==(const ClipParameter& o) const
{
    return mClipName == o.mClipName && mDescription == o.mDescription && mComment == o.mComment &&
           mSpeed == o.mSpeed && mUserStartIndex == o.mUserStartIndex && mUserStopIndex == o.mUserStopIndex &&
           mContentType == o.mContentType && mEventNumber == o.mEventNumber && mReel == o.mReel &&
           mVtrOffline == o.mVtrOffline && mVtrInpoint == o.mVtrInpoint && mVtrOutpoint == o.mVtrOutpoint &&
           mScaleX == o.mScaleX && mScaleY == o.mScaleY && mRecordPaths == o.mRecordPaths &&
           mRecordFileName == o.mRecordFileName && mFileNameCounter == o.mFileNameCounter &&
           mVideoEnabled == o.mVideoEnabled && mAlphaOnly == o.mAlphaOnly && mVideoNames == o.mVideoNames &&
           mFrameStart == o.mFrameStart && mFrameCount == o.mFrameCount && mVideoInpoint == o.mVideoInpoint &&
           mVideoOutpoint == o.mVideoOutpoint && mPixelType == o.mPixelType && mFrameRate == o.mFrameRate &&
           mColorMode == o.mColorMode && mVideoFormat == o.mVideoFormat && mVideoFormatEx == o.mVideoFormatEx &&
           mVideoFormatIndex == o.mVideoFormatIndex && mFullRange == o.mFullRange && mFields == o.mFields &&
           mTopField == o.mTopField && mAspectX == o.mAspectX && mAspectY == o.mAspectY && mSizeX == o.mSizeX &&
           mSizeY == o.mSizeY && mLimit == o.mLimit && mAudioNames == o.mAudioNames &&
           mAudioStart == o.mAudioStart && mAudioCount == o.mAudioCount && mLinkOffset == o.mLinkOffset &&
           mAudioBits == o.mAudioBits && mAudioFrequency == o.mAudioFrequency && mAudioFormat == o.mAudioFormat &&
           mAudioFormatEx == o.mAudioFormatEx && mAudioFormatIndex == o.mAudioFormatIndex &&
           mAudioRouting == o.mAudioRouting && mTimecodeEnabled == o.mTimecodeEnabled &&
           std::int64_t(mFlowUid) == std::int64_t(o.mFlowUid) && mDescriptiveMetadata == o.mDescriptiveMetadata;
}

bool ClipParameter::EqualsIgnoringVideoRange(const ClipParameter& other) const
{
    ClipParameter copy(other);
    copy.mVideoInpoint = mVideoInpoint;
    copy.mVideoOutpoint = mVideoOutpoint;
    return *this == copy;
}

QString ClipParameter::GetVideoName(int index) const
{
    return At(mVideoNames, index);
}

QString ClipParameter::GetAudioName(int index) const
{
    return At(mAudioNames, index);
}

QString ClipParameter::GetRecordPath(int index) const
{
    return At(mRecordPaths, index);
}

QStringList ClipParameter::GetVideoNameList() const
{
    return AtLeastOne(mVideoNames);
}

QStringList ClipParameter::GetAudioNameList() const
{
    return AtLeastOne(mAudioNames);
}

QStringList ClipParameter::GetRecordPathList() const
{
    return AtLeastOne(mRecordPaths);
}

QStringList ClipParameter::GetProxyPathList() const
{
    return AtLeastOne(mProxyPaths);
}

void ClipParameter::SetVideoNames(const QStringList& names)
{
    if (names == mVideoNames)
        return;
    // A new list is a new clip: the P2 name function draws a fresh clip id
    // (it succeeds for every name with an extension).
    std::string path = names.isEmpty() ? std::string() : names.first().toStdString();
    std::string card;
    std::string uuid;
    if (OmekClipNames::CreateP2VideoFileName(path, card, uuid, true))
        mUuid = QString::fromStdString(uuid);
    mVideoNames = names;
}

void ClipParameter::SetFrameStart(std::int64_t start)
{
    mFrameStart = start;
    const std::int64_t first = mUserStartIndex >= 0 ? mUserStartIndex : mFrameStart;
    if (mFrame < first)
        mFrame = static_cast<std::int32_t>(first);
}

void ClipParameter::SetFrameOffset(std::int32_t offset)
{
    const std::int64_t first = mUserStartIndex >= 0 ? mUserStartIndex : mFrameStart;
    mFrame = static_cast<std::int32_t>(first + offset);
}

void ClipParameter::SetVideoQualityLevel(std::int32_t code)
{
    mVideoQualityLevel = QString::fromStdString(QemCore::NameOf(kQualityLevelNames, code));
}

bool ClipParameter::HasActiveAudio() const
{
    return mAudioRouting.GetActiveOutputMask() != 0;
}

std::int32_t ClipParameter::GetVideoMxfType() const
{
    return MxfTypeOf(mVideoOptions);
}

std::int32_t ClipParameter::GetAudioMxfType() const
{
    return MxfTypeOf(mAudioOptions);
}

QString ClipParameter::GetMxfTypeName(std::int32_t type)
{
    return QString::fromStdString(QemCore::NameOf(kMxfTypeNames, type));
}

QString ClipParameter::GetReplaceTypeName(std::int32_t type)
{
    return QString::fromStdString(QemCore::NameOf(kReplaceTypeNames, type));
}

std::int32_t ClipParameter::ReplaceTypeFromName(const QString& name)
{
    return QemCore::ValueOf(kReplaceTypeNames, name.toStdString(), 0);
}

QString ClipParameter::ContentTypeName(std::int32_t type)
{
    return QString::fromUtf8(QemCore::MarkerRange::TypeName(type).CStr());
}

std::int32_t ClipParameter::ContentTypeFromName(const QString& name)
{
    return QemCore::MarkerRange::TypeFromName(MCString(name.toUtf8().constData()));
}

ClipParameterNode::~ClipParameterNode() = default;

void ClipParameterNode::SetChannels(const char* channels)
{
    mChannels = QString::fromUtf8(channels ? channels : "");
    mVideoEnabled = VideoTrackMask(channels) != 0;
    mAudioRouting.SetActiveOutputMask(AudioTrackMask(channels));
}

void ClipParameterNode::SetInOut(std::int32_t in, std::int32_t out)
{
    if (in < 0 || out < 0 || in < out) {
        mVideoInpoint = in;
        mVideoOutpoint = out;
    } else if (in == mVideoInpoint) {
        mVideoInpoint = 0;
        mVideoOutpoint = out;
    } else {
        mVideoInpoint = in;
        mVideoOutpoint = static_cast<std::int32_t>(GetDuration());
    }
}

bool ClipParameterNode::IsValid() const
{
    return mTimelineStart >= 0 && mTimelineStart < mTimelineEnd && mVtrInpoint >= 0 && mVtrInpoint < mVtrOutpoint;
}

}  // namespace bc

// Descriptive metadata of the clips the channel writes: the user's map, the
// source file's metadata as the content system reports it (transcodes), and
// the Interplay attributes of Avid MXF clips.
#include "broadcast/lib/worker/ChannelTransformer.h"

#include "avidwebclient/AvidWebClientCore.h"
#include "broadcast/lib/content/ContentPort.h"
#include "broadcast/lib/worker/ClientCoreLog.h"
#include "cms/browser/core/tree/DataNode.h"
#include "cms/browser/core/tree/NodeTypes.h"

namespace bc {

namespace {

const char* const kAmtFormat = "AMTMXF";

// Metadata that the peer has not read completely yet: a prescanned node, or
// a node of unknown content type.
bool IsMetadataIncomplete(const cms::DataNodeInfo& info)
{
    const std::uint32_t unknown = cms::NodeCategory::Content | 0x80;
    return (info.flags & cms::NodeFlag::Prescanned) != 0 || (info.type & unknown) == unknown;
}

}  // namespace

QString ChannelTransformer::ServerPeerId() const
{
    return ContentPort::Current().PeerIdOf(QString::fromUtf8(mCtx.server.mHostAddress.c_str()));
}

ClipParameter& ChannelTransformer::CurrentTransformClip()
{
    if (mCtx.IsListMode() && mCtx.IsBatchMode()) {
        ClipParameter* item = mCtx.playlist.GetCurrentItem();
        if (item && item->mTranscodeTarget)
            return *item->mTranscodeTarget;
    }
    return mCtx.transcodeClip;
}

bool ChannelTransformer::ApplyDescriptiveMetadata(const ClipParameter::MetadataMap& map)
{
    ClipParameter& clip = mCtx.IsIngestMode() ? mCtx.recordClip : CurrentTransformClip();
    if (clip.mDescriptiveMetadata == map)
        return false;
    clip.mDescriptiveMetadata = map;
    return true;
}

void ChannelTransformer::UpdateMetaData(const cms::Content& content, bool rescan)
{
    if (content.IsNull())
        return;
    // The path first: building it locks the content's parents one by one,
    // and node locks are taken parent before child, never a parent while
    // the content's own lock is held.
    const QString path = content.GetFilePath();
    if (path.isEmpty() || path != mCtx.playoutClip.GetVideoName(0))
        return;
    ClipParameter::MetadataMap source;
    bool incomplete = false;
    {
        cms::DataNodeLocker node(content.GetNode());
        incomplete = IsMetadataIncomplete(content->Info());
        if (!incomplete)
            source = content->Attributes();
    }
    if (incomplete) {
        // With the node lock released; the answer comes back as a browse
        // answer through Slot_OnBrowsedTo.
        if (rescan)
            ContentPort::Current().Rescan(content);
        else
            ::QemCore::Log(QemCore::LogWarning, 0, "Meta data", "Incomplete meta data.", __FILE__, __LINE__,
                           "bc::ClientCore::UpdateMetaData", 0);
        return;
    }
    const RecordSettings& settings = mCtx.IsIngestMode() ? mCtx.settings.mRecord : mCtx.settings.mTranscode;
    const int pixelType = settings.GetFileFormatFlag(settings.GetFileFormatId()) ? settings.mVideoCodec : settings.GetFileFormatIndex();
    const QString format = settings.GetFormatTypeName(settings.GetFileFormatId());
    mCtx.transcodeClip.mDescriptiveMetadata = MetadataKeysForWriter(source, format, pixelType);
    emit mCtx.notices.SigTranscodeClipChanged();
}

ExtMetadataFormat ChannelTransformer::GetAmtExtMetadata(const ExtMetadataSettings& settings, const QString& typeName)
{
    if (typeName == QLatin1String(kAmtFormat))
        return settings.mFormats.value(typeName, ExtMetadataFormat());
    return ExtMetadataFormat();
}

bool ChannelTransformer::ApplyInterplayAttributes(ClipParameter& clip) const
{
    if (!clip.GetFormatDescription().contains(QLatin1String(kAmtFormat)))
        return true;
    ClipParameter::MetadataMap map = clip.mDescriptiveMetadata;
    ExtMetadataSettings settings;
    {
        settings = mCtx.settings.mExtMetadata;
    }
    const ExtMetadataFormat entry = GetAmtExtMetadata(settings, clip.mVideoFormat);
    bool set = false;
    for (const ExtMetadataItem& item : entry.mItems) {
        if (!item.mVisible)
            continue;
        const QString name =
            QString::fromStdString(awc::GetInterplayAttributeName(static_cast<unsigned>(item.mTag)));
        const QString value = item.mTag == entry.mDefaultInput && entry.mEnabled ? clip.mReel : item.mValue;
        if (value.isEmpty())
            continue;
        map.insert(name, value);
        set = true;
    }
    if (set)
        clip.mDescriptiveMetadata = map;
    return true;
}

}  // namespace bc

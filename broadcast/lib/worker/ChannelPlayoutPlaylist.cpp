// Playlist operations of the play-out area: the auto-edit order, loading
// the current entry, the seamless-join tests, the edits of the list's items
// and the clips made from file paths.
#include "broadcast/lib/worker/ChannelPlayout.h"

#include "broadcast/lib/content/ClipAvidAccess.h"
#include "broadcast/lib/mos/MOSText.h"
#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "cms/browser/core/config/FileNameRules.h"

#include "omek/io/omek_io.h"

#include <memory>

namespace bc {

void ChannelPlayout::LoadCurrentPlaylistClip()
{
    const ClipParameter* item = mCtx.playlist.GetItem(mCtx.playlist.GetCurrentIndex());
    if (item) {
        (mCtx.IsPlayOutMode() ? mCtx.playoutClip : mCtx.recordClip) = *item;
    } else if (mCtx.playlist.GetCount() > 0) {
        PlaylistError(QStringLiteral("Internal server playlist error. Current clip is invalid."));
    }
}

bool ChannelPlayout::IsSeamlessCompatible(const ClipParameter& entry, const ClipParameter& reference,
                                      bool ignoreAudio) const
{
    if (mCtx.settings.mIngest.mClipChunking.mMode != 0)
        return false;
    const bool sameShape = entry.mFrameRate == reference.mFrameRate && entry.mFields == reference.mFields &&
                           entry.mSizeX == reference.mSizeX;
    const bool sameVideo = sameShape && entry.mPixelType == reference.mPixelType && entry.mSizeY == reference.mSizeY;
    const bool dv = entry.mPixelType == reference.mPixelType &&
                    (entry.mPixelType == 128 || entry.mPixelType == 129 || entry.mPixelType == 133) &&
                    entry.mSizeY == 480 && reference.mSizeY == 486;
    const bool avcIntra = reference.mPixelType == 166 && entry.mPixelType == 138 && entry.mSizeY == 720 &&
                          reference.mSizeY == 720;
    if (!sameVideo && !(sameShape && (dv || avcIntra)))
        return false;
    const std::uint32_t active = entry.mAudioRouting.GetActiveOutputMask();
    if (!ignoreAudio && active != 0) {
        if (entry.GetVideoName(0) != entry.GetAudioName(0) ||
            static_cast<std::uint32_t>(entry.mAudioChannelMask) != active || entry.mAudioBits != reference.mAudioBits ||
            entry.mAudioFrequency != reference.mAudioFrequency)
            return false;
        const auto& inputs = entry.mAudioRouting.GetOutputChannels();
        if (inputs && inputs->HasRoutings())
            return false;
    }
    return mCtx.omek.IsConnected() && OmekIo::IsJoinablePixelType(entry.mPixelType);
}

bool ChannelPlayout::IsPlaylistSeamless(const Playlist& playlist, const ClipParameter& reference, bool ignoreAudio) const
{
    if (mCtx.IsBatchMode())
        return false;
    for (int i = 0; i < playlist.GetCount(); ++i) {
        const ClipParameter* item = playlist.GetItem(i);
        if (!item || !IsSeamlessCompatible(*item, reference, ignoreAudio))
            return false;
    }
    return true;
}

bool ChannelPlayout::IsClipSeamless(const ClipParameter& entry, const ClipParameter& reference, bool ignoreAudio) const
{
    if (mCtx.IsListMode() || mCtx.IsBatchMode())
        return false;
    return IsSeamlessCompatible(entry, reference, ignoreAudio);
}

void ChannelPlayout::SetSelectedOffline()
{
    if (mCtx.omek.IsConnected()) {
        for (int index : mCtx.playlist.GetSelection()) {
            if (ClipParameter* item = mCtx.playlist.GetItem(index))
                item->mVtrOffline = true;
        }
    }
}

// ---- Playlist edits

void ChannelPlayout::InsertClip(const ClipParameter& clip, int index)
{
    ClipParameter copy = clip;
    if (mCtx.IsIngestMode()) {
        // Batch ingest records the VTR range; the clip's own name comes from
        // the channel's naming when its recording is prepared.
        copy.mVideoInpoint = 0;
        copy.mVideoOutpoint = copy.mVtrOutpoint - copy.mVtrInpoint;
    }
    copy.mEventNumber = 0;
    const std::int32_t current = mCtx.playlist.GetCurrentIndex();
    mCtx.playlist.InsertItem(copy, index, true);
    mCtx.playlist.SetCurrentIndex(current);
}

bool ChannelPlayout::InsertClips(const QList<ClipParameter>& clips, int index)
{
    if (clips.isEmpty())
        return false;
    const std::int32_t current = mCtx.playlist.GetCurrentIndex();
    for (const ClipParameter& clip : clips) {
        const std::int32_t at = mCtx.playlist.InsertItem(clip, index, true);
        if (at >= 0 && index >= 0)
            index = at + 1;
    }
    mCtx.playlist.SetCurrentIndex(current);
    return true;
}

ClipParameter ChannelPlayout::LinkItems(int first, int second)
{
    const ClipParameter* a = mCtx.playlist.GetItem(first);
    const ClipParameter* b = mCtx.playlist.GetItem(second);
    if (!a || !b)
        return ClipParameter();
    const ClipParameter& video = a->mVideoEnabled ? *a : *b;
    const ClipParameter& audio = a->mVideoEnabled ? *b : *a;
    const ClipParameter linked = LinkAudioClip(video, audio, mCtx.settings.mOutput.GetFrameRate(),
                                               mCtx.settings.mOutput.mAudioSampleRate);
    mCtx.playlist.UpdateItem(linked, first, false);
    mCtx.playlist.RemoveItem(second);
    return linked;
}

bool ChannelPlayout::UnlinkItem(int index)
{
    const ClipParameter* item = mCtx.playlist.GetItem(index);
    if (!item || item->GetMediaKind() != ClipParameter::Linked)
        return false;
    ClipParameter video;
    ClipParameter audio;
    UnlinkAudioClip(*item, mCtx.settings.mOutput.GetFrameRate(), mCtx.settings.mOutput.mAudioSampleRate, video,
                    audio);
    mCtx.playlist.UpdateItem(video, index, false);
    mCtx.playlist.InsertItem(audio, index + 1, true);
    return true;
}

void ChannelPlayout::Sort(Playlist::ValueType key, bool ascending)
{
    mCtx.playlist.Sort(key, ascending);
}

void ChannelPlayout::DeleteSelected()
{
    // The engine's flow holds the list only in list mode; in clip mode it
    // holds the open clip, and the list is the channel's alone.
    if (mCtx.IsConnected() && mCtx.IsFlowEnabled() && mCtx.IsListMode())
        mCtx.omek.FlowUpdateDeleteSelected(mCtx.playlist, mCtx.running ? mPoll.FlowUid() : OmekFlowUid(-1));
    else
        mCtx.playlist.DeleteSelected();
}

void ChannelPlayout::UpdateItem(int index, const ClipParameter& clip)
{
    mCtx.playlist.UpdateItem(clip, index, false);
    if (index == mCtx.playlist.GetCurrentIndex())
        LoadCurrentPlaylistClip();
}

// ---- Clips from file paths

namespace {

// The path with the first mapped prefix replaced by its mapping.
QString MapPath(const QMap<QString, QString>& mapping, const QString& path)
{
    for (auto it = mapping.constBegin(); it != mapping.constEnd(); ++it)
        if (!it.key().isEmpty() && path.startsWith(it.key(), Qt::CaseInsensitive))
            return it.value() + path.mid(it.key().size());
    return path;
}

}  // namespace

bool ChannelPlayout::CheckPathClip(ClipParameter& clip)
{
    // A path names a file with pictures unless the engine finds none; the
    // engine's scan fills in what the file holds.
    clip.mVideoEnabled = true;
    return mCtx.omek.ClipQuery(clip, false, false);
}

void ChannelPlayout::ClipsFromPaths(const QStringList& paths, QList<ClipParameter>* accepted, QStringList* refused)
{
    const QString host = QString::fromStdString(mCtx.server.mHostAddress);
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        ClipParameter clip;
        const QString normalized = normalizePathText(path, false);
        clip.SetVideoNames({MapPath(mCtx.pathMapping, normalized)});
        clip.mVideoAutoEnable = true;
        clip.mAudioNames = QStringList{normalized};
        clip.mAudioAutoEnable = true;
        if (mCtx.IsTranscodeMode()) {
            auto target = std::make_shared<ClipParameter>(mCtx.transcodeClip);
            target->mRecordFileName = ClipBaseName(cms::GetFileName(normalized));
            clip.mTranscodeTarget = target;
        }
        UpdateAvidAccessInfoCache(clip, host, false);
        if (CheckPathClip(clip)) {
            if (accepted)
                accepted->append(clip);
        } else if (refused) {
            refused->append(path);
        }
    }
}

}  // namespace bc

// Playlist editing slots of the channel worker and the clips it makes from
// file paths: each slot changes the playlist, brings the engine up to date
// (a flow update of the running list, or the list loaded again) and tells
// the interface.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/content/ClipAvidAccess.h"
#include "broadcast/lib/mos/MOSText.h"
#include "cms/browser/core/config/FileNameRules.h"

#include <QMutexLocker>
#include <QPair>

#include <algorithm>
#include <memory>

namespace bc {

namespace {

// The path with the first mapped prefix replaced by its mapping.
QString MapPath(const QMap<QString, QString>& mapping, const QString& path)
{
    for (auto it = mapping.constBegin(); it != mapping.constEnd(); ++it)
        if (!it.key().isEmpty() && path.startsWith(it.key(), Qt::CaseInsensitive))
            return it.value() + path.mid(it.key().size());
    return path;
}

void AddFailedName(QStringList& failed, const QString& prefix, const QString& name)
{
    if (name.isEmpty())
        return;
    const QString text = prefix + name;
    if (!failed.contains(text))
        failed << text;
}

}  // namespace

// ---- Clips from file paths

bool ClientCore::CheckPathClip(ClipParameter& clip)
{
    // A path names a file with pictures unless the engine finds none; the
    // engine's scan fills in what the file holds.
    clip.mVideoEnabled = true;
    return mCtx.omek.ClipQuery(clip, false, false);
}

void ClientCore::ClipsFromPaths(const QStringList& paths, QList<ClipParameter>* accepted, QStringList* refused)
{
    // What the clips are made of is read under the lock; the content
    // system's Avid access lookup (which can poll for a while) and the
    // engine's scan of each file run without it. The worker's state read
    // here is written only on the worker's thread, which is in this call.
    QList<QPair<QString, ClipParameter>> found;
    QString host;
    {
        QMutexLocker lock(&mCtx.mutex);
        host = QString::fromStdString(mCtx.server.mHostAddress);
        for (const QString& path : paths) {
            if (path.isEmpty())
                continue;
            ClipParameter clip;
            const QString normalized = normalizePathText(path, false);
            clip.SetVideoNames({MapPath(mSetup.mPathMapping, normalized)});
            clip.mVideoAutoEnable = true;
            clip.mAudioNames = QStringList{normalized};
            clip.mAudioAutoEnable = true;
            if (IsTranscodeMode()) {
                auto target = std::make_shared<ClipParameter>(mCtx.transcodeClip);
                target->mRecordFileName = ClipBaseName(cms::GetFileName(normalized));
                clip.mTranscodeTarget = target;
            }
            found.append({path, clip});
        }
    }
    for (auto& entry : found) {
        ClipParameter& clip = entry.second;
        UpdateAvidAccessInfoCache(clip, host, false);
        if (CheckPathClip(clip)) {
            if (accepted)
                accepted->append(clip);
        } else if (refused) {
            refused->append(entry.first);
        }
    }
}

// ---- Playlist slots

void ClientCore::PlaylistFollowUp()
{
    if (IsPlayOutMode() && IsListMode())
        Reopen();
    else
        CheckCurrentPlaylistItem();
}

void ClientCore::OnUpdateSelectedPlaylistClips()
{
    QMutexLocker lock(&mCtx.mutex);
    const QList<std::int32_t> selection = mCtx.playlist.GetSelection();
    if (IsConnected() && IsPlayOutMode() && !selection.isEmpty()) {
        QStringList failed;
        for (const std::int32_t index : selection) {
            const ClipParameter* item = mCtx.playlist.GetItem(index);
            if (!item)
                continue;
            ClipParameter work = *item;
            const bool ok = QueryClip(work);
            if (!ok || (item->mVideoEnabled && !work.mVideoEnabled))
                AddFailedName(failed, QStringLiteral("Video: "), work.GetVideoName(0));
            if (!ok || (item->mAudioRouting.GetActiveOutputMask() != 0 && work.mAudioRouting.GetActiveOutputMask() == 0))
                AddFailedName(failed, QStringLiteral("Audio: "), work.GetAudioName(0));
            if (!(work == *item))
                mCtx.playlist.UpdateItem(work, index, false);
            if (index == mCtx.playlist.GetCurrentIndex()) {
                mCtx.playoutClip = work;
                mCtx.playoutClip.mFrame = mCtx.position + static_cast<std::int32_t>(mCtx.playoutClip.GetStartIndex(true));
                emit SigClipChanged();
            }
        }
        std::swap(mCtx.engineSlots.play, mCtx.engineSlots.playNext);
        mCtx.omek.DummyThread(mCtx.engineSlots.play, false);
        Reopen();
        if (!failed.isEmpty())
            emit SigPlaylistItemsFailed(failed);
    }
    emit SigPlaylistChanged();
}

void ClientCore::OnLinkPlaylistItems(int first, int second)
{
    QMutexLocker lock(&mCtx.mutex);
    if (CanLinkPlaylistItems(first, second)) {
        const ClipParameter* a = mCtx.playlist.GetItem(first);
        const ClipParameter* b = mCtx.playlist.GetItem(second);
        const ClipParameter& video = a->mVideoEnabled ? *a : *b;
        const ClipParameter& audio = a->mVideoEnabled ? *b : *a;
        const ClipParameter linked = LinkAudioClip(video, audio, mCtx.settings.mOutput.GetFrameRate(),
                                                   mCtx.settings.mOutput.mAudioSampleRate);
        mCtx.playlist.UpdateItem(linked, first, false);
        mCtx.playlist.RemoveItem(second);
        CheckAvLength(linked);
        PlaylistFollowUp();
    }
    emit SigClipChanged();
    emit SigPlaylistChanged();
}

void ClientCore::OnUnlinkPlaylistItems(int index)
{
    QMutexLocker lock(&mCtx.mutex);
    const ClipParameter* item = mCtx.playlist.GetItem(index);
    if (item && item->GetMediaKind() == ClipParameter::Linked) {
        ClipParameter video;
        ClipParameter audio;
        UnlinkAudioClip(*item, mCtx.settings.mOutput.GetFrameRate(), mCtx.settings.mOutput.mAudioSampleRate, video,
                        audio);
        mCtx.playlist.UpdateItem(video, index, false);
        mCtx.playlist.InsertItem(audio, index + 1, true);
        PlaylistFollowUp();
    }
    emit SigClipChanged();
    emit SigPlaylistChanged();
}

void ClientCore::OnLoadPlaylistItemIntoPlayer(int index)
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.playlist.SetCurrentIndex(index);
    const ClipParameter* item = mCtx.playlist.GetItem(index);
    if (!IsConnected() || !item)
        return;
    if (IsPlayOutMode()) {
        mCtx.playoutClip = *item;
        mCtx.playoutClip.SetFrameOffset(std::max(0, mCtx.playoutClip.mVideoInpoint));
        if (IsListMode())
            OnChangeMode((EffectiveMode(GetMode()) & ~Mode_t(ModeList)) | ModeClip, false, false);
        else
            Reopen();
    } else {
        mCtx.recordClip = *item;
    }
    emit SigClipChanged();
}

void ClientCore::OnSetCurrentPlaylistClip(int index, int offset)
{
    QMutexLocker lock(&mCtx.mutex);
    if (IsConnected()) {
        mCtx.playlist.SetCurrentIndex(index);
        if (IsListMode() && IsPlayOutMode()) {
            std::int64_t length = 0;
            if (const ClipParameter* item = mCtx.playlist.GetCurrentItem()) {
                const std::int64_t out =
                    item->mVideoOutpoint >= 0 ? item->mVideoOutpoint : std::max<std::int64_t>(0, item->GetLength(true));
                length = out - std::max(0, item->mVideoInpoint);
            }
            const std::int64_t position = std::max<std::int64_t>(0, std::min<std::int64_t>(offset, length));
            // Moved as the transport moves (in flow mode a goto of the
            // item's flow position and the block's in and out points), so
            // that play starts at the chosen item.
            MovePreview(static_cast<int>(position + mCtx.playlist.GetPosition(mCtx.playlist.GetCurrentIndex(), 0)), 0);
            // The chosen item is the clip on air from here on, as the next
            // poll finds it: a play before that poll reports it, not the
            // clip played before the jump.
            const ClipParameter before = mCtx.playoutClip;
            LoadCurrentPlaylistClip();
            if (!(mCtx.playoutClip == before))
                emit SigPlayoutClipChanged();
        } else {
            OnLoadPlaylistItemIntoPlayer(index);
        }
    }
    emit SigPlaylistChanged();
}

void ClientCore::OnSortPlaylist(Playlist::ValueType key, bool ascending)
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.playlist.Sort(key, ascending);
    PlaylistFollowUp();
    emit SigPlaylistChanged();
}

void ClientCore::OnDeleteSelectedPlaylistClips()
{
    QMutexLocker lock(&mCtx.mutex);
    if (IsConnected() && IsFlowEnabled())
        mCtx.omek.FlowUpdateDeleteSelected(mCtx.playlist, mCtx.running ? mPoll.FlowUid() : OmekFlowUid(-1));
    else
        mCtx.playlist.DeleteSelected();
    PlaylistFollowUp();
    emit SigPlaylistChanged();
}

void ClientCore::OnDeleteAllPlaylistClips()
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.playlist.Clear();
    if (IsPlayOutMode() && IsListMode())
        Reopen();
    emit SigPlaylistChanged();
}

void ClientCore::OnInsertClipToPlaylist(const ClipParameter& clip, int index)
{
    QMutexLocker lock(&mCtx.mutex);
    ClipParameter copy = clip;
    if (IsIngestMode()) {
        // Batch ingest records the VTR range; the clip's own name comes from
        // the channel's naming when its recording is prepared.
        copy.mVideoInpoint = 0;
        copy.mVideoOutpoint = copy.mVtrOutpoint - copy.mVtrInpoint;
    }
    copy.mEventNumber = 0;
    const std::int32_t current = mCtx.playlist.GetCurrentIndex();
    mCtx.playlist.InsertItem(copy, index, true);
    mCtx.playlist.SetCurrentIndex(current);
    PlaylistFollowUp();
    emit SigPlaylistChanged();
}

bool ClientCore::InsertPathClips(const QList<ClipParameter>& clips, const QStringList& failed, int index)
{
    if (!clips.isEmpty()) {
        const std::int32_t current = mCtx.playlist.GetCurrentIndex();
        for (const ClipParameter& clip : clips) {
            const std::int32_t at = mCtx.playlist.InsertItem(clip, index, true);
            if (at >= 0 && index >= 0)
                index = at + 1;
        }
        mCtx.playlist.SetCurrentIndex(current);
        PlaylistFollowUp();
    }
    if (!failed.isEmpty())
        emit SigPlaylistItemsFailed(failed);
    return !clips.isEmpty();
}

// The clips of the paths are looked up before the lock is taken; they go
// into the list as it is once it is.
void ClientCore::OnInsertClipsToPlaylist(const QStringList& paths, int index)
{
    QList<ClipParameter> clips;
    QStringList failed;
    ClipsFromPaths(paths, &clips, &failed);
    QMutexLocker lock(&mCtx.mutex);
    InsertPathClips(clips, failed, index);
    emit SigPlaylistChanged();
}

void ClientCore::OnInsertClipsToPlaylistPos(const QStringList& paths, int position)
{
    QList<ClipParameter> clips;
    QStringList failed;
    ClipsFromPaths(paths, &clips, &failed);
    QMutexLocker lock(&mCtx.mutex);
    if (position < mCtx.playlist.GetDuration()) {
        if (!clips.isEmpty()) {
            mCtx.playlist.InsertClipsAtPosition(clips, position);
            PlaylistFollowUp();
        }
        if (!failed.isEmpty())
            emit SigPlaylistItemsFailed(failed);
    } else {
        InsertPathClips(clips, failed, -1);
    }
    emit SigPlaylistChanged();
}

void ClientCore::OnUpdatePlaylistClip(int index, const ClipParameter& clip)
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.playlist.UpdateItem(clip, index, false);
    if (index == mCtx.playlist.GetCurrentIndex())
        LoadCurrentPlaylistClip();
    Reopen();
    emit SigPlaylistChanged();
}

}  // namespace bc

// Playlist editing slots of the channel worker and the clips it makes from
// file paths: each slot changes the playlist, brings the engine up to date
// (a flow update of the running list, or the list loaded again) and tells
// the interface.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/mos/MOSText.h"
#include "cms/browser/core/config/FileNameRules.h"

#include <QMutexLocker>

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
    return mOmek.ClipQuery(clip, false, false);
}

void ClientCore::ClipsFromPaths(const QStringList& paths, QList<ClipParameter>* accepted, QStringList* refused)
{
    QMutexLocker lock(&mMutex);
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        ClipParameter clip;
        const QString normalized = normalizePathText(path, false);
        clip.SetVideoNames({MapPath(mPathMapping, normalized)});
        clip.mVideoAutoEnable = true;
        clip.mAudioNames = QStringList{normalized};
        clip.mAudioAutoEnable = true;
        if (IsTranscodeMode()) {
            auto target = std::make_shared<ClipParameter>(mTranscodeClip);
            target->mRecordFileName = ClipBaseName(cms::GetFileName(normalized));
            clip.mTranscodeTarget = target;
        }
        clip.UpdateAvidAccessInfoCache(QString::fromStdString(mServerStatus.mHostAddress), false);
        if (CheckPathClip(clip)) {
            if (accepted)
                accepted->append(clip);
        } else if (refused) {
            refused->append(path);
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
    QMutexLocker lock(&mMutex);
    const QList<std::int32_t> selection = mPlaylist.GetSelection();
    if (IsConnected() && IsPlayOutMode() && !selection.isEmpty()) {
        QStringList failed;
        for (const std::int32_t index : selection) {
            const ClipParameter* item = mPlaylist.GetItem(index);
            if (!item)
                continue;
            ClipParameter work = *item;
            const bool ok = QueryClip(work);
            if (!ok || (item->mVideoEnabled && !work.mVideoEnabled))
                AddFailedName(failed, QStringLiteral("Video: "), work.GetVideoName(0));
            if (!ok || (item->mAudioRouting.GetActiveOutputMask() != 0 && work.mAudioRouting.GetActiveOutputMask() == 0))
                AddFailedName(failed, QStringLiteral("Audio: "), work.GetAudioName(0));
            if (!(work == *item))
                mPlaylist.UpdateItem(work, index, false);
            if (index == mPlaylist.GetCurrentIndex()) {
                mPlayoutClip = work;
                mPlayoutClip.mFrame = mPosition + static_cast<std::int32_t>(mPlayoutClip.GetStartIndex(true));
                emit SigClipChanged();
            }
        }
        std::swap(mSlotPlay, mSlotPlayNext);
        mOmek.DummyThread(mSlotPlay, false);
        Reopen();
        if (!failed.isEmpty())
            emit SigPlaylistItemsFailed(failed);
    }
    emit SigPlaylistChanged();
}

void ClientCore::OnLinkPlaylistItems(int first, int second)
{
    QMutexLocker lock(&mMutex);
    if (CanLinkPlaylistItems(first, second)) {
        const ClipParameter* a = mPlaylist.GetItem(first);
        const ClipParameter* b = mPlaylist.GetItem(second);
        const ClipParameter& video = a->mVideoEnabled ? *a : *b;
        const ClipParameter& audio = a->mVideoEnabled ? *b : *a;
        const ClipParameter linked = LinkAudioClip(video, audio, mCoreSettings.mOutput.GetFrameRate(),
                                                   mCoreSettings.mOutput.mAudioSampleRate);
        mPlaylist.UpdateItem(linked, first, false);
        mPlaylist.RemoveItem(second);
        CheckAvLength(linked);
        PlaylistFollowUp();
    }
    emit SigClipChanged();
    emit SigPlaylistChanged();
}

void ClientCore::OnUnlinkPlaylistItems(int index)
{
    QMutexLocker lock(&mMutex);
    const ClipParameter* item = mPlaylist.GetItem(index);
    if (item && item->GetMediaKind() == ClipParameter::Linked) {
        ClipParameter video;
        ClipParameter audio;
        UnlinkAudioClip(*item, mCoreSettings.mOutput.GetFrameRate(), mCoreSettings.mOutput.mAudioSampleRate, video,
                        audio);
        mPlaylist.UpdateItem(video, index, false);
        mPlaylist.InsertItem(audio, index + 1, true);
        PlaylistFollowUp();
    }
    emit SigClipChanged();
    emit SigPlaylistChanged();
}

void ClientCore::OnLoadPlaylistItemIntoPlayer(int index)
{
    QMutexLocker lock(&mMutex);
    mPlaylist.SetCurrentIndex(index);
    const ClipParameter* item = mPlaylist.GetItem(index);
    if (!IsConnected() || !item)
        return;
    if (IsPlayOutMode()) {
        mPlayoutClip = *item;
        mPlayoutClip.SetFrameOffset(std::max(0, mPlayoutClip.mVideoInpoint));
        if (IsListMode())
            OnChangeMode((EffectiveMode(GetMode()) & ~Mode_t(ModeList)) | ModeClip, false, false);
        else
            Reopen();
    } else {
        mRecordClip = *item;
    }
    emit SigClipChanged();
}

void ClientCore::OnSetCurrentPlaylistClip(int index, int offset)
{
    QMutexLocker lock(&mMutex);
    if (IsConnected()) {
        mPlaylist.SetCurrentIndex(index);
        if (IsListMode() && IsPlayOutMode()) {
            std::int64_t length = 0;
            if (const ClipParameter* item = mPlaylist.GetCurrentItem()) {
                const std::int64_t out =
                    item->mVideoOutpoint >= 0 ? item->mVideoOutpoint : std::max<std::int64_t>(0, item->GetLength(true));
                length = out - std::max(0, item->mVideoInpoint);
            }
            const std::int64_t position = std::max<std::int64_t>(0, std::min<std::int64_t>(offset, length));
            mOmek.Goto(static_cast<long>(position + mPlaylist.GetPosition(mPlaylist.GetCurrentIndex(), 0)), 0);
        } else {
            OnLoadPlaylistItemIntoPlayer(index);
        }
    }
    emit SigPlaylistChanged();
}

void ClientCore::OnSortPlaylist(Playlist::ValueType key, bool ascending)
{
    QMutexLocker lock(&mMutex);
    mPlaylist.Sort(key, ascending);
    PlaylistFollowUp();
    emit SigPlaylistChanged();
}

void ClientCore::OnDeleteSelectedPlaylistClips()
{
    QMutexLocker lock(&mMutex);
    if (IsConnected() && IsFlowEnabled())
        mOmek.FlowUpdateDeleteSelected(mPlaylist, mRunning ? mFlowUid : OmekFlowUid(-1));
    else
        mPlaylist.DeleteSelected();
    PlaylistFollowUp();
    emit SigPlaylistChanged();
}

void ClientCore::OnDeleteAllPlaylistClips()
{
    QMutexLocker lock(&mMutex);
    mPlaylist.Clear();
    if (IsPlayOutMode() && IsListMode())
        Reopen();
    emit SigPlaylistChanged();
}

void ClientCore::OnInsertClipToPlaylist(const ClipParameter& clip, int index)
{
    QMutexLocker lock(&mMutex);
    ClipParameter copy = clip;
    if (IsIngestMode()) {
        // Batch ingest records the VTR range; the clip's own name comes from
        // the channel's naming when its recording is prepared.
        copy.mVideoInpoint = 0;
        copy.mVideoOutpoint = copy.mVtrOutpoint - copy.mVtrInpoint;
    }
    copy.mEventNumber = 0;
    const std::int32_t current = mPlaylist.GetCurrentIndex();
    mPlaylist.InsertItem(copy, index, true);
    mPlaylist.SetCurrentIndex(current);
    PlaylistFollowUp();
    emit SigPlaylistChanged();
}

bool ClientCore::InsertPathClips(const QStringList& paths, int index)
{
    QList<ClipParameter> clips;
    QStringList failed;
    ClipsFromPaths(paths, &clips, &failed);
    if (!clips.isEmpty()) {
        const std::int32_t current = mPlaylist.GetCurrentIndex();
        for (const ClipParameter& clip : clips) {
            const std::int32_t at = mPlaylist.InsertItem(clip, index, true);
            if (at >= 0 && index >= 0)
                index = at + 1;
        }
        mPlaylist.SetCurrentIndex(current);
        PlaylistFollowUp();
    }
    if (!failed.isEmpty())
        emit SigPlaylistItemsFailed(failed);
    return !clips.isEmpty();
}

void ClientCore::OnInsertClipsToPlaylist(const QStringList& paths, int index)
{
    QMutexLocker lock(&mMutex);
    InsertPathClips(paths, index);
    emit SigPlaylistChanged();
}

void ClientCore::OnInsertClipsToPlaylistPos(const QStringList& paths, int position)
{
    QMutexLocker lock(&mMutex);
    if (position < mPlaylist.GetDuration()) {
        QList<ClipParameter> clips;
        QStringList failed;
        ClipsFromPaths(paths, &clips, &failed);
        if (!clips.isEmpty()) {
            mPlaylist.InsertClipsAtPosition(clips, position);
            PlaylistFollowUp();
        }
        if (!failed.isEmpty())
            emit SigPlaylistItemsFailed(failed);
    } else {
        InsertPathClips(paths, -1);
    }
    emit SigPlaylistChanged();
}

void ClientCore::OnUpdatePlaylistClip(int index, const ClipParameter& clip)
{
    QMutexLocker lock(&mMutex);
    mPlaylist.UpdateItem(clip, index, false);
    if (index == mPlaylist.GetCurrentIndex())
        LoadCurrentPlaylistClip();
    Reopen();
    emit SigPlaylistChanged();
}

}  // namespace bc

// Playlist editing slots of the channel worker: each slot has the play-out
// area change the playlist, brings the engine up to date (a flow update of
// the running list, or the list loaded again) and tells the interface.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>

#include <algorithm>
#include <vector>

namespace bc {

namespace {

void AddFailedName(QStringList& failed, const QString& prefix, const QString& name)
{
    if (name.isEmpty())
        return;
    const QString text = prefix + name;
    if (!failed.contains(text))
        failed << text;
}

}  // namespace

// ---- Playlist slots

void ClientCore::PlaylistFollowUp()
{
    QMutexLocker lock(&mCtx.mutex);
    if (IsPlayOutMode() && IsListMode()) {
        // The list's load lets the lock go around its engine steps, which
        // it can do only while the slot does not hold it on top.
        lock.unlock();
        Reopen();
    } else {
        CheckCurrentPlaylistItem();
    }
}

void ClientCore::OnUpdateSelectedPlaylistClips()
{
    QMutexLocker lock(&mCtx.mutex);
    const QList<std::int32_t> selection = mCtx.playlist.GetSelection();
    if (IsConnected() && IsPlayOutMode() && !selection.isEmpty()) {
        // The selected items' clip queries go to the engine without the
        // slot's hold of the lock, on copies of the items; their answers
        // become the list's only while the list is still the one asked on
        // (its name and length, and each queried item as it was copied).
        // Otherwise the update is dropped: the list that came in meanwhile
        // is the channel's as it was given.
        struct Query {
            std::int32_t index;
            ClipParameter item;
            ClipParameter work;
            bool ok = false;
        };
        std::vector<Query> queries;
        for (const std::int32_t index : selection)
            if (const ClipParameter* item = mCtx.playlist.GetItem(index))
                queries.push_back({index, *item, *item});
        const QString name = mCtx.playlist.GetName();
        const int count = mCtx.playlist.GetCount();
        lock.unlock();
        for (Query& query : queries)
            query.ok = QueryClip(query.work);
        lock.relock();
        const auto unchanged = [&] {
            if (mCtx.playlist.GetName() != name || mCtx.playlist.GetCount() != count)
                return false;
            for (const Query& query : queries) {
                const ClipParameter* item = mCtx.playlist.GetItem(query.index);
                if (!item || !(*item == query.item))
                    return false;
            }
            return true;
        };
        if (!unchanged()) {
            CLIENTCORE_LOG(2, 0, "The playlist changed while its selected clips were queried; the update is dropped",
                           "bc::ClientCore::OnUpdateSelectedPlaylistClips");
            emit SigPlaylistChanged();
            return;
        }
        QStringList failed;
        for (const Query& query : queries) {
            const ClipParameter& item = query.item;
            const ClipParameter& work = query.work;
            if (!query.ok || (item.mVideoEnabled && !work.mVideoEnabled))
                AddFailedName(failed, QStringLiteral("Video: "), work.GetVideoName(0));
            if (!query.ok || (item.mAudioRouting.GetActiveOutputMask() != 0 &&
                              work.mAudioRouting.GetActiveOutputMask() == 0))
                AddFailedName(failed, QStringLiteral("Audio: "), work.GetAudioName(0));
            if (!(work == item))
                mCtx.playlist.UpdateItem(work, query.index, false);
            if (query.index == mCtx.playlist.GetCurrentIndex()) {
                mCtx.playoutClip = work;
                mCtx.playoutClip.mFrame = mCtx.position + static_cast<std::int32_t>(mCtx.playoutClip.GetStartIndex(true));
                emit SigClipChanged();
            }
        }
        std::swap(mCtx.engineSlots.play, mCtx.engineSlots.playNext);
        // The engine's dummy thread and the reload go without the slot's
        // hold of the lock.
        const int slot = mCtx.engineSlots.play;
        lock.unlock();
        mCtx.omek.DummyThread(slot, false);
        Reopen();
        lock.relock();
        if (!failed.isEmpty())
            emit SigPlaylistItemsFailed(failed);
    }
    emit SigPlaylistChanged();
}

void ClientCore::OnLinkPlaylistItems(int first, int second)
{
    QMutexLocker lock(&mCtx.mutex);
    if (CanLinkPlaylistItems(first, second)) {
        CheckAvLength(mPlayout.LinkItems(first, second));
        lock.unlock();
        PlaylistFollowUp();
        lock.relock();
    }
    emit SigClipChanged();
    emit SigPlaylistChanged();
}

void ClientCore::OnUnlinkPlaylistItems(int index)
{
    QMutexLocker lock(&mCtx.mutex);
    if (mPlayout.UnlinkItem(index)) {
        lock.unlock();
        PlaylistFollowUp();
        lock.relock();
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
        if (IsListMode()) {
            // The mode change takes the lock for each of its steps.
            const Mode_t mode = (EffectiveMode(GetMode()) & ~Mode_t(ModeList)) | ModeClip;
            lock.unlock();
            OnChangeMode(mode, false, false);
            lock.relock();
        } else {
            // The reload takes the lock for what it changes and lets it go
            // around the engine's steps: this slot's hold is not on top.
            lock.unlock();
            Reopen();
            lock.relock();
        }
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
            // that play starts at the chosen item. The move goes without the
            // slot's hold of the lock; the chosen item is taken afterwards
            // only while the list still has it current.
            const int frame =
                static_cast<int>(position + mCtx.playlist.GetPosition(mCtx.playlist.GetCurrentIndex(), 0));
            const QString name = mCtx.playlist.GetName();
            const int count = mCtx.playlist.GetCount();
            const int chosen = mCtx.playlist.GetCurrentIndex();
            lock.unlock();
            MovePreview(frame, 0);
            lock.relock();
            if (!IsListMode() || !IsPlayOutMode() || mCtx.playlist.GetName() != name ||
                mCtx.playlist.GetCount() != count || mCtx.playlist.GetCurrentIndex() != chosen) {
                CLIENTCORE_LOG(QemCore::LogNotice, 0,
                               "the channel's list changed while the engine moved to the chosen item: the item is "
                               "not taken as the clip on air",
                               "bc::ClientCore::OnSetCurrentPlaylistClip");
                emit SigPlaylistChanged();
                return;
            }
            // The chosen item is the clip on air from here on, as the next
            // poll finds it: a play before that poll reports it, not the
            // clip played before the jump.
            const ClipParameter before = mCtx.playoutClip;
            mPlayout.LoadCurrentPlaylistClip();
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
    mPlayout.Sort(key, ascending);
    lock.unlock();
    PlaylistFollowUp();
    lock.relock();
    emit SigPlaylistChanged();
}

void ClientCore::OnDeleteSelectedPlaylistClips()
{
    QMutexLocker lock(&mCtx.mutex);
    mPlayout.DeleteSelected();
    lock.unlock();
    PlaylistFollowUp();
    lock.relock();
    emit SigPlaylistChanged();
}

void ClientCore::OnDeleteAllPlaylistClips()
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.playlist.Clear();
    if (IsPlayOutMode() && IsListMode()) {
        lock.unlock();
        Reopen();
        lock.relock();
    }
    emit SigPlaylistChanged();
}

void ClientCore::OnInsertClipToPlaylist(const ClipParameter& clip, int index)
{
    QMutexLocker lock(&mCtx.mutex);
    mPlayout.InsertClip(clip, index);
    lock.unlock();
    PlaylistFollowUp();
    lock.relock();
    emit SigPlaylistChanged();
}

bool ClientCore::InsertPathClips(const QList<ClipParameter>& clips, const QStringList& failed, int index)
{
    // The list's load lets the lock go around its engine steps: the caller
    // does not hold it.
    if (mPlayout.InsertClips(clips, index))
        PlaylistFollowUp();
    QMutexLocker lock(&mCtx.mutex);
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
    mPlayout.ClipsFromPaths(paths, &clips, &failed);
    InsertPathClips(clips, failed, index);
    QMutexLocker lock(&mCtx.mutex);
    emit SigPlaylistChanged();
}

void ClientCore::OnInsertClipsToPlaylistPos(const QStringList& paths, int position)
{
    QList<ClipParameter> clips;
    QStringList failed;
    mPlayout.ClipsFromPaths(paths, &clips, &failed);
    QMutexLocker lock(&mCtx.mutex);
    if (position < mCtx.playlist.GetDuration()) {
        if (!clips.isEmpty()) {
            mCtx.playlist.InsertClipsAtPosition(clips, position);
            lock.unlock();
            PlaylistFollowUp();
            lock.relock();
        }
        if (!failed.isEmpty())
            emit SigPlaylistItemsFailed(failed);
    } else {
        lock.unlock();
        InsertPathClips(clips, failed, -1);
        lock.relock();
    }
    emit SigPlaylistChanged();
}

void ClientCore::OnUpdatePlaylistClip(int index, const ClipParameter& clip)
{
    QMutexLocker lock(&mCtx.mutex);
    mPlayout.UpdateItem(index, clip);
    lock.unlock();
    Reopen();
    lock.relock();
    emit SigPlaylistChanged();
}

void ClientCore::OnSetSelectedPlaylistClipsOffline()
{
    QMutexLocker lock(&mCtx.mutex);
    mPlayout.SetSelectedOffline();
    emit SigPlaylistChanged();
}

// ---- Meta clip export of the selected items

void ClientCore::OnExportSelectedPlaylistClipsToSingleMetaClip(const QString& folder)
{
    // The export asks the engine without the lock: the slot does not hold
    // it on top.
    const QStringList failed = mPlayout.ExportToSingleMetaClip(folder);
    QMutexLocker lock(&mCtx.mutex);
    if (!failed.isEmpty())
        emit SigExportToMetaClipsFailed(failed);
    emit SigPlaylistChanged();
}

void ClientCore::OnExportSelectedPlaylistClipsToMultipleMetaClips(const QString& folder)
{
    // The export asks the engine without the lock: the slot does not hold
    // it on top.
    const QStringList failed = mPlayout.ExportToMultipleMetaClips(folder);
    QMutexLocker lock(&mCtx.mutex);
    if (!failed.isEmpty())
        emit SigExportToMetaClipsFailed(failed);
    emit SigPlaylistChanged();
}

}  // namespace bc

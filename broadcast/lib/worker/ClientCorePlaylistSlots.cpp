// Playlist editing slots of the channel worker: each slot has the play-out
// area change the playlist, brings the engine up to date (a flow update of
// the running list, or the list loaded again) and tells the interface.
#include "broadcast/lib/worker/ClientCore.h"

#include <algorithm>

namespace bc {

namespace {

// An empty name adds nothing and a repeated one is listed once: two items using a.mov give a
// single "Video: a.mov". The prefix is part of the comparison, so the same file can still appear
// under "Audio: ".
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
    // In list play-out an edit has to reach the engine, which Reopen does through OpenPlaylist; in
    // the other modes it only calls for a check of the current item.
    if (IsPlayOutMode() && IsListMode())
        Reopen();
    else
        CheckCurrentPlaylistItem();
}

void ClientCore::OnUpdateSelectedPlaylistClips()
{
    CheckOnChannelThread(mCtx);
    const QList<std::int32_t> selection = mCtx.playlist.GetSelection();
    if (IsConnected() && IsPlayOutMode() && !selection.isEmpty()) {
        QStringList failed;
        for (const std::int32_t index : selection) {
            const ClipParameter* item = mCtx.playlist.GetItem(index);
            if (!item)
                continue;
            // QueryClip works on a copy, so the stored item stays as the yardstick for lost
            // streams and for the comparison that decides whether UpdateItem runs.
            ClipParameter work = *item;
            const bool ok = QueryClip(work);
            // A successful query still counts as a failure when video that was enabled before is
            // gone afterwards; an item whose video was already off is not reported. The audio test
            // does the same with the active output mask.
            if (!ok || (item->mVideoEnabled && !work.mVideoEnabled))
                AddFailedName(failed, QStringLiteral("Video: "), work.GetVideoName(0));
            if (!ok ||
                (item->mAudioRouting.GetActiveOutputMask() != 0 && work.mAudioRouting.GetActiveOutputMask() == 0))
                AddFailedName(failed, QStringLiteral("Audio: "), work.GetAudioName(0));
            if (!(work == *item))
                mCtx.playlist.UpdateItem(work, index, false);
            if (index == mCtx.playlist.GetCurrentIndex()) {
                mCtx.playoutClip = work;
                mCtx.playoutClip.mFrame =
                    mCtx.position + static_cast<std::int32_t>(mCtx.playoutClip.GetStartIndex(true));
                emit SigClipChanged();
            }
        }
        // After the swap, play names the slot that was playNext, and DummyThread is given that
        // one. Both steps come before Reopen, so that the reload works with the swapped slots.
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
    CheckOnChannelThread(mCtx);
    // A refused link leaves the playlist as it is and skips the follow-up, yet both signals below
    // go out in either case.
    if (CanLinkPlaylistItems(first, second)) {
        CheckAvLength(mPlayout.LinkItems(first, second));
        PlaylistFollowUp();
    }
    emit SigClipChanged();
    emit SigPlaylistChanged();
}

void ClientCore::OnUnlinkPlaylistItems(int index)
{
    CheckOnChannelThread(mCtx);
    if (mPlayout.UnlinkItem(index))
        PlaylistFollowUp();
    emit SigClipChanged();
    emit SigPlaylistChanged();
}

void ClientCore::OnLoadPlaylistItemIntoPlayer(int index)
{
    CheckOnChannelThread(mCtx);
    // The current index moves before the connection test, so the choice of entry holds even when
    // nothing can be loaded.
    mCtx.playlist.SetCurrentIndex(index);
    const ClipParameter* item = mCtx.playlist.GetItem(index);
    if (!IsConnected() || !item)
        return;
    if (IsPlayOutMode()) {
        mCtx.playoutClip = *item;
        mCtx.playoutClip.SetFrameOffset(std::max(0, mCtx.playoutClip.mVideoInpoint));
        // Loading one item leaves list mode: ModeList is cleared, ModeClip is set and the other
        // mode bits stay. Reopen is called directly only when the channel is not in list mode.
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
    CheckOnChannelThread(mCtx);
    if (IsConnected()) {
        mCtx.playlist.SetCurrentIndex(index);
        if (IsListMode() && IsPlayOutMode()) {
            std::int64_t length = 0;
            if (const ClipParameter* item = mCtx.playlist.GetCurrentItem()) {
                // A negative out point stands for the clip's end. With in 50 and out 200 the item
                // has 150 frames, so an offset of 400 is cut to 150; if the item starts at list
                // position 1000, the move goes to 1150.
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
    CheckOnChannelThread(mCtx);
    mPlayout.Sort(key, ascending);
    PlaylistFollowUp();
    emit SigPlaylistChanged();
}

void ClientCore::OnDeleteSelectedPlaylistClips()
{
    CheckOnChannelThread(mCtx);
    mPlayout.DeleteSelected();
    PlaylistFollowUp();
    emit SigPlaylistChanged();
}

void ClientCore::OnDeleteAllPlaylistClips()
{
    CheckOnChannelThread(mCtx);
    mCtx.playlist.Clear();
    // The list is empty now, so on a connected channel Reopen reaches OpenPlaylist, which outside
    // MOS control resets the play state and falls back to clip mode unless settings are being
    // applied.
    if (IsPlayOutMode() && IsListMode())
        Reopen();
    emit SigPlaylistChanged();
}

void ClientCore::OnInsertClipToPlaylist(const ClipParameter& clip, int index)
{
    CheckOnChannelThread(mCtx);
    mPlayout.InsertClip(clip, index);
    PlaylistFollowUp();
    emit SigPlaylistChanged();
}

bool ClientCore::InsertPathClips(const QList<ClipParameter>& clips, const QStringList& failed, int index)
{
    if (mPlayout.InsertClips(clips, index))
        PlaylistFollowUp();
    if (!failed.isEmpty())
        emit SigPlaylistItemsFailed(failed);
    // Tells whether there were clips to insert, not whether InsertClips accepted them.
    return !clips.isEmpty();
}

void ClientCore::OnInsertClipsToPlaylist(const QStringList& paths, int index)
{
    CheckOnChannelThread(mCtx);
    QList<ClipParameter> clips;
    QStringList failed;
    mPlayout.ClipsFromPaths(paths, &clips, &failed);
    InsertPathClips(clips, failed, index);
    emit SigPlaylistChanged();
}

void ClientCore::OnInsertClipsToPlaylistPos(const QStringList& paths, int position)
{
    CheckOnChannelThread(mCtx);
    QList<ClipParameter> clips;
    QStringList failed;
    mPlayout.ClipsFromPaths(paths, &clips, &failed);
    // The position is measured against the list's duration: with a duration of 500, position 499
    // is inserted where it falls, while 500 takes the other branch with index -1. Paths that
    // failed are reported in both.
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
    CheckOnChannelThread(mCtx);
    mPlayout.UpdateItem(index, clip);
    // Reopen runs in every mode here instead of going through PlaylistFollowUp, so a connected
    // channel playing a single clip is reopened too.
    Reopen();
    emit SigPlaylistChanged();
}

void ClientCore::OnSetSelectedPlaylistClipsOffline()
{
    CheckOnChannelThread(mCtx);
    mPlayout.SetSelectedOffline();
    emit SigPlaylistChanged();
}

// ---- Meta clip export of the selected items

void ClientCore::OnExportSelectedPlaylistClipsToSingleMetaClip(const QString& folder)
{
    CheckOnChannelThread(mCtx);
    // An empty result means that no failure was returned, and the failure signal is then left out.
    const QStringList failed = mPlayout.ExportToSingleMetaClip(folder);
    if (!failed.isEmpty())
        emit SigExportToMetaClipsFailed(failed);
    emit SigPlaylistChanged();
}

void ClientCore::OnExportSelectedPlaylistClipsToMultipleMetaClips(const QString& folder)
{
    CheckOnChannelThread(mCtx);
    const QStringList failed = mPlayout.ExportToMultipleMetaClips(folder);
    if (!failed.isEmpty())
        emit SigExportToMetaClipsFailed(failed);
    emit SigPlaylistChanged();
}

}  // namespace bc

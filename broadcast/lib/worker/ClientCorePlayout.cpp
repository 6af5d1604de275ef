// The worker's side of play-out: Reopen, the common follow-up of the command
// slots, brings the engine in line with the current mode, clip and playlist;
// opening and closing the playlist orchestrate the play-out area with the
// mode, the transport and the transform. The loads themselves and the
// playlist's logic are the play-out area's (ChannelPlayout*.cpp). Each
// step lets its hold of the worker's lock go around the engine's round
// trips (the options, the list's load, the slots' close, a transform list's
// set-up), which frees the lock while no caller holds it on top; the
// newsroom's edit of the list on air, and another list handed to a running
// channel (its stop first), are loaded so.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>

namespace bc {

void ClientCore::Reopen()
{
    // The engine's commands go without this call's hold of the lock (a
    // caller's hold stays): each step takes it for what it reads and writes,
    // and the steps after the options read the channel as it is then.
    QMutexLocker lock(&mCtx.mutex);
    if (!IsFlowOrMultiDeviceFlow())
        mPlayout.MarkStopped();
    if (!IsConnected())
        return;
    if (IsPlayOutMode()) {
        const ChannelSettings& output = mCtx.settings.mOutput;
        const auto dropFrame = output.mTimecodeMode;
        const auto offset = output.mTimecodeOffset;
        const bool list = IsListMode();
        const ClipParameter clip = mCtx.playoutClip;
        lock.unlock();
        if (!mCtx.omek.SendOption(QStringLiteral("dropframetc"), dropFrame)) {
            lock.relock();
            PlaylistError(QStringLiteral("Internal server error. Omek option dropframetc failed."));
            lock.unlock();
        }
        mCtx.omek.SendOption(QStringLiteral("tloffset"), offset);
        if (list)
            OpenPlaylist();
        else if (clip.GetVideoName(0).isEmpty() && clip.GetAudioName(0).isEmpty())
            mPlayout.ResetPlayState();  // no clip chosen yet: nothing to open, nothing to tell
        else
            OnOpenClip(clip);
        mVtr.AdjustInOutToLength(mVtr.GetInOutLength());
    } else if (IsIngestMode()) {
        // The record clip's preparation and load let the lock go around
        // their engine steps: this call does not hold it on top.
        const ClipParameter record = mCtx.recordClip;
        const RecordSettings settings = mCtx.settings.mRecord;
        lock.unlock();
        OnCreateClip(record, settings, -1, OmekTcType(6));
    }
}

void ClientCore::OpenPlaylist()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsMosControlMode() && IsListMode() && mCtx.playlist.GetCount() == 0) {
        mPlayout.ResetPlayState();
        if (mSetup.IsApplyingSettings())
            return;
        if (IsTranscodeMode())
            Message(2, tr("Transform mode"), tr("The transforming list is empty."));
        else
            Message(2, tr("Playout mode"), tr("The playlist is empty."));
        // The mode change takes the lock for each of its steps (the reload
        // that came here may still hold it).
        const Mode_t mode = (EffectiveMode(GetMode()) & ~Mode_t(ModeList)) | ModeClip;
        lock.unlock();
        OnChangeMode(mode, false, false);
        return;
    }
    if (mCtx.playlist.GetCurrentIndex() < 0) {
        mCtx.playlist.mPreviousIndex = mCtx.playlist.mCurrentIndex;
        mCtx.playlist.mCurrentIndex = mCtx.playlist.GetCount() > 0 ? 0 : -1;
    }
    mPlayout.LoadCurrentPlaylistClip();
    if (!IsFlowOrMultiDeviceFlow())
        mPlayout.MarkStopped();
    const bool connected = IsConnected();
    const bool showMessages = !mSetup.IsApplyingSettings();
    // The list's scans and load, and the slots' close, go without this
    // call's hold of the lock (a caller's hold stays).
    lock.unlock();
    const ChannelPlayout::ListLoadResult loaded =
        connected ? mPlayout.LoadPlaylist(showMessages) : ChannelPlayout::ListLoadResult::Failed;
    if (loaded == ChannelPlayout::ListLoadResult::Dropped)
        return;  // the change that came in meanwhile loads the channel itself (logged)
    if (loaded == ChannelPlayout::ListLoadResult::Failed) {
        CloseSlots();
        return;
    }
    lock.relock();
    if (IsTranscodeMode()) {
        // The destination's scan and the transform's set-up let the lock
        // go around their engine steps, which they can do only while this
        // call does not hold it.
        const bool scan = mTransformer.IsFrameReplaceMode() && !mCtx.transcodeClip.mScanned;
        lock.unlock();
        if (scan)
            mRecorder.UpdateClipFiles(mCtx.transcodeClip, false, 0);
        mTransformer.SetupTransform(false);
        lock.relock();
    }
    emit SigClipChanged();
    emit SigPlaylistChanged();
}

void ClientCore::CloseSlots()
{
    // The engine's slots are closed without this call's hold of the lock (a
    // caller's hold stays); the state is reset under it.
    QMutexLocker lock(&mCtx.mutex);
    const bool connected = mCtx.omek.IsConnected();
    const int slot = IsPlayOutMode() && !IsTranscodeMode() ? mCtx.engineSlots.dummy : mCtx.engineSlots.record;
    lock.unlock();
    if (connected)
        CloseEngineSlots(slot);
    lock.relock();
    mPlayout.ResetPlayState();
}

void ClientCore::MovePreview(int frame, int field)
{
    QMutexLocker lock(&mCtx.mutex);
    int engineFrame = frame;
    if (!IsListMode() && !IsFlowEnabled()) {
        // A playlist frame of one clip at its speed.
        const double speed = mCtx.playoutClip.mSpeed;
        if (speed > 0.0)
            engineFrame = static_cast<int>(frame / speed + 0.5);
    }
    // The goto sets the stop position to the engine's frame once the
    // engine answered, and goes to the engine without this call's hold of
    // the lock (a caller that holds it keeps it).
    lock.unlock();
    mTransport.GotoFrame(engineFrame, field);
    lock.relock();
    emit SigGotoDone(frame);
}

void ClientCore::LoadPlaylistEdit(const Playlist& edit)
{
    ChannelPlayout::FlowLoad load;
    if (mPlayout.BeginFlowLoad(edit, load)) {
        // The engine's round trips need only the copies the load took; only
        // the worker's thread writes the channel's state, and it is here.
        mPlayout.RunFlowLoad(load);
        // The rest of a list's load in flow mode; its in and out points
        // also go to the engine without the lock.
        const ChannelPlayout::FlowFinish finish = mPlayout.FinishFlowLoadWithoutLock(load);
        if (finish == ChannelPlayout::FlowFinish::Done) {
            // The VTR's points fitted to the edit's length take the lock
            // themselves.
            mVtr.AdjustInOutToLength(mVtr.GetInOutLength());
            QMutexLocker lock(&mCtx.mutex);
            emit SigPlaylistChanged();
            return;
        }
        if (finish == ChannelPlayout::FlowFinish::InOutDropped) {
            QMutexLocker lock(&mCtx.mutex);
            emit SigPlaylistChanged();
            return;
        }
        CLIENTCORE_LOG(QemCore::LogNotice, 0,
                       "the channel changed while the engine loaded the newsroom's edit: loaded again",
                       "bc::ClientCore::LoadPlaylistEdit");
    }
    // Another list while the channel runs, an empty list outside MOS
    // control: loaded as any list handed to the channel.
    SetPlaylistWithoutLock(edit);
}

void ClientCore::SetPlaylistWithoutLock(const Playlist& playlist)
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.playlist = playlist;
    mCtx.playlist.ClearMessages();
    // In list playout the new list is what the engine plays next: its
    // current item becomes the playout clip and the list is loaded again
    // (a flow update of the running list in flow mode).
    if (IsPlayOutMode() && IsListMode()) {
        // The engine's flow takes another list only while nothing of the
        // old one is on air: the channel stops first. The stop and the load
        // let the lock go around their engine steps, which they can do only
        // while this call does not hold it.
        const Playlist& flow = mCtx.omek.GetFlowPlaylist();
        if (IsFlowOrMultiDeviceFlow() && mCtx.running && flow.GetCount() > 0 &&
            flow.GetName() != mCtx.playlist.GetName()) {
            lock.unlock();
            OnStop(false, false);
            lock.relock();
            if (!IsPlayOutMode() || !IsListMode() || mCtx.playlist.GetName() != playlist.GetName() ||
                mCtx.playlist.GetCount() != playlist.GetCount()) {
                CLIENTCORE_LOG(QemCore::LogNotice, 0,
                               "the channel changed while its list stopped for another one: the list is not loaded",
                               "bc::ClientCore::SetPlaylistWithoutLock");
                emit SigPlaylistChanged();
                return;
            }
        }
        if (mCtx.playlist.GetCurrentItem())
            mPlayout.LoadCurrentPlaylistClip();
        lock.unlock();
        Reopen();
        lock.relock();
    } else {
        CheckCurrentPlaylistItem();
    }
    emit SigPlaylistChanged();
}

// ---- The play-out area's operations, as the worker's other steps call them

bool ClientCore::FlowUpdatePlaylist(Playlist& playlist, QString& reason)
{
    return mPlayout.FlowUpdatePlaylist(playlist, reason);
}

QString ClientCore::GetPlaylistRefusal() const
{
    return mPlayout.GetPlaylistRefusal();
}

}  // namespace bc

// The worker's side of play-out: Reopen, the common follow-up of the command
// slots, brings the engine in line with the current mode, clip and playlist;
// opening and closing the playlist orchestrate the play-out area with the
// mode, the transport and the transform. The loads themselves and the
// playlist's logic are the play-out area's (ChannelPlayout*.cpp). The
// newsroom's edit of the list on air is loaded, and its in and out points
// sent, with the engine's round trips outside the worker's lock.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>

namespace bc {

void ClientCore::Reopen()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsFlowOrMultiDeviceFlow())
        mPlayout.MarkStopped();
    if (!IsConnected())
        return;
    if (IsPlayOutMode()) {
        const ChannelSettings& output = mCtx.settings.mOutput;
        if (!mCtx.omek.SendOption(QStringLiteral("dropframetc"), output.mTimecodeMode))
            PlaylistError(QStringLiteral("Internal server error. Omek option dropframetc failed."));
        mCtx.omek.SendOption(QStringLiteral("tloffset"), output.mTimecodeOffset);
        if (IsListMode())
            OpenPlaylist();
        else if (mCtx.playoutClip.GetVideoName(0).isEmpty() && mCtx.playoutClip.GetAudioName(0).isEmpty())
            mPlayout.ResetPlayState();  // no clip chosen yet: nothing to open, nothing to tell
        else
            OnOpenClip(ClipParameter(mCtx.playoutClip));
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
    if (!IsConnected() || !mPlayout.ActivatePlaylist(!mSetup.IsApplyingSettings())) {
        CloseSlots();
        return;
    }
    if (IsTranscodeMode()) {
        if (mTransformer.IsFrameReplaceMode() && !mCtx.transcodeClip.mScanned)
            mRecorder.UpdateClipFiles(mCtx.transcodeClip, false, 0);
        mTransformer.SetupTransform(false);
    }
    emit SigClipChanged();
    emit SigPlaylistChanged();
}

void ClientCore::CloseSlots()
{
    QMutexLocker lock(&mCtx.mutex);
    if (mCtx.omek.IsConnected())
        CloseEngineSlots(IsPlayOutMode() && !IsTranscodeMode() ? mCtx.engineSlots.dummy : mCtx.engineSlots.record);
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
    QMutexLocker lock(&mCtx.mutex);
    ChannelPlayout::FlowLoad load;
    if (mPlayout.BeginFlowLoad(edit, load)) {
        // The engine's round trips need only the copies the load took; only
        // the worker's thread writes the channel's state, and it is here.
        lock.unlock();
        mPlayout.RunFlowLoad(load);
        // The rest of OnSetPlaylist's load of a list in flow mode; its in
        // and out points also go to the engine without the lock.
        const ChannelPlayout::FlowFinish finish = mPlayout.FinishFlowLoadWithoutLock(load);
        lock.relock();
        if (finish == ChannelPlayout::FlowFinish::Done) {
            mVtr.AdjustInOutToLength(mVtr.GetInOutLength());
            emit SigPlaylistChanged();
            return;
        }
        if (finish == ChannelPlayout::FlowFinish::InOutDropped) {
            emit SigPlaylistChanged();
            return;
        }
        CLIENTCORE_LOG(QemCore::LogNotice, 0,
                       "the channel changed while the engine loaded the newsroom's edit: loaded again under the lock",
                       "bc::ClientCore::LoadPlaylistEdit");
    }
    OnSetPlaylist(edit);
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

// The worker's side of play-out: Reopen, the common follow-up of the command
// slots, brings the engine in line with the current mode, clip and playlist;
// opening and closing the playlist orchestrate the play-out area with the
// mode, the transport and the transform; a list handed to the channel
// becomes what it plays. The loads themselves and the playlist's logic are
// the play-out area's (ChannelPlayout*.cpp).
#include "broadcast/lib/worker/ClientCore.h"

namespace bc {

void ClientCore::Reopen()
{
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
            // No clip chosen: nothing to open. The slots close, as after an
            // open that failed, so that the engine stops with the channel
            // (a Play before may have left it running) and shows black.
            CloseSlots();
        else
            OnOpenClip(mCtx.playoutClip);
        mVtr.AdjustInOutToLength(mVtr.GetInOutLength());
    } else if (IsIngestMode()) {
        OnCreateClip(ClipParameter(mCtx.recordClip), RecordSettings(mCtx.settings.mRecord), -1, OmekTcType(6));
    }
}

void ClientCore::OpenPlaylist()
{
    if (!IsMosControlMode() && IsListMode() && mCtx.playlist.GetCount() == 0) {
        mPlayout.ResetPlayState();
        if (mSetup.IsApplyingSettings())
            return;
        if (IsTranscodeMode())
            Message(2, tr("Transform mode"), tr("The transforming list is empty."));
        else
            Message(2, tr("Playout mode"), tr("The playlist is empty."));
        OnChangeMode((EffectiveMode(GetMode()) & ~Mode_t(ModeList)) | ModeClip, false, false);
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
    if (mCtx.omek.IsConnected())
        CloseEngineSlots(IsPlayOutMode() && !IsTranscodeMode() ? mCtx.engineSlots.dummy : mCtx.engineSlots.record);
    mPlayout.ResetPlayState();
}

void ClientCore::MovePreview(int frame, int field)
{
    int engineFrame = frame;
    if (!IsListMode() && !IsFlowEnabled()) {
        // A playlist frame of one clip at its speed.
        const double speed = mCtx.playoutClip.mSpeed;
        if (speed > 0.0)
            engineFrame = static_cast<int>(frame / speed + 0.5);
    }
    // The goto sets the stop position to the engine's frame once the
    // engine answered.
    mTransport.GotoFrame(engineFrame, field);
    emit SigGotoDone(frame);
}

void ClientCore::SetPlaylist(const Playlist& playlist)
{
    mCtx.playlist = playlist;
    mCtx.playlist.ClearMessages();
    // In list playout the new list is what the engine plays next: its
    // current item becomes the playout clip and the list is loaded again
    // (a flow update of the running list in flow mode).
    if (IsPlayOutMode() && IsListMode()) {
        // The engine's flow takes another list only while nothing of the
        // old one is on air: the channel stops first.
        const Playlist& flow = mCtx.omek.GetFlowPlaylist();
        if (IsFlowOrMultiDeviceFlow() && mCtx.running && flow.GetCount() > 0 &&
            flow.GetName() != mCtx.playlist.GetName())
            OnStop(false, false);
        if (mCtx.playlist.GetCurrentItem())
            mPlayout.LoadCurrentPlaylistClip();
        Reopen();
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

// Transport slots of the channel worker: play forwards and backwards, stop
// and abort, the reaction to the end of play and the playout speed.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdlib>

namespace bc {

void ClientCore::OnAbortPressed()
{
    QMutexLocker lock(&mCtx.mutex);
    OnStop(true, true);
}

void ClientCore::OnStop(bool abort, bool gotoStopField)
{
    QMutexLocker lock(&mCtx.mutex);
    const bool jobActive = mCtx.recording;
    const bool backwards = mCtx.running && mCtx.speed < 0.0;

    if (mTransformer.mTranscodePass == 1) {
        if (!abort) {
            // The first pass is written: the second one starts from it.
            StopTransWrapping();
            Reopen();
            if (IsListMode()) {
                mCtx.playlist = mTransformer.mSavedPlaylist;
                for (int i = 0; i < mCtx.playlist.GetCount(); ++i)
                    mCtx.playlist.GetItem(i)->mVideoEnabled = false;
            }
            mCtx.transcodeClip = mTransformer.mSavedTranscodeClip;
            mCtx.playoutClip = mTransformer.mSavedPlayoutClip;
            mCtx.transcodeClip.mVideoEnabled = false;
            mCtx.playoutClip.mVideoEnabled = false;
            mTransformer.mTranscodePass = 2;
            OnStartTranscode();
            return;
        }
        mCtx.transcodeClip = mTransformer.mSavedTranscodeClip;
        mCtx.playoutClip = mTransformer.mSavedPlayoutClip;
        mTransformer.mTranscodePass = 0;
        if (IsListMode())
            mCtx.playlist = mTransformer.mSavedPlaylist;
    }

    mCtx.omek.UpdateRandomAccessOptions(MakeScrubbing(0.0, true, false));
    mCtx.omek.Speed(0.0, false);
    MarkStopped();
    if (mCtx.transWrapping)
        StopTransWrapping();
    if (IsTranscodeMode() && jobActive) {
        emit SigAudioPeaks(QVector<double>());
        FinishTransform();
        emit SigTranscodeFinished(QString());
        Reopen();
    }
    const int stopField = mCtx.settings.mPlayout.mStopField;
    if (gotoStopField && IsPlayOutMode() && IsFieldStepMode() && stopField != PlayoutSettings::StopAuto) {
        // The engine stops after the frames it has buffered.
        int target = 0;
        if (backwards) {
            target = std::max(mCtx.position - mPoll.Depth(), 0);
        } else {
            const int end = GetEndPosition();
            target = mCtx.position + mPoll.Depth() >= end ? end : mCtx.position + mPoll.Depth();
        }
        GotoPosition(target, stopField == PlayoutSettings::StopF2 ? 2 : 1);
    }
}

void ClientCore::OnStartPlay()
{
    QMutexLocker lock(&mCtx.mutex);
    StartPlay(IsListMode() && !IsTranscodeMode() ? mCtx.playlist.mSpeed : 1.0);
}

void ClientCore::OnStartPlayBackwards()
{
    QMutexLocker lock(&mCtx.mutex);
    StartPlay(IsListMode() && !IsTranscodeMode() ? -mCtx.playlist.mSpeed : -1.0);
}

bool ClientCore::PrepareStartPosition(double speed)
{
    int position = 0;
    int in = 0;
    int out = 0;
    if (IsListMode()) {
        position = mPoll.FlatFrame();
        in = std::max(mCtx.playlist.mInPoint, 0);
        out = mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration();
    } else {
        position = static_cast<int>(mCtx.playoutClip.mFrame - mCtx.playoutClip.GetStartIndex(true));
        in = std::max(mCtx.playoutClip.mVideoInpoint, 0);
        out = mCtx.playoutClip.GetVideoOutpoint(true);
        if (out < 0)
            out = static_cast<int>(std::max<std::int64_t>(mCtx.playoutClip.GetDuration(), 0));
    }
    return AdjustStartPosition(position, in, out, speed);
}

void ClientCore::WaitWhileStalled()
{
    mPoll.WaitWhileStalled();
}

void ClientCore::StartPlay(double speed)
{
    ResetDrops();
    mTransport.mStopPosition = -1;
    if (!IsLoopMode() && !PrepareStartPosition(speed))
        return;
    if (IsPlayOutMode() && !IsTranscodeMode())
        mCtx.omek.UpdateRandomAccessOptions(MakeScrubbing(mTransport.mPlayoutSpeed, speed >= 0.0, IsListMode() && mTransport.mShuttle));
    else if (IsTranscodeMode())
        mCtx.omek.UpdateRandomAccessOptions(MakeScrubbing(1.0, speed >= 0.0, false));

    const int deviceMode = mCtx.settings.mGang.mMultiDeviceMode;
    if (mCtx.omek.GetSetup().mFlowMultiDevice && deviceMode >= 2 && deviceMode <= 6) {
        // A slave of several devices is started by its master.
        mCtx.running = true;
        WaitWhileStalled();
        emit SigState();
        return;
    }
    if (mCtx.omek.Speed(speed, IsLoopMode())) {
        mCtx.running = true;
        mCtx.speed = speed;
        if (mCtx.omek.GetSetup().mFlowMode)
            WaitWhileStalled();
        emit SigState();
    } else {
        OnStop(true, false);
    }
}

void ClientCore::OnPlayEnded()
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.ClearEdit();

    const bool jobActive = mCtx.recording || mCtx.transWrapping;
    if (IsTranscodeMode() && jobActive && IsListMode() && IsBatchMode()) {
        const int current = mCtx.playlist.GetCurrentIndex();
        if (current >= 0 && current < mCtx.playlist.GetCount() - 1) {
            FinishTransform();
            if (ActivateTranscode(current + 1) && mCtx.omek.Speed(mCtx.speed, false)) {
                mCtx.sleep(1000);
                return;
            }
            emit SigTranscodeFinished(QString());
        }
    }
    if (IsPlayOutMode() && IsVtrControlMode() && !mCtx.omek.GetSetup().mTranscodeMode && mCtx.running) {
        MarkStopped();
        OnChangeMode(EffectiveMode(GetMode()), false, false);
        return;
    }
    const int stopField = mCtx.settings.mPlayout.mStopField;
    if (IsFieldStepMode() && stopField != PlayoutSettings::StopAuto) {
        const bool backwards = mCtx.running && mCtx.speed < 0.0;
        const int field = stopField == PlayoutSettings::StopF2 ? 2 : 1;
        OnStop(false, false);
        if (backwards) {
            GotoPosition(0, 1);
            return;
        }
        const StillSettings& still = mCtx.settings.mStill;
        int mode = still.mListMode;
        if (!IsListMode())
            mode = still.mClipMode;
        else if (IsBetacardListPlayOut())
            mode = still.mBackToBackMode;
        const bool listPlayout = IsListMode() && IsPlayOutMode();
        int target = 0;
        if (mode == StillSettings::LastFrame) {
            target = std::max(GetEndPosition() - 1, 0);
        } else {
            // At the position just after the range the engine shows what
            // the still setting asks for.
            target = listPlayout ? mCtx.playlist.GetDuration()
                                 : static_cast<int>((IsPlayOutMode() ? mCtx.playoutClip : mCtx.recordClip).GetDuration());
        }
        GotoPosition(target, field);
        return;
    }
    OnStop(false, true);
}

void ClientCore::OnSetSpeed(double speed)
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.mPlayoutSpeed = speed;
    if (IsConnected() && IsPlayOutMode() && mCtx.clipOpen) {
        const bool forward = !(mCtx.running && mCtx.speed < 0.0);
        const Omek::Scrubbing hints = MakeScrubbing(speed, forward, IsListMode() && mTransport.mShuttle);
        if (IsListMode()) {
            mCtx.playlist.mSpeed = speed;
            emit SigPlaylistChanged();
            if (mCtx.omek.GetSetup().mFlowMode && mCtx.running) {
                mCtx.omek.Speed(speed, IsLoopMode());
                mCtx.omek.UpdateRandomAccessOptions(hints);
            }
        } else {
            mCtx.playoutClip.mSpeed = speed;
            if (mCtx.omek.GetSetup().mFlowMode) {
                mCtx.omek.FlowSpeed(mCtx.playoutClip.mFlowUid, speed);
                if (mCtx.running)
                    mCtx.omek.UpdateRandomAccessOptions(hints);
                UpdatePlaylistItemFromClip();
            } else {
                ActivatePlayout();
            }
        }
        emit SigPlayoutClipChanged();
    }
    emit SigSetSpeedDone(speed);
}

}  // namespace bc

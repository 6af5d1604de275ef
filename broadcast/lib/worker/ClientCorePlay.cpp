// Transport slots of the channel worker: play forwards and backwards, stop
// and abort, the reaction to the end of play, the playout speed, the gotos
// and steps, the stop of an RS-422 VTR (each asks the transport area, with
// the steps of the other areas a stop or the end of play takes); the
// forwarders of the other sources to the transport area; and the VTR edit
// follow-up that the poll runs once a tick to start the playout in step
// with a VTR that reaches its cue point.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdlib>

namespace bc {

namespace {

// The VTR edit flags (the VTR area's mAutoEditFlags).
enum VtrEditFlag { kEditWaitStandby = 0, kEditCued = 1, kEditArmed = 2, kEditRunning = 3 };

}  // namespace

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

    if (mTransformer.GetTranscodePass() == 1) {
        if (!abort) {
            // The first pass is written: the second one starts from it.
            StopTransWrapping();
            Reopen();
            mTransformer.BeginSecondPass();
            OnStartTranscode();
            return;
        }
        mTransformer.AbandonPasses();
    }

    mTransport.HaltEngine();
    MarkStopped();
    if (mCtx.transWrapping)
        StopTransWrapping();
    if (IsTranscodeMode() && jobActive) {
        emit SigAudioPeaks(QVector<double>());
        FinishTransform();
        emit SigTranscodeFinished(QString());
        Reopen();
    }
    if (gotoStopField)
        mTransport.GotoStopField(backwards);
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

void ClientCore::StartPlay(double speed)
{
    ResetDrops();
    if (!mTransport.StartPlay(speed))
        OnStop(true, false);
}

void ClientCore::OnPlayEnded()
{
    QMutexLocker lock(&mCtx.mutex);
    std::fill(std::begin(mVtr.mAutoEditFlags), std::end(mVtr.mAutoEditFlags), false);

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
        OnStop(false, false);
        mTransport.GotoEndStill(backwards);
        return;
    }
    OnStop(false, true);
}

void ClientCore::OnSetSpeed(double speed)
{
    QMutexLocker lock(&mCtx.mutex);
    const ChannelTransport::SpeedChange change = mTransport.SetSpeed(speed);
    if (change == ChannelTransport::SpeedChange::EntryToUpdate)
        UpdatePlaylistItemFromClip();
    else if (change == ChannelTransport::SpeedChange::ClipToReload)
        ActivatePlayout();
    if (change != ChannelTransport::SpeedChange::Stored)
        emit SigPlayoutClipChanged();
    emit SigSetSpeedDone(speed);
}

void ClientCore::OnVtrStop()
{
    QMutexLocker lock(&mCtx.mutex);
    if (IsConnected() && IsVtrControlMode()) {
        mCtx.omek.RS422Stop();
        EndVtrEdit(false);
    }
    emit SigVtrCommandDone();
}

// ---- Positioning slots

void ClientCore::OnGoto(int position)
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.GotoPosition(position, 0);
}

void ClientCore::OnFrameForward(int frames)
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.StepFrames(frames);
}

void ClientCore::OnFrameForward()
{
    OnFrameForward(1);
}

void ClientCore::OnFrameBackward(int frames)
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.StepFrames(-frames);
}

void ClientCore::OnFrameBackward()
{
    OnFrameBackward(1);
}

void ClientCore::OnFieldForward()
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.StepFieldForward();
}

void ClientCore::OnFieldBackward()
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.StepFieldBackward();
}

void ClientCore::OnGotoBegin()
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.GotoPosition(0, 0);
}

void ClientCore::OnGotoEnd()
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.GotoEnd();
}

void ClientCore::OnGotoIn()
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.GotoIn();
}

void ClientCore::OnGotoOut()
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.GotoOut();
}

void ClientCore::OnGotoTc(int timecode)
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.GotoTimecode(timecode);
}

void ClientCore::OnLeaveScrubbing(int position)
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.LeaveScrubbing(position);
    UpdateTimecode();
}

// ---- Forwarders to the transport area for the worker's other sources

void ClientCore::GotoFrame(int frame, int field)
{
    mTransport.GotoFrame(frame, field);
}

void ClientCore::ApplyInOut(int position)
{
    mTransport.ApplyInOut(position);
}

void ClientCore::UpdateTimecode()
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.UpdateTimecode(GetSourceTimecode());
}

void ClientCore::TrackClipPosition()
{
    mTransport.TrackClipPosition();
}

void ClientCore::TrackFlowPosition()
{
    mTransport.TrackFlowPosition();
}

void ClientCore::UpdateVdcpInfo(const std::vector<std::uint32_t>& clipId, int loopCount, int speed)
{
    mTransport.UpdateVdcpInfo(clipId, loopCount, speed);
}

// ---- VTR edit follow-up (once a poll, remote master with auto edit)

void ClientCore::PollVtrEdit()
{
    if (!IsMasterMode() || !IsAutoEditMode())
        return;
    const VtrDevice vtr = mCtx.settings.mVtr.GetCurrentDevice();
    const double rate = GetFrameRate(GetMode());
    const int in = mVtr.mVtrIn;
    const int cue = std::max(in - static_cast<int>(vtr.mPreroll * rate), 0);
    const int start = std::max(in - static_cast<int>((vtr.mPreroll / 2) * rate), 0);
    const auto word = [this](size_t index) { return index < mVtr.mVtrStatus.size() ? mVtr.mVtrStatus[index] : 0; };
    const auto nearCue = [&] {
        return std::llabs(mVtr.mVtrPosition + std::min(vtr.mTcDelay, 0) - cue) <= 3;
    };

    if (mVtr.mAutoEditFlags[kEditWaitStandby]) {
        if (IsPlayOutMode() && (word(1) & 0x80)) {
            mVtr.mAutoEditFlags[kEditWaitStandby] = false;
            RestartVtrEdit();
        }
        return;
    }
    if (mVtr.mAutoEditFlags[kEditArmed] && !mVtr.mAutoEditFlags[kEditCued]) {
        if (IsIngestMode()) {
            if (mVtr.mVtrPosition == mVtr.mLastVtrPosition && nearCue())
                StartVtrAutoEditRecord();
        } else if (IsPlayOutMode() && nearCue()) {
            mVtr.mAutoEditFlags[kEditCued] = true;
        }
        return;
    }
    if (!mVtr.mAutoEditFlags[kEditArmed] && !mVtr.mAutoEditFlags[kEditCued]) {
        if (!mVtr.mAutoEditFlags[kEditRunning])
            return;
        if (IsPlayOutMode()) {
            if ((word(4) & 0x05) == 0 && (word(1) & 0x03) == 0)
                EndVtrEdit(false);
        } else if (IsIngestMode() && mPoll.mFrameId != mPoll.mLastFrameId) {
            mCtx.speed = 1.0;
            mVtr.mAutoEditFlags[kEditRunning] = false;
            mCtx.running = true;
            emit SigState();
        }
        return;
    }
    if (mVtr.mAutoEditFlags[kEditCued] && IsPlayOutMode() && mVtr.mVtrPosition > mVtr.mLastVtrPosition && mVtr.mVtrPosition >= start)
        StartVtrEditPlayout();
}

void ClientCore::RestartVtrEdit()
{
    std::fill(std::begin(mVtr.mAutoEditFlags), std::end(mVtr.mAutoEditFlags), false);
    if (!IsPlayOutMode() || !IsAutoEditMode())
        return;
    if (StartVtrAutoEdit())
        mVtr.mAutoEditFlags[kEditArmed] = true;
    else
        EndVtrEdit(true);
}

void ClientCore::StartVtrEditPlayout()
{
    if (!IsPlayOutMode() || !IsAutoEditMode() || !mCtx.clipOpen || !mVtr.mAutoEditFlags[kEditArmed]) {
        EndVtrEdit(true);
        return;
    }
    mVtr.mAutoEditFlags[kEditArmed] = mVtr.mAutoEditFlags[kEditCued] = false;
    mCtx.omek.Slot(mCtx.engineSlots.dummy, 0);
    mCtx.omek.DummyThread(mCtx.engineSlots.dummy, false);
    mCtx.omek.Slot(mCtx.engineSlots.play, 0);
    const int frame = IsListMode() ? std::max(mCtx.playlist.mInPoint, 0) : std::max(mCtx.playoutClip.mVideoInpoint, 0);
    mCtx.omek.Goto(frame, 0);
    const bool speedOk = mCtx.omek.Speed(1.0, IsLoopMode());
    const bool activated = mCtx.omek.Activate(mCtx.engineSlots.play, FramesToBcd(mVtr.mVtrIn), OmekTcType(6));
    if (speedOk && activated) {
        mCtx.speed = 1.0;
        mCtx.running = true;
        emit SigState();
        mVtr.mAutoEditFlags[kEditRunning] = true;
    } else {
        EndVtrEdit(true);
    }
}

void ClientCore::EndVtrEdit(bool withVtrStop)
{
    std::fill(std::begin(mVtr.mAutoEditFlags), std::end(mVtr.mAutoEditFlags), false);
    if (!IsPlayOutMode() || !IsAutoEditMode())
        return;
    if (mCtx.running)
        OnPlayEnded();
    if (withVtrStop)
        mCtx.omek.RS422Stop();
    mCtx.SetEngineSetup(&EngineSetup::mFlowDisabled, !mCtx.omek.GetSetup().mFlowMode);
    SetupEngineChannel(!IsIngestMode() && !UsesInput());
    Reopen();
}

}  // namespace bc

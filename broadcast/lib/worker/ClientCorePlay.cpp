// Transport slots of the channel worker: play forwards and backwards, stop
// and abort, the reaction to the end of play, the playout speed, the stop of
// an RS-422 VTR, and the VTR edit follow-up that the poll runs once a tick
// to start the playout in step with a VTR that reaches its cue point.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdlib>

namespace bc {

namespace {

// The VTR edit flags (mAutoEditFlags).
enum VtrEditFlag { kEditWaitStandby = 0, kEditCued = 1, kEditArmed = 2, kEditRunning = 3 };

}  // namespace

void ClientCore::OnAbortPressed()
{
    QMutexLocker lock(&mMutex);
    OnStop(true, true);
}

void ClientCore::OnStop(bool abort, bool gotoStopField)
{
    QMutexLocker lock(&mMutex);
    const bool jobActive = mRecording;
    const bool backwards = mRunning && mSpeed < 0.0;

    if (mTranscodePass == 1) {
        if (!abort) {
            // The first pass is written: the second one starts from it.
            StopTransWrapping();
            Reopen();
            if (IsListMode()) {
                mPlaylist = mSavedPlaylist;
                for (int i = 0; i < mPlaylist.GetCount(); ++i)
                    mPlaylist.GetItem(i)->mVideoEnabled = false;
            }
            mTranscodeClip = mSavedTranscodeClip;
            mPlayoutClip = mSavedPlayoutClip;
            mTranscodeClip.mVideoEnabled = false;
            mPlayoutClip.mVideoEnabled = false;
            mTranscodePass = 2;
            OnStartTranscode();
            return;
        }
        mTranscodeClip = mSavedTranscodeClip;
        mPlayoutClip = mSavedPlayoutClip;
        mTranscodePass = 0;
        if (IsListMode())
            mPlaylist = mSavedPlaylist;
    }

    mOmek.UpdateRandomAccessOptions(MakeScrubbing(0.0, true, false));
    mOmek.Speed(0.0, false);
    MarkStopped();
    if (mTransWrapping)
        StopTransWrapping();
    if (IsTranscodeMode() && jobActive) {
        emit SigAudioPeaks(QVector<double>());
        FinishTransform();
        emit SigTranscodeFinished(QString());
        Reopen();
    }
    const int stopField = mCoreSettings.mPlayout.mStopField;
    if (gotoStopField && IsPlayOutMode() && IsFieldStepMode() && stopField != PlayoutSettings::StopAuto) {
        // The engine stops after the frames it has buffered.
        int target = 0;
        if (backwards) {
            target = std::max(mPosition - mDepth, 0);
        } else {
            const int end = GetEndPosition();
            target = mPosition + mDepth >= end ? end : mPosition + mDepth;
        }
        GotoPosition(target, stopField == PlayoutSettings::StopF2 ? 2 : 1);
    }
}

void ClientCore::OnStartPlay()
{
    QMutexLocker lock(&mMutex);
    StartPlay(IsListMode() && !IsTranscodeMode() ? mPlaylist.mSpeed : 1.0);
}

void ClientCore::OnStartPlayBackwards()
{
    QMutexLocker lock(&mMutex);
    StartPlay(IsListMode() && !IsTranscodeMode() ? -mPlaylist.mSpeed : -1.0);
}

bool ClientCore::PrepareStartPosition(double speed)
{
    int position = 0;
    int in = 0;
    int out = 0;
    if (IsListMode()) {
        position = mFlatFrame;
        in = std::max(mPlaylist.mInPoint, 0);
        out = mPlaylist.mOutPoint >= 0 ? mPlaylist.mOutPoint : mPlaylist.GetDuration();
    } else {
        position = static_cast<int>(mPlayoutClip.mFrame - mPlayoutClip.GetStartIndex(true));
        in = std::max(mPlayoutClip.mVideoInpoint, 0);
        out = mPlayoutClip.GetVideoOutpoint(true);
        if (out < 0)
            out = static_cast<int>(std::max<std::int64_t>(mPlayoutClip.GetDuration(), 0));
    }
    return AdjustStartPosition(position, in, out, speed);
}

void ClientCore::WaitWhileStalled()
{
    for (int round = 0; round < 100; ++round) {
        if (!PollTimeline() || mStalled == 0)
            return;
        mSleep(10);
    }
}

void ClientCore::StartPlay(double speed)
{
    ResetDrops();
    mStopPosition = -1;
    if (!IsLoopMode() && !PrepareStartPosition(speed))
        return;
    if (IsPlayOutMode() && !IsTranscodeMode())
        mOmek.UpdateRandomAccessOptions(MakeScrubbing(mPlayoutSpeed, speed >= 0.0, IsListMode() && mShuttle));
    else if (IsTranscodeMode())
        mOmek.UpdateRandomAccessOptions(MakeScrubbing(1.0, speed >= 0.0, false));

    const int deviceMode = mCoreSettings.mGang.mMultiDeviceMode;
    if (mOmek.mFlowMultiDevice && deviceMode >= 2 && deviceMode <= 6) {
        // A slave of several devices is started by its master.
        mRunning = true;
        WaitWhileStalled();
        emit SigState();
        return;
    }
    if (mOmek.Speed(speed, IsLoopMode())) {
        mRunning = true;
        mSpeed = speed;
        if (mOmek.mFlowMode)
            WaitWhileStalled();
        emit SigState();
    } else {
        OnStop(true, false);
    }
}

void ClientCore::OnPlayEnded()
{
    QMutexLocker lock(&mMutex);
    std::fill(std::begin(mAutoEditFlags), std::end(mAutoEditFlags), false);

    const bool jobActive = mRecording || mTransWrapping;
    if (IsTranscodeMode() && jobActive && IsListMode() && IsBatchMode()) {
        const int current = mPlaylist.GetCurrentIndex();
        if (current >= 0 && current < mPlaylist.GetCount() - 1) {
            FinishTransform();
            if (ActivateTranscode(current + 1) && mOmek.Speed(mSpeed, false)) {
                mSleep(1000);
                return;
            }
            emit SigTranscodeFinished(QString());
        }
    }
    if (IsPlayOutMode() && IsVtrControlMode() && !mOmek.mTranscodeMode && mRunning) {
        MarkStopped();
        OnChangeMode(EffectiveMode(GetMode()), false, false);
        return;
    }
    const int stopField = mCoreSettings.mPlayout.mStopField;
    if (IsFieldStepMode() && stopField != PlayoutSettings::StopAuto) {
        const bool backwards = mRunning && mSpeed < 0.0;
        const int field = stopField == PlayoutSettings::StopF2 ? 2 : 1;
        OnStop(false, false);
        if (backwards) {
            GotoPosition(0, 1);
            return;
        }
        const StillSettings& still = mCoreSettings.mStill;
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
            target = listPlayout ? mPlaylist.GetDuration()
                                 : static_cast<int>((IsPlayOutMode() ? mPlayoutClip : mRecordClip).GetDuration());
        }
        GotoPosition(target, field);
        return;
    }
    OnStop(false, true);
}

void ClientCore::OnSetSpeed(double speed)
{
    QMutexLocker lock(&mMutex);
    mPlayoutSpeed = speed;
    if (IsConnected() && IsPlayOutMode() && mClipOpen) {
        const bool forward = !(mRunning && mSpeed < 0.0);
        const Omek::Scrubbing hints = MakeScrubbing(speed, forward, IsListMode() && mShuttle);
        if (IsListMode()) {
            mPlaylist.mSpeed = speed;
            emit SigPlaylistChanged();
            if (mOmek.mFlowMode && mRunning) {
                mOmek.Speed(speed, IsLoopMode());
                mOmek.UpdateRandomAccessOptions(hints);
            }
        } else {
            mPlayoutClip.mSpeed = speed;
            if (mOmek.mFlowMode) {
                mOmek.FlowSpeed(mPlayoutClip.mFlowUid, speed);
                if (mRunning)
                    mOmek.UpdateRandomAccessOptions(hints);
                UpdatePlaylistItemFromClip();
            } else {
                ActivatePlayout();
            }
        }
        emit SigPlayoutClipChanged();
    }
    emit SigSetSpeedDone(speed);
}

void ClientCore::OnVtrStop()
{
    QMutexLocker lock(&mMutex);
    if (IsConnected() && IsVtrControlMode()) {
        mOmek.RS422Stop();
        EndVtrEdit(false);
    }
    emit SigVtrCommandDone();
}

// ---- VTR edit follow-up (once a poll, remote master with auto edit)

void ClientCore::PollVtrEdit()
{
    if (!IsMasterMode() || !IsAutoEditMode())
        return;
    const VtrDevice vtr = mCoreSettings.mVtr.GetCurrentDevice();
    const double rate = GetFrameRate(GetMode());
    const int in = mVtrIn;
    const int cue = std::max(in - static_cast<int>(vtr.mPreroll * rate), 0);
    const int start = std::max(in - static_cast<int>((vtr.mPreroll / 2) * rate), 0);
    const auto word = [this](size_t index) { return index < mVtrStatus.size() ? mVtrStatus[index] : 0; };
    const auto nearCue = [&] {
        return std::llabs(mVtrPosition + std::min(vtr.mTcDelay, 0) - cue) <= 3;
    };

    if (mAutoEditFlags[kEditWaitStandby]) {
        if (IsPlayOutMode() && (word(1) & 0x80)) {
            mAutoEditFlags[kEditWaitStandby] = false;
            RestartVtrEdit();
        }
        return;
    }
    if (mAutoEditFlags[kEditArmed] && !mAutoEditFlags[kEditCued]) {
        if (IsIngestMode()) {
            if (mVtrPosition == mLastVtrPosition && nearCue())
                StartVtrAutoEditRecord();
        } else if (IsPlayOutMode() && nearCue()) {
            mAutoEditFlags[kEditCued] = true;
        }
        return;
    }
    if (!mAutoEditFlags[kEditArmed] && !mAutoEditFlags[kEditCued]) {
        if (!mAutoEditFlags[kEditRunning])
            return;
        if (IsPlayOutMode()) {
            if ((word(4) & 0x05) == 0 && (word(1) & 0x03) == 0)
                EndVtrEdit(false);
        } else if (IsIngestMode() && mFrameId != mLastFrameId) {
            mSpeed = 1.0;
            mAutoEditFlags[kEditRunning] = false;
            mRunning = true;
            emit SigState();
        }
        return;
    }
    if (mAutoEditFlags[kEditCued] && IsPlayOutMode() && mVtrPosition > mLastVtrPosition && mVtrPosition >= start)
        StartVtrEditPlayout();
}

void ClientCore::RestartVtrEdit()
{
    std::fill(std::begin(mAutoEditFlags), std::end(mAutoEditFlags), false);
    if (!IsPlayOutMode() || !IsAutoEditMode())
        return;
    if (StartVtrAutoEdit())
        mAutoEditFlags[kEditArmed] = true;
    else
        EndVtrEdit(true);
}

void ClientCore::StartVtrEditPlayout()
{
    if (!IsPlayOutMode() || !IsAutoEditMode() || !mClipOpen || !mAutoEditFlags[kEditArmed]) {
        EndVtrEdit(true);
        return;
    }
    mAutoEditFlags[kEditArmed] = mAutoEditFlags[kEditCued] = false;
    mOmek.Slot(mSlotDummy, 0);
    mOmek.DummyThread(mSlotDummy, false);
    mOmek.Slot(mSlotPlay, 0);
    const int frame = IsListMode() ? std::max(mPlaylist.mInPoint, 0) : std::max(mPlayoutClip.mVideoInpoint, 0);
    mOmek.Goto(frame, 0);
    const bool speedOk = mOmek.Speed(1.0, IsLoopMode());
    const bool activated = mOmek.Activate(mSlotPlay, FramesToBcd(mVtrIn), OmekTcType(6));
    if (speedOk && activated) {
        mSpeed = 1.0;
        mRunning = true;
        emit SigState();
        mAutoEditFlags[kEditRunning] = true;
    } else {
        EndVtrEdit(true);
    }
}

void ClientCore::EndVtrEdit(bool withVtrStop)
{
    std::fill(std::begin(mAutoEditFlags), std::end(mAutoEditFlags), false);
    if (!IsPlayOutMode() || !IsAutoEditMode())
        return;
    if (mRunning)
        OnPlayEnded();
    if (withVtrStop)
        mOmek.RS422Stop();
    mOmek.mFlowDisabled = !mOmek.mFlowMode;
    SetupEngineChannel(!IsIngestMode() && !UsesInput());
    Reopen();
}

}  // namespace bc

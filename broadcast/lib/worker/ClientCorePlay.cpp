// Transport slots of the channel worker: play forwards and backwards, stop
// and abort, the reaction to the end of play, the playout speed, the gotos
// and steps (each asks the transport area, with the steps of the other
// areas a stop or the end of play takes); and the forwarders of the other
// sources to the transport area.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstdlib>

namespace bc {

void ClientCore::OnAbortPressed()
{
    // The stop takes the lock for what it changes.
    OnStop(true, true);
}

void ClientCore::OnStop(bool abort, bool gotoStopField)
{
    // The stop's engine steps (the job's stop, the halt, the transform's
    // end, the clip's reload, the second pass's start) go without this
    // call's hold of the lock; a caller that holds it keeps it (the play
    // start, the end of play and the poll do not). Each step takes the lock
    // for what it reads and changes.
    QMutexLocker lock(&mCtx.mutex);
    const bool jobActive = mCtx.recording;
    const bool backwards = mCtx.running && mCtx.speed < 0.0;

    if (mTransformer.GetTranscodePass() == 1) {
        if (!abort) {
            // The first pass is written: the second one starts from it,
            // after the job's stop and the clip's reload, and only while
            // the passes are still the transform's (not abandoned, ended or
            // reset meanwhile).
            lock.unlock();
            mTransformer.StopTransWrapping();
            lock.relock();
            if (mTransformer.GetTranscodePass() != 1) {
                CLIENTCORE_LOG(2, 0, "The passes were ended while the first one stopped; the second pass is dropped",
                               "bc::ClientCore::OnStop");
                return;
            }
            lock.unlock();
            Reopen();
            lock.relock();
            if (mTransformer.GetTranscodePass() != 1)
                return;
            mTransformer.BeginSecondPass();
            lock.unlock();
            OnStartTranscode();
            return;
        }
        mTransformer.AbandonPasses();
    }

    // The engine's halt goes without the lock; the stop is marked under it,
    // whatever came in meanwhile: the engine has stopped.
    lock.unlock();
    mTransport.HaltEngine();
    lock.relock();
    mPlayout.MarkStopped();
    // The job's stop and the transform's end ask the engine without the
    // lock; each marks its end under it.
    if (mCtx.transWrapping) {
        lock.unlock();
        mTransformer.StopTransWrapping();
        lock.relock();
    }
    if (IsTranscodeMode() && jobActive) {
        emit SigAudioPeaks(QVector<double>());
        // The channel's mode the reload after the end is for.
        const Mode_t mode = GetMode();
        lock.unlock();
        mTransformer.FinishTransform();
        lock.relock();
        emit SigTranscodeFinished(QString());
        if (GetMode() != mode) {
            // The mode's change loaded the channel for its own mode.
            CLIENTCORE_LOG(2, 0, "The channel's mode changed while the transform ended; the reload is dropped",
                           "bc::ClientCore::OnStop");
            return;
        }
        lock.unlock();
        Reopen();
    } else {
        lock.unlock();
    }
    if (gotoStopField)
        mTransport.GotoStopField(backwards);
}

void ClientCore::OnStartPlay()
{
    QMutexLocker lock(&mCtx.mutex);
    const double speed = IsListMode() && !IsTranscodeMode() ? mCtx.playlist.mSpeed : 1.0;
    lock.unlock();
    StartPlay(speed);
}

void ClientCore::OnStartPlayBackwards()
{
    QMutexLocker lock(&mCtx.mutex);
    const double speed = IsListMode() && !IsTranscodeMode() ? -mCtx.playlist.mSpeed : -1.0;
    lock.unlock();
    StartPlay(speed);
}

void ClientCore::StartPlay(double speed)
{
    // Called without the lock: the start takes it for what it reads and
    // changes, and the stop after a start the engine refused lets it go
    // around the halt and the transform's end.
    mPublisher.ResetDrops();
    if (!mTransport.StartPlay(speed))
        OnStop(true, false);
}

void ClientCore::OnPlayEnded()
{
    // The stop that ends play, the end of a batch item's transcode, the
    // next item's start and its wait go without this call's hold of the
    // lock (each takes it for what it changes); the channel runs the next
    // item only while it still plays the list and item the start was for.
    QMutexLocker lock(&mCtx.mutex);
    mVtr.ClearEdit();

    const bool jobActive = mCtx.recording || mCtx.transWrapping;
    if (IsTranscodeMode() && jobActive && IsListMode() && IsBatchMode()) {
        const int current = mCtx.playlist.GetCurrentIndex();
        if (current >= 0 && current < mCtx.playlist.GetCount() - 1) {
            lock.unlock();
            mTransformer.FinishTransform();
            lock.relock();
            // The channel's mode and item the next item's start is for.
            const Mode_t mode = GetMode();
            const int index = mCtx.playlist.GetCurrentIndex();
            const auto changed = [&] { return GetMode() != mode || mCtx.playlist.GetCurrentIndex() != index; };
            lock.unlock();
            const bool activated = mTransformer.ActivateTranscode(current + 1);
            lock.relock();
            if (activated && !changed()) {
                const double speed = mCtx.speed;
                lock.unlock();
                if (mCtx.omek.Speed(speed, false)) {
                    mCtx.sleep(1000);
                    return;
                }
                lock.relock();
            }
            if (changed()) {
                CLIENTCORE_LOG(
                    2, 0, "The channel changed while the next item's transcode started; the end of play is dropped",
                    "bc::ClientCore::OnPlayEnded");
                return;
            }
            emit SigTranscodeFinished(QString());
        }
    }
    if (IsPlayOutMode() && IsVtrControlMode() && !mCtx.omek.GetSetup().mTranscodeMode && mCtx.running) {
        mPlayout.MarkStopped();
        // The mode change takes the lock for each of its steps.
        const Mode_t mode = EffectiveMode(GetMode());
        lock.unlock();
        OnChangeMode(mode, false, false);
        return;
    }
    const int stopField = mCtx.settings.mPlayout.mStopField;
    if (IsFieldStepMode() && stopField != PlayoutSettings::StopAuto) {
        const bool backwards = mCtx.running && mCtx.speed < 0.0;
        lock.unlock();
        OnStop(false, false);
        mTransport.GotoEndStill(backwards);
        return;
    }
    lock.unlock();
    OnStop(false, true);
}

void ClientCore::OnSetSpeed(double speed)
{
    // The transport's speed commands and the clip's reload go to the engine
    // without this slot's hold of the lock: each step takes it for what it
    // reads and writes (the transport tells an entry update only while the
    // clip is still the one it set the speed on).
    const ChannelTransport::SpeedChange change = mTransport.SetSpeed(speed);
    if (change == ChannelTransport::SpeedChange::EntryToUpdate)
        mPlayout.UpdatePlaylistItemFromClip();
    else if (change == ChannelTransport::SpeedChange::ClipToReload)
        mPlayout.ActivatePlayout();
    QMutexLocker lock(&mCtx.mutex);
    if (change != ChannelTransport::SpeedChange::Stored)
        emit SigPlayoutClipChanged();
    emit SigSetSpeedDone(speed);
}

// ---- Positioning slots
//
// The transport area takes the lock for its reads and writes and lets it
// go around the engine's goto: the slots do not hold it on top.

void ClientCore::OnGoto(int position)
{
    mTransport.GotoPosition(position, 0);
}

void ClientCore::OnFrameForward(int frames)
{
    mTransport.StepFrames(frames);
}

void ClientCore::OnFrameForward()
{
    OnFrameForward(1);
}

void ClientCore::OnFrameBackward(int frames)
{
    mTransport.StepFrames(-frames);
}

void ClientCore::OnFrameBackward()
{
    OnFrameBackward(1);
}

void ClientCore::OnFieldForward()
{
    mTransport.StepFieldForward();
}

void ClientCore::OnFieldBackward()
{
    mTransport.StepFieldBackward();
}

void ClientCore::OnGotoBegin()
{
    mTransport.GotoPosition(0, 0);
}

void ClientCore::OnGotoEnd()
{
    mTransport.GotoEnd();
}

void ClientCore::OnGotoIn()
{
    mTransport.GotoIn();
}

void ClientCore::OnGotoOut()
{
    mTransport.GotoOut();
}

void ClientCore::OnGotoTc(int timecode)
{
    mTransport.GotoTimecode(timecode);
}

void ClientCore::OnLeaveScrubbing(int position)
{
    mTransport.LeaveScrubbing(position);
    UpdateTimecode();
}

// ---- Forwarders to the transport area for the worker's other sources

void ClientCore::UpdateTimecode()
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.UpdateTimecode(mPoll.SourceTimecode(mVtr));
}

}  // namespace bc

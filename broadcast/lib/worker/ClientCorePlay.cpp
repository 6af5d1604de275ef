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
            mTransformer.StopTransWrapping();
            Reopen();
            mTransformer.BeginSecondPass();
            OnStartTranscode();
            return;
        }
        mTransformer.AbandonPasses();
    }

    // The engine's halt goes without this call's hold of the lock (a caller
    // that holds it keeps it); the stop is marked under it, whatever came
    // in meanwhile: the engine has stopped.
    lock.unlock();
    mTransport.HaltEngine();
    lock.relock();
    mPlayout.MarkStopped();
    if (mCtx.transWrapping)
        mTransformer.StopTransWrapping();
    if (IsTranscodeMode() && jobActive) {
        emit SigAudioPeaks(QVector<double>());
        mTransformer.FinishTransform();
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
    mPublisher.ResetDrops();
    if (!mTransport.StartPlay(speed))
        OnStop(true, false);
}

void ClientCore::OnPlayEnded()
{
    // The stop that ends play, the next item's start of a batch transcode
    // and its wait go without this call's hold of the lock (the stop takes
    // it for what it changes); the answer of the next item's start is taken
    // only while the channel still plays the list it was for.
    QMutexLocker lock(&mCtx.mutex);
    mVtr.ClearEdit();

    const bool jobActive = mCtx.recording || mCtx.transWrapping;
    if (IsTranscodeMode() && jobActive && IsListMode() && IsBatchMode()) {
        const int current = mCtx.playlist.GetCurrentIndex();
        if (current >= 0 && current < mCtx.playlist.GetCount() - 1) {
            mTransformer.FinishTransform();
            const bool activated = mTransformer.ActivateTranscode(current + 1);
            const double speed = mCtx.speed;
            const Mode_t mode = GetMode();
            const int index = mCtx.playlist.GetCurrentIndex();
            lock.unlock();
            if (activated && mCtx.omek.Speed(speed, false)) {
                mCtx.sleep(1000);
                return;
            }
            lock.relock();
            if (GetMode() != mode || mCtx.playlist.GetCurrentIndex() != index) {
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
        OnChangeMode(EffectiveMode(GetMode()), false, false);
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
    QMutexLocker lock(&mCtx.mutex);
    const ChannelTransport::SpeedChange change = mTransport.SetSpeed(speed);
    if (change == ChannelTransport::SpeedChange::EntryToUpdate)
        mPlayout.UpdatePlaylistItemFromClip();
    else if (change == ChannelTransport::SpeedChange::ClipToReload)
        mPlayout.ActivatePlayout();
    if (change != ChannelTransport::SpeedChange::Stored)
        emit SigPlayoutClipChanged();
    emit SigSetSpeedDone(speed);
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

void ClientCore::UpdateTimecode()
{
    QMutexLocker lock(&mCtx.mutex);
    mTransport.UpdateTimecode(mPoll.SourceTimecode(mVtr));
}

}  // namespace bc

// Transport slots of the channel worker: play forwards and backwards, stop
// and abort, the reaction to the end of play, the playout speed, the gotos
// and steps (each asks the transport area, with the steps of the other
// areas a stop or the end of play takes); and the forwarders of the other
// sources to the transport area.
#include "broadcast/lib/worker/ClientCore.h"

namespace bc {

// An abort is a stop that also gives up a transcode in its first pass instead of going on to the
// second; it still moves to the stop field.
void ClientCore::OnAbortPressed()
{
    CheckOnChannelThread(mCtx);
    OnStop(true, true);
}

// Usually halts the engine, marks the playout stopped, finishes a running transcode and then
// positions the channel. The exception is a plain stop during pass 1 of a transcode: it starts the
// second pass and returns without halting the engine.
void ClientCore::OnStop(bool abort, bool gotoStopField)
{
    CheckOnChannelThread(mCtx);
    // Both values are read before the engine is halted and the playout marked stopped; afterwards
    // the flags need no longer tell what was running or in which direction.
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
        // From here an aborted first pass goes through the ordinary stop below.
        mTransformer.AbandonPasses();
    }

    mTransport.HaltEngine();
    mPlayout.MarkStopped();
    if (mCtx.transWrapping)
        mTransformer.StopTransWrapping();
    // Tests the recording flag as it was on entry, so a stop in transcode mode with no job under
    // way does not announce a finished transcode.
    if (IsTranscodeMode() && jobActive) {
        emit SigAudioPeaks(QVector<double>());
        mTransformer.FinishTransform();
        emit SigTranscodeFinished(QString());
        Reopen();
    }
    // Comes last, once the engine is halted and a finished transcode has reopened the channel.
    if (gotoStopField)
        mTransport.GotoStopField(backwards);
}

// The playlist's own speed applies in list mode outside transcoding, otherwise play starts at 1.0.
// With a playlist speed of 0.5 this starts at 0.5 and OnStartPlayBackwards at -0.5.
void ClientCore::OnStartPlay()
{
    CheckOnChannelThread(mCtx);
    StartPlay(IsListMode() && !IsTranscodeMode() ? mCtx.playlist.mSpeed : 1.0);
}

void ClientCore::OnStartPlayBackwards()
{
    CheckOnChannelThread(mCtx);
    StartPlay(IsListMode() && !IsTranscodeMode() ? -mCtx.playlist.mSpeed : -1.0);
}

// The drop figures are reset before the start, so they count for this play alone. A start that
// fails is cleaned up as an abort, without a move to the stop field.
void ClientCore::StartPlay(double speed)
{
    mPublisher.ResetDrops();
    if (!mTransport.StartPlay(speed))
        OnStop(true, false);
}

// Takes the first case that fits: go on with the next entry of a batch transcode, enter the mode
// again after a playout under VTR control, stop on the end still in field step mode, or else make
// a normal stop with its move to the stop field.
void ClientCore::OnPlayEnded()
{
    CheckOnChannelThread(mCtx);
    mVtr.ClearEdit();

    const bool jobActive = mCtx.recording || mCtx.transWrapping;
    if (IsTranscodeMode() && jobActive && IsListMode() && IsBatchMode()) {
        const int current = mCtx.playlist.GetCurrentIndex();
        // Only an entry with a successor qualifies: of three entries, 0 and 1 go on to the next,
        // while 2, or an index of -1, falls through to the cases below.
        if (current >= 0 && current < mCtx.playlist.GetCount() - 1) {
            mTransformer.FinishTransform();
            // The engine gets its speed only after the next entry was activated; if either step
            // fails, the end is announced and the cases below are tried.
            if (mTransformer.ActivateTranscode(current + 1) && mCtx.omek.Speed(mCtx.speed, false)) {
                mCtx.Sleep(1000);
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
        // The direction has to be read before OnStop, which marks the playout stopped. OnStop is
        // told not to position, because GotoEndStill does so.
        const bool backwards = mCtx.running && mCtx.speed < 0.0;
        OnStop(false, false);
        mTransport.GotoEndStill(backwards);
        return;
    }
    OnStop(false, true);
}

// The transport area takes the speed and its answer tells what has to follow: the playlist entry
// is updated from the clip, or the playout is activated again.
void ClientCore::OnSetSpeed(double speed)
{
    CheckOnChannelThread(mCtx);
    const ChannelTransport::SpeedChange change = mTransport.SetSpeed(speed);
    if (change == ChannelTransport::SpeedChange::EntryToUpdate)
        mPlayout.UpdatePlaylistItemFromClip();
    else if (change == ChannelTransport::SpeedChange::ClipToReload)
        mPlayout.ActivatePlayout();
    // A speed that was merely stored leaves the clip as it was, so no clip change is signalled;
    // SigSetSpeedDone goes out in every case, with the speed asked for.
    if (change != ChannelTransport::SpeedChange::Stored)
        emit SigPlayoutClipChanged();
    emit SigSetSpeedDone(speed);
}

// ---- Positioning slots

void ClientCore::OnGoto(int position)
{
    CheckOnChannelThread(mCtx);
    mTransport.GotoPosition(position, 0);
}

void ClientCore::OnFrameForward(int frames)
{
    CheckOnChannelThread(mCtx);
    mTransport.StepFrames(frames);
}

void ClientCore::OnFrameForward()
{
    CheckOnChannelThread(mCtx);
    OnFrameForward(1);
}

// Goes through the same step as forwards with the sign turned: 3 becomes a step of -3.
void ClientCore::OnFrameBackward(int frames)
{
    CheckOnChannelThread(mCtx);
    mTransport.StepFrames(-frames);
}

void ClientCore::OnFrameBackward()
{
    CheckOnChannelThread(mCtx);
    OnFrameBackward(1);
}

void ClientCore::OnFieldForward()
{
    CheckOnChannelThread(mCtx);
    mTransport.StepFieldForward();
}

void ClientCore::OnFieldBackward()
{
    CheckOnChannelThread(mCtx);
    mTransport.StepFieldBackward();
}

void ClientCore::OnGotoBegin()
{
    CheckOnChannelThread(mCtx);
    mTransport.GotoPosition(0, 0);
}

void ClientCore::OnGotoEnd()
{
    CheckOnChannelThread(mCtx);
    mTransport.GotoEnd();
}

void ClientCore::OnGotoIn()
{
    CheckOnChannelThread(mCtx);
    mTransport.GotoIn();
}

void ClientCore::OnGotoOut()
{
    CheckOnChannelThread(mCtx);
    mTransport.GotoOut();
}

void ClientCore::OnGotoTc(int timecode)
{
    CheckOnChannelThread(mCtx);
    mTransport.GotoTimecode(timecode);
}

// The timecode is updated after the move, so that it is read with scrubbing already left.
void ClientCore::OnLeaveScrubbing(int position)
{
    CheckOnChannelThread(mCtx);
    mTransport.LeaveScrubbing(position);
    UpdateTimecode();
}

// ---- Forwarders to the transport area for the worker's other sources

void ClientCore::UpdateTimecode()
{
    // The poll area supplies the timecode, with the VTR area at hand as a source, and the
    // transport area takes it over.
    mTransport.UpdateTimecode(mPoll.SourceTimecode(mVtr));
}

}  // namespace bc

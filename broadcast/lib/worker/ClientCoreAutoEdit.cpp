// VTR auto edit: batch ingest from tape, item by item in reel order, and the
// edit of the playout onto tape. The slots cue; the poll calls the
// follow-ups once the VTR has reached its cue point. The VTR area keeps the
// edit's stages and sends what only the deck needs; what stays here runs
// the engine's channel, the recording and the transport with it.
#include "broadcast/lib/worker/ClientCore.h"

#include "omek/client/OmekClient.h"

#include <algorithm>

namespace bc {

QVector<int> ClientCore::BuildAutoEditOrder(const Playlist& playlist)
{
    return ChannelVtr::IngestOrder(playlist);
}

void ClientCore::OnAutoEdit()
{
    CheckOnChannelThread(mCtx);
    if (IsIngestMode() && mVtr.IsReady() && IsAutoEditMode() && IsListMode()) {
        if (ClipParameter* current = mCtx.playlist.GetCurrentItem())
            current->mRecordDrops = mPublisher.GetVideoDrops();
        const int due = mVtr.NextIngestItem();
        if (due < 0) {
            const QVector<int> drops = mRecorder.TakeDropFrames();
            if (!drops.isEmpty())
                emit SigDropsDuringRecordOccured(drops);
            emit SigRecordFinished();
            if (mVtr.TakeTapeInsertedPending())
                emit SigVtrTapeInserted();
            return;
        }
        const ClipParameter& item = *mCtx.playlist.GetItem(due);
        if (item.mReel != mCtx.recordClip.mReel) {
            // Never record from the wrong tape: the operator changes it.
            emit SigInsertTape(item.mReel);
            return;
        }
        mCtx.recordClip = item;
        mCtx.playlist.SetCurrentIndex(due);
        emit SigPlaylistChanged();
        Reopen();
    }
    mPublisher.ScheduleStorageCheck();
    if (mVtr.GotoPreroll()) {
        mCtx.running = true;
        mCtx.speed = 0.0;
        emit SigState();
    } else {
        OnAbortRecord();
    }
}

bool ClientCore::StartVtrAutoEditRecord()
{
    if (!mVtr.BeginEditRecord()) {
        OnAbortRecord();
        return false;
    }
    if (ActivateRecord(-1, OmekTcType(6)) && mCtx.omek.Speed(1.0, false) &&
        mCtx.omek.WithClient([](OmekClient& c) { return c.RS422Play(); })) {
        mCtx.speed = 0.0;
        mCtx.running = true;
        emit SigState();
        return true;
    }
    OnAbortRecord();
    return false;
}

void ClientCore::OnVtrAutoEdit()
{
    CheckOnChannelThread(mCtx);
    mPublisher.ResetDrops();
    mVtr.ClearEdit();
    if (IsPlayOutMode() && IsAutoEditMode()) {
        mCtx.SetEngineSetup(&EngineSetup::mFlowDisabled, true);
        mSetup.SetupEngineChannel(!IsIngestMode() && !UsesInput());
        Reopen();
        mVtr.PrepareEdit();
    }
    emit SigVtrCommandDone();
}

bool ClientCore::StartVtrAutoEdit()
{
    if (!IsPlayOutMode() || !IsAutoEditMode() || !mVtr.IsReady())
        return false;
    mVtr.StopDeck();
    if (mCtx.omek.GetSetup().mTranscodeMode) {
        mCtx.running = true;
        OnChangeMode(EffectiveMode(GetMode()));
    } else if (mCtx.running) {
        mCtx.omek.Speed(0, false);
        mCtx.omek.Goto(0, 0);
        mCtx.Sleep(1000);
        emit SigState();
    }
    if (!mCtx.clipOpen) {
        Reopen();
        if (mCtx.clipOpen) {
            if (IsListMode())
                emit SigPlaylistChanged();
            emit SigClipChanged();
        }
    }
    if (!mCtx.clipOpen || !mCtx.omek.Speed(0, false))
        return false;
    mCtx.omek.Goto(IsListMode() ? mCtx.playlist.GetPosition(0, 0) : std::max(0, mCtx.playoutClip.mVideoInpoint), 0);
    mCtx.speed = 0.0;
    mCtx.running = true;
    return mVtr.SendAutoEdit();
}

// ---- VTR edit follow-up (once a poll, remote master with auto edit)

void ClientCore::PollVtrEdit()
{
    switch (mVtr.NextEditStep(mPoll.FrameId() != mPoll.LastFrameId())) {
    case ChannelVtr::EditStep::Restart:
        RestartVtrEdit();
        break;
    case ChannelVtr::EditStep::StartRecord:
        StartVtrAutoEditRecord();
        break;
    case ChannelVtr::EditStep::StartPlayout:
        StartVtrEditPlayout();
        break;
    case ChannelVtr::EditStep::End:
        EndVtrEdit(false);
        break;
    case ChannelVtr::EditStep::IngestRolling:
        emit SigState();
        break;
    case ChannelVtr::EditStep::None:
        break;
    }
}

void ClientCore::RestartVtrEdit()
{
    mVtr.ClearEdit();
    if (!IsPlayOutMode() || !IsAutoEditMode())
        return;
    if (StartVtrAutoEdit())
        mVtr.ArmEdit();
    else
        EndVtrEdit(true);
}

void ClientCore::StartVtrEditPlayout()
{
    if (mVtr.StartEditPlayout())
        emit SigState();
    else
        EndVtrEdit(true);
}

void ClientCore::EndVtrEdit(bool withVtrStop)
{
    mVtr.ClearEdit();
    if (!IsPlayOutMode() || !IsAutoEditMode())
        return;
    if (mCtx.running)
        OnPlayEnded();
    if (withVtrStop)
        mVtr.StopDeck();
    mCtx.SetEngineSetup(&EngineSetup::mFlowDisabled, !mCtx.omek.GetSetup().mFlowMode);
    mSetup.SetupEngineChannel(!IsIngestMode() && !UsesInput());
    Reopen();
}

}  // namespace bc

// VTR auto edit: batch ingest from tape, item by item in reel order, and the
// edit of the playout onto tape. The slots cue; the poll calls the
// follow-ups once the VTR has reached its cue point. The VTR area keeps the
// edit's stages and sends what only the deck needs; what stays here runs
// the engine's channel, the recording and the transport with it. The deck
// and the engine are asked without the worker's lock; what they answer is
// applied only while the edit and the mode are those it was asked for
// (ChannelVtr::EditBasis), else it is dropped with a log line.
#include "broadcast/lib/worker/ClientCore.h"

#include "omek/client/OmekClient.h"

#include <QMutexLocker>

#include <algorithm>

namespace bc {

QVector<int> ClientCore::BuildAutoEditOrder(const Playlist& playlist)
{
    return ChannelVtr::IngestOrder(playlist);
}

void ClientCore::OnAutoEdit()
{
    QMutexLocker lock(&mCtx.mutex);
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
        // The item's record clip is prepared and loaded with the engine
        // without this call's hold of the lock.
        lock.unlock();
        Reopen();
        lock.relock();
    }
    mPublisher.ScheduleStorageCheck();
    // The deck's stop and goto go without this call's hold of the lock.
    ChannelVtr::EditBasis planned;
    lock.unlock();
    const bool cued = mVtr.GotoPreroll(&planned);
    lock.relock();
    if (!mVtr.StillCurrent(planned, "cue of the batch ingest item"))
        return;
    if (cued) {
        mCtx.running = true;
        mCtx.speed = 0.0;
        emit SigState();
    } else {
        lock.unlock();
        OnAbortRecord();
    }
}

bool ClientCore::StartVtrAutoEditRecord()
{
    // The record clip's preparation and load, and the end when the start
    // fails, let the lock go around their engine steps: this call does not
    // hold it on top of them (a caller that holds it keeps it).
    QMutexLocker lock(&mCtx.mutex);
    if (!mVtr.BeginEditRecord()) {
        lock.unlock();
        OnAbortRecord();
        return false;
    }
    lock.unlock();
    const bool activated = ActivateRecord(-1, OmekTcType(6));
    lock.relock();
    const bool started = activated && mCtx.omek.Speed(1.0, false) &&
                         mCtx.omek.WithClient([](OmekClient& c) { return c.RS422Play(); });
    if (started) {
        mCtx.speed = 0.0;
        mCtx.running = true;
        emit SigState();
        return true;
    }
    lock.unlock();
    OnAbortRecord();
    return false;
}

void ClientCore::OnVtrAutoEdit()
{
    // The engine channel's set-up, the reopen and the deck's standby go
    // without this call's hold of the lock; each takes it for its own.
    mPublisher.ResetDrops();
    QMutexLocker lock(&mCtx.mutex);
    mVtr.ClearEdit();
    if (IsPlayOutMode() && IsAutoEditMode()) {
        mCtx.SetEngineSetup(&EngineSetup::mFlowDisabled, true);
        const bool output = !IsIngestMode() && !UsesInput();
        lock.unlock();
        mSetup.SetupEngineChannel(output);
        Reopen();
        mVtr.PrepareEdit();
        lock.relock();
    }
    emit SigVtrCommandDone();
}

bool ClientCore::StartVtrAutoEdit(ChannelVtr::EditBasis* planned)
{
    // The deck's stop, the engine's stop and goto, the wait, the reopen and
    // the deck's edit go without this call's hold of the lock (a caller's
    // hold stays). After each the edit goes on only while the edit and the
    // mode are those it was started for; else it ends here (false), logged.
    QMutexLocker lock(&mCtx.mutex);
    ChannelVtr::EditBasis basis = mVtr.CurrentEditBasis();
    if (planned)
        *planned = basis;
    if (!IsPlayOutMode() || !IsAutoEditMode() || !mVtr.IsReady())
        return false;
    lock.unlock();
    mVtr.StopDeck();
    lock.relock();
    if (!mVtr.StillCurrent(basis, "deck's stop before the edit"))
        return false;
    if (mCtx.omek.GetSetup().mTranscodeMode) {
        mCtx.running = true;
        // The mode change takes the lock for each of its steps.
        const Mode_t mode = EffectiveMode(GetMode());
        lock.unlock();
        OnChangeMode(mode);
        lock.relock();
    } else if (mCtx.running) {
        lock.unlock();
        mCtx.omek.Speed(0, false);
        mCtx.omek.Goto(0, 0);
        mCtx.sleep(1000);
        lock.relock();
        if (!mVtr.StillCurrent(basis, "engine's stop before the edit"))
            return false;
        emit SigState();
    }
    if (!mCtx.clipOpen) {
        lock.unlock();
        Reopen();
        lock.relock();
        // The reopen may change the mode word itself (an empty list falls
        // back to clip mode): the edit goes on from the mode it left.
        if (!mVtr.StillCurrent(basis, "reopen before the edit", false))
            return false;
        basis.mode = GetMode();
        if (planned)
            *planned = basis;
        if (mCtx.clipOpen) {
            if (IsListMode())
                emit SigPlaylistChanged();
            emit SigClipChanged();
        }
    }
    if (!mCtx.clipOpen)
        return false;
    lock.unlock();
    const bool stopped = mCtx.omek.Speed(0, false);
    lock.relock();
    if (!mVtr.StillCurrent(basis, "engine's speed before the edit") || !stopped)
        return false;
    int start = 0;
    if (IsListMode())
        start = mCtx.playlist.GetPosition(0, 0);
    else
        start = std::max(0, mCtx.playoutClip.mVideoInpoint);
    lock.unlock();
    mCtx.omek.Goto(start, 0);
    lock.relock();
    if (!mVtr.StillCurrent(basis, "engine's goto before the edit"))
        return false;
    mCtx.speed = 0.0;
    mCtx.running = true;
    lock.unlock();
    return mVtr.SendAutoEdit();
}

// ---- VTR edit follow-up (once a poll, remote master with auto edit)

void ClientCore::PollVtrEdit()
{
    // The poll calls this without its hold of the lock. The step is chosen
    // under the lock; each step takes it for what it reads and changes and
    // lets it go around its deck and engine requests.
    QMutexLocker lock(&mCtx.mutex);
    const ChannelVtr::EditStep step = mVtr.NextEditStep(mPoll.FrameId() != mPoll.LastFrameId());
    lock.unlock();
    switch (step) {
    case ChannelVtr::EditStep::Restart:
        RestartVtrEdit();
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
    case ChannelVtr::EditStep::StartRecord:
        StartVtrAutoEditRecord();
        break;
    case ChannelVtr::EditStep::None:
        break;
    }
}

void ClientCore::RestartVtrEdit()
{
    // The edit's start asks the deck and the engine without the lock; an
    // edit or mode changed meanwhile is not armed, nor ended here: the
    // change stands.
    QMutexLocker lock(&mCtx.mutex);
    mVtr.ClearEdit();
    if (!IsPlayOutMode() || !IsAutoEditMode())
        return;
    ChannelVtr::EditBasis planned;
    lock.unlock();
    const bool started = StartVtrAutoEdit(&planned);
    lock.relock();
    if (!mVtr.StillCurrent(planned, "restart of the edit"))
        return;
    if (started) {
        mVtr.ArmEdit();
        return;
    }
    lock.unlock();
    EndVtrEdit(true);
}

void ClientCore::StartVtrEditPlayout()
{
    ChannelVtr::EditBasis planned;
    if (mVtr.StartEditPlayout(&planned)) {
        emit SigState();
        return;
    }
    // A start dropped because the edit or the mode changed meanwhile ends
    // nothing: the change stands.
    if (mVtr.StillCurrent(planned, "start of the edit's play-out"))
        EndVtrEdit(true);
}

void ClientCore::EndVtrEdit(bool withVtrStop)
{
    // The end of play, the deck's stop, the engine channel's set-up and the
    // reopen go without this call's hold of the lock (a caller's hold
    // stays); after the first two the end goes on only while no other edit
    // began meanwhile.
    QMutexLocker lock(&mCtx.mutex);
    mVtr.ClearEdit();
    if (!IsPlayOutMode() || !IsAutoEditMode())
        return;
    const bool running = mCtx.running;
    const ChannelVtr::EditBasis basis = mVtr.CurrentEditBasis();
    lock.unlock();
    if (running)
        OnPlayEnded();
    if (withVtrStop)
        mVtr.StopDeck();
    lock.relock();
    // The end of play may change the mode word itself (it reopens the
    // channel in its mode): after it the edit's stages tell.
    if (!mVtr.StillCurrent(basis, "end of the edit", !running))
        return;
    mCtx.SetEngineSetup(&EngineSetup::mFlowDisabled, !mCtx.omek.GetSetup().mFlowMode);
    const bool output = !IsIngestMode() && !UsesInput();
    lock.unlock();
    mSetup.SetupEngineChannel(output);
    Reopen();
}

}  // namespace bc

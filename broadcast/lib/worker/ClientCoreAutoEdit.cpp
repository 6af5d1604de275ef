// VTR auto edit: batch ingest from tape, item by item in reel order, and the
// edit of the playout onto tape. The slots cue; the poll calls the
// follow-ups once the VTR has reached its cue point.
#include "broadcast/lib/worker/ClientCore.h"


#include <QMutexLocker>

#include <algorithm>

namespace bc {

namespace {

// The VTR edit flags.
enum AutoEditFlag { kPrepared = 0, kCued = 1, kArmed = 2, kStarted = 3 };

bool IsDueForIngest(const ClipParameter& item, bool selected, bool selectedOnly)
{
    return item.mVtrOffline && (!selectedOnly || selected);
}

}  // namespace

void ClientCore::OnAutoEdit()
{
    QMutexLocker lock(&mCtx.mutex);
    if (IsIngestMode() && IsVtrReady() && IsAutoEditMode() && IsListMode()) {
        if (ClipParameter* current = mCtx.playlist.GetCurrentItem())
            current->mRecordDrops = GetVideoDrops();
        const bool selectedOnly = mCtx.settings.mIngest.mSelectedOnly;
        int due = -1;
        for (const int index : BuildAutoEditOrder(mCtx.playlist)) {
            const ClipParameter* item = mCtx.playlist.GetItem(index);
            if (item && IsDueForIngest(*item, mCtx.playlist.IsSelected(index), selectedOnly)) {
                due = index;
                break;
            }
        }
        if (due < 0) {
            const QVector<int> drops = mRecorder.TakeDropFrames();
            if (!drops.isEmpty())
                emit SigDropsDuringRecordOccured(drops);
            emit SigRecordFinished();
            if (mVtr.mTapeInsertedPending) {
                emit SigVtrTapeInserted();
                mVtr.mTapeInsertedPending = false;
            }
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
    mPublisher.mStorageWarnLevel = 0;
    mPublisher.mStorageCheckElapsed = mPublisher.mStorageCheckPeriod;
    if (GotoPreroll()) {
        mCtx.running = true;
        mCtx.speed = 0.0;
        emit SigState();
    } else {
        OnAbortRecord();
    }
}

bool ClientCore::StartVtrAutoEditRecord()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsIngestMode() || !IsAutoEditMode() || !mCtx.clipOpen || !mVtr.mAutoEditFlags[kArmed]) {
        OnAbortRecord();
        return false;
    }
    mVtr.mAutoEditFlags[kPrepared] = mVtr.mAutoEditFlags[kArmed] = mVtr.mAutoEditFlags[kCued] = false;
    mVtr.mAutoEditFlags[kStarted] = true;
    mCtx.recordClip.mVideoInpoint = 0;
    mCtx.recordClip.mVideoOutpoint = mVtr.mVtrOut - mVtr.mVtrIn;
    if (ActivateRecord(-1, OmekTcType(6)) && mCtx.omek.Speed(1.0, false) && mCtx.omek.RS422Play()) {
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
    QMutexLocker lock(&mCtx.mutex);
    ResetDrops();
    std::fill(std::begin(mVtr.mAutoEditFlags), std::end(mVtr.mAutoEditFlags), false);
    if (IsPlayOutMode() && IsAutoEditMode()) {
        mCtx.SetEngineSetup(&EngineSetup::mFlowDisabled, true);
        SetupEngineChannel(!IsIngestMode() && !UsesInput());
        Reopen();
        if (IsVtrReady()) {
            if (!IsVtrStandby())
                mCtx.omek.RS422StandbyOn(true);
            mVtr.mAutoEditFlags[kPrepared] = true;
        }
    }
    emit SigVtrCommandDone();
}

bool ClientCore::StartVtrAutoEdit()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsPlayOutMode() || !IsAutoEditMode() || !IsVtrReady())
        return false;
    mCtx.omek.RS422Stop();
    if (mCtx.omek.GetSetup().mTranscodeMode) {
        mCtx.running = true;
        OnChangeMode(EffectiveMode(GetMode()));
    } else if (mCtx.running) {
        mCtx.omek.Speed(0, false);
        mCtx.omek.Goto(0, 0);
        mCtx.sleep(1000);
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
    int start = 0;
    if (IsListMode())
        start = mCtx.playlist.GetPosition(0, 0);
    else
        start = std::max(0, mCtx.playoutClip.mVideoInpoint);
    mCtx.omek.Goto(start, 0);
    mCtx.speed = 0.0;
    mCtx.running = true;
    SetVtrInOut(mVtr.mVtrIn, mVtr.mVtrOut);
    const VtrDevice& vtr = mCtx.settings.mVtr.GetCurrentDevice();
    const int preroll = static_cast<int>(GetFrameRate(GetMode()) * vtr.mPreroll);
    mCtx.omek.RS422SetPreroll(FramesToVtrTimecode(mVtr.mVtrIn < preroll ? 0 : preroll).toLatin1().constData());
    mCtx.omek.RS422SetEditlag(vtr.mEditLag);
    mCtx.omek.RS422SetChannels(GetRs422Channels());
    return vtr.mAutoEdit == 0 ? mCtx.omek.RS422Autoedit() : mCtx.omek.RS422AutoeditOnOff();
}

}  // namespace bc

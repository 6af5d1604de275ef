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
    QMutexLocker lock(&mMutex);
    if (IsIngestMode() && IsVtrReady() && IsAutoEditMode() && IsListMode()) {
        if (ClipParameter* current = mPlaylist.GetCurrentItem())
            current->mRecordDrops = GetVideoDrops();
        const bool selectedOnly = mCoreSettings.mIngest.mSelectedOnly;
        int due = -1;
        for (const int index : BuildAutoEditOrder(mPlaylist)) {
            const ClipParameter* item = mPlaylist.GetItem(index);
            if (item && IsDueForIngest(*item, mPlaylist.IsSelected(index), selectedOnly)) {
                due = index;
                break;
            }
        }
        if (due < 0) {
            if (!mDropFrames.isEmpty()) {
                emit SigDropsDuringRecordOccured(mDropFrames);
                mDropFrames.clear();
            }
            emit SigRecordFinished();
            if (mTapeInsertedPending) {
                emit SigVtrTapeInserted();
                mTapeInsertedPending = false;
            }
            return;
        }
        const ClipParameter& item = *mPlaylist.GetItem(due);
        if (item.mReel != mRecordClip.mReel) {
            // Never record from the wrong tape: the operator changes it.
            emit SigInsertTape(item.mReel);
            return;
        }
        mRecordClip = item;
        mPlaylist.SetCurrentIndex(due);
        emit SigPlaylistChanged();
        Reopen();
    }
    mStorageWarnLevel = 0;
    mStorageCheckElapsed = mStorageCheckPeriod;
    if (GotoPreroll()) {
        mRunning = true;
        mSpeed = 0.0;
        emit SigState();
    } else {
        OnAbortRecord();
    }
}

bool ClientCore::StartVtrAutoEditRecord()
{
    QMutexLocker lock(&mMutex);
    if (!IsIngestMode() || !IsAutoEditMode() || !mClipOpen || !mAutoEditFlags[kArmed]) {
        OnAbortRecord();
        return false;
    }
    mAutoEditFlags[kPrepared] = mAutoEditFlags[kArmed] = mAutoEditFlags[kCued] = false;
    mAutoEditFlags[kStarted] = true;
    mRecordClip.mVideoInpoint = 0;
    mRecordClip.mVideoOutpoint = mVtrOut - mVtrIn;
    if (ActivateRecord(-1, OmekTcType(6)) && mOmek.Speed(1.0, false) && mOmek.RS422Play()) {
        mSpeed = 0.0;
        mRunning = true;
        emit SigState();
        return true;
    }
    OnAbortRecord();
    return false;
}

void ClientCore::OnVtrAutoEdit()
{
    QMutexLocker lock(&mMutex);
    ResetDrops();
    std::fill(std::begin(mAutoEditFlags), std::end(mAutoEditFlags), false);
    if (IsPlayOutMode() && IsAutoEditMode()) {
        mOmek.mFlowDisabled = true;
        SetupEngineChannel(!IsIngestMode() && !UsesInput());
        Reopen();
        if (IsVtrReady()) {
            if (!IsVtrStandby())
                mOmek.RS422StandbyOn(true);
            mAutoEditFlags[kPrepared] = true;
        }
    }
    emit SigVtrCommandDone();
}

bool ClientCore::StartVtrAutoEdit()
{
    QMutexLocker lock(&mMutex);
    if (!IsPlayOutMode() || !IsAutoEditMode() || !IsVtrReady())
        return false;
    mOmek.RS422Stop();
    if (mOmek.mTranscodeMode) {
        mRunning = true;
        OnChangeMode(EffectiveMode(GetMode()));
    } else if (mRunning) {
        mOmek.Speed(0, false);
        mOmek.Goto(0, 0);
        mSleep(1000);
        emit SigState();
    }
    if (!mClipOpen) {
        Reopen();
        if (mClipOpen) {
            if (IsListMode())
                emit SigPlaylistChanged();
            emit SigClipChanged();
        }
    }
    if (!mClipOpen || !mOmek.Speed(0, false))
        return false;
    int start = 0;
    if (IsListMode())
        start = mPlaylist.GetPosition(0, 0);
    else
        start = std::max(0, mPlayoutClip.mVideoInpoint);
    mOmek.Goto(start, 0);
    mSpeed = 0.0;
    mRunning = true;
    SetVtrInOut(mVtrIn, mVtrOut);
    const VtrDevice& vtr = mCoreSettings.mVtr.GetCurrentDevice();
    const int preroll = static_cast<int>(GetFrameRate(GetMode()) * vtr.mPreroll);
    mOmek.RS422SetPreroll(FramesToVtrTimecode(mVtrIn < preroll ? 0 : preroll).toLatin1().constData());
    mOmek.RS422SetEditlag(vtr.mEditLag);
    mOmek.RS422SetChannels(GetRs422Channels());
    return vtr.mAutoEdit == 0 ? mOmek.RS422Autoedit() : mOmek.RS422AutoeditOnOff();
}

}  // namespace bc

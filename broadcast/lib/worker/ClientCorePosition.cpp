// Positioning of the channel worker: the goto core and the goto slots,
// frame and field steps, the end of scrubbing, the start position when play
// starts at a range end; and the poll's steps that turn the engine's
// timeline report into the channel's position, current playlist entry and
// timecode.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>
#include <QTimer>

#include <algorithm>

namespace bc {

// Common end of most positioning calls. It takes the frame as it stands, without clamping or
// scaling, and picks one of three routes: multi-device flow, flow item or plain goto. mMutex must
// be recursive, because callers such as GotoPosition already hold it.
void ClientCore::GotoFrame(int frame, int field)
{
    QMutexLocker lock(&mMutex);
    // Recorded before the engine moves; UpdateTimecode drops it to -1 once mPosition arrives
    // there.
    mStopPosition = frame;
    if (mOmek.mFlowMultiDevice) {
        ApplyInOut(frame);
        if (mCoreSettings.mGang.mMultiDeviceMode == 1)
            mOmek.SlaveGoto(frame);
        return;
    }
    if (IsFlowEnabled()) {
        OmekFlowUid uid = -1;
        double position = 0.0;
        GetFlowPosition(frame, uid, position);
        if (IsMosControlMode())
            ApplyInOut(frame);
        if (!mOmek.GotoFlow(uid, position, GetStepField(field)))
            PlaylistError(QStringLiteral("Internal server error. Omek goto flow failed."));
        return;
    }
    if (!mOmek.Goto(frame, GetStepField(field)))
        PlaylistError(QStringLiteral("Internal server error. Omek goto failed."));
}

void ClientCore::GotoPosition(int position, int field)
{
    QMutexLocker lock(&mMutex);
    int frame = position;
    // For a single clip outside flow the position is clamped to 0 through the clip's length, then
    // divided by the speed and rounded: 101 at speed 2.0 gives 51. List and flow positions pass
    // unchanged.
    if (!IsListMode() && !IsFlowEnabled()) {
        const std::int64_t length = std::max<std::int64_t>(mPlayoutClip.GetLength(true), 0);
        std::int64_t clamped = std::min<std::int64_t>(std::max(position, 0), length);
        const double speed = mPlayoutClip.mSpeed;
        if (speed > 0.0)
            clamped = static_cast<std::int64_t>(static_cast<double>(clamped) / speed + 0.5);
        frame = static_cast<int>(clamped);
    }
    GotoFrame(frame, field);
    emit SigGotoDone(position);
}

void ClientCore::OnGoto(int position)
{
    QMutexLocker lock(&mMutex);
    GotoPosition(position, 0);
}

void ClientCore::OnFrameForward(int frames)
{
    QMutexLocker lock(&mMutex);
    // Steps start from mFlatFrame and bypass GotoPosition, so there is no speed scaling and no
    // SigGotoDone.
    GotoFrame(mFlatFrame + frames, 0);
}

void ClientCore::OnFrameForward()
{
    OnFrameForward(1);
}

void ClientCore::OnFrameBackward(int frames)
{
    QMutexLocker lock(&mMutex);
    GotoFrame(mFlatFrame - frames, 0);
}

void ClientCore::OnFrameBackward()
{
    OnFrameBackward(1);
}

void ClientCore::OnFieldForward()
{
    QMutexLocker lock(&mMutex);
    if (!IsFieldStepMode())
        return;
    // The steps run 10/1, 10/2, 11/1 as frame and field: from field 2 the step enters the next
    // frame, otherwise it stays on the same one.
    if (IsSlaveMode())
        mOmek.SlaveFieldStep(1);
    else if (mField == 2)
        GotoFrame(mFlatFrame + 1, 1);
    else
        GotoFrame(mFlatFrame, 2);
}

void ClientCore::OnFieldBackward()
{
    QMutexLocker lock(&mMutex);
    if (!IsFieldStepMode())
        return;
    // Mirror of the forward step: 11/1 goes back to 10/2. The first field of frame 0 has nothing
    // before it, so nothing moves.
    if (IsSlaveMode())
        mOmek.SlaveFieldStep(-1);
    else if (mField == 2)
        GotoFrame(mFlatFrame, 1);
    else if (mFlatFrame > 0)
        GotoFrame(mFlatFrame - 1, 2);
}

void ClientCore::OnGotoBegin()
{
    QMutexLocker lock(&mMutex);
    GotoPosition(0, 0);
}

void ClientCore::OnGotoEnd()
{
    QMutexLocker lock(&mMutex);
    if (IsListMode())
        GotoPosition(mPlaylist.GetDuration(), 0);
    else
        GotoPosition(static_cast<int>(std::max<std::int64_t>(mPlayoutClip.GetLength(true), 0)), 0);
}

void ClientCore::OnGotoIn()
{
    QMutexLocker lock(&mMutex);
    if (!IsListMode()) {
        GotoPosition(std::max(mPlayoutClip.mVideoInpoint, 0), 0);
        return;
    }
    int index = mPlaylist.GetCurrentIndex();
    // Counted from the clip's start. Away from its in point, entry 3 jumps to its own start; on
    // the in point it jumps to the start of entry 2. Before the first entry the target is frame 0.
    const std::int64_t onClip = mPlayoutClip.mFrame - mPlayoutClip.GetStartIndex(true);
    if (onClip == std::max(mPlayoutClip.mVideoInpoint, 0))
        --index;  // on the in point already: the entry before
    GotoFrame(index < 0 ? 0 : mPlaylist.GetPosition(index, 0), 0);
}

void ClientCore::OnGotoOut()
{
    QMutexLocker lock(&mMutex);
    if (!IsListMode()) {
        int out = mPlayoutClip.mVideoOutpoint;
        if (out < 0)
            out = static_cast<int>(std::max<std::int64_t>(mPlayoutClip.GetLength(true), 0));
        GotoPosition(out, 0);
        return;
    }
    // In a list the out point is the start of the next entry, or the list's duration after the
    // last one.
    const int index = mPlaylist.GetCurrentIndex() + 1;
    GotoFrame(index < mPlaylist.GetCount() ? mPlaylist.GetPosition(index, 0) : mPlaylist.GetDuration(), 0);
}

void ClientCore::OnGotoTc(int timecode)
{
    QMutexLocker lock(&mMutex);
    int position = timecode;
    if (GetTimecodeSource(GetMode()) == 2) {
        const std::int64_t start = mCoreSettings.mGenericTcOffset;
        // With an offset of 90000, timecode 90250 becomes position 250. A negative timecode or
        // offset gives -1, which GotoPosition raises to 0 for a single clip outside flow.
        position = (timecode < 0 || start < 0) ? -1 : static_cast<int>(timecode - start);
    }
    GotoPosition(position, 0);
}

void ClientCore::OnLeaveScrubbing(int position)
{
    QMutexLocker lock(&mMutex);
    const double speed = IsPlayOutMode() && mRunning ? mSpeed : 0.0;
    mOmek.UpdateRandomAccessOptions(MakeScrubbing(speed, !IsPlayingBackwards(), false));
    GotoPosition(position, 0);
    // The engine drops again once the scrubbed picture stands.
    QTimer::singleShot(500, this, &ClientCore::SlotResetDropGate);
    // Must be set before UpdateTimecode runs, which on a standing channel could otherwise replace
    // the stop position just set by GotoPosition with mLastFlatFrame.
    mScrubFollowUp = true;
    mScrubTimer.start(1000);
    UpdateTimecode();
}

// Returns false only under MOS control, when no frame is left in the direction of play. The out
// point is exclusive, so last is the final frame that can play.
bool ClientCore::AdjustStartPosition(int position, int in, int out, double speed)
{
    QMutexLocker lock(&mMutex);
    const int last = out - 1;
    const std::int64_t rangeStart = mOmek.mVtrMinFrame;
    const std::int64_t rangeEnd = mOmek.mVtrMaxFrame;
    const bool loopingList = IsLoopMode() && IsPlayOutMode() && IsListMode() && !IsTranscodeMode();
    if (!loopingList) {
        if (IsMosControlMode()) {
            // At the end of the range the start moves one frame on, and ApplyInOut gets that
            // frame: with rangeEnd 50 and out 100, position 49 becomes 50, while 99 is refused.
            if (speed > 0 && position >= rangeEnd - 1) {
                if (position >= last)
                    return false;
                ++position;
            } else if (speed < 0 && position <= rangeStart) {
                if (in >= position)
                    return false;
                --position;
            }
            ApplyInOut(position);
            return true;
        }
        if (speed > 0) {
            // With in 10 and out 100, forward play from 98 starts there, but from 99 it restarts
            // at 10. Backward play from 10 starts at 99.
            if (!(in <= position && position < last))
                GotoPosition(in, 0);
        } else if (speed < 0) {
            if (!(in < position && position <= last))
                GotoPosition(last, 0);
        }
        return true;
    }
    if (speed > 0) {
        // Forward in a looping list: before the range's last frame the position itself is applied,
        // from there on the frame after it, and on the list's last frame play wraps to the in
        // point.
        if (position < rangeEnd - 1) {
            ApplyInOut(position);
        } else if (position < last) {
            ApplyInOut(position + 1);
        } else {
            ApplyInOut(in);
            GotoPosition(in, 0);
        }
    } else if (speed < 0 && position > rangeStart) {
        if (in < position) {
            ApplyInOut(position - 1);
        } else {
            ApplyInOut(last);
            GotoPosition(last, 0);
        }
    } else {
        ApplyInOut(position);
    }
    return true;
}

// ---- Poll steps

void ClientCore::UpdateTimecode()
{
    QMutexLocker lock(&mMutex);
    const std::int64_t tc = GetSourceTimecode();
    if (mTranscodeRunning && !mTransWrapping) {
        // An engine transcode: its frame is the timecode.
        if (tc != mLastFlatFrame)
            emit SigTimecode(static_cast<int>(tc), mField);
    } else {
        mLastTimecode = mTimecode;
        mTimecode = tc;
        if (GetTimecodeSource(GetMode()) == 2 && !mOmek.mFlowMultiDevice) {
            const bool valid = tc >= 0;
            if (valid && mPosition >= 0 && (!mGstValid || tc != mLastTimecode)) {
                // The start follows from the reading: timecode 90250 at position 250 gives 90000,
                // the offset that OnGotoTc subtracts. It is derived only when the timecode moved
                // or the one before was invalid, and a negative start is ignored.
                const std::int64_t start = tc - mPosition;
                if (start >= 0 && start != mCoreSettings.mGenericTcOffset) {
                    mCoreSettings.mGenericTcOffset = start;
                    emit SigClipChanged();
                }
            }
            mGstValid = valid;
        }
        if (mPosition == mStopPosition)
            mStopPosition = -1;
        if (mTimecode != mLastTimecode || mFlatFrame != mLastFlatFrame || mField != mLastField)
            emit SigTimecode(static_cast<int>(mTimecode), mField);
    }
    if (mSpeed == 0.0 && !mRunning && !mTranscodeRunning && mPosition != mStopPosition && !mScrubFollowUp)
        mStopPosition = mLastFlatFrame;
}

void ClientCore::TrackClipPosition()
{
    if (!IsPlayOutMode() || !mClipOpen) {
        mPosition = mFrameId;
        return;
    }
    if (IsListMode()) {
        const int before = mPlaylist.GetCurrentIndex();
        // Clip ids count from 1, so id 3 is index 2. An id outside the list keeps the current
        // index and puts the entry on its start index.
        const bool inList = mClipId >= 1 && mClipId <= mPlaylist.GetCount();
        if (inList)
            mPlaylist.SetCurrentIndex(static_cast<int>(mClipId - 1));
        ClipParameter* entry = mPlaylist.GetCurrentItem();
        if (!entry)
            return;
        mPosition = mFlatFrame;
        if (IsBatchMode() && (mRecording || mTransWrapping))
            mPosition = mPlaylist.GetPosition(mPlaylist.GetCurrentIndex(), mFlatFrame);
        entry->mFrame = inList ? mFrameId : static_cast<std::int32_t>(entry->GetStartIndex(true));
        // Copied after mFrame is set, otherwise the play-out clip would carry the previous frame.
        mPlayoutClip = *entry;
        if (mPlaylist.GetCurrentIndex() != before) {
            emit SigPlayoutClipChanged();
            emit SigPlaylistChanged();
            emit SigAspectRatio(GetDisplayAspect());
        }
        return;
    }
    ClipParameter& clip = mPlayoutClip;
    if (mClipId < 2) {
        clip.mFrame = mFrameId;
    } else {
        // The engine went past the clip: it stands on its end.
        clip.mFrame = clip.GetStopIndex(true);
    }
    mPosition = static_cast<int>(clip.mFrame - clip.GetStartIndex(true));
}

void ClientCore::TrackFlowPosition()
{
    // The black item after a clip plays once the clip has ended: the clip
    // then stands on its end.
    if (!IsListMode()) {
        ClipParameter& clip = mPlayoutClip;
        // The test for 0 or more keeps a negative black uid from matching a negative mFlowUid.
        const bool atEnd = clip.mBlackFlowUid >= 0 && clip.mBlackFlowUid == mFlowUid;
        const int frame = atEnd ? static_cast<int>(std::max<std::int64_t>(clip.GetLength(true), 0)) : mFrameId;
        clip.mFrame = static_cast<std::int32_t>(frame + clip.GetStartIndex(true));
        mPosition = frame;
        mFlatFrame = frame;
        return;
    }
    mPlaylist.SetCurrentByUid(mFlowUid);
    ClipParameter* entry = mPlaylist.GetCurrentItem();
    if (entry) {
        const bool atEnd = entry->mBlackFlowUid >= 0 && entry->mBlackFlowUid == mFlowUid;
        // If the uid belongs neither to the entry nor to its black item, mPosition and the
        // play-out clip keep their last values.
        if (atEnd || entry->mFlowUid == mFlowUid) {
            const int index = mPlaylist.GetCurrentIndex();
            // Within the entry's own material, flow position 130 with in point 100 is offset 30,
            // which GetPosition turns into a position on the list.
            const int offset = atEnd ? static_cast<int>(std::max<std::int64_t>(entry->GetLength(true), 0))
                                     : static_cast<int>(mFlowPosition) - std::max(entry->mVideoInpoint, 0);
            mPosition = mPlaylist.GetPosition(index, std::max(offset, 0));
            entry->mFrame = atEnd ? entry->GetStopIndex(true)
                                  : static_cast<std::int32_t>(entry->GetStartIndex(true) + mFrameId);
            mPlayoutClip = *entry;
            // Compared by uid and not by index, so the change from an entry to its black item is
            // signalled too.
            if (mFlowUid != mLastFlowUid) {
                emit SigPlayoutClipChanged();
                emit SigPlaylistChanged();
                emit SigAspectRatio(GetDisplayAspect());
            }
        }
    }
    // Frame and field steps start from mFlatFrame, so it has to follow the list position here.
    mFlatFrame = mPosition;
}

}  // namespace bc

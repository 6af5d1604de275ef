// Positioning of the transport area: the goto core and the gotos, frame
// and field steps, the end of scrubbing, the start position when play
// starts at a range end; and the poll's steps that turn the engine's
// timeline report into the channel's position, current playlist entry and
// timecode.
#include "broadcast/lib/worker/ChannelTransport.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace bc {

bool ChannelTransport::GotoBasis::operator==(const GotoBasis& other) const
{
    return client == other.client && mode == other.mode && clipOpen == other.clipOpen && flow == other.flow &&
           multiDevice == other.multiDevice && multiDeviceMode == other.multiDeviceMode && items == other.items &&
           listIn == other.listIn && listOut == other.listOut && clip == other.clip;
}

ChannelTransport::GotoBasis ChannelTransport::CurrentGotoBasis() const
{
    QMutexLocker lock(&mCtx.mutex);
    GotoBasis basis;
    basis.client = mCtx.omek.GetOmekClient();
    basis.mode = mCtx.GetMode();
    basis.clipOpen = mCtx.clipOpen;
    basis.flow = mCtx.IsFlowEnabled();
    basis.multiDevice = mCtx.omek.GetSetup().mFlowMultiDevice;
    basis.multiDeviceMode = mCtx.settings.mGang.mMultiDeviceMode;
    if (mCtx.IsListMode()) {
        basis.items.reserve(static_cast<size_t>(std::max(mCtx.playlist.GetCount(), 0)));
        for (const PlaylistItem& item : mCtx.playlist.mItems)
            basis.items.push_back(item.mClip);
        basis.listIn = mCtx.playlist.mInPoint;
        basis.listOut = mCtx.playlist.mOutPoint;
    } else if (mCtx.IsPlayOutMode()) {
        basis.clip = mCtx.playoutClip;
    }
    return basis;
}

ChannelTransport::GotoPlan ChannelTransport::PlanGoto(int frame, int field) const
{
    QMutexLocker lock(&mCtx.mutex);
    GotoPlan plan;
    plan.frame = frame;
    plan.basis = CurrentGotoBasis();
    if (plan.basis.multiDevice) {
        plan.kind = GotoPlan::Kind::MultiDevice;
        plan.sendInOut = true;
        plan.inOut = PlanInOut(frame);
        plan.slaveGoto = plan.basis.multiDeviceMode == 1;
        return plan;
    }
    if (plan.basis.flow) {
        GetFlowPosition(frame, plan.uid, plan.position);
        if (plan.uid.value == -1) {
            // An empty flow has nowhere to go.
            CLIENTCORE_LOG(QemCore::LogNotice, 0, "no flow item at the frame: no goto sent",
                           "bc::ChannelTransport::GotoFrame");
            return plan;
        }
        plan.kind = GotoPlan::Kind::Flow;
        if (mCtx.IsMosControlMode()) {
            plan.sendInOut = true;
            plan.inOut = PlanInOut(frame);
        }
        plan.field = GetStepField(field);
        return plan;
    }
    plan.kind = GotoPlan::Kind::Frame;
    plan.field = GetStepField(field);
    return plan;
}

ChannelTransport::GotoAnswer ChannelTransport::SendGoto(const GotoPlan& plan)
{
    // Reads nothing but the plan and the engine client, which only the
    // worker's thread uses.
    GotoAnswer answer;
    if (plan.sendInOut)
        answer.errors = SendInOut(plan.inOut);
    switch (plan.kind) {
    case GotoPlan::Kind::None:
        break;
    case GotoPlan::Kind::MultiDevice:
        if (plan.slaveGoto)
            mCtx.omek.SlaveGoto(plan.frame);
        break;
    case GotoPlan::Kind::Flow:
        answer.moved = mCtx.omek.GotoFlow(plan.uid, plan.position, plan.field);
        if (!answer.moved)
            answer.errors << QStringLiteral("Internal server error. Omek goto flow failed.");
        break;
    case GotoPlan::Kind::Frame:
        if (!mCtx.omek.Goto(plan.frame, plan.field))
            answer.errors << QStringLiteral("Internal server error. Omek goto failed.");
        break;
    }
    return answer;
}

bool ChannelTransport::FinishGoto(const GotoPlan& plan, const GotoAnswer& answer)
{
    QMutexLocker lock(&mCtx.mutex);
    if (CurrentGotoBasis() != plan.basis) {
        // The frame was placed in another list or clip: its stop position
        // and flow figures would be another clip's, its errors another
        // list's.
        CLIENTCORE_LOG(QemCore::LogNotice, 0,
                       QStringLiteral("the channel changed while the engine went to frame %1: the answer is dropped")
                           .arg(plan.frame)
                           .toUtf8()
                           .constData(),
                       "bc::ChannelTransport::FinishGoto");
        return false;
    }
    mStopPosition = plan.frame;
    for (const QString& error : answer.errors)
        PlaylistError(error);
    if (answer.moved) {
        // The engine stands there now: a play or step before the next poll
        // starts from here, not from the position polled before the jump.
        mPoll.SetFlatFrame(plan.frame);
        mPoll.SetFlowPosition(plan.uid, plan.position);
    }
    return true;
}

void ChannelTransport::GotoFrame(int frame, int field)
{
    // PlanGoto and FinishGoto take the lock for their reads and writes; the
    // send goes without this call's hold of it.
    const GotoPlan plan = PlanGoto(frame, field);
    FinishGoto(plan, SendGoto(plan));
}

void ChannelTransport::GotoPosition(int position, int field)
{
    QMutexLocker lock(&mCtx.mutex);
    int frame = position;
    if (!mCtx.IsListMode() && !mCtx.IsFlowEnabled()) {
        const std::int64_t length = std::max<std::int64_t>(mCtx.playoutClip.GetLength(true), 0);
        std::int64_t clamped = std::min<std::int64_t>(std::max(position, 0), length);
        const double speed = mCtx.playoutClip.mSpeed;
        if (speed > 0.0)
            clamped = static_cast<std::int64_t>(static_cast<double>(clamped) / speed + 0.5);
        frame = static_cast<int>(clamped);
    }
    lock.unlock();
    GotoFrame(frame, field);
    lock.relock();
    emit SigGotoDone(position);
}

void ChannelTransport::StepFrames(int frames)
{
    QMutexLocker lock(&mCtx.mutex);
    const int frame = mPoll.FlatFrame() + frames;
    lock.unlock();
    GotoFrame(frame, 0);
}

void ChannelTransport::StepFieldForward()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!mCtx.IsFieldStepMode())
        return;
    if (mCtx.IsSlaveMode()) {
        lock.unlock();
        mCtx.omek.SlaveFieldStep(1);
        return;
    }
    const bool second = mPoll.Field() == 2;
    const int frame = second ? mPoll.FlatFrame() + 1 : mPoll.FlatFrame();
    lock.unlock();
    GotoFrame(frame, second ? 1 : 2);
}

void ChannelTransport::StepFieldBackward()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!mCtx.IsFieldStepMode())
        return;
    if (mCtx.IsSlaveMode()) {
        lock.unlock();
        mCtx.omek.SlaveFieldStep(-1);
        return;
    }
    const int frame = mPoll.FlatFrame();
    if (mPoll.Field() == 2) {
        lock.unlock();
        GotoFrame(frame, 1);
    } else if (frame > 0) {
        lock.unlock();
        GotoFrame(frame - 1, 2);
    }
}

void ChannelTransport::GotoEnd()
{
    QMutexLocker lock(&mCtx.mutex);
    const int end = mCtx.IsListMode() ? mCtx.playlist.GetDuration()
                                      : static_cast<int>(std::max<std::int64_t>(mCtx.playoutClip.GetLength(true), 0));
    lock.unlock();
    GotoPosition(end, 0);
}

void ChannelTransport::GotoIn()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!mCtx.IsListMode()) {
        const int in = std::max(mCtx.playoutClip.mVideoInpoint, 0);
        lock.unlock();
        GotoPosition(in, 0);
        return;
    }
    int index = mCtx.playlist.GetCurrentIndex();
    const std::int64_t onClip = mCtx.playoutClip.mFrame - mCtx.playoutClip.GetStartIndex(true);
    if (onClip == std::max(mCtx.playoutClip.mVideoInpoint, 0))
        --index;  // on the in point already: the entry before
    const int frame = index < 0 ? 0 : mCtx.playlist.GetPosition(index, 0);
    lock.unlock();
    GotoFrame(frame, 0);
}

void ChannelTransport::GotoOut()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!mCtx.IsListMode()) {
        int out = mCtx.playoutClip.mVideoOutpoint;
        if (out < 0)
            out = static_cast<int>(std::max<std::int64_t>(mCtx.playoutClip.GetLength(true), 0));
        lock.unlock();
        GotoPosition(out, 0);
        return;
    }
    const int index = mCtx.playlist.GetCurrentIndex() + 1;
    const int frame =
        index < mCtx.playlist.GetCount() ? mCtx.playlist.GetPosition(index, 0) : mCtx.playlist.GetDuration();
    lock.unlock();
    GotoFrame(frame, 0);
}

void ChannelTransport::GotoTimecode(int timecode)
{
    QMutexLocker lock(&mCtx.mutex);
    int position = timecode;
    if (mCtx.GetTimecodeSource(mCtx.GetMode()) == 2) {
        const std::int64_t start = mCtx.settings.mGenericTcOffset;
        position = (timecode < 0 || start < 0) ? -1 : static_cast<int>(timecode - start);
    }
    lock.unlock();
    GotoPosition(position, 0);
}

void ChannelTransport::LeaveScrubbing(int position)
{
    QMutexLocker lock(&mCtx.mutex);
    const double speed = mCtx.IsPlayOutMode() && mCtx.running ? mCtx.speed : 0.0;
    const Omek::Scrubbing hints = MakeScrubbing(speed, !(mCtx.running && mCtx.speed < 0.0), false);
    // The hints and the goto go to the engine without this call's hold of
    // the lock; the follow-up is marked under it.
    lock.unlock();
    mCtx.omek.UpdateRandomAccessOptions(hints);
    GotoPosition(position, 0);
    lock.relock();
    // The engine drops again once the scrubbed picture stands.
    QTimer::singleShot(500, this, &ChannelTransport::SlotResetDropGate);
    mScrubFollowUp = true;
    mScrubTimer.start(1000);
}

bool ChannelTransport::AdjustStartPosition(int position, int in, int out, double speed)
{
    // What to send is decided under the lock; the in and out points (first)
    // and the goto go to the engine without this call's hold of it, each
    // step taking it for what it reads and writes.
    QMutexLocker lock(&mCtx.mutex);
    const int last = out - 1;
    const std::int64_t rangeStart = mCtx.omek.GetVtrMinFrame();
    const std::int64_t rangeEnd = mCtx.omek.GetVtrMaxFrame();
    const bool loopingList = mCtx.IsLoopMode() && mCtx.IsPlayOutMode() && mCtx.IsListMode() && !mCtx.IsTranscodeMode();
    std::optional<int> inOut;
    std::optional<int> target;
    if (!loopingList) {
        if (mCtx.IsMosControlMode()) {
            if (speed > 0 && position >= rangeEnd - 1) {
                if (position >= last)
                    return false;
                ++position;
            } else if (speed < 0 && position <= rangeStart) {
                if (in >= position)
                    return false;
                --position;
            }
            inOut = position;
        } else if (speed > 0) {
            if (!(in <= position && position < last))
                target = in;
        } else if (speed < 0) {
            if (!(in < position && position <= last))
                target = last;
        }
    } else if (speed > 0) {
        if (position < rangeEnd - 1) {
            inOut = position;
        } else if (position < last) {
            inOut = position + 1;
        } else {
            inOut = in;
            target = in;
        }
    } else if (speed < 0 && position > rangeStart) {
        if (in < position) {
            inOut = position - 1;
        } else {
            inOut = last;
            target = last;
        }
    } else {
        inOut = position;
    }
    lock.unlock();
    if (inOut)
        ApplyInOut(*inOut);
    if (target)
        GotoPosition(*target, 0);
    return true;
}

// ---- Poll steps

void ChannelTransport::UpdateTimecode(std::int64_t sourceTimecode)
{
    QMutexLocker lock(&mCtx.mutex);
    const std::int64_t tc = sourceTimecode;
    if (mCtx.transcodeRunning && !mCtx.transWrapping) {
        // An engine transcode: its frame is the timecode.
        if (tc != mPoll.LastFlatFrame())
            emit SigTimecode(static_cast<int>(tc), mPoll.Field());
    } else {
        mPoll.SetTimecode(tc);
        if (mCtx.GetTimecodeSource(mCtx.GetMode()) == 2 && !mCtx.omek.GetSetup().mFlowMultiDevice) {
            const bool valid = tc >= 0;
            if (valid && mCtx.position >= 0 && (!mPoll.IsGstValid() || tc != mPoll.LastTimecode())) {
                const std::int64_t start = tc - mCtx.position;
                if (start >= 0 && start != mCtx.settings.mGenericTcOffset) {
                    mCtx.settings.mGenericTcOffset = start;
                    emit SigClipChanged();
                }
            }
            mPoll.SetGstValid(valid);
        }
        if (mCtx.position == mStopPosition)
            mStopPosition = -1;
        if (mPoll.Timecode() != mPoll.LastTimecode() || mPoll.FlatFrame() != mPoll.LastFlatFrame() ||
            mPoll.Field() != mPoll.LastField())
            emit SigTimecode(static_cast<int>(mPoll.Timecode()), mPoll.Field());
    }
    if (mCtx.speed == 0.0 && !mCtx.running && !mCtx.transcodeRunning && mCtx.position != mStopPosition &&
        !mScrubFollowUp)
        mStopPosition = mPoll.LastFlatFrame();
}

void ChannelTransport::TrackClipPosition()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!mCtx.IsPlayOutMode() || !mCtx.clipOpen) {
        mCtx.position = mPoll.FrameId();
        return;
    }
    if (mCtx.IsListMode()) {
        const int before = mCtx.playlist.GetCurrentIndex();
        const bool inList = mPoll.ClipId() >= 1 && mPoll.ClipId() <= mCtx.playlist.GetCount();
        if (inList)
            mCtx.playlist.SetCurrentIndex(static_cast<int>(mPoll.ClipId() - 1));
        ClipParameter* entry = mCtx.playlist.GetCurrentItem();
        if (!entry)
            return;
        mCtx.position = mPoll.FlatFrame();
        if (mCtx.IsBatchMode() && (mCtx.recording || mCtx.transWrapping))
            mCtx.position = mCtx.playlist.GetPosition(mCtx.playlist.GetCurrentIndex(), mPoll.FlatFrame());
        entry->mFrame = inList ? mPoll.FrameId() : static_cast<std::int32_t>(entry->GetStartIndex(true));
        mCtx.playoutClip = *entry;
        if (mCtx.playlist.GetCurrentIndex() != before) {
            emit SigEntryChanged();
        }
        return;
    }
    ClipParameter& clip = mCtx.playoutClip;
    if (mPoll.ClipId() < 2) {
        clip.mFrame = mPoll.FrameId();
    } else {
        // The engine went past the clip: it stands on its end.
        clip.mFrame = clip.GetStopIndex(true);
    }
    mCtx.position = static_cast<int>(clip.mFrame - clip.GetStartIndex(true));
}

void ChannelTransport::TrackFlowPosition()
{
    QMutexLocker lock(&mCtx.mutex);
    // The black item after a clip plays once the clip has ended: the clip
    // then stands on its end.
    if (!mCtx.IsListMode()) {
        ClipParameter& clip = mCtx.playoutClip;
        const bool atEnd = clip.mBlackFlowUid >= 0 && clip.mBlackFlowUid == mPoll.FlowUid();
        const int frame = atEnd ? static_cast<int>(std::max<std::int64_t>(clip.GetLength(true), 0)) : mPoll.FrameId();
        clip.mFrame = static_cast<std::int32_t>(frame + clip.GetStartIndex(true));
        mCtx.position = frame;
        mPoll.SetFlatFrame(frame);
        return;
    }
    mCtx.playlist.SetCurrentByUid(mPoll.FlowUid());
    ClipParameter* entry = mCtx.playlist.GetCurrentItem();
    if (entry) {
        const bool atEnd = entry->mBlackFlowUid >= 0 && entry->mBlackFlowUid == mPoll.FlowUid();
        if (atEnd || entry->mFlowUid == mPoll.FlowUid()) {
            const int index = mCtx.playlist.GetCurrentIndex();
            const int offset = atEnd ? static_cast<int>(std::max<std::int64_t>(entry->GetLength(true), 0))
                                     : static_cast<int>(mPoll.FlowPosition()) - std::max(entry->mVideoInpoint, 0);
            mCtx.position = mCtx.playlist.GetPosition(index, std::max(offset, 0));
            entry->mFrame = atEnd ? entry->GetStopIndex(true)
                                  : static_cast<std::int32_t>(entry->GetStartIndex(true) + mPoll.FrameId());
            mCtx.playoutClip = *entry;
            if (mPoll.FlowUid() != mPoll.LastFlowUid()) {
                emit SigEntryChanged();
            }
        }
    }
    mPoll.SetFlatFrame(mCtx.position);
}

}  // namespace bc

// The transport area of a channel worker: play, pause, stop and speed of
// the engine, the scrubbing hints, the engine's in and out range and the
// VDCP status line.
#include "broadcast/lib/worker/ChannelTransport.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace bc {

ChannelTransport::ChannelTransport(ChannelContext& context, ChannelPoll& poll) : mCtx(context), mPoll(poll)
{
    mScrubTimer.setSingleShot(true);
    connect(&mScrubTimer, &QTimer::timeout, this, &ChannelTransport::SlotResetScrubbingFollowUp);
}

void ChannelTransport::Reset()
{
    mStopPosition = -1;
    mVdcpInfo.clear();
    mLastVdcpInfo.clear();
}

bool ChannelTransport::IsShuttle() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mShuttle;
}

void ChannelTransport::SetShuttle(bool shuttle)
{
    QMutexLocker lock(&mCtx.mutex);
    mShuttle = shuttle;
}

double ChannelTransport::GetPlayoutSpeed() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mPlayoutSpeed;
}

std::int64_t ChannelTransport::GetStopPosition() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mStopPosition;
}

void ChannelTransport::SetStopPosition(std::int64_t position)
{
    QMutexLocker lock(&mCtx.mutex);
    mStopPosition = position;
}

bool ChannelTransport::IsScrubFollowUp() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mScrubFollowUp;
}

QString ChannelTransport::GetVdcpInfo() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVdcpInfo;
}

void ChannelTransport::PlaylistError(const QString& text)
{
    mCtx.playlist.AddError(text);
}

// ---- Play, pause and speed

Omek::Scrubbing ChannelTransport::MakeScrubbing(double speed, bool forward, bool skip)
{
    const double c = forward ? speed : -speed;
    Omek::Scrubbing hints;
    hints.isForward = true;
    hints.isFrameAccurate = true;
    hints.isContinuousPlay = true;
    hints.absSpeed = std::fabs(c);
    hints.audioMayBeSkipped = false;
    hints.ancMayBeSkipped = false;
    hints.settingsAreValid = true;
    if (c == 0.0) {
        hints.isContinuousPlay = false;
    } else if (c > 1.0) {
        hints.isFrameAccurate = false;
    } else if (c < 0.0) {
        hints.isForward = false;
        hints.isFrameAccurate = false;
        hints.audioMayBeSkipped = hints.ancMayBeSkipped = true;
    }
    if (skip)
        hints.audioMayBeSkipped = hints.ancMayBeSkipped = true;
    return hints;
}

bool ChannelTransport::PrepareStartPosition(double speed)
{
    // The figures are read under the lock; the start position's in and out
    // points and goto go to the engine without this call's hold of it.
    QMutexLocker lock(&mCtx.mutex);
    int position = 0;
    int in = 0;
    int out = 0;
    if (mCtx.IsListMode()) {
        position = mPoll.FlatFrame();
        in = std::max(mCtx.playlist.mInPoint, 0);
        out = mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration();
    } else {
        position = static_cast<int>(mCtx.playoutClip.mFrame - mCtx.playoutClip.GetStartIndex(true));
        in = std::max(mCtx.playoutClip.mVideoInpoint, 0);
        out = mCtx.playoutClip.GetVideoOutpoint(true);
        if (out < 0)
            out = static_cast<int>(std::max<std::int64_t>(mCtx.playoutClip.GetDuration(), 0));
    }
    lock.unlock();
    return AdjustStartPosition(position, in, out, speed);
}

bool ChannelTransport::StartBasis::operator==(const StartBasis& other) const
{
    return where == other.where && runGeneration == other.runGeneration && running == other.running &&
           speed == other.speed;
}

ChannelTransport::StartBasis ChannelTransport::CurrentStartBasis() const
{
    QMutexLocker lock(&mCtx.mutex);
    StartBasis basis;
    basis.where = CurrentGotoBasis();
    basis.runGeneration = mCtx.runGeneration;
    basis.running = mCtx.running;
    basis.speed = mCtx.speed;
    return basis;
}

bool ChannelTransport::StartPlay(double speed)
{
    // Each step takes the lock for what it reads and writes: the start
    // position's in and out points and goto, the scrubbing hints and the
    // speed go to the engine without this call's hold of it (a caller that
    // holds it keeps it). The run state is applied only on the channel the
    // start was asked on (see StartBasis).
    QMutexLocker lock(&mCtx.mutex);
    mStopPosition = -1;
    const StartBasis basis = CurrentStartBasis();
    const bool loop = mCtx.IsLoopMode();
    lock.unlock();
    if (!loop && !PrepareStartPosition(speed))
        return true;
    lock.relock();
    if (CurrentStartBasis() != basis) {
        // Nothing was started yet: what changed the channel decides.
        CLIENTCORE_LOG(QemCore::LogNotice, 0,
                       "the channel changed while the engine went to the start position: play does not start",
                       "bc::ChannelTransport::StartPlay");
        return true;
    }
    bool sendHints = true;
    Omek::Scrubbing hints;
    if (mCtx.IsPlayOutMode() && !mCtx.IsTranscodeMode())
        hints = MakeScrubbing(mPlayoutSpeed, speed >= 0.0, mCtx.IsListMode() && mShuttle);
    else if (mCtx.IsTranscodeMode())
        hints = MakeScrubbing(1.0, speed >= 0.0, false);
    else
        sendHints = false;
    const int deviceMode = mCtx.settings.mGang.mMultiDeviceMode;
    // A slave of several devices is started by its master.
    const bool slave = mCtx.omek.GetSetup().mFlowMultiDevice && deviceMode >= 2 && deviceMode <= 6;
    const bool flow = mCtx.omek.GetSetup().mFlowMode;
    lock.unlock();
    if (sendHints)
        mCtx.omek.UpdateRandomAccessOptions(hints);
    if (slave) {
        lock.relock();
        if (CurrentStartBasis() != basis) {
            CLIENTCORE_LOG(QemCore::LogNotice, 0,
                           "the channel changed while the engine took the start's scrubbing hints: the slave is not "
                           "marked running",
                           "bc::ChannelTransport::StartPlay");
            return true;
        }
        mCtx.running = true;
        ++mCtx.runGeneration;
        lock.unlock();
        mPoll.WaitWhileStalled();
        lock.relock();
        emit SigState();
        return true;
    }
    const bool started = mCtx.omek.Speed(speed, loop);
    lock.relock();
    if (!started)
        return false;
    if (CurrentStartBasis() != basis) {
        // The engine plays, but the channel is no longer what it was asked
        // to play on. A newer run command (a pause, another start) that left
        // the channel running stands: it went to the engine itself. Else
        // (a stop, another clip, list, mode or connection) the engine is
        // halted again, so that it does not play what the channel does not
        // show as playing.
        if (mCtx.running && mCtx.runGeneration != basis.runGeneration) {
            CLIENTCORE_LOG(QemCore::LogNotice, 0,
                           "a newer run command came while the engine started playing: it stands",
                           "bc::ChannelTransport::StartPlay");
            return true;
        }
        CLIENTCORE_LOG(QemCore::LogNotice, 0,
                       "the channel changed while the engine started playing: the engine is halted again",
                       "bc::ChannelTransport::StartPlay");
        lock.unlock();
        HaltEngine();
        lock.relock();
        mCtx.speed = 0.0;
        mCtx.running = false;
        ++mCtx.runGeneration;
        emit SigState();
        return true;
    }
    mCtx.running = true;
    mCtx.speed = speed;
    ++mCtx.runGeneration;
    if (flow) {
        lock.unlock();
        mPoll.WaitWhileStalled();
        lock.relock();
    }
    emit SigState();
    return true;
}

void ChannelTransport::Pause()
{
    QMutexLocker lock(&mCtx.mutex);
    mCtx.speed = 0.0;
    mCtx.running = true;
    ++mCtx.runGeneration;
    // The engine's speed goes without this call's hold of the lock (a
    // caller that holds it keeps it): its answer changes nothing.
    lock.unlock();
    mCtx.omek.Speed(0.0, false);
    lock.relock();
    emit SigState();
}

void ChannelTransport::HaltEngine()
{
    // Reads nothing but the engine client, which only the worker's thread
    // uses: no lock, so that a stop can let the worker's lock go around it.
    mCtx.omek.UpdateRandomAccessOptions(MakeScrubbing(0.0, true, false));
    mCtx.omek.Speed(0.0, false);
}

void ChannelTransport::GotoStopField(bool backwards)
{
    QMutexLocker lock(&mCtx.mutex);
    const int stopField = mCtx.settings.mPlayout.mStopField;
    if (!mCtx.IsPlayOutMode() || !mCtx.IsFieldStepMode() || stopField == PlayoutSettings::StopAuto)
        return;
    // The engine stops after the frames it has buffered.
    int target = 0;
    if (backwards) {
        target = std::max(mCtx.position - mPoll.Depth(), 0);
    } else {
        const int end = GetEndPosition();
        target = mCtx.position + mPoll.Depth() >= end ? end : mCtx.position + mPoll.Depth();
    }
    lock.unlock();
    GotoPosition(target, stopField == PlayoutSettings::StopF2 ? 2 : 1);
}

void ChannelTransport::GotoEndStill(bool backwards)
{
    QMutexLocker lock(&mCtx.mutex);
    const int field = mCtx.settings.mPlayout.mStopField == PlayoutSettings::StopF2 ? 2 : 1;
    if (backwards) {
        lock.unlock();
        GotoPosition(0, 1);
        return;
    }
    const StillSettings& still = mCtx.settings.mStill;
    int mode = still.mListMode;
    if (!mCtx.IsListMode())
        mode = still.mClipMode;
    else if (mCtx.IsBetacardListPlayOut())
        mode = still.mBackToBackMode;
    const bool listPlayout = mCtx.IsListMode() && mCtx.IsPlayOutMode();
    int target = 0;
    if (mode == StillSettings::LastFrame) {
        target = std::max(GetEndPosition() - 1, 0);
    } else {
        // At the position just after the range the engine shows what
        // the still setting asks for.
        const ClipParameter& clip = mCtx.IsPlayOutMode() ? mCtx.playoutClip : mCtx.recordClip;
        target = listPlayout ? mCtx.playlist.GetDuration() : static_cast<int>(clip.GetDuration());
    }
    lock.unlock();
    GotoPosition(target, field);
}

ChannelTransport::SpeedChange ChannelTransport::SetSpeed(double speed)
{
    QMutexLocker lock(&mCtx.mutex);
    mPlayoutSpeed = speed;
    if (!mCtx.IsConnected() || !mCtx.IsPlayOutMode() || !mCtx.clipOpen)
        return SpeedChange::Stored;
    const bool forward = !(mCtx.running && mCtx.speed < 0.0);
    const Omek::Scrubbing hints = MakeScrubbing(speed, forward, mCtx.IsListMode() && mShuttle);
    // The engine's commands go without this call's hold of the lock (a
    // caller that holds it keeps it); their answers change nothing, and the
    // entry update is told only on the clip the speed was set on.
    if (mCtx.IsListMode()) {
        mCtx.playlist.mSpeed = speed;
        emit SigPlaylistChanged();
        if (mCtx.omek.GetSetup().mFlowMode && mCtx.running) {
            const bool loop = mCtx.IsLoopMode();
            lock.unlock();
            mCtx.omek.Speed(speed, loop);
            mCtx.omek.UpdateRandomAccessOptions(hints);
        }
        return SpeedChange::Applied;
    }
    mCtx.playoutClip.mSpeed = speed;
    if (!mCtx.omek.GetSetup().mFlowMode)
        return SpeedChange::ClipToReload;
    const OmekFlowUid uid = mCtx.playoutClip.mFlowUid;
    const bool running = mCtx.running;
    // The playlist entry takes the clip only while the clip, and the list's
    // entry it came from, are still the channel's.
    const GotoBasis basis = CurrentGotoBasis();
    const QString listName = mCtx.playlist.GetName();
    const int count = mCtx.playlist.GetCount();
    const int index = mCtx.playlist.GetCurrentIndex();
    lock.unlock();
    mCtx.omek.FlowSpeed(uid, speed);
    if (running)
        mCtx.omek.UpdateRandomAccessOptions(hints);
    lock.relock();
    if (CurrentGotoBasis() != basis || mCtx.playlist.GetName() != listName || mCtx.playlist.GetCount() != count ||
        mCtx.playlist.GetCurrentIndex() != index) {
        CLIENTCORE_LOG(QemCore::LogNotice, 0,
                       "the channel changed while the engine took the clip's speed: the playlist entry is not updated",
                       "bc::ChannelTransport::SetSpeed");
        return SpeedChange::Applied;
    }
    return SpeedChange::EntryToUpdate;
}

// ---- Scrubbing

void ChannelTransport::EnterScrubbing()
{
    QMutexLocker lock(&mCtx.mutex);
    Omek::Scrubbing hints;
    hints.isForward = mCtx.speed >= 0.0;
    hints.absSpeed = std::fabs(mCtx.speed);
    hints.isFrameAccurate = false;
    hints.isContinuousPlay = false;
    hints.audioMayBeSkipped = hints.ancMayBeSkipped = true;
    hints.settingsAreValid = true;
    // The drop gate and the hints go to the engine without this call's
    // hold of the lock; the follow-up ends under it.
    lock.unlock();
    mCtx.omek.SetDropGate(true);
    mCtx.omek.UpdateRandomAccessOptions(hints);
    lock.relock();
    mScrubTimer.stop();
    mScrubFollowUp = false;
}

void ChannelTransport::SlotResetScrubbingFollowUp()
{
    QMutexLocker lock(&mCtx.mutex);
    mScrubTimer.stop();
    mScrubFollowUp = false;
}

void ChannelTransport::SlotResetDropGate()
{
    // Reads nothing but the engine client, which only the worker's thread
    // uses: no lock.
    mCtx.omek.SetDropGate(false);
}

// ---- Positioning

int ChannelTransport::GetStepField(int field) const
{
    QMutexLocker lock(&mCtx.mutex);
    const ChannelSettings& output = mCtx.settings.mOutput;
    if (mCtx.IsFieldStepMode() && mCtx.IsPlayOutMode() && output.GetFieldsPerFrame(output.GetRasterId()) == 2)
        return (field == 1 || field == 2) ? field : 1;
    return 0;
}

int ChannelTransport::GetEndPosition() const
{
    QMutexLocker lock(&mCtx.mutex);
    if (mCtx.IsPlayOutMode() && mCtx.IsListMode())
        return mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration();
    if (mCtx.IsPlayOutMode()) {
        if (mCtx.playoutClip.mVideoOutpoint >= 0)
            return mCtx.playoutClip.mVideoOutpoint;
        const std::int64_t length = mCtx.playoutClip.GetLength(true);
        return length > 0 ? static_cast<int>(length) : 0;
    }
    return mCtx.recordClip.mVideoOutpoint;
}

int ChannelTransport::GetLoadedLength() const
{
    QMutexLocker lock(&mCtx.mutex);
    if (mCtx.IsPlayOutMode() && mCtx.IsListMode())
        return mCtx.playlist.GetDuration();
    return static_cast<int>((mCtx.IsPlayOutMode() ? mCtx.playoutClip : mCtx.recordClip).GetLength(true));
}

void ChannelTransport::ApplyInOut(int position)
{
    // The points go to the engine without this call's hold of the lock (a
    // caller that holds it keeps it); their failures are told only on the
    // list or clip they were sent for.
    QMutexLocker lock(&mCtx.mutex);
    const GotoBasis basis = CurrentGotoBasis();
    const InOutPlan plan = PlanInOut(position);
    lock.unlock();
    const QStringList errors = SendInOut(plan);
    lock.relock();
    if (CurrentGotoBasis() != basis) {
        CLIENTCORE_LOG(QemCore::LogNotice, 0,
                       "the channel changed while the engine took the in and out points: their answer is dropped",
                       "bc::ChannelTransport::ApplyInOut");
        return;
    }
    for (const QString& error : errors)
        PlaylistError(error);
}

ChannelTransport::InOutPlan ChannelTransport::PlanInOut(int position) const
{
    QMutexLocker lock(&mCtx.mutex);
    InOutPlan plan;
    if (position < 0)
        position = mCtx.position;
    plan.flow = mCtx.IsFlowEnabled();
    const ChannelSettings& output = mCtx.settings.mOutput;
    plan.output = output;
    plan.rate = output.GetFrameRate();
    plan.dropFrame = output.mTimecodeMode == ChannelSettings::DropFrame;
    const StillSettings& still = mCtx.settings.mStill;
    // The playlist region, narrowed to the item (Betacard list play-out) or
    // to the block of items (MOS control) that holds the position.
    const auto listRange = [&](int& lo, int& hi) {
        lo = std::max(mCtx.playlist.mInPoint, 0);
        hi = mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration();
        if (mCtx.IsBetacardListPlayOut())
            mCtx.playlist.GetItemRangeAt(position, lo, hi);
        else if (mCtx.IsMosControlMode())
            mCtx.playlist.GetBlockRangeAt(position, lo, hi);
    };

    if (!plan.flow) {
        if (mCtx.IsPlayOutMode() && mCtx.IsListMode()) {
            plan.range = InOutPlan::Range::List;
            listRange(plan.lo, plan.hi);
        } else if (mCtx.IsPlayOutMode()) {
            plan.range = InOutPlan::Range::Clip;
            plan.clip = mCtx.playoutClip;
        } else if (mCtx.IsIngestMode() && mCtx.IsSlaveMode()) {
            plan.range = InOutPlan::Range::Clip;
            plan.clip = mCtx.recordClip;
            plan.output = mCtx.settings.mInput;
        }
        return plan;
    }

    if (mCtx.IsListMode()) {
        plan.range = InOutPlan::Range::List;
        int& lo = plan.lo;
        int& hi = plan.hi;
        listRange(lo, hi);
        const bool stillBetweenItems = still.mBackToBackMode == StillSettings::FirstFrame ||
                                       still.mBackToBackMode == StillSettings::BlackFrame;
        if (mCtx.IsBetacardListPlayOut()) {
            plan.stopAtOut = stillBetweenItems;
        } else if (mCtx.IsMosControlMode()) {
            plan.stopAtOut = stillBetweenItems;
            // Several devices play one flow: the block's last frame is
            // played too when the playlist goes on after it.
            const int end = mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration();
            if (mCtx.IsMultiDeviceFlow() && !mCtx.IsLoopMode() && still.mBackToBackMode == StillSettings::FirstFrame &&
                end >= hi)
                ++hi;
        } else {
            plan.stopAtOut = still.mListMode == StillSettings::BlackFrame;
        }
        GetFlowPosition(lo, plan.inUid, plan.inPosition);
        GetFlowPosition(hi, plan.outUid, plan.outPosition);
    } else {
        plan.range = InOutPlan::Range::Clip;
        plan.clip = mCtx.playoutClip;
        plan.inUid = plan.outUid = mCtx.playoutClip.mFlowUid;
        plan.inPosition = std::max(mCtx.playoutClip.mVideoInpoint, 0);
        plan.outPosition = mCtx.playoutClip.GetVideoOutpoint(true);
        plan.clipDuration = mCtx.playoutClip.GetDuration();
        plan.stopAtOut = still.mClipMode == StillSettings::BlackFrame;
    }
    return plan;
}

QStringList ChannelTransport::SendInOut(const InOutPlan& plan)
{
    QStringList errors;
    if (!plan.flow) {
        if (plan.range == InOutPlan::Range::List)
            mCtx.omek.SetInOut(plan.lo, plan.hi, plan.rate, plan.dropFrame);
        else if (plan.range == InOutPlan::Range::Clip)
            mCtx.omek.SetClipInOut(plan.clip, plan.output);
        return errors;
    }
    if (plan.range == InOutPlan::Range::List) {
        mCtx.omek.SetInOut(plan.lo, plan.hi, plan.rate, plan.dropFrame);
    } else {
        if (plan.inUid.value != -1 && !mCtx.omek.FlowInOut(plan.inUid, 0, plan.clipDuration))
            errors << QStringLiteral("Internal server error. Omek flow in out failed.");
        mCtx.omek.SetClipInOut(plan.clip, plan.output);
    }
    if (!mCtx.omek.SetOption(QStringLiteral("stopatout"), plan.stopAtOut))
        errors << QStringLiteral("Internal server error. Omek option stopatout failed.");
    // An empty flow (nothing loaded yet, or a load the engine refused) has
    // no item to hold the points: the engine would refuse them.
    if (plan.inUid.value == -1 || plan.outUid.value == -1) {
        CLIENTCORE_LOG(QemCore::LogNotice, 0, "no flow item holds the in and out points: none sent",
                       "bc::ChannelTransport::ApplyInOut");
        return errors;
    }
    if (!mCtx.omek.FlowGlobalInOut(plan.inUid, plan.inPosition, plan.outUid, plan.outPosition))
        errors << QStringLiteral("Internal server error. Omek flow global in out failed.");
    return errors;
}

void ChannelTransport::GetFlowPosition(int frame, OmekFlowUid& uid, double& position) const
{
    QMutexLocker lock(&mCtx.mutex);
    if (mCtx.IsListMode()) {
        int local = -1;
        uid = mCtx.playlist.FindUidAtPosition(frame, local);
        position = local;
        return;
    }
    uid = mCtx.playoutClip.mFlowUid;
    position = frame;
}

// ---- VDCP status line

void ChannelTransport::UpdateVdcpInfo(const std::vector<std::uint32_t>& clipId, int loopCount, int speed)
{
    QMutexLocker lock(&mCtx.mutex);
    mLastVdcpInfo = mVdcpInfo;
    if (mCtx.IsSlaveMode()) {
        // One character in each word, at most 256, up to the first 0: an id
        // of 256 words without a terminator ends with the last word.
        QByteArray bytes;
        for (size_t i = 0; i < clipId.size() && i < 256; ++i) {
            if (clipId[i] == 0)
                break;
            bytes.append(static_cast<char>(clipId[i] & 0xFF));
        }
        const QString text = QString::fromUtf8(bytes);
        const QString name = text.isEmpty() ? QStringLiteral("<undefined>") : QStringLiteral("'") + text + "'";
        mVdcpInfo = QStringLiteral("CLIP=%1 LOOP=%2 SPEED=%3")
                        .arg(name)
                        .arg(loopCount)
                        .arg(static_cast<double>(speed) / 65536.0, 0, 'f', 3);
    } else {
        mVdcpInfo = QStringLiteral("OFFLINE");
    }
    if (mVdcpInfo != mLastVdcpInfo)
        emit SigVdcpInfo(mVdcpInfo);
}

}  // namespace bc

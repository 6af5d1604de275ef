// The transport area of a channel worker: play, pause, stop and speed of
// the engine, the scrubbing hints, the engine's in and out range and the
// VDCP status line.
#include "broadcast/lib/worker/ChannelTransport.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <algorithm>
#include <cmath>

namespace bc {

// Turns requests for play, pause, stop and speed into engine calls, keeps the run state in the
// shared channel context and tells the client through its notices. StartPlay first lets
// PrepareStartPosition move a position that stands at a range end, then sends the scrubbing hints
// and last the speed. GotoStopField and GotoEndStill only choose a frame and a field and leave the
// seek to GotoPosition. ApplyInOut gives the engine its range, either on the plain timeline or on
// flow items. The stop position ties these together: seeks set it, while StartPlay and Reset put
// it back to -1.
ChannelTransport::ChannelTransport(ChannelContext& context, ChannelPoll& poll) : mCtx(context), mPoll(poll)
{
    mScrubTimer.setSingleShot(true);
    connect(&mScrubTimer, &QTimer::timeout, this, &ChannelTransport::SlotResetScrubbingFollowUp);
}

// The shuttle flag, the play-out speed and a pending scrub follow-up outlive a reset. Since
// mVdcpInfo is empty again, the next UpdateVdcpInfo finds a difference and announces its line even
// if the client saw the same text before.
void ChannelTransport::Reset()
{
    mStopPosition = -1;
    mVdcpInfo.clear();
    mLastVdcpInfo.clear();
}

bool ChannelTransport::IsShuttle() const
{
    return mShuttle;
}

void ChannelTransport::SetShuttle(bool shuttle)
{
    mShuttle = shuttle;
}

double ChannelTransport::GetPlayoutSpeed() const
{
    return mPlayoutSpeed;
}

std::int64_t ChannelTransport::GetStopPosition() const
{
    return mStopPosition;
}

void ChannelTransport::SetStopPosition(std::int64_t position)
{
    mStopPosition = position;
}

bool ChannelTransport::IsScrubFollowUp() const
{
    return mScrubFollowUp;
}

QString ChannelTransport::GetVdcpInfo() const
{
    return mVdcpInfo;
}

void ChannelTransport::PlaylistError(const QString& text)
{
    mCtx.playlist.AddError(text);
}

// ---- Play, pause and speed

Omek::Scrubbing ChannelTransport::MakeScrubbing(double speed, bool forward, bool skip)
{
    // The sign of c picks the branch below. Speed 2 forwards gives 2: not frame accurate, audio
    // kept. Speed 1 backwards gives -1: reverse, not frame accurate, audio and ancillary data
    // skippable. Speed 0.5 forwards keeps the defaults set here.
    const double c = forward ? speed : -speed;
    Omek::Scrubbing hints;
    hints.isForward = true;
    hints.isFrameAccurate = true;
    hints.isContinuousPlay = true;
    hints.absSpeed = std::fabs(c);
    hints.audioMayBeSkipped = false;
    hints.ancMayBeSkipped = false;
    hints.settingsAreValid = true;
    // Backwards at speed 0 makes c -0.0, which still equals 0.0, so a stop takes this branch in
    // both directions and stays frame accurate.
    if (c == 0.0) {
        hints.isContinuousPlay = false;
    } else if (c > 1.0) {
        hints.isFrameAccurate = false;
    } else if (c < 0.0) {
        hints.isForward = false;
        hints.isFrameAccurate = false;
        hints.audioMayBeSkipped = hints.ancMayBeSkipped = true;
    }
    // This only adds permission to skip; with skip false, what the reverse branch allowed stays
    // allowed.
    if (skip)
        hints.audioMayBeSkipped = hints.ancMayBeSkipped = true;
    return hints;
}

bool ChannelTransport::PrepareStartPosition(double speed)
{
    int position = 0;
    int in = 0;
    int out = 0;
    // In list mode the numbers are frames of the whole playlist, otherwise frames of the clip. A
    // negative out point means none is set, and the full duration takes its place.
    if (mCtx.IsListMode()) {
        position = mPoll.FlatFrame();
        in = std::max(mCtx.playlist.mInPoint, 0);
        out = mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration();
    } else {
        // The clip's frame counts from its start index: frame 150 with a start index of 100 is
        // position 50.
        position = static_cast<int>(mCtx.playoutClip.mFrame - mCtx.playoutClip.GetStartIndex(true));
        in = std::max(mCtx.playoutClip.mVideoInpoint, 0);
        out = mCtx.playoutClip.GetVideoOutpoint(true);
        if (out < 0)
            out = static_cast<int>(std::max<std::int64_t>(mCtx.playoutClip.GetDuration(), 0));
    }
    return AdjustStartPosition(position, in, out, speed);
}

bool ChannelTransport::StartPlay(double speed)
{
    // Starting play gives up the position a stop would have gone back to, even if the start fails
    // further down.
    mStopPosition = -1;
    // Returning true here leaves running untouched, so the result alone does not tell a caller
    // that play began.
    if (!mCtx.IsLoopMode() && !PrepareStartPosition(speed))
        return true;
    // The size of the speed in the hints comes from mPlayoutSpeed, and the speed argument gives
    // only the direction. A transcode is always hinted at 1.0.
    if (mCtx.IsPlayOutMode() && !mCtx.IsTranscodeMode())
        mCtx.omek.UpdateRandomAccessOptions(MakeScrubbing(mPlayoutSpeed, speed >= 0.0, mCtx.IsListMode() && mShuttle));
    else if (mCtx.IsTranscodeMode())
        mCtx.omek.UpdateRandomAccessOptions(MakeScrubbing(1.0, speed >= 0.0, false));

    const int deviceMode = mCtx.settings.mGang.mMultiDeviceMode;
    if (mCtx.omek.GetSetup().mFlowMultiDevice && deviceMode >= 2 && deviceMode <= 6) {
        // A slave of several devices is started by its master.
        mCtx.running = true;
        mPoll.WaitWhileStalled();
        emit mCtx.notices.SigState();
        return true;
    }
    // On a refusal the run state and speed stay as they were and no SigState goes out.
    if (!mCtx.omek.Speed(speed, mCtx.IsLoopMode()))
        return false;
    mCtx.running = true;
    mCtx.speed = speed;
    // The wait comes before the notice, so in flow mode the client hears of the new state only
    // after the wait has returned.
    if (mCtx.omek.GetSetup().mFlowMode)
        mPoll.WaitWhileStalled();
    emit mCtx.notices.SigState();
    return true;
}

// A pause is running with speed 0, unlike a stop, where running is false. UpdateTimecode relies on
// this: it lets the stop position follow the rest position only while the channel is not running.
void ChannelTransport::Pause()
{
    mCtx.speed = 0.0;
    mCtx.running = true;
    mCtx.omek.Speed(0.0, false);
    emit mCtx.notices.SigState();
}

// Only the engine is touched; running, speed and the state notice are left to the caller.
void ChannelTransport::HaltEngine()
{
    mCtx.omek.UpdateRandomAccessOptions(MakeScrubbing(0.0, true, false));
    mCtx.omek.Speed(0.0, false);
}

void ChannelTransport::GotoStopField(bool backwards)
{
    const int stopField = mCtx.settings.mPlayout.mStopField;
    if (!mCtx.IsPlayOutMode() || !mCtx.IsFieldStepMode() || stopField == PlayoutSettings::StopAuto)
        return;
    // The engine stops after the frames it has buffered.
    int target = 0;
    if (backwards) {
        // The buffered depth is added in the direction of play and held inside the range: from
        // position 3 with a depth of 5, a backward stop lands on 0.
        target = std::max(mCtx.position - mPoll.Depth(), 0);
    } else {
        const int end = GetEndPosition();
        // With an end of 100 and a depth of 8, position 50 gives 58 and position 95 gives 100.
        target = mCtx.position + mPoll.Depth() >= end ? end : mCtx.position + mPoll.Depth();
    }
    GotoPosition(target, stopField == PlayoutSettings::StopF2 ? 2 : 1);
}

void ChannelTransport::GotoEndStill(bool backwards)
{
    const int field = mCtx.settings.mPlayout.mStopField == PlayoutSettings::StopF2 ? 2 : 1;
    // Backwards the target is always frame 0 on field 1, whichever stop field is set.
    if (backwards) {
        GotoPosition(0, 1);
        return;
    }
    const StillSettings& still = mCtx.settings.mStill;
    // Three still settings compete: a clip uses its own, a list the list setting, and Betacard
    // list play-out the back-to-back one.
    int mode = still.mListMode;
    if (!mCtx.IsListMode())
        mode = still.mClipMode;
    else if (mCtx.IsBetacardListPlayOut())
        mode = still.mBackToBackMode;
    const bool listPlayout = mCtx.IsListMode() && mCtx.IsPlayOutMode();
    int target = 0;
    if (mode == StillSettings::LastFrame) {
        // The end position is exclusive, so an end of 100 shows frame 99; an empty range gives 0
        // instead of -1.
        target = std::max(GetEndPosition() - 1, 0);
    } else {
        // At the position just after the range the engine shows what
        // the still setting asks for.
        const ClipParameter& clip = mCtx.IsPlayOutMode() ? mCtx.playoutClip : mCtx.recordClip;
        target = listPlayout ? mCtx.playlist.GetDuration() : static_cast<int>(clip.GetDuration());
    }
    GotoPosition(target, field);
}

ChannelTransport::SpeedChange ChannelTransport::SetSpeed(double speed)
{
    // The speed is stored before any check, so one set without an open clip still shapes the hints
    // of the next StartPlay.
    mPlayoutSpeed = speed;
    if (!mCtx.IsConnected() || !mCtx.IsPlayOutMode() || !mCtx.clipOpen)
        return SpeedChange::Stored;
    // A stopped or paused channel counts as forwards; only one that runs at a negative speed is
    // hinted backwards.
    const bool forward = !(mCtx.running && mCtx.speed < 0.0);
    const Omek::Scrubbing hints = MakeScrubbing(speed, forward, mCtx.IsListMode() && mShuttle);
    if (mCtx.IsListMode()) {
        mCtx.playlist.mSpeed = speed;
        emit mCtx.notices.SigPlaylistChanged();
        // In flow mode a list that plays takes the speed at once, and the
        // channel reports the speed the engine runs at; a paused one (its
        // speed 0) stays paused and plays at the speed next time.
        if (mCtx.omek.GetSetup().mFlowMode && mCtx.running && mCtx.speed != 0.0) {
            if (mCtx.omek.Speed(speed, mCtx.IsLoopMode())) {
                mCtx.speed = speed;
                emit mCtx.notices.SigState();
            }
            mCtx.omek.UpdateRandomAccessOptions(hints);
        }
        return SpeedChange::Applied;
    }
    // Without flow the engine gets no call here: the clip carries the new speed and the caller has
    // to load it again. In flow mode the speed goes to the clip's item at once, and the caller
    // then brings the playlist entry into line with the changed clip.
    mCtx.playoutClip.mSpeed = speed;
    if (!mCtx.omek.GetSetup().mFlowMode)
        return SpeedChange::ClipToReload;
    mCtx.omek.FlowSpeed(mCtx.playoutClip.mFlowUid, speed);
    // While the channel is not running the hints can wait, because StartPlay sends its own.
    if (mCtx.running)
        mCtx.omek.UpdateRandomAccessOptions(hints);
    return SpeedChange::EntryToUpdate;
}

// ---- Scrubbing

void ChannelTransport::EnterScrubbing()
{
    // The gate stays on during the whole drag; SlotResetDropGate takes it off after
    // LeaveScrubbing.
    mCtx.omek.SetDropGate(true);
    // These hints are filled in by hand because MakeScrubbing would ask for frame accuracy and
    // complete audio at speed 0, while a drag gives up both.
    Omek::Scrubbing hints;
    hints.isForward = mCtx.speed >= 0.0;
    hints.absSpeed = std::fabs(mCtx.speed);
    hints.isFrameAccurate = false;
    hints.isContinuousPlay = false;
    hints.audioMayBeSkipped = hints.ancMayBeSkipped = true;
    hints.settingsAreValid = true;
    mCtx.omek.UpdateRandomAccessOptions(hints);
    // A follow-up left from an earlier drag ends here, so its timer cannot fire during this one.
    mScrubTimer.stop();
    mScrubFollowUp = false;
}

// From here on UpdateTimecode may again move the stop position to where the channel rests.
void ChannelTransport::SlotResetScrubbingFollowUp()
{
    mScrubTimer.stop();
    mScrubFollowUp = false;
}

void ChannelTransport::SlotResetDropGate()
{
    mCtx.omek.SetDropGate(false);
}

// ---- Positioning

int ChannelTransport::GetStepField(int field) const
{
    const ChannelSettings& output = mCtx.settings.mOutput;
    // Seeks that pass field 0, such as StepFrames or GotoIn, become field 1 here. Outside
    // field-step play-out, or with a raster that does not have two fields, the answer is 0
    // whatever was asked.
    if (mCtx.IsFieldStepMode() && mCtx.IsPlayOutMode() && output.GetFieldsPerFrame(output.GetRasterId()) == 2)
        return (field == 1 || field == 2) ? field : 1;
    return 0;
}

int ChannelTransport::GetEndPosition() const
{
    if (mCtx.IsPlayOutMode() && mCtx.IsListMode())
        return mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration();
    if (mCtx.IsPlayOutMode()) {
        if (mCtx.playoutClip.mVideoOutpoint >= 0)
            return mCtx.playoutClip.mVideoOutpoint;
        const std::int64_t length = mCtx.playoutClip.GetLength(true);
        return length > 0 ? static_cast<int>(length) : 0;
    }
    // The record clip's out point is returned as it stands and can be negative. GotoEndStill
    // clamps it, and GotoStopField does not ask outside play-out.
    return mCtx.recordClip.mVideoOutpoint;
}

int ChannelTransport::GetLoadedLength() const
{
    if (mCtx.IsPlayOutMode() && mCtx.IsListMode())
        return mCtx.playlist.GetDuration();
    return static_cast<int>((mCtx.IsPlayOutMode() ? mCtx.playoutClip : mCtx.recordClip).GetLength(true));
}

void ChannelTransport::ApplyInOut(int position)
{
    // Seeks and starts pass the target position, because mCtx.position still holds the old one
    // until the next poll step.
    if (position < 0)
        position = mCtx.position;
    const bool flow = mCtx.IsFlowEnabled();
    const ChannelSettings& output = mCtx.settings.mOutput;
    const double rate = output.GetFrameRate();
    const bool dropFrame = output.mTimecodeMode == ChannelSettings::DropFrame;
    const StillSettings& still = mCtx.settings.mStill;
    // The playlist region, narrowed to the item (Betacard list play-out) or
    // to the block of items (MOS control) that holds the position.
    const auto listRange = [&](int& lo, int& hi) {
        // The whole region is worked out first; the narrowing calls then get lo and hi by
        // reference and can replace them.
        lo = std::max(mCtx.playlist.mInPoint, 0);
        hi = mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration();
        if (mCtx.IsBetacardListPlayOut())
            mCtx.playlist.GetItemRangeAt(position, lo, hi);
        else if (mCtx.IsMosControlMode())
            mCtx.playlist.GetBlockRangeAt(position, lo, hi);
    };
    int lo = 0;
    int hi = 0;

    // Without flow the range is sent in frames and no item has to be found. Ingest sends its
    // record clip's range only in slave mode.
    if (!flow) {
        if (mCtx.IsPlayOutMode() && mCtx.IsListMode()) {
            listRange(lo, hi);
            mCtx.omek.SetInOut(lo, hi, rate, dropFrame);
        } else if (mCtx.IsPlayOutMode()) {
            mCtx.omek.SetClipInOut(mCtx.playoutClip, output);
        } else if (mCtx.IsIngestMode() && mCtx.IsSlaveMode()) {
            mCtx.omek.SetClipInOut(mCtx.recordClip, mCtx.settings.mInput);
        }
        return;
    }

    // -1 stands for no item, and the check before the last call depends on it.
    OmekFlowUid inUid = -1;
    OmekFlowUid outUid = -1;
    double inPosition = 0.0;
    double outPosition = 0.0;
    bool stopAtOut = false;
    if (mCtx.IsListMode()) {
        listRange(lo, hi);
        // A first-frame or black still has to appear between items, so the engine must stop at the
        // out point; with any other setting it may run through.
        const bool stillBetweenItems = still.mBackToBackMode == StillSettings::FirstFrame ||
                                       still.mBackToBackMode == StillSettings::BlackFrame;
        if (mCtx.IsBetacardListPlayOut()) {
            stopAtOut = stillBetweenItems;
        } else if (mCtx.IsMosControlMode()) {
            stopAtOut = stillBetweenItems;
            // Several devices play one flow: the block's last frame is
            // played too when the playlist goes on after it.
            const int end = mCtx.playlist.mOutPoint >= 0 ? mCtx.playlist.mOutPoint : mCtx.playlist.GetDuration();
            // A block from 100 to 200 in a playlist of 500 frames is thus sent with an out of 201.
            if (mCtx.IsMultiDeviceFlow() && !mCtx.IsLoopMode() && still.mBackToBackMode == StillSettings::FirstFrame &&
                end >= hi)
                ++hi;
        } else {
            stopAtOut = still.mListMode == StillSettings::BlackFrame;
        }
        // Both ends are looked up only now, after narrowing and the extra frame, since hi may
        // belong to another item than lo.
        GetFlowPosition(lo, inUid, inPosition);
        GetFlowPosition(hi, outUid, outPosition);
        mCtx.omek.SetInOut(lo, hi, rate, dropFrame);
    } else {
        // A single clip has both points on one item. The item itself is first opened to its full
        // duration, and the global in and out then limit what plays.
        inUid = outUid = mCtx.playoutClip.mFlowUid;
        inPosition = std::max(mCtx.playoutClip.mVideoInpoint, 0);
        outPosition = mCtx.playoutClip.GetVideoOutpoint(true);
        if (inUid.value != -1 && !mCtx.omek.FlowInOut(inUid, 0, mCtx.playoutClip.GetDuration()))
            PlaylistError(QStringLiteral("Internal server error. Omek flow in out failed."));
        stopAtOut = still.mClipMode == StillSettings::BlackFrame;
        mCtx.omek.SetClipInOut(mCtx.playoutClip, output);
    }
    // The option is sent before the check for an empty flow, so it reaches the engine even when no
    // points follow.
    if (!mCtx.omek.SetOption(QStringLiteral("stopatout"), stopAtOut))
        PlaylistError(QStringLiteral("Internal server error. Omek option stopatout failed."));
    // An empty flow (nothing loaded yet, or a load the engine refused) has
    // no item to hold the points: the engine would refuse them.
    if (inUid.value == -1 || outUid.value == -1) {
        CLIENTCORE_LOG(QemCore::LogNotice, 0, "no flow item holds the in and out points: none sent",
                       "bc::ChannelTransport::ApplyInOut");
        return;
    }
    // A refusal is only added to the playlist's errors; callers get no result and carry on.
    if (!mCtx.omek.FlowGlobalInOut(inUid, inPosition, outUid, outPosition))
        PlaylistError(QStringLiteral("Internal server error. Omek flow global in out failed."));
}

void ChannelTransport::GetFlowPosition(int frame, OmekFlowUid& uid, double& position) const
{
    if (mCtx.IsListMode()) {
        int local = -1;
        // Callers must test uid for -1 before they use the position, as GotoFrame and ApplyInOut
        // do.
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
    // Keeping the old line first lets the end of the method send a notice only when the text has
    // changed, however often the poll calls.
    mLastVdcpInfo = mVdcpInfo;
    if (mCtx.IsSlaveMode()) {
        // One character in each word, at most 256, up to the first 0: an id
        // of 256 words without a terminator ends with the last word.
        QByteArray bytes;
        for (size_t i = 0; i < clipId.size() && i < 256; ++i) {
            if (clipId[i] == 0)
                break;
            // The low bytes are gathered first and decoded together, so a UTF-8 character spread
            // over several words comes out whole.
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
        emit mCtx.notices.SigVdcpInfo(mVdcpInfo);
}

}  // namespace bc

// Positioning of the transport area: the goto core and the gotos, frame
// and field steps, the end of scrubbing, the start position when play
// starts at a range end; and the poll's steps that turn the engine's
// timeline report into the channel's position, current playlist entry and
// timecode.
#include "broadcast/lib/worker/ChannelTransport.h"

#include "broadcast/lib/worker/ClientCoreLog.h"

#include <QTimer>

#include <algorithm>

namespace bc {

// Moves the engine to frames and fields, and turns its reports back into the channel's position,
// current entry and timecode. Seeks end in GotoFrame, which notes the stop position and then takes
// the multi-device, the flow or the plain route. GotoPosition is the layer above it, which
// converts a clip position to an engine frame and reports the goto; methods that already hold an
// engine frame call GotoFrame directly. On the way back TrackClipPosition and TrackFlowPosition
// write mCtx.position, and UpdateTimecode compares it with the stop position to see whether a seek
// has arrived.
void ChannelTransport::GotoFrame(int frame, int field)
{
    mStopPosition = frame;
    if (mCtx.omek.GetSetup().mFlowMultiDevice) {
        ApplyInOut(frame);
        // Only mode 1 sends the goto on to the slaves; in the other modes fitting the range is all
        // that happens. The field plays no part on this route.
        if (mCtx.settings.mGang.mMultiDeviceMode == 1)
            mCtx.omek.SlaveGoto(frame);
        return;
    }
    if (mCtx.IsFlowEnabled()) {
        OmekFlowUid uid = -1;
        double position = 0.0;
        GetFlowPosition(frame, uid, position);
        if (uid.value == -1) {
            // An empty flow has nowhere to go.
            CLIENTCORE_LOG(QemCore::LogNotice, 0, "no flow item at the frame: no goto sent",
                           "bc::ChannelTransport::GotoFrame");
            return;
        }
        // Under MOS control the range covers just the block around a position. It has to move to
        // the target's block first, or the goto would aim outside the range still set.
        if (mCtx.IsMosControlMode())
            ApplyInOut(frame);
        if (!mCtx.omek.GotoFlow(uid, position, GetStepField(field))) {
            PlaylistError(QStringLiteral("Internal server error. Omek goto flow failed."));
            return;
        }
        // The engine stands there now: a play or step before the next poll
        // starts from here, not from the position polled before the jump.
        mPoll.SetFlatFrame(frame);
        mPoll.SetFlowPosition(uid, position);
        return;
    }
    if (!mCtx.omek.Goto(frame, GetStepField(field)))
        PlaylistError(QStringLiteral("Internal server error. Omek goto failed."));
}

void ChannelTransport::GotoPosition(int position, int field)
{
    int frame = position;
    // Only a single clip without flow needs converting; list and flow positions are engine frames
    // already.
    if (!mCtx.IsListMode() && !mCtx.IsFlowEnabled()) {
        const std::int64_t length = std::max<std::int64_t>(mCtx.playoutClip.GetLength(true), 0);
        std::int64_t clamped = std::min<std::int64_t>(std::max(position, 0), length);
        const double speed = mCtx.playoutClip.mSpeed;
        // The engine's frames count at the clip's speed, rounded to the nearest. With a length of
        // 200 and speed 2, position 101 gives frame 51, and 500 is first clamped to 200 and gives
        // 100. A speed of 0 or less skips the division.
        if (speed > 0.0)
            clamped = static_cast<std::int64_t>(static_cast<double>(clamped) / speed + 0.5);
        frame = static_cast<int>(clamped);
    }
    GotoFrame(frame, field);
    // The notice carries the position as it was asked for, neither clamped nor scaled: 500 in that
    // example stays 500.
    emit mCtx.notices.SigGotoDone(position);
}

void ChannelTransport::StepFrames(int frames)
{
    // The polled frame is an engine frame, so it goes past GotoPosition and no SigGotoDone is
    // sent. In flow mode GotoFrame moves the flat frame at once, so two quick steps from 10 reach
    // 12 without a poll between them.
    GotoFrame(mPoll.FlatFrame() + frames, 0);
}

void ChannelTransport::StepFieldForward()
{
    // Frame 10 field 1 goes to frame 10 field 2, then to frame 11 field 1. Any field other than 2
    // counts as the first. A slave leaves the step to the engine.
    if (!mCtx.IsFieldStepMode())
        return;
    if (mCtx.IsSlaveMode())
        mCtx.omek.SlaveFieldStep(1);
    else if (mPoll.Field() == 2)
        GotoFrame(mPoll.FlatFrame() + 1, 1);
    else
        GotoFrame(mPoll.FlatFrame(), 2);
}

void ChannelTransport::StepFieldBackward()
{
    // The mirror of the forward step: frame 10 field 1 goes to frame 9 field 2, then to frame 9
    // field 1. On the first field of frame 0 nothing is sent.
    if (!mCtx.IsFieldStepMode())
        return;
    if (mCtx.IsSlaveMode())
        mCtx.omek.SlaveFieldStep(-1);
    else if (mPoll.Field() == 2)
        GotoFrame(mPoll.FlatFrame(), 1);
    else if (mPoll.FlatFrame() > 0)
        GotoFrame(mPoll.FlatFrame() - 1, 2);
}

// The target is the full length, whatever out point is set; for a clip, GotoOut is the one that
// respects it.
void ChannelTransport::GotoEnd()
{
    if (mCtx.IsListMode())
        GotoPosition(mCtx.playlist.GetDuration(), 0);
    else
        GotoPosition(static_cast<int>(std::max<std::int64_t>(mCtx.playoutClip.GetLength(true), 0)), 0);
}

void ChannelTransport::GotoIn()
{
    if (!mCtx.IsListMode()) {
        GotoPosition(std::max(mCtx.playoutClip.mVideoInpoint, 0), 0);
        return;
    }
    int index = mCtx.playlist.GetCurrentIndex();
    // Both sides count from the clip's start: frame 120 with a start index of 100 is 20, which
    // matches an in point of 20 and selects the entry before.
    const std::int64_t onClip = mCtx.playoutClip.mFrame - mCtx.playoutClip.GetStartIndex(true);
    if (onClip == std::max(mCtx.playoutClip.mVideoInpoint, 0))
        --index;  // on the in point already: the entry before
    // On the first entry's in point the index drops to -1, and the goto falls back to frame 0.
    GotoFrame(index < 0 ? 0 : mCtx.playlist.GetPosition(index, 0), 0);
}

void ChannelTransport::GotoOut()
{
    if (!mCtx.IsListMode()) {
        int out = mCtx.playoutClip.mVideoOutpoint;
        if (out < 0)
            out = static_cast<int>(std::max<std::int64_t>(mCtx.playoutClip.GetLength(true), 0));
        GotoPosition(out, 0);
        return;
    }
    // The out of an entry is taken as the start of the next one; after the last entry it is the
    // end of the playlist.
    const int index = mCtx.playlist.GetCurrentIndex() + 1;
    GotoFrame(index < mCtx.playlist.GetCount() ? mCtx.playlist.GetPosition(index, 0) : mCtx.playlist.GetDuration(), 0);
}

void ChannelTransport::GotoTimecode(int timecode)
{
    int position = timecode;
    if (mCtx.GetTimecodeSource(mCtx.GetMode()) == 2) {
        const std::int64_t start = mCtx.settings.mGenericTcOffset;
        // With a start of 90000, timecode 90250 becomes position 250. A negative timecode or start
        // gives -1, which GotoPosition raises to 0 for a clip outside flow mode.
        position = (timecode < 0 || start < 0) ? -1 : static_cast<int>(timecode - start);
    }
    GotoPosition(position, 0);
}

void ChannelTransport::LeaveScrubbing(int position)
{
    // Unless play-out is running the speed counts as 0, which brings back the frame-accurate hints
    // of a standing picture.
    const double speed = mCtx.IsPlayOutMode() && mCtx.running ? mCtx.speed : 0.0;
    // The hints change before the goto, so that the final seek no longer runs with the loose ones
    // from EnterScrubbing.
    mCtx.omek.UpdateRandomAccessOptions(MakeScrubbing(speed, !(mCtx.running && mCtx.speed < 0.0), false));
    GotoPosition(position, 0);
    // The engine drops again once the scrubbed picture stands.
    QTimer::singleShot(500, this, &ChannelTransport::SlotResetDropGate);
    // For this second UpdateTimecode leaves the stop position on the scrub target while the engine
    // is still getting there. Starting the timer again restarts the second.
    mScrubFollowUp = true;
    mScrubTimer.start(1000);
}

bool ChannelTransport::AdjustStartPosition(int position, int in, int out, double speed)
{
    // The out is exclusive, so a range of 0 to 100 has its last frame at 99.
    const int last = out - 1;
    // These are the limits the engine holds now, often a single block or item, while in and out
    // span all that may play.
    const std::int64_t rangeStart = mCtx.omek.GetVtrMinFrame();
    const std::int64_t rangeEnd = mCtx.omek.GetVtrMaxFrame();
    const bool loopingList = mCtx.IsLoopMode() && mCtx.IsPlayOutMode() && mCtx.IsListMode() && !mCtx.IsTranscodeMode();
    if (!loopingList) {
        if (mCtx.IsMosControlMode()) {
            // Take a block of 0 to 100 in a list of 300 frames: at 99 the block is used up, the
            // position becomes 100, and ApplyInOut fits the range to the next block. At 299
            // nothing follows and play cannot start. Backwards works the same way at the block's
            // start.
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
        // Forwards from the last frame, or from outside the range, play begins again at the in
        // point; backwards from the in point it begins at the last frame. At speed 0 the position
        // stays.
        if (speed > 0) {
            if (!(in <= position && position < last))
                GotoPosition(in, 0);
        } else if (speed < 0) {
            if (!(in < position && position <= last))
                GotoPosition(last, 0);
        }
        return true;
    }
    if (speed > 0) {
        if (position < rangeEnd - 1) {
            ApplyInOut(position);
        } else if (position < last) {
            // Only the range moves on to what follows, with no goto, so the engine can run across
            // the border by itself.
            ApplyInOut(position + 1);
        } else {
            // The list wraps round: the range is set to the first part before the goto, so that
            // the target already lies inside it.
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

void ChannelTransport::UpdateTimecode(std::int64_t sourceTimecode)
{
    const std::int64_t tc = sourceTimecode;
    // The poll's stored timecode is left alone here, and the notice depends on the frame having
    // changed.
    if (mCtx.transcodeRunning && !mCtx.transWrapping) {
        // An engine transcode: its frame is the timecode.
        if (tc != mPoll.LastFlatFrame())
            emit mCtx.notices.SigTimecode(static_cast<int>(tc), mPoll.Field());
    } else {
        mPoll.SetTimecode(tc);
        if (mCtx.GetTimecodeSource(mCtx.GetMode()) == 2 && !mCtx.omek.GetSetup().mFlowMultiDevice) {
            const bool valid = tc >= 0;
            // The start is worked out again when the timecode has just become valid or has moved:
            // 90250 at position 250 gives 90000. A negative result is ignored, and the client is
            // told only when the start differs.
            if (valid && mCtx.position >= 0 && (!mPoll.IsGstValid() || tc != mPoll.LastTimecode())) {
                const std::int64_t start = tc - mCtx.position;
                if (start >= 0 && start != mCtx.settings.mGenericTcOffset) {
                    mCtx.settings.mGenericTcOffset = start;
                    emit mCtx.notices.SigClipChanged();
                }
            }
            // The flag must be set after the test above, which reads it as the state of the
            // previous call.
            mPoll.SetGstValid(valid);
        }
        // The seek has arrived, so there is no longer a position to go back to.
        if (mCtx.position == mStopPosition)
            mStopPosition = -1;
        if (mPoll.Timecode() != mPoll.LastTimecode() || mPoll.FlatFrame() != mPoll.LastFlatFrame() ||
            mPoll.Field() != mPoll.LastField())
            emit mCtx.notices.SigTimecode(static_cast<int>(mPoll.Timecode()), mPoll.Field());
    }
    // At full rest the stop position follows the frame of the poll before. A paused channel still
    // counts as running and is left out, as is one whose scrub follow-up is pending.
    if (mCtx.speed == 0.0 && !mCtx.running && !mCtx.transcodeRunning && mCtx.position != mStopPosition &&
        !mScrubFollowUp)
        mStopPosition = mPoll.LastFlatFrame();
}

void ChannelTransport::TrackClipPosition()
{
    if (!mCtx.IsPlayOutMode() || !mCtx.clipOpen) {
        mCtx.position = mPoll.FrameId();
        return;
    }
    if (mCtx.IsListMode()) {
        const int before = mCtx.playlist.GetCurrentIndex();
        // Clip ids count from 1: in a list of five, id 3 selects index 2. An id outside 1 to 5
        // leaves the current entry as it is and puts it on its start frame.
        const bool inList = mPoll.ClipId() >= 1 && mPoll.ClipId() <= mCtx.playlist.GetCount();
        if (inList)
            mCtx.playlist.SetCurrentIndex(static_cast<int>(mPoll.ClipId() - 1));
        ClipParameter* entry = mCtx.playlist.GetCurrentItem();
        if (!entry)
            return;
        mCtx.position = mPoll.FlatFrame();
        // In a running batch the flat frame counts within the entry, so it is turned into a
        // position in the whole list.
        if (mCtx.IsBatchMode() && (mCtx.recording || mCtx.transWrapping))
            mCtx.position = mCtx.playlist.GetPosition(mCtx.playlist.GetCurrentIndex(), mPoll.FlatFrame());
        entry->mFrame = inList ? mPoll.FrameId() : static_cast<std::int32_t>(entry->GetStartIndex(true));
        // The play-out clip takes over the entry, so mFrame has to be written to the entry first.
        mCtx.playoutClip = *entry;
        if (mCtx.playlist.GetCurrentIndex() != before) {
            EntryChanged();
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
    // The black item after a clip plays once the clip has ended: the clip
    // then stands on its end.
    if (!mCtx.IsListMode()) {
        ClipParameter& clip = mCtx.playoutClip;
        // A negative uid means the clip has no black item; without that test a polled uid of -1
        // would match it and put the clip on its end.
        const bool atEnd = clip.mBlackFlowUid >= 0 && clip.mBlackFlowUid == mPoll.FlowUid();
        const int frame = atEnd ? static_cast<int>(std::max<std::int64_t>(clip.GetLength(true), 0)) : mPoll.FrameId();
        clip.mFrame = static_cast<std::int32_t>(frame + clip.GetStartIndex(true));
        mCtx.position = frame;
        // In flow mode the flat frame is set from here, and the steps and the next start position
        // count from it.
        mPoll.SetFlatFrame(frame);
        return;
    }
    mCtx.playlist.SetCurrentByUid(mPoll.FlowUid());
    ClipParameter* entry = mCtx.playlist.GetCurrentItem();
    if (entry) {
        const bool atEnd = entry->mBlackFlowUid >= 0 && entry->mBlackFlowUid == mPoll.FlowUid();
        // When the current entry does not hold the polled item, the position and the play-out clip
        // keep their last values.
        if (atEnd || entry->mFlowUid == mPoll.FlowUid()) {
            const int index = mCtx.playlist.GetCurrentIndex();
            // The flow position counts from the start of the material, so the in point comes off:
            // 45 with an in point of 20 is 25 frames into the entry. Anything before the in point
            // counts as 0.
            const int offset = atEnd ? static_cast<int>(std::max<std::int64_t>(entry->GetLength(true), 0))
                                     : static_cast<int>(mPoll.FlowPosition()) - std::max(entry->mVideoInpoint, 0);
            mCtx.position = mCtx.playlist.GetPosition(index, std::max(offset, 0));
            entry->mFrame = atEnd ? entry->GetStopIndex(true)
                                  : static_cast<std::int32_t>(entry->GetStartIndex(true) + mPoll.FrameId());
            mCtx.playoutClip = *entry;
            // Items are compared, not entries, so passing from an entry to its own black item
            // sends the notices as well.
            if (mPoll.FlowUid() != mPoll.LastFlowUid()) {
                EntryChanged();
            }
        }
    }
    mPoll.SetFlatFrame(mCtx.position);
}

// Both callers have copied the entry into mCtx.playoutClip by now, so a receiver of the first
// notice already finds the new clip there.
void ChannelTransport::EntryChanged()
{
    emit mCtx.notices.SigPlayoutClipChanged();
    emit mCtx.notices.SigPlaylistChanged();
    emit mCtx.notices.SigAspectRatio(mCtx.DisplayAspect());
}

}  // namespace bc

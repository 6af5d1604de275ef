// The poll area of a channel worker: the timeline report asked for and
// taken into the figures, the figures kept from one tick to the next, the
// stall wait, the source timecode and the reference lock.
#include "broadcast/lib/worker/ChannelPoll.h"

#include "broadcast/lib/worker/ChannelVtr.h"
#include "omek/client/OmekClient.h"

#include <atomic>

namespace bc {

void ChannelPoll::Reset()
{
    mFlatFrame = mLastFlatFrame = -1;
    mFrameId = mLastFrameId = -1;
    mLastPosition = -1;
    mField = mLastField = 0;
    mClipId = -1;
    mStalled = 0;
    mDepth = -1;
    mTlParams.Reset(false);
    mTimecode = mLastTimecode = -1;
    mVdcpLoopCount = 0;
    mVdcpSpeed = 0;
    mFlowUid = mLastFlowUid = OmekFlowUid(-1);
    mFlowPosition = -1.0;
}

bool ChannelPoll::ReadTimeline()
{
    OmekTlRequest request;
    request.variant = 0;
    OmekTlParameters tl;
    tl.Reset(true);
    if (!mCtx.omek.WithClient([&](OmekClient& c) { return c.GetTlParameters(tl, request); })) {
        // The figures keep what they were; the report is that of no answer.
        mTlParams = tl;
        return false;
    }
    TakeTimeline(tl);
    return true;
}

void ChannelPoll::TakeTimeline(const OmekTlParameters& tl)
{
    mTlParams = tl;
    mFlatFrame = tl.flatFrame;
    mField = tl.field;
    mClipId = tl.clipId;
    mFrameId = tl.frameId;
    mStalled = tl.stalled;
    mDepth = tl.depth;
    mChunk = tl.chunk;
    mVdcpLoopCount = tl.loopCount;
    mVdcpSpeed = tl.vdcpSpeed;
    mFlowUid = tl.flowUid;
    mFlowPosition = tl.flowPosition;
}

void ChannelPoll::WaitWhileStalled()
{
    for (int round = 0; round < 100; ++round) {
        if (!ReadTimeline() || mStalled == 0)
            return;
        if (!mCtx.Sleep(10))
            return;
    }
}

void ChannelPoll::SetTimeline(const OmekTlParameters& tl)
{
    mTlParams = tl;
}

void ChannelPoll::ResetTimeline()
{
    mTlParams.Reset(false);
}

bool ChannelPoll::Moved(int position) const
{
    return mFrameId != mLastFrameId || position != mLastPosition || mFlatFrame != mLastFlatFrame;
}

void ChannelPoll::EndTick(int position)
{
    mLastFlatFrame = mFlatFrame;
    mLastField = mField;
    mLastFrameId = mFrameId;
    mLastPosition = position;
    mLastFlowUid = mFlowUid;
}

bool ChannelPoll::TakeFinishedChunk(int& finished)
{
    const bool moved = mChunk != mLastChunk && mChunk > 1;
    finished = mLastChunk;
    mLastChunk = mChunk;
    return moved;
}

void ChannelPoll::ClearChunks()
{
    mChunk = mLastChunk = -1;
}

void ChannelPoll::SetFrameIds(int current, int last)
{
    mFrameId = current;
    mLastFrameId = last;
}

void ChannelPoll::SetFlowPosition(OmekFlowUid uid, double position)
{
    mFlowUid = uid;
    mFlowPosition = position;
}

void ChannelPoll::SetTimecode(std::int64_t timecode)
{
    mLastTimecode = mTimecode;
    mTimecode = timecode;
}

bool ChannelPoll::UpdatePeakLevel(unsigned channel, double level)
{
    if (mPeakLevels.size() <= channel)
        mPeakLevels.resize(channel + 1, 0.0);
    if (mPeakLevels[channel] == level)
        return false;
    mPeakLevels[channel] = level;
    return true;
}

std::int64_t ChannelPoll::SourceTimecode(const ChannelVtr& vtr) const
{
    const auto fromTimecode = [&](int which) -> std::int64_t {
        const QemCore::BasicTimeCode& tc = mTlParams.timecodes[which];
        return tc.mTimecodeValid ? vtr.BcdToFrames(static_cast<std::uint32_t>(tc.mTimecode)) : -1;
    };
    switch (mCtx.GetTimecodeSource(mCtx.GetMode())) {
    case 2:
        return fromTimecode(OmekTlParameters::Gst);
    case 3:
        return fromTimecode(OmekTlParameters::Ltc);
    case 4:
        return fromTimecode(OmekTlParameters::Vitc);
    case 7:
        return fromTimecode(OmekTlParameters::Dvitc);
    case 9:
        return fromTimecode(OmekTlParameters::Dltc);
    case 19:
        return fromTimecode(OmekTlParameters::TimeOfDay);
    case 6:
        return vtr.GetPosition();
    default:
        break;
    }
    if (mCtx.transcodeRunning && !mCtx.transWrapping)
        return mFlatFrame;
    if (mCtx.IsIngestMode() && mCtx.clipOpen) {
        const int offset = mCtx.settings.mRecord.mTimecodeOffset;
        return mCtx.position >= 0 ? std::int64_t(mCtx.position) + offset : offset;
    }
    return mCtx.position;
}

bool ChannelPoll::ReadSyncLock(bool& locked) const
{
    // One tick counter for every channel of the program, its divisor fixed
    // by the first channel that polls: the reference lock is asked every
    // 500 ms of ticks, whichever channel's tick it is.
    static std::atomic<unsigned> ticks{0};
    static const unsigned divisor =
        static_cast<unsigned>(mTimerInterval > 0 && 500 / mTimerInterval > 0 ? 500 / mTimerInterval : 1);
    const bool look = ticks.fetch_add(1, std::memory_order_relaxed) % divisor == 0;
    if (!look)
        return false;
    locked = mCtx.omek.GetVideoSyncLocked();
    return true;
}

}  // namespace bc

// bc::ChannelPoll: the poll area of a channel worker. It owns the figures
// of the engine's timeline report as the last poll and the one before it
// read them: frames, fields and frame ids, the chunk being written, the
// clip id, the stall and depth counters, the VDCP loop and speed, the flow
// item and the position in it, the peak levels, the channel timecode and
// the poll period.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"
#include "omek/client/OmekTlParameters.h"

#include <cstdint>
#include <vector>

namespace bc {

class ChannelPoll {
public:
    explicit ChannelPoll(ChannelContext& context) : mCtx(context) {}
    ChannelPoll(const ChannelPoll&) = delete;
    ChannelPoll& operator=(const ChannelPoll&) = delete;

    // The state of a new connection: no figures, nothing stalled.
    void Reset();
    // Asks the engine for its timeline report and copies it into the
    // figures; false when the engine did not answer.
    bool ReadTimeline();
    // Whether the frame, the frame id or the position (the channel's, given)
    // moved since the last tick; then this tick's figures become the last
    // ones.
    bool Moved(int position) const;
    void EndTick(int position);

    OmekTlParameters mTlParams;
    int mFlatFrame = -1;
    int mLastFlatFrame = -1;
    int mField = 0;
    int mLastField = 0;
    int mFrameId = -1;
    int mLastFrameId = -1;
    int mLastPosition = -1;
    int mChunk = 0;
    int mLastChunk = 0;
    std::int64_t mClipId = -1;
    int mStalled = 0;
    int mDepth = 0;
    int mVdcpLoopCount = 0;
    int mVdcpSpeed = 0;
    OmekFlowUid mFlowUid{-1};
    double mFlowPosition = -1.0;
    OmekFlowUid mLastFlowUid{-1};
    std::vector<double> mPeakLevels;
    bool mChunkNoticeLogged = false;
    std::int64_t mTimecode = -1;
    std::int64_t mLastTimecode = -1;
    bool mGstValid = false;
    int mTimerInterval = 100;

private:
    ChannelContext& mCtx;
};

}  // namespace bc

// bc::ChannelPoll: the poll area of a channel worker. It owns the figures
// of the engine's timeline report as the last poll and the one before it
// read them: frames, fields and frame ids, the chunk being written, the
// clip id, the stall and depth counters, the VDCP loop and speed, the flow
// item and the position in it, the peak levels, the channel timecode and
// the poll period. Its steps read the engine's report into the figures,
// wait while the engine stalls, and ask for the reference lock.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"
#include "omek/client/OmekTlParameters.h"

#include <cstdint>
#include <vector>

namespace bc {

class ChannelVtr;

class ChannelPoll {
public:
    explicit ChannelPoll(ChannelContext& context) : mCtx(context) {}
    ChannelPoll(const ChannelPoll&) = delete;
    ChannelPoll& operator=(const ChannelPoll&) = delete;

    // The state of a new connection: no figures, nothing stalled.
    void Reset();

    // ---- The timeline report
    // Asks the engine for its report and takes it in; false when the engine
    // did not answer (the figures keep what they were, the report is that
    // of no answer).
    bool ReadTimeline();
    // Takes a report in: the figures of this tick.
    void TakeTimeline(const OmekTlParameters& tl);
    // Re-reads the report while the engine reports itself stalled (at most
    // 100 x 10 ms).
    void WaitWhileStalled();
    // The report of the last tick (a test sets one).
    const OmekTlParameters& Timeline() const { return mTlParams; }
    void SetTimeline(const OmekTlParameters& tl);
    void ResetTimeline();

    // Whether the frame, the frame id or the position (the channel's, given)
    // moved since the last tick; then this tick's figures become the last
    // ones.
    bool Moved(int position) const;
    void EndTick(int position);
    // Whether the tick finished a chunk of a chunked recording (the chunk
    // written moved on, past the first), and which: the one before. The
    // tick's chunk becomes the last one.
    bool TakeFinishedChunk(int& finished);
    // A recording or transform ended: no chunk written.
    void ClearChunks();

    // The timecode of the channel's timecode source: a timecode of the
    // report, the VTR's position (source 6), the transcode's frame, the
    // record position with its offset, else the position.
    std::int64_t SourceTimecode(const ChannelVtr& vtr) const;

    // The reference lock asked of the engine every 500 ms of ticks (one
    // count for every channel of the program); false when this tick does
    // not ask, else locked is the engine's answer.
    bool ReadSyncLock(bool& locked) const;

    // ---- The figures
    int FlatFrame() const { return mFlatFrame; }
    int LastFlatFrame() const { return mLastFlatFrame; }
    int Field() const { return mField; }
    int LastField() const { return mLastField; }
    int FrameId() const { return mFrameId; }
    int LastFrameId() const { return mLastFrameId; }
    std::int64_t ClipId() const { return mClipId; }
    int Stalled() const { return mStalled; }
    int Depth() const { return mDepth; }
    int Chunk() const { return mChunk; }
    int VdcpLoopCount() const { return mVdcpLoopCount; }
    int VdcpSpeed() const { return mVdcpSpeed; }
    OmekFlowUid FlowUid() const { return mFlowUid; }
    OmekFlowUid LastFlowUid() const { return mLastFlowUid; }
    double FlowPosition() const { return mFlowPosition; }
    std::int64_t Timecode() const { return mTimecode; }
    std::int64_t LastTimecode() const { return mLastTimecode; }
    bool IsGstValid() const { return mGstValid; }
    int TimerInterval() const { return mTimerInterval; }
    // Where the position steps put the figures between two reports.
    void SetFlatFrame(int frame) { mFlatFrame = frame; }
    void SetFrameId(int frameId) { mFrameId = frameId; }
    void SetFrameIds(int current, int last);
    void SetFlowPosition(OmekFlowUid uid, double position);
    void SetStalled(int stalled) { mStalled = stalled; }
    void SetChunk(int chunk) { mChunk = chunk; }
    // The channel timecode of this tick (the last one kept), and whether the
    // house clock's timecode was valid.
    void SetTimecode(std::int64_t timecode);
    void SetGstValid(bool valid) { mGstValid = valid; }
    // The peak level of a channel; true when it changed.
    bool UpdatePeakLevel(unsigned channel, double level);

private:
    ChannelContext& mCtx;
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
    std::int64_t mTimecode = -1;
    std::int64_t mLastTimecode = -1;
    bool mGstValid = false;
    int mTimerInterval = 100;
};

}  // namespace bc

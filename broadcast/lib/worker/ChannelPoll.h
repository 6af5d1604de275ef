// bc::ChannelPoll: the poll area of a channel worker. It owns the figures
// of the engine's timeline report as the last poll and the one before it
// read them: frames, fields and frame ids, the chunk being written, the
// clip id, the stall and depth counters, the VDCP loop and speed, the flow
// item and the position in it, the peak levels, the channel timecode and
// the poll period. Its steps ask the engine for the report (without the
// worker's lock, on the worker's thread) and take it in (under the lock),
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
    // What a tick's report is checked against when it is taken in: what the
    // channel was doing when the report was asked for. A report asked for
    // while another thread changed the channel describes the state before
    // that change and is dropped.
    struct Basis {
        const void* client = nullptr;
        Mode_t mode = 0;
        bool clipOpen = false;
        bool running = false;
        bool recording = false;
        bool transcodeRunning = false;
        bool transWrapping = false;
        double speed = 0.0;
        int playlistCount = 0;
        bool operator==(const Basis& other) const;
        bool operator!=(const Basis& other) const { return !(*this == other); }
    };
    // The basis now (under the lock).
    Basis CurrentBasis() const;
    // Asks the engine for its timeline report into tl. It reads nothing of
    // the worker's state but the engine client, which only the worker's
    // thread replaces, and is called without the worker's lock: false when
    // the engine did not answer.
    bool AskTimeline(OmekTlParameters& tl) const;
    // Takes a report in: the figures of this tick (under the lock).
    void TakeTimeline(const OmekTlParameters& tl);
    // Asks for the report and takes it in, under the lock (a step inside a
    // slot); false when the engine did not answer.
    bool ReadTimeline();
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
    // not ask, else locked is the engine's answer. Like AskTimeline it
    // reads nothing but the engine client and the poll period, and is
    // called without the worker's lock.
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

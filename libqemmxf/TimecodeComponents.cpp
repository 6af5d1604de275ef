/*
 * Turns the timecode of each edit unit into a frame count and folds the sequence into runs held in
 * a fixed array. Both update methods use Convert, compare its frame with that of the previous call
 * and then store the new values for the next one, so they need one call per edit unit, in order.
 * GetComponent hands the runs back by value.
 */
#include "libqemmxf/TimecodeComponents.h"

#include "libqemmxf/MxfLog.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/Timecode.h"

namespace QemMxf {

namespace {
constexpr const char* kSource = "vrel/libqemmxf/mxf_timecode_components";
}

TimecodeComponent TimecodeComponents::GetComponent(int index) const
{
    // The test against kMaxComponents guards the array itself, since the count is a public member.
    if (index < 0 || index >= mTcComponentsCount || index >= kMaxComponents) {
        QEMMXF_ERROR("QemMxf::TimecodeComponents::GetComponent", "pos >= mTcComponentsCount");
        return TimecodeComponent();
    }
    return mComponents[index];
}

bool TimecodeComponents::Convert(mxflib::Int32& timecode, mxflib::Int32& frame, bool& dropFrame,
                                 const char* function) const
{
    std::int64_t frames = 0;
    bool drop = false;
    if (timecode != -1 &&
        QemCore::BcdTimecodeToFrames(frames, drop, static_cast<std::uint32_t>(timecode), mFrameRate)) {
        frame = static_cast<mxflib::Int32>(frames);
        dropFrame = drop;
        return true;
    }
    LogError(kSource, __LINE__, function, "Invalid tc");
    // With last frame 100 the substitute is 101, which both callers then see as a continuous step.
    // Before any timecode the last frame is -1, so an invalid first one becomes frame 0. The
    // caller's timecode is overwritten too, so a run opened here never stores the invalid word.
    frame = mLastTcFrame + 1;
    dropFrame = mLastDropFrame;
    timecode = static_cast<mxflib::Int32>(QemCore::FramesToBcdTimecode(frame, mFrameRate, dropFrame));
    return false;
}

bool TimecodeComponents::UpdateTcComponents(mxflib::Int32 timecode, mxflib::Int32)
{
    mxflib::Int32 frame = 0;
    bool drop = false;
    const bool valid = Convert(timecode, frame, drop, "QemMxf::TimecodeComponents::UpdateTcComponents");
    const mxflib::Int32 last = mLastTcFrame;
    if (valid) {
        if (frame == last)
            GlobalOmekLog.Log(OmekLogTrace, frame, "TimecodeComponents::UpdateTcComponents() - got frozen TC");
        else if (frame != last + 1) {
            GlobalOmekLog.Log(OmekLogTrace, frame,
                              "TimecodeComponents::UpdateTcComponents() - got TC gap. current_tc_frame");
            GlobalOmekLog.Log(OmekLogTrace, last, "TimecodeComponents::UpdateTcComponents() - got TC gap. mLastTcFrame");
        }
    }
    // The step from the last frame of the day to frame 0 is continuous.
    bool wrap = false;
    if (frame == 0 && last >= 1) {
        // At 25 frames per second a day has 25 * 86400 = 2160000 frames, so 2159999 followed by 0
        // is a wrap. A rate of 29.97 rounds to 30 and gives 2592000; drop-frame takes off a
        // thousandth, 2592, which leaves 2589408. The flag tested is that of the last timecode,
        // whose day is ending.
        mxflib::Int32 day = static_cast<mxflib::Int32>(mFrameRate + 0.5) * 86400;
        if (mLastDropFrame)
            day -= day / 1000;
        wrap = last + 1 == day;
    }
    const bool jump = frame != last + 1 && frame != last && !wrap;
    // The test for a negative last frame opens the first run even at frame 0, which would
    // otherwise look like the step after -1. Frames 100, 101, 101, 102, 200 give two runs: start
    // 100 with duration 4 and start 200 with duration 1.
    if (last < 0 || (jump && mTcComponentsCount < kMaxComponents)) {
        if (mTcComponentsCount < kMaxComponents) {
            TimecodeComponent& c = mComponents[mTcComponentsCount++];
            c.mTimecode = timecode;
            c.mStart = frame;
            c.mDuration = 1;
            c.mKind = 2;
        }
    } else if (mTcComponentsCount > 0) {
        ++mComponents[mTcComponentsCount - 1].mDuration;
    }
    mLastTc = timecode;
    mLastTcFrame = frame;
    mLastDropFrame = drop;
    return true;
}

// Durations count steps between edit units, not the units. Frames 100, 101, 102, 102, 103 at
// positions 0 to 4 give kind 2 from 0 with duration 2, kind 3 from 2 with duration 1, and kind 2
// from 3 with duration 1.
bool TimecodeComponentsSonyStyle::UpdateTcComponents(mxflib::Int32 timecode, mxflib::Int32 position)
{
    // Kind 6 is final: later calls lengthen this run without looking at their timecode.
    if (mTcComponentsCount > 0 && mComponents[mTcComponentsCount - 1].mKind == 6) {
        ++mComponents[mTcComponentsCount - 1].mDuration;
        return true;
    }
    mxflib::Int32 frame = 0;
    bool drop = false;
    Convert(timecode, frame, drop, "QemMxf::TimecodeComponentsSonyStyle::UpdateTcComponents");
    const mxflib::Int32 last = mLastTcFrame;
    // The test for last + 1 must precede the one for a forward jump, which would match it as well.
    // Midnight has no special case here: 2159999 to 0 is kind 5.
    const mxflib::Int32 kind = frame == last + 1 ? 2 : last < frame ? 1 : frame == last ? 3 : last == frame + 1 ? 4 : 5;
    if (mTcComponentsCount == 0) {
        mTcComponentsCount = 1;
        mComponents[0].mTimecode = timecode;
        mComponents[0].mStart = position;
        // One edit unit makes no step yet, so the second call sets the kind and the first count.
        mComponents[0].mDuration = 0;
        mComponents[0].mKind = 0;
    } else {
        TimecodeComponent& c = mComponents[mTcComponentsCount - 1];
        if (c.mKind == 0) {
            c.mKind = kind;
            ++c.mDuration;
        } else if (c.mKind == kind) {
            ++c.mDuration;
        } else if (mTcComponentsCount >= kMaxComponents) {
            c.mKind = 6;
        } else {
            // The run of the new kind starts at the edit unit before.
            TimecodeComponent& n = mComponents[mTcComponentsCount++];
            n.mTimecode = mLastTc;
            n.mStart = position - 1;
            n.mDuration = 1;
            n.mKind = kind;
        }
    }
    mLastTc = timecode;
    mLastTcFrame = frame;
    mLastDropFrame = drop;
    return true;
}

} // namespace QemMxf

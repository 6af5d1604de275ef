// The writer's list of timecode runs: up to 1000 components, each a start
// timecode (packed BCD), a start, a duration and a kind. The write thread
// hands it each edit unit's timecode; the timecode track reads it when the
// file is finished, the Sony-style flavours to describe the timecode
// changes of their clips.
//
// TimecodeComponents opens a component (kind 2, start = frame count) where
// the timecode jumps; a frozen timecode, the step over midnight and any
// jump once the list is full lengthen the last one.
// TimecodeComponentsSonyStyle keeps runs of one kind of step from one edit
// unit to the next (start = edit-unit position): 1 forward jump, 2
// continuous, 3 frozen, 4 one frame back, 5 backward jump, 6 list full, 0
// not yet known.
#pragma once

#include "platform/mxflib/Types.h"

namespace QemMxf {

struct TimecodeComponent {
    mxflib::Int32 mTimecode = -1;
    mxflib::Int32 mStart = 0;
    mxflib::Int32 mDuration = 0;
    mxflib::Int32 mKind = 0;
};

class TimecodeComponents {
public:
    static constexpr int kMaxComponents = 1000;

    explicit TimecodeComponents(double frameRate = 0.0) : mFrameRate(frameRate) {}
    virtual ~TimecodeComponents() = default;

    // The timecode of one edit unit (packed BCD) and the edit units written
    // before it. Always true.
    virtual bool UpdateTcComponents(mxflib::Int32 timecode, mxflib::Int32 position);

    mxflib::Int32 GetCount() const { return mTcComponentsCount; }
    // Entry index; (-1, 0, 0, 0) with a log line when index is not below
    // the count.
    TimecodeComponent GetComponent(int index) const;

    double mFrameRate;
    mxflib::Int32 mLastTc = -1;
    mxflib::Int32 mLastTcFrame = -1;
    bool mLastDropFrame = false;
    TimecodeComponent mComponents[kMaxComponents];
    mxflib::Int32 mTcComponentsCount = 0;

protected:
    // Frame count and drop-frame flag of the timecode; an invalid one
    // (logged under function) counts as the frame after the last, and
    // timecode becomes its BCD word. False for an invalid timecode.
    bool Convert(mxflib::Int32& timecode, mxflib::Int32& frame, bool& dropFrame, const char* function) const;
};

class TimecodeComponentsSonyStyle : public TimecodeComponents {
public:
    using TimecodeComponents::TimecodeComponents;
    bool UpdateTcComponents(mxflib::Int32 timecode, mxflib::Int32 position) override;
};

} // namespace QemMxf

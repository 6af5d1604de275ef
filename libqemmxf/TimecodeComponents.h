// The writer's list of timecode runs: up to 1000 components, each a start
// timecode (packed BCD), a start (frame count), a duration and a kind. The
// writer fills it while it writes edit units; the timecode track reads it
// when the file is finished.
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

    mxflib::Int32 GetCount() const { return mTcComponentsCount; }
    // Entry index; (-1, 0, 0, 0) with a log line when index is not below
    // the count.
    TimecodeComponent GetComponent(int index) const;

    double mFrameRate;
    TimecodeComponent mComponents[kMaxComponents];
    mxflib::Int32 mTcComponentsCount = 0;
};

} // namespace QemMxf

// bc::PresentationPace: when each picture of a channel's stream is drawn,
// so that the pictures reach the screen at the stream's own pace however
// they arrive.
//
// A network delivers a stream in bursts: a late or retransmitted segment
// holds up the pictures behind it and then releases them at once. Drawn as
// they arrive, two pictures that come together reach the channel's tile
// within one refresh of the display, which shows only the newer. So the
// pictures wait in the stream ring for their turn: each is drawn one picture
// interval after the one before, on a line laid through the arrivals that
// keeps every picture back by as much as the arrivals' jitter, measured, and
// never more than BoundMs. A stream on a clean link has no jitter to speak
// of and is drawn as it arrives; a picture that comes later than the line
// is drawn at once, and the line moves later for those behind it; where
// the jitter falls again the line moves earlier: a stream of 25 or 30
// pictures a second regains the latency a fifth of an interval a picture
// (its pictures still a refresh apart), a faster one by giving up a
// picture for each interval it regains (closer than a refresh, two
// pictures would be one on the screen anyway).
//
// The jitter is the spread of the arrivals against the line over the last
// WindowMs of them. The line's slope is the stream's picture interval when
// it says one and the arrivals come no faster, else the arrivals' own over
// the window: pictures that come steadily faster than the stream's rate
// (its sender does not keep it) are paced at their arrivals. A stream that
// begins with pictures sent at once (an engine starts a stream at the key
// frame before its place) is measured from the first picture that comes
// apart from the one before it; a pause of the stream (longer than a
// second beyond the line) starts the measurement again.
//
// Times are nanoseconds of the steady clock. One thread uses an object.
#pragma once

#include <cstdint>

namespace bc {

class PresentationPace {
public:
    // The longest a picture waits for its turn, the stretch of arrivals
    // over which the jitter is measured (at most Window of them), and a gap
    // beyond the line that starts the measurement again.
    enum : int { BoundMs = 150, WindowMs = 2000, Window = 128, RestartMs = 1000 };

    // Forgets the stream: the next picture is the first of a new one.
    void Reset();
    // A picture arrived at arrivedNs; streamIntervalNs is the interval the
    // stream says (0: none). When to draw it: not before it arrived, at most
    // BoundMs after, never before the picture before.
    std::int64_t Arrived(std::int64_t arrivedNs, std::int64_t streamIntervalNs);

    // What the last picture was held back by, and the depth of the queue:
    // the jitter measured, at most BoundMs (nanoseconds).
    std::int64_t HeldNs() const { return mHeldNs; }
    std::int64_t DepthNs() const { return mDepthNs; }
    // The pace the pictures are drawn at (0 before one is known).
    std::int64_t IntervalNs() const { return mIntervalNs; }

private:
    // The interval the line runs at: the stream's when the arrivals keep
    // it, else theirs over the window (0 while too few).
    std::int64_t Pace(std::int64_t streamIntervalNs) const;

    struct Arrival {
        std::int64_t index;
        std::int64_t atNs;
    };
    Arrival mArrivals[Window];
    int mFirst = 0;
    int mCount = 0;
    std::int64_t mNext = 0;  // the index of the next picture
    bool mMeasuring = false;  // the stream runs at its pace (past its first pictures)
    int mEarlier = 0;  // pictures in a row earlier than the window's others against the stream's line
    std::int64_t mLastArrivalNs = 0;
    std::int64_t mLastDueNs = 0;
    bool mAny = false;
    std::int64_t mHeldNs = 0;
    std::int64_t mDepthNs = 0;
    std::int64_t mIntervalNs = 0;
};

}  // namespace bc

#include "broadcast/lib/preview/PresentationPace.h"

#include <algorithm>

namespace bc {

namespace {

constexpr std::int64_t kMs = 1000000;
// A stream without a rate of its own is paced once this many pictures
// came; one with a rate is paced at the arrivals' interval, once as many
// came, only when they come faster than it by more than the measure's
// error (a picture that waits longer and longer for a pace slower than its
// arrivals would end up drawn at the bound, the jitter no longer held).
constexpr int kSlopePictures = 8;
constexpr int kFasterPictures = 24;
constexpr std::int64_t kFasterPercent = 97;
// Pictures that come faster than the stream's rate are each earlier against
// its line than every one before: so many in a row say so before enough
// came for the slope (bursts alone do not: their earliest come again at
// the same place).
constexpr int kEarlierInARow = 8;
constexpr std::int64_t kEarlierNs = kMs / 2;
// The closest two pictures are drawn while the latency shrinks: a refresh
// of a 50 Hz display, more than one of a 60 Hz one.
constexpr std::int64_t kClosestStepNs = 20 * kMs;
// Or the mean gap between the arrivals of the window (once as many came as
// for the slope) is under three quarters of the rate's interval: pictures
// sent as fast as a link takes them, not a burst (whose narrow gaps the
// hole before it makes up for) nor jitter.
// The first pictures of a stream count as sent at once while they come
// closer than half an interval apart (without a rate, 5 ms).
constexpr std::int64_t kApartWithoutRateNs = 5 * kMs;

}  // namespace

void PresentationPace::Reset()
{
    mFirst = 0;
    mCount = 0;
    mNext = 0;
    mMeasuring = false;
    mLastArrivalNs = 0;
    mLastDueNs = 0;
    mAny = false;
    mHeldNs = 0;
    mDepthNs = 0;
    mIntervalNs = 0;
    mEarlier = 0;
}

std::int64_t PresentationPace::Pace(std::int64_t streamIntervalNs) const
{
    std::int64_t slope = 0;
    if (mCount >= kSlopePictures) {
        // The least-squares slope of the arrivals over their indexes:
        // steadier than first to last, which moves with the jitter of both.
        const Arrival& origin = mArrivals[mFirst];
        double meanX = 0.0, meanY = 0.0;
        for (int k = 0; k < mCount; ++k) {
            const Arrival& a = mArrivals[(mFirst + k) % Window];
            meanX += static_cast<double>(a.index - origin.index);
            meanY += static_cast<double>(a.atNs - origin.atNs);
        }
        meanX /= mCount;
        meanY /= mCount;
        double sxy = 0.0, sxx = 0.0;
        for (int k = 0; k < mCount; ++k) {
            const Arrival& a = mArrivals[(mFirst + k) % Window];
            const double x = static_cast<double>(a.index - origin.index) - meanX;
            sxy += x * (static_cast<double>(a.atNs - origin.atNs) - meanY);
            sxx += x * x;
        }
        if (sxx > 0.0 && sxy > 0.0)
            slope = static_cast<std::int64_t>(sxy / sxx);
    }
    if (streamIntervalNs > 0) {
        // The stream's own interval, unless its pictures come faster.
        std::int64_t gap = -1;
        if (mCount >= kSlopePictures) {
            const Arrival& first = mArrivals[mFirst];
            const Arrival& last = mArrivals[(mFirst + mCount - 1) % Window];
            gap = (last.atNs - first.atNs) / std::max<std::int64_t>(1, last.index - first.index);
        }
        const bool faster = mEarlier >= kEarlierInARow ||
                            (mCount >= kFasterPictures && slope * 100 < streamIntervalNs * kFasterPercent) ||
                            (gap >= 0 && gap * 4 < streamIntervalNs * 3);
        if (faster && slope > 0 && slope < streamIntervalNs)
            return slope;
        if (faster && gap >= 0)
            return std::max<std::int64_t>(gap, kMs / 10);
        return streamIntervalNs;
    }
    return slope;
}

std::int64_t PresentationPace::Arrived(std::int64_t arrivedNs, std::int64_t streamIntervalNs)
{
    const std::int64_t bound = std::int64_t{BoundMs} * kMs;
    const auto asItCame = [&] {
        mLastDueNs = std::max(arrivedNs, mLastDueNs);
        mHeldNs = mLastDueNs - arrivedNs;
        return mLastDueNs;
    };
    const std::int64_t gap = mAny ? arrivedNs - mLastArrivalNs : 0;
    const bool first = !mAny;

    mAny = true;
    mLastArrivalNs = arrivedNs;
    if (first)
        return asItCame();
    if (!mMeasuring) {
        // Pictures sent at once at the stream's start go as they come.
        const std::int64_t apart = streamIntervalNs > 0 ? streamIntervalNs / 2 : kApartWithoutRateNs;
        if (gap < apart)
            return asItCame();
        mMeasuring = true;
        mCount = 0;
        mFirst = 0;
        mEarlier = 0;
    }
    // This arrival joins the window; those older than the window leave it.
    if (mCount == Window) {
        mFirst = (mFirst + 1) % Window;
        --mCount;
    }
    while (mCount > 1 && arrivedNs - mArrivals[mFirst].atNs > std::int64_t{WindowMs} * kMs) {
        mFirst = (mFirst + 1) % Window;
        --mCount;
    }
    const std::int64_t index = mNext++;
    if (streamIntervalNs > 0) {
        // Whether this picture is earlier against the stream's own line
        // than every one in the window.
        bool earliest = mCount > 0;
        const std::int64_t own = arrivedNs - index * streamIntervalNs;
        for (int k = 0; k < mCount && earliest; ++k) {
            const Arrival& a = mArrivals[(mFirst + k) % Window];
            earliest = own < a.atNs - a.index * streamIntervalNs - kEarlierNs;
        }
        mEarlier = earliest ? mEarlier + 1 : 0;
    }
    mArrivals[(mFirst + mCount++) % Window] = Arrival{index, arrivedNs};
    const std::int64_t pace = Pace(streamIntervalNs);
    mIntervalNs = pace;
    if (pace <= 0) {
        mDepthNs = 0;
        return asItCame();
    }
    // The arrivals against the line of the pace: the earliest and the
    // latest of those before this one, and this one's.
    std::int64_t low = 0, high = 0;
    bool any = false;
    for (int k = 0; k + 1 < mCount; ++k) {
        const Arrival& a = mArrivals[(mFirst + k) % Window];
        const std::int64_t offset = a.atNs - a.index * pace;
        low = any ? std::min(low, offset) : offset;
        high = any ? std::max(high, offset) : offset;
        any = true;
    }
    const std::int64_t offset = arrivedNs - index * pace;
    if (any && offset - high > std::int64_t{RestartMs} * kMs) {
        // A pause of the stream: measured again from this picture.
        mCount = 0;
        mFirst = 0;
        mNext = 0;
        mEarlier = 0;
        mArrivals[mCount++] = Arrival{mNext++, arrivedNs};
        mDepthNs = 0;
        return asItCame();
    }
    low = any ? std::min(low, offset) : offset;
    high = any ? std::max(high, offset) : offset;
    mDepthNs = std::min(high - low, bound);
    // On the line that holds every picture back by the jitter, never
    // before it came nor beyond the bound. Where the line moved earlier the
    // latency shrinks: a slower stream's pictures come a fifth of an
    // interval closer than their pace until it is regained, which a
    // display shows all the same; a stream too fast for that (its pictures
    // would come closer than a refresh) keeps its pace and gives up one
    // picture, sharing the turn of the one before, for each interval the
    // line moved earlier.
    const std::int64_t line = low + mDepthNs + index * pace;
    std::int64_t due = std::max(arrivedNs, line);
    const std::int64_t step = pace * 4 / 5 >= kClosestStepNs ? pace * 4 / 5 : pace;
    if (step < pace || mLastDueNs + pace - line < pace)
        due = std::max(due, mLastDueNs + step);
    due = std::min(due, arrivedNs + bound);
    mLastDueNs = std::max(due, mLastDueNs);
    mHeldNs = mLastDueNs - arrivedNs;
    return mLastDueNs;
}

}  // namespace bc

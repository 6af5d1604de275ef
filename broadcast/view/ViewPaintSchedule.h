// bc::ViewPaintSchedule: when the multi-channel display paints.
#pragma once

#include "broadcast/view/ViewPaintScheduleStages.h"

#include <cstdint>
#include <limits>

namespace bc {

// When the multi-channel display paints, decided on a clock of milliseconds
// from the pictures' arrival (each channel's newest picture, its sequence
// number and when it was published into the channel's textures), other
// changes of what it shows (texts, levels, the border's pulse) and changes
// of the display itself (layout, size, tiles).
//
// A picture is shown when a paint takes it before the channel's next
// picture replaces it. Each channel's picture interval is measured over its
// last arrivals (the slope of the line through them over their sequence
// numbers); a pause of the stream or a lost picture starts the measurement
// again. From the interval and the earliest of its arrivals the schedule
// knows when the channel's next picture can come at the soonest, and how
// much later its pictures come at most (their jitter).
//
// DueAt composes the stages of ViewPaintScheduleStages.h, in this order:
// the late look (a planned paint whose time came is due at once), what
// waits, the keep-outs around the channels' next pictures, the place beside
// the channels about as fast as the refresh, the gap between the arrivals,
// as late as is safe, a plan kept against a later arrival, and other
// changes. Paints are never planned closer than the refresh period; a paint
// that starts late counts from when it was due (Painted), so that the
// lateness of one paint does not add to the next. So the display paints
// once per interval of the fastest channel shown, every picture is shown
// while the paints keep up and the arrivals leave gaps between them, a
// channel faster than the refresh is painted at the refresh, and nothing is
// painted while nothing changed.
class ViewPaintSchedule {
public:
    // The schedule's figures (ViewPaintScheduleStages.h says what each is).
    enum : int {
        Sightings = paint_plan::kSightings,
        MinSightings = paint_plan::kMinSightings,
        SlowIntervalMs = paint_plan::kSlowIntervalMs,
        LatenessPaints = paint_plan::kLatenessPaints
    };
    static constexpr double kMarginMs = paint_plan::kMarginMs;
    static constexpr double kRefreshLikeFraction = paint_plan::kRefreshLikeFraction;
    static constexpr double kSafetyMs = paint_plan::kSafetyMs;
    static constexpr double kMaxLatenessMs = paint_plan::kMaxLatenessMs;

    explicit ViewPaintSchedule(double refreshMs = 1000.0 / 60.0) : mRefresh(refreshMs) {}

    // The display's refresh period: paints are at least this far apart.
    void SetRefreshInterval(double ms) { mRefresh = ms; }
    double RefreshInterval() const { return mRefresh; }

    // The channel key's newest picture, of the given sequence number,
    // arrived at arrivedAt (when it was published; not later than now); a
    // sequence seen before changes nothing.
    void PictureSeen(std::uint64_t key, std::int64_t sequence, double arrivedAt);
    // The channel is no longer shown (removed or scrolled away).
    void Forget(std::uint64_t key);
    // Something else the display shows changed at now.
    void OtherChange(double now);
    // The display itself changed: paint as soon as the refresh allows.
    void Urgent() { mUrgent = true; }
    // When the next paint is due; infinity while nothing waits. The
    // display's timer for it is precise to well below a millisecond.
    double DueAt() const;
    // When the next paint is due if the display looks at now: a paint now
    // must be clear of the channels' arrivals too. IsDue: that is now.
    double DueAt(double now) const;
    bool IsDue(double now) const;
    // DueAt(now), for the display's timer: a paint that comes at or after
    // that time counts from it (IsDue then says so). Now, counted from when
    // the paint was due, where that time has passed and waiting for the
    // next place clear of the arrivals would let more waiting pictures be
    // replaced.
    double Plan(double now);
    // A paint was made at now: it showed everything that waited. It counts
    // from when it was due (LastPaint): the time last planned, if it came
    // after that, at most kMaxLatenessMs before now; else at most kMarginMs
    // before now.
    void Painted(double now);
    double LastPaint() const;
    // Whether any shown channel's picture waits for a paint.
    bool PicturesWaiting() const;

    // The measured picture interval of a channel (0 while unknown), the
    // soonest its next picture can arrive (infinity while unknown) and the
    // jitter of its arrivals.
    double IntervalOf(std::uint64_t key) const;
    double NextArrivalOf(std::uint64_t key) const;
    double JitterOf(std::uint64_t key) const;
    // The fastest measured interval of the channels shown (0 while none is
    // measured).
    double FastestInterval() const;
    // How wide the gap before the next arrival a paint goes in is to be:
    // kMarginMs and the latest start of the last LatenessPaints paints
    // after they were due.
    double Margin() const;

private:
    using Channel = paint_plan::Channel;
    Channel* Find(std::uint64_t key);
    const Channel* Find(std::uint64_t key) const;
    static void Measure(Channel& channel);
    // When the waiting pictures are to be painted (infinity: none waits),
    // looked at now, not before earliest (the refresh's bound from the last
    // paint, and now).
    double PicturesDue(double now, double earliest) const;

    paint_plan::Channels mChannels;
    mutable paint_plan::Workspace mWork;
    double mRefresh;
    double mLastPaint = -1.0e18;
    // The time the display's timer was last set for (infinity: none since
    // the last paint).
    double mPlanned = std::numeric_limits<double>::infinity();
    bool mUrgent = false;
    bool mOtherWaiting = false;
    double mOtherSince = 0.0;
    // How late the last paints started after they were due (a ring).
    double mLateness[LatenessPaints] = {};
    int mLatenessNext = 0;
    double mLatenessPeak = 0.0;
};

}  // namespace bc

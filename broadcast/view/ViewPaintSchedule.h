// bc::ViewPaintSchedule: when the multi-channel display paints.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace bc {

// When the display paints, decided on a clock of milliseconds from the
// pictures' arrival (each channel's newest picture, its sequence number and
// when it was published into the channel's textures), other changes of what
// it shows (texts, levels, the border's pulse) and changes of the display
// itself (layout, size, tiles).
//
// A picture is shown when a paint takes it before the channel's next
// picture replaces it. Each channel's picture interval is measured over its
// last arrivals (the slope of the line through them over their sequence
// numbers); a pause of the stream or a lost picture starts the measurement
// again. From the interval and the earliest of its arrivals the schedule
// knows when the channel's next picture can come at the soonest, and how
// much later its pictures come at most (their jitter).
//
// A waiting picture is painted in the last gap between the channels'
// arrivals (each with its jitter and kSafetyMs) before its channel's next
// picture can come, so that one paint shows the pictures of every channel
// that arrived meanwhile, and at the start of that gap, just after the
// arrivals before it: a paint shows the same pictures wherever it lies in
// its gap, and from the gap's start a display thread that comes late (its
// processors busy, the paint before still running) has the whole gap before
// the next arrival. Where that gap is narrower than the margin (kMarginMs
// and as much as the latest of the last paints started after it was due),
// the paint goes in the latest gap before it that is wide enough, else in
// the latest one about as wide as the widest. Around each next picture of
// a channel about as fast as the refresh lies a keep-out besides: from the
// last time from which the paint after this one, a refresh later, still
// comes before that channel's next picture, to the picture's latest
// arrival. A paint in it could miss the picture and leave the next paint
// too late for it.
//
// A channel whose interval leaves less than kMarginMs beyond the refresh
// (59.94 on a 60 Hz screen: 0.016 ms), or falls short of it by less than a
// thousandth (a channel on a screen of its own rate, measured on another
// clock than the server's), cannot have its paints moved earlier to make
// room for a late one. While such a channel's picture waits, the paint
// goes at the first time the refresh allows that is clear of the
// keep-outs: just after the latest arrival of the channels before it (its
// keep-out's end, even when the picture came sooner), so that the paints
// keep their place and a late one has the whole gap up to the next
// arrival. A paint whose gap is narrower than the margin moves once to a
// gap at least twice as wide (and wider by kMarginMs) within the next
// interval, judged on the circle of the interval so that each look within
// it judges alike; a gap about as wide stays, so that the paints do not
// wander between gaps. Each move, and a paint that finds no free time
// before a waiting picture's successor (the paints have come to lie among
// the channels' arrivals), costs the passed-over channels a picture once;
// the paints then follow the channels from there.
// Where the keep-outs leave no free time at all (the channels' arrivals,
// each with its jitter, fill the interval), no place is clear of them: the
// paint goes as soon as the refresh allows, not past the last keep-out.
//
// A planned paint keeps its time: when the display's timer for it comes,
// up to kMaxLatenessMs late, the paint is due, and an arrival before it
// moves it later only where no more of the waiting pictures can be replaced
// before the new time than before the planned one. A display that looks
// only after the time a paint was due (its thread was busy, the paint
// before ran long) paints at once where waiting for the next place clear of
// the arrivals would let more waiting pictures be replaced first. Planned
// again from a late look, the paint could move past the next arrivals, an
// interval on, and every channel whose next picture came meanwhile would
// lose the one that waited.
//
// Paints are planned never closer than the display's refresh period (a
// fraction of a millisecond, as the screen reports it); a paint that starts
// late counts from when it was due, so that the lateness of one paint does
// not add to the next, which a 59.94 channel on a 60 Hz screen could never
// make up: from the time the display's timer was set for (Plan) by
// kMaxLatenessMs at most, else by kMarginMs. So the display paints once per
// interval of the fastest channel shown, every picture of every channel is
// shown while the paints keep up and the channels' arrivals leave gaps
// between them, and a channel faster than the refresh is painted at the
// refresh: every other picture at least. A channel not measured yet, or
// faster than the refresh by more than a thousandth, is painted as soon as
// the refresh allows. Other changes are painted within SlowIntervalMs, or
// with the next picture while a channel faster than that is shown; nothing
// is painted while nothing changed.
class ViewPaintSchedule {
public:
    enum : int {
        // Arrivals kept per channel for its interval, earliest arrival and
        // jitter.
        Sightings = 64,
        // Arrivals a channel needs before its interval counts.
        MinSightings = 4,
        // Other changes wait at most this long after the last paint.
        SlowIntervalMs = 40,
        // The paints whose lateness sets the margin a paint's gap leaves
        // before the next arrival.
        LatenessPaints = 256
    };
    // How long before the next arrival a paint's gap lasts at the least:
    // the timer's lateness and the time from the paint's start to its
    // taking the pictures.
    static constexpr double kMarginMs = 1.5;
    // A channel whose interval is at least this fraction of the refresh
    // counts as about as fast as the refresh, not faster: a 59.94 channel on
    // a screen that reports 59.94 Hz measures a hair faster or slower than
    // the refresh, as the server's clock and ours differ.
    static constexpr double kRefreshLikeFraction = 0.999;
    // A paint moved out of a keep-out may come this close to the next
    // picture of a channel whose picture waits, at the latest.
    static constexpr double kSafetyMs = 0.5;
    // A paint's lateness counts up to this much (a display thread held up
    // longer, by a dialog say, is no measure of the next paints), and a
    // planned paint that comes late counts from at most this much before
    // its start.
    static constexpr double kMaxLatenessMs = 8.0;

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
    struct Channel {
        std::uint64_t key = 0;
        double lastSeen = -1.0;
        std::int64_t lastSequence = 0;
        bool waiting = false;
        // The last arrivals (time, sequence), oldest first from `first`.
        double seenAt[Sightings] = {};
        std::int64_t sequences[Sightings] = {};
        int count = 0;
        int first = 0;
        double interval = 0.0;  // 0 while unknown
        // The earliest arrival line: the soonest the next picture can come,
        // and how much later than their line the pictures came at most.
        double nextArrival = 0.0;
        double jitter = 0.0;
    };
    Channel* Find(std::uint64_t key);
    const Channel* Find(std::uint64_t key) const;
    static void Measure(Channel& channel);
    // Whether the channel is measured and not faster than the refresh (by
    // more than kRefreshLikeFraction): its pictures can all be shown, and
    // its next picture has a keep-out.
    bool PacedByRefresh(const Channel& channel) const;
    // Whether such a channel is about as fast as the refresh: its interval
    // leaves less than kMarginMs beyond it.
    bool NearRefresh(const Channel& channel) const;
    // t on the circle of the interval: in [0, interval).
    static double Phase(double t, double interval);
    // How many waiting pictures of channels paced by the refresh can be
    // replaced by their channel's next picture before t.
    int ReplacedBefore(double t) const;
    // When the channel's waiting picture must be painted at the latest.
    double Deadline(const Channel& channel) const;
    // Where a paint between from and until (before the first waiting
    // picture's successor) goes clear of the channels' arrivals: the start
    // of the latest gap between them that leaves Margin() before the next
    // arrival, else of the latest about as wide as the widest; infinity
    // when there is no gap.
    double GapStart(double from, double until) const;

    std::vector<Channel> mChannels;
    // DueAt's workspace, kept to spare allocations.
    mutable std::vector<std::pair<double, double>> mZones;
    mutable std::vector<double> mCandidates;
    mutable std::vector<std::pair<double, double>> mCircle;
    mutable std::vector<std::pair<double, double>> mWindows;
    mutable std::vector<std::pair<double, double>> mGaps;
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

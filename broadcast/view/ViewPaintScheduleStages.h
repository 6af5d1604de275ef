// The stages of the display's paint plan, in the order
// bc::ViewPaintSchedule::DueAt runs them. Internal to the view library: the
// display asks ViewPaintSchedule; the stages are here so that each rule has
// a name and can be tested alone.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace bc::paint_plan {

// Arrivals kept per channel for its interval, earliest arrival and jitter.
constexpr int kSightings = 64;
// Arrivals a channel needs before its interval counts.
constexpr int kMinSightings = 4;
// Other changes wait at most this long after the last paint.
constexpr int kSlowIntervalMs = 40;
// The paints whose lateness sets the margin a paint's gap leaves before the
// next arrival.
constexpr int kLatenessPaints = 256;
// How long before the next arrival a paint's gap lasts at the least: the
// timer's lateness and the time from the paint's start to its taking the
// pictures.
constexpr double kMarginMs = 1.5;
// A channel whose interval is at least this fraction of the refresh counts
// as about as fast as the refresh, not faster: a 59.94 channel on a screen
// that reports 59.94 Hz measures a hair faster or slower than the refresh,
// as the server's clock and ours differ.
constexpr double kRefreshLikeFraction = 0.999;
// A paint moved out of a keep-out may come this close to the next picture
// of a channel whose picture waits, at the latest.
constexpr double kSafetyMs = 0.5;
// A paint's lateness counts up to this much (a display thread held up
// longer, by a dialog say, is no measure of the next paints), and a planned
// paint that comes late counts from at most this much before its start.
constexpr double kMaxLatenessMs = 8.0;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Spans of time (begin, end), or of a circle (phase, length), or gaps
// (begin, width), as each stage says.
using Spans = std::vector<std::pair<double, double>>;

// One shown channel: its last arrivals and what they measure.
struct Channel {
    std::uint64_t key = 0;
    double lastSeen = -1.0;
    std::int64_t lastSequence = 0;
    bool waiting = false;
    // The last arrivals (time, sequence), oldest first from `first`.
    double seenAt[kSightings] = {};
    std::int64_t sequences[kSightings] = {};
    int count = 0;
    int first = 0;
    double interval = 0.0;  // 0 while unknown
    // The earliest arrival line: the soonest the next picture can come, and
    // how much later than their line the pictures came at most.
    double nextArrival = 0.0;
    double jitter = 0.0;
};
using Channels = std::vector<Channel>;

// --- What kind of channel, and what it asks of a paint ---

// Measured and not faster than the refresh (by more than
// kRefreshLikeFraction): all its pictures can be shown, and its next
// picture has a keep-out. Channels faster than the refresh are painted at
// the refresh (every other picture at least); unmeasured ones at once.
bool PacedByRefresh(const Channel& channel, double refresh);
// Paced by the refresh and about as fast as it: its interval leaves less
// than kMarginMs beyond the refresh (59.94 on a 60 Hz screen: 0.016 ms), so
// its paints cannot move earlier to make room for a late one.
bool NearRefresh(const Channel& channel, double refresh);
// t on the circle of the interval: in [0, interval).
double Phase(double t, double interval);
// How many waiting pictures of channels paced by the refresh can be
// replaced by their channel's next picture before t.
int ReplacedBefore(const Channels& channels, double refresh, double t);
// When the channel's waiting picture must be painted at the latest. At
// once while unmeasured or faster than the refresh; else before its next
// picture can come, by the margin (the display's lateness) within what the
// interval leaves beyond the refresh and a third of the interval at most,
// but not before this picture came.
double Deadline(const Channel& channel, double refresh, double margin);

// --- The late look ---

// A planned paint keeps its time: when the display looks at now, up to
// kMaxLatenessMs after the time its timer was set for (planned), and
// something waits, the paint is due at once, whatever arrived meanwhile.
// Planned again from the late look, the paint could move past the next
// arrivals, an interval on, and every channel whose next picture came
// meanwhile would lose the one that waited. An older plan (the display was
// not painted meanwhile) is no measure of this paint.
bool PlanCame(double now, double planned, bool somethingWaits);
// Whether more of the waiting pictures can be replaced before later than
// before sooner: waiting from sooner to later loses pictures. A display
// that looks only after the time a paint was due (its thread was busy, the
// paint before ran long) paints at once where waiting for the next place
// clear of the arrivals would lose pictures (ViewPaintSchedule::Plan); a
// plan kept against a later arrival asks the same (KeepPlan).
bool WaitingLosesPictures(const Channels& channels, double refresh, double sooner, double later);

// --- What waits ---

struct Waiting {
    // The waiting pictures' deadline (as late as is safe).
    double deadline = kInfinity;
    // The latest a paint may come for them at all: before the next picture
    // of their channel can arrive (at once for unmeasured or fast ones).
    double latest = kInfinity;
    // When the first of them came: no paint for them is due before.
    double since = kInfinity;
    // The interval of the fastest waiting channel about as fast as the
    // refresh (infinity: none waits).
    double nearInterval = kInfinity;
};
Waiting WhatWaits(const Channels& channels, double refresh, double margin);

// --- The keep-outs around the channels' next pictures ---

// Around each next picture of a channel paced by the refresh: from the last
// time from which the paint after this one, a refresh later, still comes
// before that picture, to the picture's latest arrival (jitter and
// kSafetyMs). A paint in it could miss the picture and leave the next paint
// too late for it.
struct KeepOuts {
    // On the time line (begin, end): this picture's and the next one's, so
    // that the gaps between them show over a whole interval; for a channel
    // about as fast as the refresh the newest one's too, whether it came
    // sooner or not, so that its paints keep their place after its arrivals.
    Spans zones;
    // Those of the channels about as fast as the refresh on the circle of
    // `interval` (phase, length), for the choice of their paints' gap.
    Spans circle;
    double interval = kInfinity;

    // Whether t lies outside every zone (their edges are free).
    bool Free(double t) const;
    // How long a paint at t stays clear of the zones after it.
    double ClearAfter(double t) const;
    // The end of the last zone (minus infinity: none).
    double LastEnd() const;
    // On the circle: how long a paint at t stays clear of the keep-outs
    // after it (the interval at most), and how far t lies inside them (0:
    // outside).
    double ClearAround(double t) const;
    double Inside(double t) const;
};
// The keep-outs of the channels paced by the refresh; those on the circle
// only where a channel about as fast as the refresh waits (nearInterval).
void FindKeepOuts(const Channels& channels, double refresh, double nearInterval, KeepOuts& keepOuts);

// --- The times a paint may take ---

// The deadline (not before start), start (the refresh's bound from now, not
// before the first waiting picture), planned (the refresh's bound from the
// last paint), the latest and the zones' edges.
void CandidateTimes(const Waiting& waiting, double start, double planned, const KeepOuts& keepOuts,
                    std::vector<double>& candidates);
// The first candidate at or after `after` that is clear of the zones.
double FirstFree(const std::vector<double>& candidates, const KeepOuts& keepOuts, double after);

// --- Beside the channels about as fast as the refresh ---

// Such a channel has its paints a refresh apart, and they cannot come
// earlier than its last ones: painted late in the gap before its next
// picture, a paint that starts that little late loses the picture. So while
// such a channel waits, the paint goes at the first free time the refresh
// allows, just after the arrivals before it (its keep-out's end, even when
// the picture came sooner), and a display thread that comes late has the
// whole gap up to the next arrival. The gaps are judged on the circle of
// the interval, so that each look within it judges alike and the paint's
// place is kept. Infinity where no such channel waits.
double BesideNearRefresh(const KeepOuts& keepOuts, const std::vector<double>& candidates, const Waiting& waiting,
                         double start, double planned, double margin);
// The time the paint's gap is judged from: past any keep-out that early
// lies in on the circle (which takes one interval for all such channels,
// theirs differing by a little).
double JudgedFrom(const KeepOuts& keepOuts, double early);
// The move once: where the paint's gap (clearance, judged from judged) is
// narrower than the margin, the start of a gap within the next interval at
// least twice as wide and wider by kMarginMs (the widest such, the last
// keep-out's on a tie), beyond the paint's own gap and not before start.
// The waiting pictures of the channels passed over are lost then; a gap
// about as wide stays, so that the paints do not wander from gap to gap.
// Infinity where the gap is wide enough or none is wider.
double MoveOnce(const KeepOuts& keepOuts, double judged, double clearance, double start, double margin);
// Whether the keep-outs leave no free time at all: the first free time due
// lies past the latest and past the last keep-out, intervals later (the
// channels' arrivals, each with its jitter, fill the interval). Waiting for
// it would lose a picture of every channel each interval until then, and no
// place is clear of the arrivals anyway: the paint goes at start instead.
bool IntervalFilled(const KeepOuts& keepOuts, double due, double latest);

// --- The gap between the arrivals ---

// Where a paint between from and until (before the first waiting picture's
// successor) goes clear of the channels' arrivals: the start of the latest
// gap between them that leaves the margin before the next arrival, else of
// the latest about as wide as the widest; infinity when there is no gap.
// At its gap's start, just after the arrivals before it, a paint shows the
// pictures of every channel that arrived meanwhile, and a display thread
// that comes late has the whole gap before the next arrival. windows and
// gaps are workspace.
double GapStart(const Channels& channels, double refresh, double margin, const KeepOuts& keepOuts, double from,
                double until, Spans& windows, Spans& gaps);
// The arrivals that bound the gaps, sorted: the zones, every arrival of a
// channel paced by the refresh to come before until (jitter and kSafetyMs
// included) and ending after from, and the newest picture of such a channel
// that came between from and until (asked after the paint, the paint was
// due when the last of them came).
void ArrivalWindows(const Channels& channels, double refresh, const KeepOuts& keepOuts, double from, double until,
                    Spans& windows);
// The free gaps between sorted windows from from to until, in time order
// (begin, width).
void FreeGaps(const Spans& windows, double from, double until, Spans& gaps);
// The start of the latest gap at least the margin wide, else of the latest
// one within kMarginMs of the widest (an earlier paint shows fewer pictures
// and brings the next one sooner); infinity when there is none.
double LatestWideGap(const Spans& gaps, double margin);

// --- As late as is safe ---

// Where no gap takes the paint: the latest free candidate by the deadline;
// else the first free one up to the latest; else (the waiting pictures
// cannot all be shown clear of the keep-outs: the paints have come to lie
// among the channels' arrivals) the free one before the longest clear time,
// where the paints are apart from the arrivals again; else the deadline.
double AsLateAsSafe(const std::vector<double>& candidates, const KeepOuts& keepOuts, const Waiting& waiting,
                    double start);

// --- A plan kept against a later arrival ---

// A paint planned already, still ahead of now, keeps its time where the new
// one (due) would leave more of the waiting pictures to be replaced before
// it (a channel's arrival came later than its measure so far, and its
// keep-out moved over the plan): each is lost for certain, against a
// keep-out's chance of a loss.
double KeepPlan(const Channels& channels, double refresh, double now, double planned, double due);

// --- Other changes ---

// When another change (texts, levels, the border's pulse) is due: within
// kSlowIntervalMs of the last paint; within twice that while a channel
// whose pictures come within the slow interval (a channel at 25 counts)
// still sends them, so that the change rides on the next picture's paint
// and a paint of its own does not stand in the pictures' way. Not before
// the change.
double OtherChangeDue(const Channels& channels, double otherSince, double lastPaint);

// DueAt's workspace, kept to spare allocations.
struct Workspace {
    KeepOuts keepOuts;
    std::vector<double> candidates;
    Spans windows;
    Spans gaps;
};

}  // namespace bc::paint_plan

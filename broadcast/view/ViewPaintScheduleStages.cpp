/*
 * Picks the time of a display's next paint from what is measured of each channel's arrivals, in
 * milliseconds on one time line. The waiting pictures are first reduced to a few bounds, and the
 * expected arrivals to spans a paint should avoid; the later stages then choose among candidate
 * times or free gaps. The functions keep no state of their own: results travel in Waiting,
 * KeepOuts and vectors that the caller hands in and that are refilled on each use. Infinity means
 * "no such time", so minimums need no special case.
 */
#include "broadcast/view/ViewPaintScheduleStages.h"

#include <algorithm>
#include <cmath>

namespace bc::paint_plan {

bool PacedByRefresh(const Channel& channel, double refresh)
{
    // With a refresh of 20 the bound is 19.98: an interval of 19.99 is paced by the refresh, 19.9
    // is not, and neither is 0 (unmeasured).
    return channel.interval > 0.0 && channel.interval >= refresh * kRefreshLikeFraction;
}

bool NearRefresh(const Channel& channel, double refresh)
{
    // The difference may be slightly negative here. With a refresh of 20, intervals from 19.98 up
    // to but not including 21.5 count as near.
    return PacedByRefresh(channel, refresh) && channel.interval - refresh < kMarginMs;
}

double Phase(double t, double interval)
{
    // fmod keeps the sign of t, so a negative time needs one interval added: -3 on an interval of
    // 20 becomes 17. The interval must be above 0, as fmod by 0 gives no number.
    const double phase = std::fmod(t, interval);
    return phase < 0.0 ? phase + interval : phase;
}

int ReplacedBefore(const Channels& channels, double refresh, double t)
{
    int replaced = 0;
    for (const Channel& channel : channels)
        if (channel.waiting && PacedByRefresh(channel, refresh) && channel.nextArrival - kSafetyMs < t)
            ++replaced;
    return replaced;
}

double Deadline(const Channel& channel, double refresh, double margin)
{
    // This compares with the plain refresh, without kRefreshLikeFraction: a channel a hair faster
    // is still paced by the refresh, yet its picture is due at once.
    if (channel.interval <= 0.0 || channel.interval < refresh)
        return channel.lastSeen;
    // A channel about as fast as the refresh has its paints tied to its
    // arrivals (its keep-outs), so the margin moves its paint earlier only
    // within what its interval leaves beyond the refresh.
    const double room = std::min(channel.interval / 3.0, channel.interval - refresh);
    // With a refresh of 20 and a margin of 10, an interval of 40 has room 13.3 and moves by the
    // full 10; an interval of 21 has room 1, raised to kMarginMs, and moves by 1.5.
    const double moved = std::min(margin, std::max(kMarginMs, room));
    return std::max(channel.lastSeen, channel.nextArrival - moved);
}

bool PlanCame(double now, double planned, bool somethingWaits)
{
    // Both ends count: for a plan at 100, looks from 100 to 108 keep it, and one at 108.1 does
    // not.
    return now >= planned && now - planned <= kMaxLatenessMs && somethingWaits;
}

Waiting WhatWaits(const Channels& channels, double refresh, double margin)
{
    // Where no channel waits, every field stays infinite.
    Waiting waiting;
    for (const Channel& channel : channels) {
        if (!channel.waiting)
            continue;
        waiting.deadline = std::min(waiting.deadline, Deadline(channel, refresh, margin));
        // Unlike the deadline, this bound ignores the margin: it stays kSafetyMs before the next
        // arrival however late the display tends to be.
        waiting.latest = std::min(waiting.latest, PacedByRefresh(channel, refresh) ? channel.nextArrival - kSafetyMs
                                                                                   : channel.lastSeen);
        waiting.since = std::min(waiting.since, channel.lastSeen);
        if (NearRefresh(channel, refresh))
            waiting.nearInterval = std::min(waiting.nearInterval, channel.interval);
    }
    return waiting;
}

bool KeepOuts::Free(double t) const
{
    // The comparisons are strict because zone edges are themselves candidate times; were edges
    // inside, no paint could go right after an arrival's zone.
    for (const auto& zone : zones)
        if (t > zone.first && t < zone.second)
            return false;
    return true;
}

double KeepOuts::ClearAfter(double t) const
{
    double gap = kInfinity;
    // A zone that already holds t is not seen here, so the result means something only for a free
    // t; AsLateAsSafe tests Free first.
    for (const auto& zone : zones)
        if (zone.first >= t)
            gap = std::min(gap, zone.first - t);
    return gap;
}

double KeepOuts::LastEnd() const
{
    double end = -kInfinity;
    for (const auto& zone : zones)
        end = std::max(end, zone.second);
    return end;
}

double KeepOuts::ClearAround(double t) const
{
    double gap = interval;
    // The phase wraps past the end of the circle: with an interval of 20, t at 15 and a keep-out
    // beginning at 2, the clear time is 7. Without keep-outs it is the whole interval.
    for (const auto& zone : circle)
        gap = std::min(gap, Phase(zone.first - t, interval));
    return gap;
}

double KeepOuts::Inside(double t) const
{
    double depth = 0.0;
    for (const auto& zone : circle) {
        const double into = Phase(t - zone.first, interval);
        // The depth is the time left until the keep-out ends, so t plus the depth is out of it. On
        // an interval of 20, a keep-out at 18 of length 5 gives depth 2 for t = 21.
        if (into > 0.0 && into < zone.second)
            depth = std::max(depth, zone.second - into);
    }
    return depth;
}

void FindKeepOuts(const Channels& channels, double refresh, double nearInterval, KeepOuts& keepOuts)
{
    keepOuts.zones.clear();
    keepOuts.circle.clear();
    keepOuts.interval = nearInterval;
    for (const Channel& channel : channels) {
        if (!PacedByRefresh(channel, refresh))
            continue;
        // From the last time from which the paint a refresh later still
        // comes before the picture, to its latest arrival; none where the
        // interval leaves more than the jitter beyond the refresh.
        const double slack = std::max(0.0, channel.interval - refresh);
        const double from = channel.nextArrival - kSafetyMs + slack;
        const double to = channel.nextArrival + channel.jitter + kSafetyMs;
        // With a refresh of 20, the next arrival at 100 and jitter 1, an interval of 20.2 gives
        // 99.7 to 101.5. An interval of 40 puts from at 119.5, past to, and gives no keep-out.
        if (!(from < to))
            continue;
        if (NearRefresh(channel, refresh)) {
            keepOuts.zones.emplace_back(from - channel.interval, to - channel.interval);
            if (nearInterval < kInfinity)
                keepOuts.circle.emplace_back(Phase(from, nearInterval), to - from);
        }
        // Zones are stored channel by channel, not by time, and may overlap; code that needs them
        // in order must sort them, as ArrivalWindows does.
        keepOuts.zones.emplace_back(from, to);
        keepOuts.zones.emplace_back(from + channel.interval, to + channel.interval);
    }
}

void CandidateTimes(const Waiting& waiting, double start, double planned, const KeepOuts& keepOuts,
                    std::vector<double>& candidates)
{
    candidates.assign({std::max(waiting.deadline, start), start, planned, waiting.latest});
    for (const auto& zone : keepOuts.zones) {
        candidates.push_back(zone.first);
        candidates.push_back(zone.second);
    }
}

double FirstFree(const std::vector<double>& candidates, const KeepOuts& keepOuts, double after)
{
    double first = kInfinity;
    for (const double t : candidates)
        if (t >= after && t < first && keepOuts.Free(t))
            first = t;
    return first;
}

double JudgedFrom(const KeepOuts& keepOuts, double early)
{
    double judged = early;
    // Leaving one keep-out can land in another, so this repeats, at most once per keep-out, which
    // ends it even where they cover the whole circle. On an interval of 20 with keep-outs (2, 4)
    // and (5, 6), 3 goes to 6, then 11.
    for (size_t k = 0; k < keepOuts.circle.size() && judged < kInfinity; ++k) {
        const double depth = keepOuts.Inside(judged);
        if (depth <= 0.0)
            break;
        judged += depth;
    }
    return judged;
}

double MoveOnce(const KeepOuts& keepOuts, double judged, double clearance, double start, double margin)
{
    if (!(clearance < margin))
        return kInfinity;
    double wider = kInfinity;
    // Example: interval 20, margin 4, keep-outs (0, 3) and (5, 4). Judged at 3, the clearance is
    // 2, so a gap must be at least 5.5 wide; the one from 9 has 11, and the paint moves to 9 if
    // start allows.
    double widest = 2.0 * clearance + kMarginMs;
    for (const auto& zone : keepOuts.circle) {
        const double end = zone.first + zone.second;
        // An end covered by another keep-out begins no gap.
        if (keepOuts.Inside(end) > 0.0)
            continue;
        // The next time at the gap's start: beyond the paint's own gap, and
        // not passed yet.
        const double at = judged + Phase(end - judged, keepOuts.interval);
        const double gap = keepOuts.ClearAround(end);
        if (gap >= widest && at > judged + clearance && at >= start) {
            widest = gap;
            wider = at;
        }
    }
    return wider;
}

bool IntervalFilled(const KeepOuts& keepOuts, double due, double latest)
{
    // An infinite due, no free candidate at all, passes this test too when latest is finite.
    return due > latest && due >= keepOuts.LastEnd();
}

double BesideNearRefresh(const KeepOuts& keepOuts, const std::vector<double>& candidates, const Waiting& waiting,
                         double start, double planned, double margin)
{
    if (!(waiting.nearInterval < kInfinity))
        return kInfinity;
    const double early = FirstFree(candidates, keepOuts, planned);
    // The paint's gap as planned: a late look at it makes it no narrower.
    const double judged = JudgedFrom(keepOuts, early);
    // Without a free time from planned on, the clearance counts as the whole interval, so a margin
    // no larger than that asks for no move.
    const double clearance = early < kInfinity ? keepOuts.ClearAround(judged) : keepOuts.interval;
    const double wider = MoveOnce(keepOuts, judged, clearance, start, margin);
    if (wider < kInfinity)
        return wider;
    // Where no free time is left before a waiting picture's replacement,
    // the paints lie among the arrivals: the first free time is after them,
    // and one picture is lost there once; the paints then follow the
    // channels from there.
    const double due = FirstFree(candidates, keepOuts, start);
    return IntervalFilled(keepOuts, due, waiting.latest) ? start : due;
}

void ArrivalWindows(const Channels& channels, double refresh, const KeepOuts& keepOuts, double from, double until,
                    Spans& windows)
{
    windows.assign(keepOuts.zones.begin(), keepOuts.zones.end());
    for (const Channel& channel : channels) {
        if (!PacedByRefresh(channel, refresh))
            continue;
        // This window has no width, yet it splits a gap, so that a gap can begin exactly at that
        // arrival.
        if (channel.lastSeen > from && channel.lastSeen < until)
            windows.emplace_back(channel.lastSeen, channel.lastSeen);
        // PacedByRefresh guarantees an interval above 0, so the loop advances; until must be
        // finite for it to end.
        for (double at = channel.nextArrival; at - kSafetyMs < until; at += channel.interval)
            if (at + channel.jitter + kSafetyMs > from)
                windows.emplace_back(at - kSafetyMs, at + channel.jitter + kSafetyMs);
    }
    std::sort(windows.begin(), windows.end());
}

void FreeGaps(const Spans& windows, double from, double until, Spans& gaps)
{
    gaps.clear();
    auto gap = [&](double begin, double end) {
        const double width = std::min(end, until) - begin;
        if (width > 0.0)
            gaps.emplace_back(begin, width);
    };
    // The cursor is the end of the time covered so far, which merges overlapping windows. From 0
    // until 20, windows (2, 5), (4, 8) and (12, 12) leave gaps (0, 2), (8, 4) and (12, 8).
    double cursor = from;
    for (const auto& window : windows) {
        if (cursor >= until)
            break;
        if (window.second <= cursor)
            continue;
        if (window.first > cursor)
            gap(cursor, window.first);
        cursor = std::max(cursor, window.second);
    }
    if (cursor < until)
        gap(cursor, until);
}

double LatestWideGap(const Spans& gaps, double margin)
{
    double widest = 0.0;
    for (const auto& free : gaps)
        widest = std::max(widest, free.second);
    // With margin 10 and widths 8, 7 and 3 in time order, 6.5 is enough, and the gap of 7 is taken
    // as the latest.
    const double enough = std::min(margin, widest - kMarginMs);
    for (auto free = gaps.rbegin(); free != gaps.rend(); ++free)
        if (free->second >= enough)
            return free->first;
    return kInfinity;
}

double GapStart(const Channels& channels, double refresh, double margin, const KeepOuts& keepOuts, double from,
                double until, Spans& windows, Spans& gaps)
{
    if (!(until > from))
        return kInfinity;
    ArrivalWindows(channels, refresh, keepOuts, from, until, windows);
    FreeGaps(windows, from, until, gaps);
    return LatestWideGap(gaps, margin);
}

double AsLateAsSafe(const std::vector<double>& candidates, const KeepOuts& keepOuts, const Waiting& waiting,
                    double start)
{
    const double byDeadline = std::max(waiting.deadline, start);
    // One pass collects all three fallbacks. jumpGap starts below 0 so that a free time with no
    // clear time after it still counts.
    double best = -kInfinity, later = kInfinity, jump = kInfinity, jumpGap = -1.0;
    for (const double t : candidates) {
        if (t < start || !keepOuts.Free(t))
            continue;
        if (t <= byDeadline)
            best = std::max(best, t);
        else if (t <= waiting.latest)
            later = std::min(later, t);
        const double gap = keepOuts.ClearAfter(t);
        if (gap > jumpGap || (gap == jumpGap && t < jump)) {
            jump = t;
            jumpGap = gap;
        }
    }
    return best > -kInfinity ? best : later < kInfinity ? later : jump < kInfinity ? jump : byDeadline;
}

bool WaitingLosesPictures(const Channels& channels, double refresh, double sooner, double later)
{
    return ReplacedBefore(channels, refresh, later) > ReplacedBefore(channels, refresh, sooner);
}

double KeepPlan(const Channels& channels, double refresh, double now, double planned, double due)
{
    // With a waiting picture whose successor is expected at 100, a plan at 98 beats a due of 103,
    // which would lose it. With equal losses the new time wins.
    return now < planned && planned < due && WaitingLosesPictures(channels, refresh, planned, due) ? planned : due;
}

double OtherChangeDue(const Channels& channels, double otherSince, double lastPaint)
{
    const double slow = static_cast<double>(kSlowIntervalMs);
    double wait = slow;
    // One such channel is enough, and more do not add up. After a paint at 1000, a change from
    // 1010 is due at 1040, or at 1080 while a channel at interval 40 still sends.
    for (const Channel& channel : channels)
        if (channel.interval > 0.0 && channel.interval < slow + kMarginMs &&
            channel.nextArrival + channel.interval > otherSince)
            wait = 2.0 * slow;
    return std::max(otherSince, lastPaint + wait);
}

}  // namespace bc::paint_plan

#include "broadcast/view/ViewPaintSchedule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bc {

ViewPaintSchedule::Channel* ViewPaintSchedule::Find(std::uint64_t key)
{
    for (Channel& channel : mChannels)
        if (channel.key == key)
            return &channel;
    return nullptr;
}

const ViewPaintSchedule::Channel* ViewPaintSchedule::Find(std::uint64_t key) const
{
    for (const Channel& channel : mChannels)
        if (channel.key == key)
            return &channel;
    return nullptr;
}

void ViewPaintSchedule::PictureSeen(std::uint64_t key, std::int64_t sequence, double arrivedAt)
{
    Channel* channel = Find(key);
    if (!channel) {
        mChannels.push_back(Channel());
        channel = &mChannels.back();
        channel->key = key;
    }
    if (channel->lastSeen > -1.0e17 && channel->count > 0 && sequence == channel->lastSequence)
        return;
    bool restart = channel->count > 0 && sequence < channel->lastSequence;  // another pool
    if (channel->count > 0 && !restart) {
        // A pause of the stream (lost, stalled) or a picture lost on the way
        // is no picture interval.
        const double step = (arrivedAt - channel->lastSeen) / static_cast<double>(sequence - channel->lastSequence);
        restart = step > 1000.0 || (channel->interval > 0.0 && step > 1.5 * channel->interval);
    }
    if (restart) {
        channel->count = 0;
        channel->first = 0;
        channel->interval = 0.0;
    }
    if (channel->count == Sightings) {
        channel->first = (channel->first + 1) % Sightings;
        --channel->count;
    }
    const int slot = (channel->first + channel->count) % Sightings;
    channel->seenAt[slot] = arrivedAt;
    channel->sequences[slot] = sequence;
    ++channel->count;
    channel->lastSeen = arrivedAt;
    channel->lastSequence = sequence;
    channel->waiting = true;
    Measure(*channel);
}

void ViewPaintSchedule::Measure(Channel& channel)
{
    if (channel.count < MinSightings) {
        channel.interval = 0.0;
        return;
    }
    // The interval: the slope of the least-squares line through the
    // arrivals over their sequence numbers (steadier than the time from the
    // oldest to the newest, which moves with the jitter of both).
    double meanX = 0.0, meanY = 0.0;
    for (int k = 0; k < channel.count; ++k) {
        const int slot = (channel.first + k) % Sightings;
        meanX += static_cast<double>(channel.sequences[slot] - channel.lastSequence);
        meanY += channel.seenAt[slot] - channel.lastSeen;
    }
    meanX /= channel.count;
    meanY /= channel.count;
    double sxy = 0.0, sxx = 0.0;
    for (int k = 0; k < channel.count; ++k) {
        const int slot = (channel.first + k) % Sightings;
        const double x = static_cast<double>(channel.sequences[slot] - channel.lastSequence) - meanX;
        sxy += x * (channel.seenAt[slot] - channel.lastSeen - meanY);
        sxx += x * x;
    }
    if (sxx <= 0.0 || sxy <= 0.0)
        return;
    channel.interval = sxy / sxx;
    // Each arrival's lateness against the line of the interval: the
    // earliest is the line the pictures come on at the soonest, the spread
    // their jitter.
    double earliest = std::numeric_limits<double>::infinity();
    double latest = -earliest;
    for (int k = 0; k < channel.count; ++k) {
        const int slot = (channel.first + k) % Sightings;
        const double offset = channel.seenAt[slot] - static_cast<double>(channel.sequences[slot] -
                                                                         channel.lastSequence) *
                                                         channel.interval;
        earliest = std::min(earliest, offset);
        latest = std::max(latest, offset);
    }
    channel.nextArrival = earliest + channel.interval;
    // A jitter beyond a third of the interval is no steady stream's; the
    // keep-out before its pictures stays within that.
    channel.jitter = std::min(latest - earliest, channel.interval / 3.0);
}

double ViewPaintSchedule::Deadline(const Channel& channel) const
{
    // Unmeasured, or faster than the refresh (it cannot have every picture
    // shown): as soon as possible. Measured: before the next picture can
    // come, but not before this one came. The display's lateness moves the
    // paint earlier only within what the interval leaves beyond the refresh
    // (a channel about as fast as the refresh has its paints tied to its
    // arrivals, the keep-outs below), and by a third of the interval at most.
    if (channel.interval <= 0.0 || channel.interval < mRefresh)
        return channel.lastSeen;
    const double room = std::min(channel.interval / 3.0, channel.interval - mRefresh);
    const double margin = std::min(Margin(), std::max(kMarginMs, room));
    return std::max(channel.lastSeen, channel.nextArrival - margin);
}

double ViewPaintSchedule::Phase(double t, double interval)
{
    const double phase = std::fmod(t, interval);
    return phase < 0.0 ? phase + interval : phase;
}

bool ViewPaintSchedule::PacedByRefresh(const Channel& channel) const
{
    return channel.interval > 0.0 && channel.interval >= mRefresh * kRefreshLikeFraction;
}

bool ViewPaintSchedule::NearRefresh(const Channel& channel) const
{
    return PacedByRefresh(channel) && channel.interval - mRefresh < kMarginMs;
}

double ViewPaintSchedule::Margin() const
{
    return kMarginMs + mLatenessPeak;
}

void ViewPaintSchedule::Forget(std::uint64_t key)
{
    mChannels.erase(std::remove_if(mChannels.begin(), mChannels.end(),
                                   [key](const Channel& channel) { return channel.key == key; }),
                    mChannels.end());
}

void ViewPaintSchedule::OtherChange(double now)
{
    if (!mOtherWaiting) {
        mOtherWaiting = true;
        mOtherSince = now;
    }
}

double ViewPaintSchedule::IntervalOf(std::uint64_t key) const
{
    const Channel* channel = Find(key);
    return channel ? channel->interval : 0.0;
}

double ViewPaintSchedule::NextArrivalOf(std::uint64_t key) const
{
    const Channel* channel = Find(key);
    return channel && channel->interval > 0.0 ? channel->nextArrival : std::numeric_limits<double>::infinity();
}

double ViewPaintSchedule::JitterOf(std::uint64_t key) const
{
    const Channel* channel = Find(key);
    return channel && channel->interval > 0.0 ? channel->jitter : 0.0;
}

double ViewPaintSchedule::FastestInterval() const
{
    double fastest = 0.0;
    for (const Channel& channel : mChannels)
        if (channel.interval > 0.0 && (fastest == 0.0 || channel.interval < fastest))
            fastest = channel.interval;
    return fastest;
}

int ViewPaintSchedule::ReplacedBefore(double t) const
{
    int replaced = 0;
    for (const Channel& channel : mChannels)
        if (channel.waiting && PacedByRefresh(channel) && channel.nextArrival - kSafetyMs < t)
            ++replaced;
    return replaced;
}

bool ViewPaintSchedule::PicturesWaiting() const
{
    for (const Channel& channel : mChannels)
        if (channel.waiting)
            return true;
    return false;
}

double ViewPaintSchedule::LastPaint() const
{
    return mLastPaint;
}

double ViewPaintSchedule::DueAt() const
{
    return DueAt(-std::numeric_limits<double>::infinity());
}

bool ViewPaintSchedule::IsDue(double now) const
{
    return DueAt(now) <= now;
}

double ViewPaintSchedule::GapStart(double from, double until) const
{
    if (!(until > from))
        return std::numeric_limits<double>::infinity();
    // The arrivals of every channel the refresh paces: those to come, jitter
    // and kSafetyMs included, up to the time the paint must come by, and
    // those that came since from; the keep-outs of the channels about as fast as the refresh
    // (mZones) besides.
    std::vector<std::pair<double, double>>& windows = mWindows;
    windows.assign(mZones.begin(), mZones.end());
    for (const Channel& channel : mChannels) {
        if (!PacedByRefresh(channel))
            continue;
        // A picture that came already ends the gap before it: asked after
        // the paint, the paint was due when the last of them came.
        if (channel.lastSeen > from && channel.lastSeen < until)
            windows.emplace_back(channel.lastSeen, channel.lastSeen);
        for (double at = channel.nextArrival; at - kSafetyMs < until; at += channel.interval)
            if (at + channel.jitter + kSafetyMs > from)
                windows.emplace_back(at - kSafetyMs, at + channel.jitter + kSafetyMs);
    }
    std::sort(windows.begin(), windows.end());
    // The free gaps between them, in time order: the paint goes at the start
    // of the latest one that leaves the margin before the next arrival (a
    // paint in a gap shows the same pictures wherever it lies in it, and at
    // its start it may come as late as the gap is wide), else at the start
    // of the latest one about as wide as the widest (within kMarginMs: an
    // earlier paint shows fewer pictures and brings the next one sooner).
    std::vector<std::pair<double, double>>& gaps = mGaps;
    gaps.clear();
    auto gap = [&](double begin, double end) {
        const double width = std::min(end, until) - begin;
        if (width > 0.0)
            gaps.emplace_back(begin, width);
    };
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
    double widest = 0.0;
    for (const auto& free : gaps)
        widest = std::max(widest, free.second);
    const double enough = std::min(Margin(), widest - kMarginMs);
    for (auto free = gaps.rbegin(); free != gaps.rend(); ++free)
        if (free->second >= enough)
            return free->first;
    return std::numeric_limits<double>::infinity();
}

double ViewPaintSchedule::DueAt(double now) const
{
    const double earliest = std::max(mLastPaint + mRefresh, now);
    if (mUrgent)
        return earliest;
    // A paint planned for a time that has come is due now, whatever arrived
    // meanwhile: the display's thread woke a little late, or the time lay
    // at the edge of a keep-out. Planned again from now, the paint could
    // move past the next arrivals, an interval on, and every channel whose
    // next picture came meanwhile would lose the one that waited. A plan
    // older than kMaxLatenessMs (the display was not painted meanwhile) is
    // no measure of this paint and is made anew.
    if (now >= mPlanned && now - mPlanned <= kMaxLatenessMs && (PicturesWaiting() || mOtherWaiting))
        return earliest;
    const double infinity = std::numeric_limits<double>::infinity();
    // The waiting pictures' deadline (as late as is safe), the latest a
    // paint may come for them at all (before the next picture of their
    // channel can arrive), when the first of them came (no paint for them
    // is due before: asked after the paint, the schedule says when it was
    // due), and the interval of the fastest waiting channel about as fast
    // as the refresh.
    double deadline = infinity;
    double latest = infinity;
    double since = infinity;
    double nearInterval = infinity;
    for (const Channel& channel : mChannels) {
        if (!channel.waiting)
            continue;
        deadline = std::min(deadline, Deadline(channel));
        latest = std::min(latest, PacedByRefresh(channel) ? channel.nextArrival - kSafetyMs : channel.lastSeen);
        since = std::min(since, channel.lastSeen);
        if (NearRefresh(channel))
            nearInterval = std::min(nearInterval, channel.interval);
    }
    double due = infinity;
    if (deadline < infinity) {
        const double start = std::max(earliest, since);
        // The keep-outs: around each channel's next picture, from the last
        // time from which the paint after this one (a refresh later) still
        // comes before that channel's deadline, to its latest arrival. A
        // paint there could miss the picture and leave the next paint too
        // late for it. Only channels about as fast as the refresh have one.
        std::vector<std::pair<double, double>>& zones = mZones;
        zones.clear();
        // The same keep-outs of the channels about as fast as the refresh
        // on the circle of their interval (start and length), for the
        // choice of their paints' gap below.
        mCircle.clear();
        for (const Channel& channel : mChannels) {
            if (!PacedByRefresh(channel))
                continue;
            const double slack = std::max(0.0, channel.interval - mRefresh);
            const double from = channel.nextArrival - kSafetyMs + slack;
            const double to = channel.nextArrival + channel.jitter + kSafetyMs;
            // This picture's and the next one's, so that the gaps between
            // them show over a whole interval; for a channel about as fast
            // as the refresh the newest one's too, whether it came sooner or
            // not, so that its paints keep their place after its arrivals.
            if (from < to) {
                if (NearRefresh(channel)) {
                    zones.emplace_back(from - channel.interval, to - channel.interval);
                    if (nearInterval < infinity)
                        mCircle.emplace_back(Phase(from, nearInterval), to - from);
                }
                zones.emplace_back(from, to);
                zones.emplace_back(from + channel.interval, to + channel.interval);
            }
        }
        auto free = [&](double t) {
            for (const auto& zone : zones)
                if (t > zone.first && t < zone.second)
                    return false;
            return true;
        };
        // How long a paint at t stays clear of the keep-outs after it.
        auto clear = [&](double t) {
            double gap = infinity;
            for (const auto& zone : zones)
                if (zone.first >= t)
                    gap = std::min(gap, zone.first - t);
            return gap;
        };
        // The times a paint may take: the deadline, the refresh's bound (as
        // planned from the last paint, and from now), the latest, and the
        // keep-outs' edges.
        const double planned = std::max(mLastPaint + mRefresh, since);
        std::vector<double>& candidates = mCandidates;
        candidates.assign({std::max(deadline, start), start, planned, latest});
        for (const auto& zone : zones) {
            candidates.push_back(zone.first);
            candidates.push_back(zone.second);
        }
        auto firstFree = [&](double after) {
            double first = infinity;
            for (const double t : candidates)
                if (t >= after && t < first && free(t))
                    first = t;
            return first;
        };
        if (nearInterval < infinity) {
            // A channel about as fast as the refresh has its paints a
            // refresh apart, and they cannot come earlier than its last ones
            // (its interval leaves less than kMarginMs beyond the refresh):
            // painted late in the gap before its next picture, a paint that
            // starts that little late loses the picture. So while such a
            // channel waits, the paint goes at the first free time the
            // refresh allows, just after the arrivals before it, and a
            // display thread that comes late has the whole gap up to the
            // next arrival. Where that gap (as planned: a late look at it
            // makes it no narrower) is narrower than the margin and another
            // within the next interval is at least twice as wide and wider
            // by kMarginMs, the paints move there once (the waiting pictures
            // of the channels passed over are lost then); a gap about as
            // wide stays, so that the paints do not wander from gap to gap.
            const double early = firstFree(planned);
            // The gaps are judged on the circle of the interval, from every
            // such channel's arrival line and jitter, whichever of their
            // pictures came already: so the paint's place is judged the same
            // at each look within the interval, and kept.
            const std::vector<std::pair<double, double>>& circle = mCircle;
            auto clearAround = [&](double t) {
                double gap = nearInterval;
                for (const auto& zone : circle)
                    gap = std::min(gap, Phase(zone.first - t, nearInterval));
                return gap;
            };
            // How far t lies inside the keep-outs around it (0: outside).
            auto inside = [&](double t) {
                double depth = 0.0;
                for (const auto& zone : circle) {
                    const double into = Phase(t - zone.first, nearInterval);
                    if (into > 0.0 && into < zone.second)
                        depth = std::max(depth, zone.second - into);
                }
                return depth;
            };
            // The paint's gap is judged from its start: past any keep-out
            // the paint lies in on the circle (which takes one interval for
            // all such channels, theirs differing by a little).
            double judged = early;
            for (size_t k = 0; k < circle.size() && judged < infinity; ++k) {
                const double depth = inside(judged);
                if (depth <= 0.0)
                    break;
                judged += depth;
            }
            const double clearance = early < infinity ? clearAround(judged) : nearInterval;
            double wider = infinity;
            if (clearance < Margin()) {
                double widest = 2.0 * clearance + kMarginMs;
                for (const auto& zone : circle) {
                    const double end = zone.first + zone.second;
                    if (inside(end) > 0.0)
                        continue;
                    // The next time at the gap's start: beyond the paint's
                    // own gap, and not passed yet.
                    const double at = judged + Phase(end - judged, nearInterval);
                    const double gap = clearAround(end);
                    if (gap >= widest && at > judged + clearance && at >= start) {
                        widest = gap;
                        wider = at;
                    }
                }
            }
            // (Where no free time is left before a waiting picture's
            // replacement, the paints lie among the arrivals: the first free
            // time is after them, and one picture is lost there once.)
            due = wider < infinity ? wider : firstFree(start);
            // Where the keep-outs leave no free time at all (the channels'
            // arrivals, each with its jitter, fill the interval: many
            // channels of their own phases whose pictures come several
            // milliseconds late now and then), the first free time is only
            // past the last keep-out, intervals later: waiting for it would
            // lose a picture of every channel each interval until then, and
            // no place is clear of the arrivals anyway. The paint then goes
            // as soon as the refresh allows, showing what waits.
            if (wider == infinity && due > latest) {
                double keptOut = -infinity;
                for (const auto& zone : zones)
                    keptOut = std::max(keptOut, zone.second);
                if (due >= keptOut)
                    due = start;
            }
        }
        if (due == infinity)
            due = GapStart(start, latest);
        if (due == infinity) {
            // As late as is safe: the latest free time by the deadline; else
            // the first free one up to the latest; else (the waiting
            // pictures cannot all be shown clear of the keep-outs: the
            // paints have come to lie among the channels' arrivals) the free
            // time before the longest gap, where the paints are apart from
            // the arrivals again.
            double best = -infinity, later = infinity, jump = infinity, jumpGap = -1.0;
            for (const double t : candidates) {
                if (t < start || !free(t))
                    continue;
                if (t <= std::max(deadline, start))
                    best = std::max(best, t);
                else if (t <= latest)
                    later = std::min(later, t);
                const double gap = clear(t);
                if (gap > jumpGap || (gap == jumpGap && t < jump)) {
                    jump = t;
                    jumpGap = gap;
                }
            }
            due = best > -infinity ? best
                  : later < infinity ? later
                  : jump < infinity ? jump
                                    : std::max(deadline, start);
        }
        // A paint planned already, still ahead, keeps its time where the
        // new one would leave more of the waiting pictures to be replaced
        // before it (a channel's arrival came later than its measure so
        // far, and its keep-out moved over the plan): each is lost for
        // certain, against a keep-out's chance of a loss.
        if (now < mPlanned && mPlanned < due && ReplacedBefore(due) > ReplacedBefore(mPlanned))
            due = mPlanned;
    }
    if (mOtherWaiting) {
        // Another change rides on the next picture's paint while a channel
        // paints within the slow interval anyway: a paint of its own would
        // stand in the pictures' way (a channel at 25, whose pictures come
        // every 40 ms, counts). Otherwise (or when the pictures stop) it is
        // painted within the slow interval.
        const double slow = static_cast<double>(SlowIntervalMs);
        double wait = slow;
        for (const Channel& channel : mChannels)
            if (channel.interval > 0.0 && channel.interval < slow + kMarginMs &&
                channel.nextArrival + channel.interval > mOtherSince)
                wait = 2.0 * slow;
        due = std::min(due, std::max(mOtherSince, mLastPaint + wait));
    }
    return std::max(due, mLastPaint + mRefresh);
}

double ViewPaintSchedule::Plan(double now)
{
    const double due = DueAt(now);
    if (due > now) {
        // The display comes after the time the paint was due (its thread
        // was busy, the paint before ran long): the paint goes now, counted
        // from when it was due (at most kMaxLatenessMs before now, as
        // Painted counts it; IsDue then says so too), where waiting for the
        // next place clear of the arrivals would leave more of the waiting
        // pictures to be replaced first.
        // (The cheap tests first: the whole plan again only where they hold.)
        if (PicturesWaiting() && ReplacedBefore(due) > ReplacedBefore(now)) {
            const double then = DueAt();
            if (then <= now) {
                mPlanned = std::max(then, now - kMaxLatenessMs);
                return now;
            }
        }
        mPlanned = due;
    }
    return due;
}

void ViewPaintSchedule::Painted(double now)
{
    // A paint counts from when it was due, not from when it started: a
    // paint that started late (the display's thread was busy, its timer
    // woke it a little after the time) does not push the next one later,
    // which a channel a hair slower than the refresh could never make up.
    // A paint the display planned counts from the time planned, if it came
    // by kMaxLatenessMs after it; one it did not plan (it was due when the
    // display looked) from when it was due, by kMarginMs before its start.
    // So paints start at most that much closer than the refresh.
    const bool planned = mPlanned <= now;
    const double due = planned ? mPlanned : DueAt();
    if (planned)
        mLastPaint = std::max(due, now - kMaxLatenessMs);
    else
        mLastPaint = std::isfinite(due) && now >= due ? std::max(due, now - kMarginMs) : now;
    mPlanned = std::numeric_limits<double>::infinity();
    // How late this paint started, for the margin of the next ones (only
    // paints that pictures waited for: their time is the schedule's).
    if (PicturesWaiting()) {
        const double late = std::isfinite(due) && now > due ? std::min(now - due, kMaxLatenessMs) : 0.0;
        const double leaving = mLateness[mLatenessNext];
        mLateness[mLatenessNext] = late;
        mLatenessNext = (mLatenessNext + 1) % LatenessPaints;
        if (late >= mLatenessPeak) {
            mLatenessPeak = late;
        } else if (leaving >= mLatenessPeak) {
            mLatenessPeak = *std::max_element(mLateness, mLateness + LatenessPaints);
        }
    }
    mUrgent = false;
    mOtherWaiting = false;
    for (Channel& channel : mChannels)
        channel.waiting = false;
}

}  // namespace bc

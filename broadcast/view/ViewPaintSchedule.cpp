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

double ViewPaintSchedule::DueAt(double now) const
{
    const double earliest = std::max(mLastPaint + mRefresh, now);
    if (mUrgent)
        return earliest;
    const double infinity = std::numeric_limits<double>::infinity();
    // The waiting pictures' deadline (as late as is safe), and the latest a
    // paint may come for them at all: before the next picture of their
    // channel can arrive.
    double deadline = infinity;
    double latest = infinity;
    for (const Channel& channel : mChannels) {
        if (!channel.waiting)
            continue;
        deadline = std::min(deadline, Deadline(channel));
        latest = std::min(latest, channel.interval >= mRefresh ? channel.nextArrival - kSafetyMs : channel.lastSeen);
    }
    double due = infinity;
    if (deadline < infinity) {
        // The keep-outs: around each channel's next picture, from the last
        // time from which the paint after this one (a refresh later) still
        // comes before that channel's deadline, to its latest arrival. A
        // paint there could miss the picture and leave the next paint too
        // late for it. Only channels about as fast as the refresh have one.
        std::vector<std::pair<double, double>>& zones = mZones;
        zones.clear();
        for (const Channel& channel : mChannels) {
            if (channel.interval <= 0.0 || channel.interval < mRefresh)
                continue;
            const double slack = std::max(0.0, channel.interval - mRefresh);
            const double from = channel.nextArrival - kSafetyMs + slack;
            const double to = channel.nextArrival + channel.jitter + kSafetyMs;
            // This picture's and the next one's, so that the gaps between
            // them show over a whole interval.
            if (from < to) {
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
        // The times a paint may take: the deadline, the refresh's bound, the
        // latest, and the keep-outs' edges.
        std::vector<double>& candidates = mCandidates;
        candidates.assign({std::max(deadline, earliest), earliest, latest});
        for (const auto& zone : zones) {
            candidates.push_back(zone.first);
            candidates.push_back(zone.second);
        }
        // How long a paint at t stays clear of the keep-outs after it.
        auto clear = [&](double t) {
            double gap = infinity;
            for (const auto& zone : zones)
                if (zone.first >= t)
                    gap = std::min(gap, zone.first - t);
            return gap;
        };
        // As late as is safe: the latest free time by the deadline; else the
        // first free one up to the latest; else (the waiting pictures cannot
        // all be shown clear of the keep-outs: the paints have come to lie
        // among the channels' arrivals) the free time before the longest
        // gap, where the paints are apart from the arrivals again.
        double best = -infinity, later = infinity, jump = infinity, jumpGap = -1.0;
        for (const double t : candidates) {
            if (t < earliest || !free(t))
                continue;
            if (t <= std::max(deadline, earliest))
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
                                : std::max(deadline, earliest);
    }
    if (mOtherWaiting) {
        // Another change rides on the next picture's paint while a channel
        // paints within the slow interval anyway: a paint of its own would
        // stand in the pictures' way. Otherwise (or when the pictures stop)
        // it is painted within the slow interval.
        double wait = static_cast<double>(SlowIntervalMs);
        for (const Channel& channel : mChannels)
            if (channel.interval > 0.0 && channel.interval < wait && channel.nextArrival + channel.interval > mOtherSince)
                wait = 2.0 * static_cast<double>(SlowIntervalMs);
        due = std::min(due, std::max(mOtherSince, mLastPaint + wait));
    }
    return std::max(due, mLastPaint + mRefresh);
}

void ViewPaintSchedule::Painted(double now)
{
    // A paint counts from when it was due, not from when it started: a
    // paint that started late (the display's thread was busy, its timer
    // woke it a little after the time) does not push the next one later,
    // which a channel a hair slower than the refresh could never make up.
    // Late by more than the margin, it counts from the margin before its
    // start, so paints start at most that much closer than the refresh.
    const double due = DueAt();
    mLastPaint = std::isfinite(due) && now >= due ? std::max(due, now - kMarginMs) : now;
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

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
    if (mUrgent || paint_plan::PlanCame(now, mPlanned, PicturesWaiting() || mOtherWaiting))
        return earliest;
    double due = PicturesDue(now, earliest);
    if (mOtherWaiting)
        due = std::min(due, paint_plan::OtherChangeDue(mChannels, mOtherSince, mLastPaint));
    return std::max(due, mLastPaint + mRefresh);
}

double ViewPaintSchedule::PicturesDue(double now, double earliest) const
{
    using namespace paint_plan;
    const double margin = Margin();
    const Waiting waiting = WhatWaits(mChannels, mRefresh, margin);
    if (!(waiting.deadline < kInfinity))
        return kInfinity;
    const double start = std::max(earliest, waiting.since);
    const double planned = std::max(mLastPaint + mRefresh, waiting.since);
    KeepOuts& keepOuts = mWork.keepOuts;
    FindKeepOuts(mChannels, mRefresh, waiting.nearInterval, keepOuts);
    CandidateTimes(waiting, start, planned, keepOuts, mWork.candidates);
    double due = BesideNearRefresh(keepOuts, mWork.candidates, waiting, start, planned, margin);
    if (due == kInfinity)
        due = GapStart(mChannels, mRefresh, margin, keepOuts, start, waiting.latest, mWork.windows, mWork.gaps);
    if (due == kInfinity)
        due = AsLateAsSafe(mWork.candidates, keepOuts, waiting, start);
    return KeepPlan(mChannels, mRefresh, now, mPlanned, due);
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
        if (PicturesWaiting() && paint_plan::WaitingLosesPictures(mChannels, mRefresh, now, due)) {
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

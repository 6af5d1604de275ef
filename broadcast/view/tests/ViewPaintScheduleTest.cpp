// The display's paint schedule on a clock of the test's own: channels whose
// pictures arrive at 25, 29.97, 50 and 59.94 a second (with the jitter of
// decoding and upload), each arrival waking the display as soon as its
// thread is free, a precise timer for a paint due later, and paints that take their
// time. Every picture gets a paint before the channel's next one, the
// display paints at about the rate of the fastest channel (not of all
// pictures together) and never closer than the refresh, and nothing is
// painted while nothing changes.

#include "broadcast/view/ViewPaintSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

using bc::ViewPaintSchedule;

const double kRefresh60 = 1000.0 / 60.0;

struct Case {
    const char* name;
    std::vector<double> rates;  // pictures a second, one channel each
    double refreshMs;
    double paintMs;   // how long a paint keeps the display busy
    double jitterMs;  // how much later than its time a picture may arrive
    // Channels per server: a server's channels are locked to one reference
    // and come within a millisecond of each other; servers have phases of
    // their own. 1: every channel has its own phase.
    int perServer = 1;
    // One timer wake-up in ten comes up to this much later besides (the
    // display's processors busy with the decoders and the renderer).
    double lateWakeMs = 0.0;
    // A late wake-up comes at least this much late; with lateArrivals the
    // wake-ups of arrived pictures come late as often as the timer's.
    double lateFromMs = 0.0;
    bool lateArrivals = false;
    // A paint takes from paintMs up to this long (0: paintMs always).
    double paintMaxMs = 0.0;
    // One picture in five arrives 2 ms up to this much later besides (0:
    // none): its upload waited behind a paint on processors the decoders
    // and the renderer keep busy.
    double delayedMs = 0.0;
};

struct Outcome {
    std::vector<int> missed;  // pictures of each channel never painted
    std::vector<int> pictures;
    double paintsPerSecond = 0.0;
    // The closest paints as planned, and as they started.
    double closestPlanned = std::numeric_limits<double>::infinity();
    double closestPaints = std::numeric_limits<double>::infinity();
};

// Runs the display's loop for seconds: every arrival wakes the display when
// it is not painting (it reads the channel's newest picture and when that
// arrived), a timer for a paint due later (up to 0.2 ms late), and paints
// that take each channel's newest picture when they start (and tell the
// schedule of them, as the display's paint does).
Outcome Simulate(const Case& c, double seconds, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = static_cast<int>(c.rates.size());
    std::vector<std::vector<double>> arrivals(n);
    std::vector<double> phases;
    for (int k = 0; k < n; ++k) {
        const double interval = 1000.0 / c.rates[k];
        if (k % c.perServer == 0)
            phases.push_back(unit(random) * 1000.0);
        const double phase = std::fmod(phases.back() + unit(random), interval);
        double last = -1.0;
        for (double t = phase; t < seconds * 1000.0; t += interval) {
            double delay = unit(random) * c.jitterMs;
            if (c.delayedMs > 0.0 && unit(random) < 0.2)
                delay += 2.0 + (c.delayedMs - 2.0) * unit(random);
            last = std::max(last + 0.1, t + delay);
            arrivals[k].push_back(last);
        }
    }
    auto newest = [&](int k, double now) {
        return static_cast<std::int64_t>(std::upper_bound(arrivals[k].begin(), arrivals[k].end(), now) -
                                         arrivals[k].begin());
    };
    // Wake-ups in time order: every arrival of every channel.
    auto late = [&] { return c.lateFromMs + (c.lateWakeMs - c.lateFromMs) * unit(random); };
    std::vector<double> wakes;
    for (int k = 0; k < n; ++k)
        wakes.insert(wakes.end(), arrivals[k].begin(), arrivals[k].end());
    if (c.lateArrivals)
        for (double& wake : wakes)
            wake += unit(random) < 0.1 ? late() : 0.05 * unit(random);
    std::sort(wakes.begin(), wakes.end());

    ViewPaintSchedule schedule(c.refreshMs);
    std::vector<std::vector<bool>> shown(n);
    for (int k = 0; k < n; ++k)
        shown[k].assign(arrivals[k].size() + 1, false);
    Outcome outcome;
    int paints = 0;
    double lastPaint = -1.0e9;
    double lastPlanned = -1.0e9;
    double busyUntil = 0.0;
    double timer = std::numeric_limits<double>::infinity();
    size_t nextWake = 0;
    const double end = seconds * 1000.0;
    auto seeAll = [&](double now) {
        for (int k = 0; k < n; ++k) {
            const std::int64_t sequence = newest(k, now);
            if (sequence > 0)
                schedule.PictureSeen(static_cast<std::uint64_t>(k + 1), sequence,
                                     arrivals[k][static_cast<size_t>(sequence - 1)]);
        }
    };
    auto paintWhenDue = [&](double now) {
        if (schedule.IsDue(now)) {
            seeAll(now);
            schedule.Painted(now);
            outcome.closestPaints = std::min(outcome.closestPaints, now - lastPaint);
            outcome.closestPlanned = std::min(outcome.closestPlanned, schedule.LastPaint() - lastPlanned);
            lastPaint = now;
            lastPlanned = schedule.LastPaint();
            ++paints;
            for (int k = 0; k < n; ++k)
                shown[k][static_cast<size_t>(newest(k, now))] = true;
            timer = std::numeric_limits<double>::infinity();
            busyUntil = now + c.paintMs + std::max(0.0, c.paintMaxMs - c.paintMs) * unit(random);
        } else if (const double due = schedule.Plan(now); std::isfinite(due)) {
            // The display's timer wakes it a little after the time asked.
            timer = due + 0.2 * unit(random);
            if (unit(random) < 0.1)
                timer += late();
        }
    };
    for (;;) {
        const double wake = nextWake < wakes.size() ? wakes[nextWake] : std::numeric_limits<double>::infinity();
        const double next = std::max(std::min(wake, timer), busyUntil);
        if (next >= end)
            break;
        const double now = next;
        if (wake <= timer) {
            // The display reads every shown channel's newest picture.
            while (nextWake < wakes.size() && wakes[nextWake] <= now)
                ++nextWake;
            seeAll(now);
        } else {
            timer = std::numeric_limits<double>::infinity();
        }
        paintWhenDue(now);
    }
    outcome.paintsPerSecond = paints / seconds;
    for (int k = 0; k < n; ++k) {
        // The first three seconds measure the channels and set the paints
        // apart from their arrivals (which may cost a picture once); the last
        // picture may still wait for its paint.
        int missed = 0, pictures = 0;
        for (size_t s = 1; s + 1 < shown[k].size(); ++s) {
            if (arrivals[k][s - 1] < 3000.0)
                continue;
            ++pictures;
            missed += shown[k][s] ? 0 : 1;
        }
        outcome.missed.push_back(missed);
        outcome.pictures.push_back(pictures);
    }
    return outcome;
}

// The pictures never painted and the pictures in all over 12 s runs with
// seeds 1 to 5; each run's outcome also goes to each, where given.
struct Lost {
    int missed = 0, pictures = 0;
};
Lost LostOverFiveSeeds(const Case& c, const std::function<void(const Outcome&)>& each = nullptr)
{
    Lost lost;
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
        const Outcome outcome = Simulate(c, 12.0, seed);
        for (size_t k = 0; k < c.rates.size(); ++k) {
            lost.missed += outcome.missed[k];
            lost.pictures += outcome.pictures[k];
        }
        if (each)
            each(outcome);
    }
    return lost;
}

// count channels at rate, then the others.
std::vector<double> Rates(int count, double rate, std::vector<double> others = {})
{
    std::vector<double> rates(static_cast<size_t>(count), rate);
    rates.insert(rates.end(), others.begin(), others.end());
    return rates;
}

TEST(ViewPaintSchedule, EveryPictureOfEveryChannelGetsAPaintAtTheFastestChannelsRate)
{
    const std::vector<Case> cases = {
        {"25, 29.97 and 50", {25.0, 29.97, 50.0}, kRefresh60, 6.0, 3.0},
        {"29.97 alone", {29.97}, kRefresh60, 6.0, 3.0},
        {"50 alone", {50.0}, kRefresh60, 6.0, 3.0},
        {"59.94 alone", {59.94}, kRefresh60, 4.0, 2.0},
        {"4 at 59.94", Rates(4, 59.94), kRefresh60, 6.0, 1.5},
        {"8 at 59.94", Rates(8, 59.94), kRefresh60, 8.0, 1.0},
        {"16 at 59.94, 4 servers", Rates(16, 59.94), kRefresh60, 10.0, 1.0, 4},
        {"4 at 59.94 with 25 and 50", Rates(4, 59.94, {25.0, 50.0}), kRefresh60, 6.0, 1.5},
        {"8 at 59.94 with 25 and 50", Rates(8, 59.94, {25.0, 50.0}), kRefresh60, 8.0, 1.0},
        {"4 at 59.94 on a 59.94 Hz screen", Rates(4, 59.94), 1000.0 / 59.94, 6.0, 1.5},
        {"16 at 59.94 with 25 and 50, 4 servers", Rates(16, 59.94, {25.0, 50.0}), kRefresh60, 10.0, 1.0, 4},
        {"sixteen at 25 and one at 29.97", Rates(16, 25.0, {29.97}), kRefresh60, 12.0, 3.0},
        {"thirty-two at 25, long paints", Rates(32, 25.0), kRefresh60, 20.0, 3.0},
    };
    for (const Case& c : cases) {
        for (std::uint32_t seed = 1; seed <= 5; ++seed) {
            const Outcome outcome = Simulate(c, 12.0, seed);
            const double fastest = *std::max_element(c.rates.begin(), c.rates.end());
            for (size_t k = 0; k < c.rates.size(); ++k) {
                EXPECT_GT(outcome.pictures[k], 0);
                EXPECT_EQ(outcome.missed[k], 0) << c.name << ", seed " << seed << ", channel at " << c.rates[k]
                                                << ": " << outcome.missed[k] << " of " << outcome.pictures[k]
                                                << " pictures never painted";
            }
            // About the fastest channel's rate, not the sum of all channels'
            // pictures, and never closer than the refresh.
            EXPECT_GE(outcome.paintsPerSecond, fastest * 0.98) << c.name;
            EXPECT_LE(outcome.paintsPerSecond, fastest * 1.1 + 1.0) << c.name;
            EXPECT_GE(outcome.closestPlanned, c.refreshMs - 1e-9) << c.name;
            EXPECT_GE(outcome.closestPaints, c.refreshMs - ViewPaintSchedule::kMarginMs - 1e-9) << c.name;
        }
    }
}

// A display thread that wakes late now and then (one wake-up in ten up to
// 4-5 ms late, as on two processors shared with the decoders and the
// renderer). For channels of 25, 29.97 and 50 the paints come that much
// earlier before the next pictures: with the margin fixed at 1.5 ms these
// cases lose 0.4-0.8 % of their pictures. Channels of 59.94 on a 60 Hz screen
// have no such room (their paints are a refresh apart): their paints come
// just after the arrivals before the widest gap, so that a late one still
// comes before the next arrival; painted as late as is safe, 1.5 ms before
// the next picture, these cases lost 1.5-3.3 %. A paint whose time has come
// goes when the display wakes (up to 8 ms late), and a plan keeps its time
// where a later one would leave waiting pictures to be replaced: planned
// again from the late wake-up (past the next arrivals, an interval on) or
// moved by an arrival that came later than its measure, the 59.94 cases
// lost 0.38-0.71 %.
TEST(ViewPaintSchedule, ADisplayThatWakesLatePaintsEarlier)
{
    struct LateCase {
        Case c;
        double lostPercent;  // at most, over all seeds
    };
    const std::vector<LateCase> cases = {
        {{"8 at 29.97", Rates(8, 29.97), kRefresh60, 14.0, 2.0, 1, 5.0}, 0.2},
        {{"8 at 25", Rates(8, 25.0), kRefresh60, 14.0, 2.0, 1, 5.0}, 0.2},
        {{"8 at 50", Rates(8, 50.0), kRefresh60, 14.0, 2.0, 1, 4.0}, 0.2},
        {{"4 at 59.94", Rates(4, 59.94), kRefresh60, 10.0, 1.5, 1, 5.0}, 0.1},
        // Eight channels of their own phases leave gaps of 1-3 ms between
        // their arrivals: a paint later than the widest gap loses a picture
        // wherever it lies.
        {{"8 at 59.94", Rates(8, 59.94), kRefresh60, 12.0, 1.0, 1, 4.0}, 0.2},
        {{"16 at 59.94, 4 servers", Rates(16, 59.94), kRefresh60, 12.0, 1.0, 4, 5.0}, 0.2},
        {{"4 at 59.94 with 25 and 50", Rates(4, 59.94, {25.0, 50.0}), kRefresh60, 10.0, 1.5, 1, 5.0}, 0.2},
        // A screen that reports 59.94 Hz, and channels a hair faster than
        // the refresh (a server's clock a little fast): measured as fast
        // as the refresh or a little faster, they are painted as channels
        // about as fast as it (painted as channels faster than the refresh,
        // 60 on 60 lost 2.2 %).
        {{"4 at 59.94 on a 59.94 Hz screen", Rates(4, 59.94), 1000.0 / 59.94, 10.0, 1.5, 1, 5.0}, 0.1},
        {{"4 a hair faster than a 60 Hz screen", Rates(4, 60.02), kRefresh60, 10.0, 1.5, 1, 5.0}, 0.5},
    };
    for (const LateCase& late : cases) {
        const Lost lost = LostOverFiveSeeds(late.c);
        EXPECT_LE(100.0 * lost.missed, late.lostPercent * lost.pictures)
            << late.c.name << ": " << lost.missed << " of " << lost.pictures << " never painted";
    }
}

// A display as it runs on two processors shared with the decoders and the
// renderer: one wake-up in ten (the timer's, and those of arrived pictures)
// 2-5 ms late, paints of 4-8 ms. A paint goes at the start of the gap
// between the channels' arrivals in which it is due, so that it may come as
// late as the gap is wide: at 25, 29.97 and 50 (channels of one server, and
// at 25 and 29.97 of their own phases) and at 59.94 from one server no
// picture is lost. Painted as late as is safe before the next arrival, the
// same cases lost 0.01-0.7 %. Eight channels at 50 of their own phases
// leave gaps of a few milliseconds between their arrivals, and a paint can
// move by what the interval leaves beyond the refresh (3.3 ms) only: a
// paint later than the widest gap loses a picture (0.45 % before).
TEST(ViewPaintSchedule, ALatePaintLosesNoPictureWhereTheArrivalsLeaveRoom)
{
    struct LateCase {
        const char* name;
        double rate;
        int perServer;
        double lostPercent;  // at most, over all seeds
    };
    const LateCase cases[] = {
        {"8 at 25, own phases", 25.0, 1, 0.0},       {"8 at 25, one server", 25.0, 8, 0.0},
        {"8 at 29.97, own phases", 29.97, 1, 0.0},   {"8 at 29.97, one server", 29.97, 8, 0.0},
        {"8 at 50, one server", 50.0, 8, 0.0},       {"8 at 59.94, one server", 59.94, 8, 0.0},
        {"8 at 50, own phases", 50.0, 1, 0.05},
    };
    for (const LateCase& late : cases) {
        Case c{late.name, Rates(8, late.rate), kRefresh60, 4.0, 1.0, late.perServer, 5.0};
        c.lateFromMs = 2.0;
        c.lateArrivals = true;
        c.paintMaxMs = 8.0;
        const Lost lost = LostOverFiveSeeds(c, [&](const Outcome& outcome) {
            // One paint an interval, as before.
            EXPECT_LE(outcome.paintsPerSecond, late.rate * 1.05 + 1.0) << late.name;
        });
        EXPECT_LE(100.0 * lost.missed, late.lostPercent * lost.pictures)
            << late.name << ": " << lost.missed << " of " << lost.pictures << " never painted";
    }
}

// Pictures that arrive up to 8 ms late now and then (one in five, their
// upload behind a paint, as measured on two processors with eight channels
// at 59.94): the channels' arrivals, each with its jitter, fill the
// interval, and no time is clear of them. The paint then goes as soon as
// the refresh allows, not past every keep-out (intervals later, a picture
// of every channel lost meanwhile: 71 % at 59.94 before). Where a picture
// comes that late, one of a channel whose arrivals lie just before the
// paint is still lost when the next one comes in time (about 4.5 % at
// 59.94, 1.7 % at 50 in this model; 9.9 % and 2.1 % where a paint whose time
// had come was planned again from the late wake-up).
TEST(ViewPaintSchedule, ArrivalsThatFillTheIntervalStillGetAPaintEachInterval)
{
    struct DelayCase {
        const char* name;
        double rate;
        double lostPercent;  // at most, over all seeds
    };
    const DelayCase cases[] = {
        {"8 at 59.94", 59.94, 6.0}, {"8 at 50", 50.0, 3.0}, {"8 at 29.97", 29.97, 0.0}, {"8 at 25", 25.0, 0.0},
    };
    for (const DelayCase& delayed : cases) {
        Case c{delayed.name, Rates(8, delayed.rate), kRefresh60, 4.0, 1.0, 1, 5.0};
        c.lateFromMs = 2.0;
        c.lateArrivals = true;
        c.paintMaxMs = 8.0;
        c.delayedMs = 8.0;
        const Lost lost = LostOverFiveSeeds(c);
        EXPECT_LE(100.0 * lost.missed, delayed.lostPercent * lost.pictures)
            << delayed.name << ": " << lost.missed << " of " << lost.pictures << " never painted";
    }
}

// A channel faster than the refresh: a paint at every refresh, every other
// picture at least.
TEST(ViewPaintSchedule, AChannelFasterThanTheRefreshShowsEveryOtherPictureAtLeast)
{
    for (const double refresh : {1000.0 / 50.0, 1000.0 / 30.0}) {
        const Case c{"59.94 beyond the refresh", {59.94, 59.94, 25.0}, refresh, 6.0, 1.5};
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            const Outcome outcome = Simulate(c, 8.0, seed);
            for (size_t k = 0; k < 2; ++k) {
                const int shown = outcome.pictures[k] - outcome.missed[k];
                EXPECT_GE(2 * shown + 2, outcome.pictures[k]) << "refresh " << refresh << " ms, seed " << seed;
            }
            EXPECT_GE(outcome.closestPlanned, refresh - 1e-9);
            EXPECT_GE(outcome.paintsPerSecond, 0.95 * 1000.0 / refresh);
        }
    }
}

TEST(ViewPaintSchedule, IntervalsArrivalsAndIdle)
{
    ViewPaintSchedule schedule(kRefresh60);
    EXPECT_TRUE(std::isinf(schedule.DueAt())) << "nothing waits: no paint";

    // A channel at 25 a second, seen only at every other picture: its
    // interval is still 40 ms, and its next picture comes 40 ms after the
    // last. Its waiting picture is painted at once: nothing else comes
    // before that.
    double now = 0.0;
    for (std::int64_t sequence = 1; sequence <= 19; sequence += 2, now += 80.0)
        schedule.PictureSeen(7, sequence, now);
    const double last = now - 80.0;
    EXPECT_NEAR(schedule.IntervalOf(7), 40.0, 1e-9);
    EXPECT_NEAR(schedule.JitterOf(7), 0.0, 1e-9);
    EXPECT_NEAR(schedule.NextArrivalOf(7), last + 40.0, 1e-9);
    EXPECT_NEAR(schedule.DueAt(), last, 1e-9);
    // One picture 1.5 ms late: the jitter; the line of the soonest
    // arrivals stays.
    schedule.PictureSeen(7, 20, last + 40.0 + 1.5);
    for (std::int64_t sequence = 21; sequence <= 40; ++sequence)
        schedule.PictureSeen(7, sequence, last + 40.0 * static_cast<double>(sequence - 19));
    EXPECT_NEAR(schedule.JitterOf(7), 1.5, 0.1);
    EXPECT_NEAR(schedule.NextArrivalOf(7), last + 40.0 * 22.0, 0.1);
    now = last + 40.0 * 21.0;

    // A pause of the stream is no interval: the channel is measured anew
    // (its pictures painted at once meanwhile). A sequence seen again is no
    // picture.
    now += 5000.0;
    schedule.PictureSeen(7, 41, now);
    EXPECT_EQ(schedule.IntervalOf(7), 0.0);
    EXPECT_NEAR(schedule.DueAt(), now, 1e-9) << "unmeasured: at once";
    schedule.Painted(now);
    schedule.PictureSeen(7, 41, now + 100.0);
    EXPECT_TRUE(std::isinf(schedule.DueAt()));
    EXPECT_FALSE(schedule.PicturesWaiting());
    // A lost picture (twice the interval for one step) starts it again too.
    for (std::int64_t sequence = 42; sequence <= 45; ++sequence)
        schedule.PictureSeen(7, sequence, now + 40.0 * static_cast<double>(sequence - 41));
    EXPECT_NEAR(schedule.IntervalOf(7), 40.0, 1e-9);
    schedule.PictureSeen(7, 46, now + 40.0 * 6.0);
    EXPECT_EQ(schedule.IntervalOf(7), 0.0);
    // Another pool (sequences start again) is measured anew.
    schedule.PictureSeen(7, 1, now + 300.0);
    EXPECT_EQ(schedule.IntervalOf(7), 0.0);

    // A faster channel sets the pace; forgotten, it no longer does.
    for (std::int64_t sequence = 1; sequence <= 6; ++sequence)
        schedule.PictureSeen(9, sequence, now + 300.0 + 20.0 * static_cast<double>(sequence));
    EXPECT_NEAR(schedule.FastestInterval(), 20.0, 1e-9);
    schedule.Forget(9);
    EXPECT_EQ(schedule.FastestInterval(), 0.0);
}

// Paints are a refresh apart at least, as a fraction of a millisecond (not
// 16 ms at 60 Hz); another change waits for the slow interval; a change of
// the display itself only for the refresh.
TEST(ViewPaintSchedule, TheRefreshAndOtherChanges)
{
    ViewPaintSchedule schedule(kRefresh60);
    schedule.Painted(100.0);
    schedule.PictureSeen(3, 1, 100.5);
    EXPECT_NEAR(schedule.DueAt(), 100.0 + kRefresh60, 1e-9);
    EXPECT_FALSE(schedule.IsDue(116.6));
    EXPECT_TRUE(schedule.IsDue(116.67));
    schedule.Painted(116.67);
    EXPECT_NEAR(schedule.LastPaint(), 100.0 + kRefresh60, 1e-9) << "counted from when it was due";
    schedule.OtherChange(120.0);
    EXPECT_NEAR(schedule.DueAt(), schedule.LastPaint() + ViewPaintSchedule::SlowIntervalMs, 1e-9);
    schedule.Urgent();
    EXPECT_NEAR(schedule.DueAt(), schedule.LastPaint() + kRefresh60, 1e-9);
    // A paint long after it was due counts from kMarginMs before its start;
    // long after the time the display's timer was set for, from
    // kMaxLatenessMs before.
    schedule.Painted(300.0);
    schedule.PictureSeen(3, 2, 301.0);
    schedule.Painted(400.0);
    EXPECT_NEAR(schedule.LastPaint(), 400.0 - ViewPaintSchedule::kMarginMs, 1e-9);
    schedule.PictureSeen(3, 3, 401.0);
    EXPECT_NEAR(schedule.Plan(401.0), schedule.LastPaint() + kRefresh60, 1e-9);
    schedule.Painted(500.0);
    EXPECT_NEAR(schedule.LastPaint(), 500.0 - ViewPaintSchedule::kMaxLatenessMs, 1e-9);
    // A timer's time passed on by a paint made earlier counts for nothing.
    schedule.PictureSeen(3, 4, 501.0);
    schedule.Plan(501.0);
    schedule.Painted(505.0);
    EXPECT_NEAR(schedule.LastPaint(), 505.0, 1e-9);
}

// Two channels at 25, the second's pictures 30 ms after the first's. With
// the first one's picture waiting, the paint goes at the start of the gap
// before that channel's next picture: just after the second one's arrival
// (jitter and kSafetyMs included), so that it shows both and may come up
// to 9 ms late, not kMarginMs before the next picture. Once paints have
// come up to kMaxLatenessMs late, that gap is too narrow: the paint goes
// at the start of the wide gap before it, as soon as the refresh allows.
TEST(ViewPaintSchedule, APaintGoesAtTheStartOfItsGap)
{
    ViewPaintSchedule schedule(kRefresh60);
    double at = 0.0;
    for (std::int64_t sequence = 1; sequence <= 10; ++sequence, at += 40.0) {
        schedule.PictureSeen(1, sequence, at);
        schedule.Painted(at + 1.0);
        schedule.PictureSeen(2, sequence, at + 30.0);
        schedule.Painted(at + 31.0);
    }
    ASSERT_NEAR(schedule.NextArrivalOf(2), at + 30.0, 1e-9);
    schedule.PictureSeen(1, 11, at);
    EXPECT_NEAR(schedule.DueAt(at), at + 30.0 + ViewPaintSchedule::kSafetyMs, 1e-9);
    // Paints that came late, as the display's timer woke it.
    for (std::int64_t sequence = 11; sequence <= 14; ++sequence, at += 40.0) {
        schedule.PictureSeen(1, sequence, at);
        const double due = schedule.Plan(at);
        schedule.Painted(due + ViewPaintSchedule::kMaxLatenessMs);
        schedule.PictureSeen(2, sequence, at + 30.0);
        schedule.Painted(at + 31.0);
    }
    ASSERT_GE(schedule.Margin(), ViewPaintSchedule::kMaxLatenessMs);
    schedule.PictureSeen(1, 15, at);
    EXPECT_NEAR(schedule.DueAt(at), std::max(at, schedule.LastPaint() + kRefresh60), 1e-9);
}

// Two 59.94 channels, the second's pictures 5 ms after the first's and up
// to 1.5 ms late. With the first channel's picture waiting, the paint goes
// after the second channel's latest arrival (its keep-out's end), not
// before it or in it: a paint there could come just before that picture,
// and the next one, a refresh later, after its successor. Once the second
// picture came, the paint still waits for the keep-out's end, so that the
// paints keep their place after the arrivals.
TEST(ViewPaintSchedule, APaintComesAfterTheArrivalsOfChannelsAsFastAsTheRefresh)
{
    ViewPaintSchedule schedule(kRefresh60);
    const double interval = 1000.0 / 59.94;
    const int pictures = 40;
    for (std::int64_t sequence = 1; sequence <= pictures; ++sequence) {
        const double at = interval * static_cast<double>(sequence);
        schedule.PictureSeen(1, sequence, at);
        schedule.PictureSeen(2, sequence, at + 5.0 + (sequence == 20 ? 1.5 : 0.0));
        schedule.Painted(at + 7.0);
    }
    ASSERT_NEAR(schedule.JitterOf(2), 1.5, 0.1);
    const double keepOutEnd = interval * (pictures + 1) + 5.0 + 1.5 + ViewPaintSchedule::kSafetyMs;
    schedule.PictureSeen(1, pictures + 1, interval * (pictures + 1));
    ASSERT_LT(schedule.LastPaint() + kRefresh60, keepOutEnd) << "the refresh alone would allow a paint in it";
    EXPECT_NEAR(schedule.DueAt(), keepOutEnd, 0.05);
    const double arrival = interval * (pictures + 1) + 5.2;
    schedule.PictureSeen(2, pictures + 1, arrival);
    EXPECT_NEAR(schedule.DueAt(arrival), keepOutEnd, 0.05);
    EXPECT_FALSE(schedule.IsDue(keepOutEnd - 0.1));
    EXPECT_TRUE(schedule.IsDue(keepOutEnd + 0.01));
}

}  // namespace

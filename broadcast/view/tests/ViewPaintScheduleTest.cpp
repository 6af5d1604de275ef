// The display's paint schedule on a clock of the test's own: channels whose
// pictures arrive at 25, 29.97, 50 and 59.94 a second (with the jitter of
// decoding and of the upload pass), found by polls every 4 ms as the
// display makes them, and paints that take their time. Every picture gets a
// paint before the channel's next one, the display paints at about the
// rate of the fastest channel (not of all pictures together), and nothing
// is painted while nothing changes.

#include "broadcast/view/ViewGLWidget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using bc::ViewPaintSchedule;

struct Case {
    const char* name;
    std::vector<double> rates;  // pictures a second, one channel each
    double refreshMs;
    double paintMs;  // how long a paint keeps the display busy
};

struct Outcome {
    std::vector<int> missed;  // pictures of each channel never painted
    std::vector<int> pictures;
    double paintsPerSecond = 0.0;
    double spacing = 0.0;
};

// Runs the display's loop for seconds: polls every 4 ms (late by up to a
// millisecond), a timer for a paint due before the next poll, and paints
// that show each channel's newest picture.
Outcome Simulate(const Case& c, double seconds, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = static_cast<int>(c.rates.size());
    // Each channel's pictures: arrival times with a phase of their own and
    // up to 4 ms of jitter (decode time, the 3 ms upload pass).
    std::vector<std::vector<double>> arrivals(n);
    for (int k = 0; k < n; ++k) {
        const double interval = 1000.0 / c.rates[k];
        const double phase = unit(random) * interval;
        for (double t = phase; t < seconds * 1000.0; t += interval)
            arrivals[k].push_back(t + unit(random) * 4.0);
    }
    auto newest = [&](int k, double now) {
        return static_cast<std::int64_t>(std::upper_bound(arrivals[k].begin(), arrivals[k].end(), now) -
                                         arrivals[k].begin());
    };
    ViewPaintSchedule schedule(c.refreshMs);
    std::vector<std::vector<bool>> shown(n);
    for (int k = 0; k < n; ++k)
        shown[k].assign(arrivals[k].size() + 1, false);
    int paints = 0;
    double now = 0.0;
    double nextPoll = 0.0;
    double dueTimer = -1.0;
    const double end = seconds * 1000.0;
    while (now < end) {
        const bool byTimer = dueTimer >= 0.0 && dueTimer <= nextPoll;
        now = std::max(now, byTimer ? dueTimer : nextPoll);
        if (byTimer) {
            dueTimer = -1.0;
        } else {
            for (int k = 0; k < n; ++k) {
                const std::int64_t sequence = newest(k, now);
                if (sequence > 0)
                    schedule.PictureSeen(static_cast<std::uint64_t>(k + 1), sequence, now);
            }
            nextPoll = now + bc::ViewGLWidget::PollIntervalMs + unit(random);
        }
        if (schedule.IsDue(now)) {
            schedule.Painted(now);
            ++paints;
            for (int k = 0; k < n; ++k)
                shown[k][static_cast<size_t>(newest(k, now))] = true;
            dueTimer = -1.0;
            now += c.paintMs;
        } else if (dueTimer < 0.0 && schedule.DueAt() - now < bc::ViewGLWidget::PollIntervalMs) {
            dueTimer = now + std::ceil(schedule.DueAt() - now);
        }
    }
    Outcome outcome;
    outcome.paintsPerSecond = paints / seconds;
    outcome.spacing = schedule.PictureSpacing();
    for (int k = 0; k < n; ++k) {
        // The first second measures the channels; the last picture may
        // still wait for its paint.
        int missed = 0, pictures = 0;
        for (size_t s = 1; s + 1 < shown[k].size(); ++s) {
            if (arrivals[k][s - 1] < 1000.0)
                continue;
            ++pictures;
            missed += shown[k][s] ? 0 : 1;
        }
        outcome.missed.push_back(missed);
        outcome.pictures.push_back(pictures);
    }
    return outcome;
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
        {"25, 29.97 and 50", {25.0, 29.97, 50.0}, 16.0, 6.0},
        {"29.97 alone", {29.97}, 16.0, 6.0},
        {"50 alone", {50.0}, 16.0, 6.0},
        {"59.94 on a 60 Hz display", {59.94}, 16.0, 4.0},
        {"sixteen at 25 and one at 29.97", Rates(16, 25.0, {29.97}), 16.0, 12.0},
        {"thirty-two at 25, long paints", Rates(32, 25.0), 16.0, 20.0},
    };
    for (const Case& c : cases) {
        const Case& run = c;
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            const Outcome outcome = Simulate(run, 12.0, seed);
            const double fastest = *std::max_element(run.rates.begin(), run.rates.end());
            for (size_t k = 0; k < run.rates.size(); ++k) {
                EXPECT_GT(outcome.pictures[k], 0);
                EXPECT_EQ(outcome.missed[k], 0) << c.name << ", seed " << seed << ", channel at " << run.rates[k]
                                                << ": " << outcome.missed[k] << " of " << outcome.pictures[k]
                                                << " pictures never painted";
            }
            // About the fastest channel's rate: at least it, at most what the
            // spacing allows (the refresh for fast channels), not the sum of
            // all channels' pictures.
            EXPECT_GE(outcome.paintsPerSecond, fastest * 0.98) << c.name;
            EXPECT_LE(outcome.paintsPerSecond, 1000.0 / outcome.spacing + 1.0) << c.name;
            const double promised = std::max(run.refreshMs, 1000.0 / fastest - ViewPaintSchedule::kGuardMs);
            EXPECT_LE(outcome.paintsPerSecond, 1.1 * 1000.0 / promised) << c.name;
        }
    }
}

TEST(ViewPaintSchedule, IntervalsSpacingAndIdle)
{
    ViewPaintSchedule schedule(16.0);
    EXPECT_TRUE(std::isinf(schedule.DueAt())) << "nothing waits: no paint";

    // A channel at 25 a second, seen by polls that miss every other picture:
    // its interval is still 40 ms.
    double now = 0.0;
    for (std::int64_t sequence = 1; sequence <= 20; sequence += 2, now += 80.0)
        schedule.PictureSeen(7, sequence, now);
    EXPECT_NEAR(schedule.IntervalOf(7), 40.0, 1e-9);
    EXPECT_NEAR(schedule.PictureSpacing(), 40.0 - ViewPaintSchedule::kGuardMs, 1e-9);
    // A pause of the stream is no interval: the channel is measured anew
    // (its pictures painted at once meanwhile). A sequence seen again is no
    // picture.
    now += 5000.0;
    schedule.PictureSeen(7, 21, now);
    EXPECT_EQ(schedule.IntervalOf(7), 0.0);
    EXPECT_NEAR(schedule.PictureSpacing(), 16.0, 1e-9);
    schedule.Painted(now);
    schedule.PictureSeen(7, 21, now + 100.0);
    EXPECT_TRUE(std::isinf(schedule.DueAt()));
    for (std::int64_t sequence = 22; sequence <= 25; ++sequence)
        schedule.PictureSeen(7, sequence, now + 40.0 * static_cast<double>(sequence - 21));
    EXPECT_NEAR(schedule.IntervalOf(7), 40.0, 1e-9);

    // A new picture waits for the spacing; another change for the slow
    // interval; a change of the display itself only for the refresh.
    now += 199.0;
    schedule.Painted(now);
    schedule.PictureSeen(7, 26, now + 1.0);
    EXPECT_NEAR(schedule.DueAt(), now + schedule.PictureSpacing(), 1e-9);
    schedule.Painted(now + 40.0);
    schedule.OtherChange(now + 41.0);
    EXPECT_NEAR(schedule.DueAt(), now + 40.0 + ViewPaintSchedule::SlowIntervalMs, 1e-9);
    schedule.Urgent();
    EXPECT_NEAR(schedule.DueAt(), now + 40.0 + 16.0, 1e-9);

    // A channel forgotten no longer sets the pace; a faster one does.
    schedule.Painted(now + 100.0);
    for (std::int64_t sequence = 1; sequence <= 6; ++sequence)
        schedule.PictureSeen(9, sequence, now + 100.0 + 20.0 * static_cast<double>(sequence));
    EXPECT_NEAR(schedule.PictureSpacing(), 16.0, 1e-9) << "20 ms less the guard is below the refresh";
    schedule.Forget(9);
    EXPECT_NEAR(schedule.PictureSpacing(), 40.0 - ViewPaintSchedule::kGuardMs, 1e-9);
    // Another pool (sequences start again) is measured anew.
    schedule.PictureSeen(7, 1, now + 220.0);
    EXPECT_EQ(schedule.IntervalOf(7), 0.0);
}

}  // namespace

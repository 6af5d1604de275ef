// When a stream's pictures are drawn, for arrivals as links deliver them:
// clean, jittery, in bursts, after a hole, beginning with what the engine
// sends at once, paused, faster and slower than the stream's rate. Every
// picture is drawn in order, not before it came and at most the bound after;
// what matters for each pattern is checked beside.

#include "broadcast/lib/preview/PresentationPace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kBound = bc::PresentationPace::BoundMs * kMs;

struct Drawn {
    std::vector<std::int64_t> arrived;
    std::vector<std::int64_t> due;
    std::vector<std::int64_t> depth;
};

Drawn Pace(const std::vector<std::int64_t>& arrivals, std::int64_t streamInterval)
{
    bc::PresentationPace pace;
    Drawn drawn;
    for (std::int64_t at : arrivals) {
        drawn.arrived.push_back(at);
        drawn.due.push_back(pace.Arrived(at, streamInterval));
        drawn.depth.push_back(pace.DepthNs());
    }
    return drawn;
}

// The smallest step between the dues of pictures from on, and the share
// of the steps within a millisecond of step.
std::pair<std::int64_t, double> Steps(const Drawn& drawn, size_t from, std::int64_t step)
{
    std::int64_t smallest = INT64_MAX;
    int near = 0, all = 0;
    for (size_t i = from + 1; i < drawn.due.size(); ++i) {
        const std::int64_t d = drawn.due[i] - drawn.due[i - 1];
        smallest = std::min(smallest, d);
        near += std::abs(d - step) <= kMs;
        ++all;
    }
    return {smallest, all > 0 ? static_cast<double>(near) / all : 0.0};
}

TEST(PresentationPace, PicturesAsLinksDeliverThem)
{
    const std::int64_t t0 = 1000 * kMs, interval = 40 * kMs;
    std::mt19937 random(5);
    std::uniform_int_distribution<std::int64_t> jitter(-30 * kMs, 30 * kMs);
    std::uniform_int_distribution<std::int64_t> tremor(0, kMs / 2);
    const struct {
        const char* what;
        std::int64_t streamInterval;
        std::function<std::int64_t(int)> at;  // picture n's arrival
        int count;
        // From which picture on the dues are checked against these: the
        // step they keep (the share of the steps within a millisecond of it
        // at least), their smallest step, the most any is held, the depth.
        size_t settled;
        std::int64_t step;
        double share;
        std::int64_t smallestStep, mostHeld, mostDepth;
    } cases[] = {
        // A clean link: drawn as they come, hardly held.
        {"clean", interval, [&](int n) { return t0 + n * interval + tremor(random); }, 200, 10, interval, 0.99,
         39 * kMs, kMs, kMs},
        // 100 ms +- 30 ms, each picture late by its own draw (in order, as
        // TCP delivers: none before the one before): at the stream's pace.
        {"jittery",
         interval,
         [&, last = std::int64_t{0}](int n) mutable {
             last = std::max(last, t0 + n * interval + 100 * kMs + jitter(random));
             return last;
         },
         1000, 60, interval, 0.95, interval * 4 / 5, 60 * kMs, 60 * kMs},
        // Two at once every other interval: one interval apart.
        {"in pairs", interval, [&](int n) { return t0 + (n / 2) * 2 * interval + interval; }, 200, 10, interval,
         0.99, 39 * kMs, interval + kMs, interval + kMs},
        // Twelve at once (the engine's start at its key frame), then the
        // stream's pace: the twelve go as they come, then nothing is held.
        {"begins with a GOP at once", interval,
         [&](int n) { return n < 12 ? t0 : t0 + (n - 11) * interval; }, 150, 20, interval, 0.99, 39 * kMs, kMs,
         kMs},
        // A stream without a rate of its own at 25 a second, +- 10 ms:
        // paced at the arrivals' own interval (the jitter and the error of
        // its measure held).
        {"no rate, jittery", 0,
         [&, last = std::int64_t{0}](int n) mutable {
             last = std::max(last, t0 + n * interval + jitter(random) / 3);
             return last;
         },
         1000, 60, interval, 0.9, interval * 4 / 5, 30 * kMs, 30 * kMs},
        // Pictures that come five times as fast as the stream says: drawn
        // as they come, not held up to the bound.
        {"faster than its rate", interval, [&](int n) { return t0 + n * 8 * kMs; }, 200, 20, 8 * kMs, 0.99, 7 * kMs,
         kMs, kMs},
        // A third faster than the stream says, steadily: paced at the
        // arrivals once a few came, the latency they had gained given back.
        {"a third faster than its rate", interval, [&](int n) { return t0 + n * 30 * kMs; }, 200, 40, 30 * kMs,
         0.99, 29 * kMs, kMs, kMs},
        // A quarter of its rate: drawn as they come.
        {"a quarter of its rate", interval, [&](int n) { return t0 + n * 4 * interval; }, 100, 2, 4 * interval,
         0.99, 4 * interval - kMs, 0, kBound},
        // A pause of 5 s, then on: measured again, nothing held after it.
        {"paused", interval, [&](int n) { return t0 + n * interval + (n >= 50 ? 5000 * kMs : 0); }, 120, 60,
         interval, 0.99, 39 * kMs, kMs, kMs},
    };
    for (const auto& row : cases) {
        std::vector<std::int64_t> arrivals;
        for (int n = 0; n < row.count; ++n)
            arrivals.push_back(row.at(n));
        const Drawn drawn = Pace(arrivals, row.streamInterval);
        for (size_t i = 0; i < drawn.due.size(); ++i) {
            EXPECT_GE(drawn.due[i], drawn.arrived[i]) << row.what << ", picture " << i;
            EXPECT_LE(drawn.due[i] - drawn.arrived[i], kBound) << row.what << ", picture " << i;
            if (i > 0)
                EXPECT_GE(drawn.due[i], drawn.due[i - 1]) << row.what << ", picture " << i;
        }
        const auto steps = Steps(drawn, row.settled, row.step);
        EXPECT_GE(steps.first, row.smallestStep) << row.what;
        EXPECT_GE(steps.second, row.share) << row.what;
        std::int64_t held = 0, depth = 0;
        for (size_t i = row.settled; i < drawn.due.size(); ++i) {
            held = std::max(held, drawn.due[i] - drawn.arrived[i]);
            depth = std::max(depth, drawn.depth[i]);
        }
        EXPECT_LE(held, row.mostHeld) << row.what;
        EXPECT_LE(depth, row.mostDepth) << row.what;
    }
}

// A stream about as fast as a display's refresh (59.94), one picture late
// by 12 ms and, later, a hole of 100 ms: its pictures never come closer
// than their interval, but where the latency the hole left is regained,
// one picture for each interval regained shares the turn of the one before
// (two pictures closer than a refresh would be one on the screen anyway).
TEST(PresentationPace, AFastStreamKeepsItsPace)
{
    const std::int64_t t0 = 1000 * kMs, interval = 16683333;
    std::vector<std::int64_t> arrivals;
    for (int n = 0; n < 600; ++n) {
        std::int64_t at = t0 + n * interval;
        if (n == 40)
            at += 12 * kMs;
        if (n >= 200 && n < 206)
            at = t0 + 206 * interval;  // held up, then released together
        arrivals.push_back(at);
    }
    const Drawn drawn = Pace(arrivals, interval);
    int shared = 0;
    for (size_t i = 1; i < drawn.due.size(); ++i) {
        const std::int64_t step = drawn.due[i] - drawn.due[i - 1];
        if (step == 0)
            ++shared;
        else
            EXPECT_GE(step, interval - kMs) << "picture " << i;
    }
    // The 100 ms were regained by giving up about as many pictures, once
    // the hole left the window; the 12 ms never cost one.
    EXPECT_GE(shared, 4);
    EXPECT_LE(shared, 7);
    EXPECT_LE(drawn.due.back() - drawn.arrived.back(), interval);
}

// A retransmitted segment holds the stream up 200 ms, then releases the
// pictures behind it at once: they are drawn one interval apart, the
// latency the hole left stays within the bound and shrinks again once the
// arrivals are steady.
TEST(PresentationPace, AHoleInTheStreamIsDrawnOutAndForgotten)
{
    const std::int64_t t0 = 1000 * kMs, interval = 40 * kMs;
    std::vector<std::int64_t> arrivals;
    for (int n = 0; n < 250; ++n)
        arrivals.push_back(t0 + n * interval + (n >= 40 && n < 45 ? (45 - n) * interval : 0));
    const Drawn drawn = Pace(arrivals, interval);
    // The six released together (40 to 45) are drawn apart, four fifths of
    // an interval or, where the bound would be passed, less, yet each
    // still half an interval after the one before.
    std::int64_t smallest = INT64_MAX;
    for (size_t i = 41; i < 60; ++i)
        smallest = std::min(smallest, drawn.due[i] - drawn.due[i - 1]);
    EXPECT_GE(smallest, interval / 2);
    EXPECT_EQ(drawn.due[41] - drawn.due[40], interval * 4 / 5);
    // Two seconds later the hole has left the window: held no more.
    EXPECT_LE(drawn.due[240] - drawn.arrived[240], kMs);
    EXPECT_EQ(drawn.depth[240], 0);
}

}  // namespace

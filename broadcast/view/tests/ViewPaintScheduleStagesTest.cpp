// The stages of the display's paint plan, each through its own call: which
// channels the refresh paces, the deadlines, the late look, what waits, the
// keep-outs, the times a paint may take, the place beside the channels about
// as fast as the refresh, the gap between the arrivals, as late as is safe,
// a plan kept against a later arrival and other changes. The schedule's
// tests (ViewPaintScheduleTest.cpp) run them together.

#include "broadcast/view/ViewPaintScheduleStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// A namespace of its own: the unity build joins this file with the
// schedule's tests.
namespace paint_stages_test {

using namespace bc::paint_plan;

// In milliseconds: 16.667 for the screen and 16.683 for a 59.94 channel. The channel's interval is
// only about 0.017 ms longer than the refresh, so paints a refresh apart creep through its
// arrivals very slowly. Expected values below are built from these expressions, as rounded figures
// would miss the 1e-9 tolerance.
const double kRefresh60 = 1000.0 / 60.0;
const double k5994 = 1000.0 / 59.94;
// As an expected time, infinity means that there is none: no plan, no free time, no move, or no
// waiting channel about as fast as the refresh.
const double kInf = kInfinity;

// The first four arguments are plain doubles, so a swapped pair still compiles. The jitter comes
// before lastSeen, unlike the order in which a picture's times pass.
Channel Ch(double interval, double nextArrival, double jitter = 0.0, double lastSeen = 0.0, bool waiting = false)
{
    Channel channel;
    channel.interval = interval;
    channel.nextArrival = nextArrival;
    channel.jitter = jitter;
    channel.lastSeen = lastSeen;
    channel.waiting = waiting;
    return channel;
}

// Jitter and lastSeen have no defaults here, because a waiting picture's arrival enters the
// expected results: a deadline is not set before it, and the waiting time counts from it.
Channel Waits(double interval, double nextArrival, double jitter, double lastSeen)
{
    return Ch(interval, nextArrival, jitter, lastSeen, true);
}

// Expected times: exact, or both infinite alike.
void ExpectTime(double expected, double actual, const char* name)
{
    // The difference of two equal infinities is NaN, which no tolerance can accept, so infinite
    // times are compared for equality; that also tells plus from minus infinity. An infinite
    // actual time against a finite expected one still fails in the other branch.
    if (std::isinf(expected))
        EXPECT_EQ(expected, actual) << name;
    else
        EXPECT_NEAR(expected, actual, 1e-9) << name;
}

// Fills only the keep-outs on the time line. Here a span is a start and an end: {10, 12} runs from
// 10 to 12.
KeepOuts Zones(Spans zones)
{
    KeepOuts keepOuts;
    keepOuts.zones = std::move(zones);
    return keepOuts;
}

// Fills only the keep-outs that repeat each interval. The spans have the same type as the zones
// but mean a start phase and a length: {2, 3} runs from 2 to 5. Lengths let a keep-out run past
// the end of the interval without being split.
KeepOuts Circle(double interval, Spans circle)
{
    KeepOuts keepOuts;
    keepOuts.interval = interval;
    keepOuts.circle = std::move(circle);
    return keepOuts;
}

TEST(ViewPaintScheduleStages, WhichChannelsTheRefreshPaces)
{
    struct Row {
        const char* name;
        double interval;
        bool paced, near;
    };
    // An interval of 0 means not measured yet. The pairs of close rows enclose the limits: 0.9995
    // of the refresh still counts as paced by it and 0.998 does not; 1.49 ms beyond it is still
    // near and 1.6 ms is not. In these rows near comes only together with paced.
    const Row rows[] = {
        {"unmeasured", 0.0, false, false},
        {"120 on 60 Hz", 1000.0 / 120.0, false, false},
        {"faster by two thousandths", kRefresh60 * 0.998, false, false},
        {"faster by half a thousandth", kRefresh60 * 0.9995, true, true},
        {"59.94 on 60 Hz", k5994, true, true},
        {"1.49 ms beyond the refresh", kRefresh60 + 1.49, true, true},
        {"more than kMarginMs beyond the refresh", kRefresh60 + 1.6, true, false},
        {"50", 20.0, true, false},
        {"25", 40.0, true, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.paced, PacedByRefresh(Ch(row.interval, 100.0), kRefresh60)) << row.name;
        EXPECT_EQ(row.near, NearRefresh(Ch(row.interval, 100.0), kRefresh60)) << row.name;
    }
}

TEST(ViewPaintScheduleStages, PhaseOnTheCircle)
{
    struct Row {
        double t, interval, phase;
    };
    // The negative times matter: std::fmod keeps the sign, so -3 on 10 would give -3 where the
    // circle needs 7. For -10 the result has to be 0, not 10, though adding the interval to a
    // remainder of zero would give 10.
    const Row rows[] = {{5.0, 10.0, 5.0}, {25.0, 10.0, 5.0}, {-3.0, 10.0, 7.0}, {20.0, 10.0, 0.0}, {-10.0, 10.0, 0.0}};
    for (const Row& row : rows) {
        const double phase = Phase(row.t, row.interval);
        EXPECT_NEAR(row.phase, phase, 1e-12) << row.t;
        // The tolerance above would accept a phase a hair below 0 where 0 is expected. The range
        // is half-open: the end of one interval is phase 0 of the next.
        EXPECT_GE(phase, 0.0);
        EXPECT_LT(phase, row.interval);
    }
}

// The deadline is the next arrival less the margin, where the margin is cut to a third of the
// interval and to what the interval leaves beyond the refresh, though this second limit does not
// go below kMarginMs. The result is then raised to lastSeen if it lies before it.
TEST(ViewPaintScheduleStages, ADeadlineLeavesTheMarginWithinWhatTheIntervalAllows)
{
    struct Row {
        const char* name;
        Channel channel;
        double margin, deadline;
    };
    // For 25 a second with margin 20, a third of 40 is 13.33, so the deadline is 126.67. For 50
    // with margin 8, 20 less 16.67 leaves 3.33, so it is 116.67. The row at 0.9995 of the refresh
    // counts as paced by the refresh, yet is due at once: 116 less 1.5 would give 114.5, but 100
    // is expected.
    const Row rows[] = {
        {"unmeasured: at once", Ch(0.0, 0.0, 0.0, 100.0), 1.5, 100.0},
        {"faster than the refresh: at once", Ch(1000.0 / 120.0, 108.0, 0.0, 100.0), 1.5, 100.0},
        {"a hair faster than the refresh: at once", Ch(kRefresh60 * 0.9995, 116.0, 0.0, 100.0), 1.5, 100.0},
        {"25, margin 1.5", Ch(40.0, 140.0, 0.0, 100.0), 1.5, 138.5},
        {"25, margin 8", Ch(40.0, 140.0, 0.0, 100.0), 8.0, 132.0},
        {"25, margin beyond a third of the interval", Ch(40.0, 140.0, 0.0, 100.0), 20.0, 140.0 - 40.0 / 3.0},
        {"50, margin 8: what the interval leaves beyond the refresh", Ch(20.0, 120.0, 0.0, 100.0), 8.0,
         120.0 - (20.0 - kRefresh60)},
        {"59.94, margin 8: kMarginMs", Ch(k5994, 100.0 + k5994, 0.0, 100.0), 8.0, 100.0 + k5994 - kMarginMs},
        {"not before its picture came", Ch(40.0, 140.0, 0.0, 139.0), 1.5, 139.0},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(row.deadline, Deadline(row.channel, kRefresh60, row.margin), 1e-9) << row.name;
}

TEST(ViewPaintScheduleStages, WaitingPicturesReplacedBefore)
{
    // A picture counts as replaced once the time is past its channel's next arrival less
    // kSafetyMs, here 0.5 ms. The last two channels would add to the count if the waiting flag or
    // the pace were ignored.
    const Channels channels = {
        Waits(20.0, 120.0, 0.0, 100.0),            // 50: replaced from 119.5 on
        Waits(k5994, 110.0, 0.0, 93.3),            // 59.94: from 109.5 on
        Ch(40.0, 105.0, 0.0, 65.0),                // 25, shown already
        Waits(1000.0 / 120.0, 101.0, 0.0, 92.7),   // faster than the refresh: not counted
    };
    struct Row {
        double t;
        int replaced;
    };
    // The comparison is strict: at 109.5 exactly the picture is not yet counted. At 1e9 the count
    // is still 2, since it counts channels whose waiting picture is gone, not the pictures that
    // came since.
    const Row rows[] = {{105.0, 0}, {109.5, 0}, {109.6, 1}, {119.5, 1}, {119.6, 2}, {1e9, 2}};
    for (const Row& row : rows)
        EXPECT_EQ(row.replaced, ReplacedBefore(channels, kRefresh60, row.t)) << row.t;
    // Compares the counts at the two times: 0 at 100 and 1 at 109.6, so waiting loses a picture.
    // From 109.6 to 119.4 the count stays 1, so the picture lost already is not held against the
    // later time.
    EXPECT_TRUE(WaitingLosesPictures(channels, kRefresh60, 100.0, 109.6));
    EXPECT_FALSE(WaitingLosesPictures(channels, kRefresh60, 109.6, 119.4));
    EXPECT_TRUE(WaitingLosesPictures(channels, kRefresh60, 109.6, 119.6));
    EXPECT_FALSE(WaitingLosesPictures(channels, kRefresh60, 119.6, 109.6)) << "sooner after later";
}

TEST(ViewPaintScheduleStages, ThePlannedTimeHasCome)
{
    struct Row {
        const char* name;
        double now, planned;
        bool waits, came;
    };
    // Both ends of the span count as come: the planned time itself and kMaxLatenessMs after it.
    // With no plan the time is infinite, and no finite now reaches it, so that row needs no
    // special mark.
    const Row rows[] = {
        {"before the time", 99.9, 100.0, true, false},
        {"at the time", 100.0, 100.0, true, true},
        {"kMaxLatenessMs late", 100.0 + kMaxLatenessMs, 100.0, true, true},
        {"later than that: planned anew", 100.0 + kMaxLatenessMs + 0.01, 100.0, true, false},
        {"nothing waits", 101.0, 100.0, false, false},
        {"no plan", 1.0e9, kInf, true, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.came, PlanCame(row.now, row.planned, row.waits)) << row.name;
}

TEST(ViewPaintScheduleStages, WhatWaits)
{
    struct Row {
        const char* name;
        Channels channels;
        Waiting expected;
    };
    // The expected values stand in the order deadline, latest, since, nearInterval, each the
    // earliest or smallest over the waiting channels. For 25 and 59.94 the deadlines are 138.5 and
    // 108.5, so 108.5 counts, and since is 93.3, not 100. A 50 channel sets no nearInterval: 20 is
    // 3.33 ms beyond the refresh, more than kMarginMs.
    const Row rows[] = {
        {"nothing waits", {Ch(40.0, 140.0, 0.0, 100.0)}, {}},
        {"unmeasured: at once", {Waits(0.0, 0.0, 0.0, 100.0)}, {100.0, 100.0, 100.0, kInf}},
        {"25 and 59.94",
         {Waits(40.0, 140.0, 0.0, 100.0), Waits(k5994, 110.0, 0.0, 93.3)},
         {110.0 - 1.5, 110.0 - kSafetyMs, 93.3, k5994}},
        {"a 59.94 channel shown already sets no interval",
         {Ch(k5994, 110.0, 0.0, 93.3), Waits(20.0, 120.0, 0.0, 100.0)},
         {118.5, 120.0 - kSafetyMs, 100.0, kInf}},
    };
    for (const Row& row : rows) {
        const Waiting waiting = WhatWaits(row.channels, kRefresh60, 1.5);
        ExpectTime(row.expected.deadline, waiting.deadline, row.name);
        ExpectTime(row.expected.latest, waiting.latest, row.name);
        ExpectTime(row.expected.since, waiting.since, row.name);
        ExpectTime(row.expected.nearInterval, waiting.nearInterval, row.name);
    }
}

TEST(ViewPaintScheduleStages, KeepOutsAroundTheNextPictures)
{
    // 59.94 on 60 Hz: the paint a refresh later still comes before the
    // picture from nextArrival - kSafetyMs + (interval - refresh) on.
    const double from5994 = 100.0 - kSafetyMs + (k5994 - kRefresh60);
    // The keep-out ends when the picture has surely come: its time at 100, 1 ms of jitter and
    // kSafetyMs, so 101.5. A paint from then on shows it.
    const double to5994 = 101.0 + kSafetyMs;
    // This is 102.83. A keep-out exists only where its end lies after its start: with 4 ms of
    // jitter the end is 104.5, so there is one; with 2 ms it is 102.5, so there is none, as a
    // paint before the picture leaves time for another before its successor.
    const double from50 = 100.0 - kSafetyMs + (20.0 - kRefresh60);
    struct Row {
        const char* name;
        Channel channel;
        double nearInterval;
        Spans zones, circle;
    };
    // A channel near the refresh also gets the keep-out of an interval earlier, while the 50
    // channel starts with the coming one. The circle is filled only for near channels, and only
    // when nearInterval is finite, since an infinite interval has no phases.
    const Row rows[] = {
        {"59.94: its newest picture's, this one's and the next one's, and on the circle",
         Ch(k5994, 100.0, 1.0),
         k5994,
         {{from5994 - k5994, to5994 - k5994}, {from5994, to5994}, {from5994 + k5994, to5994 + k5994}},
         {{Phase(from5994, k5994), to5994 - from5994}}},
        {"59.94 while none about as fast waits: not on the circle",
         Ch(k5994, 100.0, 1.0),
         kInf,
         {{from5994 - k5994, to5994 - k5994}, {from5994, to5994}, {from5994 + k5994, to5994 + k5994}},
         {}},
        {"50 with a jitter beyond its slack: this one's and the next one's",
         Ch(20.0, 100.0, 4.0),
         k5994,
         {{from50, 104.5}, {from50 + 20.0, 124.5}},
         {}},
        {"50 within its slack: none", Ch(20.0, 100.0, 2.0), k5994, {}, {}},
        {"25: none", Ch(40.0, 100.0, 3.0), k5994, {}, {}},
        {"faster than the refresh: none", Ch(1000.0 / 120.0, 100.0, 1.0), k5994, {}, {}},
        {"unmeasured: none", Ch(0.0, 0.0, 0.0), k5994, {}, {}},
    };
    for (const Row& row : rows) {
        KeepOuts keepOuts;
        // The rows that expect no zones would find this one if the call added to the list instead
        // of replacing it.
        keepOuts.zones = {{1.0, 2.0}};  // what a former look left
        FindKeepOuts({row.channel}, kRefresh60, row.nearInterval, keepOuts);
        // The loop below indexes both lists, so a difference in size has to end the test here
        // rather than read past the shorter one.
        ASSERT_EQ(row.zones.size(), keepOuts.zones.size()) << row.name;
        for (size_t k = 0; k < row.zones.size(); ++k) {
            EXPECT_NEAR(row.zones[k].first, keepOuts.zones[k].first, 1e-9) << row.name;
            EXPECT_NEAR(row.zones[k].second, keepOuts.zones[k].second, 1e-9) << row.name;
        }
        ASSERT_EQ(row.circle.size(), keepOuts.circle.size()) << row.name;
        for (size_t k = 0; k < row.circle.size(); ++k) {
            EXPECT_NEAR(row.circle[k].first, keepOuts.circle[k].first, 1e-9) << row.name;
            EXPECT_NEAR(row.circle[k].second, keepOuts.circle[k].second, 1e-9) << row.name;
        }
        // The interval is passed on even when no keep-out was found; infinity then tells the later
        // stages that no circle applies.
        ExpectTime(row.nearInterval, keepOuts.interval, row.name);
    }
}

TEST(ViewPaintScheduleStages, TheKeepOutsOnTheTimeLineAndOnTheCircle)
{
    const KeepOuts line = Zones({{10.0, 12.0}, {20.0, 25.0}});
    struct LineRow {
        double t;
        bool free;
        double clearAfter;
    };
    // The edges of a zone are free, so a paint may go at 10 or at 12. ClearAfter measures to the
    // next zone start at or after the time, whether or not the time lies in a zone: 11 gives 20 -
    // 11 = 9, and 22 gives infinity because no zone starts later.
    const LineRow lineRows[] = {
        {5.0, true, 5.0},  {10.0, true, 0.0},  {11.0, false, 9.0}, {12.0, true, 8.0},
        {15.0, true, 5.0}, {22.0, false, kInf}, {25.0, true, kInf},
    };
    for (const LineRow& row : lineRows) {
        EXPECT_EQ(row.free, line.Free(row.t)) << row.t;
        ExpectTime(row.clearAfter, line.ClearAfter(row.t), "ClearAfter");
    }
    EXPECT_EQ(25.0, line.LastEnd());
    // Minus infinity without zones puts every finite time past the last keep-out, so callers need
    // no check for an empty list.
    EXPECT_EQ(-kInf, KeepOuts().LastEnd());

    // On a circle of 16: keep-outs from 2 to 5 and from 10 to 11.
    const KeepOuts circle = Circle(16.0, {{2.0, 3.0}, {10.0, 1.0}});
    struct CircleRow {
        double t, clearAround, inside;
    };
    // ClearAround is the time to the next keep-out's start, going round the end of the circle;
    // Inside is the time left to the end of the keep-out the time lies in. 18.5 has phase 2.5: 10
    // - 2.5 = 7.5 clear and 5 - 2.5 = 2.5 inside. From 10.5 the next start is 2 + 16, again 7.5
    // away.
    const CircleRow circleRows[] = {
        {0.0, 2.0, 0.0}, {2.0, 0.0, 0.0},  {3.0, 7.0, 2.0},  {5.0, 5.0, 0.0},
        {6.0, 4.0, 0.0}, {10.5, 7.5, 0.5}, {11.0, 7.0, 0.0}, {18.5, 7.5, 2.5},
    };
    for (const CircleRow& row : circleRows) {
        EXPECT_NEAR(row.clearAround, circle.ClearAround(row.t), 1e-9) << row.t;
        EXPECT_NEAR(row.inside, circle.Inside(row.t), 1e-9) << row.t;
    }
    EXPECT_EQ(16.0, Circle(16.0, {}).ClearAround(3.0)) << "no keep-out: the whole interval";
}

TEST(ViewPaintScheduleStages, TheTimesAPaintMayTake)
{
    const KeepOuts keepOuts = Zones({{10.0, 12.0}, {20.0, 25.0}});
    Waiting waiting;
    waiting.deadline = 3.0;
    waiting.latest = 30.0;
    std::vector<double> candidates;
    CandidateTimes(waiting, 4.0, 6.0, keepOuts, candidates);
    // The list is neither sorted nor free of duplicates: the deadline 3 is raised to start and
    // gives a second 4, and the latest time 30 stands before the edges. Stages that take it must
    // not rely on its order.
    EXPECT_EQ((std::vector<double>{4.0, 4.0, 6.0, 30.0, 10.0, 12.0, 20.0, 25.0}), candidates)
        << "the deadline not before start, start, planned, the latest, the zones' edges";

    struct Row {
        double after, first;
    };
    const std::vector<double> times = {5.0, 11.0, 12.0, 22.0, 30.0};
    // A time equal to after counts. From 6 on, 11 lies in the zone from 10 to 12, so 12 is first;
    // from 13 on, 22 lies in the second zone, so 30 is.
    const Row rows[] = {{0.0, 5.0}, {5.0, 5.0}, {6.0, 12.0}, {13.0, 30.0}, {31.0, kInf}};
    for (const Row& row : rows)
        ExpectTime(row.first, FirstFree(times, keepOuts, row.after), "FirstFree");
}

TEST(ViewPaintScheduleStages, APaintsGapIsJudgedPastTheKeepOutsItLiesIn)
{
    // On a circle of 16: keep-outs from 2 to 5 and from 4 to 7, overlapping.
    const KeepOuts keepOuts = Circle(16.0, {{2.0, 3.0}, {4.0, 3.0}});
    struct Row {
        double early, judged;
    };
    // Leaving one keep-out may land in another, so the step is repeated: 3 moves to 5, which lies
    // in the one from 4 to 7, and then to 7. A keep-out's start is not inside it, so 2 stays. 19
    // is 3 an interval on and gives 23, not 7. An infinite time has no phase, yet must come back
    // infinite rather than NaN.
    const Row rows[] = {
        {0.0, 0.0}, {2.0, 2.0}, {3.0, 7.0}, {4.5, 7.0}, {7.0, 7.0}, {19.0, 23.0}, {kInf, kInf},
    };
    for (const Row& row : rows)
        ExpectTime(row.judged, JudgedFrom(keepOuts, row.early), "JudgedFrom");
}

TEST(ViewPaintScheduleStages, APaintInANarrowGapMovesOnceToOneTwiceAsWide)
{
    // On a circle of 16: keep-outs 0-2, 3.5-5.5, 9-11; gaps of 1.5 (from 2),
    // 3.5 (from 5.5) and 5 (from 11).
    const KeepOuts three = Circle(16.0, {{0.0, 2.0}, {3.5, 2.0}, {9.0, 2.0}});
    // The same with a fourth from 10 to 11.5 over the third's end: the gap
    // starts at 11.5 and is 4.5 wide.
    const KeepOuts four = Circle(16.0, {{0.0, 2.0}, {3.5, 2.0}, {9.0, 2.0}, {10.0, 1.5}});
    struct Row {
        const char* name;
        const KeepOuts& keepOuts;
        double judged, start, margin, moved;
    };
    // At 2 the clearance is 1.5. With margin 1.5 that is enough; with margin 3 the paint moves to
    // the widest gap, 5 at 11, not to the sooner one at 5.5. From 5.5 the clearance is 3.5, and 5
    // is less than twice that, so it stays despite the margin of 8. With start at 12 the move to
    // 11 is dropped, not put off to 27.
    const Row rows[] = {
        {"a gap as wide as the margin stays", three, 2.0, 0.0, 1.5, kInf},
        {"to the gap more than twice as wide", three, 2.0, 0.0, 3.0, 11.0},
        {"an interval on: the next time at the gap's start", three, 18.0, 0.0, 3.0, 27.0},
        {"not to a time passed already", three, 2.0, 12.0, 3.0, kInf},
        {"a gap about as wide stays", three, 5.5, 0.0, 8.0, kInf},
        {"not from a keep-out's end inside another", four, 2.0, 0.0, 3.0, 11.5},
    };
    for (const Row& row : rows) {
        // Taken at the judged time, past any keep-out the paint lay in; the clearance inside a
        // keep-out would measure to the next start and look wider than the gap is.
        const double clearance = row.keepOuts.ClearAround(row.judged);
        ExpectTime(row.moved, MoveOnce(row.keepOuts, row.judged, clearance, row.start, row.margin), row.name);
    }
}

TEST(ViewPaintScheduleStages, KeepOutsThatFillTheInterval)
{
    const KeepOuts keepOuts = Zones({{10.0, 12.0}, {20.0, 25.0}});
    struct Row {
        const char* name;
        const KeepOuts& keepOuts;
        double due, latest;
        bool filled;
    };
    const KeepOuts none;
    // Filled means that the first free time is after the latest and not before the last keep-out's
    // end. Being equal differs by side: 25 at the end 25 counts as filled, 30 at the latest 30
    // does not. An infinite due time is not filled, as there is no time to replace.
    const Row rows[] = {
        {"past the latest and the last keep-out", keepOuts, 30.0, 20.0, true},
        {"at the last keep-out's end", keepOuts, 25.0, 20.0, true},
        {"before the last keep-out's end", keepOuts, 24.0, 20.0, false},
        {"by the latest", keepOuts, 30.0, 30.0, false},
        {"no keep-out", none, 30.0, 20.0, true},
        {"no free time at all", keepOuts, kInf, kInf, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.filled, IntervalFilled(row.keepOuts, row.due, row.latest)) << row.name;
}

// Two channels about as fast as a refresh of 16 ms (16 + 1/128: the
// figures add up exactly), the first one's picture waiting (it came at 84,
// its next comes at 100), the second's pictures at 105 (and 105 -
// interval), each up to 1 ms late.
TEST(ViewPaintScheduleStages, APaintBesideChannelsAboutAsFastAsTheRefresh)
{
    const double refresh = 16.0;
    const double interval = 16.0078125;
    // 90.4921875. The same keep-out starts at 105 - 0.5 + 0.0078125 - 16.0078125 = 88.5, and the
    // first channel's earlier one ends at 85.4921875, which leaves the gap the rows with 87 and
    // 87.5 lie in.
    const double secondEnd = 105.0 + 1.0 + kSafetyMs - interval;  // the second's earlier keep-out's end
    const Channels two = {Waits(interval, 100.0, 1.0, 84.0), Ch(interval, 105.0, 1.0, 89.0)};
    struct Row {
        const char* name;
        Channels channels;
        double planned, due;
    };
    // 87 leaves exactly 1.5 to 88.5, as much as the margin, and stays; 87.5 leaves 1 and moves to
    // the wide gap after the second's keep-out. 89 lies inside that keep-out. With 16 ms of jitter
    // the keep-out is about 17 ms long, more than the interval, so there is no gap to look for.
    const Row rows[] = {
        {"the refresh allows a paint in the second's keep-out: just after it", two, 89.0, secondEnd},
        {"the refresh allows one before it, in a gap narrower than the margin: moved past it once", two, 87.5,
         secondEnd},
        {"a gap as wide as the margin: as soon as the refresh allows", two, 87.0, 87.0},
        {"keep-outs that fill the interval: as soon as the refresh allows", {Waits(interval, 100.0, 16.0, 84.0)},
         86.0, 86.0},
        {"none about as fast waits: no place of this stage", {Waits(20.0, 100.0, 1.0, 84.0), two[1]}, 86.0, kInf},
    };
    for (const Row& row : rows) {
        const double margin = 1.5;
        // The stages run in the order their results need: what waits gives nearInterval, which
        // decides whether the circle is filled, and the zones found then supply the edges among
        // the candidates.
        const Waiting waiting = WhatWaits(row.channels, refresh, margin);
        const double start = row.planned;  // looked at before then
        KeepOuts keepOuts;
        FindKeepOuts(row.channels, refresh, waiting.nearInterval, keepOuts);
        std::vector<double> candidates;
        CandidateTimes(waiting, start, row.planned, keepOuts, candidates);
        ExpectTime(row.due, BesideNearRefresh(keepOuts, candidates, waiting, start, row.planned, margin), row.name);
    }
}

TEST(ViewPaintScheduleStages, TheArrivalsThatBoundTheGaps)
{
    // 50 a second, its next pictures at 100, 120, 140, up to 1 ms late; its
    // newest picture came at 85.
    const Channels channels = {Ch(20.0, 100.0, 1.0, 85.0), Ch(1000.0 / 120.0, 90.0, 0.0, 82.0)};
    const KeepOuts keepOuts = Zones({{130.0, 131.0}});
    struct Row {
        const char* name;
        double from, until;
        Spans windows;
    };
    // A picture that came is a window of no width, {85, 85}, which still divides the time. Arrival
    // windows count if they end after from and start before until: 119.5 is in at 119.6, while
    // 99.5 is out at 99.5. The zone from 130 is kept even when until lies before it.
    const Row rows[] = {
        {"the newest picture, the arrivals to come and the zones", 80.0, 135.0,
         {{85.0, 85.0}, {99.5, 101.5}, {119.5, 121.5}, {130.0, 131.0}}},
        {"a picture that came at from is no window", 85.0, 135.0, {{99.5, 101.5}, {119.5, 121.5}, {130.0, 131.0}}},
        {"an arrival that ends after from", 101.0, 135.0, {{99.5, 101.5}, {119.5, 121.5}, {130.0, 131.0}}},
        {"up to until, kSafetyMs before the arrival", 90.0, 119.6, {{99.5, 101.5}, {119.5, 121.5}, {130.0, 131.0}}},
        {"none before until", 90.0, 99.5, {{130.0, 131.0}}},
    };
    for (const Row& row : rows) {
        Spans windows;
        ArrivalWindows(channels, kRefresh60, keepOuts, row.from, row.until, windows);
        EXPECT_EQ(row.windows, windows) << row.name;
    }
}

TEST(ViewPaintScheduleStages, TheFreeGapsBetweenTheArrivals)
{
    struct Row {
        const char* name;
        Spans windows;
        double from, until;
        Spans gaps;
    };
    // Windows are a start and an end, gaps a start and a width. 10-12 and 11-15 join, so the gaps
    // are 5-10, 15-20 and 21-30. An until inside a window, 20.5 in 20-21, ends the last gap at the
    // window's start. The window of no width at 18 splits 10-30 into widths of 8 and 12.
    const Row rows[] = {
        {"overlapping windows", {{10.0, 12.0}, {11.0, 15.0}, {20.0, 21.0}}, 5.0, 30.0,
         {{5.0, 5.0}, {15.0, 5.0}, {21.0, 9.0}}},
        {"from inside a window, up to until", {{10.0, 12.0}, {11.0, 15.0}, {20.0, 21.0}}, 12.0, 20.5, {{15.0, 5.0}}},
        {"no window", {}, 10.0, 30.0, {{10.0, 20.0}}},
        {"a picture that came ends a gap", {{18.0, 18.0}}, 10.0, 30.0, {{10.0, 8.0}, {18.0, 12.0}}},
        {"windows to until: no gap", {{5.0, 31.0}}, 10.0, 30.0, {}},
    };
    for (const Row& row : rows) {
        Spans gaps;
        FreeGaps(row.windows, row.from, row.until, gaps);
        EXPECT_EQ(row.gaps, gaps) << row.name;
    }
}

TEST(ViewPaintScheduleStages, TheLatestGapThatLeavesTheMargin)
{
    struct Row {
        const char* name;
        Spans gaps;
        double margin, start;
    };
    // With margin 1.5 the gap of 2 at 10 is the latest wide enough; with 3 only the one of 5 at 0
    // is. With 8 none is, and the latest gap, 1 wide at 20, is taken although the widest is 2.5.
    const Row rows[] = {
        {"the latest as wide as the margin", {{0.0, 5.0}, {10.0, 2.0}, {20.0, 1.0}}, 1.5, 10.0},
        {"a wider margin: an earlier gap", {{0.0, 5.0}, {10.0, 2.0}, {20.0, 1.0}}, 3.0, 0.0},
        {"none as wide: the latest about as wide as the widest", {{0.0, 2.0}, {10.0, 2.5}, {20.0, 1.0}}, 8.0, 20.0},
        {"no gap", {}, 1.5, kInf},
    };
    for (const Row& row : rows)
        ExpectTime(row.start, LatestWideGap(row.gaps, row.margin), row.name);

    const Channels channels = {Ch(20.0, 100.0, 1.0, 85.0)};
    // Working lists that both calls below share, so each call has to start them afresh. In the
    // first, the arrival window 99.5-101.5 leaves gaps of 9.5 from 90 and 17.5 from 101.5, and the
    // later one is chosen.
    Spans windows, gaps;
    ExpectTime(101.5, GapStart(channels, kRefresh60, 1.5, KeepOuts(), 90.0, 119.0, windows, gaps),
               "just after the arrival before until");
    ExpectTime(kInf, GapStart(channels, kRefresh60, 1.5, KeepOuts(), 90.0, 90.0, windows, gaps), "no time");
}

TEST(ViewPaintScheduleStages, AsLateAsIsSafe)
{
    const KeepOuts keepOuts = Zones({{10.0, 12.0}, {20.0, 25.0}});
    struct Row {
        const char* name;
        std::vector<double> candidates;
        double deadline, latest, start, due;
    };
    // Times before start 5 or inside a zone are passed over. With latest 14, both 15 and 30 are
    // too late: 15 is clear for 5 ms until the zone at 20, 30 without end, so 30 is chosen. With
    // no free time the result is still finite, the deadline or start, whichever is later, so that
    // waiting pictures get their paint.
    const Row rows[] = {
        {"the latest free time by the deadline", {4.0, 6.0, 8.0, 11.0, 15.0, 30.0}, 9.0, 18.0, 5.0, 8.0},
        {"the deadline itself", {6.0, 9.0, 15.0}, 9.0, 18.0, 5.0, 9.0},
        {"else the first free one up to the latest", {4.0, 11.0, 15.0, 17.0, 22.0, 30.0}, 9.0, 18.0, 5.0, 15.0},
        {"else the one before the longest clear time", {4.0, 11.0, 15.0, 22.0, 30.0}, 9.0, 14.0, 5.0, 30.0},
        {"the earlier of two as clear", {26.0, 30.0}, 9.0, 14.0, 5.0, 26.0},
        {"none free: the deadline", {4.0, 11.0, 22.0}, 9.0, 14.0, 5.0, 9.0},
        {"none free, the deadline passed: start", {4.0, 11.0, 22.0}, 3.0, 14.0, 5.0, 5.0},
    };
    for (const Row& row : rows) {
        Waiting waiting;
        waiting.deadline = row.deadline;
        waiting.latest = row.latest;
        ExpectTime(row.due, AsLateAsSafe(row.candidates, keepOuts, waiting, row.start), row.name);
    }
}

TEST(ViewPaintScheduleStages, APlanKeepsItsTimeAgainstALaterArrival)
{
    // A 50 channel's picture waits; its next can come from 119.5 on.
    const Channels channels = {Waits(20.0, 120.0, 0.0, 100.0)};
    struct Row {
        const char* name;
        double now, planned, due, kept;
    };
    // At 110 no picture is replaced and at 125 one is, so 110 stays; at 115 none is either, so the
    // new time is taken. A plan holds only against a later time and only until it has passed.
    // Without a plan any finite due time is sooner than infinity and is taken.
    const Row rows[] = {
        {"the new time loses the picture: the plan stays", 100.0, 110.0, 125.0, 110.0},
        {"the new time loses nothing more", 100.0, 110.0, 115.0, 115.0},
        {"the new time before the plan", 100.0, 126.0, 125.0, 125.0},
        {"the plan's time has passed", 111.0, 110.0, 125.0, 125.0},
        {"no plan", 100.0, kInf, 125.0, 125.0},
    };
    for (const Row& row : rows)
        ExpectTime(row.kept, KeepPlan(channels, kRefresh60, row.now, row.planned, row.due), row.name);
}

TEST(ViewPaintScheduleStages, OtherChangesRideOnThePicturesPaints)
{
    struct Row {
        const char* name;
        Channels channels;
        double since, due;
    };
    // The times count from the 100 passed last. The slow interval is 40 ms, giving 140, and a
    // channel whose next arrival is still to come doubles it to 180. An arrival expected at 50 is
    // long past, so that channel doubles nothing. 24 a second is an interval of 41.67 ms, just
    // over the slow interval, and does not count either.
    const Row rows[] = {
        {"no channel: within the slow interval", {}, 110.0, 140.0},
        {"not before the change", {}, 150.0, 150.0},
        {"a channel at 25 that still sends: twice the slow interval", {Ch(40.0, 200.0)}, 110.0, 180.0},
        {"a channel at 25 that stopped", {Ch(40.0, 50.0)}, 110.0, 140.0},
        {"a channel at 24 is slower than that", {Ch(1000.0 / 24.0, 200.0)}, 110.0, 140.0},
        {"an unmeasured channel", {Ch(0.0, 0.0)}, 110.0, 140.0},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(row.due, OtherChangeDue(row.channels, row.since, 100.0), 1e-9) << row.name;
}

}  // namespace paint_stages_test

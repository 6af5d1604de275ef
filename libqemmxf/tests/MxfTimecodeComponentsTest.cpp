// The writer's timecode runs: where the timecode jumps a new component
// starts; a frozen timecode, the step over midnight and jumps beyond the
// 1000th component lengthen the last one. The Sony-style list keeps runs of
// one kind of step.
#include "Op1aFixture.h"

#include "libqemmxf/TimecodeComponents.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"

#include <gtest/gtest.h>

using namespace QemMxf;
using mxflib::Int32;
using mxftest::Bcd25;

namespace {

// A plain copy of the four values of a component, so that whole lists can be written as literals,
// compared and printed.
struct TcRun {
    Int32 timecode, start, duration, kind;
};

std::vector<TcRun> Runs(const TimecodeComponents& list)
{
    std::vector<TcRun> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        const TimecodeComponent c = list.GetComponent(i);
        out.push_back({c.mTimecode, c.mStart, c.mDuration, c.mKind});
    }
    return out;
}

// Comparing vectors of runs needs this operator, and it must stand in the namespace of TcRun to be
// found from inside the standard library.
bool operator==(const TcRun& a, const TcRun& b)
{
    return a.timecode == b.timecode && a.start == b.start && a.duration == b.duration && a.kind == b.kind;
}

// GoogleTest prints runs with this when a comparison fails. The timecode is BCD, so hexadecimal
// shows its digits as they read on a clock; the stream goes back to decimal for the other values.
std::ostream& operator<<(std::ostream& os, const TcRun& r)
{
    return os << "(" << std::hex << r.timecode << std::dec << " " << r.start << " " << r.duration << " " << r.kind
              << ")";
}

constexpr int k10h = 900000; // 10:00:00:00 at 25 fps

} // namespace

TEST(MxfTimecodeComponents, RunsOfContinuousTimecode)
{
    const int day = 25 * 86400;
    // A run starts at its timecode counted in frames, not at its position in the file, so the
    // first one starts at k10h and not at 0. An invalid timecode still counts as one frame: after
    // k10h + 1 and the -1, k10h + 3 is the value expected next, and no new run starts.
    const struct {
        const char* name;
        std::vector<Int32> frames; // -1: an invalid timecode
        std::vector<TcRun> runs;
    } cases[] = {
        {"continuous", {k10h, k10h + 1, k10h + 2}, {{Int32(Bcd25(k10h)), k10h, 3, 2}}},
        {"jump",
         {k10h + 4, k10h + 5, k10h + 250, k10h + 251},
         {{Int32(Bcd25(k10h + 4)), k10h + 4, 2, 2}, {Int32(Bcd25(k10h + 250)), k10h + 250, 2, 2}}},
        {"frozen", {k10h, k10h + 1, k10h + 1, k10h + 1, k10h + 1}, {{Int32(Bcd25(k10h)), k10h, 5, 2}}},
        {"midnight", {day - 2, day - 1, 0, 1}, {{Int32(Bcd25(day - 2)), day - 2, 4, 2}}},
        {"invalid keeps the run", {k10h, k10h + 1, -1, k10h + 3}, {{Int32(Bcd25(k10h)), k10h, 4, 2}}},
    };
    for (const auto& c : cases) {
        TimecodeComponents list(25.0);
        for (Int32 f : c.frames)
            EXPECT_TRUE(list.UpdateTcComponents(f < 0 ? -1 : Int32(Bcd25(f)), 0));
        EXPECT_EQ(Runs(list), c.runs) << c.name;
    }
}

TEST(MxfTimecodeComponents, AJumpIsTracedAndAnInvalidTimecodeLogged)
{
    QemLog::Capture capture;
    TimecodeComponents list(25.0);
    list.UpdateTcComponents(Int32(Bcd25(k10h + 5)), 0);
    list.UpdateTcComponents(Int32(Bcd25(k10h + 250)), 1);
    // The invalid timecode follows the jump, so it lengthens the second component to 2 and adds no
    // third.
    list.UpdateTcComponents(-1, 2);
    EXPECT_TRUE(capture.Has("TimecodeComponents::UpdateTcComponents() - got TC gap. current_tc_frame"));
    EXPECT_TRUE(capture.Has("TimecodeComponents::UpdateTcComponents() - got TC gap. mLastTcFrame"));
    EXPECT_TRUE(capture.Has("Invalid tc"));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetComponent(1).mStart, k10h + 250);
    EXPECT_EQ(list.GetComponent(1).mDuration, 2);
}

TEST(MxfTimecodeComponents, AfterAThousandComponentsOnlyTheLastGrows)
{
    TimecodeComponents list(25.0);
    // Each step skips ten frames, so each update starts a component until there are 1000. The last
    // one holds its own frame and the five updates after it, which makes 6.
    for (int i = 0; i < 1005; ++i)
        list.UpdateTcComponents(Int32(Bcd25(i * 10)), i);
    EXPECT_EQ(list.GetCount(), 1000);
    EXPECT_EQ(list.GetComponent(999).mDuration, 6);
    QemLog::Capture capture;
    const TimecodeComponent outside = list.GetComponent(1000);
    EXPECT_EQ(outside.mTimecode, -1);
    EXPECT_EQ(outside.mDuration, 0);
    EXPECT_TRUE(capture.Has("pos >= mTcComponentsCount"));
}

TEST(MxfTimecodeComponents, SonyStyleKeepsRunsOfOneKindOfStep)
{
    TimecodeComponentsSonyStyle list(25.0);
    // Here a run starts at the position passed in, and its kind comes from the step to the next
    // frame. The steps 0-1 and 1-2 form one run of kind 2, the repeated 2 gives kind 3, and 2-3 is
    // kind 2 again. Five frames make four steps, so the durations add up to 4.
    const int frames[] = {0, 1, 2, 2, 3};
    for (int i = 0; i < 5; ++i)
        list.UpdateTcComponents(Int32(Bcd25(frames[i])), i);
    EXPECT_EQ(Runs(list), (std::vector<TcRun>{{0, 0, 2, 2}, {2, 2, 1, 3}, {2, 3, 1, 2}}));

    // Forward jump, one back, backward jump; a full list turns its last
    // run into kind 6, which then only grows.
    TimecodeComponentsSonyStyle kinds(25.0);
    // The steps are 10 to 11 (kind 2), 11 to 50 (kind 1), 50 to 49 (kind 4) and 49 to 20 (kind 5).
    const int steps[] = {10, 11, 50, 49, 20};
    for (int i = 0; i < 5; ++i)
        kinds.UpdateTcComponents(Int32(Bcd25(steps[i])), i);
    std::vector<Int32> seen;
    for (int i = 0; i < kinds.GetCount(); ++i)
        seen.push_back(kinds.GetComponent(i).mKind);
    EXPECT_EQ(seen, (std::vector<Int32>{2, 1, 4, 5}));

    TimecodeComponentsSonyStyle full(25.0);
    // Alternating between 200 and 100 changes the kind of step each time, so no two steps share a
    // run and the list fills up long before the 2100 updates end.
    for (int i = 0; i < 2100; ++i)
        full.UpdateTcComponents(Int32(Bcd25(i % 2 ? 100 : 200)), i);
    EXPECT_EQ(full.GetCount(), 1000);
    EXPECT_EQ(full.GetComponent(999).mKind, 6);
}

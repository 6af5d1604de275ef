// The poll area on a channel context of its own, without a worker, against
// the test engine on loopback: the figures a timeline report gives, the
// stall wait and the chunks a recording finishes.
#include "broadcast/lib/worker/ChannelPoll.h"

#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/OmekConnectionSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace pollareatest {

using bc::ChannelPoll;

// The engine's timeline report: a position line with these figures.
std::vector<std::string> Report(int flatFrame, int frameId, int stalled, int chunk)
{
    return {"position flatframe=" + std::to_string(flatFrame) + ",field=2,clipid=3,frameid=" + std::to_string(frameId) +
                ",stalled=" + std::to_string(stalled) + ",depth=4,chunk=" + std::to_string(chunk) +
                ",timecodeframe=900100,fuid=42,fpos=100.5,tod=10203040,gst=FFFFFFFF",
            "vdcpinfo loopcount=2,speed=65536,clipid=[0]"};
}

// A poll area on a context connected to the test engine; waits recorded.
struct Poll {
    omektest::Channel channel;
    bc::ChannelContext context;
    ChannelPoll poll{context};
    std::vector<int> sleeps;

    Poll()
    {
        clientcoretest::EnsureApp();
        context.sleep = [this](int ms) { sleeps.push_back(ms); };
        context.omek.SetUserNameSource([] { return std::string("operator"); });
        EXPECT_TRUE(context.omek.Connect(channel.Address()));
        poll.Reset();
    }
};

// A report read gives the tick's figures.
TEST(ChannelPoll, TheReportGivesTheTicksFigures)
{
    Poll f;
    f.channel.engine.SetTimeline(Report(120, 121, 0, 2));
    ASSERT_TRUE(f.poll.ReadTimeline());
    EXPECT_EQ(f.poll.FlatFrame(), 120);
    EXPECT_EQ(f.poll.FrameId(), 121);
    EXPECT_EQ(f.poll.Field(), 2);
    EXPECT_EQ(f.poll.ClipId(), 3);
    EXPECT_EQ(f.poll.Stalled(), 0);
    EXPECT_EQ(f.poll.Depth(), 4);
    EXPECT_EQ(f.poll.Chunk(), 2);
    EXPECT_EQ(f.poll.FlowUid(), OmekFlowUid(42));
    EXPECT_DOUBLE_EQ(f.poll.FlowPosition(), 100.5);
    EXPECT_EQ(f.poll.VdcpLoopCount(), 2);
    EXPECT_EQ(f.poll.VdcpSpeed(), 65536);
    EXPECT_EQ(f.poll.Timeline().frameId, 121);
}

// The stall wait reads the report again every 10 ms while the engine
// reports itself stalled, at most 100 times, and ends when the engine does
// not answer.
TEST(ChannelPoll, StallWaitEndsWithTheStallOrAfterOneSecond)
{
    struct Case {
        const char* name;
        int stalledReports;  // reports that say stalled before one that does not
        bool engineGone;
        size_t waits;
        int reads;
    };
    const std::vector<Case> cases = {
        {"not stalled", 0, false, 0, 1},
        {"three stalled reports", 3, false, 3, 4},
        {"stalled for good", 1000, false, 100, 100},
        {"engine gone", 1000, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Poll f;
        std::atomic<int> served{0};
        f.channel.engine.SetCommandWord("#COMMAND=gettl", [&](qemtest::EngineSession& session, const std::string&) {
            const int n = served++;
            session.Reply(Report(n, n, n < c.stalledReports ? 1 : 0, 1));
        });
        if (c.engineGone)
            f.channel.engine.Stop();
        f.poll.WaitWhileStalled();
        EXPECT_EQ(f.sleeps.size(), c.waits);
        for (int ms : f.sleeps)
            EXPECT_EQ(ms, 10);
        EXPECT_EQ(served.load(), c.reads);
    }
}

// A chunked recording finishes a chunk when the chunk written moves on past
// the first: the one before is reported, once.
TEST(ChannelPoll, ChunksFinishWhenTheWrittenChunkMovesOn)
{
    clientcoretest::EnsureApp();
    bc::ChannelContext context;
    ChannelPoll poll(context);
    struct Tick {
        int chunk;
        bool finished;
        int which;
    };
    // The last chunk starts at 0 for a new recording.
    const std::vector<Tick> ticks = {
        {1, false, 0}, {1, false, 0}, {2, true, 1}, {2, false, 0}, {4, true, 2}, {1, false, 0}, {1, false, 0},
    };
    for (size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(i);
        poll.SetChunk(ticks[i].chunk);
        int which = -7;
        EXPECT_EQ(poll.TakeFinishedChunk(which), ticks[i].finished);
        if (ticks[i].finished) {
            EXPECT_EQ(which, ticks[i].which);
        }
    }
    // After a recording ends nothing is written: the next chunk 2 tells of
    // the chunk before as none (-1).
    poll.ClearChunks();
    EXPECT_EQ(poll.Chunk(), -1);
    poll.SetChunk(2);
    int which = 0;
    EXPECT_TRUE(poll.TakeFinishedChunk(which));
    EXPECT_EQ(which, -1);
}

}  // namespace pollareatest

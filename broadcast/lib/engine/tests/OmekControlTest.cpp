// The range, option, re-initialisation, input-detection, take-over, last
// reply and VTR delay commands of the engine command layer against the test
// engine.
#include "testing/channel/OmekConnectionSupport.h"

#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"

#include <algorithm>

namespace {

using omektest::Channel;

// A connected channel whose waits are recorded instead of slept, so a poll that would take about a
// minute ends at once and the length of sleeps tells how often it waited.
struct WaitRecordingChannel : Channel {
    std::vector<int> sleeps;
    WaitRecordingChannel()
    {
        EXPECT_TRUE(Connect());
        state = 3;
        // The recorder holds a pointer to this object, so it must be replaced before sleeps is
        // destroyed.
        omek.SetSleepFunction([this](int ms) { sleeps.push_back(ms); });
    }
    // The connection disconnects in the base's destructor, after sleeps
    // is gone: its waits there are no longer recorded.
    ~WaitRecordingChannel() { omek.SetSleepFunction([](int) {}); }
};

bc::ClipParameter PointsClip(int in, int out)
{
    bc::ClipParameter clip;
    clip.mVideoInpoint = in;
    clip.mVideoOutpoint = out;
    return clip;
}

// On a record channel the range and the rate of 50 still reach the stored setup, and the call
// reports success although no request goes out.
TEST(OmekControl, RangeIsStoredAndARecordChannelSendsNone)
{
    WaitRecordingChannel c;
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mRecordMode = true; });
    const size_t before = c.Count();
    EXPECT_TRUE(c.omek.SetInOut(100, 200, 50.0, false));
    EXPECT_TRUE(c.Since(before).empty());
    EXPECT_EQ(c.omek.GetVtrMinFrame(), 100);
    EXPECT_EQ(c.omek.GetVtrMaxFrame(), 200);
    EXPECT_DOUBLE_EQ(c.omek.GetSetup().mFrameRate, 50.0);
    // Re-initialising resets the range and sets the engine up again.
    EXPECT_TRUE(c.omek.Reinit());
    // The reset range runs from 0 to the largest 32-bit int, so it no longer limits any frame
    // number.
    EXPECT_EQ(c.omek.GetVtrMinFrame(), 0);
    EXPECT_EQ(c.omek.GetVtrMaxFrame(), 2147483647);
    const std::vector<std::string> sent = c.Since(before);
    ASSERT_FALSE(sent.empty());
    // The count taken before SetInOut still serves here: that call sent nothing, so the first
    // request since then is the stop that Reinit sends.
    EXPECT_EQ(sent.front(), "#COMMAND=stop clearflow=0");
    EXPECT_NE(std::find(sent.begin(), sent.end(), "#COMMAND=option flowmode=0"), sent.end());
}

// States 3 and 4 succeed and 1 and 6 fail without a wait. In states 2 and 5 the call keeps polling
// and gives up after 599 waits of 100 ms, which is 59.9 seconds.
TEST(OmekControl, InputDetectionWaitsWhileTheEngineStarts)
{
    struct Case {
        const char* name;
        int state;
        bool result;
        size_t sleeps;  // 100 ms each
    };
    const std::vector<Case> cases = {
        {"running", 3, true, 0},      {"running, second form", 4, true, 0}, {"stopped", 1, false, 0},
        {"ended", 6, false, 0},       {"never done starting", 2, false, 599},
        {"never done detecting", 5, false, 599},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new channel for each row starts with an empty list of sleeps, so the counts don't add
        // up across rows.
        WaitRecordingChannel c;
        c.Pin(k.state);
        EXPECT_EQ(c.omek.WaitForInputDetection(), k.result);
        EXPECT_EQ(c.sleeps.size(), k.sleeps);
        // This also holds for an empty list; for the rows without waits the size check above
        // decides.
        EXPECT_TRUE(std::all_of(c.sleeps.begin(), c.sleeps.end(), [](int ms) { return ms == 100; }));
    }
}

TEST(OmekControl, LastReplyIsTheEngineText)
{
    WaitRecordingChannel c;
    EXPECT_EQ(c.omek.GetLastReply(), "");
    c.engine.SetError("#COMMAND=server kickout=-1", "channel is locked");
    EXPECT_FALSE(c.omek.KickOut(-1));
    // The test looks for the engine's text inside the reply, so text around it does not matter.
    EXPECT_NE(c.omek.GetLastReply().find("channel is locked"), std::string::npos);
}

TEST(OmekControl, NothingIsSentWithoutAConnection)
{
    // Connect is not called here, unlike in the other tests. Each command has to fail, and the
    // unchanged request count shows that it failed before anything was sent.
    Channel c;
    bc::ChannelSettings settings;
    const size_t before = c.Count();
    EXPECT_FALSE(c.omek.SetInOut(0, 10, 25.0, false));
    EXPECT_FALSE(c.omek.SetClipInOut(PointsClip(0, 10), settings));
    EXPECT_FALSE(c.omek.SetOption(QStringLiteral("stopatout"), true));
    EXPECT_FALSE(c.omek.Reinit());
    EXPECT_FALSE(c.omek.WaitForInputDetection());
    EXPECT_FALSE(c.omek.KickOut(-1));
    EXPECT_FALSE(c.omek.SetVtrTimecodeDelay(2));
    EXPECT_EQ(c.omek.GetLastReply(), "");
    EXPECT_EQ(c.Count(), before);
}

}  // namespace

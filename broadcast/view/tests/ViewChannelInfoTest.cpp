// Channel info and its worker against the test engine on loopback: building
// the client interface off the GUI thread, the first state read and its
// retry, the periodic refresh, the rebuild after the engine went away, a
// stalling engine that must not hold up the GUI thread, and deferred
// deletion of client interfaces on the GUI thread.
#include "broadcast/view/ViewChannelInfo.h"

#include "broadcast/view/ViewChannelValue.h"
#include "broadcast/view/ViewClientInterface.h"
#include "testing/engine/TestEngine.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using bc::ViewChannelInfo;
using bc::makeChannelEngineAddress;

const std::vector<std::string> kPlayout = {"state=InUse", "opmode=Playout,operation=Play",
                                           "sipeername=\"srv\",sichannel=2", "clipname=\"news\""};

class ViewChannelInfoTest : public viewtest::ViewerTest {
protected:
    void SetUp() override { ASSERT_TRUE(mEngine.StartTcp()); }

    QString EngineAddress() const { return QString::fromStdString(mEngine.TcpAddress()); }

    int StateRequests()
    {
        int count = 0;
        for (const std::string& request : mEngine.Requests())
            count += request.rfind("#OSTREL=channelstate get", 0) == 0 ? 1 : 0;
        return count;
    }

    // Refreshes as the display does until pred holds.
    bool RefreshUntil(ViewChannelInfo& channel, const std::function<bool()>& pred, int timeoutMs = 10000)
    {
        return viewtest::WaitFor(
            [&] {
                channel.UpdateChannelInfo();
                return pred();
            },
            timeoutMs);
    }

    qemtest::TestEngine mEngine;
};

TEST(ViewChannelEngineAddress, FromServiceAddressAndChannel)
{
    struct Case {
        const char* service;
        int channel;
        const char* engine;
    };
    const Case cases[] = {
        {"http://10.0.0.7:5357/ostrel/ch2", 2, "tcp:10.0.0.7:4712"},
        {"http://10.0.0.7:5357/x", 1, "tcp:10.0.0.7:4711"},
        {"10.0.0.7:8011", 1, "tcp:10.0.0.7:4711"},
        {"10.0.0.7:8026", 16, "tcp:10.0.0.7:4726"},
        {"http://10.0.0.7/path", 1, "tcp:4711"},  // no port: only "tcp:" stays before it
        {"HTTP://h:1", 3, "tcp:HTTP://h:4713"},   // the scheme is case-sensitive
        {"", 0, "tcp:4710"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeChannelEngineAddress(c.service, c.channel), c.engine) << c.service;
}

TEST_F(ViewChannelInfoTest, RunningChannelShowsTheEngineState)
{
    mEngine.SetChannelState(kPlayout);
    ViewChannelInfo channel(EngineAddress());
    EXPECT_TRUE(channel.IsBuilding());
    channel.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBuilding(); }));
    EXPECT_FALSE(channel.IsWaiting());
    EXPECT_EQ(channel.GetStateText(), "PLAYOUT");
    EXPECT_EQ(channel.GetOperationText(), "PLAY");
    EXPECT_EQ(channel.GetChannelName(), "srv[2]");
    EXPECT_EQ(channel.GetValue()->GetClipName(), "news");
    EXPECT_EQ(channel.GetTimecodeText(), "--:--:--:--");
    ASSERT_TRUE(channel.GetClientInterface());
    EXPECT_EQ(channel.GetClientInterface()->GetAddress(), mEngine.TcpAddress());
    // The interface was built on the worker thread and belongs to the GUI
    // thread now.
    EXPECT_EQ(channel.GetClientInterface()->thread(), QThread::currentThread());

    // The refresh asks again and follows the engine.
    mEngine.SetChannelState({"state=Free", "sipeername=\"srv\",sichannel=2"});
    ASSERT_TRUE(RefreshUntil(channel, [&] { return channel.GetStateText() == "FREE"; }));
    EXPECT_EQ(channel.GetValue()->GetClipName(), "");
}

TEST_F(ViewChannelInfoTest, WithoutEngineTheDefaultsShow)
{
    mEngine.Stop();
    ViewChannelInfo channel(EngineAddress());
    channel.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBuilding(); }));
    EXPECT_TRUE(channel.IsWaiting());
    EXPECT_TRUE(channel.GetClientInterface());
    EXPECT_EQ(channel.GetStateText(), "OFFLINE");
    EXPECT_EQ(channel.GetOperationText(), "---");
    EXPECT_EQ(channel.GetTimecodeText(), "--:--:--:--");
    EXPECT_EQ(channel.GetChannelName(),
              QString("127.0.0.1[%1]").arg(static_cast<int>(mEngine.Port()) - 4710));

    ViewChannelInfo named(QStringLiteral("tcp:127.0.0.1:4712"));
    EXPECT_EQ(named.GetChannelName(), "127.0.0.1[2]");
    ViewChannelInfo zero(QStringLiteral("tcp:h:4710"));
    EXPECT_EQ(zero.GetChannelName(), "h[0]");
}

TEST_F(ViewChannelInfoTest, FirstFailedStateReadIsRetried)
{
    // The engine answers, but with no status yet.
    mEngine.SetChannelState({});
    ViewChannelInfo channel(EngineAddress());
    channel.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBuilding(); }));
    EXPECT_TRUE(channel.IsWaiting());
    EXPECT_EQ(channel.GetStateText(), "OFFLINE");
    const int connections = mEngine.Connections();

    mEngine.SetChannelState(kPlayout);
    ASSERT_TRUE(RefreshUntil(channel, [&] { return !channel.IsWaiting(); }, 3 * ViewChannelInfo::RetryDelayMs + 5000));
    EXPECT_EQ(channel.GetStateText(), "PLAYOUT");
    EXPECT_GT(mEngine.Connections(), connections);  // a new client interface
}

TEST_F(ViewChannelInfoTest, NameStaysWhileTheValueIsReset)
{
    mEngine.SetChannelState({"state=InUse", "sichannelname=\"Studio A\""});
    ViewChannelInfo channel(EngineAddress());
    channel.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsWaiting(); }));
    EXPECT_EQ(channel.GetChannelName(), "Studio A");

    // The engine goes: the refresh's request fails and a rebuild starts with
    // the empty base value.
    mEngine.Stop();
    ASSERT_TRUE(RefreshUntil(channel, [&] { return channel.IsWaiting(); }));
    EXPECT_EQ(channel.GetStateText(), "OFFLINE");
    EXPECT_EQ(channel.GetChannelName(), "Studio A");
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBuilding(); }));
    EXPECT_TRUE(channel.IsWaiting());
    EXPECT_EQ(channel.GetChannelName(), "Studio A");
}

TEST_F(ViewChannelInfoTest, StartDuringABuildStartsNoSecondBuild)
{
    mEngine.SetChannelState(kPlayout);
    ViewChannelInfo channel(EngineAddress());
    channel.Start();
    channel.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBuilding(); }));
    // One connection for the engine client of the one build.
    EXPECT_EQ(mEngine.Connections(), 1);
    EXPECT_EQ(StateRequests(), 1);
}

TEST_F(ViewChannelInfoTest, StallingEngineDoesNotHoldUpTheGuiThread)
{
    mEngine.SetChannelState(kPlayout);
    ViewChannelInfo channel(EngineAddress());
    channel.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsWaiting(); }));

    mEngine.StallReplies(true);
    const int before = StateRequests();
    channel.UpdateChannelInfo();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return StateRequests() == before + 1; }));
    EXPECT_TRUE(channel.IsBusy());
    // While the request hangs, refreshes return at once and ask nothing more.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 20; ++i) {
        channel.UpdateChannelInfo();
        QTest::qWait(10);
    }
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(StateRequests(), before + 1);
    EXPECT_FALSE(channel.IsBuilding());

    mEngine.SetChannelState({"state=Free"});
    mEngine.StallReplies(false);
    ASSERT_TRUE(RefreshUntil(channel, [&] { return channel.GetStateText() == "FREE"; }));
    EXPECT_TRUE(viewtest::WaitFor([&] { return !channel.IsBusy(); }));
}

TEST_F(ViewChannelInfoTest, DestroyingAChannelEndsItsStalledRequest)
{
    // A build whose first state read hangs, and a refresh that hangs: either
    // way the channel goes at once, well before the engine client would
    // give up waiting.
    for (const bool running : {false, true}) {
        mEngine.StallReplies(!running);
        const int before = StateRequests();
        auto channel = std::make_unique<ViewChannelInfo>(EngineAddress());
        channel->Start();
        if (running) {
            ASSERT_TRUE(viewtest::WaitFor([&] { return !channel->IsWaiting(); }));
            mEngine.StallReplies(true);
            channel->UpdateChannelInfo();
        }
        ASSERT_TRUE(qemtest::WaitUntil([&] { return StateRequests() == before + (running ? 2 : 1); }));
        ASSERT_TRUE(channel->IsBusy());
        QElapsedTimer timer;
        timer.start();
        channel.reset();
        EXPECT_LT(timer.elapsed(), 2000) << running;
        mEngine.StallReplies(false);
    }
}

TEST_F(ViewChannelInfoTest, ReplacedInterfacesAreDeletedOnTheGuiThread)
{
    mEngine.SetChannelState(kPlayout);
    auto channel = std::make_unique<ViewChannelInfo>(EngineAddress());
    channel->Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel->IsWaiting(); }));

    std::atomic<int> deleted{0};
    std::atomic<bool> onGuiThread{true};
    QThread* const gui = QThread::currentThread();
    auto watch = [&](bc::ViewClientInterface* clientInterface) {
        QObject::connect(
            clientInterface, &QObject::destroyed, clientInterface,
            [&, gui] {
                onGuiThread = onGuiThread && QThread::currentThread() == gui;
                ++deleted;
            },
            Qt::DirectConnection);
    };
    watch(channel->GetClientInterface().get());

    // Losing the engine replaces the interface; the old one goes later, on
    // the GUI thread.
    mEngine.Stop();
    ASSERT_TRUE(RefreshUntil(*channel, [&] { return channel->IsWaiting() && !channel->IsBuilding(); }));
    watch(channel->GetClientInterface().get());
    ASSERT_TRUE(viewtest::WaitFor([&] { return deleted == 1; }));

    // Destroying the channel lets its last interface go as well.
    channel.reset();
    ASSERT_TRUE(viewtest::WaitFor([&] { return deleted == 2; }));
    EXPECT_TRUE(onGuiThread);
}

TEST_F(ViewChannelInfoTest, StoppedChannelDoesNotRefresh)
{
    mEngine.SetChannelState(kPlayout);
    ViewChannelInfo channel(EngineAddress());
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBuilding(); }));
    // Built but never started: the refresh does nothing.
    const int before = StateRequests();
    channel.UpdateChannelInfo();
    QTest::qWait(50);
    EXPECT_EQ(StateRequests(), before);
    channel.Start();
    channel.UpdateChannelInfo();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return StateRequests() == before + 1; }));
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBusy(); }));
    channel.Stop();
    channel.UpdateChannelInfo();
    QTest::qWait(50);
    EXPECT_EQ(StateRequests(), before + 1);
}

}  // namespace

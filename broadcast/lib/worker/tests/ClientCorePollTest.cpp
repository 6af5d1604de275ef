// The poll of a connected channel against the test engine: signals only for
// figures that changed, a lost engine noticed once, the storage check, and
// the published snapshot read by other threads while the engine holds a
// poll's answer back or the worker polls beside them (a worker in a thread
// of its own).
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ClientCoreTestPeer.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace clientcoretest;
using bc::ClientCore;

std::vector<std::string> Timeline(int flatFrame, int frameId, const std::string& peaks)
{
    return {"position flatframe=" + std::to_string(flatFrame) + ",field=1,clipid=7,frameid=" +
                std::to_string(frameId) + ",stalled=0,depth=3,chunk=1,timecodeframe=900100,fuid=42,fpos=100.5,"
                                          "tod=10203040,gst=FFFFFFFF",
            "dropinfo displayvideo=0,recordvideo=0,displayaudio=0,recordaudio=0,fnf=0,ooo=0,recordafd0=0,"
            "recordafd1=0",
            "audiopeaklevels=[" + peaks + "]"};
}

struct Polled : Fixture {
    Polled()
    {
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
    }
};

TEST(ClientCorePoll, SignalsOnlyForChangedFigures)
{
    Polled f;
    f.channel.engine.SetTimeline(Timeline(100, 101, "-12.5,-14"));
    QSignalSpy positions(f.core.get(), &ClientCore::SigPosition);
    QSignalSpy peaks(f.core.get(), &ClientCore::SigAudioPeaks);
    QSignalSpy timecodes(f.core.get(), &ClientCore::SigTimecode);
    Access::Poll(*f.core);
    ASSERT_EQ(positions.count(), 1);
    EXPECT_EQ(positions.at(0).at(0).toInt(), 101);  // no clip open: the frame id
    EXPECT_EQ(peaks.count(), 1);
    EXPECT_EQ(timecodes.count(), 1);
    EXPECT_TRUE(Access::Polling(*f.core));

    struct Step {
        int flatFrame, frameId;
        const char* peaks;
        int positions, peakSignals;
    };
    const std::vector<Step> steps = {
        {100, 101, "-12.5,-14", 0, 0},  // nothing changed
        {100, 102, "-12.5,-14", 1, 0},  // frame id
        {100, 102, "-12.5,-20", 0, 1},  // one peak level
        {100, 102, "-12.5,-20", 0, 0},
    };
    for (const Step& s : steps) {
        positions.clear();
        peaks.clear();
        f.channel.engine.SetTimeline(Timeline(s.flatFrame, s.frameId, s.peaks));
        Access::Poll(*f.core);
        EXPECT_EQ(positions.count(), s.positions) << s.frameId << " " << s.peaks;
        EXPECT_EQ(peaks.count(), s.peakSignals) << s.frameId << " " << s.peaks;
    }
}

TEST(ClientCorePoll, LostEngineIsToldOnceAndStopsThePoll)
{
    Polled f;
    QSignalSpy lost(f.core.get(), &ClientCore::SigLostServerConnection);
    QSignalSpy disconnected(f.core.get(), &ClientCore::SigDisconnected);
    f.channel.engine.Stop();
    Access::Poll(*f.core);
    ASSERT_EQ(lost.count(), 1);
    EXPECT_EQ(lost.at(0).at(0).toString(), f.Address());
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_FALSE(Access::Polling(*f.core));
    EXPECT_FALSE(f.core->IsConnected());
}

TEST(ClientCorePoll, ChannelsShareTheLockTicks)
{
    // Four channels polled in turn, two ticks each: eight ticks of the one
    // shared counter hold the lock question once or twice, never once a
    // channel.
    std::vector<std::unique_ptr<Polled>> channels;
    for (int i = 0; i < 4; ++i)
        channels.emplace_back(new Polled);
    std::vector<size_t> marks;
    for (auto& c : channels)
        marks.push_back(c->channel.Count());
    for (int round = 0; round < 2; ++round)
        for (auto& c : channels)
            Access::Poll(*c->core);
    size_t asked = 0;
    for (size_t i = 0; i < channels.size(); ++i)
        for (const std::string& request : channels[i]->channel.Since(marks[i]))
            asked += request == "#COMMAND=query videosynclocked" ? 1 : 0;
    EXPECT_GE(asked, 1u);
    EXPECT_LE(asked, 2u);
}

// An ingest channel writing to two destinations whose volumes the test
// engine reports; the storage check runs every 5 s of polls.
struct Storage : Polled {
    Storage()
    {
        bc::CoreSettings& s = Access::Settings(*core);
        s.mMode = ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeClip;
        s.mStorageCapacity.mStorageCapacityMode = 0;
        s.mStorageCapacity.mStorageCapacityPercent = 98;  // full below 2 % free
        s.mStorageCapacity.mWarningLevelMode = 0;
        s.mStorageCapacity.mWarningLevelPercent = 90;  // warning below 10 % free
        bc::ClipParameter& clip = Access::RecordClip(*core);
        clip.mVideoNames = QStringList{QStringLiteral("clip"), QStringLiteral("clip")};
        clip.mRecordPaths = QStringList{QStringLiteral("/dest0"), QStringLiteral("/dest1")};
        Access::SetClipOpen(*core, true);
    }
    void Answer(const std::string& dest0, const std::string& dest1)
    {
        channel.engine.SetCommandWord("#COMMAND=check", [dest0, dest1](qemtest::EngineSession& session,
                                                                        const std::string& arguments) {
            const std::string& line = arguments.find("/dest0") != std::string::npos ? dest0 : dest1;
            if (line.empty())
                session.Reply({"@ERROR@ no volume"});
            else
                session.Reply({"exists=1,created=0,writable=1," + line});
        });
    }
    // Polls until the first storage check has run.
    void PollCheck()
    {
        for (int tick = 0; tick <= 50; ++tick)
            Access::Poll(*core);
    }
};

TEST(ClientCorePoll, StorageWarningAndFullInOneCheck)
{
    Storage f;
    f.Answer("used=92,free=8", "used=99,free=1");
    QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
    QSignalSpy capacity(f.core.get(), &ClientCore::SigDiskCapacity);
    f.PollCheck();
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages.at(0).at(0).value<QemCore::MessageDialogHelper>().GetType(), 2);
    EXPECT_EQ(MessageText(messages, 1).toStdString(),
              "The storage has reached its capacity. Capturing or transforming is not possible anymore.");
    ASSERT_EQ(capacity.count(), 1);
    EXPECT_EQ(capacity.at(0).at(0).toLongLong(), 92);
    EXPECT_EQ(capacity.at(0).at(1).toLongLong(), 8);
}

TEST(ClientCorePoll, UnreadableStorageIsNoFullDisk)
{
    Storage f;
    f.Answer("", "used=50,free=50");
    QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
    QemLog::Capture log;
    f.PollCheck();
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(log.HasPart("could not be read"));
    // Retried within a second, not after the full period.
    log.Clear();
    for (int tick = 0; tick <= 10; ++tick)
        Access::Poll(*f.core);
    EXPECT_TRUE(log.HasPart("could not be read"));
}

// A worker in a thread of its own, connected to the test engine, polling
// on its timer; anchor runs calls in the worker's thread. setup runs before
// the worker connects (the engine's answers, the worker's receivers), so
// that its first poll already meets them.
struct Threaded {
    omektest::Channel channel;
    QThread thread;
    QObject anchor;
    std::unique_ptr<ClientCore> core;

    explicit Threaded(const std::function<void(Threaded&)>& setup = nullptr)
    {
        EnsureApp();
        core.reset(new ClientCore());
        core->SetSleepFunction([](int) {});
        core->Omek().SetUserNameSource([] { return std::string("operator"); });
        if (setup)
            setup(*this);
        core->moveToThread(&thread);
        anchor.moveToThread(&thread);
        thread.start();
        Run([this] { core->OnConnect(channel.Address()); });
    }
    ~Threaded()
    {
        Run([this] { core.reset(); });
        thread.quit();
        thread.wait();
    }
    void Run(const std::function<void()>& call)
    {
        QMetaObject::invokeMethod(&anchor, call, Qt::BlockingQueuedConnection);
    }
};

// While the engine holds back its answer to a request of the poll (the
// timeline report, a due storage check of an ingest channel, the reference
// lock), another thread reads the published snapshot at once, again and
// again.
TEST(ClientCorePoll, TheSnapshotIsReadWhileTheEngineHoldsAnAnswerBack)
{
    struct Case {
        const char* name;
        const char* request;  // the request's first word, or its whole text
        bool whole;
        std::vector<std::string> reply;
        bool storage;
    };
    const std::vector<Case> cases = {
        {"timeline", "#COMMAND=gettl", false, Timeline(1, 1, "-12.5"), false},
        {"storage", "#COMMAND=check", false, {"exists=1,created=0,writable=1,used=50,free=50"}, true},
        {"reference lock", "#COMMAND=query videosynclocked", true, {"locked 1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex gate;
        std::condition_variable turn;
        bool asked = false;
        bool release = false;
        Threaded f;
        bool connected = false;
        f.Run([&] {
            connected = f.core->IsConnected();
            if (c.storage) {
                bc::CoreSettings& s = Access::Settings(*f.core);
                s.mMode = ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeClip;
                bc::ClipParameter& clip = Access::RecordClip(*f.core);
                clip.mVideoNames = QStringList{QStringLiteral("clip")};
                clip.mRecordPaths = QStringList{QStringLiteral("/dest0")};
                bc::ClientCoreTestPeer::Publisher(*f.core).ScheduleStorageCheck();
            }
        });
        ASSERT_TRUE(connected);
        const qemtest::TestEngine::Handler hold = [&](qemtest::EngineSession& session, const std::string&) {
            std::unique_lock<std::mutex> wait(gate);
            asked = true;
            turn.notify_all();
            turn.wait_for(wait, std::chrono::seconds(10), [&] { return release; });
            session.Reply(c.reply);
        };
        if (c.whole)
            f.channel.engine.SetCommand(c.request, hold);
        else
            f.channel.engine.SetCommandWord(c.request, hold);
        {
            std::unique_lock<std::mutex> wait(gate);
            ASSERT_TRUE(turn.wait_for(wait, std::chrono::seconds(10), [&] { return asked; }));
        }
        int taken = 0;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer timer;
            timer.start();
            if (f.core->GetSnapshot() && timer.elapsed() < 50)
                ++taken;
        }
        {
            std::lock_guard<std::mutex> wait(gate);
            release = true;
        }
        turn.notify_all();
        EXPECT_EQ(taken, 20);
    }
}

// Under load: threads that read the published state beside the polling
// worker. Every position the worker tells is one the engine reported, in
// the engine's order, and the worker keeps up with the engine.
TEST(ClientCorePoll, PositionsFollowTheEngineUnderLoad)
{
    // What the engine's handler and the worker's receiver use outlives the
    // worker. Both are in place before the worker connects: a poll answered
    // before the handler came would report the engine's default position
    // ahead of the handler's first.
    std::atomic<int> served{0};
    std::mutex seenLock;
    std::vector<int> seen;
    Threaded f([&](Threaded& t) {
        t.channel.engine.SetCommandWord("#COMMAND=gettl", [&](qemtest::EngineSession& session, const std::string&) {
            const int n = ++served;
            session.Reply(Timeline(n, n, "-12.5"));
        });
        QObject::connect(
            t.core.get(), &ClientCore::SigPosition, t.core.get(),
            [&](int position) {
                std::lock_guard<std::mutex> guard(seenLock);
                seen.push_back(position);
            },
            Qt::DirectConnection);
    });
    const auto seenCount = [&] {
        std::lock_guard<std::mutex> guard(seenLock);
        return seen.size();
    };

    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int i = 0; i < 3; ++i)
        load.emplace_back([&] {
            while (!stop)
                (void)f.core->GetSnapshot()->settings.mMode;
        });
    const bool ran = qemtest::WaitUntil([&] { return seenCount() >= 40; }, std::chrono::seconds(20));
    stop = true;
    for (std::thread& thread : load)
        thread.join();
    ASSERT_TRUE(ran) << seenCount() << " positions";

    // The load gone, the worker takes the engine's next reports in.
    const int after = served.load();
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        std::lock_guard<std::mutex> guard(seenLock);
        return !seen.empty() && seen.back() > after;
    }));
    std::lock_guard<std::mutex> guard(seenLock);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end()) == seen.end()) << "a report taken in twice";
    EXPECT_GE(seen.front(), 1);
    EXPECT_LE(seen.back(), served.load());
}

}  // namespace

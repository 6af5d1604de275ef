// The mode change and the settings changes that reopen the channel, through
// the worker's slots against the test engine on loopback: while the engine
// holds back one answer (the restart of its channel, the loop, the sync,
// the channel status values), another thread takes the worker's lock at
// once; once the engine answers, the engine has the same requests and the
// channel the same mode and signals as when it answers at once. A second
// mode change made while the first one's answer is held cuts the first one
// short: the first one's rest is dropped with a log line, and the channel
// ends in the second one's mode.
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/engine/ReplyGate.h"
#include "testing/common/TestSupport.h"
#include "platform/qemlog/LogCapture.h"

#include <QMutexLocker>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace modelocktest {

using namespace clientcoretest;
using namespace std::chrono_literals;


constexpr bc::Mode_t kClipPlayout = ClientCore::ModePlayOut | ClientCore::ModeMaster | ClientCore::ModeClip;

using BusyThreads = qemtest::SpinningThreads;

// The request whose answer the engine holds back: a stop (the first
// request of the engine channel's restart), or the request of that text, the
// first time it comes or the time given.
struct Held {
    Held(const char* text) : request(text) {}
    Held(std::string text, int time = 1) : request(std::move(text)), occurrence(time) {}
    std::string request;
    int occurrence = 1;
};

// A connected worker in clip play-out whose input and output run 1080i50.
// Once armed, its engine holds back the answer to one request: a stop
// (answered as the channel's model answers it) or the held request.
struct Worker : Fixture {
    std::shared_ptr<qemtest::ReplyGate> gate = std::make_shared<qemtest::ReplyGate>();
    size_t mark = 0;

    explicit Worker(const Held& hold)
    {
        const std::string& held = hold.request;
        channel.engine.SetRasterList({kEngineRaster1080i50, kEngineRaster720p50});
        bc::CoreSettings& s = Access::Settings(*core);
        s.mMode = kClipPlayout;
        s.mInput.SetRaster(QStringLiteral("1080i50"));
        s.mOutput.SetRaster(QStringLiteral("1080i50"));
        s.mPlayoutOutput = s.mOutput;
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        if (held == "stop") {
            for (const char* clear : {"0", "2"})
                channel.engine.SetCommand(std::string("#COMMAND=stop clearflow=") + clear,
                                          [gate = gate, state = &channel.state, engine = &channel.engine,
                                           flow = std::string(clear) == "2"](qemtest::EngineSession& session,
                                                                             const std::string&) {
                                              gate->Hold();
                                              *state = 1;
                                              if (flow)
                                                  engine->ClearFlow();
                                              session.Reply({});
                                          });
        } else if (!held.empty()) {
            channel.engine.SetCommand(held, [gate = gate, times = std::make_shared<std::atomic<int>>(0),
                                             occurrence = hold.occurrence](qemtest::EngineSession& session,
                                                                           const std::string&) {
                if (++*times == occurrence)
                    gate->Hold();
                session.Reply({});
            });
        }
        sleeps.clear();
        mark = channel.Count();
    }
};

// What one call left behind.
struct Outcome {
    std::vector<std::string> requests;  // since the call began
    bc::Mode_t mode = 0;
    int modeSignals = 0;
    int stateSignals = 0;
    bool lockFree = true;  // another thread took the lock while the engine held the answer
    bool held = false;     // the held request came
    bool dropped = false;  // a mode change logged that it dropped its rest
    std::vector<std::string> logs;
    bool Logged(const std::string& part) const
    {
        return std::any_of(logs.begin(), logs.end(),
                           [&](const std::string& text) { return text.find(part) != std::string::npos; });
    }
};

// Runs call on the worker's (this) thread, with the answer to held held
// back when hold is set: meanwhile another thread takes the worker's lock
// (tryLock within 50 ms), then runs meanwhile (when given) and releases
// the answer. settle (when given) waits for what meanwhile began before the
// outcome is taken.
Outcome RunCall(const Held& held, bool hold, const std::function<void(ClientCore&)>& call,
                const std::function<void(Worker&)>& meanwhile = {}, const std::function<void()>& settle = {})
{
    Worker w(held);
    QemLog::Capture log;
    QSignalSpy modeChanged(w.core.get(), &ClientCore::SigModeChanged);
    QSignalSpy state(w.core.get(), &ClientCore::SigState);
    Outcome out;
    w.gate->Arm(hold);
    std::future<void> probe;
    if (hold)
        probe = std::async(std::launch::async, [&] {
            out.held = w.gate->WaitAsked();
            if (out.held) {
                out.lockFree = w.core->Context().mutex.tryLock(50);
                if (out.lockFree)
                    w.core->Context().mutex.unlock();
                if (meanwhile)
                    meanwhile(w);
            }
            w.gate->Release();
        });
    call(*w.core);
    if (hold) {
        EXPECT_EQ(probe.wait_for(20s), std::future_status::ready);
    }
    if (settle)
        settle();
    out.requests = w.channel.Since(w.mark);
    out.mode = w.core->GetMode();
    out.modeSignals = modeChanged.count();
    out.stateSignals = state.count();
    out.logs = log.CoreTexts();
    out.dropped = out.Logged("another mode change came during the");
    return out;
}

// Runs the call at once, then rounds times with the answer held beside busy
// threads: the lock is free meanwhile, and each held run ends as the one at
// once.
void ExpectLockFreeAndAsAtOnce(const char* name, const Held& held,
                               const std::function<void(ClientCore&)>& call, int rounds = 3)
{
    SCOPED_TRACE(name);
    const Outcome atOnce = RunCall(held, false, call);
    ASSERT_FALSE(atOnce.requests.empty());
    EXPECT_FALSE(atOnce.dropped);
    BusyThreads busy;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const Outcome heldRun = RunCall(held, true, call);
        EXPECT_TRUE(heldRun.held) << "the held request never reached the engine";
        EXPECT_TRUE(heldRun.lockFree) << "another thread waited for the lock while the engine held the answer";
        EXPECT_EQ(heldRun.requests, atOnce.requests);
        EXPECT_EQ(heldRun.mode, atOnce.mode);
        EXPECT_EQ(heldRun.modeSignals, atOnce.modeSignals);
        EXPECT_EQ(heldRun.stateSignals, atOnce.stateSignals);
        EXPECT_FALSE(heldRun.dropped);
        if (testing::Test::HasFailure())
            break;
    }
}

std::vector<std::string> Holding(const std::vector<std::string>& requests, const std::string& part)
{
    return Matching(requests, part);
}

const std::string kLoopOn = "#COMMAND=loop 1";
const std::string kAztCleared = "#COMMAND=option aztx=0,azty=0,aztaspectx=0,aztaspecty=0,aztmode=0";

// ---- The mode change

// The restart of the engine channel for a new mode word (with the reload,
// the play-out flags and the azt options after it), the switch to ingest
// (output, restart, input detection, record clip), and the loop alone.
TEST(ClientCoreModeLock, TheModeChangesEngineStepsLeaveTheLockFreeAndEndAsAtOnce)
{
    const struct {
        const char* name;
        Held held;
        bc::Mode_t mode;
    } cases[] = {
        {"multi-device flow restarts the engine channel", "stop", kClipPlayout | ClientCore::ModeMultiDeviceFlow},
        {"play-out to ingest", "stop", ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeClip},
        {"play-out to ingest, its output", "#COMMAND=effect videomainoutput,output=0",
         ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeClip},
        {"loop", kLoopOn, kClipPlayout | ClientCore::ModeLoop},
    };
    for (const auto& c : cases)
        ExpectLockFreeAndAsAtOnce(c.name, c.held, [mode = c.mode](ClientCore& core) { core.OnChangeMode(mode); });
}

// The end of play under VTR control changes the mode again (its restart
// lets the lock go) without the end of play's hold.
TEST(ClientCoreModeLock, TheEndOfPlayUnderVtrControlLeavesTheLockFree)
{
    ExpectLockFreeAndAsAtOnce("end of play", "stop", [](ClientCore& core) {
        {
            QMutexLocker lock(&core.Context().mutex);
            Access::Settings(core).mMode = kClipPlayout | ClientCore::ModeVtrControl;
            core.Omek().ApplySetup([&] {
                bc::EngineSetup setup = core.Omek().GetSetup();
                setup.mTranscodeMode = false;
                return setup;
            }());
            Access::SetRunning(core, true);
        }
        core.OnPlayEnded();
    });
}

// A second mode change while the engine holds the first one's answer: the
// first one drops its rest with a log line (no azt options, no mode change
// notice of its own), and the channel ends in the second one's mode, the
// loop switched off again.
TEST(ClientCoreModeLock, ASecondModeChangeMeanwhileCutsTheFirstShort)
{
    BusyThreads busy;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::future<void> second;
        const Outcome out = RunCall(
            kLoopOn, true, [](ClientCore& core) { core.OnChangeMode(kClipPlayout | ClientCore::ModeLoop); },
            [&second](Worker& w) {
                second = std::async(std::launch::async, [&w] { w.core->OnChangeMode(kClipPlayout); });
                // The second change has taken its mode word before the
                // first one's answer comes.
                EXPECT_TRUE(qemtest::WaitUntil(
                    [&w] {
                        QMutexLocker lock(&w.core->Context().mutex);
                        return (Access::Settings(*w.core).mMode & ClientCore::ModeLoop) == 0;
                    },
                    10s, 1ms));
            },
            [&second] {
                ASSERT_TRUE(second.valid());
                EXPECT_EQ(second.wait_for(20s), std::future_status::ready);
            });
        EXPECT_TRUE(out.held);
        EXPECT_TRUE(out.lockFree);
        EXPECT_TRUE(out.dropped);
        EXPECT_EQ(out.mode & ClientCore::ModeLoop, 0u) << std::hex << out.mode;
        EXPECT_EQ(out.mode & kClipPlayout, kClipPlayout) << std::hex << out.mode;
        EXPECT_EQ(Holding(out.requests, "#COMMAND=loop "), (std::vector<std::string>{kLoopOn, "#COMMAND=loop 0"}));
        EXPECT_EQ(Holding(out.requests, "aztx="), std::vector<std::string>{kAztCleared});
        EXPECT_EQ(out.modeSignals, 1);
        if (testing::Test::HasFailure())
            break;
    }
    // Without the second change the first one sends its azt options and
    // tells its mode change.
    const Outcome alone =
        RunCall(kLoopOn, true, [](ClientCore& core) { core.OnChangeMode(kClipPlayout | ClientCore::ModeLoop); });
    EXPECT_FALSE(alone.dropped);
    EXPECT_EQ(alone.requests, (std::vector<std::string>{kLoopOn, kAztCleared}));
    EXPECT_EQ(alone.modeSignals, 1);
}

// A second mode change while the engine holds the last answer of the first
// one's restart (the end of the engine channel's set-up): the first one is
// cut short before it reloads the channel, so the second one, which itself
// needs no restart, does that reload; the channel ends in the second one's
// mode with its clip loaded as after the first one alone.
TEST(ClientCoreModeLock, ASecondModeChangeAfterTheFirstsRestartDoesItsReload)
{
    const bc::Mode_t flow = kClipPlayout | ClientCore::ModeMultiDeviceFlow;
    // The set-up's last request: the second of its timed operation effects.
    const Held setupEnd("#COMMAND=effect timedoperation,timed=1", 2);
    const Outcome alone = RunCall(setupEnd, true, [&](ClientCore& core) { core.OnChangeMode(flow); });
    ASSERT_TRUE(alone.held);
    EXPECT_FALSE(alone.dropped);
    const size_t reloads = Holding(alone.requests, "#COMMAND=option tloffset=").size();
    EXPECT_GE(reloads, 3u) << "the set-up's, the idle thread's and the reload's";
    BusyThreads busy;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::future<void> second;
        const Outcome out = RunCall(
            setupEnd, true, [&](ClientCore& core) { core.OnChangeMode(flow); },
            [&second, flow](Worker& w) {
                second = std::async(std::launch::async,
                                    [&w, flow] { w.core->OnChangeMode(flow | ClientCore::ModeLoop); });
                EXPECT_TRUE(qemtest::WaitUntil(
                    [&w] {
                        QMutexLocker lock(&w.core->Context().mutex);
                        return (Access::Settings(*w.core).mMode & ClientCore::ModeLoop) != 0;
                    },
                    10s, 1ms));
            },
            [&second] {
                ASSERT_TRUE(second.valid());
                EXPECT_EQ(second.wait_for(20s), std::future_status::ready);
            });
        EXPECT_TRUE(out.held);
        EXPECT_TRUE(out.lockFree);
        EXPECT_TRUE(out.Logged("another mode change came during the restart of the engine channel"));
        EXPECT_TRUE(out.Logged("the mode change takes over the reload of the one it cut short"));
        EXPECT_EQ(out.mode & (flow | ClientCore::ModeLoop), flow | ClientCore::ModeLoop) << std::hex << out.mode;
        EXPECT_EQ(Holding(out.requests, "#COMMAND=option tloffset=").size(), reloads);
        EXPECT_EQ(Holding(out.requests, "#COMMAND=loop 1"), std::vector<std::string>{kLoopOn});
        EXPECT_EQ(Holding(out.requests, "aztx="), std::vector<std::string>{kAztCleared});
        EXPECT_EQ(out.modeSignals, 1);
        if (testing::Test::HasFailure())
            break;
    }
}

// ---- Settings changes that restart the engine and reopen the channel

TEST(ClientCoreModeLock, SettingsChangesThatReopenLeaveTheLockFreeAndEndAsAtOnce)
{
    const struct {
        const char* name;
        Held held;
        std::function<void(ClientCore&)> call;
    } cases[] = {
        {"still settings restart", "stop",
         [](ClientCore& core) {
             bc::StillSettings still = core.GetCoreSettings().mStill;
             still.mClipMode = still.mClipMode == 0 ? 1 : 0;
             core.OnChangeStillSettings(still);
         }},
        {"sync settings", "#COMMAND=effect videosync,jack=0,mode=1",
         [](ClientCore& core) {
             bc::SyncSettings sync;
             sync.mVideoSync = 1;
             core.OnChangeSyncSettings(sync, false);
         }},
        {"sync settings restart", "stop",
         [](ClientCore& core) {
             bc::SyncSettings sync;
             sync.mVideoSync = 1;
             core.OnChangeSyncSettings(sync, false);
         }},
        {"output raster", "#COMMAND=effect jacksetraster,jack=0,index=2",
         [](ClientCore& core) {
             // An output that does not follow the input.
             bc::ChannelSettings output = core.GetCoreSettings().mOutput;
             output.mLock = false;
             output.SetRaster(QStringLiteral("720p50"));
             core.OnChangeOutputSettings(output);
         }},
        {"input raster", "#COMMAND=effect jacksetraster,jack=1,index=2",
         [](ClientCore& core) {
             bc::ChannelSettings input = core.GetCoreSettings().mInput;
             input.SetRaster(QStringLiteral("720p50"));
             core.OnChangeInputSettings(input);
         }},
        {"core settings with a new input raster", "#COMMAND=effect jacksetraster,jack=1,index=2",
         [](ClientCore& core) {
             bc::CoreSettings settings = core.GetCoreSettings();
             settings.mInput.SetRaster(QStringLiteral("720p50"));
             core.OnChangeCoreSettings(settings);
         }},
        {"VDCP settings set the engine channel up again", "stop",
         [](ClientCore& core) {
             bc::VDCPSettings vdcp = core.GetCoreSettings().mVdcp;
             vdcp.mOutputPath = QStringLiteral("D:/media/vdcp");
             core.OnChangeVDCPSettings(vdcp);
         }},
        {"core settings with a new zoom", "stop",
         [](ClientCore& core) {
             bc::CoreSettings settings = core.GetCoreSettings();
             settings.mZoom.mScaleFilterAperture += 1;
             core.OnChangeCoreSettings(settings);
         }},
    };
    for (const auto& c : cases)
        ExpectLockFreeAndAsAtOnce(c.name, c.held, c.call);
}

// The channel name goes to the engine's channel status without the lock.
TEST(ClientCoreModeLock, TheChannelNameLeavesTheLockFree)
{
    const auto call = [](ClientCore& core) { core.OnSetChannelName(QStringLiteral("Studio 1")); };
    const std::vector<std::string> named = Holding(RunCall("", false, call).requests, "sichannelname=");
    ASSERT_EQ(named.size(), 1u);
    ExpectLockFreeAndAsAtOnce("channel name", named[0], call);
}

}  // namespace modelocktest

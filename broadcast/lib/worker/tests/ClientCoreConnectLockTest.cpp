// The connect, through the worker's slot against the test engine on
// loopback: while the engine holds back one answer of the connect's steps
// (the raster list, the file format list, the keepalive, the random-access
// options, the engine's status), another thread takes the worker's lock at
// once; once the engine answers, the engine has the same requests and the
// channel the same lists and signals as when it answers at once. A
// disconnect made while the answer is held drops the rest of the connect
// with a log line: no keepalive, no status read and no SigConnected after
// it.
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/common/TestSupport.h"
#include "platform/qemlog/LogCapture.h"

#include <QMutexLocker>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace connectlocktest {

using namespace clientcoretest;
using namespace std::chrono_literals;


constexpr bc::Mode_t kClipPlayout = ClientCore::ModePlayOut | ClientCore::ModeMaster | ClientCore::ModeClip;
const std::string kDropped = "a disconnect or another connect came while the connect";

using BusyThreads = qemtest::SpinningThreads;

// Holds back, on the engine's thread, the answer to the first request that
// begins with prefix once armed, until released (at most 10 s); the
// engine then answers it as it does on its own.
struct HeldRequest {
    std::string prefix;
    bool armed = false;
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;
    bool released = false;

    void Hold(const std::string& request)
    {
        std::unique_lock<std::mutex> hold(lock);
        if (!armed || asked || request.rfind(prefix, 0) != 0)
            return;
        asked = true;
        changed.notify_all();
        changed.wait_for(hold, 10s, [&] { return released; });
    }
    bool WaitAsked()
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, 10s, [&] { return asked; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }
};

// What one connect left behind.
struct Outcome {
    std::vector<std::string> requests;
    bool connected = false;
    int connectedSignals = 0;
    int disconnectedSignals = 0;
    size_t rasters = 0;
    size_t fileFormats = 0;
    bool held = false;      // the held request came
    bool lockFree = false;  // another thread took the lock while the engine held the answer
    std::vector<std::string> logs;
    bool Logged(const std::string& part) const
    {
        return std::any_of(logs.begin(), logs.end(),
                           [&](const std::string& text) { return text.find(part) != std::string::npos; });
    }
};

// Connects a worker in clip play-out (1080i50 in and out) on this thread,
// with the answer to the request beginning with prefix held back when hold
// is set: meanwhile another thread takes the worker's lock (tryLock within
// 50 ms), then starts meanwhile (when given) beside, lets it take the lock,
// and releases the answer; the outcome is taken once meanwhile returned.
Outcome Connect(const std::string& prefix, bool hold, const std::function<void(ClientCore&)>& meanwhile = {})
{
    Fixture f;
    f.channel.engine.SetRasterList({kEngineRaster1080i50, kEngineRaster720p50});
    bc::CoreSettings& s = f.core->Context().settings;
    s.mMode = kClipPlayout;
    s.mInput.SetRaster(QStringLiteral("1080i50"));
    s.mOutput.SetRaster(QStringLiteral("1080i50"));
    s.mPlayoutOutput = s.mOutput;
    auto held = std::make_shared<HeldRequest>();
    held->prefix = prefix;
    held->armed = hold;
    f.channel.engine.SetRequestProbe([held](const std::string& request) { held->Hold(request); });
    QemLog::Capture log;
    QSignalSpy connected(f.core.get(), &ClientCore::SigConnected);
    QSignalSpy disconnected(f.core.get(), &ClientCore::SigDisconnected);
    Outcome out;
    const size_t mark = f.channel.Count();
    std::future<void> probe;
    std::future<void> beside;
    if (hold)
        probe = std::async(std::launch::async, [&] {
            out.held = held->WaitAsked();
            if (out.held) {
                out.lockFree = f.core->Context().mutex.tryLock(50);
                if (out.lockFree)
                    f.core->Context().mutex.unlock();
                if (meanwhile) {
                    // The call runs beside: it waits for the engine client,
                    // which the held request holds, once it took the lock.
                    QMutex& mutex = f.core->Context().mutex;
                    beside = std::async(std::launch::async, [&] { meanwhile(*f.core); });
                    for (int i = 0; i < 5000 && mutex.tryLock(); ++i) {
                        mutex.unlock();
                        std::this_thread::sleep_for(1ms);
                    }
                }
            }
            held->Release();
        });
    f.core->OnConnect(f.Address());
    if (hold) {
        EXPECT_EQ(probe.wait_for(20s), std::future_status::ready);
    }
    if (beside.valid()) {
        EXPECT_EQ(beside.wait_for(20s), std::future_status::ready);
    }
    f.channel.engine.SetRequestProbe({});
    out.requests = f.channel.Since(mark);
    out.connected = f.core->IsConnected();
    out.connectedSignals = connected.count();
    out.disconnectedSignals = disconnected.count();
    {
        QMutexLocker lock(&f.core->Context().mutex);
        out.rasters = f.core->Context().rasterList.rasters.size();
        out.fileFormats = f.core->Context().fileFormats.size();
    }
    out.logs = log.CoreTexts();
    return out;
}

// The connect's engine steps, each held in turn: the lock is free while the
// engine holds the answer, and each held run ends as the connect at once.
TEST(ClientCoreConnectLock, TheConnectsEngineStepsLeaveTheLockFreeAndEndAsAtOnce)
{
    const Outcome atOnce = Connect(std::string(), false);
    ASSERT_TRUE(atOnce.connected);
    ASSERT_EQ(atOnce.connectedSignals, 1);
    EXPECT_EQ(atOnce.rasters, 2u);
    EXPECT_FALSE(atOnce.Logged(kDropped));
    const char* const steps[] = {"#COMMAND=getrasterlist", "#COMMAND=getfileformatlist", "#COMMAND=server keepalive",
                                 "#COMMAND=option scrubbing_is_forward", "#OSTREL=channelstate get"};
    BusyThreads busy;
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        ASSERT_FALSE(Matching(atOnce.requests, step).empty()) << "the connect does not ask this";
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            const Outcome held = Connect(step, true);
            EXPECT_TRUE(held.held) << "the held request never reached the engine";
            EXPECT_TRUE(held.lockFree) << "another thread waited for the lock while the engine held the answer";
            EXPECT_EQ(held.requests, atOnce.requests);
            EXPECT_TRUE(held.connected);
            EXPECT_EQ(held.connectedSignals, 1);
            EXPECT_EQ(held.rasters, atOnce.rasters);
            EXPECT_EQ(held.fileFormats, atOnce.fileFormats);
            EXPECT_FALSE(held.Logged(kDropped));
            if (testing::Test::HasFailure())
                return;
        }
    }
}

// A disconnect while the engine holds a connect step's answer: the connect
// drops its rest with a log line; the channel stays disconnected, is told so
// once, and never connected.
TEST(ClientCoreConnectLock, ADisconnectWhileTheConnectsAnswerIsHeldDropsTheRest)
{
    const struct {
        const char* held;
        std::vector<const char*> notAfter;  // requests of the connect's rest
        const char* logged;
    } cases[] = {
        {"#COMMAND=getrasterlist", {"#COMMAND=getfileformatlist", "#COMMAND=server keepalive", "#OSTREL=channelstate"},
         "read the raster list"},
        {"#OSTREL=channelstate get", {}, "was disconnected while the engine's status was read"},
    };
    BusyThreads busy;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            const Outcome out = Connect(c.held, true, [](ClientCore& core) { core.OnDisconnect(); });
            ASSERT_TRUE(out.held) << "the held request never reached the engine";
            EXPECT_TRUE(out.lockFree);
            EXPECT_TRUE(out.Logged(kDropped)) << "the connect did not say that it dropped its rest";
            EXPECT_TRUE(out.Logged(c.logged));
            EXPECT_FALSE(out.connected);
            EXPECT_EQ(out.connectedSignals, 0);
            EXPECT_EQ(out.disconnectedSignals, 1);
            const auto from = std::find_if(out.requests.begin(), out.requests.end(), [&](const std::string& r) {
                return r.rfind(c.held, 0) == 0;
            });
            ASSERT_NE(from, out.requests.end());
            const std::vector<std::string> after(from + 1, out.requests.end());
            for (const char* rest : c.notAfter)
                EXPECT_TRUE(Matching(after, rest).empty()) << rest << " was sent after the disconnect";
            if (testing::Test::HasFailure())
                return;
        }
    }
}

}  // namespace connectlocktest

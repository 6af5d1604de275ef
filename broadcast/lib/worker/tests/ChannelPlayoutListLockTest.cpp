// The load of the channel's list, and of the play-out clip in clip
// play-out, on a play-out area and a transport area of one context, against
// the test engine on loopback: the engine's flow (a flow-mode channel) or a
// playback slot takes it. While the engine takes its time over the load's
// requests, another thread takes the worker's lock at once; the engine gets
// the same requests and the channel ends with the same list, clip, errors
// and refusal as when it answers at once. A channel whose list or clip
// changed while the engine loaded it drops the answer.
#include "broadcast/lib/worker/ChannelPlayout.h"

#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "broadcast/lib/worker/ChannelTransport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/channel/ChannelAreasSupport.h"
#include "testing/engine/ReplyGate.h"
#include "testing/engine/TestEngine.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace listlocktest {

using namespace std::chrono_literals;
using bc::ChannelPlayout;
using channelareastest::ListClip;
using channelareastest::ListNames;

// The play-out area of a list channel (with the engine's flow or without)
// whose scans ask the engine and whose in and out points go through the
// transport area, as the worker's do.
struct Area : channelareastest::PlayoutArea {
    bc::ChannelTransport transport{ctx, poll};

    explicit Area(bool flow)
    {
        ctx.SetEngineSetup(&bc::EngineSetup::mFlowMode, flow);
        ChannelPlayout::Steps steps;
        steps.scanClip = [this](bc::ClipParameter& clip) { return ScanOnEngine(clip); };
        steps.applyInOut = [this](int position) { transport.ApplyInOut(position); };
        playout.SetSteps(steps);
    }
    // The channel's list becomes paths (not loaded yet).
    void SetList(const std::vector<const char*>& paths)
    {
        QMutexLocker lock(&ctx.mutex);
        ctx.playlist.Clear();
        ctx.playlist.SetName(QStringLiteral("News"));
        for (const char* path : paths)
            ctx.playlist.AppendItem(ListClip(path), false);
    }
};

// What one load left behind.
struct Outcome {
    ChannelPlayout::ListLoadResult result = ChannelPlayout::ListLoadResult::Failed;
    std::vector<std::string> requests;  // since the load began
    QStringList names;
    std::vector<std::int64_t> uids;
    QStringList errors;
    QString refusal;
    bool clipOpen = false;
    bool opened = false;    // the play-out clip's load answered open
    QString playoutName;
    std::int64_t playoutUid = -1;
    int probes = 0;         // requests of the load another thread took the lock during
    qint64 longestMs = 0;   // the longest of those takes
    std::vector<std::string> logs;
};

// The list of paths loaded (or with playoutClip, that clip loaded in clip
// play-out). With slow, the engine takes 40 ms over each reply, and while
// each request of the load waits for its reply another thread takes the
// worker's lock (change runs once, under it, at the first such request
// whose text holds changeAt); three busy threads run beside.
Outcome Load(bool flow, const std::vector<const char*>& paths, bool slow,
             const std::function<void(Area&)>& change = {}, const std::string& changeAt = std::string(),
             const char* playoutClip = nullptr, const std::function<void(Area&)>& step = {})
{
    Area f(flow);
    f.SetList(paths);
    // Another step on the loaded list in place of the load.
    if (step)
        f.playout.LoadPlaylist(false);
    if (playoutClip) {
        QMutexLocker lock(&f.ctx.mutex);
        f.ctx.settings.mMode = bc::ChannelContext::EffectiveMode(bc::ChannelMode::PlayOut | bc::ChannelMode::Clip);
        f.ctx.playoutClip = ListClip(playoutClip);
    }
    QemLog::Capture capture;
    const size_t before = f.engine.Requests().size();
    Outcome out;
    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    std::thread probe;
    if (slow) {
        f.engine.SetReplyDelay(40ms);
        for (int i = 0; i < 3; ++i)
            busy.emplace_back([&] {
                volatile std::uint64_t spin = 0;
                while (!done)
                    spin = spin + 1;
            });
        probe = std::thread([&] {
            size_t seen = before;
            bool changed = false;
            while (!done) {
                const std::vector<std::string> requests = f.engine.Requests();
                if (requests.size() == seen) {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                const std::string last = requests.back();
                seen = requests.size();
                QElapsedTimer timer;
                timer.start();
                if (!f.ctx.mutex.tryLock(1000))
                    continue;
                out.longestMs = std::max(out.longestMs, timer.elapsed());
                ++out.probes;
                if (change && !changed && last.find(changeAt) != std::string::npos) {
                    changed = true;
                    change(f);
                }
                f.ctx.mutex.unlock();
            }
        });
    }
    if (step)
        step(f);
    else if (playoutClip)
        out.opened = f.playout.ActivatePlayout();
    else
        out.result = f.playout.LoadPlaylist(false);
    done = true;
    if (probe.joinable())
        probe.join();
    for (std::thread& thread : busy)
        thread.join();
    f.engine.SetReplyDelay(0ms);
    out.requests = f.engine.Requests();
    out.requests.erase(out.requests.begin(), out.requests.begin() + static_cast<std::ptrdiff_t>(before));
    QMutexLocker lock(&f.ctx.mutex);
    out.names = ListNames(f.ctx.playlist);
    for (int i = 0; i < f.ctx.playlist.GetCount(); ++i)
        out.uids.push_back(f.ctx.playlist.GetItem(i)->mFlowUid.value);
    for (const QemCore::Message& message : f.ctx.playlist.GetMessages())
        out.errors << QString::fromStdString(message.GetText());
    out.refusal = f.playout.GetPlaylistRefusal();
    out.clipOpen = f.ctx.clipOpen;
    out.playoutName = f.ctx.playoutClip.GetVideoName(0);
    out.playoutUid = f.ctx.playoutClip.mFlowUid.value;
    out.logs = capture.CoreTexts();
    return out;
}

// A list the engine takes, one whose clip the server does not hold, and one
// the engine's flow refuses, with the engine's flow and in a playback slot:
// every request of the load leaves the lock free for another thread, and
// the engine and the channel end as when the engine answers at once.
TEST(ChannelPlayoutListLock, ALoadLeavesTheLockFreeAndEndsAsAtOnce)
{
    const struct {
        const char* name;
        bool flow;
        std::vector<const char*> paths;
        bool refused;  // a refusal is kept
    } cases[] = {
        {"flow, held clips", true, {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"}, false},
        {"flow, a clip the server does not hold", true, {"/media/a.mxf", "/media/gone.mxf"}, true},
        {"flow, a clip the flow refuses", true, {"/media/a.mxf", "/media/bad.mxf"}, true},
        {"slot, held clips", false, {"/media/a.mxf", "/media/b.mxf"}, false},
        {"slot, a clip the server does not hold", false, {"/media/a.mxf", "/media/gone.mxf"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome atOnce = Load(c.flow, c.paths, false);
        const Outcome slow = Load(c.flow, c.paths, true);
        EXPECT_EQ(atOnce.result, ChannelPlayout::ListLoadResult::Open);
        EXPECT_EQ(slow.result, atOnce.result);
        ASSERT_FALSE(atOnce.requests.empty());

        EXPECT_EQ(slow.requests, atOnce.requests);
        // Every request of the load but the last (answered after the load
        // returned) let another thread in within a few milliseconds.
        EXPECT_GE(slow.probes, static_cast<int>(slow.requests.size()) - 1);
        EXPECT_LT(slow.longestMs, 50);
        EXPECT_EQ(slow.names, atOnce.names);
        EXPECT_EQ(slow.uids, atOnce.uids);
        EXPECT_EQ(slow.errors, atOnce.errors);
        EXPECT_EQ(slow.refusal, atOnce.refusal);
        EXPECT_EQ(atOnce.refusal.isEmpty(), !c.refused) << atOnce.refusal.toStdString();
        EXPECT_TRUE(slow.clipOpen);
        EXPECT_EQ(slow.clipOpen, atOnce.clipOpen);
    }
}

// The channel's list or what its scans depend on changes while the engine
// loads the list: the load's answer is not applied, the channel keeps what
// the change left. A change while the engine takes the in and out points
// leaves the list the load's and drops only the points' answer.
TEST(ChannelPlayoutListLock, AListChangedWhileTheEngineLoadsItDropsTheAnswer)
{
    static const char kListDropped[] =
        "the channel's list changed while the engine loaded it: the engine's answer is dropped";
    static const char kPointsDropped[] =
        "the channel changed while the engine took the in and out points of its list: their answer is dropped";
    const std::vector<const char*> paths = {"/media/a.mxf", "/media/b.mxf"};
    const struct {
        const char* name;
        bool flow;
        const char* at;
        std::function<void(Area&)> change;
        ChannelPlayout::ListLoadResult result;
        QStringList names;
        const char* logged;
    } cases[] = {
        {"another list, flow", true, "#COMMAND=scanclip",
         [](Area& f) {
             f.ctx.playlist.Clear();
             f.ctx.playlist.AppendItem(ListClip("/media/c.mxf"), false);
         },
         ChannelPlayout::ListLoadResult::Dropped, QStringList{"/media/c.mxf"}, kListDropped},
        {"another current item, slot", false, "#COMMAND=scanclip",
         [](Area& f) { f.ctx.playlist.SetCurrentIndex(1); }, ChannelPlayout::ListLoadResult::Dropped,
         QStringList{"/media/a.mxf", "/media/b.mxf"}, kListDropped},
        {"the path map, flow", true, "#COMMAND=scanclip",
         [](Area& f) { f.ctx.pathMapping.insert(QStringLiteral("/n/"), QStringLiteral("/media/")); },
         ChannelPlayout::ListLoadResult::Dropped, QStringList{"/media/a.mxf", "/media/b.mxf"}, kListDropped},
        {"the mode during the points, flow", true, "#COMMAND=option stopatout",
         [](Area& f) {
             f.ctx.settings.mMode =
                 bc::ChannelContext::EffectiveMode(bc::ChannelMode::PlayOut | bc::ChannelMode::Clip);
         },
         ChannelPlayout::ListLoadResult::Open, QStringList{"/media/a.mxf", "/media/b.mxf"}, kPointsDropped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = Load(c.flow, paths, true, c.change, c.at);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.names, c.names);
        EXPECT_NE(std::find(out.logs.begin(), out.logs.end(), c.logged), out.logs.end()) << c.logged;
        if (c.result == ChannelPlayout::ListLoadResult::Dropped) {
            // The list stays as the change left it: not scanned, no flow
            // item, the channel not opened by the dropped answer.
            for (std::int64_t uid : out.uids)
                EXPECT_EQ(uid, -1);
            EXPECT_FALSE(out.clipOpen);
        } else {
            for (std::int64_t uid : out.uids)
                EXPECT_NE(uid, -1);
        }
    }
}

// The selected items deleted through the engine's flow: the deletes leave
// the lock free and end as at once; a list changed meanwhile keeps the
// change and drops the engine's answer.
TEST(ChannelPlayoutListLock, TheFlowsDeleteOfTheSelectedItems)
{
    const std::vector<const char*> paths = {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"};
    const auto deleteSelected = [](Area& f) {
        {
            QMutexLocker lock(&f.ctx.mutex);
            f.ctx.playlist.SetSelected(0, true);
            f.ctx.playlist.SetSelected(2, true);
        }
        f.playout.DeleteSelected();
    };
    const Outcome atOnce = Load(true, paths, false, {}, std::string(), nullptr, deleteSelected);
    const Outcome slow = Load(true, paths, true, {}, std::string(), nullptr, deleteSelected);
    EXPECT_EQ(atOnce.names, QStringList{"/media/b.mxf"});
    ASSERT_FALSE(atOnce.requests.empty());
    EXPECT_EQ(slow.requests, atOnce.requests);
    EXPECT_GE(slow.probes, static_cast<int>(slow.requests.size()) - 1);
    EXPECT_LT(slow.longestMs, 50);
    EXPECT_EQ(slow.names, atOnce.names);
    EXPECT_EQ(slow.uids, atOnce.uids);

    const Outcome changed = Load(
        true, paths, true, [](Area& f) { f.ctx.playlist.SetSelected(1, true); }, "#COMMAND=flow", nullptr,
        deleteSelected);
    EXPECT_EQ(changed.names, (QStringList{"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"}));
    const std::string logged = "the channel's list changed while the engine's flow deleted its selected items: the "
                               "engine's answer is dropped";
    EXPECT_NE(std::find(changed.logs.begin(), changed.logs.end(), logged), changed.logs.end());
}

// The play-out clip's load (clip play-out), with the engine's flow and in a
// playback slot, a clip the server holds and one it does not: its scan and
// the engine's load leave the lock free, and the channel ends as when the
// engine answers at once.
TEST(ChannelPlayoutListLock, APlayoutClipsLoadLeavesTheLockFreeAndEndsAsAtOnce)
{
    const struct {
        const char* name;
        bool flow;
        const char* clip;
        bool opened;
    } cases[] = {
        {"flow", true, "/media/a.mxf", true},
        {"slot", false, "/media/b.mxf", true},
        {"flow, a clip the server does not hold", true, "/media/gone.mxf", false},
        {"slot, a clip the server does not hold", false, "/media/gone.mxf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome atOnce = Load(c.flow, {}, false, {}, std::string(), c.clip);
        const Outcome slow = Load(c.flow, {}, true, {}, std::string(), c.clip);
        EXPECT_EQ(atOnce.opened, c.opened);
        EXPECT_EQ(slow.opened, atOnce.opened);
        ASSERT_FALSE(atOnce.requests.empty());
        EXPECT_EQ(slow.requests, atOnce.requests);
        EXPECT_GE(slow.probes, static_cast<int>(slow.requests.size()) - 1);
        EXPECT_LT(slow.longestMs, 50);
        EXPECT_EQ(slow.clipOpen, atOnce.clipOpen);
        EXPECT_EQ(slow.errors, atOnce.errors);
        EXPECT_EQ(atOnce.playoutName, QString::fromUtf8(c.clip));
        EXPECT_EQ(slow.playoutName, atOnce.playoutName);
        EXPECT_EQ(slow.playoutUid, atOnce.playoutUid);
    }
}

// The play-out clip changes while the engine scans it: the new clip is
// scanned and loaded. It changes while the engine loads it: the answer is
// dropped (the load is not reported open), the channel keeps the new clip.
// It changes while the engine takes the points: only their answer is
// dropped.
TEST(ChannelPlayoutListLock, APlayoutClipChangedBeneathItsLoadIsScannedAgainOrDropped)
{
    const auto toC = [](Area& f) { f.ctx.playoutClip = ListClip("/media/c.mxf"); };
    const struct {
        const char* name;
        bool flow;
        const char* at;
        bool opened;
        const char* logged;
    } cases[] = {
        {"during the scan, flow", true, "#COMMAND=scanclip", true,
         "the play-out clip changed during its scan: scanned again"},
        {"during the scan, slot", false, "#COMMAND=scanclip", true,
         "the play-out clip changed during its scan: scanned again"},
        {"during the load, flow", true, "#COMMAND=flow cmd=4", false,
         "the play-out clip changed while the engine loaded it: the engine's answer is dropped"},
        {"during the points, flow", true, "#COMMAND=option stopatout", true,
         "the play-out clip changed while the engine took its in and out points: their answer is dropped"},
        {"during the load, slot", false, "#COMMAND=create", false,
         "the play-out clip changed while the engine loaded it: the engine's answer is dropped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = Load(c.flow, {}, true, toC, c.at, "/media/a.mxf");
        EXPECT_EQ(out.opened, c.opened);
        EXPECT_EQ(out.clipOpen, c.opened);
        EXPECT_EQ(out.playoutName, QStringLiteral("/media/c.mxf"));
        EXPECT_NE(std::find(out.logs.begin(), out.logs.end(), c.logged), out.logs.end()) << c.logged;
        // Only a change during the scan has the new clip scanned and loaded.
        EXPECT_EQ(clientcoretest::Matching(out.requests, "c.mxf").empty(), std::string(c.at) != "#COMMAND=scanclip");
    }
}

// The record length of a running ingest: while the engine holds the
// option's answer, another thread takes the worker's lock; the answer is
// the option's.
TEST(ChannelPlayoutListLock, ARunningRecordsLengthLeavesTheLockFree)
{
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "held" : "at once");
        Area f(false);
        {
            QMutexLocker lock(&f.ctx.mutex);
            f.ctx.settings.mMode = bc::ChannelContext::EffectiveMode(bc::ChannelMode::Ingest);
            f.ctx.SetEngineSetup(&bc::EngineSetup::mRecordMode, true);
            f.ctx.running = true;
        }
        const std::string option = "#COMMAND=option lastprimaryvideoclipcount=250.000000";
        auto gate = qemtest::ReplyGate::On(f.engine, option);
        gate->Arm(hold);
        auto set = std::async(std::launch::async, [&] { return f.playout.SetRunningRecordLength(250); });
        if (hold) {
            ASSERT_TRUE(gate->WaitAsked());
            const bool free = f.ctx.mutex.tryLock(50);
            EXPECT_TRUE(free) << "another thread waited for the lock while the engine held the answer";
            if (free)
                f.ctx.mutex.unlock();
            gate->Release();
        }
        ASSERT_EQ(set.wait_for(15s), std::future_status::ready);
        EXPECT_TRUE(set.get());
        EXPECT_EQ(clientcoretest::CountRequests(f.engine, option), 1u);
    }
}

}  // namespace listlocktest

// The play-out area on a context of its own, without a worker, against the
// test engine on loopback: the newsroom's edit of the list on air (what it
// answers, what reaches the engine), its clip scans without the worker's
// lock while other threads take it, and an edit whose channel changed
// beneath its scans.
#include "broadcast/lib/worker/ChannelPlayout.h"

#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "testing/channel/ChannelAreasSupport.h"
#include "testing/engine/TestEngine.h"

#include <QMutexLocker>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace playoutareatest {

using bc::ChannelPlayout;
using Clock = std::chrono::steady_clock;

using channelareastest::ListNames;

// A flow-mode list channel connected to the test engine, which holds three
// clips and one its flow refuses. The area's scan asks the engine; the
// channel's load of a list puts it on the context and loads it, as the
// worker's does.
struct Area : channelareastest::PlayoutArea {
    std::atomic<int> scans{0};
    std::atomic<int> loads{0};
    // Run inside every scan, before the engine is asked.
    std::function<void()> duringScan;

    Area()
    {
        ChannelPlayout::Steps steps;
        steps.scanClip = [this](bc::ClipParameter& clip) {
            ++scans;
            if (duringScan)
                duringScan();
            return ScanOnEngine(clip);
        };
        steps.setPlaylist = [this](const bc::Playlist& list) {
            QMutexLocker lock(&ctx.mutex);
            ++loads;
            ctx.playlist = list;
            playout.ActivatePlaylist(false);
        };
        playout.SetSteps(steps);
    }

    // The channel loads a list of paths; the scans count from there.
    void Load(const std::vector<const char*>& paths)
    {
        PlayoutArea::Load(paths);
        scans = 0;
    }
    // Whether another thread takes the worker's lock within ms.
    bool OthersCanLock(int ms)
    {
        bool taken = false;
        std::thread other([&] {
            taken = ctx.mutex.tryLock(ms);
            if (taken)
                ctx.mutex.unlock();
        });
        other.join();
        return taken;
    }
};

TEST(ChannelPlayout, TheNewsroomsEditOnAir)
{
    struct Case {
        const char* name;
        const char* added;
        bool listMode;
        bool taken;
        const char* reason;  // the start of it
        bool loaded;
    };
    const std::vector<Case> cases = {
        {"a clip the server holds", "/media/b.mxf", true, true, "", true},
        {"a clip the server does not hold", "/media/gone.mxf", true, false,
         "the server does not hold Video: /media/gone.mxf", false},
        {"a clip the engine's flow refuses", "/media/bad.mxf", true, false, "the engine refused the flow update",
         true},
        {"a channel that plays no list", "/media/b.mxf", false, false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area f;
        // The engine took the list on air: a refused edit is the edit's
        // refusal, not that list's.
        f.Load({"/media/a.mxf"});
        const QString loadRefusal = f.playout.GetPlaylistRefusal();
        EXPECT_TRUE(loadRefusal.isEmpty()) << loadRefusal.toStdString();
        if (!c.listMode)
            f.ctx.settings.mMode = bc::ChannelContext::EffectiveMode(bc::ChannelMode::PlayOut | bc::ChannelMode::Clip);
        const bc::Playlist before = f.Held();
        bc::Playlist edit = f.Edit({c.added});
        QString reason = QStringLiteral("stale");
        EXPECT_EQ(f.playout.FlowUpdatePlaylist(edit, reason), c.taken);
        if (*c.reason)
            EXPECT_TRUE(reason.startsWith(QString::fromUtf8(c.reason))) << reason.toStdString();
        else
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        EXPECT_EQ(f.loads.load(), c.loaded ? 1 : 0);
        EXPECT_EQ(f.scans.load() > 0, c.listMode);
        // The answer is the list the channel holds afterwards.
        EXPECT_EQ(ListNames(edit), ListNames(f.Held()));
        if (c.taken) {
            EXPECT_EQ(ListNames(edit).last(), QString::fromUtf8(c.added));
            EXPECT_TRUE(f.playout.GetPlaylistRefusal().isEmpty());
        } else {
            if (!c.loaded) {
                EXPECT_EQ(ListNames(edit), ListNames(before));
            }
            EXPECT_EQ(f.playout.GetPlaylistRefusal(), loadRefusal);
        }
    }
}

// Many edits in a row while three threads take the worker's lock and read
// the list all along: every scan runs while they can take it, and every
// answer is what the edit asked for.
TEST(ChannelPlayout, EditsScanWithoutTheLockWhileOthersUseIt)
{
    Area f;
    f.Load({"/media/a.mxf"});
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                {
                    QMutexLocker lock(&f.ctx.mutex);
                    const bc::Playlist copy = f.ctx.playlist;
                    if (copy.GetCount() >= 0)
                        ++reads;
                }
                // A breath between reads, so that the worker's own steps
                // get the lock too.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    std::atomic<int> scansWithOthers{0};
    bool blocked = false;
    f.duringScan = [&] {
        // Another thread gets the lock while this scan runs: the readers move
        // (after one scan that blocked them the others are not waited for).
        if (blocked)
            return;
        const long seen = reads.load();
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (reads.load() == seen && Clock::now() < deadline)
            std::this_thread::yield();
        if (reads.load() != seen)
            ++scansWithOthers;
        else
            blocked = true;
    };
    const char* const paths[] = {"/media/b.mxf", "/media/c.mxf", "/media/gone.mxf"};
    constexpr int kRounds = 100;
    int taken = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const char* added = paths[round % 3];
        const bool held = round % 3 != 2;
        const QStringList before = ListNames(f.Held());
        bc::Playlist edit = f.Edit({added});
        const QStringList asked = ListNames(edit);
        QString reason;
        const int scansBefore = f.scans.load();
        EXPECT_EQ(f.playout.FlowUpdatePlaylist(edit, reason), held);
        taken += held ? 1 : 0;
        EXPECT_EQ(f.scans.load() - scansBefore, 1);  // only the new item
        EXPECT_EQ(ListNames(edit), held ? asked : before);
        EXPECT_EQ(ListNames(f.Held()), ListNames(edit));
        EXPECT_EQ(reason.isEmpty(), held) << reason.toStdString();
    }
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(scansWithOthers.load(), f.scans.load());
    EXPECT_EQ(f.Held().GetCount(), 1 + taken);
}

// A channel that changes beneath the scans (here its path map) has the edit
// scanned again; one that keeps changing has it scanned under the lock at
// the third time, and the edit stands either way.
TEST(ChannelPlayout, AnEditScannedWhileTheChannelChangedIsScannedAgain)
{
    struct Case {
        int changes;
        std::vector<bool> lockFree;  // per scan
    };
    const std::vector<Case> cases = {
        {0, {true}},
        {1, {true, true}},
        {100, {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changes);
        Area f;
        f.Load({"/media/a.mxf"});
        std::vector<bool> lockFree;
        int changed = 0;
        f.duringScan = [&] {
            lockFree.push_back(f.OthersCanLock(lockFree.size() < 2 ? 5000 : 200));
            if (changed < c.changes) {
                ++changed;
                QMutexLocker lock(&f.ctx.mutex);
                f.ctx.pathMapping.insert(QStringLiteral("/n%1/").arg(changed), QStringLiteral("/media/"));
            }
        };
        bc::Playlist edit = f.Edit({"/media/b.mxf"});
        QString reason;
        EXPECT_TRUE(f.playout.FlowUpdatePlaylist(edit, reason)) << reason.toStdString();
        EXPECT_EQ(lockFree, c.lockFree);
        EXPECT_EQ(ListNames(f.Held()), (QStringList{QStringLiteral("/media/a.mxf"), QStringLiteral("/media/b.mxf")}));
    }
}

}  // namespace playoutareatest

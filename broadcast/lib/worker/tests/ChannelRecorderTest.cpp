// The recording area on a channel context of its own, without a worker,
// against the test engine's record model on loopback: its folder checks,
// clip scan, meta clip path, record preparation and start checks leave the
// worker's lock free while the engine answers, a clip scan of a clip that
// changed meanwhile is dropped, and scans beside a busy thread that edits
// the worker's state under the lock stay whole.
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/common/TestSupport.h"
#include "omek/client/OmekClient.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace recorderareatest {

using namespace std::chrono_literals;

// An ingest channel's context connected to the test engine, with the
// set-up area and the recording area built on it.
struct Area {
    omektest::Channel channel;
    qemtest::TempDir dir;
    bc::ChannelContext ctx;
    bc::ChannelRecorder recorder{ctx};
    bc::ChannelSetup setup{ctx, recorder};

    Area()
    {
        clientcoretest::EnsureApp();
        channel.engine.EnableRecordModel();
        ctx.sleep = [](int) {};
        ctx.omek.SetUserNameSource([] { return std::string("operator"); });
        EXPECT_TRUE(ctx.omek.Connect(channel.Address()));
        EXPECT_TRUE(ctx.omek.WithClient([&](OmekClient& c) { return c.GetRasterList(ctx.rasterList); }));
        ctx.settings.mMode = bc::ChannelContext::EffectiveMode(bc::ChannelMode::Ingest | bc::ChannelMode::Master |
                                                               bc::ChannelMode::Clip);
    }
    QString Folder() const { return QString::fromStdString(dir.Path()) + QLatin1Char('/'); }
    void Touch(const std::string& name) { ASSERT_TRUE(qemtest::WriteFile(dir.File(name), "x")); }

    bc::RecordSettings RecordMxf()
    {
        bc::RecordSettings record(1);
        ctx.omek.GetFileFormatListCopy(record.mFileFormats);
        record.SetRasterList(ctx.rasterList);
        record.SetRaster(ctx.rasterList.rasters.at(1));
        record.mVideoFormat = record.mAudioFormat = QStringLiteral("mxf");
        record.mVideoCodec = record.mVideoType = 3;
        record.mAudioBits = bc::RecordSettings::Bits24;
        return record;
    }
    bc::ChannelSettings Input() const
    {
        bc::ChannelSettings input = ctx.settings.mInput;
        input.SetRasterList(ctx.rasterList);
        input.SetRaster(QStringLiteral("1080i50"));
        return input;
    }

    // Runs op on this thread while the engine holds its replies back. Once
    // the engine has op's first request, a second thread takes the worker's
    // lock (within 100 ms), runs underLock with it, and lets the engine
    // answer. True when it got the lock while op was still waiting.
    bool LockFreeWhileEngineStalls(const std::function<void()>& op,
                                   const std::function<void()>& underLock = std::function<void()>())
    {
        const size_t before = channel.engine.Requests().size();
        channel.engine.StallReplies(true);
        std::atomic<bool> done{false};
        bool locked = false;
        std::thread probe([&] {
            const bool asked =
                qemtest::WaitUntil([&] { return done || channel.engine.Requests().size() > before; }, 5s);
            if (asked && !done && ctx.mutex.tryLock(100)) {
                locked = !done;
                if (underLock)
                    underLock();
                ctx.mutex.unlock();
            }
            channel.engine.StallReplies(false);
        });
        op();
        done = true;
        probe.join();
        return locked;
    }
};

TEST(ChannelRecorder, EngineChecksLeaveTheWorkersLockFree)
{
    struct Case {
        const char* what;
        std::function<void(Area&)> setUp;
        std::function<void(Area&)> op;
        std::function<void(Area&)> check;
    };
    const auto nothing = [](Area&) {};
    // What each operation answered, for its check.
    bool answer = false;
    QString text;
    bc::ClipParameter clip;
    std::int64_t used = 0, free = 0;
    bc::RecordSettings record;
    bc::ChannelSettings input;
    const std::vector<Case> cases = {
        {"folder check", nothing, [&](Area& a) { a.recorder.CheckPath(a.Folder() + QStringLiteral("typed")); },
         [&](Area& a) { EXPECT_TRUE(QDir(a.Folder() + QStringLiteral("typed")).exists()); }},
        {"meta clip folder", nothing,
         [&](Area& a) { answer = a.recorder.CheckMetaclipFolder(a.Folder() + QStringLiteral("meta"), text); },
         [&](Area& a) {
             EXPECT_TRUE(answer);
             EXPECT_EQ(text, a.Folder() + QStringLiteral("meta/"));
             EXPECT_TRUE(QDir(text).exists());
         }},
        {"meta clip path", [](Area& a) { a.Touch("Take.zolt"); },
         [&](Area& a) { answer = a.recorder.MakeMetaClipPath(a.Folder(), QStringLiteral("Take"), text); },
         [&](Area& a) {
             EXPECT_TRUE(answer);
             EXPECT_TRUE(text.startsWith(a.Folder() + QStringLiteral("Take"))) << text.toStdString();
             EXPECT_NE(text, a.Folder() + QStringLiteral("Take.zolt"));
         }},
        {"clip scan", nothing,
         [&](Area& a) {
             clip = bc::ClipParameter();
             clip.SetVideoNames(QStringList(a.Folder() + QStringLiteral("missing.mxf")));
             clip.mVideoEnabled = true;
             answer = a.recorder.UpdateClipFiles(clip, true, 0);
         },
         [&](Area&) {
             EXPECT_FALSE(answer);
             EXPECT_TRUE(clip.mScanned);
             EXPECT_TRUE(clip.mVideoNames.isEmpty());
         }},
        {"record files", [](Area& a) {
             a.Touch("Take.mxf");
             a.ctx.recordClip.SetVideoNames(QStringList(a.Folder() + QStringLiteral("Take.mxf")));
             a.ctx.recordClip.mVideoFormat = QStringLiteral("mxf");
         },
         [&](Area& a) { answer = a.recorder.RecordFilesExist(); }, [&](Area&) { EXPECT_TRUE(answer); }},
        {"volume", [](Area& a) {
             a.channel.engine.SetVolumeFigures(1000, 2000);
             a.ctx.recordClip.mRecordPaths = QStringList(a.Folder());
         },
         [&](Area& a) { answer = a.recorder.RecordVolumeSize(used, free); },
         [&](Area&) {
             EXPECT_TRUE(answer);
             EXPECT_EQ(used, 1000);
             EXPECT_EQ(free, 2000);
         }},
        {"proxy folders", [](Area& a) {
             a.ctx.settings.mProxy.mEnabled = true;
             a.ctx.recordClip.SetVideoNames(QStringList(a.Folder() + QStringLiteral("proxies/clip.mxf")));
         },
         [&](Area& a) { a.recorder.EnsureProxyFolders(); },
         [&](Area& a) { EXPECT_TRUE(QDir(a.Folder() + QStringLiteral("proxies")).exists()); }},
        {"record preparation",
         [&](Area& a) {
             record = a.RecordMxf();
             input = a.Input();
         },
         [&](Area& a) {
             clip = bc::ClipParameter();
             clip.mRecordPaths = QStringList(a.Folder() + QStringLiteral("takes"));
             clip.mRecordFileName = QStringLiteral("Take");
             clip.mVideoEnabled = true;
             clip.mAudioRouting = QemCore::AudioRoutingConfig(2, 16);
             clip.mAudioRouting.SetActiveOutputMask(0x3);
             answer = a.recorder.PrepareClip(clip, input, record, 0, true);
         },
         [&](Area& a) {
             EXPECT_TRUE(answer);
             EXPECT_TRUE(QDir(a.Folder() + QStringLiteral("takes")).exists());
             EXPECT_EQ(clip.GetVideoName(0), a.Folder() + QStringLiteral("takes/Take001.mxf"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Area a;
        c.setUp(a);
        answer = false;
        text.clear();
        EXPECT_TRUE(a.LockFreeWhileEngineStalls([&] { c.op(a); }));
        c.check(a);
    }
}

// A clip of the worker's state that another thread changes while its files
// are scanned keeps the newer value; the scan of the older one is dropped.
TEST(ChannelRecorder, ScanOfAClipChangedMeanwhileIsDropped)
{
    Area a;
    a.ctx.transcodeClip.SetVideoNames(QStringList(a.Folder() + QStringLiteral("old.mxf")));
    a.ctx.transcodeClip.mClipName = QStringLiteral("old");
    bool answer = true;
    EXPECT_TRUE(a.LockFreeWhileEngineStalls([&] { answer = a.recorder.UpdateClipFiles(a.ctx.transcodeClip, true, 0); },
                                            [&] { a.ctx.transcodeClip.mClipName = QStringLiteral("newer"); }));
    EXPECT_FALSE(answer);
    EXPECT_EQ(a.ctx.transcodeClip.mClipName, QStringLiteral("newer"));
    EXPECT_FALSE(a.ctx.transcodeClip.mScanned);
    EXPECT_EQ(a.ctx.transcodeClip.GetVideoName(0), a.Folder() + QStringLiteral("old.mxf"));

    // Unchanged, the scan is applied.
    EXPECT_FALSE(a.recorder.UpdateClipFiles(a.ctx.transcodeClip, true, 0));
    EXPECT_TRUE(a.ctx.transcodeClip.mScanned);
    EXPECT_TRUE(a.ctx.transcodeClip.mVideoNames.isEmpty());
}

// Scans beside a thread that changes the path map and the run state under
// the worker's lock: every scan maps its path by one whole map.
TEST(ChannelRecorder, ScansBesideABusyThreadMapByOneWholeMap)
{
    Area a;
    const QString near = a.Folder();
    const QString far = a.Folder() + QStringLiteral("far/");
    {
        QMutexLocker lock(&a.ctx.mutex);
        a.ctx.pathMapping = QMap<QString, QString>{{QStringLiteral("/server/"), near}};
    }
    std::atomic<bool> stop{false};
    std::atomic<int> edits{0};
    std::thread busy([&] {
        for (int i = 0; !stop; ++i) {
            {
                QMutexLocker lock(&a.ctx.mutex);
                a.ctx.pathMapping = QMap<QString, QString>{{QStringLiteral("/server/"), i % 2 ? far : near},
                                        {QStringLiteral("/other/") + QString::number(i), far}};
                a.ctx.position = i;
                a.ctx.recordClip.mClipName = QString::number(i);
                ++edits;
            }
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 40; ++round) {
        bc::ClipParameter clip;
        clip.SetVideoNames(QStringList(QStringLiteral("/server/a%1.mxf").arg(round)));
        clip.mVideoEnabled = true;
        a.recorder.UpdateClipFiles(clip, false, 0);
        const QString name = clip.GetVideoName(0);
        const QString file = QStringLiteral("a%1.mxf").arg(round);
        EXPECT_TRUE(name == near + file || name == far + file) << name.toStdString();
        EXPECT_TRUE(clip.mScanned);
    }
    stop = true;
    busy.join();
    EXPECT_GT(edits.load(), 0);
}

}  // namespace recorderareatest

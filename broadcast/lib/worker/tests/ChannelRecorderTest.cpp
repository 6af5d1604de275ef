// The recording area on a channel context of its own, without a worker,
// against the test engine's record model on loopback: its folder checks,
// clip scan, meta clip path, record preparation and start checks answer
// what the engine holds also when the engine answers late, and a clip scan
// maps the clip's server path by the channel's path map.
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/common/TestSupport.h"
#include "omek/client/OmekClient.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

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
    // Members are destroyed in reverse order, so the two areas go before the context they are
    // built on, and the context before the engine it is connected to.
    omektest::Channel channel;
    qemtest::TempDir dir;
    bc::ChannelContext ctx;
    bc::ChannelRecorder recorder{ctx};
    bc::ChannelSetup setup{ctx, recorder};

    Area()
    {
        clientcoretest::EnsureApp();
        channel.engine.EnableRecordModel();
        // Waits asked of the context return at once, so the time a case takes comes from the
        // engine's replies alone.
        ctx.sleep = [](int) {};
        ctx.omek.SetUserNameSource([] { return std::string("operator"); });
        EXPECT_TRUE(ctx.omek.Connect(channel.Address()));
        // RecordMxf and Input hand this list on; RecordMxf takes entry 1, so the engine must list
        // at least two rasters.
        EXPECT_TRUE(ctx.omek.WithClient([&](OmekClient& c) { return c.GetRasterList(ctx.rasterList); }));
        ctx.settings.mMode = bc::ChannelContext::EffectiveMode(bc::ChannelMode::Ingest | bc::ChannelMode::Master |
                                                               bc::ChannelMode::Clip);
    }
    // Ends in a slash, so callers append a bare name.
    QString Folder() const { return QString::fromStdString(dir.Path()) + QLatin1Char('/'); }
    // A failed ASSERT leaves only this function: the failure is recorded, but the calling set-up
    // step runs on.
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

    // Runs op on this thread while the engine holds its replies back until
    // a second thread has seen op's first request. True when op asked the
    // engine.
    bool RunWhileEngineStalls(const std::function<void()>& op)
    {
        // Counted before the stall, so requests of the connection and the case's set-up do not
        // pass for op's own.
        const size_t before = channel.engine.Requests().size();
        channel.engine.StallReplies(true);
        bool asked = false;
        // The release needs its own thread, because op may block this one until its reply comes.
        // If op sends nothing, the wait gives up after 5 s and the stall is lifted all the same:
        // the case then fails instead of hanging.
        std::thread release([&] {
            asked = qemtest::WaitUntil([&] { return channel.engine.Requests().size() > before; }, 5s);
            channel.engine.StallReplies(false);
        });
        op();
        // The thread holds references to before and asked, so it must end before they go; the join
        // also makes its write to asked visible here.
        release.join();
        return asked;
    }
};

TEST(ChannelRecorder, EngineChecksAnswerWhatTheEngineHoldsAlsoLate)
{
    // setUp runs while the engine answers at once, op while replies are held back, check after
    // they flow again.
    struct Case {
        const char* what;
        std::function<void(Area&)> setUp;
        std::function<void(Area&)> op;
        std::function<void(Area&)> check;
    };
    const auto nothing = [](Area&) {};
    // What each operation answered, for its check.
    bool answer = false;
    // The operations write these through references. The loop resets only answer and text; a case
    // that uses one of the others fills it itself.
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
             // The folder is passed in without a trailing slash and comes back with one.
             EXPECT_EQ(text, a.Folder() + QStringLiteral("meta/"));
             EXPECT_TRUE(QDir(text).exists());
         }},
        {"meta clip path", [](Area& a) { a.Touch("Take.zolt"); },
         [&](Area& a) { answer = a.recorder.MakeMetaClipPath(a.Folder(), QStringLiteral("Take"), text); },
         [&](Area& a) {
             EXPECT_TRUE(answer);
             // Take.zolt is already there, so the path must keep the start "Take" but be another
             // name.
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
             // False does not mean that the scan was skipped: mScanned is set, and the name of the
             // missing file has been dropped from the list.
             EXPECT_FALSE(answer);
             EXPECT_TRUE(clip.mScanned);
             EXPECT_TRUE(clip.mVideoNames.isEmpty());
         }},
        {"scan of the channel's own clip", nothing,
         [&](Area& a) {
             // Here the clip passed in is the context's own member, so the result must show in the
             // context itself.
             a.ctx.transcodeClip.SetVideoNames(QStringList(a.Folder() + QStringLiteral("old.mxf")));
             answer = a.recorder.UpdateClipFiles(a.ctx.transcodeClip, true, 0);
         },
         [&](Area& a) {
             EXPECT_FALSE(answer);
             EXPECT_TRUE(a.ctx.transcodeClip.mScanned);
             EXPECT_TRUE(a.ctx.transcodeClip.mVideoNames.isEmpty());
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
             // The engine's two figures must come back unscaled and in this order.
             EXPECT_EQ(used, 1000);
             EXPECT_EQ(free, 2000);
         }},
        {"proxy folders", [](Area& a) {
             a.ctx.settings.mProxy.mEnabled = true;
             // Only the name is set and no such file or folder exists: the folder to create has to
             // come from the clip's path.
             a.ctx.recordClip.SetVideoNames(QStringList(a.Folder() + QStringLiteral("proxies/clip.mxf")));
         },
         [&](Area& a) { a.recorder.EnsureProxyFolders(); },
         [&](Area& a) { EXPECT_TRUE(QDir(a.Folder() + QStringLiteral("proxies")).exists()); }},
        {"record preparation",
         [&](Area& a) {
             // Built before the stall, so that the request waited for is PrepareClip's and not one
             // made while collecting settings.
             record = a.RecordMxf();
             input = a.Input();
         },
         [&](Area& a) {
             // Earlier cases leave their scan results in clip, so this one starts from a new one.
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
             // In the newly made folder the count starts at 001: path takes, name Take and format
             // mxf give takes/Take001.mxf.
             EXPECT_EQ(clip.GetVideoName(0), a.Folder() + QStringLiteral("takes/Take001.mxf"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new engine and temporary folder for each case, so no file or request carries over.
        Area a;
        c.setUp(a);
        // Without the reset, a true left by the case before could satisfy the check.
        answer = false;
        text.clear();
        // Also proves that op asked the engine; otherwise the late reply would have tested
        // nothing.
        EXPECT_TRUE(a.RunWhileEngineStalls([&] { c.op(a); }));
        c.check(a);
    }
}

// A clip's server path goes to the engine by the channel's path map, and
// every scan of a changed map maps by that map.
TEST(ChannelRecorder, ScansMapByThePathMap)
{
    Area a;
    const QString near = a.Folder();
    const QString far = a.Folder() + QStringLiteral("far/");
    // One context serves all rounds, so a map kept from the round before would show: round 1 must
    // turn /server/a1.mxf into far's a1.mxf although round 0 mapped to near.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const QString mapped = round % 2 ? far : near;
        // The second key changes each round, so rounds 0 and 2 differ as maps even though /server/
        // leads to the same folder.
        a.ctx.pathMapping = QMap<QString, QString>{{QStringLiteral("/server/"), mapped},
                                                   {QStringLiteral("/other/") + QString::number(round), far}};
        bc::ClipParameter clip;
        clip.SetVideoNames(QStringList(QStringLiteral("/server/a%1.mxf").arg(round)));
        clip.mVideoEnabled = true;
        // With false the name stays although no such file was created; the scans above pass true
        // and lose theirs.
        a.recorder.UpdateClipFiles(clip, false, 0);
        EXPECT_EQ(clip.GetVideoName(0), mapped + QStringLiteral("a%1.mxf").arg(round));
        EXPECT_TRUE(clip.mScanned);
    }
}

}  // namespace recorderareatest

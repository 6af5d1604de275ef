// The channel worker's playlist workflows against the test engine: clips
// from file paths, the playlist editing slots, meta clip export and the VTR
// auto edit steps.
// A test whose subject is one area's logic runs that area (with the areas
// it is built on) on a context of its own, without a worker.
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ChannelAreasSupport.h"
#include "testing/channel/ClientCoreTestPeer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace workflowtest {
// The worker's state a workflow test reads, through its context and the
// test peer.
struct WorkflowState {
    static bc::ClipParameter& TranscodeClip(bc::ClientCore& core) { return core.Context().transcodeClip; }
    static void AddDropFrames(bc::ClientCore& core, const QVector<int>& items)
    {
        for (const int item : items)
            bc::ClientCoreTestPeer::Recorder(core).AddDropFrame(item);
    }
    static bool Cued(bc::ClientCore& core) { return bc::ClientCoreTestPeer::Vtr(core).IsEditCued(); }
    static bool Armed(bc::ClientCore& core) { return bc::ClientCoreTestPeer::Vtr(core).IsEditArmed(); }
};
}  // namespace workflowtest

namespace {

using namespace clientcoretest;
using bc::ClientCore;
using bc::ClipParameter;
using Workflow = workflowtest::WorkflowState;

struct Connected : Fixture {
    Connected()
    {
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        bc::ChannelSettings& output = Access::Settings(*core).mOutput;
        output.SetRasterList(core->GetRasterList());
        output.SetRaster(QStringLiteral("1080i50"));
    }
    // Files the engine finds on this machine.
    QString File(const char* name)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("media");
        return path;
    }
    QTemporaryDir dir;
};

ClipParameter Named(const char* name, int kind = 0)
{
    ClipParameter clip;
    clip.mClipName = QString::fromLatin1(name);
    clip.mVideoInpoint = 0;
    clip.mVideoOutpoint = 100;
    clip.mFrameCount = 100;
    // kind 1: pictures only, 2: sound only, 0: both.
    clip.mVideoEnabled = kind != 2;
    clip.mVideoNames = QStringList{QStringLiteral("/media/%1.mxf").arg(clip.mClipName)};
    clip.mAudioNames = QStringList{QStringLiteral("/media/%1.wav").arg(clip.mClipName)};
    clip.mAudioRouting.SetActiveOutputMask(kind == 1 ? 0 : 3);
    return clip;
}

std::string Names(const bc::Playlist& playlist)
{
    std::string names;
    for (int i = 0; i < playlist.GetCount(); ++i)
        names += playlist.GetItem(i)->mClipName.toStdString() + " ";
    return names;
}

// ---- Clips from file paths

TEST(ClientCoreWorkflow, ClipsFromPathsKeepInputOrder)
{
    for (const bool transcode : {false, true}) {
        SCOPED_TRACE(transcode);
        // The play-out area on a connected context of its own.
        channelareastest::Connected f;
        if (transcode)
            f.SetMode(ClientCore::ModePlayOut | ClientCore::ModeTranscode);
        QTemporaryDir dir;
        const auto file = [&dir](const char* name) {
            const QString path = dir.filePath(QString::fromLatin1(name));
            QFile media(path);
            EXPECT_TRUE(media.open(QIODevice::WriteOnly));
            media.write("media");
            return path;
        };
        const QString a = file("take_%04d.dpx");
        const QString c = file("interview.mov");
        const QString missing = dir.filePath(QStringLiteral("missing.mxf"));
        QList<ClipParameter> clips;
        QStringList refused;
        f.playout.ClipsFromPaths({a, QString(), missing, c}, &clips, &refused);
        ASSERT_EQ(clips.size(), 2);
        EXPECT_EQ(refused, QStringList{missing});
        EXPECT_EQ(clips[0].GetVideoName(0), a);
        EXPECT_EQ(clips[1].GetAudioName(0), c);
        EXPECT_TRUE(clips[0].mVideoAutoEnable);
        EXPECT_TRUE(clips[0].mAudioAutoEnable);
        if (transcode) {
            ASSERT_TRUE(clips[0].mTranscodeTarget);
            EXPECT_EQ(clips[0].mTranscodeTarget->mRecordFileName, QStringLiteral("take"));
            EXPECT_EQ(clips[1].mTranscodeTarget->mRecordFileName, QStringLiteral("interview"));
        } else {
            EXPECT_FALSE(clips[0].mTranscodeTarget);
        }
    }
}

TEST(ClientCoreWorkflow, InsertingPathsReportsTheRefusedOnes)
{
    Connected f;
    QSignalSpy failed(f.core.get(), &ClientCore::SigPlaylistItemsFailed);
    QSignalSpy changed(f.core.get(), &ClientCore::SigPlaylistChanged);
    const QString missing = f.dir.filePath(QStringLiteral("gone.mov"));
    f.core->OnInsertClipsToPlaylist({f.File("one.mov"), missing, f.File("two.mov")}, -1);
    EXPECT_EQ(f.core->GetPlaylist().GetCount(), 2);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toStringList(), QStringList{missing});
    EXPECT_EQ(changed.count(), 1);
    // Past the end of the list the position form appends.
    f.core->OnInsertClipsToPlaylistPos({f.File("three.mov")}, 1 << 30);
    EXPECT_EQ(f.core->GetPlaylist().GetCount(), 3);
    EXPECT_EQ(f.core->GetPlaylist().GetItem(2)->GetVideoName(0), f.dir.filePath(QStringLiteral("three.mov")));
}

// Clips made from paths are scanned by the engine one by one, also while it
// takes its time over each reply, and go into the list.
TEST(ClientCoreWorkflow, PathClipsAreScannedByASlowEngine)
{
    Connected f;
    const QStringList paths{f.File("one.mov"), f.File("two.mov")};
    const size_t before = f.channel.engine.Requests().size();
    f.channel.engine.SetReplyDelay(std::chrono::milliseconds(400));
    f.core->OnInsertClipsToPlaylist(paths, -1);
    f.channel.engine.SetReplyDelay(std::chrono::milliseconds(0));
    EXPECT_EQ(f.core->GetPlaylist().GetCount(), 2);
    const std::vector<std::string> requests = f.channel.engine.Requests();
    EXPECT_GE(std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                            [](const std::string& r) { return r.rfind("#COMMAND=scanclip", 0) == 0; }),
              2);
}

// ---- Playlist slots

TEST(ClientCoreWorkflow, InsertKeepsTheCurrentIndexNumber)
{
    EnsureApp();
    ClientCore core;
    bc::Playlist& list = Access::PlaylistOf(core);
    for (const char* name : {"A", "B", "C"})
        list.AppendItem(Named(name), false);
    list.SetCurrentIndex(1);
    Access::PlayoutClip(core) = *list.GetItem(0);  // the clip that the new current item is
    core.OnInsertClipToPlaylist(Named("X"), 0);
    EXPECT_EQ(Names(core.GetPlaylist()), "X A B C ");
    EXPECT_EQ(core.GetPlaylist().GetCurrentIndex(), 1);
    EXPECT_EQ(core.GetPlaylist().GetItem(1)->mClipName, QStringLiteral("A"));
    EXPECT_TRUE(core.GetPlaylist().GetMessages().empty());
}

TEST(ClientCoreWorkflow, LinkingNeedsPicturesOnlyWithSoundOnly)
{
    EnsureApp();
    struct Case {
        int first, second;  // kinds of Named
        bool linked;
    };
    const Case cases[] = {{1, 2, true}, {2, 1, true}, {1, 1, false}, {0, 2, false}, {2, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.second));
        ClientCore core;
        bc::Playlist& list = Access::PlaylistOf(core);
        list.AppendItem(Named("a", c.first), false);
        list.AppendItem(Named("b", c.second), false);
        QSignalSpy clip(&core, &ClientCore::SigClipChanged);
        QSignalSpy changed(&core, &ClientCore::SigPlaylistChanged);
        core.OnLinkPlaylistItems(0, 1);
        EXPECT_EQ(core.GetPlaylist().GetCount(), c.linked ? 1 : 2);
        EXPECT_EQ(clip.count(), 1);
        EXPECT_EQ(changed.count(), 1);
        if (c.linked) {
            const ClipParameter linked = *core.GetPlaylist().GetItem(0);
            EXPECT_EQ(linked.GetMediaKind(), ClipParameter::Linked);
            EXPECT_EQ(linked.GetVideoName(0), QStringLiteral("/media/%1.mxf").arg(c.first == 1 ? "a" : "b"));
            // And apart again: pictures first, the sound after them.
            core.OnUnlinkPlaylistItems(0);
            ASSERT_EQ(core.GetPlaylist().GetCount(), 2);
            EXPECT_TRUE(core.GetPlaylist().GetItem(0)->mVideoEnabled);
            EXPECT_EQ(core.GetPlaylist().GetItem(1)->GetMediaKind(), ClipParameter::AudioOnly);
        }
    }
}

TEST(ClientCoreWorkflow, FlowDeleteKeepsTheClipOnAir)
{
    Connected f;
    f.channel.engine.SetStrictFlow(true);
    f.core->OnChangeMode(ClientCore::ModePlayOut | ClientCore::ModeList);
    omektest::ChangeSetup(f.core->Omek(), [&](bc::EngineSetup& s) {
        s.mFlowMode = true;
        s.mRecordMode = false;
        s.mTranscodeMode = false;
    });
    bc::Playlist& list = Access::PlaylistOf(*f.core);
    for (const char* name : {"a", "b", "c"})
        list.AppendItem(Named(name, 1), false);
    ASSERT_TRUE(f.core->Omek().FlowUpdate(list, bc::ChannelSettings(), OmekFlowUid(-1), 0));
    // The mode change found the list empty and fell back to clip mode: the
    // channel plays the list the flow now holds.
    Access::Settings(*f.core).mMode = ClientCore::EffectiveMode(ClientCore::ModePlayOut | ClientCore::ModeList);
    ASSERT_TRUE(f.core->IsListMode());
    const OmekFlowUid onAir = list.GetItem(0)->mFlowUid;
    f.core->SetFlowPosition(onAir, 10);
    Access::SetRunning(*f.core, true);
    list.SetAllSelected(true);
    f.core->OnDeleteSelectedPlaylistClips();
    ASSERT_EQ(f.core->GetPlaylist().GetCount(), 1);
    EXPECT_EQ(f.core->GetPlaylist().GetItem(0)->mFlowUid, onAir);
    EXPECT_EQ(f.channel.engine.Flow().front().fuid, onAir.value);

    // Without a flow the selected items simply go.
    omektest::ChangeSetup(f.core->Omek(), [&](bc::EngineSetup& s) { s.mFlowMode = false; });
    list.AppendItem(Named("d", 1), false);
    list.SetSelected(1, true);
    f.core->OnDeleteSelectedPlaylistClips();
    EXPECT_EQ(Names(f.core->GetPlaylist()), "a ");
}

TEST(ClientCoreWorkflow, LoadingAnItemInListModeSwitchesToClipMode)
{
    Connected f;
    f.core->OnChangeMode(ClientCore::ModePlayOut | ClientCore::ModeList);
    bc::Playlist& list = Access::PlaylistOf(*f.core);
    list.AppendItem(Named("a"), false);
    ClipParameter b = Named("b");
    b.mVideoInpoint = 20;
    list.AppendItem(b, false);
    f.core->OnLoadPlaylistItemIntoPlayer(1);
    EXPECT_TRUE(f.core->IsClipMode());
    EXPECT_FALSE(f.core->IsListMode());
    EXPECT_EQ(Access::PlayoutClip(*f.core).mClipName, QStringLiteral("b"));
    EXPECT_EQ(f.core->GetPlaylist().GetCurrentIndex(), 1);
}

TEST(ClientCoreWorkflow, UpdatingSelectedItemsReportsMissingFiles)
{
    Connected f;
    f.core->OnChangeMode(ClientCore::ModePlayOut | ClientCore::ModeList);
    bc::Playlist& list = Access::PlaylistOf(*f.core);
    ClipParameter present = Named("here", 1);
    present.mVideoNames = QStringList{f.File("here.mov")};
    list.AppendItem(present, false);
    list.AppendItem(Named("gone"), false);  // neither of its files is there
    list.SetAllSelected(true);
    QSignalSpy failed(f.core.get(), &ClientCore::SigPlaylistItemsFailed);
    QSignalSpy changed(f.core.get(), &ClientCore::SigPlaylistChanged);
    f.core->OnUpdateSelectedPlaylistClips();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toStringList(),
              (QStringList{"Video: /media/gone.mxf", "Audio: /media/gone.wav"}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(f.core->GetPlaylist().GetCount(), 2);
}

TEST(ClientCoreWorkflow, CurrentClipInListModeJumpsInsideTheRunningList)
{
    Connected f;
    bc::Playlist& list = Access::PlaylistOf(*f.core);
    for (const char* name : {"a", "b"})
        list.AppendItem(Named(name), false);  // 100 frames each
    // (an empty list would send the channel back to clip mode)
    f.core->OnChangeMode(ClientCore::ModePlayOut | ClientCore::ModeList);
    // The engine moves in its flow: to the frame of the item's flow item,
    // the offset held to the item's length (its end is the black after it).
    struct Case {
        int offset;
        bool black;         // the black item after the last one, else the item
        std::string frame;  // where in the flow item the engine goes
    };
    const Case cases[] = {{30, false, "30.000000"}, {500, true, "0.000000"}, {-5, false, "0.000000"}};
    for (const Case& c : cases) {
        const size_t before = f.channel.engine.Requests().size();
        f.core->OnSetCurrentPlaylistClip(1, c.offset);
        EXPECT_EQ(f.core->GetPlaylist().GetCurrentIndex(), 1);
        EXPECT_TRUE(f.core->IsListMode());
        const bc::Playlist playlist = f.core->GetPlaylist();
        const bc::ClipParameter* item = playlist.GetItem(1);
        ASSERT_NE(item, nullptr);
        const long long uid = (c.black ? item->mBlackFlowUid : item->mFlowUid).value;
        const std::vector<std::string> sent = f.channel.Since(before);
        EXPECT_TRUE(std::find(sent.begin(), sent.end(),
                              "#COMMAND=flow cmd=7,fuid=" + std::to_string(uid) + ",frame=" + c.frame + ",field=0") !=
                    sent.end())
            << c.offset;
        // The item chosen is the clip on air.
        EXPECT_EQ(f.core->GetPlayoutClip().mFlowUid, item->mFlowUid);
    }
}

// ---- Meta clip export

TEST(ClientCoreWorkflow, ExportNamesOneItemByItselfAndSeveralByThePlaylist)
{
    Connected f;
    bc::Playlist& list = Access::PlaylistOf(*f.core);
    list.SetName(QStringLiteral("Evening"));
    for (const char* name : {"Intro", "News", "Weather"})
        list.AppendItem(Named(name), false);
    const QString folder = f.dir.filePath(QStringLiteral("export"));
    auto written = [&f] {
        std::vector<std::string> names;
        for (const std::string& request : f.channel.engine.Requests())
            if (request.rfind("#COMMAND=writeomc ", 0) == 0)
                names.push_back(request.substr(request.rfind('/') + 1));
        return names;
    };
    QSignalSpy failed(f.core.get(), &ClientCore::SigExportToMetaClipsFailed);

    list.SetSelected(1, true);
    list.SetSelected(7, true);  // no such item: skipped
    f.core->OnExportSelectedPlaylistClipsToSingleMetaClip(folder);
    EXPECT_TRUE(QDir(folder).exists());
    list.SetSelected(2, true);
    f.core->OnExportSelectedPlaylistClipsToSingleMetaClip(folder);
    f.core->OnExportSelectedPlaylistClipsToMultipleMetaClips(folder);
    EXPECT_EQ(written(), (std::vector<std::string>{"News.zolt\"", "Evening.zolt\"", "News.zolt\"",
                                                   "Weather.zolt\""}));
    EXPECT_EQ(failed.count(), 0);

    // An existing file gets a numbered name beside it.
    QFile taken(folder + QStringLiteral("/Evening.zolt"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    f.core->OnExportSelectedPlaylistClipsToSingleMetaClip(folder);
    EXPECT_EQ(written().back(), "Evening_001.zolt\"");

    // No folder: a message and nothing written.
    QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
    f.core->OnExportSelectedPlaylistClipsToMultipleMetaClips(QString());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(MessageText(messages, 0), "No path defined.");
}

// ---- VTR auto edit

struct Ingest : Connected {
    Ingest()
    {
        core->OnChangeMode(ClientCore::ModeIngest | ClientCore::ModeAutoEdit | ClientCore::ModeList |
                           ClientCore::ModeVtrControl);
        bc::ChannelSettings& input = Access::Settings(*core).mInput;
        input.SetRasterList(core->GetRasterList());
        input.SetRaster(QStringLiteral("1080i50"));
        // The deck: remote control, a tape in, the status from the poll.
        channel.engine.VtrInsertTape("TAPE1", 0, 25);
        Access::Poll(*core);
    }
    void Offline(const char* reel, bool selected = false)
    {
        ClipParameter clip = Named(reel);
        clip.mReel = QString::fromLatin1(reel);
        clip.mVtrOffline = true;
        const int index = Access::PlaylistOf(*core).AppendItem(clip, false);
        Access::PlaylistOf(*core).SetSelected(index, selected);
    }
};

TEST(ClientCoreWorkflow, BatchIngestAsksForTheRightTape)
{
    Ingest f;
    f.Offline("TAPE2");
    f.Offline("TAPE1");
    Access::RecordClip(*f.core).mReel = QStringLiteral("TAPE1");
    QSignalSpy tape(f.core.get(), &ClientCore::SigInsertTape);
    QSignalSpy finished(f.core.get(), QOverload<>::of(&ClientCore::SigRecordFinished));
    // The reel of the first item comes first: the wrong tape is in.
    f.core->OnAutoEdit();
    ASSERT_EQ(tape.count(), 1);
    EXPECT_EQ(tape.at(0).at(0).toString(), QStringLiteral("TAPE2"));
    EXPECT_FALSE(f.Has("#COMMAND=effect vtrgoto"));

    // With "selectedonly" only the selected item is due, and its tape is in.
    bc::IngestSettings ingest = Access::Settings(*f.core).mIngest;
    ingest.mSelectedOnly = true;
    Access::Settings(*f.core).mIngest = ingest;
    Access::PlaylistOf(*f.core).SetSelected(1, true);
    f.core->OnAutoEdit();
    EXPECT_EQ(tape.count(), 1);
    EXPECT_EQ(f.core->GetPlaylist().GetCurrentIndex(), 1);
    // The deck rolls to the cue point: armed until it stands there.
    EXPECT_TRUE(Workflow::Armed(*f.core));
    EXPECT_FALSE(Workflow::Cued(*f.core));
    // The deck stops and cues to the preroll point before the item's in point.
    EXPECT_EQ(f.channel.engine.VtrEffects(), (std::vector<std::string>{"vtrstop", "vtrgoto,timecode=00:00:00:00"}));
    EXPECT_EQ(f.channel.engine.VtrStatusWords()[1] & 0x21, 0x20);

    // Nothing left: the drops are reported once and the batch ends.
    for (int i = 0; i < 2; ++i)
        Access::PlaylistOf(*f.core).GetItem(i)->mVtrOffline = false;
    Workflow::AddDropFrames(*f.core, {12, 40});
    QSignalSpy drops(f.core.get(), QOverload<QVector<int>>::of(&ClientCore::SigDropsDuringRecordOccured));
    f.core->OnAutoEdit();
    f.core->OnAutoEdit();
    EXPECT_EQ(drops.count(), 1);
    EXPECT_EQ(finished.count(), 2);
}

TEST(ClientCoreWorkflow, AutoEditRecordTakesTheVtrRange)
{
    Ingest f;
    Access::SetVtr(*f.core, 250, 500);  // 00:00:10:00 to 00:00:20:00 at 25 fps
    ASSERT_TRUE(bc::ClientCoreTestPeer::Vtr(*f.core).GotoPreroll());
    Access::SetClipOpen(*f.core, true);
    f.core->StartVtrAutoEditRecord();
    EXPECT_EQ(Access::RecordClip(*f.core).mVideoInpoint, 0);
    EXPECT_EQ(Access::RecordClip(*f.core).mVideoOutpoint, 250);
    EXPECT_FALSE(Workflow::Armed(*f.core));
}

TEST(ClientCoreWorkflow, EditToTapeStartsTheDeckFromItsPreroll)
{
    Connected f;
    f.core->OnChangeMode(ClientCore::ModePlayOut | ClientCore::ModeAutoEdit | ClientCore::ModeVtrControl);
    f.channel.engine.VtrInsertTape("MASTER", 90000, 25);
    Access::Poll(*f.core);
    QSignalSpy done(f.core.get(), &ClientCore::SigVtrCommandDone);
    f.core->OnVtrAutoEdit();
    EXPECT_EQ(done.count(), 1);
    EXPECT_NE(f.channel.engine.VtrStatusWords()[1] & 0x80, 0);  // standby on

    // Without an open clip nothing starts.
    EXPECT_FALSE(f.core->StartVtrAutoEdit());
    Access::SetClipOpen(*f.core, true);
    Access::SetVtr(*f.core, 90000, 90250);
    ASSERT_TRUE(f.core->StartVtrAutoEdit());
    const std::vector<std::string> effects = f.channel.engine.VtrEffects();
    ASSERT_FALSE(effects.empty());
    EXPECT_EQ(effects.back(), "vtrautoedit");
    EXPECT_TRUE(std::find(effects.begin(), effects.end(), "vtrinpoint,inpoint=01:00:00:00") != effects.end());
    EXPECT_TRUE(std::find(effects.begin(), effects.end(), "vtroutpoint,outpoint=01:00:10:00") != effects.end());
    // The deck records and its timecode runs on.
    EXPECT_EQ(f.channel.engine.VtrStatusWords()[1] & 0x3, 0x3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (f.channel.engine.VtrFrame() <= 90000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_GT(f.channel.engine.VtrFrame(), 90000);
}

}  // namespace

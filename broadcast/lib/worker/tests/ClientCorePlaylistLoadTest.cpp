// The worker's loads of its list through its slots, against the test engine
// on loopback (with the engine's flow and with playback slots): another list
// handed by the newsroom to a channel that plays one (the stop of the list
// on air, then the load), the playlist edits that load the list again, the
// meta clip exports and a transform list's load. An engine that takes its
// time over each request, with busy threads beside the channel, gets the
// same requests and leaves the channel as one that answers at once.
#include "broadcast/lib/worker/ClientCore.h"

#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ClientCoreTransformSupport.h"
#include "testing/channel/ClipTestSupport.h"
#include "testing/engine/TestEngine.h"
#include "testing/common/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace playlistloadtest {

using namespace std::chrono_literals;
using bc::ClientCore;
using clientcoretest::WorkerState;

// The first video file of each item of the list.
QStringList Names(const bc::Playlist& list)
{
    QStringList names;
    for (int i = 0; i < list.GetCount(); ++i)
        names << list.GetItem(i)->GetVideoName(0);
    return names;
}

bc::Playlist List(const char* name, const std::vector<const char*>& paths)
{
    bc::Playlist list;
    list.SetName(QString::fromUtf8(name));
    for (const char* path : paths)
        list.AppendItem(cliptest::PresentClip(path), false);
    return list;
}

// A connected list play-out channel whose engine knows three 100-frame clips
// and whose clock moves only when the test steps it; the poll timer does
// not run. The list "News" of a.mxf and b.mxf is open.
struct Worker : clientcoretest::Fixture {
    explicit Worker(bool flow)
    {
        qemtest::TestEngine& e = channel.engine;
        e.EnableChannelModel(25);
        for (const char* path : {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"})
            e.AddChannelClip(path, qemtest::TestEngine::ChannelClip{});
        e.HoldChannelClock(true);
        bc::CoreSettings& s = WorkerState::Settings(*core);
        s.mMode = ClientCore::EffectiveMode(ClientCore::ModePlayOut | ClientCore::ModeClip);
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        s.mOutput.SetRasterList(core->GetRasterList());
        s.mOutput.SetRaster(QStringLiteral("1080i50"));
        s.mPlayoutOutput = s.mOutput;
        WorkerState::PollTimer(*core)->stop();
        omektest::ChangeSetup(core->Omek(), [&](bc::EngineSetup& setup) { setup.mFlowMode = flow; });
        WorkerState::PlaylistOf(*core) = List("News", {"/media/a.mxf", "/media/b.mxf"});
        core->OnChangeMode(ClientCore::ModePlayOut | ClientCore::ModeList);
        EXPECT_TRUE(core->IsClipOpen());
    }
};

// What a step through the worker's slots left behind.
struct Outcome {
    std::vector<std::string> requests;  // since the step began
    QStringList names;
    bool clipOpen = false;
    bool running = false;
};

// op run on the worker. With slow, the engine takes 40 ms over each reply,
// and three busy threads run beside.
template <class W>
Outcome RunStep(W& w, bool slow, const std::function<void()>& op)
{
    const size_t before = w.channel.Count();
    Outcome out;
    {
        std::unique_ptr<qemtest::SpinningThreads> busy;
        if (slow) {
            w.channel.engine.SetReplyDelay(40ms);
            busy = std::make_unique<qemtest::SpinningThreads>();
        }
        op();
    }
    w.channel.engine.SetReplyDelay(0ms);
    out.requests = w.channel.Since(before);
    out.names = Names(w.core->Context().playlist);
    out.clipOpen = w.core->IsClipOpen();
    out.running = w.core->IsRunning();
    return out;
}

struct Step {
    const char* name;
    bool flow;
    bool playing;  // the list on air plays when the step begins
    std::function<void(Worker&)> op;
    QStringList names;
    // Run before the step, with the engine answering at once.
    std::function<void(Worker&)> prepare = {};
};

// Each step, once with an engine that answers at once and once with a slow
// one: both end alike.
void ExpectAlike(const Step& step)
{
    SCOPED_TRACE(step.name);
    Outcome runs[2];
    for (const bool slow : {false, true}) {
        Worker w(step.flow);
        if (step.prepare)
            step.prepare(w);
        if (step.playing) {
            w.core->OnStartPlay();
            EXPECT_TRUE(w.core->IsRunning());
        }
        runs[slow] = RunStep(w, slow, [&] { step.op(w); });
    }
    const Outcome& atOnce = runs[0];
    const Outcome& slow = runs[1];
    ASSERT_FALSE(atOnce.requests.empty());
    EXPECT_EQ(slow.requests, atOnce.requests);
    EXPECT_EQ(atOnce.names, step.names);
    EXPECT_EQ(slow.names, atOnce.names);
    EXPECT_TRUE(atOnce.clipOpen);
    EXPECT_EQ(slow.clipOpen, atOnce.clipOpen);
    EXPECT_EQ(slow.running, atOnce.running);
}

// The newsroom hands another list to a channel whose engine's flow plays
// one: the channel stops, then loads the new list.
TEST(ClientCorePlaylistLoad, AnotherListForARunningChannelStopsThenLoads)
{
    ExpectAlike({"another list on air", true, true,
                 [](Worker& w) {
                     bc::Playlist edit = List("Weather", {"/media/c.mxf", "/media/a.mxf"});
                     QString reason;
                     EXPECT_TRUE(w.core->FlowUpdatePlaylist(edit, reason)) << reason.toStdString();
                     EXPECT_FALSE(w.core->IsRunning());
                 },
                 QStringList{"/media/c.mxf", "/media/a.mxf"}});
}

// The playlist edits that load the list again, in the engine's flow and in
// a playback slot.
TEST(ClientCorePlaylistLoad, EditsLoadTheListAgain)
{
    const auto insert = [](Worker& w) { w.core->OnInsertClipToPlaylist(cliptest::PresentClip("/media/c.mxf"), 0); };
    const auto update = [](Worker& w) { w.core->OnUpdatePlaylistClip(1, cliptest::PresentClip("/media/c.mxf")); };
    const auto deleteAll = [](Worker& w) { w.core->OnDeleteAllPlaylistClips(); };
    // Under MOS control an empty list is loaded as it is.
    const auto mos = [](Worker& w) {
        w.core->OnChangeMode(ClientCore::ModePlayOut | ClientCore::ModeList | ClientCore::ModeMosControl);
    };
    const auto deleteSelected = [](Worker& w) { w.core->OnDeleteSelectedPlaylistClips(); };
    const auto selectFirst = [](Worker& w) { w.core->OnSetSelectedPlaylistClip(0, true); };
    const std::vector<Step> steps = {
        {"insert, flow", true, false, insert, {"/media/c.mxf", "/media/a.mxf", "/media/b.mxf"}},
        {"delete the selected, flow", true, false, deleteSelected, {"/media/b.mxf"}, selectFirst},
        {"delete the selected, slot", false, false, deleteSelected, {"/media/b.mxf"}, selectFirst},
        {"insert, slot", false, false, insert, {"/media/c.mxf", "/media/a.mxf", "/media/b.mxf"}},
        {"insert while playing, flow", true, true, insert, {"/media/c.mxf", "/media/a.mxf", "/media/b.mxf"}},
        {"update, flow", true, false, update, {"/media/a.mxf", "/media/c.mxf"}},
        {"update, slot", false, false, update, {"/media/a.mxf", "/media/c.mxf"}},
        {"delete all under MOS control, slot", false, false, deleteAll, {}, mos},
        {"delete all under MOS control, flow", true, false, deleteAll, {}, mos},
    };
    for (const Step& step : steps)
        ExpectAlike(step);
}

// The meta clip exports of the selected items (one file, one per item):
// the folder is made and the files written, with the same requests from a
// slow engine as from one that answers at once.
TEST(ClientCorePlaylistLoad, MetaClipExportsWriteOneFileOrOnePerItem)
{
    for (const bool single : {true, false}) {
        SCOPED_TRACE(single ? "one file" : "one per item");
        Outcome runs[2];
        for (const bool slow : {false, true}) {
            Worker w(true);
            QTemporaryDir dir;
            const QString folder = dir.filePath(QStringLiteral("export"));
            w.core->OnSetSelectedPlaylistClip(0, true);
            w.core->OnSetSelectedPlaylistClip(1, true);
            runs[slow] = RunStep(w, slow, [&] {
                if (single)
                    w.core->OnExportSelectedPlaylistClipsToSingleMetaClip(folder);
                else
                    w.core->OnExportSelectedPlaylistClipsToMultipleMetaClips(folder);
            });
            EXPECT_TRUE(QDir(folder).exists());
            // The temporary folder is new each run.
            for (std::string& r : runs[slow].requests) {
                const std::string path = dir.path().toStdString();
                for (size_t at = r.find(path); at != std::string::npos; at = r.find(path))
                    r.replace(at, path.size(), "#");
            }
        }
        const Outcome& atOnce = runs[0];
        const Outcome& slow = runs[1];
        EXPECT_EQ(clientcoretest::Matching(atOnce.requests, "#COMMAND=writeomc ").size(), single ? 1u : 2u);
        EXPECT_EQ(slow.requests, atOnce.requests);
    }
}

// A transform list: an edit loads it again and sets the transform up (its
// destination's checks).
TEST(ClientCorePlaylistLoad, ATransformListsLoadSetsTheTransformUp)
{
    Outcome runs[2];
    for (const bool slow : {false, true}) {
        transformtest::TransformWorker w;
        w.ConnectWorker();
        w.List(ClientCore::ModeTranscode | ClientCore::ModePlayOut | ClientCore::ModeList, {143, 143},
               QStringLiteral("P2VIVEV"), QStringLiteral("MXF OP Atom"), 143);
        runs[slow] = RunStep(w, slow, [&] {
            w.core->OnInsertClipToPlaylist(transformtest::AvcIntraItem(QStringLiteral("/media/item9.mxf"), 100), -1);
        });
    }
    const Outcome& atOnce = runs[0];
    const Outcome& slow = runs[1];
    // The temporary folder is new each run.
    const auto masked = [](const std::vector<std::string>& requests) {
        static const std::regex folder("/tmp/[^,/ \"]+/");
        std::vector<std::string> out;
        for (const std::string& r : requests)
            out.push_back(std::regex_replace(r, folder, "/tmp/#/"));
        return out;
    };
    ASSERT_FALSE(atOnce.requests.empty());
    EXPECT_EQ(masked(slow.requests), masked(atOnce.requests));
    // The transform's set-up checked its destination.
    EXPECT_FALSE(clientcoretest::Matching(atOnce.requests, "#COMMAND=check create=0").empty());
    EXPECT_EQ(slow.names, atOnce.names);
    EXPECT_EQ(slow.clipOpen, atOnce.clipOpen);
}

}  // namespace playlistloadtest

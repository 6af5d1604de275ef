// The channel status the worker publishes on every tick, read back from the
// test engine on loopback, and the drop reports of the tick.
// A test whose subject is one area's logic runs that area (with the areas
// it is built on) on a context of its own, without a worker.
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ChannelAreasSupport.h"
#include "testing/channel/ClientCoreTestPeer.h"

#include "omek/client/OmekClient.h"
#include "qemcore/ChannelState.h"
#include "testing/common/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace publishtest {
// The worker's state a publishing test sets up, through its context and the
// test peer.
struct PublishState {
    // The accessors hand out references into the worker's context, so a test both reads and
    // assigns through them, with no signal or check in between.
    static bc::CoreSettings& Settings(bc::ClientCore& core) { return core.Context().settings; }
    static bc::ClipParameter& RecordClip(bc::ClientCore& core) { return core.Context().recordClip; }
    static bc::ClipParameter& PlayoutClip(bc::ClientCore& core) { return core.Context().playoutClip; }
    static bc::Playlist& PlaylistOf(bc::ClientCore& core) { return core.Context().playlist; }
    static bool& Running(bc::ClientCore& core) { return core.Context().running; }
    static bool& ClipOpen(bc::ClientCore& core) { return core.Context().clipOpen; }
    static void SetTransWrapping(bc::ClientCore& core, bool on)
    {
        // Both flags are set together, since a transwrap is a running transcode job as well;
        // StopTransWrapping() is tested from the same pair.
        core.Context().transWrapping = core.Context().transcodeRunning = on;
    }
    static void SetVtr(bc::ClientCore& core, int in, int out) { bc::ClientCoreTestPeer::Vtr(core).SetPoints(in, out); }
    // Every entry is a pair of used and free space, in this order: {900, 100} is a volume of 1000
    // with 100 left.
    static void SetCapacities(bc::ClientCore& core, std::vector<std::pair<std::int64_t, std::int64_t>> entries)
    {
        bc::ClientCoreTestPeer::Publisher(core).SetDiskCapacities(std::move(entries));
    }
    // The threshold is a fraction here (0.05), whereas the settings hold a percentage of allowed
    // use (95.0). The function is static, so no worker is needed.
    static std::pair<std::int64_t, std::int64_t> Storage(std::int64_t used, std::int64_t free, double threshold)
    {
        return bc::ChannelPublisher::PublishedStorage(used, free, threshold);
    }
};
}  // namespace publishtest

namespace {

using namespace clientcoretest;
using bc::ClientCore;
using PA = publishtest::PublishState;

// The local time changes from tick to tick: compared as a placeholder.
std::string WithoutTime(const std::string& text)
{
    // The pattern allows a minus sign and replaces nothing but the number, so a missing or renamed
    // field still fails the comparison.
    return std::regex_replace(text, std::regex("statusserverlocaltime=-?[0-9]+"), "statusserverlocaltime=T");
}

// tcType goes into the clip's own timecode source. Format, display format and pixel type are
// fixed, so in the golden texts they show whether a clip was published at all or an empty one in
// its place.
bc::ClipParameter Clip(const char* name, int in, int out, int tcType)
{
    bc::ClipParameter clip;
    clip.mVideoNames = QStringList{QString::fromLatin1(name)};
    clip.mVideoFormat = QStringLiteral("P2VIVEV");
    clip.mVideoFormatEx = QStringLiteral("MXF OP Atom");
    clip.mPixelType = 127;
    clip.mVideoInpoint = in;
    clip.mVideoOutpoint = out;
    clip.mTcSource = tcType;
    return clip;
}

// A connected worker, ready to publish. The constructor uses EXPECT because the ASSERT macros
// return from the function, which a constructor does not allow.
struct Published : Fixture {
    Published()
    {
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
    }
    std::string Publish()
    {
        // Publishing and reading back are two steps: the text comes from the engine, so it has
        // passed through the request and its escaping and is not just what the worker composed.
        EXPECT_TRUE(core->PublishChannelState());
        // The engine's record of the client values, as the request carried it.
        return channel.engine.ClientChannelState();
    }
};

// The drop record every text carries (nested, escaped once more).
#define kDrops R"(osdrops="\054multidestvideodrops\075\042\042\054multidestaudiodrops\075\042\042\054ancdrops\0750\054audiodrops\0750\054videodrops\0750")"

// mode, protocol, running and transwrap choose the branch; expected is the complete text, with the
// local time replaced by T.
struct Branch {
    const char* name;
    bc::Mode_t mode;
    int protocol;
    bool running;
    bool transwrap;
    const char* expected;
};

TEST(ClientCorePublish, GoldenStatusTextPerModeBranch)
{
    using M = ClientCore;
    // What to look for in the rows: storage is filled in for ingest and empty for playout. A
    // transwrap blanks the clip, yet in a list clipout still gives the 50 frames of the item. The
    // VDCP slave has no operation field and reports -1 for its points.
    const std::vector<Branch> branches = {
        {"ingest under ostrel control, manual", M::ModeIngest | M::ModeOstrelControl, 0, false, false, R"(opmode=Ingest,coprtype=OstrelLegacy,coprversion="1.0",clipname="rec.mxf",clipformat="P2VIVEV",clipformatdisplay="MXF OP Atom",clippixeltype=127,clipin=10,clipout=110,cliptctype=OmekTcInternal,osin=-1,osout=-1,)" kDrops R"(,statusrefsync=1,statusserverlocaltime=T,statusstorageinfo=[1000,50],operation=Stop)"},
        {"playout list with transwrap", M::ModePlayOut | M::ModeOstrelControl | M::ModeList, 0, false, true, R"(opmode=Playout,coprtype=OstrelLegacy,coprversion="1.0",clipname="",clipformat="",clipformatdisplay="",clippixeltype=0,clipin=0,clipout=50,cliptctype=OmekTcUnknown,osin=-1,osout=-1,)" kDrops R"(,statusrefsync=1,statusserverlocaltime=T,statusstorageinfo=[],operation=Stop)"},
        {"playout list, no job", M::ModePlayOut | M::ModeOstrelControl | M::ModeList, 0, false, false, R"(opmode=Playout,coprtype=OstrelLegacy,coprversion="1.0",clipname="item.mxf",clipformat="P2VIVEV",clipformatdisplay="MXF OP Atom",clippixeltype=127,clipin=5,clipout=55,cliptctype=OmekTcInternal,osin=0,osout=50,)" kDrops R"(,statusrefsync=1,statusserverlocaltime=T,statusstorageinfo=[],operation=Stop)"},
        {"playout clip with transwrap", M::ModePlayOut | M::ModeOstrelControl | M::ModeClip, 0, false, true, R"(opmode=Playout,coprtype=OstrelLegacy,coprversion="1.0",clipname="",clipformat="",clipformatdisplay="",clippixeltype=0,clipin=0,clipout=0,cliptctype=OmekTcUnknown,osin=-1,osout=-1,)" kDrops R"(,statusrefsync=1,statusserverlocaltime=T,statusstorageinfo=[],operation=Stop)"},
        {"playout clip, no job, FIMS user", M::ModePlayOut | M::ModeOstrelControl | M::ModeClip, 2, false, false, R"(opmode=Playout,coprtype=Fims,coprversion="1.0",clipname="play.mxf",clipformat="P2VIVEV",clipformatdisplay="MXF OP Atom",clippixeltype=127,clipin=0,clipout=250,cliptctype=OmekTcDltc,osin=-1,osout=-1,)" kDrops R"(,statusrefsync=1,statusserverlocaltime=T,statusstorageinfo=[],operation=Stop,cousername=anna,couserpeername=,couserip=127.0.0.1)"},
        {"ingest under VTR control while running", M::ModeIngest | M::ModeVtrControl, 0, true, false, R"(opmode=Ingest,coprtype=OstrelLegacy,coprversion="1.0",clipname="rec.mxf",clipformat="P2VIVEV",clipformatdisplay="MXF OP Atom",clippixeltype=127,clipin=100,clipout=400,cliptctype=OmekTcGeneric,osin=-1,osout=-1,)" kDrops R"(,statusrefsync=1,statusserverlocaltime=T,statusstorageinfo=[1000,50],operation=Record)"},
        {"VDCP slave, no clip", M::ModePlayOut | M::ModeVtrControl | M::ModeVdcp | M::ModeSlave, 0, false, false,
         R"(opmode=Playout,coprtype=VdcpSlave,coprversion="1.0",clipname="",clipformat="",clipformatdisplay="",clippixeltype=0,clipin=-1,clipout=-1,cliptctype=OmekTcInternal,osin=-1,osout=-1,)" kDrops R"(,statusrefsync=1,statusserverlocaltime=T,statusstorageinfo=[])"},
    };
    for (const Branch& b : branches) {
        SCOPED_TRACE(b.name);
        Published f;
        // The mode is set after the connect in the fixture's constructor, directly in the
        // settings, so no mode change runs and the publishing sees nothing but the mode word.
        PA::Settings(*f.core).mMode = b.mode;
        PA::Settings(*f.core).mStorageCapacity.mStorageCapacityMode = 0;
        // 95 percent of use are allowed, so 5 percent of the 1000 are held back: 50 of the 100
        // free remain, published as [1000,50].
        PA::Settings(*f.core).mStorageCapacity.mStorageCapacityPercent = 95.0;
        // Its points 10 and 110 appear under ostrel control. Under VTR control the deck's points
        // win, so the same clip is published with 100 and 400.
        PA::RecordClip(*f.core) = Clip("rec.mxf", 10, 110, 1);
        PA::PlayoutClip(*f.core) = Clip("play.mxf", -1, -1, 2);
        // The playout clip has no points, so its range is made from the frame count: clipin=0 and
        // clipout=250.
        PA::PlayoutClip(*f.core).mFrameCount = 250;
        bc::Playlist list(10);
        // The item runs from 5 to 55 in its file. As the one item of the list it covers 0 to 50
        // there, which is what osin and osout report.
        list.InsertItem(Clip("item.mxf", 5, 55, 1), 0, true);
        PA::PlaylistOf(*f.core) = list;
        PA::Running(*f.core) = b.running;
        PA::SetTransWrapping(*f.core, b.transwrap);
        // Set in every row, but visible just in the one with VTR control in ingest; the others
        // prove that the deck's points do not leak.
        PA::SetVtr(*f.core, 100, 400);
        PA::SetCapacities(*f.core, {{900, 100}});
        // Protocol 0 gives OstrelLegacy and 2 gives Fims. In the VDCP row the mode decides
        // instead, and the text says VdcpSlave although the protocol is 0.
        f.core->OnSetProtocol(b.protocol, QStringLiteral("1.0"));
        // The user is set in all rows and published in the FIMS row alone, as the trailing
        // cousername and couserip.
        f.core->OnSetUserInfo(QStringLiteral("anna"), QStringLiteral("127.0.0.1"));
        const std::string text = WithoutTime(f.Publish());
        EXPECT_EQ(text, b.expected);
    }
}

TEST(ClientCorePublish, StorageEntriesPublishedAgainstThreshold)
{
    // used, free and threshold go in; total and rest are the published pair, with -1 for unknown.
    struct Case {
        std::int64_t used, free;
        double threshold;
        std::int64_t total, rest;
    };
    // The first row keeps back 0.05 of 1000, so 100 free become 50. The second would give 10 - 50
    // = -40 and is held at 0, while the total stays 1000.
    const std::vector<Case> cases = {
        {900, 100, 0.05, 1000, 50},
        {990, 10, 0.05, 1000, 0},    // below the threshold: 0, not negative
        {-1, -1, 0.05, -1, -1},      // figures not read: unknown
        {900, 100, std::nan(""), -1, -1},  // a threshold that is no number: unknown, never NaN
    };
    for (const Case& c : cases) {
        const auto pair = PA::Storage(c.used, c.free, c.threshold);
        EXPECT_EQ(pair.first, c.total);
        EXPECT_EQ(pair.second, c.rest);
    }
}

TEST(ClientCorePublish, ReadBackThroughEngineClientAndStatusParser)
{
    Published f;
    PA::Settings(*f.core).mMode = ClientCore::ModeIngest | ClientCore::ModeOstrelControl;
    PA::Settings(*f.core).mStorageCapacity.mStorageCapacityMode = 0;
    PA::Settings(*f.core).mStorageCapacity.mStorageCapacityPercent = 95.0;
    PA::RecordClip(*f.core) = Clip("rec.mxf", 10, 110, 1);
    PA::SetCapacities(*f.core, {{900, 100}});
    // The text keeps its real local time here, because it has to pass a parser and not a
    // comparison.
    const std::string text = f.Publish();
    // What the engine reports to any client of the channel: its own values
    // with the client values behind them.
    f.channel.engine.SetChannelState({"state=InUse," + text});
    // A client of its own reads the state, over a connection separate from the worker's, as an
    // outside program would.
    OmekClient reader(f.channel.engine.TcpAddress().c_str());
    QemCore::ChannelState state;
    // The fields below mean nothing after a failed parse, so the test ends here in that case.
    ASSERT_TRUE(state.Parse(reader.GetChannelState().c_str()));
    EXPECT_EQ(state.opMode, QemCore::ChannelState::Ingest);
    EXPECT_EQ(state.clip.name, "rec.mxf");
    EXPECT_EQ(state.clip.in, 10);
    EXPECT_EQ(state.clip.out, 110);
    EXPECT_EQ(state.clip.pixelType, 127);
    EXPECT_EQ(state.operation, QemCore::ChannelState::Stop);
    // The size is asserted first, since the next line reads entry 0.
    ASSERT_EQ(state.status.storage.size(), 1u);
    EXPECT_EQ(state.status.storage[0], std::make_pair(std::int64_t(1000), std::int64_t(50)));
}

TEST(ClientCorePublish, DropReportsOnlyForChangedCounts)
{
    // The publishing area and the poll's timeline on a context of their own.
    channelareastest::Areas f;
    // Ingest, an open clip and a running record together form the state in which the record's
    // drops are reported.
    f.context.settings.mMode = ClientCore::ModeIngest | ClientCore::ModeOstrelControl;
    f.context.clipOpen = true;
    f.context.running = true;
    // The paths and the destination figures belong together by position: "/a/" gets the first
    // figure and "/b/" the second.
    f.context.recordClip.mRecordPaths = QStringList{QStringLiteral("/a/"), QStringLiteral("/b/")};
    bc::ChannelPublisher& publisher = f.publisher;
    QSignalSpy video(&f.context.notices, &bc::ChannelNotices::SigFramesDropped);
    QSignalSpy anc(&f.context.notices, &bc::ChannelNotices::SigAncDropped);
    QSignalSpy audio(&f.context.notices, &bc::ChannelNotices::SigAudioDropped);
    std::vector<std::map<std::string, long long>> multi;
    QObject::connect(&f.context.notices, &bc::ChannelNotices::SigMultiDestDropped,
                     [&multi](const std::map<std::string, long long>& drops) { multi.push_back(drops); });

    ClientCore::DropFigures figures;
    // The record's 3 drops count for every destination: "/a/" comes to 3 + 1 = 4 and "/b/" to 3 +
    // 2 = 5. The video signal sums up 3 + 1 + 2 = 6.
    figures.recordVideo = 3;
    figures.recordAudio = 7;
    figures.multiDestination = {1, 2};
    publisher.SetDropFigures(figures);
    OmekTlParameters tl;
    // The ancillary drops come from the timeline, not from the drop figures: 1 + 4 = 5.
    tl.recordAfd0 = 1;
    tl.recordAfd1 = 4;
    // The poll has to hold the new timeline before the update, which is handed the poll's copy.
    f.poll.SetTimeline(tl);
    publisher.UpdateDropReports(f.poll.Timeline());
    ASSERT_EQ(video.count(), 1);
    EXPECT_EQ(video.at(0).at(0).toInt(), 6);  // record video + both destinations
    ASSERT_EQ(anc.count(), 1);
    EXPECT_EQ(anc.at(0).at(0).toInt(), 5);
    ASSERT_EQ(audio.count(), 1);
    EXPECT_EQ(audio.at(0).at(0).toLongLong(), 7);
    ASSERT_EQ(multi.size(), 1u);
    EXPECT_EQ(multi[0], (std::map<std::string, long long>{{"/a/", 4}, {"/b/", 5}}));
    const QemCore::Drops drops = publisher.GetPublishedDrops();
    // The published record carries the 3 of the recording itself, without the destinations, so it
    // differs from the 6 of the signal.
    EXPECT_EQ(drops.videoDrops, 3);
    EXPECT_EQ(drops.ancDrops, 5);
    EXPECT_EQ(drops.audioDrops, 7);

    // The same state again: no signal at all.
    publisher.UpdateDropReports(f.poll.Timeline());
    // Four signals came from the first update, one of each kind. A sum that still is 4 means the
    // second update raised none of them.
    EXPECT_EQ(video.count() + anc.count() + audio.count() + static_cast<int>(multi.size()), 4);
}

}  // namespace

namespace {

TEST(ClientCorePublish, EveryTickPublishesAndQuietReportsRaiseNothing)
{
    Published f;
    PA::Settings(*f.core).mMode = ClientCore::ModePlayOut | ClientCore::ModeOstrelControl | ClientCore::ModeClip;
    // A complete timeline answer with every drop counter at 0, so the tick has real figures to
    // read and still nothing to report.
    f.channel.engine.SetTimeline(
        {"position flatframe=10,field=1,clipid=7,frameid=10,stalled=0,depth=3,chunk=1,timecodeframe=900100,fuid=42,"
         "fpos=1.5,tod=10203040,gst=FFFFFFFF",
         "dropinfo displayvideo=0,recordvideo=0,displayaudio=0,recordaudio=0,fnf=0,ooo=0,recordafd0=0,recordafd1=0",
         "audiopeaklevels=[-12]"});
    QSignalSpy anc(f.core.get(), &ClientCore::SigAncDropped);
    QSignalSpy audio(f.core.get(), &ClientCore::SigAudioDropped);
    // The test never calls PublishChannelState() itself. A status in the engine afterwards proves
    // that the tick sent it.
    Access::Poll(*f.core);
    const std::string first = f.channel.engine.ClientChannelState();
    // A search backwards from position 0 can match only at the start, so this checks that the text
    // begins with the mode.
    EXPECT_EQ(first.rfind("opmode=Playout,", 0), 0u) << first;
    EXPECT_NE(first.find("operation=Stop"), std::string::npos) << first;
    // No drops in the engine's report: no drop signal.
    EXPECT_EQ(anc.count(), 0);
    EXPECT_EQ(audio.count(), 0);
}

TEST(ClientCorePublish, DiskCapacityEntriesByMode)
{
    // known tells whether the engine is expected to deliver real figures for the mode.
    struct Case {
        const char* name;
        bc::Mode_t mode;
        bool known;
    };
    const std::vector<Case> cases = {
        {"ingest asks the engine about the record path", ClientCore::ModeIngest, true},
        {"playout knows nothing", ClientCore::ModePlayOut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The publishing area on a connected context of its own.
        channelareastest::Connected f;
        f.context.settings.mMode = c.mode;
        // A folder that really exists, because the engine looks up the volume behind the path.
        qemtest::TempDir folder;
        f.context.recordClip.mRecordPaths = QStringList{QString::fromStdString(folder.Path()) + QLatin1Char('/')};
        f.publisher.UpdateDiskCapacity(0);
        const auto entries = f.publisher.GetDiskCapacity();
        // There is an entry even when nothing is known, so readers may rely on the first one; the
        // assert guards the index below.
        ASSERT_FALSE(entries.empty());
        if (c.known) {
            // The engine answers with this machine's volume.
            EXPECT_GT(entries[0].first + entries[0].second, 0);
            EXPECT_GE(entries[0].second, 0);
        } else {
            // The pair -1 and -1 is the mark for unknown figures, which PublishedStorage() passes
            // on as -1 and -1 instead of computing with it.
            EXPECT_EQ(entries[0], std::make_pair(std::int64_t(-1), std::int64_t(-1)));
        }
    }
}

}  // namespace

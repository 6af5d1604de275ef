// The channel worker's range and timing operations against the test engine:
// the in and out range of clips and playlists with and without the flow,
// the input-detection wait of the read-back and the raster detection, the
// source timecode and its BCD words, audio peaks, the clip metadata applies
// to, the volume check and the content-system query of a new worker.
// A test whose subject is one area's logic runs that area (with the areas
// it is built on) on a context of its own, without a worker.
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ChannelAreasSupport.h"
#include "testing/channel/ClientCoreTestPeer.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "qemcore/Timecode.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace clientcoretest;
using bc::ClientCore;
using bc::StillSettings;

// The requests that start with one of the prefixes, in their order.
std::vector<std::string> SentWithPrefixes(const std::vector<std::string>& requests,
                                          const std::vector<std::string>& prefixes)
{
    std::vector<std::string> out;
    // The outer loop runs over the requests, so their order is kept. The break takes a line once
    // even if several prefixes fit it, since a double entry would upset the comparisons with the
    // expected lists.
    for (const std::string& line : requests)
        for (const std::string& prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
                break;
            }
    return out;
}

// A connected worker whose output runs 1080i50 (25 frames a second).
struct RangeChannel : Fixture {
    // The connect comes first, because the raster list is taken from the connected worker. The
    // raster is then chosen by its name, and the frame rate that follows from it is what timecodes
    // are counted with.
    RangeChannel()
    {
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        bc::ChannelSettings& output = Access::Settings(*core).mOutput;
        output.SetRasterList(core->GetRasterList());
        output.SetRaster(QStringLiteral("1080i50"));
    }
    void SetMode(bc::Mode_t mode) { Access::Settings(*core).mMode = mode; }
    // The requests since count that start with one of the prefixes.
    std::vector<std::string> Sent(size_t count, const std::vector<std::string>& prefixes)
    {
        // Pass the count taken before the operation; earlier requests, such as those of the
        // connect, are then left out.
        return SentWithPrefixes(channel.Since(count), prefixes);
    }
};

// The areas on a context of their own connected to the test engine, the
// output at 1080i50 (25 frames a second).
struct RangeArea : channelareastest::Connected {
    // These setters write straight into the context the areas share, so the next call of any area
    // sees the value without a signal or a request.
    void SetModeWord(bc::Mode_t mode) { context.settings.mMode = mode; }
    void SetPosition(int position) { context.position = position; }
    void SetClipOpen(bool open) { context.clipOpen = open; }
    std::vector<std::string> Sent(size_t count, const std::vector<std::string>& prefixes)
    {
        return SentWithPrefixes(channel.Since(count), prefixes);
    }
};

// The default -1 means no in point, no out point and no flow item. A clip without points is used
// from its first frame to its frame count.
bc::ClipParameter RangeClip(std::int64_t frames, int in = -1, int out = -1, OmekFlowUid uid = -1)
{
    bc::ClipParameter clip;
    clip.mVideoEnabled = true;
    clip.mVideoNames = QStringList{QStringLiteral("clip.mxf")};
    clip.mFrameCount = frames;
    clip.mVideoInpoint = in;
    clip.mVideoOutpoint = out;
    clip.mFlowUid = uid;
    return clip;
}

// Items of 100, 50 and 80 frames with flow items 11, 12 and 13; the second
// item does not start a block of its own.
bc::Playlist RangeItems()
{
    // In the list the items cover frames 0 to 99, 100 to 149 and 150 to 229, 230 in all. Position
    // 120, used by many cases, is frame 20 of the second item.
    bc::Playlist playlist;
    playlist.AppendItem(RangeClip(100, -1, -1, 11), false);
    bc::ClipParameter second = RangeClip(50, -1, -1, 12);
    // Ties the second item to the first, so the two form one block from 0 to 150. The third item
    // starts the next block.
    second.mReadyWithoutRunningOrder = false;
    playlist.AppendItem(second, false);
    playlist.AppendItem(RangeClip(80, -1, -1, 13), false);
    return playlist;
}

// Requests with another start are ignored by the comparison, so a new kind of range request has to
// be added here or the cases will not notice it.
const std::vector<std::string> kRangeRequests = {"#COMMAND=settl", "#COMMAND=option stopatout",
                                              "#COMMAND=flow cmd=7", "#COMMAND=flow cmd=8",
                                              "#COMMAND=effect vtremulationm", "#COMMAND=effect vtrrawcmd"};

TEST(ClientCoreRange, InAndOutOfClipsAndPlaylists)
{
    const bc::Mode_t list = ClientCore::ModeList;
    const bc::Mode_t betacard = list | ClientCore::ModeBetacard;
    const bc::Mode_t mos = list | ClientCore::ModeMosControl;
    // The mode, the flow switches, the still settings and the position go in; sent holds the range
    // requests in their exact order and errors the texts left in the playlist's messages.
    struct Case {
        const char* name;
        bc::Mode_t mode;
        bool flow, multiDevice;
        int listStill, backToBack, clipStill;
        int position;
        std::vector<std::string> sent;
        std::vector<std::string> errors;
    };
    // At position 120 the same list gives 0 to 230 as a whole, 100 to 150 for the Betacard item
    // and 0 to 150 for the MOS block. In the flow, out point 150 is written as frame 0 of item 13,
    // the first frame after item 12. On several devices the out point is 151, so it becomes frame
    // 1 of item 13.
    const std::vector<Case> cases = {
        {"list: the whole playlist", list, false, false, 0, 0, 0, 120, {"#COMMAND=settl inpoint=0,outpoint=230"}, {}},
        {"Betacard list: the item of the position", betacard, false, false, 0, 0, 0, 120,
         {"#COMMAND=settl inpoint=100,outpoint=150"}, {}},
        {"MOS control: the block of the position", mos, false, false, 0, 0, 0, 120,
         {"#COMMAND=settl inpoint=0,outpoint=150"}, {}},
        {"clip: its in and out points", 0, false, false, 0, 0, 0, -1, {"#COMMAND=settl inpoint=10,outpoint=60"}, {}},
        {"ingest, not slave: nothing", ClientCore::ModeIngest, false, false, 0, 0, 0, -1, {}, {}},
        {"flow list, black at the end: stop at out", list, true, false, StillSettings::BlackFrame, 0, 0, 0,
         {"#COMMAND=settl inpoint=0,outpoint=230", "#COMMAND=option stopatout=1",
          "#COMMAND=flow cmd=8,fuidin=11,in=0.000000,fuidout=13,out=0.000000"},
         {}},
        {"flow list, first frame at the end: run on", list, true, false, StillSettings::FirstFrame, 0, 0, 0,
         {"#COMMAND=settl inpoint=0,outpoint=230", "#COMMAND=option stopatout=0",
          "#COMMAND=flow cmd=8,fuidin=11,in=0.000000,fuidout=13,out=0.000000"},
         {}},
        {"flow Betacard list, last frame between items: run on", betacard, true, false, 0, StillSettings::LastFrame,
         0, 120,
         {"#COMMAND=settl inpoint=100,outpoint=150", "#COMMAND=option stopatout=0",
          "#COMMAND=flow cmd=8,fuidin=12,in=0.000000,fuidout=13,out=0.000000"},
         {}},
        {"flow Betacard list, black between items: stop", betacard, true, false, 0, StillSettings::BlackFrame, 0,
         120,
         {"#COMMAND=settl inpoint=100,outpoint=150", "#COMMAND=option stopatout=1",
          "#COMMAND=flow cmd=8,fuidin=12,in=0.000000,fuidout=13,out=0.000000"},
         {}},
        {"flow MOS block on several devices: one frame more", mos, true, true, 0, StillSettings::FirstFrame, 0, 120,
         {"#COMMAND=effect vtremulationminframe,minframe=0", "#COMMAND=effect vtremulationmaxframe,maxframe=151",
          "#COMMAND=option stopatout=1", "#COMMAND=flow cmd=8,fuidin=11,in=0.000000,fuidout=13,out=1.000000"},
         {}},
        {"flow clip the engine does not know: reported, the rest still sent", 0, true, false, 0, 0,
         StillSettings::BlackFrame, -1,
         {"#COMMAND=flow cmd=7,fuid=21,in=0,out=200", "#COMMAND=settl inpoint=10,outpoint=60",
          "#COMMAND=option stopatout=1", "#COMMAND=flow cmd=8,fuidin=21,in=10.000000,fuidout=21,out=60.000000"},
         {"Internal server error. Omek flow in out failed."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RangeArea f;
        // The last case depends on this: the engine refuses the in and out points for flow item
        // 21, which it does not know, and the worker has to report it and go on.
        f.channel.engine.SetStrictFlow(true);
        f.SetModeWord(c.mode);
        bc::OmekConnection& omek = f.context.omek;
        // Setup flags are changed directly and before the mark is taken, so they cannot add
        // requests to the ones compared.
        omektest::ChangeSetup(omek, [&](bc::EngineSetup& s) {
            // The engine modes of a play-out channel.
            s.mRecordMode = false;
            s.mTranscodeMode = false;
            s.mFlowMode = c.flow;
            s.mFlowDisabled = false;
            s.mFlowMultiDevice = c.multiDevice;
        });
        bc::CoreSettings& settings = f.context.settings;
        // Three separate settings: the list mode rules the end of the list, the back-to-back mode
        // the gap between items and the clip mode a single clip. Black stops at the out point,
        // while a first or last frame lets the engine run on, except in the case with several
        // devices.
        settings.mStill.mListMode = c.listStill;
        settings.mStill.mBackToBackMode = c.backToBack;
        settings.mStill.mClipMode = c.clipStill;
        f.context.playlist = RangeItems();
        // 200 frames with points 10 and 60: the flow item itself is sent with 0 to 200, and the
        // range inside it follows as 10 to 60. The list cases ignore this clip.
        f.context.playoutClip = RangeClip(200, 10, 60, 21);
        f.context.position = c.position;
        const size_t before = f.channel.Count();
        f.transport.ApplyInOut();
        EXPECT_EQ(f.Sent(before, kRangeRequests), c.sent);
        std::vector<std::string> errors;
        // Errors of a single clip are collected in the playlist's messages too, so this one place
        // shows them for every case.
        const bc::Playlist playlist = f.context.playlist;
        for (const QemCore::Message& m : playlist.GetMessages())
            errors.push_back(m.GetText());
        EXPECT_EQ(errors, c.errors);
    }
}

TEST(ClientCoreRange, SlaveIngestSetsTheRecordClipsPointsOnTheSlave)
{
    RangeArea f;
    f.SetModeWord(ClientCore::ModeIngest | ClientCore::ModeSlave);
    omektest::ChangeSetup(f.context.omek, [&](bc::EngineSetup& s) {
        s.mRecordMode = true;
        s.mSlaveMode = true;
        s.mFlowMode = false;
    });
    // An ingest works with the input's raster, and the fixture has set up the output alone, so the
    // input needs its own.
    bc::ChannelSettings& input = f.context.settings.mInput;
    input.SetRasterList(f.context.rasterList);
    input.SetRaster(QStringLiteral("1080i50"));
    // An in point before the start, to show the limit: -4 has to arrive at the deck as 0, while 40
    // passes unchanged.
    f.context.recordClip = RangeClip(0, -4, 40);
    const size_t before = f.channel.Count();
    f.transport.ApplyInOut(5);
    // In and out point go out as slave VTR commands, not as a timeline range.
    const std::vector<std::string> sent = f.Sent(before, kRangeRequests);
    // Checked on its own, because all_of is true for an empty list and would pass if nothing had
    // been sent.
    EXPECT_FALSE(sent.empty());
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](const std::string& line) {
        return line.rfind("#COMMAND=effect vtrrawcmd", 0) == 0;
    }));
    // The frame limits kept by the connection are the second proof, since the raw deck commands
    // are not decoded here.
    EXPECT_EQ(f.context.omek.GetVtrMinFrame(), 0);
    EXPECT_EQ(f.context.omek.GetVtrMaxFrame(), 40);
}

TEST(ClientCoreRange, ReadBackAndDetectionWaitForTheInputDetection)
{
    // state is the detection state the engine is pinned to, parks whether the read-back goes to
    // slot 7, asksRaster whether the detection goes on to ask for the raster.
    struct Case {
        const char* name;
        int state;
        bool parks;
        bool asksRaster;
    };
    const std::vector<Case> cases = {
        {"detection finished", 3, false, true},
        {"detection failed", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RangeChannel f;
        // The wait for the detection sleeps between its tries. An empty function lets the failing
        // case run through without real waiting.
        f.core->Omek().SetSleepFunction([](int) {});
        // The state stays fixed for both calls, so the read-back and the detection are judged on
        // the same answer of the engine.
        f.channel.Pin(c.state);
        size_t before = f.channel.Count();
        f.core->ReadBackSettings();
        bool parked = false;
        // The request for slot 7 is the visible sign of parking; it must not appear once the
        // detection has finished.
        for (const std::string& line : f.channel.Since(before))
            parked = parked || line.rfind("#COMMAND=slot 7", 0) == 0;
        EXPECT_EQ(parked, c.parks);
        before = f.channel.Count();
        // Without a finished detection the raster is not even asked for, and the result is -1.
        const int index = bc::ClientCoreTestPeer::Setup(*f.core).DetectInputSignal();
        bool asked = false;
        for (const std::string& line : f.channel.Since(before))
            asked = asked || line.find("videorasterpresent") != std::string::npos;
        EXPECT_EQ(asked, c.asksRaster);
        // The index is checked just for the failed case. After a finished detection it depends on
        // the raster the engine reports.
        if (!c.asksRaster) {
            EXPECT_EQ(index, -1);
        }
    }
}

TEST(ClientCoreRange, StoppingATranswrapOnlyWhileOneRuns)
{
    RangeArea f;
    // The setting wants scrubbing and the engine setup has it off, so the test can see that
    // stopping a transwrap puts the setting back into force.
    f.context.settings.mPlayout.mAudioScrubbing = true;
    omektest::ChangeSetup(f.context.omek, [&](bc::EngineSetup& s) { s.mAudioScrub = false; });
    size_t before = f.channel.Count();
    // No job runs, so the call must do nothing; a stop sent anyway would show up as a request.
    f.transformer.StopTransWrapping();
    EXPECT_TRUE(f.channel.Since(before).empty());
    f.context.transWrapping = f.context.transcodeRunning = true;
    f.transformer.StopTransWrapping();
    // The mark still is the one from before the first call, so exactly one request came from both
    // calls together.
    EXPECT_EQ(f.channel.Since(before), std::vector<std::string>{"#COMMAND=transwrap stop=1"});
    EXPECT_FALSE(f.context.transcodeRunning);
    EXPECT_TRUE(f.context.omek.GetSetup().mAudioScrub);
    before = f.channel.Count();
    f.transformer.StopTransWrapping();
    // The first stop cleared the running state, which makes a repeated stop harmless and silent.
    EXPECT_TRUE(f.channel.Since(before).empty());
}

TEST(ClientCoreTimecode, SourceTimecodeByItsSource)
{
    RangeArea f;
    // 00:00:01:05 at 25 frames a second.
    const std::uint32_t bcd = 0x00000105u;
    // The four bytes are hours, minutes, seconds and frames in decimal digits: 1 second of 25
    // frames and 5 frames make 30. The way back has to give the same word.
    EXPECT_EQ(f.vtr.BcdToFrames(bcd), 30);
    EXPECT_EQ(f.vtr.FramesToBcd(30), int(bcd));
    // The invalid word has a result of its own, -1, and is not counted as digits.
    EXPECT_EQ(f.vtr.BcdToFrames(QemCore::InvalidBcdTimecode), -1);

    // Two timecodes are marked valid and the others are left invalid, so a source that reads the
    // wrong entry gives -1 instead of a plausible number.
    OmekTlParameters tl;
    tl.timecodes[OmekTlParameters::Ltc].mTimecode = int(bcd);
    tl.timecodes[OmekTlParameters::Ltc].mTimecodeValid = true;
    // One minute at 25 frames a second is 60 * 25 = 1500 frames.
    tl.timecodes[OmekTlParameters::TimeOfDay].mTimecode = 0x00010000;  // 00:01:00:00
    tl.timecodes[OmekTlParameters::TimeOfDay].mTimecodeValid = true;
    f.poll.SetTimeline(tl);
    f.SetPosition(42);
    // 42, 777, 30 and 1500 are all different, so a wrong source cannot pass by chance.
    f.vtr.SetPosition(777);
    struct Case {
        int source;
        std::int64_t expected;
    };
    // An invalid timecode gives -1 and does not fall back to the position. The position is the
    // answer for the sources 1 and 0, and the deck's own value for 6.
    const std::vector<Case> cases = {
        {3, 30},    // LTC
        {4, -1},    // VITC, not valid
        {9, -1},    // DLTC, not valid
        {19, 1500}, // time of day
        {2, -1},    // generic source timecode, not valid
        {6, 777},   // VTR timecode
        {1, 42},    // internal: the position
        {0, 42},
    };
    for (const Case& c : cases) {
        // The source is taken from the output settings here; in ingest, as in the next test, the
        // input settings decide.
        f.context.settings.mOutput.mTimecodeType = c.source;
        EXPECT_EQ(f.poll.SourceTimecode(f.vtr), c.expected) << "source " << c.source;
    }
}

TEST(ClientCoreTimecode, InternalTimecodeOfAnOpenIngestAddsTheRecordOffset)
{
    RangeArea f;
    f.context.settings.mMode = ClientCore::ModeIngest;
    f.context.settings.mInput.mTimecodeType = 0;
    f.context.settings.mRecord.mTimecodeOffset = 1000;
    f.SetClipOpen(true);
    // A position of -1 counts as 0 once the offset is added, so the result is 1000 and not 999.
    f.SetPosition(-1);
    EXPECT_EQ(f.poll.SourceTimecode(f.vtr), 1000);
    f.SetPosition(5);
    EXPECT_EQ(f.poll.SourceTimecode(f.vtr), 1005);
    // The offset belongs to the open record clip. With it closed the plain position 5 is left.
    f.SetClipOpen(false);
    EXPECT_EQ(f.poll.SourceTimecode(f.vtr), 5);
}

TEST(ClientCoreHelpers, AudioPeaksOnlyOnChange)
{
    EnsureApp();
    ClientCore core;
    QSignalSpy peaks(&core, &ClientCore::SigAudioPeaks);
    // The levels not listed are 0.0, so the array has 16 defined values although three are written
    // out.
    const double levels[16] = {-6.0, -12.0, -20.0};
    // Two channels are shown, so the third level, -20.0, is left out of the signal.
    core.UpdateAudioPeaks(2, levels, 16);
    ASSERT_EQ(peaks.count(), 1);
    EXPECT_EQ(peaks.at(0).at(0).value<QVector<double>>(), (QVector<double>{-6.0, -12.0}));
    core.UpdateAudioPeaks(2, levels, 16);
    EXPECT_EQ(peaks.count(), 1);
    // A channel count out of range is limited; a change beyond the shown
    // channels is still a change.
    const double louder[16] = {-6.0, -12.0, -3.0};
    // The third level differs from the last call, which is enough for a signal. 40 channels are
    // cut to the 16 levels there are, which keeps the read inside the array.
    core.UpdateAudioPeaks(40, louder, 16);
    ASSERT_EQ(peaks.count(), 2);
    EXPECT_EQ(peaks.at(1).at(0).value<QVector<double>>().size(), 16);
    // A negative count is taken as no channels: the signal still comes, with an empty list.
    core.UpdateAudioPeaks(-1, levels, 16);
    ASSERT_EQ(peaks.count(), 3);
    EXPECT_TRUE(peaks.at(2).at(0).value<QVector<double>>().isEmpty());
}

TEST(ClientCoreHelpers, MetadataClipAndFlowPosition)
{
    EnsureApp();
    ClientCore core;
    Access::Settings(core).mMode = ClientCore::ModeTranscode | ClientCore::ModeList |
                                                     ClientCore::ModeBatch;
    bc::Playlist playlist = RangeItems();
    bc::ClipParameter target = RangeClip(10);
    target.mClipName = QStringLiteral("destination");
    // The second item alone gets a destination, so moving the current index switches between an
    // item with one and an item without.
    playlist.GetItem(1)->mTranscodeTarget = std::make_shared<bc::ClipParameter>(target);
    playlist.SetCurrentIndex(1);
    Access::PlaylistOf(core) = playlist;
    // The current item's destination when asked for; else the worker's
    // transcode clip (unnamed here).
    EXPECT_EQ(core.GetMetadataClip(true).mClipName, QStringLiteral("destination"));
    EXPECT_TRUE(core.GetMetadataClip(false).mClipName.isEmpty());
    // The first item has no destination, so the worker's unnamed transcode clip is used even
    // though the destination was asked for.
    Access::PlaylistOf(core).SetCurrentIndex(0);
    EXPECT_TRUE(core.GetMetadataClip(true).mClipName.isEmpty());
    // Without the batch mode the destination of an item is not looked at, although the second
    // item, which has one, is current again.
    Access::Settings(core).mMode = ClientCore::ModeTranscode | ClientCore::ModeList;
    Access::PlaylistOf(core).SetCurrentIndex(1);
    EXPECT_TRUE(core.GetMetadataClip(true).mClipName.isEmpty());

    // The flow position is the transport area's, here on the worker's
    // context.
    bc::ChannelPoll poll(core.Context());
    // The transport takes the poll by reference and both work on the worker's context, so they see
    // the playlist and the mode set above.
    bc::ChannelTransport transport(core.Context(), poll);
    OmekFlowUid uid = -1;
    double position = -1;
    // The second item starts at 100, so list position 120 becomes frame 20 of flow item 12.
    transport.GetFlowPosition(120, uid, position);
    EXPECT_EQ(uid, 12);
    EXPECT_DOUBLE_EQ(position, 20.0);
    // Outside list mode the playout clip is the whole timeline: the position stays 120 and the
    // flow item is the clip's own, 21.
    Access::Settings(core).mMode = 0;
    Access::PlayoutClip(core) = RangeClip(200, -1, -1, 21);
    transport.GetFlowPosition(120, uid, position);
    EXPECT_EQ(uid, 21);
    EXPECT_DOUBLE_EQ(position, 120.0);
}

TEST(ClientCoreHelpers, VolumeCheckAsksWithTheClipsFormat)
{
    RangeChannel f;
    bc::ClipParameter clip = RangeClip(10);
    // The format travels with the question, so the clip needs one; used and free are not judged,
    // since this test is about the request.
    clip.mVideoFormat = QStringLiteral("MXF");
    std::int64_t used = 0;
    std::int64_t free = 0;
    const size_t before = f.channel.Count();
    f.core->Context().CheckVolumeSize(used, free, QStringLiteral("/media/record"), &clip);
    bool asked = false;
    // The parts have to stand in one and the same request. Spread over several lines they would
    // not count.
    for (const std::string& line : f.channel.Since(before))
        asked = asked || (line.rfind("#COMMAND=check", 0) == 0 && line.find("size=1") != std::string::npos &&
                          line.find("fileformat=MXF") != std::string::npos &&
                          line.find("/media/record") != std::string::npos);
    EXPECT_TRUE(asked);
}

TEST(ClientCoreConnect, NewWorkerAsksForTheProxyJobConfiguration)
{
    EnsureApp();
    std::vector<QDomDocument> queries;
    // Connected before the worker is built, because the query goes out while the constructor runs.
    const QMetaObject::Connection watch =
        QObject::connect(&cms::ContentProvider::Instance(), &cms::ContentProvider::SendQuery,
                         [&](const QString&, const QDomDocument& document) { queries.push_back(document); });
    ClientCore core;
    // Disconnected before the first assert: the lambda refers to the local vector, and an early
    // return would leave it connected to an instance that lives on.
    QObject::disconnect(watch);
    ASSERT_EQ(queries.size(), 1u);
    const QDomDocument& document = queries.front();
    // An absent category would give a null element with an empty attribute, so the comparison
    // fails cleanly and needs no check before it.
    const QDomElement category = document.elementsByTagName(QStringLiteral("category")).at(0).toElement();
    EXPECT_EQ(category.attribute(QStringLiteral("subtype")), QStringLiteral("proxy"));
}

}  // namespace

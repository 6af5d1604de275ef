// The channel worker's operations: throttle, burn-in and drop helpers,
// transport and playlist control, VTR control, settings changes and the
// playlist order and seamless checks.
// A test whose subject is one area's logic runs that area (with the areas
// it is built on) on a context of its own, without a worker.
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ChannelAreasSupport.h"
#include "testing/channel/ClientCoreTestPeer.h"
#include "platform/qemlog/LogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace clientcoretest;
using bc::ClientCore;

// A connected worker whose output runs 1080i50 from the engine's list.
struct Connected : Fixture {
    // Runs OnConnect() to the end before the output is touched, because the raster list comes from
    // the connected worker. The check is an EXPECT because gtest's ASSERT macros return from the
    // function, which a constructor does not allow, so a failed connect still lets the test body
    // run.
    Connected()
    {
        // The variable is set for the whole process, so it stays in place for tests that run later
        // in the same binary.
        qputenv("VRELNOWARNINGS", "1");
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        // This is a reference into the worker's own settings, so the raster is written directly
        // and no settings slot runs for it.
        bc::ChannelSettings& output = Access::Settings(*core).mOutput;
        output.SetRasterList(core->GetRasterList());
        output.SetRaster(QStringLiteral("1080i50"));
        // The waits of the connect's own settings push.
        sleeps.clear();
    }
    // Take Count() before a call and pass it here afterwards to get the requests that the call
    // caused, without those of the connect.
    std::vector<std::string> Since(size_t count) { return channel.Since(count); }
};

// ---- Helpers

TEST(ClientCoreHelpers, TransWrapThrottle)
{
    const std::vector<std::pair<int, int>> cases = {
        {44, 60}, {121, 60}, {142, 60}, {99, 80}, {189, 120}, {128, 180}, {188, 180},
        {133, 240}, {143, 71}, {168, 30}, {186, 200},
    };
    QemLog::Capture log;
    for (const auto& c : cases) {
        int fps = 0;
        // Starts at 7 so that the expected 0 proves the function writes bps itself; a value left
        // alone would show up as 7.
        long long bps = 7;
        bc::ChannelTransformer::GetTransWrappingThrottle(c.first, fps, bps);
        EXPECT_EQ(fps, c.second) << c.first;
        EXPECT_EQ(bps, 0);
    }
    EXPECT_TRUE(log.CoreTexts().empty());
    int fps = 0;
    long long bps = 7;
    // Pixel type 0 is not in the table above. Its fallback of 60 is also a regular result, for
    // type 44 for example, so the log line is what tells the default from a match.
    bc::ChannelTransformer::GetTransWrappingThrottle(0, fps, bps);
    EXPECT_EQ(fps, 60);
    EXPECT_EQ(bps, 0);
    EXPECT_EQ(log.CoreTexts(), std::vector<std::string>{
                                   "GetTransWrappingThrottle() called with pixel type 0, fps set to default (60)!"});
}

TEST(ClientCoreHelpers, BurnInText)
{
    struct Case {
        bool enabled;
        int position, size, source;
        const char* text;
    };
    // The size goes into the f field, the position picks the second number of the r field (390 for
    // 1, 10 for 0), and the timecode type picks the last token: 3 gives ltctc, 19 gives
    // redtimeofday, 1 gives tltimecode. With burn-in disabled the text is empty whatever the other
    // fields hold.
    const std::vector<Case> cases = {
        {true, 1, 0, 3, "%(f;0)%(a;1)%(r;0;390;640;80)%[ltctc]"},
        {true, 0, 1, 19, "%(f;1)%(a;1)%(r;0;10;640;80)%[redtimeofday]"},
        {true, 0, 0, 1, "%(f;0)%(a;1)%(r;0;10;640;80)%[tltimecode]"},
        {false, 1, 1, 3, ""},
    };
    for (const Case& c : cases) {
        channelareastest::Areas a;
        bc::CoreSettings& s = a.context.settings;
        s.mProxy.mBurnInEnabled = c.enabled;
        s.mProxy.mBurnInPosition = c.position;
        s.mProxy.mBurnInSize = c.size;
        s.mInput.mTimecodeType = c.source;
        EXPECT_EQ(a.recorder.BuildBurnInText().toStdString(), c.text);
    }
}

TEST(ClientCoreHelpers, ResetDropsSignalsInOrderAndBadDestinationIndexes)
{
    channelareastest::Areas a;
    bc::ChannelPublisher& publisher = a.publisher;
    std::vector<std::string> order;
    QObject::connect(&a.context.notices, &bc::ChannelNotices::SigResetDrops, [&] { order.push_back("reset"); });
    QObject::connect(&a.context.notices, &bc::ChannelNotices::SigFramesDropped,
                     [&](int n) { order.push_back("frames " + std::to_string(n)); });
    QObject::connect(&a.context.notices, &bc::ChannelNotices::SigAncDropped,
                     [&](int n) { order.push_back("anc " + std::to_string(n)); });
    // The handlers above are already connected here. The list of signals is compared as a whole at
    // the end, so a drop signal sent by the mode or by SetDropFigures() would fail the test too.
    a.SetMode(ClientCore::ModeIngest);
    ClientCore::DropFigures figures;
    figures.recordVideo = 3;
    figures.multiDestination = {4, 5};
    publisher.SetDropFigures(figures);
    // The total adds the main recording and both destinations: 3 + 4 + 5 = 12. A single
    // destination's figure includes the main recording's drops as well, so index 1 gives 3 + 5 =
    // 8.
    EXPECT_EQ(publisher.GetVideoDrops(), 12);
    EXPECT_EQ(publisher.GetMultiDestVideoDrops(1), 8);
    QemLog::Capture log;
    // Two destinations are set, so -1 and 2 lie just outside the valid indexes 0 and 1. Either
    // call returns -1 and leaves one log line, which makes the two lines counted below.
    EXPECT_EQ(publisher.GetMultiDestVideoDrops(-1), -1);
    EXPECT_EQ(publisher.GetMultiDestVideoDrops(2), -1);
    EXPECT_EQ(log.CoreTexts().size(), 2u);
    publisher.ResetDrops();
    // Listeners hear the reset before the new zero counts. A listener that clears its display on
    // the reset then gets the zeros last.
    EXPECT_EQ(order, (std::vector<std::string>{"reset", "frames 0", "anc 0"}));
    EXPECT_EQ(publisher.GetVideoDrops(), 0);
}

TEST(ClientCoreHelpers, SyncLockWaitLooksEvery250msAndNeverWithoutTime)
{
    channelareastest::Connected f;
    // The engine reports the lock, yet one wait of 250 ms is recorded before the answer, far less
    // than the 2000 ms allowed.
    EXPECT_TRUE(f.setup.WaitForSyncLock(2000));
    EXPECT_EQ(f.sleeps, std::vector<int>{250});
    f.sleeps.clear();
    // The same engine has just reported a lock, so the false comes from the missing time alone:
    // with 0 ms there is no wait and no success.
    EXPECT_FALSE(f.setup.WaitForSyncLock(0));
    EXPECT_TRUE(f.sleeps.empty());
}

// ---- Transport and playlist control

TEST(ClientCoreTransport, ScrubbingHints)
{
    struct Case {
        double speed;
        bool forward, skip;
        bool isForward, frameAccurate, continuous, skips;
        double absSpeed;
    };
    // The first three columns are the input, the rest the expected hints. Frame accuracy holds at
    // speeds 0 and 1 but not at 2.0 or 0.5, and continuous play is off at speed 0 alone. Skipping
    // is allowed where it was asked for, and also in the reverse half-speed row, which did not ask
    // for it.
    const std::vector<Case> cases = {
        {2.0, true, false, true, false, true, false, 2.0},
        {0.0, true, false, true, true, false, false, 0.0},
        {0.5, false, false, false, false, true, true, 0.5},
        {1.0, true, false, true, true, true, false, 1.0},
        {1.0, true, true, true, true, true, true, 1.0},
    };
    for (const Case& c : cases) {
        const Omek::Scrubbing h = bc::ChannelTransport::MakeScrubbing(c.speed, c.forward, c.skip);
        EXPECT_EQ(h.isForward, c.isForward) << c.speed;
        EXPECT_EQ(h.isFrameAccurate, c.frameAccurate) << c.speed;
        EXPECT_EQ(h.isContinuousPlay, c.continuous) << c.speed;
        EXPECT_EQ(h.audioMayBeSkipped, c.skips) << c.speed;
        EXPECT_EQ(h.ancMayBeSkipped, c.skips) << c.speed;
        EXPECT_DOUBLE_EQ(h.absSpeed, c.absSpeed);
        EXPECT_TRUE(h.settingsAreValid);
    }
}

TEST(ClientCoreTransport, CloseGoesOnAfterFailuresAndPauseWithoutClipCloses)
{
    EnsureApp();
    ClientCore core;
    QSignalSpy state(&core, &ClientCore::SigState);
    QSignalSpy clip(&core, &ClientCore::SigClipChanged);
    // With no clip loaded and no engine connected, the pause turns into a close. All its engine
    // steps fail here, and a failed step leaves its message without stopping the next one, so the
    // messages below also show the order of the steps.
    core.OnPause();
    const auto& messages = Access::PlaylistOf(core).GetMessages();
    // An ASSERT, because the lines below index the messages and must not run on a shorter list.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].GetText(), "Internal server error. Omek close slot failed.");
    EXPECT_EQ(messages[1].GetText(), "Internal server error. Omek close proxy slot failed.");
    EXPECT_EQ(messages[2].GetText(), "Internal server error. Omek dummy thread failed.");
    EXPECT_EQ(messages[2].GetCaption(), "Playlist");
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(clip.count(), 1);
}

TEST(ClientCoreTransport, PlaylistSelectionAndThumbnailWidth)
{
    EnsureApp();
    ClientCore core;
    core.OnSetPlaylist([] {
        bc::Playlist p;
        p.AppendItem(bc::ClipParameter(), false);
        return p;
    }());
    // Created after the playlist is set, so the signal from that call is not among those counted
    // below.
    QSignalSpy changed(&core, &ClientCore::SigPlaylistChanged);
    // The playlist has one item, so -1 and 1 are both out of range. The selection stays empty, but
    // the change is still signalled both times.
    core.OnSetSelectedPlaylistClip(-1, true);
    core.OnSetSelectedPlaylistClip(1, true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(core.GetPlaylist().GetSelection().isEmpty());
    // 200 is above the limit and is stored as 160, while 100 below is kept as given.
    core.OnSetThumbnailWidth(200);
    EXPECT_EQ(core.GetPlaylist().mThumbnailWidth, 160);
    core.OnSetThumbnailWidth(100);
    EXPECT_EQ(core.GetPlaylist().mThumbnailWidth, 100);
    // Not connected: speeds are left alone and nothing is reported.
    core.OnResetPlaylistClipsSpeed();
    // Two selections and two widths make four signals; the speed reset adds none.
    EXPECT_EQ(changed.count(), 4);
}

TEST(ClientCoreTransport, VdcpStatusLine)
{
    channelareastest::Areas a;
    bc::ChannelTransport& transport = a.transport;
    QSignalSpy info(&a.context.notices, &bc::ChannelNotices::SigVdcpInfo);
    // The first update turns the text into OFFLINE and signals it. The second one yields the same
    // text, so the signal count stays at 1.
    transport.UpdateVdcpInfo({}, 0, 0);
    EXPECT_EQ(transport.GetVdcpInfo(), QStringLiteral("OFFLINE"));
    transport.UpdateVdcpInfo({}, 0, 0);
    EXPECT_EQ(info.count(), 1);
    // A slave channel (the mode change would refuse the role without an
    // engine connection).
    a.context.settings.mMode = ClientCore::EffectiveMode(ClientCore::ModeSlave);
    // A name that begins with a 0 word is shown as undefined. The speed is a fixed-point number
    // with 16 fraction bits: 65536 is 1.000, and 32768 further down is 0.500.
    transport.UpdateVdcpInfo({0}, 1, 65536);
    EXPECT_EQ(transport.GetVdcpInfo(), QStringLiteral("CLIP=<undefined> LOOP=1 SPEED=1.000"));
    // 256 words without a terminator: the name ends with the last word.
    std::vector<std::uint32_t> id(300, 'x');
    transport.UpdateVdcpInfo(id, 2, 32768);
    EXPECT_EQ(transport.GetVdcpInfo(), QStringLiteral("CLIP='%1' LOOP=2 SPEED=0.500").arg(QString(256, 'x')));
}

// ---- VTR control

TEST(ClientCoreVtr, Rs422ChannelWord)
{
    struct Case {
        const char* name;
        bool list, assemble, video, timecode;
        std::uint32_t audio;
        int word;
    };
    // The word holds video in bit 0, timecode in bit 3 and assemble in bit 16. Audio 1 to 8 sit in
    // bits 8 to 15 and audio 9 to 16 in bits 20 to 27, on either side of the assemble bit. So mask
    // 0x81 becomes 0x8100 (shifted by 8) and mask 0x8100 becomes 0x8100000 (shifted by 12).
    const std::vector<Case> cases = {
        {"nothing", false, false, false, false, 0, 0x0},
        {"video and timecode", false, false, true, true, 0, 0x9},
        {"audio 1 and 8", false, false, false, false, 0x81, 0x8100},
        {"audio 9 and 16", false, false, false, false, 0x8100, 0x8100000},
        {"assemble", false, true, false, false, 0, 0x10000},
        {"list: ORed over the items", true, false, true, false, 0x3, 0x301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channelareastest::Areas a;
        a.SetMode((c.list ? bc::Mode_t(ClientCore::ModeList) : 0u) |
                          (c.assemble ? bc::Mode_t(ClientCore::ModeAssemble) : 0u));
        bc::ClipParameter clip;
        clip.mVideoEnabled = c.video;
        clip.mTimecodeEnabled = c.timecode;
        clip.mAudioRouting.SetActiveOutputMask(c.audio);
        if (c.list) {
            // The silent item goes in first, so a word built from the first item alone would be 0
            // and not 0x301.
            bc::ClipParameter silent;
            silent.mVideoEnabled = false;
            silent.mTimecodeEnabled = false;
            silent.mAudioRouting.SetActiveOutputMask(0);
            bc::Playlist& p = a.context.playlist;
            p.AppendItem(silent, false);
            p.AppendItem(clip, false);
        } else {
            // Without list mode the channels come from the play-out clip, so the playlist stays
            // empty here.
            a.context.playoutClip = clip;
        }
        EXPECT_EQ(a.vtr.Rs422Channels(), c.word);
    }
}

TEST(ClientCoreVtr, InOutKeepsTheOldLength)
{
    channelareastest::Connected f;
    f.SetMode(ClientCore::ModeVtrControl);
    f.vtr.InOutPoint(100, 200);
    EXPECT_EQ(f.vtr.GetIn(), 100);
    EXPECT_EQ(f.vtr.GetOut(), 200);
    const size_t before = f.channel.Count();
    QSignalSpy done(&f.context.notices, &bc::ChannelNotices::SigVtrCommandDone);
    // The new out point lies before the new in point, so it is dropped and the old length is used:
    // 200 - 100 = 100, which puts the out point at 300 + 100 = 400. At 25 fps these are 12 s and
    // 16 s, the timecodes expected below.
    f.vtr.InOutPoint(300, 250);
    EXPECT_EQ(f.Since(before), (std::vector<std::string>{"#COMMAND=effect vtrinpoint,inpoint=00:00:12:00",
                                                          "#COMMAND=effect vtroutpoint,outpoint=00:00:16:00"}));
    EXPECT_EQ(f.vtr.GetIn(), 300);
    EXPECT_EQ(f.vtr.GetOut(), 400);
    // Two requests went out, but the pair is reported done once. The spy was made after the first
    // InOutPoint() call, so that one is not counted.
    EXPECT_EQ(done.count(), 1);
}

TEST(ClientCoreVtr, RecordNeedsBothPointsAccepted)
{
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        channelareastest::Connected f;
        f.SetMode(ClientCore::ModeVtrControl);
        f.vtr.UpdateStatus({0, 0x1, 0});
        f.vtr.SetPosition(250);
        // The points give just the length here. Recording starts at the current position 250 (10 s
        // at 25 fps) and ends at 250 + 100 = 350 (14 s).
        f.vtr.SetPoints(100, 200);
        if (refuse)
            f.channel.engine.SetError("#COMMAND=effect vtrinpoint,inpoint=00:00:10:00", "no tape");
        QSignalSpy done(&f.context.notices, &bc::ChannelNotices::SigVtrCommandDone);
        f.vtr.Record();
        // The out point is sent even when the in point was refused; the refusal takes effect
        // later, by keeping back the record command.
        EXPECT_TRUE(f.Has("vtroutpoint,outpoint=00:00:14:00"));
        EXPECT_EQ(f.Count("#COMMAND=effect vtrrecord"), refuse ? 0u : 1u);
        // The command is signalled as done in both runs, so the signal alone does not tell that a
        // recording began.
        EXPECT_EQ(done.count(), 1);
        // The points sent for a record are not kept.
        EXPECT_EQ(f.vtr.GetIn(), 100);
    }
}

TEST(ClientCoreVtr, CommandsWhileDisconnectedAreNotReportedDone)
{
    EnsureApp();
    ClientCore core;
    core.OnChangeMode(ClientCore::ModeVtrControl);
    QSignalSpy done(&core, &ClientCore::SigVtrCommandDone);
    QSignalSpy step(&core, &ClientCore::SigVtrStepDone);
    core.OnVtrRecord();
    core.OnVtrPlay();
    core.OnVtrStep(1.0);
    // Neither count can be negative, so a sum of 0 means that no done signal and no step signal
    // came.
    EXPECT_EQ(done.count() + step.count(), 0);
}

TEST(ClientCoreVtr, TimecodeTextsHaveNoFieldOrDropMarks)
{
    channelareastest::Connected f;
    bc::ChannelSettings& output = f.context.settings.mOutput;
    output.SetRaster(QStringLiteral("720p50"));
    // At 50 fps the odd counts fall on the second frame of a pair, where a timecode text could
    // carry a field mark. 90001 is one frame past thirty minutes, which covers a long running time
    // as well.
    for (std::int64_t frames : {0, 1, 49, 51, 90001}) {
        const QString text = f.vtr.FramesToTimecode(frames);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains('.')) << text.toStdString();
        EXPECT_FALSE(text.contains('*')) << text.toStdString();
    }
}

TEST(ClientCoreVtr, TapeInsertedIsHeldBackWhileRecording)
{
    EnsureApp();
    for (bool recording : {false, true}) {
        SCOPED_TRACE(recording);
        // The VTR area on a context of its own: an ingest channel that
        // records or not, no worker.
        bc::ChannelContext context;
        context.settings.mMode = ClientCore::EffectiveMode(ClientCore::ModeIngest);
        context.running = recording;
        bc::ChannelVtr vtr(context);
        QSignalSpy status(&context.notices, &bc::ChannelNotices::SigVtrStatus);
        QSignalSpy removed(&context.notices, &bc::ChannelNotices::SigVtrTapeRemoved);
        QSignalSpy inserted(&context.notices, &bc::ChannelNotices::SigVtrTapeInserted);
        // The first report sets the starting state, and later ones are compared with it. Bit 0x20
        // of the first byte means that the tape is out, so the next two reports are a removal and
        // an insertion.
        vtr.UpdateStatus({0x00, 0x1});
        vtr.UpdateStatus({0x20, 0x1});
        vtr.UpdateStatus({0x00, 0x1});
        vtr.UpdateStatus({0x00, 0x1, 0, 0x4});  // byte 3 alone
        EXPECT_EQ(status.count(), 4);
        EXPECT_EQ(removed.count(), 1);
        // While the channel records, the insertion is not signalled but kept as pending, which the
        // next check reads. The removal and all four status signals come in either case.
        EXPECT_EQ(inserted.count(), recording ? 0 : 1);
        EXPECT_EQ(vtr.IsTapeInsertedPending(), recording);
    }
}

// The worker's VTR signals are its VTR area's.
TEST(ClientCoreVtr, TheWorkerRelaysItsVtrAreasSignals)
{
    EnsureApp();
    ClientCore core;
    core.OnChangeMode(ClientCore::ModeIngest);
    QSignalSpy status(&core, &ClientCore::SigVtrStatus);
    QSignalSpy removed(&core, &ClientCore::SigVtrTapeRemoved);
    QSignalSpy position(&core, &ClientCore::SigVtrPosition);
    // The test drives the worker's own VTR area through the peer, so a signal seen on the worker
    // must have been passed on from there.
    bc::ClientCoreTestPeer::Vtr(core).UpdateStatus({0x20, 0x1});
    // Bit 0x20 goes away here, which is a tape going in, so this second report does not count as a
    // removal either.
    bc::ClientCoreTestPeer::Vtr(core).UpdateStatus({0x00, 0x1});
    bc::ClientCoreTestPeer::Vtr(core).UpdatePosition(QStringLiteral("00:00:04:00"));
    EXPECT_EQ(status.count(), 2);
    EXPECT_EQ(removed.count(), 0);  // the first report is the deck's state, no change
    ASSERT_EQ(position.count(), 1);
    // Compares the signal with the position the area stored, so the test does not depend on the
    // frame rate of an unconnected worker.
    EXPECT_EQ(position.at(0).at(0).toInt(), bc::ClientCoreTestPeer::Vtr(core).GetPosition());
}

// ---- Settings changes

TEST(ClientCoreSettings, RecordStepsWhileDisconnected)
{
    channelareastest::Areas a;
    QSignalSpy lost(&a.context.notices, &bc::ChannelNotices::SigLostPreset);
    // One flag serves all three changes and is not reset between them. It must still be false
    // after the still settings for the check on the zoom to mean anything.
    bool restart = false;
    // Handing back the stored settings unchanged is no change: the result is false and no lost
    // preset is signalled.
    EXPECT_FALSE(a.setup.ChangeProxySettings(a.context.settings.mProxy, restart));
    EXPECT_EQ(lost.count(), 0);

    bc::StillSettings still = a.context.settings.mStill;
    // Picks a mode that differs from the stored one whatever the default is, so the call sees a
    // real change.
    still.mClipMode = still.mClipMode == 1 ? 2 : 1;
    EXPECT_TRUE(a.setup.ChangeStillSettings(still, restart));
    EXPECT_FALSE(restart);
    EXPECT_EQ(lost.count(), 1);

    bc::ZoomSettings zoom = a.context.settings.mZoom;
    zoom.mScaleFilterAperture += 1.0;
    EXPECT_TRUE(a.setup.ChangeZoomSettings(zoom, restart));
    EXPECT_TRUE(restart);
    // Still 1 from the still settings: a new zoom asks for a restart but does not count as a lost
    // preset.
    EXPECT_EQ(lost.count(), 1);
    // The zoom reaches the engine setup although nothing is connected, so it is in place for a
    // later connection.
    EXPECT_EQ(a.context.omek.GetSetup().mZoomSettings.mScaleFilterAperture, zoom.mScaleFilterAperture);
}

TEST(ClientCoreSettings, ForcedOutputChangeSendsEveryStepThenWaitsForLock)
{
    channelareastest::Connected f;
    bc::ChannelSettings output = f.context.settings.mOutput;
    output.mLock = false;
    // The stored output and the one passed in are now equal, so it is the last argument, the force
    // flag, that makes the steps go out.
    f.context.settings.mOutput = output;
    const size_t before = f.channel.Count();
    bool restart = false, changed = false;
    f.setup.ChangeOutputSettings(output, restart, changed, true);
    std::vector<std::string> words;
    for (const std::string& request : f.Since(before)) {
        // Collects the known words in the order of the requests and ignores other requests, so the
        // comparison checks the order of the steps and that none is repeated.
        for (const char* word : {"videomainoutput", "jacksetraster", "videoiospeed", "jacksetiomode", "videosynclocked"})
            if (request.find(word) != std::string::npos)
                words.push_back(word);
    }
    EXPECT_EQ(words, (std::vector<std::string>{"videomainoutput", "jacksetraster", "videoiospeed", "jacksetiomode",
                                               "videosynclocked"}));
    EXPECT_TRUE(restart);
    // One wait of 250 ms, the same step that WaitForSyncLock() takes before it finds the lock.
    EXPECT_EQ(f.sleeps, std::vector<int>{250});
}

TEST(ClientCoreSettings, TimecodeOffsetAloneSendsNothingButRestarts)
{
    channelareastest::Connected f;
    bc::ChannelSettings output = f.context.settings.mOutput;
    output.mLock = false;
    f.context.settings.mOutput = output;
    // Changed after the copy was stored, so the offset is the single difference between the stored
    // output and the new one.
    output.mTimecodeOffset += 10;
    QSignalSpy lost(&f.context.notices, &bc::ChannelNotices::SigLostPreset);
    const size_t before = f.channel.Count();
    bool restart = false, changed = false;
    EXPECT_TRUE(f.setup.ChangeOutputSettings(output, restart, changed, false));
    // The lock query is the one request allowed here. The loop also passes when nothing was sent
    // at all.
    for (const std::string& request : f.Since(before))
        EXPECT_EQ(request, "#COMMAND=query videosynclocked");
    EXPECT_TRUE(restart);
    EXPECT_EQ(lost.count(), 1);
}

TEST(ClientCoreSettings, RasterPairCompatibility)
{
    QemCore::RasterList list;
    // The pairs below name rasters by this index, which starts at 1, and not by their place in the
    // list.
    auto add = [&](const char* name, int index, int w, int h, double fps, int fmode) {
        QemCore::Raster r;
        r.name = name;
        r.index = index;
        r.width = w;
        r.height = h;
        r.fps = fps;
        r.fmode = fmode;
        list.Add(r);
    };
    add("QUADSDI 2160p50", 1, 3840, 2160, 50, 1);
    add("1080p50", 2, 1920, 1080, 50, 1);
    add("1080i25", 3, 1920, 1080, 25, 2);
    add("1080psf25", 4, 1920, 1080, 25, 3);
    add("1080p25", 5, 1920, 1080, 25, 1);
    // The order matters: the quad raster goes with 1080p50, but not the other way round.
    // Interlaced and segmented frames of equal size and rate match (3 and 4), while progressive
    // and interlaced do not (5 and 3), nor do 50 and 25 fps (2 and 5). An index that is not in the
    // list, -1 or 9, is never compatible.
    const std::vector<std::pair<std::pair<int, int>, bool>> cases = {
        {{1, 2}, true}, {{2, 1}, false}, {{3, 4}, true}, {{5, 3}, false}, {{2, 5}, false}, {{-1, 2}, false},
        {{2, 9}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bc::ChannelSetup::IsRasterPairCompatible(list, c.first.first, c.first.second), c.second)
            << c.first.first << " " << c.first.second;
}

// ---- Playlist order and seamless checks

TEST(ClientCorePlaylist, AutoEditOrder)
{
    auto build = [](const std::vector<std::pair<const char*, int>>& entries) {
        bc::Playlist p;
        for (const auto& e : entries) {
            bc::ClipParameter clip;
            clip.mReel = e.first;
            clip.mVtrInpoint = e.second;
            p.AppendItem(clip, false);
        }
        // The result holds indexes into the playlist as it was built, in the order in which the
        // items are to be edited.
        return ClientCore::BuildAutoEditOrder(p);
    };
    // Reels keep the order in which they first appear, and items are sorted by in point within a
    // reel. B comes first with 20 (item 2) and 50 (item 0), then A with 5 (item 3) and 10 (item
    // 1).
    EXPECT_EQ(build({{"B", 50}, {"A", 10}, {"B", 20}, {"A", 5}}), (QVector<int>{2, 0, 3, 1}));
    // All items share one reel, and two have the same in point 10. They keep their playlist order,
    // 1 before 3, so the sort has to be stable.
    EXPECT_EQ(build({{"", 30}, {"", 10}, {"", 20}, {"", 10}}), (QVector<int>{1, 3, 2, 0}));
    // C has the lowest in point of all but still comes last, because in points are not compared
    // across reels.
    EXPECT_EQ(build({{"A", 1}, {"B", 2}, {"C", 0}, {"B", 1}}), (QVector<int>{0, 3, 1, 2}));
    EXPECT_TRUE(build({}).isEmpty());
}

TEST(ClientCorePlaylist, DvLineCountsJoinSeamlessly)
{
    channelareastest::Connected f;
    bc::ClipParameter reference;
    reference.mPixelType = 129;
    reference.mSizeX = 720;
    reference.mSizeY = 486;
    reference.mFields = 2;
    reference.mFrameRate = 29.97;
    // A copy, so the entry differs from the reference in its 480 lines against 486 and in its
    // audio mask, which is set below.
    bc::ClipParameter entry = reference;
    entry.mSizeY = 480;
    entry.mAudioRouting.SetActiveOutputMask(0);
    EXPECT_TRUE(f.playout.IsSeamlessCompatible(entry, reference, false));
    // Not the other way round, and not for another pixel type.
    EXPECT_FALSE(f.playout.IsSeamlessCompatible(reference, entry, false));
    // Both clips change together, so their pixel types still agree; what fails now is the line
    // count, which was accepted for type 129.
    entry.mPixelType = reference.mPixelType = 1;
    EXPECT_FALSE(f.playout.IsSeamlessCompatible(entry, reference, false));
}

TEST(ClientCorePlaylist, LoadCurrentClip)
{
    channelareastest::Areas areas;
    // An empty playlist is no error: the call returns without adding a message.
    areas.playout.LoadCurrentPlaylistClip();
    EXPECT_TRUE(areas.context.playlist.GetMessages().empty());
    bc::Playlist& p = areas.context.playlist;
    bc::ClipParameter a, b;
    a.mReel = "a";
    b.mReel = "b";
    p.AppendItem(a, false);
    p.AppendItem(b, false);
    // The index lies past the last item (1), so the load falls back to that item, b.
    p.mCurrentIndex = 5;
    areas.playout.LoadCurrentPlaylistClip();
    EXPECT_EQ(areas.context.playoutClip.mReel, QStringLiteral("b"));
}

}  // namespace

namespace {

using namespace clientcoretest;
using bc::ClientCore;

TEST(ClientCoreHelpers, RecordAspectBands)
{
    struct Case {
        double aspect;
        int width, height;
        double x, y;
    };
    // Near 4:3 and 16:9 the exact ratio is used in place of the rounded aspect, so 1.77 and 1.78
    // give the same result. 1.333 at 720x576 gives 4 x 576 = 2304 to 3 x 720 = 2160, which is
    // 16:15. Outside the bands the aspect itself is used: 2.0 gives 2160 to 1920.
    const std::vector<Case> cases = {
        {1.333, 720, 576, 4.0 * 576, 3.0 * 720},
        {1.34, 720, 576, 1.34 * 576, 720},  // the 4:3 band ends below 1.34
        {1.78, 1920, 1080, 16.0 * 1080, 9.0 * 1920},
        {1.77, 1920, 1080, 16.0 * 1080, 9.0 * 1920},
        {2.0, 1920, 1080, 2.0 * 1080, 1920},
    };
    for (const Case& c : cases) {
        bc::RecordSettings record;
        QemCore::Raster raster;
        raster.name = "r";
        raster.width = c.width;
        raster.height = c.height;
        raster.paspect = 1.0;
        record.SetRaster(raster);
        // Set after the raster, so nothing that SetRaster() might do to the aspect can replace the
        // value of the case.
        record.mAspect = c.aspect;
        EXPECT_DOUBLE_EQ(record.GetPixelAspectX(), c.x) << c.aspect;
        EXPECT_DOUBLE_EQ(record.GetPixelAspectY(), c.y) << c.aspect;
    }
    bc::RecordSettings none;
    // With no aspect and an empty raster there is nothing to work a ratio out from, and
    // GetAspect() falls back to 16:9.
    none.mAspect = 0.0;
    none.SetRaster(QemCore::Raster());
    EXPECT_DOUBLE_EQ(none.GetAspect(), 16.0 / 9.0);
}

TEST(ClientCoreHelpers, AudioInputResetSetsTheInputWaitsAndRestarts)
{
    Connected f;
    const size_t before = f.channel.Count();
    f.core->EnforceDestructiveOmekAndDriverAudioQueueReset();
    const std::vector<std::string> sent = f.Since(before);
    ASSERT_FALSE(sent.empty());
    // The audio input has to be set before the restart, so the very first request is checked and
    // not just that it was sent.
    EXPECT_NE(sent.front().find("audioinput"), std::string::npos) << sent.front();
    EXPECT_EQ(f.sleeps, std::vector<int>{350});
    EXPECT_TRUE(f.Has("#COMMAND=stop clearflow"));

    QemLog::Capture log;
    // Without the object it works on, the helper reports failure through its result and the log
    // and does not crash. The capture starts before the helper is built, so it also holds what the
    // constructor logs.
    bc::EnforceAudioInputHelper none(nullptr, 1, 0);
    EXPECT_FALSE(none.DumpWaitTime());
    EXPECT_TRUE(log.Has("EnforceAudioInputHelper() failed. Audio may be corrupted."));
}

TEST(ClientCoreSettings, ReadBackEmitsInTheFixedOrder)
{
    Connected f;
    std::vector<std::string> order;
    // The fixture is declared before order and so outlives it. A signal sent while the worker is
    // torn down would write to a destroyed vector; destroying the guard first cuts the
    // connections.
    QObject guard;  // goes before order does
    QObject::connect(f.core.get(), &ClientCore::SigOutputSettingsChanged, &guard, [&] { order.push_back("output"); });
    QObject::connect(f.core.get(), &ClientCore::SigInputSettingsChanged, &guard, [&] { order.push_back("input"); });
    QObject::connect(f.core.get(), &ClientCore::SigClipChanged, &guard, [&] { order.push_back("clip"); });
    QObject::connect(f.core.get(), &ClientCore::SigState, &guard, [&] { order.push_back("state"); });
    QObject::connect(f.core.get(), &ClientCore::SigSyncLocked, &guard, [&] { order.push_back("sync"); });
    f.core->ReadBackSettings();
    EXPECT_EQ(order, (std::vector<std::string>{"output", "input", "clip", "state", "sync"}));
    EXPECT_TRUE(f.Has("videomainoutput,jack=0"));
}

TEST(ClientCoreVtr, PrerollGotoAndPosition)
{
    channelareastest::Connected f;
    f.SetMode(ClientCore::ModeVtrControl);
    EXPECT_FALSE(f.vtr.GotoPreroll());  // no VTR status yet
    f.vtr.UpdateStatus({0, 0x1, 0});
    f.vtr.SetPoints(500, 900);
    // The default device's preroll of 5 s at 25 fps: 125 frames before in.
    EXPECT_TRUE(f.vtr.GotoPreroll());
    EXPECT_TRUE(f.Has("vtrgoto,timecode=00:00:15:00"));
    // 30 - 125 would be negative, so the preroll point stops at 0.
    EXPECT_EQ(f.vtr.PrerollPoint(30), 0);

    QSignalSpy position(&f.context.notices, &bc::ChannelNotices::SigVtrPosition);
    f.vtr.UpdatePosition(QStringLiteral("00:00:04:00"));
    f.vtr.UpdatePosition(QStringLiteral("00:00:04:00"));
    // The second report has the same position and is not signalled again. 4 s at 25 fps make the
    // 100 frames checked next.
    ASSERT_EQ(position.count(), 1);
    EXPECT_EQ(position.at(0).at(0).toInt(), 100);
    EXPECT_EQ(position.at(0).at(1).toInt(), 0);
}

}  // namespace

namespace {

using namespace clientcoretest;
using bc::ClientCore;

// A null name leaves that part out of the clip: without video the video is disabled, and without
// audio the output mask is 0. With audio, the mask 0x3 turns on the first two outputs.
bc::ClipParameter Media(const char* video, const char* audio, std::int64_t frames)
{
    bc::ClipParameter clip;
    clip.mVideoEnabled = video != nullptr;
    if (video)
        clip.mVideoNames = QStringList{QString::fromLatin1(video)};
    if (audio)
        clip.mAudioNames = QStringList{QString::fromLatin1(audio)};
    clip.mAudioRouting.SetActiveOutputMask(audio ? 0x3 : 0);
    clip.mFrameCount = frames;
    return clip;
}

TEST(ClientCoreTransport, LinkableItems)
{
    EnsureApp();
    ClientCore core;
    bc::Playlist& p = Access::PlaylistOf(core);
    p.AppendItem(Media("v1.mxf", nullptr, 100), false);  // 0 video only
    p.AppendItem(Media("v2.mxf", nullptr, 100), false);  // 1 video only
    p.AppendItem(Media(nullptr, "a.wav", 100), false);   // 2 audio only
    p.AppendItem(Media("s.tif", nullptr, 1), false);     // 3 still
    // Picture and sound can be linked in either order: a still with audio (3 and 2), audio with
    // video (2 and 0). Two video items, an item with itself and an index past the end are refused.
    const std::vector<std::pair<std::pair<int, int>, bool>> cases = {
        {{3, 2}, true}, {{2, 0}, true}, {{0, 1}, false}, {{2, 2}, false}, {{0, 9}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core.CanLinkPlaylistItems(c.first.first, c.first.second), c.second)
            << c.first.first << " " << c.first.second;
}

TEST(ClientCoreHelpers, SpannedClipPlaylist)
{
    EnsureApp();
    ClientCore core;
    bc::ClipParameter whole = Media("clip.mxf", "clip.mxf", 200);
    whole.mVideoFormat = whole.mAudioFormat = QStringLiteral("P2VIVEV");
    whole.mVideoFormatEx = whole.mAudioFormatEx = QStringLiteral("MXF OP Atom");
    // The out point is exclusive: a piece that ends at 100 is followed without a gap by one that
    // starts at 100.
    auto piece = [&](int in, int out) {
        bc::ClipParameter clip = whole;
        clip.mVideoInpoint = in;
        clip.mVideoOutpoint = out;
        return clip;
    };
    bc::Playlist seamless;
    seamless.AppendItem(piece(0, 100), false);
    seamless.AppendItem(piece(100, 200), false);
    EXPECT_TRUE(core.IsSpannedClipPlaylist(seamless, whole));
    bc::Playlist gap;
    gap.AppendItem(piece(0, 100), false);
    // Starts one frame late, so frame 100 is missing. The pieces are otherwise the same as in the
    // seamless list, which makes the gap the reason for the refusal.
    gap.AppendItem(piece(101, 200), false);
    EXPECT_FALSE(core.IsSpannedClipPlaylist(gap, whole));
    // An empty playlist has no gap either, but it does not count as a spanned clip.
    EXPECT_FALSE(core.IsSpannedClipPlaylist(bc::Playlist(), whole));
    // A clip with video disabled passes the A/V length check unasked.
    bc::ClipParameter silent = whole;
    silent.mVideoEnabled = false;
    EXPECT_TRUE(core.CheckAvLength(silent));
}

TEST(ClientCoreVtr, StepByDeviceKindAndLengthFollowUp)
{
    for (bool ddr : {false, true}) {
        SCOPED_TRACE(ddr);
        Connected f;
        f.core->OnChangeMode(ClientCore::ModeVtrControl);
        bc::VtrSettings& vtr = Access::Settings(*f.core).mVtr;
        // A copy is changed and put back as the sole device with index 0, so the step is sure to
        // use the kind under test.
        bc::VtrDevice device = vtr.GetCurrentDevice();
        device.mDdrMode = ddr;
        vtr.mDevices = {device};
        vtr.SetDeviceIndex(0);
        QSignalSpy step(f.core.get(), &ClientCore::SigVtrStepDone);
        f.core->OnVtrStep(2.0);
        EXPECT_EQ(step.count(), 1);
        // The device kind picks the command: a step goto in DDR mode, a step move otherwise. The
        // signal count is the same for both.
        EXPECT_TRUE(f.Has(ddr ? "vtrstepgoto,frames=2" : "vtrstepmoveto,frames=2"));
    }

    // The played clip grows to 150 frames: with "inpoint" recalculated the
    // out point stays and the in point moves.
    channelareastest::Connected f;
    f.context.settings.mInOut.mRecalcPoint = 0;
    f.vtr.SetPoints(100, 200);
    bc::ClipParameter& clip = f.context.playoutClip;
    clip.mVideoInpoint = 0;
    clip.mVideoOutpoint = 150;
    // The clip now runs from 0 to 150. The out point stays at 200, so the in point becomes 200 -
    // 150 = 50.
    f.vtr.AdjustInOutToLength(100);
    EXPECT_EQ(f.vtr.GetIn(), 50);
    EXPECT_EQ(f.vtr.GetOut(), 200);
}

}  // namespace

namespace {

using namespace clientcoretest;
using bc::ClientCore;

TEST(ClientCoreTransport, CurrentItemMustMatchThePlayoutClipInClipMode)
{
    EnsureApp();
    for (bool matches : {true, false}) {
        SCOPED_TRACE(matches);
        ClientCore core;
        bc::ClipParameter clip = Media("v.mxf", nullptr, 100);
        bc::Playlist playlist;
        playlist.AppendItem(clip, true);
        // The item read back from the playlist matches, while the clip it was made from does not,
        // although both describe the same media. The play-out clip is set first because
        // OnSetPlaylist() compares the current item with it.
        core.OnSetPlayoutClip(matches ? *playlist.GetItem(0) : clip);
        core.OnSetPlaylist(playlist);
        const bc::Playlist now = core.GetPlaylist();
        // Without a match the playlist is still taken over, but its current index is cleared to -1
        // and one message says so.
        EXPECT_EQ(now.GetCurrentIndex(), matches ? 0 : -1);
        ASSERT_EQ(now.GetMessages().size(), matches ? 0u : 1u);
        if (!matches) {
            EXPECT_EQ(now.GetMessages()[0].GetText(), "Internal server playlist error. Index is invalid.");
        }
    }
}

}  // namespace

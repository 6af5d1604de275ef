// The channel worker's mode and settings changes and its input side: what
// reaches the test engine, which signals follow, which messages are shown.
// A test whose subject is one area's logic runs that area (with the areas
// it is built on) on a context of its own, without a worker.
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ChannelAreasSupport.h"
#include "platform/qemlog/LogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace clientcoretest;
using bc::ClientCore;

// The raster in the form the test engine lists it. Its index=3 is the id
// DetectionPrefersTheRasterOfTwiceTheSize expects to be applied, so the two must change together.
const char* const k2160i50 =
    "name=\"QUADSDI 2160i50\",group=\"UHD\",description=\"2160i\",index=3,width=3840,height=2160,paspect=1,fps=25,"
    "sps=48000,fmode=2,fdominance=1,type=3,processing=1,yuvonly_display=0,yuvonly_record=0,overlay=1,allowed=1,"
    "dvi=0,dvirec=0";

// A connected worker in playout (clip mode) whose input and output run
// 1080i50; the connect's own requests and waits are behind it.
struct Changes : Fixture {
    // The order matters: the raster list and the settings are in place before OnConnect, so the
    // connect already works with them, and the mark is taken last so that Sent() starts after the
    // connect's requests.
    explicit Changes(std::vector<std::string> rasters = {kEngineRaster1080i50, kEngineRaster720p50})
    {
        channel.engine.SetRasterList(std::move(rasters));
        bc::CoreSettings& s = Access::Settings(*core);
        // Written straight into the worker's settings rather than through OnChangeMode, so no mode
        // change runs before the connect.
        s.mMode = ClientCore::ModePlayOut | ClientCore::ModeMaster | ClientCore::ModeClip;
        s.mInput.SetRaster(QStringLiteral("1080i50"));
        s.mOutput.SetRaster(QStringLiteral("1080i50"));
        // Copied after the output has its raster; copied earlier, the play-out output would miss
        // it.
        s.mPlayoutOutput = s.mOutput;
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        sleeps.clear();
        mark = channel.Count();
    }
    // Reads everything since the mark on each call. The mark does not move, so a second call
    // returns the earlier requests again plus the new ones.
    std::vector<std::string> Sent() { return channel.Since(mark); }
    // The words of the requests since the mark that contain one of words
    // (with jack given: only the requests that name that jack).
    std::vector<std::string> Words(const std::vector<std::string>& words, const std::string& jack = std::string())
    {
        // The result follows the order of the requests and, within a request, the order of words.
        // A request holding two of the words gives two entries, and a word sent twice appears
        // twice, so a comparison with a list checks order and number as well.
        std::vector<std::string> found;
        // With a jack given, requests with "audioinput" pass too, whether or not they name that
        // jack.
        for (const std::string& request : Sent())
            if (jack.empty() || request.find("audioinput") != std::string::npos ||
                request.find("jack=" + jack) != std::string::npos)
            for (const std::string& word : words)
                if (request.find(word) != std::string::npos)
                    found.push_back(word);
        return found;
    }
    // Sets the engine's answer to the next detection query, so it has to be called before the
    // action that detects. NothingDetectedWarnsAndKeepsTheSettings uses -1 for no signal.
    void Detects(int raster)
    {
        channel.engine.SetReply("#COMMAND=query videorasterpresent", {"index " + std::to_string(raster)});
    }
    size_t mark = 0;
};

// The settings area on a context connected to the test engine, in playout
// (clip mode) with input and output at 1080i50 of the engine's list.
struct InputArea : channelareastest::Engine, channelareastest::Areas {
    size_t mark = 0;

    // No worker runs here, so the constructor itself hands the engine's raster list to the
    // settings, on each side before a raster is chosen by name. The mark comes last, which keeps
    // the connect's requests out of Words().
    InputArea()
    {
        channel.engine.SetRasterList({kEngineRaster1080i50, kEngineRaster720p50});
        EXPECT_TRUE(Connect(channel.Address()));
        bc::CoreSettings& s = context.settings;
        s.mMode = ClientCore::ModePlayOut | ClientCore::ModeMaster | ClientCore::ModeClip;
        for (bc::ChannelSettings* side : {&s.mInput, &s.mOutput}) {
            side->SetRasterList(context.rasterList);
            side->SetRaster(QStringLiteral("1080i50"));
        }
        s.mPlayoutOutput = s.mOutput;
        // The record settings get the list but no raster. A raster id found there later was put
        // there by the area under test, which LockedRasterFollowsIntoTheRecordSettings relies on.
        s.mRecord.SetRasterList(context.rasterList);
        mark = channel.Count();
    }
    // The words of the requests since the mark that contain one of words
    // and name the input's jack (or set the audio input).
    std::vector<std::string> Words(const std::vector<std::string>& words)
    {
        // One entry per word found, in the order sent. Requests that name another jack are left
        // out unless they set the audio input, so work on the output side does not disturb the
        // expected lists.
        std::vector<std::string> found;
        for (const std::string& request : channel.Since(mark))
            if (request.find("audioinput") != std::string::npos || request.find("jack=1") != std::string::npos)
                for (const std::string& word : words)
                    if (request.find(word) != std::string::npos)
                        found.push_back(word);
        return found;
    }
};

// ---- Input settings

TEST(ClientCoreInput, WhatAnInputChangeSends)
{
    // The words are the exact sequence expected for the input. The flags restart and changed are
    // what ChangeInputSettings reports back through its reference parameters.
    struct Case {
        const char* name;
        std::function<void(bc::ChannelSettings&)> edit;
        bool force;
        std::vector<std::string> words;
        bool restart, changed;
        int lostPresets;
    };
    // The outcomes are independent of each other. An aspect change is reported and loses the
    // preset but sends none of the words; a forced call with equal settings sends all three and
    // asks for a restart, yet loses no preset; a raster change sends the two jack words without
    // "audioinput".
    const std::vector<Case> cases = {
        {"equal", [](bc::ChannelSettings&) {}, false, {}, false, false, 0},
        {"aspect alone", [](bc::ChannelSettings& s) { s.mAspect = 4.0 / 3.0; }, false, {}, false, true, 1},
        {"forced", [](bc::ChannelSettings&) {}, true, {"audioinput", "jacksetraster", "jacksetiomode"}, true, true, 0},
        {"raster", [](bc::ChannelSettings& s) { s.SetRaster(QStringLiteral("720p50")); }, false,
         {"jacksetraster", "jacksetiomode"}, true, true, 1},
    };
    for (const Case& c : cases) {
        InputArea f;
        // Starts from a copy of the current settings, so the case's edit is the only difference
        // the area can find.
        bc::ChannelSettings input = f.context.settings.mInput;
        c.edit(input);
        QSignalSpy lost(&f.context.notices, &bc::ChannelNotices::SigLostPreset);
        // Both start as false, so a true afterwards can only come from the call.
        bool restart = false, changed = false;
        f.setup.ChangeInputSettings(input, restart, changed, c.force);
        EXPECT_EQ(f.Words({"audioinput", "jacksetraster", "jacksetiomode"}), c.words) << c.name;
        EXPECT_EQ(restart, c.restart) << c.name;
        EXPECT_EQ(changed, c.changed) << c.name;
        EXPECT_EQ(lost.count(), c.lostPresets) << c.name;
        // A change that needs no input request must not stop the engine either. Forced calls and
        // cases with words are left out of this check.
        if (!c.force && c.words.empty()) {
            for (const std::string& request : f.channel.Since(f.mark))
                EXPECT_EQ(request.find("#COMMAND=stop"), std::string::npos) << c.name << ": " << request;
        }
    }
}

TEST(ClientCoreInput, LockedRasterFollowsIntoTheRecordSettings)
{
    {
        // Only the input is given 720p50, the second raster of the list. Id 2 in the record
        // settings therefore shows that the lock carried the change over.
        InputArea f;
        f.context.settings.mIngest.mLockRaster = true;
        bc::ChannelSettings input = f.context.settings.mInput;
        input.SetRaster(QStringLiteral("720p50"));
        bool restart = false, changed = false;
        f.setup.ChangeInputSettings(input, restart, changed, false);
        EXPECT_EQ(f.context.settings.mInput.GetRasterId(), 2);
        EXPECT_EQ(f.context.settings.mRecord.GetRasterId(), 2);
    }
}

TEST(ClientCoreInput, WhileTheSettingsAreAppliedNoLostPreset)
{
    Changes f;
    bc::CoreSettings settings = f.core->GetCoreSettings();
    // In WhatAnInputChangeSends a raster change and an aspect change each lose the preset when
    // made alone. As part of a whole settings set they must not, and the set ends with a single
    // done signal.
    settings.mInput.SetRaster(QStringLiteral("720p50"));
    settings.mInput.mAspect = 4.0 / 3.0;
    QSignalSpy lost(f.core.get(), &ClientCore::SigLostPreset);
    QSignalSpy done(f.core.get(), &ClientCore::SigCoreSettingsChangedDone);
    f.core->OnChangeCoreSettings(settings);
    EXPECT_EQ(lost.count(), 0);
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(f.core->GetCoreSettings().mInput.GetRasterId(), 2);
}

TEST(ClientCoreInput, DetectionPrefersTheRasterOfTwiceTheSize)
{
    struct Case {
        int detected;
        int applied;
    };
    // The list holds 1080i50 as 1, 720p50 as 2 and 2160i50 as 3. Detecting 1 applies 3, since
    // 3840x2160 is twice 1920x1080. Detecting 2 stays at 2, because the list has no raster of
    // twice 1280x720.
    for (const Case& c : {Case{1, 3}, Case{2, 2}}) {
        // A new worker for each case, because a detection changes the input raster that the next
        // case would start from.
        Changes f({kEngineRaster1080i50, kEngineRaster720p50, k2160i50});
        f.Detects(c.detected);
        QSignalSpy detected(f.core.get(), &ClientCore::SigRasterDetected);
        f.core->OnAutoDetectRaster();
        // Has to stop the test on failure, since the next line reads the first signal.
        ASSERT_EQ(detected.count(), 1) << c.detected;
        EXPECT_EQ(detected.at(0).at(0).toInt(), c.applied);
        // The signal, the request to the input's jack and the stored settings must all name the
        // applied raster, not the detected one.
        EXPECT_TRUE(f.Has("jack=1,index=" + std::to_string(c.applied))) << c.detected;
        EXPECT_EQ(f.core->GetCoreSettings().mInput.GetRasterId(), c.applied);
    }
}

TEST(ClientCoreInput, NothingDetectedWarnsAndKeepsTheSettings)
{
    Changes f;
    f.Detects(-1);
    QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
    f.core->OnAutoDetectRaster();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(MessageText(messages, 0).toStdString(), "The input signal could not be auto detected.");
    // Id 1 is the 1080i50 the fixture chose, so the failed detection has left the input as it was.
    EXPECT_EQ(f.core->GetCoreSettings().mInput.GetRasterId(), 1);
}

TEST(ClientCoreInput, AudioFittingResetsARoutingThatLosesEveryOutput)
{
    channelareastest::Areas a;
    const bc::RecordSettings record;
    struct Case {
        std::uint32_t source;
        std::uint32_t clipMask;
        std::uint32_t result;
        int messages;
    };
    // The routing starts at 0xFF and keeps the outputs the source has: 0xFF with source 0x3 gives
    // 0x3, and with 0xF gives 0xF, even though the clip's mask is 0x3. With source 0x0 no output
    // is left, so the routing falls back to the clip's mask 0x3 and the message is shown.
    for (const Case& c : {Case{0x0, 0x3, 0x3, 1}, Case{0x3, 0x3, 0x3, 0}, Case{0xF, 0x3, 0xF, 0}}) {
        bc::ClipParameter clip;
        clip.mAudioChannelMask = static_cast<std::int32_t>(c.clipMask);
        clip.mAudioRouting.SetActiveOutputMask(0xFF);
        // The area is shared by the cases, but the spy is new for each, so the messages of one
        // case do not count in the next.
        QSignalSpy messages(&a.context.notices, &bc::ChannelNotices::SigMessage);
        a.setup.FitAudioChannels(clip, record, c.source);
        EXPECT_EQ(clip.mAudioRouting.GetActiveOutputMask(), c.result) << c.source;
        ASSERT_EQ(messages.count(), c.messages) << c.source;
        if (c.messages) {
            EXPECT_EQ(MessageText(messages, 0).toStdString(),
                      "Audio Routing overridden by file format restriction.\n Please restore routing after changing "
                      "back to less restrictive file formats.");
        }
    }
}

// ---- Mode and settings changes

TEST(ClientCoreChanges, EqualSettingsOnlyReapplyTheMode)
{
    Changes f;
    QemLog::Capture log;
    QSignalSpy lost(f.core.get(), &ClientCore::SigLostPreset);
    QSignalSpy done(f.core.get(), &ClientCore::SigCoreSettingsChangedDone);
    // The worker gets its own settings back, so no record differs. The done signal and the mode
    // step must still come, but neither a restart nor a reinit.
    f.core->OnChangeCoreSettings(f.core->GetCoreSettings());
    EXPECT_EQ(lost.count(), 0);
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(log.Has("OnChangeCoreSettings() Restart mOmek"));
    EXPECT_FALSE(log.Has("OnChangeCoreSettings() Reinit mOmek"));
    EXPECT_TRUE(log.Has("OnChangeMode()"));
    EXPECT_EQ(f.Words({"jacksetraster", "audioinput", "#COMMAND=stop"}), std::vector<std::string>{});
}

// What the settings area tells goes out as the worker's own notices: the
// MOS record and the display aspect of a settings set, the mode change, and
// the preset lost by a single change.
TEST(ClientCoreChanges, TheWorkerRelaysItsSettingsAreasNotices)
{
    Changes f;
    // QSignalSpy keeps signal arguments as variants, so the type is registered before the spy on
    // SigMOSSettingsChanged is made.
    qRegisterMetaType<bc::MOSSettings>("bc::MOSSettings");
    bc::CoreSettings settings = f.core->GetCoreSettings();
    settings.mMos.mAddr = QStringLiteral("127.0.0.1");
    settings.mRecord.mAspect = 4.0 / 3.0;
    QSignalSpy mos(f.core.get(), &ClientCore::SigMOSSettingsChanged);
    QSignalSpy aspect(f.core.get(), &ClientCore::SigAspectRatio);
    QSignalSpy mode(f.core.get(), &ClientCore::SigModeChanged);
    QSignalSpy lost(f.core.get(), &ClientCore::SigLostPreset);
    f.core->OnChangeCoreSettings(settings);
    EXPECT_EQ(mos.count(), 1);
    // The aspect may be told more than once during a settings set, so only a minimum is checked;
    // the MOS and mode notices must come exactly once.
    EXPECT_GE(aspect.count(), 1);
    EXPECT_EQ(mode.count(), 1);
    EXPECT_EQ(lost.count(), 0);
    // The same spy goes on counting. It stood at 0 after the whole set, so the 1 below belongs to
    // this single still change.
    bc::StillSettings still = settings.mStill;
    still.mClipMode += 1;
    f.core->OnChangeStillSettings(still);
    EXPECT_EQ(lost.count(), 1);
}

TEST(ClientCoreChanges, ChangedRecordsRestartOnce)
{
    Changes f;
    bc::CoreSettings settings = f.core->GetCoreSettings();
    settings.mZoom.mScaleFilterAperture += 1;
    settings.mNamePathOptions = bc::NamePathOptionsSettings();
    // Capturing starts after the connect, so only log lines of the change itself are counted.
    QemLog::Capture log;
    f.core->OnChangeCoreSettings(settings);
    const std::vector<std::string> texts = log.CoreTexts();
    // Counted rather than just searched for, so a second restart within the same call would fail
    // the test.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "OnChangeCoreSettings() Restart mOmek"), 1);
    EXPECT_EQ(f.core->GetCoreSettings().mZoom.mScaleFilterAperture, settings.mZoom.mScaleFilterAperture);
}

TEST(ClientCoreChanges, VdcpSlaveInListModeEndsInClipMode)
{
    Changes f;
    const uint mode = ClientCore::ModePlayOut | ClientCore::ModeSlave | ClientCore::ModeVdcp | ClientCore::ModeList;
    // Without an output path the slave role is refused with a message.
    QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
    // The same mode is requested twice. This first request lacks the output path and leaves the
    // worker out of the slave role.
    f.core->OnChangeMode(mode);
    EXPECT_FALSE(f.core->IsSlaveMode());
    ASSERT_GE(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).value<QemCore::MessageDialogHelper>().GetCaption(), "Slave mode not activated");

    // Set directly in the worker's settings, so the second OnChangeMode is the only change that
    // runs and the path is the only thing that differs from the first try.
    clientcoretest::WorkerState::Settings(*f.core).mVdcp.mOutputPath = QStringLiteral("D:/media/vdcp");
    f.core->OnChangeMode(mode);
    // The request asked for list mode, but the accepted VDCP slave ends in clip mode with the list
    // bit gone.
    EXPECT_TRUE(f.core->IsClipMode());
    EXPECT_FALSE(f.core->IsListMode());
    EXPECT_TRUE(f.core->IsSlaveMode());
    // The option now carries 1920 and 1080, where the master worker in LoopOnlySendsLoopAndAzt
    // sends zeros.
    EXPECT_TRUE(f.Has("#COMMAND=option aztx=1920,azty=1080,"));
}

TEST(ClientCoreChanges, ModeCorrections)
{
    // The bits in set must be on after the change and those in cleared must be off; bits in
    // neither are not checked. A set of 0 checks nothing, because masking with 0 always gives 0.
    struct Case {
        uint mode;
        uint set, cleared;
    };
    // For example, play-out with MOS control requested in clip mode must come out with the list
    // bit on and the clip bit off, while ingest simply loses MOS control.
    const std::vector<Case> cases = {
        {ClientCore::ModeIngest | ClientCore::ModeMosControl, 0, ClientCore::ModeMosControl},
        {ClientCore::ModePlayOut | ClientCore::ModeMosControl | ClientCore::ModeClip, ClientCore::ModeList,
         ClientCore::ModeClip},
        {ClientCore::ModePlayOut | ClientCore::ModeMosControl | ClientCore::ModeBetacard | ClientCore::ModeList, 0,
         ClientCore::ModeBetacard},
        {ClientCore::ModePlayOut | ClientCore::ModeTranscode | ClientCore::ModeVtrControl, ClientCore::ModeOstrelControl,
         ClientCore::ModeVtrControl},
    };
    for (const Case& c : cases) {
        EnsureApp();
        // This worker is never connected, so the corrections have to work on the mode bits without
        // an engine.
        ClientCore core;
        core.OnChangeMode(c.mode);
        EXPECT_EQ(core.GetMode() & c.set, c.set) << std::hex << c.mode;
        EXPECT_EQ(core.GetMode() & c.cleared, 0u) << std::hex << c.mode;
    }
}

TEST(ClientCoreChanges, LoopOnlySendsLoopAndAzt)
{
    Changes f;
    QemLog::Capture log;
    // The loop bit is added to the current mode, so nothing else differs. The whole request list
    // is compared, so any further request would fail the test.
    f.core->OnChangeMode(f.core->GetMode() | ClientCore::ModeLoop);
    EXPECT_EQ(f.Sent(), (std::vector<std::string>{"#COMMAND=loop 1",
                                                  "#COMMAND=option aztx=0,azty=0,aztaspectx=0,aztaspecty=0,aztmode=0"}));
    EXPECT_TRUE(log.HasPart("Mode changed: 0x"));
}

TEST(ClientCoreChanges, PlayoutToIngestWithANewSignalTellsOnce)
{
    Changes f;
    // The engine reports 720p50 while the input is set to 1080i50, so the switch to ingest finds a
    // different signal.
    f.Detects(2);
    QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
    f.core->OnChangeMode(ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeClip);
    EXPECT_TRUE(f.core->IsIngestMode());
    // The raster is told once (an ingest channel without a record path
    // also hears that it has none).
    QStringList rasterTexts;
    for (int i = 0; i < messages.count(); ++i)
        if (MessageText(messages, i).startsWith(QStringLiteral("Input signal automatically changed")))
            rasterTexts.append(MessageText(messages, i));
    // Comparing the whole list checks both the text and that it came once; a repeated message
    // would give a second entry.
    EXPECT_EQ(rasterTexts, QStringList{QStringLiteral("Input signal automatically changed to 720p50")});
    EXPECT_EQ(f.core->GetCoreSettings().mInput.GetRasterId(), 2);
}

TEST(ClientCoreChanges, SingleRecordSlots)
{
    // A restart is recognised by a stop request reaching the engine, and stateSignals counts
    // SigOutputSettingsChanged.
    struct Case {
        const char* name;
        std::function<void(ClientCore&)> call;
        bool restarts;
        int lostPresets, stateSignals;
    };
    // With its restart argument set, the play-out slot restarts even for equal settings, but loses
    // no preset. An equal still record does nothing, a changed one restarts, and changed in/out
    // points lose the preset and signal the outputs without a restart.
    const std::vector<Case> cases = {
        {"unchanged playout with restart",
         [](ClientCore& c) { c.OnChangePlayoutSettings(c.GetCoreSettings().mPlayout, true); }, true, 0, 0},
        {"unchanged still", [](ClientCore& c) { c.OnChangeStillSettings(c.GetCoreSettings().mStill); }, false, 0, 0},
        {"changed still",
         [](ClientCore& c) {
             bc::StillSettings still = c.GetCoreSettings().mStill;
             // Switches between two values, so the record differs from the current one whatever it
             // held before.
             still.mClipMode = still.mClipMode == 0 ? 1 : 0;
             c.OnChangeStillSettings(still);
         },
         true, 1, 1},
        {"changed in/out points without restart",
         [](ClientCore& c) {
             bc::InOutSettings inOut = c.GetCoreSettings().mInOut;
             inOut.mRecalcPoint = inOut.mRecalcPoint == 1 ? 0 : 1;
             c.OnChangeInOutSettings(inOut);
         },
         false, 1, 1},
    };
    for (const Case& c : cases) {
        // Each case gets a new worker, so the stop requests and signals belong to its one call.
        Changes f;
        QSignalSpy lost(f.core.get(), &ClientCore::SigLostPreset);
        QSignalSpy outputs(f.core.get(), &ClientCore::SigOutputSettingsChanged);
        c.call(*f.core);
        EXPECT_EQ(!f.Words({"#COMMAND=stop"}).empty(), c.restarts) << c.name;
        EXPECT_EQ(lost.count(), c.lostPresets) << c.name;
        EXPECT_EQ(outputs.count(), c.stateSignals) << c.name;
    }
}

TEST(ClientCoreChanges, ChannelNameAndGroupReachTheChannelStatus)
{
    Changes f;
    f.core->OnSetChannelName(QStringLiteral("Studio 1"));
    QemCore::ChannelStateGroupInfo group;
    group.type = QemCore::ChannelStateGroupInfo::None;
    f.core->OnSetGroupInfo(group);
    std::vector<std::string> values;
    // Keeps only the requests that carry the name or the group, so others sent along the way do
    // not matter.
    for (const std::string& request : f.Sent())
        if (request.find("sichannelname=") != std::string::npos || request.find("gitype=") != std::string::npos)
            values.push_back(request);
    // Stops the test unless there are exactly two, since both are read by index below: the name
    // first, then the group, in the order of the calls.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_NE(values[0].find("sichannelname=\"Studio 1\""), std::string::npos) << values[0];
    EXPECT_NE(values[1].find("gitype=\"none\""), std::string::npos) << values[1];
}

}  // namespace

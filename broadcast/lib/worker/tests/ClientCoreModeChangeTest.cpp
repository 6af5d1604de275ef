// The mode change and the settings changes that restart the engine or
// reopen the channel, through the worker's slots against the test engine on
// loopback: each sends the engine its step (the restart of the engine
// channel, the output, the loop, the sync, the rasters, the channel status
// values) and ends in the mode asked for; mode changes one after the other
// each send their own loop and azt options, and a restart's reload loads
// the channel's clip again.
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/common/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace modechangetest {

using namespace clientcoretest;

constexpr bc::Mode_t kClipPlayout = ClientCore::ModePlayOut | ClientCore::ModeMaster | ClientCore::ModeClip;
constexpr bc::Mode_t kClipIngest = ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeClip;
const std::string kStop = "#COMMAND=stop clearflow=";
const std::string kLoopOn = "#COMMAND=loop 1";
const std::string kLoopOff = "#COMMAND=loop 0";
const std::string kAztCleared = "#COMMAND=option aztx=0,azty=0,aztaspectx=0,aztaspecty=0,aztmode=0";

// A connected worker in clip play-out whose input and output run 1080i50;
// the requests and the mode change notices of a call.
struct Worker : Fixture {
    Worker()
    {
        channel.engine.SetRasterList({kEngineRaster1080i50, kEngineRaster720p50});
        bc::CoreSettings& s = Access::Settings(*core);
        s.mMode = kClipPlayout;
        s.mInput.SetRaster(QStringLiteral("1080i50"));
        s.mOutput.SetRaster(QStringLiteral("1080i50"));
        s.mPlayoutOutput = s.mOutput;
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        sleeps.clear();
    }
    // What call asked the engine, in order; modeSignals counts its
    // SigModeChanged.
    std::vector<std::string> Run(const std::function<void(ClientCore&)>& call, int* modeSignals = nullptr)
    {
        QSignalSpy modeChanged(core.get(), &ClientCore::SigModeChanged);
        const size_t mark = channel.Count();
        call(*core);
        if (modeSignals)
            *modeSignals = modeChanged.count();
        return channel.Since(mark);
    }
};

// A mode change and the request of its step that the engine is asked: the
// restart of the engine channel for a new mode word (with the reload, the
// play-out flags and the azt options after it), the switch to ingest
// (output, restart, input detection, record clip), and the loop alone.
TEST(ClientCoreModeChange, EachModeChangeAsksItsEngineStepAndEndsInItsMode)
{
    const struct {
        const char* name;
        std::string request;
        bc::Mode_t mode;
        bc::Mode_t set;  // bits the channel's mode ends with
    } cases[] = {
        {"multi-device flow restarts the engine channel", kStop, kClipPlayout | ClientCore::ModeMultiDeviceFlow,
         ClientCore::ModeMultiDeviceFlow},
        {"play-out to ingest", kStop, kClipIngest, ClientCore::ModeIngest},
        {"play-out to ingest, its output", "#COMMAND=effect videomainoutput,output=0", kClipIngest,
         ClientCore::ModeIngest},
        {"loop", kLoopOn, kClipPlayout | ClientCore::ModeLoop, ClientCore::ModeLoop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Worker w;
        const std::vector<std::string> requests = w.Run([&](ClientCore& core) { core.OnChangeMode(c.mode); });
        EXPECT_FALSE(Matching(requests, c.request).empty()) << testing::PrintToString(requests);
        EXPECT_EQ(w.core->GetMode() & c.set, c.set) << std::hex << w.core->GetMode();
    }
}

// The end of play under VTR control changes the mode again, which restarts
// the engine channel.
TEST(ClientCoreModeChange, TheEndOfPlayUnderVtrControlRestartsTheEngineChannel)
{
    Worker w;
    const std::vector<std::string> requests = w.Run([](ClientCore& core) {
        Access::Settings(core).mMode = kClipPlayout | ClientCore::ModeVtrControl;
        core.Omek().ApplySetup([&] {
            bc::EngineSetup setup = core.Omek().GetSetup();
            setup.mTranscodeMode = false;
            return setup;
        }());
        Access::SetRunning(core, true);
        core.OnPlayEnded();
    });
    EXPECT_FALSE(Matching(requests, kStop).empty()) << testing::PrintToString(requests);
}

// Two mode changes one after the other: the loop on, then off again. Each
// sends its loop and its azt options and tells its change once; the channel
// ends in the second one's mode.
TEST(ClientCoreModeChange, ModeChangesOneAfterTheOtherEachSendTheirSteps)
{
    Worker w;
    int modeSignals = 0;
    EXPECT_EQ(w.Run([](ClientCore& core) { core.OnChangeMode(kClipPlayout | ClientCore::ModeLoop); }, &modeSignals),
              (std::vector<std::string>{kLoopOn, kAztCleared}));
    EXPECT_EQ(modeSignals, 1);
    EXPECT_EQ(w.Run([](ClientCore& core) { core.OnChangeMode(kClipPlayout); }, &modeSignals),
              (std::vector<std::string>{kLoopOff, kAztCleared}));
    EXPECT_EQ(modeSignals, 1);
    EXPECT_EQ(w.core->GetMode() & ClientCore::ModeLoop, 0u) << std::hex << w.core->GetMode();
    EXPECT_EQ(w.core->GetMode() & kClipPlayout, kClipPlayout) << std::hex << w.core->GetMode();
}

// A mode change that restarts the engine channel loads the channel's clip
// again (the engine channel's set-up, the idle thread and the reload each
// send the timeline offset); a loop switched on after it sends its loop and
// azt options alone, and the channel ends in both modes.
TEST(ClientCoreModeChange, ARestartReloadsTheChannelAndALaterChangeAddsItsOwn)
{
    const bc::Mode_t flow = kClipPlayout | ClientCore::ModeMultiDeviceFlow;
    Worker w;
    int modeSignals = 0;
    const std::vector<std::string> restart = w.Run([&](ClientCore& core) { core.OnChangeMode(flow); }, &modeSignals);
    EXPECT_GE(Matching(restart, "#COMMAND=option tloffset=").size(), 3u)
        << "the set-up's, the idle thread's and the reload's";
    EXPECT_EQ(modeSignals, 1);
    const std::vector<std::string> loop =
        w.Run([&](ClientCore& core) { core.OnChangeMode(flow | ClientCore::ModeLoop); }, &modeSignals);
    EXPECT_EQ(Matching(loop, "#COMMAND=loop "), std::vector<std::string>{kLoopOn});
    EXPECT_EQ(Matching(loop, "aztx="), std::vector<std::string>{kAztCleared});
    EXPECT_EQ(modeSignals, 1);
    EXPECT_EQ(w.core->GetMode() & (flow | ClientCore::ModeLoop), flow | ClientCore::ModeLoop)
        << std::hex << w.core->GetMode();
}

// ---- Settings changes that restart the engine and reopen the channel

TEST(ClientCoreModeChange, SettingsChangesThatReopenAskTheirEngineStep)
{
    const struct {
        const char* name;
        std::string request;
        std::function<void(ClientCore&)> call;
    } cases[] = {
        {"still settings restart", kStop,
         [](ClientCore& core) {
             bc::StillSettings still = core.GetCoreSettings().mStill;
             still.mClipMode = still.mClipMode == 0 ? 1 : 0;
             core.OnChangeStillSettings(still);
         }},
        {"sync settings", "#COMMAND=effect videosync,jack=0,mode=1",
         [](ClientCore& core) {
             bc::SyncSettings sync;
             sync.mVideoSync = 1;
             core.OnChangeSyncSettings(sync, false);
         }},
        {"sync settings restart", kStop,
         [](ClientCore& core) {
             bc::SyncSettings sync;
             sync.mVideoSync = 1;
             core.OnChangeSyncSettings(sync, false);
         }},
        {"output raster", "#COMMAND=effect jacksetraster,jack=0,index=2",
         [](ClientCore& core) {
             // An output that does not follow the input.
             bc::ChannelSettings output = core.GetCoreSettings().mOutput;
             output.mLock = false;
             output.SetRaster(QStringLiteral("720p50"));
             core.OnChangeOutputSettings(output);
         }},
        {"input raster", "#COMMAND=effect jacksetraster,jack=1,index=2",
         [](ClientCore& core) {
             bc::ChannelSettings input = core.GetCoreSettings().mInput;
             input.SetRaster(QStringLiteral("720p50"));
             core.OnChangeInputSettings(input);
         }},
        {"core settings with a new input raster", "#COMMAND=effect jacksetraster,jack=1,index=2",
         [](ClientCore& core) {
             bc::CoreSettings settings = core.GetCoreSettings();
             settings.mInput.SetRaster(QStringLiteral("720p50"));
             core.OnChangeCoreSettings(settings);
         }},
        {"VDCP settings set the engine channel up again", kStop,
         [](ClientCore& core) {
             bc::VDCPSettings vdcp = core.GetCoreSettings().mVdcp;
             vdcp.mOutputPath = QStringLiteral("D:/media/vdcp");
             core.OnChangeVDCPSettings(vdcp);
         }},
        {"core settings with a new zoom", kStop,
         [](ClientCore& core) {
             bc::CoreSettings settings = core.GetCoreSettings();
             settings.mZoom.mScaleFilterAperture += 1;
             core.OnChangeCoreSettings(settings);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Worker w;
        const std::vector<std::string> requests = w.Run(c.call);
        EXPECT_FALSE(Matching(requests, c.request).empty()) << testing::PrintToString(requests);
    }
}

// The channel name goes to the engine's channel status once.
TEST(ClientCoreModeChange, TheChannelNameGoesToTheChannelStatusOnce)
{
    Worker w;
    const std::vector<std::string> requests =
        w.Run([](ClientCore& core) { core.OnSetChannelName(QStringLiteral("Studio 1")); });
    EXPECT_EQ(Matching(requests, "sichannelname=").size(), 1u) << testing::PrintToString(requests);
}

}  // namespace modechangetest

// The settings area of a channel on a context of its own, without a
// worker: the mode word steps, the input raster a slave saves and gives
// back, and a complete settings set taken over, against the test engine on
// loopback.
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "omek/client/OmekClient.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace setupareatest {

using namespace bc::ChannelMode;
using bc::Mode_t;
using clientcoretest::EnsureApp;

const char* const kRaster1080i50 =
    "name=\"1080i50\",group=\"HD\",description=\"1080i\",index=1,width=1920,height=1080,paspect=1,fps=25,sps=48000,"
    "fmode=2,fdominance=1,type=3,processing=1,yuvonly_display=0,yuvonly_record=0,overlay=1,allowed=1,dvi=0,"
    "dvirec=0,duallink=1";
const char* const kRaster720p50 =
    "name=\"720p50\",group=\"HD\",description=\"720p\",index=2,width=1280,height=720,paspect=1,fps=50,sps=48000,"
    "fmode=1,fdominance=0,type=3,processing=1,yuvonly_display=0,yuvonly_record=0,overlay=1,allowed=1,dvi=0,dvirec=0";

// The settings area (and the recorder it asks) on a play-out context in
// clip mode; connected, the context's engine is the test engine, its input
// runs inputRaster and its output 1080i50. Waits are recorded.
struct Area {
    qemtest::TestEngine engine;
    bc::ChannelContext context;
    bc::ChannelRecorder recorder{context};
    bc::ChannelSetup setup{context, recorder};
    std::vector<int> sleeps;

    explicit Area(bool connect, const char* inputRaster = "1080i50")
    {
        EnsureApp();
        qRegisterMetaType<bc::MOSSettings>("bc::MOSSettings");
        context.sleep = [this](int ms) { sleeps.push_back(ms); };
        context.settings.mMode = bc::ChannelContext::EffectiveMode(PlayOut | Master | Clip);
        if (!connect)
            return;
        engine.SetRasterList({kRaster1080i50, kRaster720p50});
        // An idle channel: the disconnect at the end waits for nothing.
        engine.SetReply("#COMMAND=state", {"1 0 25 -1"});
        EXPECT_TRUE(engine.StartTcp());
        context.omek.SetUserNameSource([] { return std::string("operator"); });
        EXPECT_TRUE(context.omek.Connect(QString::fromStdString(engine.TcpAddress())));
        EXPECT_TRUE(context.omek.WithClient([&](OmekClient& c) { return c.GetRasterList(context.rasterList); }));
        for (bc::ChannelSettings* side : {&context.settings.mInput, &context.settings.mOutput})
            side->SetRasterList(context.rasterList);
        context.settings.mInput.SetRaster(QString::fromLatin1(inputRaster));
        context.settings.mOutput.SetRaster(QStringLiteral("1080i50"));
    }
    // The requests the engine received that contain part.
    std::vector<std::string> Requests(const std::string& part)
    {
        std::vector<std::string> found;
        for (const std::string& request : engine.Requests())
            if (request.find(part) != std::string::npos)
                found.push_back(request);
        return found;
    }
};

TEST(ChannelSetup, ModeWordSteps)
{
    struct Case {
        const char* name;
        Mode_t mode;
        bool initialSetup;
        Mode_t set, clear;
        bool direction, list, editMode;
        int messages;
    };
    const std::vector<Case> cases = {
        {"ingest drops MOS control", Ingest | MosControl, false, Ingest, MosControl | PlayOut, true, false, false, 0},
        {"MOS control plays a list", PlayOut | MosControl | Clip, false, MosControl | List, Clip, false, true, false, 0},
        {"transcode leaves VTR control", Transcode | VtrControl, false, Transcode | OstrelControl, VtrControl, true,
         false, false, 0},
        {"no slave without an engine", PlayOut | Slave, false, Master, Slave, false, false, false, 1},
        {"VTR auto edit play-out drops Betacard", PlayOut | VtrControl | AutoEdit | Betacard, false,
         VtrControl | AutoEdit, Betacard | Manual, false, false, true, 0},
        {"the first set-up takes the OSTREL control", PlayOut | VtrControl | AutoEdit | Betacard, true,
         OstrelControl | Betacard, VtrControl, false, true, true, 0},
    };
    for (const Case& c : cases) {
        Area f(false);
        QSignalSpy messages(&f.context.notices, &bc::ChannelNotices::SigMessage);
        const Mode_t old = f.context.GetMode();
        f.setup.ResolveModeWord(c.mode, old, 0);
        const bc::ChannelSetup::ModeChange change = f.setup.CompareModeWords(old, c.initialSetup, false);
        const Mode_t mode = f.context.settings.mMode;
        EXPECT_EQ(mode & c.set, c.set) << c.name;
        EXPECT_EQ(mode & c.clear, 0u) << c.name;
        EXPECT_EQ(change.old, old) << c.name;
        EXPECT_EQ(change.direction, c.direction) << c.name;
        EXPECT_EQ(change.list, c.list) << c.name;
        EXPECT_EQ(change.editMode, c.editMode) << c.name;
        EXPECT_FALSE(change.remoteRole) << c.name;
        EXPECT_FALSE(change.restartChannel) << c.name;
        EXPECT_EQ(change.reload, c.initialSetup || c.list) << c.name;
        EXPECT_EQ(messages.count(), c.messages) << c.name;
    }
}

TEST(ChannelSetup, OnlyTheMosProtocolKeepsMosControlInSlaveMode)
{
    for (int protocol : {0, 1, 2}) {
        Area f(false);
        f.context.settings.mMode = bc::ChannelContext::EffectiveMode(PlayOut | Slave | MosControl | List);
        f.setup.CorrectModeWord(f.context.GetMode(), protocol);
        EXPECT_EQ(f.context.IsMosControlMode(), protocol == 1) << protocol;
        EXPECT_TRUE(f.context.IsSlaveMode()) << protocol;
    }
}

// A slave's input follows the output's raster; the input raster it had
// comes back when the channel is master again.
TEST(ChannelSetup, ASlaveSavesTheInputRasterAndGivesItBack)
{
    Area f(true, "720p50");
    ASSERT_EQ(f.context.settings.mInput.GetRasterId(), 2);
    const auto step = [&f](Mode_t mode) {
        const Mode_t old = f.context.GetMode();
        f.setup.ResolveModeWord(mode, old, 0);
        const bc::ChannelSetup::ModeChange change = f.setup.CompareModeWords(old, false, false);
        EXPECT_TRUE(change.remoteRole);
        EXPECT_TRUE(change.restartChannel);
        f.setup.ApplyRemoteRoleChange(change);
    };
    f.recorder.SetSlaveRecPreset(4);
    step(PlayOut | Slave);
    EXPECT_TRUE(f.context.IsSlaveMode());
    EXPECT_EQ(f.setup.GetSavedInputRaster(), 2);
    EXPECT_EQ(f.context.settings.mInput.GetRasterId(), 1);
    EXPECT_EQ(f.recorder.GetSlaveRecPreset(), -1);
    EXPECT_EQ(f.Requests("jack=1,index=").size(), 1u);
    EXPECT_EQ(f.Requests("jack=1,index=1").size(), 1u);

    step(PlayOut | Master);
    EXPECT_FALSE(f.context.IsSlaveMode());
    EXPECT_EQ(f.setup.GetSavedInputRaster(), -1);
    EXPECT_EQ(f.context.settings.mInput.GetRasterId(), 2);
    EXPECT_EQ(f.Requests("jack=1,index=2").size(), 1u);
}

// A preset goes in as one set: no lost preset, one MOS notice, the engine
// restarted once; the same set again changes nothing. A single change after
// it loses the preset.
TEST(ChannelSetup, ASettingsSetIsTakenOverOnce)
{
    Area f(true);
    bc::CoreSettings next = f.context.settings;
    next.mOutput.mLock = false;  // the output does not follow the input
    next.mOutput.SetRaster(QStringLiteral("720p50"));
    next.mMos.mAddr = QStringLiteral("127.0.0.1");
    QSignalSpy lost(&f.context.notices, &bc::ChannelNotices::SigLostPreset);
    QSignalSpy mos(&f.context.notices, &bc::ChannelNotices::SigMOSSettingsChanged);
    f.setup.SetApplyingSettings(true);
    bool reload = false;
    EXPECT_TRUE(f.setup.ApplyCoreSettings(next, false, reload));
    EXPECT_TRUE(reload);
    EXPECT_EQ(f.context.settings.mOutput.GetRasterId(), 2);
    EXPECT_EQ(f.Requests("jack=0,index=2").size(), 1u);
    EXPECT_EQ(lost.count(), 0);
    EXPECT_EQ(mos.count(), 1);
    EXPECT_EQ(f.context.settings.mMos.mAddr, QStringLiteral("127.0.0.1"));

    const size_t requests = f.engine.Requests().size();
    reload = false;
    const bc::CoreSettings same = f.context.settings;
    EXPECT_FALSE(f.setup.ApplyCoreSettings(same, false, reload));
    EXPECT_FALSE(reload);
    EXPECT_EQ(f.engine.Requests().size(), requests);
    f.setup.SetApplyingSettings(false);

    bc::StillSettings still = f.context.settings.mStill;
    still.mClipMode = still.mClipMode + 1;
    bool restart = false;
    EXPECT_TRUE(f.setup.ChangeStillSettings(still, restart));
    EXPECT_TRUE(restart);
    EXPECT_EQ(lost.count(), 1);
}

}  // namespace setupareatest

// The engine command layer: connecting and disconnecting, the connection
// guard, run control and the driver-version check, against the test engine.
#include "testing/channel/OmekConnectionSupport.h"

#include "broadcast/lib/values/ClipParameter.h"
#include "omek/client/OmekClient.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/vastrelon/Utilities.h"
#include "testing/common/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unistd.h>

namespace {

using omektest::Channel;
using omektest::Nul;

// The whole conversation of a connect in record mode (the channel worker's
// defaults): versions, identification, the set-up with its black
// placeholder slot, the VTR emulation and start effects, the versions
// again; then the disconnect.
TEST(OmekConnect, ConnectAndDisconnectSendTheWholeSequence)
{
    Channel c;
    const std::string host = vastrelon::Utilities::GetHostName();
    ASSERT_TRUE(c.Connect());
    const std::vector<std::string> expected = {
        "#COMMAND=version",
        "#COMMAND=server ident.ip=127.0.0.1,ident.system=" + host + ",ident.user=operator",
        "#COMMAND=stop clearflow=2",
        "#COMMAND=option drops=0",
        "#COMMAND=getglobalbufferzonesize",
        "#COMMAND=option audiomegs=90",
        "#COMMAND=option buffermegs0=0",
        "#COMMAND=option buffermegs1=0",
        "#COMMAND=option buffermegs2=0",
        "#COMMAND=option buffermegs3=0",
        "#COMMAND=option limitmegs=68",
        "#COMMAND=option flowmultidevice=0",
        "#COMMAND=option flowmode=0",
        "#COMMAND=option slave=0",
        "#COMMAND=option minframe=0",
        "#COMMAND=option dropframetc=0",
        "#COMMAND=option dummyrecord=1",
        "#COMMAND=option drops=0",
        "#COMMAND=option autocleardrops=0",
        "#COMMAND=option audioscrub=0",
        "#COMMAND=option vfade=5.000",
        "#COMMAND=option swrendermaxmemory=1073741824",
        "#COMMAND=option swrenderutilization=0.2",
        "#COMMAND=option flowdisplaylag=7",
        "#COMMAND=option filethreads=1",
        "#COMMAND=option vdcp=0",
        "#COMMAND=option chunkmode=0",
        "#COMMAND=stop clearflow=0",
        "#COMMAND=option drops=0",
        "#COMMAND=option dropframetc=0",
        "#COMMAND=option tloffset=0",
        "#COMMAND=slot 0",
        "#COMMAND=close",
        Nul("#COMMAND=create"),
        "#COMMAND=framerate 30",
        "\"*+*+CaptureDummyClip+*+*\",type=black,pixel=2,fps=30.0,count=2147483647",
        "**\"lastlayer\"",
        "**\"eechannels\",channels=-1",
        "#COMMAND=framerate 48000",
        "#COMMAND=option audiofudgefactor=1",
        "\"audio.mute\",audio=1,type=mute,zero=1,frequency=48000,start=0,count=1,speed=1",
        "**\"volume\",chan0=0,vol=-145.0",
        "#COMMAND=option audiomixerforpeakmeter=[chan0\\0750\\054vol\\075-145.0]",
        "#COMMAND=slot 0",
        "#COMMAND=speed 0",
        "#COMMAND=activate 0",
        Nul("#COMMAND=record"),
        "#COMMAND=state",
        "#COMMAND=effect timedoperation,timed=1",
        "#COMMAND=state",
        "#COMMAND=state",
        "#COMMAND=effect vtremulationmultidevicemaster,enable=0",
        "#COMMAND=effect vtremulationmultideviceslave,enable=0",
        "#COMMAND=effect vtremulationtimecodechase,chase=0",
        "#COMMAND=effect vtremulationtimecodechaseoffset,offset=0",
        "#COMMAND=effect vtremulationeditlag,editlag=7",
        "#COMMAND=effect vtreditlag,editlag=7",
        "#COMMAND=effect vdcpnotimecodedelay,enable=0",
        "#COMMAND=effect vdcpstilloncue,enable=0",
        "#COMMAND=effect vtrportmodea,mode=16",
        "#COMMAND=effect vtrportmodeb,mode=16",
        "#COMMAND=getoption rib",
        "#COMMAND=effect vtrportmodea,mode=35",
        "#COMMAND=effect vtremulationlocal,local=1",
        "#COMMAND=effect vtremulationframerate,framerate=30,dropframe=0,frametc=1",
        "#COMMAND=effect vtremulationminframe,minframe=0",
        "#COMMAND=effect vtremulationmaxframe,maxframe=2147483647",
        "#COMMAND=effect videovitcline,line=255",
        "#COMMAND=effect vtremulationprerollrange,range=0",
        "#COMMAND=option fieldjog=0",
        "#COMMAND=effect vtremulationstilldisplaymode,mode=0",
        "#COMMAND=effect videostilldisplaymode,stilldisplaymode=0",
        "#COMMAND=state",
        "#COMMAND=effect timedoperation,timed=1",
        "#COMMAND=version",
    };
    EXPECT_EQ(c.engine.Requests(), expected);
    EXPECT_TRUE(c.omek.IsEngineReady());
    EXPECT_EQ(c.omek.GetServerVersion(), 0x04020011u);
    EXPECT_EQ(c.omek.GetDriverVersion(), 0x03010205u);
    EXPECT_EQ(c.omek.GetFlowDisplayLag(), 12);
    EXPECT_EQ(c.omek.GetFileThreads(), 4);
    EXPECT_EQ(c.omek.GetServerAddress().ToString(), "127.0.0.1");
    EXPECT_EQ(c.omek.GetServerAddress().Port(), c.engine.Port());

    const size_t before = c.Count();
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mSlot = 3; });
    c.omek.mActiveSlot = 2;
    EXPECT_TRUE(c.omek.Disconnect());
    // "bye" has no reply: wait until the engine has read it.
    EXPECT_TRUE(qemtest::WaitUntil([&] { return c.Count() == before + 4; }));
    EXPECT_EQ(c.Since(before), (std::vector<std::string>{"#COMMAND=stop clearflow=0", "#COMMAND=option drops=0",
                                                          "#COMMAND=state", "#COMMAND=bye"}));
    EXPECT_EQ(c.omek.GetOmekClient(), nullptr);
    EXPECT_EQ(c.omek.GetSetup().mSlot, 0);
    EXPECT_EQ(c.omek.GetActiveSlot(), 0);
    EXPECT_EQ(c.omek.GetServerVersion(), 0u);
    EXPECT_FALSE(c.omek.IsEngineReady());
    EXPECT_TRUE(c.engine.UnmatchedRequests().empty());
}

TEST(OmekConnect, ConnectTwiceReusesTheClientAndRepeatsTheSetUp)
{
    Channel c;
    ASSERT_TRUE(c.Connect());
    OmekClient* client = c.omek.GetOmekClient();
    const size_t first = c.Count();
    ASSERT_TRUE(c.Connect());
    EXPECT_EQ(c.omek.GetOmekClient(), client);
    const std::vector<std::string> again = c.Since(first);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front(), "#COMMAND=version");
    EXPECT_EQ(again[1].rfind("#COMMAND=server ident.ip=", 0), 0u);
    EXPECT_EQ(again.back(), "#COMMAND=version");
    EXPECT_EQ(again.size(), first);
}

TEST(OmekConnect, UnreadableUserNameFailsTheConnectWithItsReason)
{
    Channel c;
    QemLog::Capture log;
    c.omek.SetUserNameSource([]() -> std::string {
        throw std::runtime_error("Retrieval of current user name failed: no entry");
    });
    EXPECT_FALSE(c.Connect());
    EXPECT_EQ(c.omek.GetOmekClient(), nullptr);
    EXPECT_TRUE(log.HasPart("Retrieval of current user name failed: no entry"));
    // Nothing but the version query went out: no identification, no set-up.
    EXPECT_TRUE(qemtest::WaitUntil([&] { return c.Count() == 2; }));
    EXPECT_EQ(c.engine.Requests(), (std::vector<std::string>{"#COMMAND=version", "#COMMAND=bye"}));
}

TEST(OmekConnect, EngineThatNeverStopsMakesDisconnectWaitAboutThreeSeconds)
{
    Channel c;
    ASSERT_TRUE(c.Connect());
    c.Pin(3);
    const size_t before = c.Count();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.omek.Disconnect());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LT(waited, std::chrono::seconds(15));
    EXPECT_EQ(c.omek.GetOmekClient(), nullptr);
    const std::vector<std::string> sent = c.Since(before);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "#COMMAND=state"), 60);
}

TEST(OmekConnect, DisconnectWithoutClientResetsAndSucceeds)
{
    omektest::StagedConnection omek;
    omektest::ChangeSetup(omek, [&](bc::EngineSetup& s) {
        s.mSlot = 4;
        s.mFrameRate = 25.0;
        s.mTransformMode = true;
    });
    omek.mVtrMaxFrame = 10;
    EXPECT_TRUE(omek.Disconnect());
    EXPECT_EQ(omek.GetSetup().mSlot, 0);
    EXPECT_EQ(omek.GetSetup().mFrameRate, 30.0);
    EXPECT_FALSE(omek.GetSetup().mTransformMode);
    EXPECT_EQ(omek.GetVtrMaxFrame(), 2147483647);
}

// Every guarded call fails quietly and sends nothing before the connect
// and after the transport failed.
TEST(OmekConnect, GuardedCallsSendNothingWithoutAValidTransport)
{
    const std::vector<std::pair<const char*, std::function<bool(bc::OmekConnection&)>>> calls = {
        {"Effect", [](bc::OmekConnection& o) { return o.Effect("lastlayer", ""); }},
        {"AsyncEffect", [](bc::OmekConnection& o) { return o.AsyncEffect("videosync", "jack=0,mode=1"); }},
        {"SendOption", [](bc::OmekConnection& o) { return o.SendOption("drops", 0); }},
        {"Start", [](bc::OmekConnection& o) { return o.Start(); }},
        {"Stop", [](bc::OmekConnection& o) { return o.Stop(); }},
        {"Restart", [](bc::OmekConnection& o) { return o.Restart(); }},
        {"SetupEngine", [](bc::OmekConnection& o) { return o.SetupEngine(); }},
        {"WaitForEngineRunning", [](bc::OmekConnection& o) { return o.WaitForEngineRunning(); }},
        {"GetRaster", [](bc::OmekConnection& o) { return o.GetRaster(0) != -1; }},
        {"GetFrameDiskSize", [](bc::OmekConnection& o) { return o.GetFrameDiskSize("uyvy", 8, 8, "") != 0; }},
        {"VtrRawCommand", [](bc::OmekConnection& o) { return o.VtrRawCommand(0x201); }},
        {"RunSlot", [](bc::OmekConnection& o) { return o.RunSlot(1, 1.0); }},
        {"ClipQuery", [](bc::OmekConnection& o) {
             bc::ClipParameter clip;
             return o.ClipQuery(clip, false, false);
         }},
        // (Without an answer the channel's state is the default one.)
        {"GetChannelState",
         [](bc::OmekConnection& o) { return o.GetChannelState().state != QemCore::ChannelState().state; }},
        {"SendChannelStateClientValues",
         [](bc::OmekConnection& o) { return o.SendChannelStateClientValues("ciuser=\"x\""); }},
    };
    Channel c;
    QemLog::Capture log;
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        EXPECT_FALSE(call.second(c.omek));
    }
    EXPECT_TRUE(c.engine.Requests().empty());

    ASSERT_TRUE(c.Connect());
    // A reply that never came within the time-out closes the transport;
    // none of the calls opens a new connection (the engine answers again,
    // and would take one).
    c.omek.GetOmekClient()->SetReceiveTimeout(200);
    c.engine.StallReplies(true);
    EXPECT_FALSE(c.omek.SendOption("drops", 0));
    ASSERT_FALSE(c.omek.IsConnected());
    c.engine.StallReplies(false);
    const size_t before = c.Count();
    const int sessions = c.engine.Connections();
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        EXPECT_FALSE(call.second(c.omek));
    }
    EXPECT_EQ(c.Count(), before);
    EXPECT_EQ(c.engine.Connections(), sessions);
    EXPECT_FALSE(c.omek.IsConnected());
}

TEST(OmekConnect, ServerAddressForms)
{
    const struct {
        const char* address;
        const char* host;
        int port;
    } cases[] = {
        {"tcp:10.1.2.3:4712", "10.1.2.3", 4712}, {"tcp:10.1.2.3:0", "10.1.2.3", 4711},
        {"tcp:10.1.2.3", "10.1.2.3", 4711},      {"udp:10.0.0.9:65536", "10.0.0.9", 4711},
        {"sdp:10.0.0.9:5000", "10.0.0.9", 5000}, {"pipe://./pipe/omek", "", 0},
    };
    bc::OmekConnection omek;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        omek.SetServerAddress(c.address);
        EXPECT_EQ(omek.GetServerAddress().Port(), c.port);
        if (*c.host)
            EXPECT_EQ(omek.GetServerAddress().ToString(), c.host);
        else
            EXPECT_EQ(omek.GetServerAddress().ToString(), "0.0.0.0");
    }
}

TEST(OmekConnect, ConnectsOverThePipeToo)
{
    qemtest::TestEngine engine;
    ASSERT_TRUE(engine.StartPipe("omekconnection-" + std::to_string(::getpid())));
    bc::OmekConnection omek;
    omek.SetUserNameSource([] { return std::string("operator"); });
    engine.SetReply("#COMMAND=state", {"1"});
    EXPECT_TRUE(omek.Connect(QString::fromStdString(engine.PipeAddress())));
    EXPECT_EQ(omek.GetServerAddress().Port(), 0);
    EXPECT_TRUE(omek.Disconnect());
}

// Driver warning: only for differing versions, and never while
// VRELNOWARNINGS is set, even to an empty value.
TEST(OmekConnect, DriverVersionWarning)
{
    const struct {
        std::uint32_t driver, qemdrv;
        std::optional<std::string> env;
        bool warns;
    } cases[] = {
        {0x03030000, 0x03030000, std::nullopt, false},
        {0x03010205, 0x03030000, std::nullopt, true},
        {0x03010205, 0x03030000, std::string(), false},
        {0x03010205, 0, std::string("1"), false},
    };
    for (const auto& c : cases) {
        qemtest::ScopedEnv env("VRELNOWARNINGS", c.env);
        omektest::StagedConnection omek;
        omek.mDriverVersion = c.driver;
        omek.mQemDrvVersion = c.qemdrv;
        std::vector<QemCore::MessageDialogHelper> messages;
        QObject::connect(&omek, &bc::OmekConnection::SigMessage,
                         [&](const QemCore::MessageDialogHelper& m) { messages.push_back(m); });
        omek.CheckDriverVersion();
        ASSERT_EQ(messages.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_EQ(messages[0].GetType(), 2);
            EXPECT_EQ(messages[0].GetCaption(), "Warning");
            EXPECT_EQ(messages[0].GetText(),
                      "Video Server is using an incompatible driver version.\nPlease install version 3.3.0.0");
            EXPECT_EQ(messages[0].GetButton0(), 1);
            EXPECT_EQ(messages[0].GetButton1(), 0);
        }
    }
}

TEST(OmekRunControl, StartStopAndRestartFollowTheModes)
{
    Channel c;
    ASSERT_TRUE(c.Connect());
    struct Case {
        const char* name;
        bool record, transcode, slave, flow;
        std::function<bool(bc::OmekConnection&)> call;
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases = {
        {"record start of a slave", true, false, true, false, [](bc::OmekConnection& o) { return o.Start(); },
         {Nul("#COMMAND=record"), "#COMMAND=state", "#COMMAND=effect timedoperation,timed=1"}},
        {"playout start", false, false, false, false, [](bc::OmekConnection& o) { return o.Start(); },
         {Nul("#COMMAND=play"), "#COMMAND=state", "#COMMAND=effect timedoperation,timed=1"}},
        {"transcode start", false, true, false, false, [](bc::OmekConnection& o) { return o.Start(); },
         {Nul("#COMMAND=record"), "#COMMAND=state", "#COMMAND=effect timedoperation,timed=1"}},
        {"stop in flow mode", false, false, false, true, [](bc::OmekConnection& o) { return o.Stop(); },
         {"#COMMAND=stop clearflow=2", "#COMMAND=option drops=0"}},
        {"stop of a slave: VTR stop first", false, false, true, false, [](bc::OmekConnection& o) { return o.Stop(); },
         {"#COMMAND=state", "#COMMAND=effect vtrrawcmd,command=[32,0,32]", "#COMMAND=query vtrrawreply",
          "#COMMAND=stop clearflow=0", "#COMMAND=option drops=0"}},
        {"restart without position", false, false, false, false, [](bc::OmekConnection& o) { return o.Restart(); },
         {"#COMMAND=stop clearflow=0", "#COMMAND=option drops=0", Nul("#COMMAND=play"), "#COMMAND=state",
          "#COMMAND=effect timedoperation,timed=1"}},
        {"restart at 12", true, true, false, false, [](bc::OmekConnection& o) { return o.Restart(12); },
         {"#COMMAND=stop clearflow=0", "#COMMAND=option drops=0", "#COMMAND=option audioscrub=0",
          "#COMMAND=goto frame=12.000000,field=0", Nul("#COMMAND=record"), "#COMMAND=state",
          "#COMMAND=effect timedoperation,timed=1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) {
            s.mRecordMode = k.record;
            s.mTranscodeMode = k.transcode;
            s.mSlaveMode = k.slave;
            s.mFlowMode = k.flow;
        });
        c.state = 3;  // a slave's stop waits for the engine to run
        const size_t before = c.Count();
        EXPECT_TRUE(k.call(c.omek));
        EXPECT_EQ(c.Since(before), k.sent);
    }
    EXPECT_TRUE(c.engine.UnmatchedRequests().empty());
}

TEST(OmekRunControl, StopEmptiesTheFlowPlaylistEvenWhenRefused)
{
    Channel c;
    ASSERT_TRUE(c.Connect());
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mFlowMode = true; });
    c.omek.mFlowPlaylist.AppendItem(bc::ClipParameter(), false);
    c.engine.SetError("#COMMAND=stop clearflow=2", " refused");
    EXPECT_FALSE(c.omek.Stop());
    EXPECT_EQ(c.omek.GetFlowPlaylist().GetCount(), 0);
    c.Pin(1);
}

// The black placeholder in playout goes to frame 0 once it runs; in record
// mode it does not.
TEST(OmekRunControl, DummyThreadGoesToFrameZeroOnlyInPlayout)
{
    for (const bool record : {false, true}) {
        SCOPED_TRACE(record ? "record" : "playout");
        Channel c;
        ASSERT_TRUE(c.Connect());
        omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mRecordMode = record; s.mTranscodeMode = record; });
        const size_t before = c.Count();
        EXPECT_TRUE(c.omek.DummyThread(2, true));
        const std::vector<std::string> sent = c.Since(before);
        const bool wentToZero = !sent.empty() && sent.back() == "#COMMAND=goto frame=0.000000,field=0";
        EXPECT_EQ(wentToZero, !record);
        EXPECT_NE(std::find(sent.begin(), sent.end(), "#COMMAND=activate 2"), sent.end());
    }
}

TEST(OmekRunControl, WaitForEngineRunningPollsWhileStarting)
{
    Channel c;
    ASSERT_TRUE(c.Connect());
    std::atomic<int> polls{0};
    c.engine.SetCommand("#COMMAND=state", [&](qemtest::EngineSession& session, const std::string&) {
        session.Reply({++polls < 3 ? "2" : "4"});
    });
    EXPECT_TRUE(c.omek.WaitForEngineRunning());
    EXPECT_EQ(polls, 3);
    c.engine.SetReply("#COMMAND=state", {"6"});
    EXPECT_TRUE(c.omek.IsEngineFinished());
    c.engine.SetReply("#COMMAND=state", {"1"});
    EXPECT_FALSE(c.omek.WaitForEngineRunning());
    EXPECT_FALSE(c.omek.IsEngineFinished());
}

TEST(OmekConnect, ChannelStateClientValuesNeedAClient)
{
    bc::OmekConnection omek;
    QemLog::Capture log;
    EXPECT_FALSE(omek.SendChannelStateClientValues("ciuser=\"x\""));
    EXPECT_TRUE(log.Has("SetChannelStateCache() called with !GetOmekClient()!"));

    Channel c;
    ASSERT_TRUE(c.Connect());
    EXPECT_TRUE(c.omek.SendChannelStateClientValues("ciuser=\"x\""));
    EXPECT_EQ(c.engine.ClientChannelState(), "ciuser=\"x\"");
}

}  // namespace

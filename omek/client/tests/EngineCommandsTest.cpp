// Playout, slot, option, effect, flow, VDCP, VTR and JPEG 2000 commands
// against the strict test engine: each request must match the engine's
// grammar whole, and its bytes are checked here as well.
#include "omek/client/OmekClient.h"
#include "omek/codec/OmekJpc.h"

#include "omek/client/tests/ClientLines.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace {

using qemtest::EngineSession;
using qemtest::TestEngine;

const std::string kLog = "vrel/omek/omek_client: OmekClient::";

struct Engine {
    TestEngine engine;
    std::unique_ptr<OmekClient> client;
    Engine()
    {
        EXPECT_TRUE(engine.StartTcp());
        client = std::make_unique<OmekClient>(engine.TcpAddress().c_str());
        EXPECT_TRUE(client->IsValid());
    }
    std::string Last() { return engine.Requests().back(); }
};

struct Case {
    const char* name;
    std::function<bool(OmekClient&)> call;
    std::string request;
};

void RunTable(Engine& e, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = e.engine.Requests().size();
        EXPECT_TRUE(c.call(*e.client));
        ASSERT_EQ(e.engine.Requests().size(), before + 1);
        EXPECT_EQ(e.Last(), c.request);
    }
    EXPECT_TRUE(e.engine.UnmatchedRequests().empty());
}

TEST(EnginePlayout, RequestBytes)
{
    Engine e;
    const std::string nul(1, '\0');
    RunTable(e, {
        {"Play", [](OmekClient& c) { return c.Play(); }, "#COMMAND=play" + nul},
        {"Open", [](OmekClient& c) { return c.Open(); }, "#COMMAND=open" + nul},
        {"Create", [](OmekClient& c) { return c.Create(); }, "#COMMAND=create" + nul},
        {"Record", [](OmekClient& c) { return c.Record(); }, "#COMMAND=record" + nul},
        {"Close", [](OmekClient& c) { return c.Close(); }, "#COMMAND=close"},
        {"Goto", [](OmekClient& c) { return c.Goto(12.5, 1); }, "#COMMAND=goto frame=12.500000,field=1"},
        {"SetSpeed 1", [](OmekClient& c) { return c.SetSpeed(1.0); }, "#COMMAND=speed 1"},
        {"SetSpeed 0.5", [](OmekClient& c) { return c.SetSpeed(0.5); }, "#COMMAND=speed 0.5"},
        {"SetSpeed 1/3", [](OmekClient& c) { return c.SetSpeed(1.0 / 3.0); },
         "#COMMAND=speed 0.3333333333333333148296163"},
        {"SetFramerate", [](OmekClient& c) { return c.SetFramerate(29.97); },
         "#COMMAND=framerate 29.96999999999999886313162"},
        {"SelectSlot", [](OmekClient& c) { return c.SelectSlot(1, 0); }, "#COMMAND=slot 1"},
        {"SelectSlot flags", [](OmekClient& c) { return c.SelectSlot(2, 5); }, "#COMMAND=slot 2,autoopenflags=5"},
        {"Activate", [](OmekClient& c) { return c.Activate(2, -1, 1); }, "#COMMAND=activate 2"},
        {"Activate vtrtc", [](OmekClient& c) { return c.Activate(2, 0x10203040, 1); },
         "#COMMAND=activate 2,vtrtc=10203040,starttcsource=1"},
        {"Activate vtrtc hex", [](OmekClient& c) { return c.Activate(0, 0x0000AB0C, 0); },
         "#COMMAND=activate 0,vtrtc=0000AB0C,starttcsource=0"},
        {"SetLoop", [](OmekClient& c) { return c.SetLoop(true); }, "#COMMAND=loop 1"},
        {"Stop", [](OmekClient& c) { return c.Stop(2); }, "#COMMAND=stop clearflow=2"},
        {"SetAztOptions", [](OmekClient& c) { return c.SetAztOptions(1, 2, 16, 9, 3); },
         "#COMMAND=option aztx=1,azty=2,aztaspectx=16,aztaspecty=9,aztmode=3"},
        {"SetLastPrimaryVideoClipCount", [](OmekClient& c) { return c.SetLastPrimaryVideoClipCount(2.5); },
         "#COMMAND=option lastprimaryvideoclipcount=2.500000"},
        {"SetDropGate", [](OmekClient& c) { return c.SetDropGate(true); }, "#COMMAND=option dropgate=1"},
        {"peak meter mixer empty", [](OmekClient& c) { return c.SetAudioMixerForPeakmeter({}); },
         "#COMMAND=option audiomixerforpeakmeter=[]"},
        {"peak meter mixer", [](OmekClient& c) { return c.SetAudioMixerForPeakmeter({"1,2", ""}); },
         "#COMMAND=option audiomixerforpeakmeter=[1\\0542,\"\"]"},
        {"AsyncEffect", [](OmekClient& c) { return c.AsyncEffect("vtrjog", "speed=2"); },
         "#COMMAND=effect vtrjog,speed=2"},
        {"Effect", [](OmekClient& c) { return c.Effect("wipe", ""); }, "**\"wipe\""},
        {"Effect options", [](OmekClient& c) { return c.Effect("wipe", "pos=1"); }, "**\"wipe\",pos=1"},
        {"SendClip", [](OmekClient& c) { return c.SendClip("clip a", nullptr, true); }, "++\"clip a\""},
        {"SendClip plain", [](OmekClient& c) { return c.SendClip("b", "in=1", false); }, "\"b\",in=1"},
        {"FlowErase", [](OmekClient& c) { return c.FlowErase(77, Omek::EssenceTypeAudio); },
         "#COMMAND=flow cmd=3,euid=77,essence=2"},
        {"FlowReplace", [](OmekClient& c) { return c.FlowReplace(5, 6, "speed=2", Omek::EssenceTypeVideo); },
         "#COMMAND=flow cmd=5,fuid=5,euid=6,essence=1,speed=2"},
        {"FlowDelete", [](OmekClient& c) { return c.FlowDelete(-9, Omek::EssenceTypeVideo); },
         "#COMMAND=flow cmd=6,fuid=-9,essence=1"},
        {"FlowSpeed", [](OmekClient& c) { return c.FlowSpeed(5, -1.0); },
         "#COMMAND=flow cmd=7,fuid=5,speed=-1.000000"},
        {"FlowInOut", [](OmekClient& c) { return c.FlowInOut(5, 10, 5000000000LL); },
         "#COMMAND=flow cmd=7,fuid=5,in=10,out=5000000000"},
        {"GotoFlow", [](OmekClient& c) { return c.GotoFlow(5, 3.25, 0); },
         "#COMMAND=flow cmd=7,fuid=5,frame=3.250000,field=0"},
        {"FlowGlobalInOut", [](OmekClient& c) { return c.FlowGlobalInOut(1, 0.5, 2, 99.0); },
         "#COMMAND=flow cmd=8,fuidin=1,in=0.500000,fuidout=2,out=99.000000"},
        {"AddVdcpClip", [](OmekClient& c) { return c.AddVdcpClip("news,1", "dur=25"); },
         "#COMMAND=vdcp add=\"news\\0541\",dur=25"},
        {"RemoveVdcpClip", [](OmekClient& c) { return c.RemoveVdcpClip("news"); },
         "#COMMAND=vdcp remove=\"news\""},
        {"WriteOmekMetaClipFile", [](OmekClient& c) { return c.WriteOmekMetaClipFile("a\"b.omc", 3, true); },
         "#COMMAND=writeomc slot=3,overwrite=1,name=\"a\\042b.omc\""},
    });
}

TEST(EnginePlayout, FlowCommandsThatReturnIdentifiers)
{
    Engine e;
    OmekFlowUid euid(-1);
    ASSERT_TRUE(e.client->AddClip(euid, 1, "clip,1", nullptr, Omek::EssenceTypeVideo));
    EXPECT_EQ(e.Last(), "#COMMAND=flow cmd=9,essence=1,slot=1,name=\"clip\\0541\"");
    EXPECT_GT(static_cast<std::int64_t>(euid), 1000);
    ASSERT_TRUE(e.client->AddClip(euid, 2, "c", "in=1,out=2", Omek::EssenceTypeAudio));
    EXPECT_EQ(e.Last(), "#COMMAND=flow cmd=9,essence=2,slot=2,name=\"c\",options=\"in\\0751\\054out\\0752\"");

    OmekFlowUid fuid(-1);
    ASSERT_TRUE(e.client->InsertClip(fuid, 11, 12, nullptr, Omek::EssenceTypeVideo));
    EXPECT_EQ(e.Last(), "#COMMAND=flow cmd=4,fuid=11,euid=12,essence=1,");  // the trailing comma stays
    EXPECT_GT(static_cast<std::int64_t>(fuid), 1000);

    // A reply without the identifier fails the call.
    e.engine.SetReply("#COMMAND=flow cmd=4,fuid=1,euid=2,essence=1,", {"nofuid=3"});
    QemLog::Capture capture;
    EXPECT_FALSE(e.client->InsertClip(fuid, 1, 2, "", Omek::EssenceTypeVideo));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "InsertClip - OmekOption(fuid) failed"));
    EXPECT_FALSE(e.client->InsertClip(fuid, 1, 2, std::string(3968, 'o').c_str(), Omek::EssenceTypeVideo));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "InsertClip - n_option >= sizeof(line) - 128"));
    EXPECT_FALSE(e.client->AddClip(euid, 1, std::string(3960, 'n').c_str(), nullptr, Omek::EssenceTypeVideo));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "AddClip - k1 + n_name >= sizeof(line) - 128"));
    EXPECT_FALSE(e.client->AddClip(euid, 1, nullptr, nullptr, Omek::EssenceTypeVideo));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "AddClip - !pName"));
}

TEST(EnginePlayout, CallerTextsCannotAddOptionsOrOverflow)
{
    Engine e;
    QemLog::Capture capture;
    const size_t before = e.engine.Requests().size();
    // The option list is cut nowhere: 16384 - 16 bytes of options would
    // need a 16385-byte line.
    EXPECT_FALSE(e.client->Option(std::string(16368, 'o').c_str()));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "Option - n + m >= sizeof(line)"));
    EXPECT_FALSE(e.client->AsyncEffect("vtrjog,speed=9", nullptr));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "AsyncEffect - effect name holds a separator or control character"));
    EXPECT_FALSE(e.client->AsyncEffect("", nullptr));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "AsyncEffect - !pName || !*pName"));
    EXPECT_FALSE(e.client->AsyncEffect("x", std::string(3968, 'o').c_str()));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "AsyncEffect - pName | pOption string too long"));
    EXPECT_FALSE(e.client->VdcpClipCommand("add=\"x\",remove", "n", nullptr));
    EXPECT_FALSE(e.client->VdcpClipCommand("add", "", nullptr));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "VdcpClipCommand - !pName || !*pName"));
    EXPECT_FALSE(e.client->RS422Goto("10:00:00:00,timecode=11:00:00:00"));
    EXPECT_FALSE(e.client->RS422SetPreroll(std::string(1100, '1').c_str()));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "RS422SetPreroll - request does not fit the line buffer"));
    EXPECT_FALSE(e.client->WriteOmekMetaClipFile(std::string(4060, 'f').c_str(), 1, false));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "WriteOmekMetaClipFile - pName string too long"));
    EXPECT_EQ(e.engine.Requests().size(), before);  // nothing was sent
    // A quote of a quoted name is escaped as every quoted name's: it cannot
    // end the name and pass the rest as options.
    ASSERT_TRUE(e.client->Effect("a\",x=\"b", nullptr));
    EXPECT_EQ(e.Last(), "**\"a\\042\\054x\\075\\042b\"");

    // The largest option list that fits is sent whole.
    ASSERT_TRUE(e.client->Option(std::string(16367, 'o').c_str()));
    EXPECT_EQ(e.Last().size(), 16383u);
    // An engine error is the command's failure.
    e.engine.SetError("#COMMAND=option dropgate=0", " option locked");
    EXPECT_FALSE(e.client->SetDropGate(false));
    EXPECT_EQ(e.client->GetErrorText(), " option locked");
}

TEST(EngineVtr, EffectRequests)
{
    Engine e;
    RunTable(e, {
        {"Play", [](OmekClient& c) { return c.RS422Play(); }, "#COMMAND=effect vtrplay"},
        {"Record", [](OmekClient& c) { return c.RS422Record(); }, "#COMMAND=effect vtrrecord"},
        {"Stop", [](OmekClient& c) { return c.RS422Stop(); }, "#COMMAND=effect vtrstop"},
        {"Backward", [](OmekClient& c) { return c.RS422Backward(); }, "#COMMAND=effect vtrrewind"},
        {"Forward", [](OmekClient& c) { return c.RS422Forward(); }, "#COMMAND=effect vtrforward"},
        {"Eject", [](OmekClient& c) { return c.RS422Eject(); }, "#COMMAND=effect vtreject"},
        {"Autoedit", [](OmekClient& c) { return c.RS422Autoedit(); }, "#COMMAND=effect vtrautoedit"},
        {"AutoeditOnOff", [](OmekClient& c) { return c.RS422AutoeditOnOff(); }, "#COMMAND=effect vtreditonoff"},
        {"StandbyOn", [](OmekClient& c) { return c.RS422StandbyOn(true); }, "#COMMAND=effect vtrstandbyon"},
        {"StandbyOff", [](OmekClient& c) { return c.RS422StandbyOn(false); }, "#COMMAND=effect vtrstandbyoff"},
        {"Jog 0.25", [](OmekClient& c) { return c.RS422Jog(0.25); }, "#COMMAND=effect vtrjog,speed=0.25"},
        {"Jog 2", [](OmekClient& c) { return c.RS422Jog(2.0); }, "#COMMAND=effect vtrjog,speed=2"},
        {"Shuttle", [](OmekClient& c) { return c.RS422Shuttle(-8); }, "#COMMAND=effect vtrshuttle,speed=-8"},
        {"Step", [](OmekClient& c) { return c.RS422Step(1); }, "#COMMAND=effect vtrstep,frames=1"},
        {"StepMoveto", [](OmekClient& c) { return c.RS422StepMoveto(1e7); },
         "#COMMAND=effect vtrstepmoveto,frames=1e+07"},
        {"StepGoto", [](OmekClient& c) { return c.RS422StepGoto(3); }, "#COMMAND=effect vtrstepgoto,frames=3"},
        {"Goto", [](OmekClient& c) { return c.RS422Goto("10:00:00:00"); },
         "#COMMAND=effect vtrgoto,timecode=10:00:00:00"},
        {"Moveto", [](OmekClient& c) { return c.RS422Moveto("10:00:00;01"); },
         "#COMMAND=effect vtrmoveto,timecode=10:00:00;01"},
        {"Inpoint", [](OmekClient& c) { return c.RS422Inpoint("01:00:00:00"); },
         "#COMMAND=effect vtrinpoint,inpoint=01:00:00:00"},
        {"Outpoint", [](OmekClient& c) { return c.RS422Outpoint("01:00:10:00"); },
         "#COMMAND=effect vtroutpoint,outpoint=01:00:10:00"},
        {"Editfields", [](OmekClient& c) { return c.RS422Editfields(1, 2); },
         "#COMMAND=effect vtreditfields,editfield_start=1,editfield_end=2"},
        {"SetChannels", [](OmekClient& c) { return c.RS422SetChannels(7); }, "#COMMAND=effect vtrpreset,preset=7"},
        {"SetEditlag", [](OmekClient& c) { return c.RS422SetEditlag(5); }, "#COMMAND=effect vtreditlag,editlag=5"},
        {"SetPreroll", [](OmekClient& c) { return c.RS422SetPreroll("00:00:05:00"); },
         "#COMMAND=effect vtrpreroll,preroll=00:00:05:00"},
        {"EmulationFramerate", [](OmekClient& c) { return c.SetVtrEmulationFramerate(30, 1, 0); },
         "#COMMAND=effect vtremulationframerate,framerate=30,dropframe=1,frametc=0"},
        {"EmulationLocal", [](OmekClient& c) { return c.SetVtrEmulationLocal(1); },
         "#COMMAND=effect vtremulationlocal,local=1"},
        {"EmulationMinFrame", [](OmekClient& c) { return c.SetVtrEmulationMinFrame(0); },
         "#COMMAND=effect vtremulationminframe,minframe=0"},
        {"EmulationMaxFrame", [](OmekClient& c) { return c.SetVtrEmulationMaxFrame(9999); },
         "#COMMAND=effect vtremulationmaxframe,maxframe=9999"},
        {"EmulationDeviceType", [](OmekClient& c) { return c.SetVtrEmulationDeviceType(4); },
         "#COMMAND=effect vtremulationdevicetype,preset=4"},
        {"TimedOperation", [](OmekClient& c) { return c.SetTimedOperation(1); },
         "#COMMAND=effect timedoperation,timed=1"},
    });
}

TEST(EngineVtr, TimecodeAndStatusQueries)
{
    Engine e;
    char timecode[12] = "x", userBits[12] = "x";
    ASSERT_TRUE(e.client->RS422GetTimecode(timecode, userBits));
    EXPECT_STREQ(timecode, "10:00:00:00");
    EXPECT_STREQ(userBits, "12345678");
    EXPECT_EQ(e.Last(), "#COMMAND=query vtrtimecode");

    // Texts longer than 11 characters are cut to fit the 12-byte buffers.
    e.engine.SetVtrStatus({"timecode 10:00:00:00:extra"}, {"userdata 0123456789ABCDEF",
                                                             "[ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 ]"});
    ASSERT_TRUE(e.client->RS422GetTimecode(timecode, userBits));
    EXPECT_STREQ(timecode, "10:00:00:00");
    std::int32_t status[16] = {};
    ASSERT_TRUE(e.client->RS422GetStatus(status, 4, nullptr, userBits));
    EXPECT_EQ(status[0], 1);
    EXPECT_EQ(status[3], 4);
    EXPECT_EQ(status[4], 0);  // capacity 4: the rest untouched
    EXPECT_STREQ(userBits, "0123456789A");
    const size_t before = e.engine.Requests().size();
    EXPECT_FALSE(e.client->RS422GetStatus(status, 2, nullptr, nullptr));
    EXPECT_EQ(e.engine.Requests().size(), before);  // refused without a request

    // 15 values are no status line.
    e.engine.SetVtrStatus({}, {"[ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 ]"});
    EXPECT_FALSE(e.client->RS422GetStatus(status, 16, nullptr, nullptr));

    std::int32_t version = 0;
    ASSERT_TRUE(e.client->GetRs422InterfaceBoardVersion(version));
    EXPECT_EQ(version, 3);
    EXPECT_EQ(e.Last(), "#COMMAND=getoption rib");
    e.engine.SetReply("#COMMAND=getoption rib", {"board=1"});
    QemLog::Capture capture;
    EXPECT_FALSE(e.client->GetRs422InterfaceBoardVersion(version));
    EXPECT_EQ(version, -1);
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetRs422InterfaceBoardVersion - OmekOption() failed"));
}

TEST(EngineVtr, RawCommandsAndTheirReply)
{
    Engine e;
    unsigned char reply[8] = {};
    int count = -1;
    const unsigned char command[] = {32, 0};
    ASSERT_TRUE(e.client->VtrRaw(reply, count, 8, command, 2));
    const auto requests = e.engine.Requests();
    EXPECT_EQ(requests[requests.size() - 2], "#COMMAND=effect vtrrawcmd,command=[32,0]");
    EXPECT_EQ(requests.back(), "#COMMAND=query vtrrawreply");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(reply[0], 32);

    struct ReplyCase {
        std::string line;
        bool ok;
        int count;
        const char* log;
    };
    const ReplyCase cases[] = {
        {"[1,2,255]", true, 3, nullptr},
        {"[7]", true, 1, nullptr},
        {"[1,256]", false, 1, "VtrRaw - invalid return value"},
        {"[1,x]", false, 1, "VtrRaw - sscanf() failed"},
        {"[1,2,3,4]", false, 3, "VtrRaw - output buffer overflow"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.line);
        e.engine.SetReply("#COMMAND=query vtrrawreply", {c.line});
        QemLog::Capture capture;
        EXPECT_EQ(e.client->VtrRaw(reply, count, 3, command, 2), c.ok);
        EXPECT_EQ(count, c.count);
        if (c.log) {
            EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, c.log));
        }
    }
    QemLog::Capture capture;
    EXPECT_FALSE(e.client->VtrRaw(reply, count, 0, command, 2));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "VtrRaw - invalid parameter(s)"));
}

TEST(EngineVtr, RawCommandAndReplyAreOneCycle)
{
    // Another thread's commands never come between the effect and its
    // reply query, even while the engine is slow to answer.
    Engine e;
    e.engine.SetReplyDelay(std::chrono::milliseconds(1));
    std::atomic<bool> stop{false};
    std::thread other([&] {
        std::int32_t s, a, b, c, d, f;
        while (!stop)
            e.client->GetState(s, a, b, c, d, f);
    });
    const unsigned char command[] = {1, 2, 3};
    for (int i = 0; i < 20; ++i) {
        unsigned char reply[4];
        int count = 0;
        EXPECT_TRUE(e.client->VtrRaw(reply, count, 4, command, 3));
    }
    stop = true;
    other.join();
    const auto requests = e.engine.Requests();
    for (size_t i = 0; i < requests.size(); ++i)
        if (requests[i].rfind("#COMMAND=effect vtrrawcmd", 0) == 0) {
            EXPECT_EQ(requests.at(i + 1), "#COMMAND=query vtrrawreply");
        }
}

TEST(EngineJp2k, Requests)
{
    Engine e;
    const std::uint32_t precincts[] = {7, 8};
    const double steps[] = {0.0, 1.0, 0.5};
    const int sizes[] = {100, 200, 300};
    RunTable(e, {
        {"Init", [](OmekClient& c) { return c.SetJp2kInit(3); }, "#COMMAND=effect jp2kinit,profile=3"},
        {"End", [](OmekClient& c) { return c.SetJp2kEnd(1); }, "#COMMAND=effect jp2kend,flags=1"},
        {"RenderFlags", [](OmekClient& c) { return c.SetJp2kRenderFlags(6); }, "#COMMAND=effect jp2kencode,flags=6"},
        {"RenderSpeed", [](OmekClient& c) { return c.SetJp2kRenderSpeed(1.5); },
         "#COMMAND=effect jp2kraster,renderspeed=1.500000"},
        {"Interlaced", [](OmekClient& c) { return c.SetJp2kInterlaced(1); },
         "#COMMAND=effect jp2kinterlaced,fieldorder=1"},
        {"Subsampling", [](OmekClient& c) { return c.SetJp2kSubsampling(422); },
         "#COMMAND=effect jp2ksubsampling,subsampling=422"},
        {"Imagesize", [](OmekClient& c) { return c.SetJp2kImagesize(4096, 2160); },
         "#COMMAND=effect jp2kimagesize,xsize=4096,ysize=2160"},
        {"Imagetiles", [](OmekClient& c) { return c.SetJp2kImagetiles(2, 1); },
         "#COMMAND=effect jp2kimagetiles,xtiles=2,ytiles=1"},
        {"Framerate", [](OmekClient& c) { return c.SetJp2kFramerate(24); }, "#COMMAND=effect jp2kframerate,framerate=24"},
        {"Profile", [](OmekClient& c) { return c.SetJp2kProfile(4); }, "#COMMAND=effect jp2kprofile,profile=4"},
        {"Org", [](OmekClient& c) { return c.SetJp2kOrg(2); }, "#COMMAND=effect jp2korg,flags=2"},
        {"Wavelet", [](OmekClient& c) { return c.SetJp2kWavelet(1); }, "#COMMAND=effect jp2kwavelet,kernel=1"},
        {"Levels", [](OmekClient& c) { return c.SetJp2kLevels(5); }, "#COMMAND=effect jp2klevels,levels=5"},
        {"Bitdepth", [](OmekClient& c) { return c.SetJp2kBitdepth(12); }, "#COMMAND=effect jp2kbitdepth,bitdepth=12"},
        {"MCTransform", [](OmekClient& c) { return c.SetJp2kMCTransform(true); },
         "#COMMAND=effect jp2kmctransform,transform=1"},
        {"Filmgrain", [](OmekClient& c) { return c.SetJp2kFilmgrainfilter(false); },
         "#COMMAND=effect jp2kfilmgrainfilter,filmgrainfilter=0"},
        {"Encode 709", [](OmekClient& c) { return c.SetJp2kEncodeColorspace(709); },
         "#COMMAND=effect jp2kencodecolorspace,encodecolorspace=305"},
        {"Encode 7", [](OmekClient& c) { return c.SetJp2kEncodeColorspace(7); },
         "#COMMAND=effect jp2kencodecolorspace,encodecolorspace=4353"},
        {"Decode 709", [](OmekClient& c) { return c.SetJp2kDecodeColorspace(709); },
         "#COMMAND=effect jp2kdecodecolorspace,decodecolorspace=305"},
        {"Decode 2", [](OmekClient& c) { return c.SetJp2kDecodeColorspace(2); },
         "#COMMAND=effect jp2kdecodecolorspace,decodecolorspace=0"},
        {"Precincts off", [](OmekClient& c) { return c.Jp2kSetPrecincts(false, nullptr, 0); },
         "#COMMAND=effect jp2kprecincts,useprec=0"},
        {"Precincts", [&](OmekClient& c) { return c.Jp2kSetPrecincts(true, precincts, 2); },
         "#COMMAND=effect jp2kprecincts,useprec=1,prec=[7,8]"},
        {"Ratecontrol", [&](OmekClient& c) { return c.SetJp2kRatecontrol(false, 1000, sizes); },
         "#COMMAND=effect jp2kratecontrol,lossless=0,codestreamsize=1000,componentsize=[100,200,300]"},
        {"Qsteps", [&](OmekClient& c) { return c.Jp2kSetQsteps(1, steps, 3); },
         "#COMMAND=effect jp2kqsteps,comp=1,qsteps=[0,0,2048]"},
    });
    const int codes[][3] = {{1, 321, 321}, {3, 385, 385}, {7, 4353, 4353}, {709, 305, 305}, {0, 305, 0}};
    for (const auto& code : codes) {
        EXPECT_EQ(OmekClient::Jp2kEncodeColorspaceCode(code[0]), code[1]);
        EXPECT_EQ(OmekClient::Jp2kDecodeColorspaceCode(code[0]), code[2]);
    }
    QemLog::Capture capture;
    EXPECT_FALSE(e.client->Jp2kSetPrecincts(true, nullptr, 2));
    EXPECT_FALSE(e.client->Jp2kSetQsteps(0, steps, 0));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "Jp2kSetQsteps - invalid parameter"));
    EXPECT_FALSE(e.client->SetJp2kRatecontrol(true, 1, nullptr));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "SetJp2kRatecontrol - invalid parameter"));
    const std::vector<std::uint32_t> many(200, 4000000000u);
    EXPECT_FALSE(e.client->Jp2kSetPrecincts(true, many.data(), 200));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "Jp2kSetPrecincts - command buffer overflow"));

    std::int32_t status = 5;
    ASSERT_TRUE(e.client->GetJp2kStatus(status));
    EXPECT_EQ(status, 0);
    e.engine.SetReply("#COMMAND=query jp2kstatus", {"busy"});
    EXPECT_FALSE(e.client->GetJp2kStatus(status));
    EXPECT_EQ(status, -1);
}

TEST(EngineJp2k, QuantizationSteps)
{
    struct Step {
        double step;
        bool ok;
        std::int32_t out;
    };
    const Step steps[] = {
        {0.0, true, 0},
        {1.0, true, 1023 - 1023},
        {0.5, true, 1 << 11},
        {0.75, true, (1 << 11) | 1024},
        {std::ldexp(1.0, -31), true, 31 << 11},
        {std::ldexp(1.0, -32), false, 0},
        {-0.5, true, 1 << 11},  // logged, converted by magnitude
        // The top 11 mantissa bits are rounded; a carry doubles the step.
        {std::ldexp(1.0 + 2047.6 / 2048.0, -1), true, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.step);
        std::int32_t out = 77;
        EXPECT_EQ(OmekJpc::ConvertQuantizationStepsize(s.step, out), s.ok);
        EXPECT_EQ(out, s.out);
    }
    QemLog::Capture capture;
    std::int32_t out;
    OmekJpc::ConvertQuantizationStepsize(-1.0, out);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_jpc: OmekJpc::ConvertQuantizationStepsize - parameter is negative"));
    OmekJpc::ConvertQuantizationStepsize(1e-12, out);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_jpc: OmekJpc::ConvertQuantizationStepsize - exponent is too big"));
}

}  // namespace

// Timeline parameters, lists, path checks, frame sizes and clip scans
// against the strict test engine, with real replies, engine errors and
// malformed lines.
#include "omek/client/OmekClient.h"
#include "omek/io/OmekFileFormat.h"

#include "omek/client/tests/ClientLines.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/TestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using qemtest::EngineSession;
using qemtest::TestEngine;

const std::string kLog = "vrel/omek/omek_client: OmekClient::";
const std::string kGettl =
    "#COMMAND=gettl ostrel=1,audiorecordpeakmeterbeforemixer=0,audiorecordpeakmeteraftermixer=0";

struct Engine {
    TestEngine engine;
    std::unique_ptr<OmekClient> client;
    explicit Engine(bool pipe = false)
    {
        EXPECT_TRUE(pipe ? engine.StartPipe("omek-lists-" + std::to_string(getpid())) : engine.StartTcp());
        client = std::make_unique<OmekClient>((pipe ? engine.PipeAddress() : engine.TcpAddress()).c_str());
        EXPECT_TRUE(client->IsValid());
    }
    std::string Last() { return engine.Requests().back(); }
};

TEST(EngineTimeline, ParametersFromEveryGroup)
{
    Engine e;
    OmekTlParameters p;
    p.vtrInfoBits[15] = 99;  // kept by the reset of a request
    ASSERT_TRUE(e.client->GetTlParameters(p, OmekTlRequest()));
    EXPECT_EQ(e.Last(), kGettl);
    EXPECT_EQ(p.flatFrame, 100);
    EXPECT_EQ(p.field, 1);
    EXPECT_EQ(p.clipId, 7);
    EXPECT_EQ(p.timecodeFrame, 900100);
    EXPECT_EQ(static_cast<std::int64_t>(p.flowUid), 42);
    EXPECT_DOUBLE_EQ(p.flowPosition, 100.5);
    // tod 10203040 sets the time of day; gst FFFFFFFF leaves its timecode.
    EXPECT_EQ(p.timecodes[OmekTlParameters::TimeOfDay].mTimecode, 301989888);  // the later "timeofday" line
    EXPECT_FALSE(p.timecodes[OmekTlParameters::Gst].mTimecodeValid);
    EXPECT_EQ(p.recordAudioDrops, 4);
    EXPECT_TRUE(p.ooo);
    EXPECT_EQ(p.multiDestinationDrops, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(p.multiDestinationFullness, (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(p.timecodes[OmekTlParameters::Ltc].mTimecode, 268435456);
    EXPECT_EQ(p.timecodes[OmekTlParameters::Ltc].mUserBits, 17);
    // "currentvitcline" is the VITC line, not the VITC timecode.
    EXPECT_EQ(p.vitcLine, 19);
    EXPECT_EQ(p.timecodes[OmekTlParameters::Vitc].mTimecode, 268435457);
    EXPECT_STREQ(p.vtrTimecode, "10:00:00:00");
    EXPECT_EQ(p.vtrInfoBits[15], 16u);
    EXPECT_EQ(p.audioPeakLevels.count, 3);
    EXPECT_DOUBLE_EQ(p.audioPeakLevels.levels[1], -14);
    EXPECT_EQ(p.vdcpClipIds[2], 7u);
    EXPECT_EQ(p.loopCount, 2);
    EXPECT_TRUE(e.engine.UnmatchedRequests().empty());

    OmekTlRequest request;
    request.variant = 1;
    request.audioRecordPeakMeterBeforeMixer = request.audioRecordPeakMeterAfterMixer = true;
    ASSERT_TRUE(e.client->GetTlParameters(p, request));
    EXPECT_EQ(e.Last(),
              "#COMMAND=gettl moravent=1,audiorecordpeakmeterbeforemixer=1,audiorecordpeakmeteraftermixer=1");
}

TEST(EngineTimeline, TimecodesAndUnknownLines)
{
    Engine e;
    e.engine.SetTimeline({"position tod=FFFFFFFF,gst=10203040\ncurrentvitcline,line=21",
                          "currentdvitc,timecode=5,valid=0", "currentfilmtc,userdata=9"});
    OmekTlParameters p;
    ASSERT_TRUE(e.client->GetTlParameters(p, OmekTlRequest()));
    EXPECT_FALSE(p.timecodes[OmekTlParameters::TimeOfDay].mTimecodeValid);
    EXPECT_EQ(p.timecodes[OmekTlParameters::Gst].mTimecode, 0x10203040);
    EXPECT_TRUE(p.timecodes[OmekTlParameters::Gst].mTimecodeValid);
    EXPECT_EQ(p.vitcLine, 21);
    EXPECT_FALSE(p.timecodes[OmekTlParameters::Vitc].mTimecodeValid);
    EXPECT_EQ(p.timecodes[OmekTlParameters::Dvitc].mTimecode, -1);  // valid=0 resets
    EXPECT_EQ(p.timecodes[OmekTlParameters::Film].mUserBits, 9);
    EXPECT_FALSE(p.timecodes[OmekTlParameters::Film].mTimecodeValid);

    e.engine.SetTimeline({"status running", "flatframe=3"});
    QemLog::Capture capture;
    EXPECT_FALSE(e.client->GetTlParameters(p, OmekTlRequest()));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetTlParametersForOstrel - got unknown reply from server"));
    EXPECT_TRUE(capture.Has("status running"));
    EXPECT_TRUE(capture.Has("flatframe=3"));

    QemCore::BasicTimeCode timecode;
    EXPECT_TRUE(OmekClient::ProcessTimeCode(timecode, "timecode=7,userdata=8", 21));
    EXPECT_TRUE(timecode.mTimecodeValid && timecode.mUserBitsValid);
    EXPECT_TRUE(OmekClient::ProcessTimeCode(timecode, "valid=0", 7));
    EXPECT_EQ(timecode.mTimecode, -1);
    EXPECT_FALSE(timecode.mUserBitsValid);
    EXPECT_FALSE(OmekClient::ProcessTimeCode(timecode, "line=3", 6));
    EXPECT_FALSE(OmekClient::ProcessTimeCode(timecode, nullptr, 6));
    EXPECT_TRUE(capture.Has(kLog + "ProcessTimeCode - invalid parameter(s)"));
}

TEST(EngineTimeline, PeakLevelCopies)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        bool before, after;
        int plain, beforeCount, afterCount;
    };
    const Case cases[] = {
        {"after only, no meter asked", {"audiopeaklevelsaftermixer=[-1,-2]"}, false, false, 2, 0, 2},
        {"before and after, after asked", {"audiopeaklevelsbeforemixer=[-1]", "audiopeaklevelsaftermixer=[-1,-2]"},
         false, true, 2, 1, 2},
        {"before and after, none asked", {"audiopeaklevelsbeforemixer=[-1]", "audiopeaklevelsaftermixer=[-1,-2]"},
         false, false, 1, 1, 2},
        {"plain only, before asked", {"audiopeaklevels=[-3,-4,-5]"}, true, false, 3, 3, 0},
        {"20 levels", {"audiopeaklevels=[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20]"}, false, false, 16, 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        e.engine.SetTimeline(c.lines);
        OmekTlRequest request;
        request.audioRecordPeakMeterBeforeMixer = c.before;
        request.audioRecordPeakMeterAfterMixer = c.after;
        OmekTlParameters p;
        ASSERT_TRUE(e.client->GetTlParameters(p, request));
        EXPECT_EQ(p.audioPeakLevels.count, c.plain);
        EXPECT_EQ(p.audioPeakLevelsBeforeMixer.count, c.beforeCount);
        EXPECT_EQ(p.audioPeakLevelsAfterMixer.count, c.afterCount);
    }
}

TEST(EngineTimeline, InAndOutPoints)
{
    Engine e;
    const size_t before = e.engine.Requests().size();
    QemLog::Capture capture;
    EXPECT_TRUE(e.client->SetTlInOut(-1, -1));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "SetTlInOut - inpoint < 0 && outpoint < 0"));
    EXPECT_EQ(e.engine.Requests().size(), before);
    EXPECT_TRUE(e.client->SetTlInOut(-1, 100));
    EXPECT_EQ(e.Last(), "#COMMAND=settl inpoint=-1,outpoint=100");
}

TEST(EngineLists, Rasters)
{
    Engine e;
    QemCore::RasterList list;
    ASSERT_TRUE(e.client->GetRasterList(list));
    ASSERT_EQ(list.rasters.size(), 2u);
    EXPECT_EQ(list.rasters.at(1).description, "1920x1080 interlaced,50 fields");
    // The second line lacks "duallink": it keeps the first raster's value.
    EXPECT_TRUE(list.rasters.at(2).duallink);
    EXPECT_DOUBLE_EQ(list.rasters.at(2).fps, 50);

    const std::string line = "name=a,group=b,description=c,index=4,width=1,height=1,paspect=1,fps=25,sps=48000,"
                             "fmode=1,fdominance=0,type=1,processing=0,yuvonly_display=0,yuvonly_record=0,overlay=0,"
                             "allowed=1,dvi=0,dvirec=0,duallink=0";
    e.engine.SetRasterList({line, "name=second," + line.substr(7)});
    ASSERT_TRUE(e.client->GetRasterList(list));
    ASSERT_EQ(list.rasters.size(), 1u);  // the first of two rasters with one index stays
    EXPECT_EQ(list.rasters.at(4).name, "a");

    QemLog::Capture capture;
    std::string noFps = line;
    noFps.erase(noFps.find("fps=25,"), 7);
    e.engine.SetRasterList({line, noFps, line});
    EXPECT_FALSE(e.client->GetRasterList(list));
    EXPECT_TRUE(list.rasters.empty());
    EXPECT_TRUE(capture.Has(kLog + "GetRasterList - OmekOption( \"fps\" ) failed"));
    // The reply was read to its end: the next request gets its own.
    ASSERT_TRUE(e.client->SetTlInOut(1, 2));
}

TEST(EngineLists, DropList)
{
    Engine e;
    std::list<Omek::OmekLogMsgFiFo> drops;
    ASSERT_TRUE(e.client->GetDropList(drops));
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops.front().message, "video frame dropped at 10:00:01:05");
    EXPECT_EQ(drops.front().sequence, 77);
    EXPECT_DOUBLE_EQ(drops.back().elapsed, 13.25);

    e.engine.SetDropList({"type=1,value=2,msg=\"a\",elapsed=1,seqnum=3", "type=1,msg=\"b\",elapsed=1,seqnum=4"});
    QemLog::Capture capture;
    EXPECT_FALSE(e.client->GetDropList(drops));
    EXPECT_EQ(drops.size(), 1u);  // entries before the malformed line stay
    EXPECT_TRUE(capture.Has(kLog + "GetDropList - OmekOption( \"value\" ) failed"));
}

TEST(EngineLists, FileFormats)
{
    for (const auto style : {TestEngine::ReplyStyle::Bare, TestEngine::ReplyStyle::LineEnd,
                             TestEngine::ReplyStyle::Joined, TestEngine::ReplyStyle::JoinedLineEnd}) {
        SCOPED_TRACE(static_cast<int>(style));
        Engine e;
        e.engine.SetReplyStyle(style);
        // The last format is stored also when the prompt stands on its last
        // capability line.
        ASSERT_TRUE(e.client->GetFileFormatList(false));
        EXPECT_EQ(e.Last(), "#COMMAND=getfileformatlist caps=1,ext_meta=1");
        ASSERT_EQ(e.client->GetFileFormatCount(), 3u);
        OmekFileFormat* record = nullptr;
        ASSERT_TRUE(e.client->GetFileFormatAtIndex(0, record));
        EXPECT_STREQ(record->name, "mxf");
        EXPECT_EQ(record->pixelTypeCount, 3);
        EXPECT_STREQ(record->extensions[0], "mxf");
        ASSERT_NE(record->capability, nullptr);
        EXPECT_EQ(record->capability->mEntries.size(), 1u);
        EXPECT_EQ(record->capability->GetTags().size(), 2u);
        ASSERT_TRUE(e.client->GetFileFormatAtIndex(2, record));
        EXPECT_STREQ(record->name, "dpx");
        EXPECT_TRUE(record->capability->mAll);
        EXPECT_FALSE(e.client->GetFileFormatAtIndex(3, record));
        EXPECT_EQ(record, nullptr);
    }

    Engine e;
    e.engine.SetFileFormatList({"name=a,video=1,audio=0,container=0,aiv=0,read=1,write=0,record=0,display=0,"
                                "hwsupport=0,hwfinalize=0,broadcast=0,pixel=[300,-5]",
                                "cap all=1",
                                "name=none,video=0,audio=0,container=0,aiv=0,read=1,write=0,record=0,display=0,"
                                "hwsupport=0,hwfinalize=0,broadcast=0"});
    ASSERT_TRUE(e.client->GetFileFormatList(false));
    ASSERT_EQ(e.client->GetFileFormatCount(), 1u);  // video=0 and audio=0: not stored
    OmekFileFormat* record = nullptr;
    ASSERT_TRUE(e.client->GetFileFormatAtIndex(0, record));
    EXPECT_EQ(record->pixelTypes[0], 207);
    EXPECT_EQ(record->pixelTypes[1], 0);

    // A failed load is not remembered as loaded: the next call asks again.
    e.engine.SetFileFormatList({"name=b,video=1"});
    QemLog::Capture capture;
    EXPECT_FALSE(e.client->GetFileFormatList(true));
    EXPECT_TRUE(capture.Has(kLog + "GetFileFormatList - OmekOption( \"audio\" ) failed"));
    EXPECT_EQ(e.client->GetFileFormatCount(), 0u);
    const size_t requests = e.engine.Requests().size();
    e.engine.SetError("#COMMAND=getfileformatlist caps=1,ext_meta=1", " no formats");
    EXPECT_FALSE(e.client->GetFileFormatList(false));
    EXPECT_EQ(e.engine.Requests().size(), requests + 1);
    EXPECT_FALSE(e.client->GetFileFormatAtIndex(0, record));
    EXPECT_EQ(e.engine.Requests().size(), requests + 2);
    e.engine.SetReply("#COMMAND=getfileformatlist caps=1,ext_meta=1", {"name=c,video=0,audio=1,container=0,aiv=0,"
                                                                      "read=1,write=0,record=0,display=0,hwsupport=0,"
                                                                      "hwfinalize=0,broadcast=0"});
    ASSERT_TRUE(e.client->GetFileFormatAtIndex(0, record));
    EXPECT_STREQ(record->name, "c");
    EXPECT_TRUE(e.client->GetFileFormatList(false));
    EXPECT_EQ(e.engine.Requests().size(), requests + 3);  // loaded: not asked again
}

TEST(EngineLists, PathChecksOnTheEnginesFileSystem)
{
    Engine e;
    qemtest::TempDir dir;
    bool exists = false, created = false, writable = false;
    std::int64_t used = 0, free = 0;
    const std::string folder = dir.File("new,folder");
    ASSERT_TRUE(e.client->CheckFolder(exists, created, writable, folder.c_str(), true, "mxf", nullptr));
    std::string escaped;
    for (char c : folder)
        escaped += c == ',' ? std::string("\\054") : std::string(1, c);
    EXPECT_EQ(e.Last(), "#COMMAND=check create=1,size=0,fileformat=mxf,folder=\"" + escaped + "\"");
    EXPECT_TRUE(exists);
    EXPECT_TRUE(created);
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // Options are appended behind one comma, whether or not they bring it.
    ASSERT_TRUE(e.client->CheckPath(exists, created, writable, used, free, folder.c_str(), true, false, false, nullptr,
                                    ",x=1"));
    EXPECT_EQ(e.Last().substr(e.Last().size() - 5), "\",x=1");
    ASSERT_TRUE(e.client->CheckPath(exists, created, writable, used, free, folder.c_str(), true, false, false, nullptr,
                                    "x=1"));
    EXPECT_EQ(e.Last().substr(e.Last().size() - 5), "\",x=1");

    const std::string file = dir.File("empty.mxf");
    ASSERT_TRUE(qemtest::WriteFile(file, ""));
    std::int64_t size = -5;
    EXPECT_TRUE(e.client->CheckFileSize(size, file.c_str(), nullptr, nullptr));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(e.client->CheckFileSize(size, dir.File("missing").c_str(), nullptr, nullptr));
    ASSERT_TRUE(e.client->CheckVolumeSize(used, free, dir.Path().c_str(), nullptr, nullptr));
    EXPECT_GT(used + free, 0);
    e.engine.SetCommandWord("#COMMAND=check", [](EngineSession& s, const std::string&) {
        s.Reply({"exists=1,used=0,free=0"});
    });
    EXPECT_FALSE(e.client->CheckVolumeSize(used, free, dir.Path().c_str(), nullptr, nullptr));
    // Figures whose sum does not fit 64 bits are no volume's: unknown.
    e.engine.SetCommandWord("#COMMAND=check", [](EngineSession& s, const std::string&) {
        s.Reply({"exists=1,used=6000000000,free=9223372036854775807"});
    });
    EXPECT_FALSE(e.client->CheckVolumeSize(used, free, dir.Path().c_str(), nullptr, nullptr));
    EXPECT_EQ(used, -1);
    EXPECT_EQ(free, -1);

    QemLog::Capture capture;
    EXPECT_FALSE(e.client->CheckFolder(exists, created, writable, "x", false, "mxf,folder=\"/", nullptr));
    EXPECT_FALSE(e.client->CheckPath(exists, created, writable, used, free, "x", true, false, false, nullptr,
                                     std::string(4060, 'o').c_str()));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "CheckPath - sizeof( line ) < n + 1 + 1 + option_length"));
    EXPECT_TRUE(e.engine.UnmatchedRequests().empty());
}

TEST(EngineLists, FrameSizesAndClipScans)
{
    Engine e;
    EXPECT_EQ(e.client->GetFrameDiskSize("uyvy", 1920, 1080, nullptr), 1920u * 1080u * 2u);
    EXPECT_EQ(e.Last(), "#COMMAND=getframedisksize type=uyvy,x=1920,y=1080");
    EXPECT_EQ(e.client->GetFrameDiskSize("v210", 1920, 1080, "align=4096"), 5120u * 1080u);
    EXPECT_EQ(e.Last(), "#COMMAND=getframedisksize type=v210,x=1920,y=1080,align=4096");
    const size_t requests = e.engine.Requests().size();
    QemLog::Capture capture;
    EXPECT_EQ(e.client->GetFrameDiskSize("uyvy", 1920, 0, nullptr), 0u);
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetFrameDiskSize - width <= 0 || height <= 0"));
    EXPECT_EQ(e.client->GetFrameDiskSize("uyvy,x=1", 1, 1, nullptr), 0u);
    EXPECT_EQ(e.engine.Requests().size(), requests);
    EXPECT_EQ(e.client->GetFrameDiskSize("h264", 16, 16, nullptr), 0u);  // the engine's error

    qemtest::TempDir dir;
    const std::string clip = dir.File("a,b.mxf");
    ASSERT_TRUE(qemtest::WriteFile(clip, "12345"));
    std::string reply;
    ASSERT_TRUE(e.client->ScanClip(clip.c_str(), "deep=1", reply));
    EXPECT_EQ(reply, "exists=1,size=5type=\"unknown\"");
    EXPECT_NE(e.Last().find("a\\054b.mxf,deep=1"), std::string::npos);
    EXPECT_FALSE(e.client->ScanClip(dir.File("none").c_str(), nullptr, reply));
    EXPECT_EQ(reply, "exists=0");  // filled all the same
}

}  // namespace

// The command families of the engine command layer against the test
// engine: the thin wrappers and raw VTR blocks, channel I/O and sync, the
// settings push, transport and the clip query, and how every reply parser
// treats malformed and oversize answers.
#include "testing/channel/OmekConnectionSupport.h"

#include "broadcast/lib/values/ChannelSettings.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "omek/client/OmekClient.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Trigraph.h"
#include "testing/common/TestSupport.h"

#include <algorithm>
#include <functional>

namespace {

using omektest::Channel;
using omektest::Nul;

using Call = std::function<bool(bc::OmekConnection&)>;

// One wrapper call with the result it must give and the exact lines it must send, in order. An
// empty list is an expectation too: the call must send nothing.
struct Row {
    const char* name;
    Call call;
    bool result;
    std::vector<std::string> sent;
};

// Runs the rows one after another on the same channel, so what one row changes is still there for
// the next. The order of a table can therefore matter.
void RunRows(Channel& c, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Lines sent earlier, such as those of the connect, are left out by comparing only what
        // follows this count.
        const size_t before = c.Count();
        // A failed expectation does not end the loop, so one broken row does not hide the others;
        // the trace names the row.
        EXPECT_EQ(row.call(c.omek), row.result);
        EXPECT_EQ(c.Since(before), row.sent);
    }
    EXPECT_TRUE(c.engine.UnmatchedRequests().empty());
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    // The line must be equal from start to end. A line with one option more does not count as a
    // match.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The lines sent whose text starts with prefix, in order.
std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

// A channel that is already connected when the test body starts. Tests of the time before the
// connect have to use Channel itself.
struct Connected : Channel {
    Connected()
    {
        // An expectation and not an assertion: the assertions of GoogleTest return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(Connect());
        state = 3;
    }
};

// Each raw block is followed by this query for the reply, so one raw command accounts for two
// lines in the tables below.
const std::string kRaw = "#COMMAND=query vtrrawreply";

TEST(OmekWrappers, CallsSendTheirLines)
{
    Connected c;
    // The slave commands refuse to run outside slave mode. With the mode on, a refused row further
    // down is refused for its arguments.
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mSlaveMode = true; });
    const unsigned precincts[] = {7, 8};
    const double steps[] = {0.5, 0.75};
    const unsigned char data[] = {1, 2, 3, 4};
    // Four raw bytes as the in point command takes them. The last one is 16, so the first block
    // ends in 68 + 20 + 16 = 104 and the second, with 22 in place of 20, in 106.
    const unsigned char tc[] = {0x00, 0x00, 0x00, 0x10};
    // Left without values, because the one row that uses it asks for two words, which is refused
    // before anything is written.
    unsigned status[16];
    // The raw rows spell out whole blocks. Play is 0x201 without data: 32, 1 and the sum 33. Three
    // fields back are 161, 132 and 3, whose sum 296 leaves 40 after the cut to one byte. A refused
    // row expects no lines, which shows that the refusal comes before the sending.
    RunRows(c, {
        {"encode colour space 709 is the default", [](auto& o) { return o.WithClient([](OmekClient& e) { return e.SetJp2kEncodeColorspace(709); }); }, true,
         {"#COMMAND=effect jp2kencodecolorspace,encodecolorspace=305"}},
        {"decode colour space 709", [](auto& o) { return o.WithClient([](OmekClient& e) { return e.SetJp2kDecodeColorspace(709); }); }, true,
         {"#COMMAND=effect jp2kdecodecolorspace,decodecolorspace=305"}},
        {"decode colour space 2", [](auto& o) { return o.WithClient([](OmekClient& e) { return e.SetJp2kDecodeColorspace(2); }); }, true,
         {"#COMMAND=effect jp2kdecodecolorspace,decodecolorspace=0"}},
        {"precincts off", [](auto& o) { return o.SetJp2kPrecincts(false, nullptr, 0); }, true,
         {"#COMMAND=effect jp2kprecincts,useprec=0"}},
        {"precincts on without values", [](auto& o) { return o.SetJp2kPrecincts(true, nullptr, 0); }, false, {}},
        {"precincts", [&](auto& o) { return o.SetJp2kPrecincts(true, precincts, 2); }, true,
         {"#COMMAND=effect jp2kprecincts,useprec=1,prec=[7,8]"}},
        // 0.5 = 2^-1 (1 + 0/2048), 0.75 = 2^-1 (1 + 1024/2048): exponent 1 in bits 11-15.
        {"quantization steps", [&](auto& o) { return o.SetJp2kQsteps(0, steps, 2); }, true,
         {"#COMMAND=effect jp2kqsteps,comp=0,qsteps=[2048,3072]"}},
        {"render speed", [](auto& o) { return o.WithClient([](OmekClient& e) { return e.SetJp2kRenderSpeed(1.5); }); }, true,
         {"#COMMAND=effect jp2kraster,renderspeed=1.500000"}},
        {"VTR step", [](auto& o) { return o.WithClient([](OmekClient& e) { return e.RS422Step(2.5); }); }, true, {"#COMMAND=effect vtrstep,frames=2.5"}},
        {"VTR goto", [](auto& o) { return o.RS422Goto("10:00:00:00"); }, true,
         {"#COMMAND=effect vtrgoto,timecode=10:00:00:00"}},
        {"VTR goto with a further option is refused", [](auto& o) { return o.RS422Goto("10:00:00:00,local=0"); },
         false, {}},
        {"VTR in point with a line end is refused", [](auto& o) { return o.RS422Inpoint("10:00:00:00\n#"); }, false,
         {}},
        {"VTR status into two words", [&](auto& o) { return o.RS422GetStatus(status, 2, nullptr, nullptr); }, false,
         {}},
        {"VTR device type", [](auto& o) { return o.RS422GetId() == 7; }, true, {"#COMMAND=query vtrdevicetype"}},
        {"PLAY block", [](auto& o) { return o.VtrRawCommand(0x201); }, true,
         {"#COMMAND=effect vtrrawcmd,command=[32,1,33]", kRaw}},
        {"in-point preset block", [&](auto& o) { return o.VtrRawCommand(0x414, 4, data); }, true,
         {"#COMMAND=effect vtrrawcmd,command=[68,20,1,2,3,4,98]", kRaw}},
        {"block of 16 bytes", [&](auto& o) { return o.VtrRawCommand(0x414, 16, data); }, false, {}},
        {"field step back", [](auto& o) { return o.SlaveFieldStep(-3); }, true,
         {"#COMMAND=effect vtrrawcmd,command=[161,132,3,40]", kRaw}},
        {"field step 0", [](auto& o) { return o.SlaveFieldStep(0); }, false, {}},
        {"slave play", [](auto& o) { return o.SlavePlay(false, 1.0, false); }, true,
         {"#COMMAND=effect vtrrawcmd,command=[32,1,33]", kRaw}},
        {"slave play backwards", [](auto& o) { return o.SlavePlay(true, -1.0, false); }, false, {}},
        {"slave in point", [&](auto& o) { return o.SlaveSetInPoint(tc); }, true,
         {"#COMMAND=effect vtrrawcmd,command=[68,20,0,0,0,16,104]", kRaw,
          "#COMMAND=effect vtrrawcmd,command=[68,22,0,0,0,16,106]", kRaw}},
        {"create no folder", [](auto& o) { return o.CreateFolder("", ""); }, false, {}},
        {"frame size", [](auto& o) { return o.GetFrameDiskSize("uyvy", 1920, 1080, "") == 4147200; }, true,
         {"#COMMAND=getframedisksize type=uyvy,x=1920,y=1080"}},
        {"recorded frames", [](auto& o) { return o.GetRecordedFrames() == 3; }, true, {"#COMMAND=recinfo"}},
        {"sync locked", [](auto& o) { return o.GetVideoSyncLocked(); }, true, {"#COMMAND=query videosynclocked"}},
        {"record preset", [](auto& o) {
             // Starts at 0, so the 2 that is checked must come from the answer.
             int preset = 0;
             return o.GetSlaveRecPreset(preset) && preset == 2;
         },
         true, {"#COMMAND=query vtremulationrecpreset"}},
        {"drop counter", [](auto& o) { return o.ClearDropCounter(); }, true, {"#COMMAND=option drops=0"}},
    });
}

// A plain engine operation runs on the client only while the connection
// is up: before the connect and after the disconnect the call is not made
// and nothing is sent; while connected its own answer comes back.
TEST(OmekWrappers, WithClientRunsOnlyWhileConnected)
{
    // Not yet connected, since the first part of the test needs a channel before its connect.
    Channel c;
    // Counts the runs of the function itself. A count of sent lines alone could not tell a call
    // that was never made from one that sent nothing.
    int calls = 0;
    const auto stop = [&](OmekClient& e) {
        ++calls;
        return e.RS422Stop();
    };
    EXPECT_FALSE(c.omek.WithClient(stop));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(c.Count(), 0u);

    ASSERT_TRUE(c.Connect());
    // Taken after the connect, which sends lines of its own.
    size_t before = c.Count();
    EXPECT_TRUE(c.omek.WithClient(stop));
    EXPECT_EQ(c.Since(before), std::vector<std::string>{"#COMMAND=effect vtrstop"});
    // The client's refusal is the answer: a text holding a separator is not sent.
    before = c.Count();
    // The function does run here, but the client turns the text down. A false result from
    // WithClient can thus come from the operation as well as from a missing connection.
    EXPECT_FALSE(c.omek.WithClient([](OmekClient& e) { return e.RS422Goto("10:00:00:00,local=0"); }));
    EXPECT_TRUE(c.Since(before).empty());

    // The count in before is still the one taken ahead of the refused call, so the farewell line
    // falls into the range searched below.
    c.omek.Disconnect();
    ASSERT_FALSE(c.omek.IsConnected());
    // The engine reads the farewell after the disconnect has returned.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return Contains(c.Since(before), "#COMMAND=bye"); },
                                   std::chrono::seconds(5)));
    // Counted anew only after the farewell has been seen. Taken earlier, a late farewell would
    // appear among the lines of the next call and fail the test by chance.
    before = c.Count();
    EXPECT_FALSE(c.omek.WithClient(stop));
    // Still 1: only the run between connect and disconnect reached the function.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(c.Since(before), std::vector<std::string>{});
}

// Replies are read within their fields: 18 raw reply bytes, 16 status
// words, 64-bit record counters.
TEST(OmekWrappers, RangeOptionTakeOverAndDelaySendTheirLines)
{
    Connected c;
    c.Playout();
    bc::ChannelSettings settings;
    // Sets nothing but the two points, so the clip has no length. That is why the row with an out
    // point of -1 expects 0.
    const auto clip = [](int in, int out) {
        bc::ClipParameter made;
        made.mVideoInpoint = in;
        made.mVideoOutpoint = out;
        return made;
    };
    // Each range is sent as a single line with both points. The row with -5 and 40 shows that only
    // the negative in point is changed, while the out point passes through as given.
    RunRows(c, {
        {"range of the timeline", [](auto& o) { return o.SetInOut(10, 250, 25.0, false); }, true,
         {"#COMMAND=settl inpoint=10,outpoint=250"}},
        {"clip range: a negative in point counts as 0",
         [&](auto& o) { return o.SetClipInOut(clip(-5, 40), settings); }, true,
         {"#COMMAND=settl inpoint=0,outpoint=40"}},
        {"clip range: an unset out point is the clip's length (none here)",
         [&](auto& o) { return o.SetClipInOut(clip(3, -1), settings); }, true,
         {"#COMMAND=settl inpoint=3,outpoint=0"}},
        {"option on", [](auto& o) { return o.SetOption(QStringLiteral("stopatout"), true); }, true,
         {"#COMMAND=option stopatout=1"}},
        {"option off", [](auto& o) { return o.SetOption(QStringLiteral("stopatout"), false); }, true,
         {"#COMMAND=option stopatout=0"}},
        {"take-over", [](auto& o) { return o.KickOut(-1); }, true, {"#COMMAND=server kickout=-1"}},
        {"one connection", [](auto& o) { return o.KickOut(2); }, true, {"#COMMAND=server kickout=2"}},
        {"VTR timecode delay", [](auto& o) { return o.SetVtrTimecodeDelay(3); }, true,
         {"#COMMAND=effect vtrtimecodedelay,delay=3"}},
    });
}

// Gives the wrappers answers larger than their fields or number types, and checks both what they
// accept and what they leave alone.
TEST(OmekWrappers, RepliesStayWithinTheirFields)
{
    Connected c;
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mSlaveMode = true; });
    // Builds the list from 1 to 19. That is one byte more than the 18 of a raw reply, and the
    // whole command must then fail instead of returning a shortened reply.
    std::string many = "[1";
    for (int i = 2; i <= 19; ++i)
        many += "," + std::to_string(i);
    c.engine.SetReply("#COMMAND=query vtrrawreply", {many + "]"});
    EXPECT_FALSE(c.omek.VtrRawCommand(0x201));

    unsigned status[20];
    // The 77 marks words that nobody has written. Asked for 20 words, the wrapper fills 16: word
    // 15 holds the last status value and word 16 must still hold the mark.
    std::fill(std::begin(status), std::end(status), 77u);
    EXPECT_TRUE(c.omek.RS422GetStatus(status, 20, nullptr, nullptr));
    EXPECT_EQ(status[15], 16u);
    EXPECT_EQ(status[16], 77u);

    // The three large counters lie above 4294967296, so a step through 32 bits would show:
    // 6000000000 would come out as 1705032704. The other numbers differ from each other, which
    // helps to show a mixed-up order.
    c.engine.SetReply("#COMMAND=recinfo", {"6000000000 2 3 7000000000 5 8000000000,ooo=4"});
    long long a = 0, d = 0, f = 0;
    int b = 0, e = 0, g = 0, frames = 0;
    EXPECT_TRUE(c.omek.GetRecordInfo(a, b, frames, d, e, f, g));
    EXPECT_EQ(a, 6000000000LL);
    EXPECT_EQ(d, 7000000000LL);
    EXPECT_EQ(f, 8000000000LL);
    EXPECT_EQ(g, 4);
}

// Identification texts stay one value each: a user name with separators is
// sent escaped.
TEST(OmekWrappers, IdentificationTextsAreEscaped)
{
    Channel c;
    // Must be set before the connect, because the identification is sent while connecting.
    c.omek.SetUserNameSource([] { return std::string("ops,ident.ip=10.0.0.1"); });
    ASSERT_TRUE(c.Connect());
    const std::string ident = c.engine.IdentArguments();
    // The comma arrives as \054 and the equals sign as \075, their octal codes. Unescaped, the
    // user name would add a second ident.ip option to the line.
    EXPECT_NE(ident.find("ident.user=ops\\054ident.ip\\07510.0.0.1"), std::string::npos) << ident;
    // The connection's own address must still stand at the very start, unaffected by the text
    // inside the user name.
    EXPECT_EQ(ident.rfind("ident.ip=127.0.0.1,", 0), 0u) << ident;
}

TEST(OmekWrappers, PathChecks)
{
    Connected c;
    qemtest::TempDir dir;
    // An existing folder whose volume reports no space at all.
    const std::string check = "#COMMAND=check create=0,size=1,folder=\"" + dir.Path() + "\"";
    c.engine.SetReply(check, {"exists=1,created=0,writable=1,used=0,free=0"});
    // Both start at 1, so the zeros checked below must have been written by the call.
    Omek::Huge used = 1, free = 1;
    // The folder exists and the check itself goes through; the result is false only because used
    // and free add up to 0. The sizes are handed over all the same.
    EXPECT_FALSE(c.omek.CheckVolumeSize(used, free, QString::fromStdString(dir.Path()), ""));
    EXPECT_EQ(used, 0);
    EXPECT_EQ(free, 0);
    // Sizes beyond 32 bits stay whole.
    c.engine.SetReply(check, {"exists=1,created=0,writable=1,used=6000000000,free=5000000000"});
    EXPECT_TRUE(c.omek.CheckVolumeSize(used, free, QString::fromStdString(dir.Path()), ""));
    EXPECT_EQ(used, 6000000000LL);
    EXPECT_EQ(free, 5000000000LL);

    bool writable = false;
    // The path is the same as above but no size is asked for, so the result rests on the exists
    // flag alone and writable is filled on the side.
    EXPECT_TRUE(c.omek.CheckExists(QString::fromStdString(dir.Path()), true, "", std::string(), &writable));
    EXPECT_TRUE(writable);
    const std::string created = dir.File("new");
    // The folder is not there yet, so success comes from the created flag and not from an existing
    // writable folder.
    EXPECT_TRUE(c.omek.CreateFolder(QString::fromStdString(created), ""));

    // The prefix count asks for the name up to the first '%'.
    std::string scanned;
    // The handler keeps the arguments in a variable outside it, so the test can compare the exact
    // text after the call has returned.
    c.engine.SetCommandWord("#COMMAND=scanclip", [&](qemtest::EngineSession& session, const std::string& args) {
        scanned = args;
        session.Reply({"exists=1,count=12"});
    });
    int count = 0;
    EXPECT_TRUE(c.omek.CountFilesWithPrefix("clip_%05d.dpx", "DPX", count));
    // The order is fixed by the wrappers: the prefix option is placed first by the count, and the
    // file format is appended by the scan.
    EXPECT_EQ(scanned, "name=clip_,checkprefix=1,fileformat=DPX");
    EXPECT_EQ(count, 12);
}

TEST(OmekWrappers, LastPrimaryVideoClipCountOnlyWhileRecording)
{
    Connected c;
    // The first frame is set directly, so that the stored end can be told from the clip count: 100
    // + 25 is 125.
    c.omek.mVtrMinFrame = 100;
    // Succeeds without a change to the setup, so the connected channel is in record mode and not a
    // slave from the start.
    EXPECT_TRUE(c.omek.SetLastPrimaryVideoClipCount(25.0));
    EXPECT_EQ(c.engine.Requests().back(), "#COMMAND=option lastprimaryvideoclipcount=25.000000");
    EXPECT_EQ(c.omek.GetVtrMaxFrame(), 125);
    // Slave mode is the only thing changed. The same call must now be refused, with nothing sent.
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mSlaveMode = true; });
    const size_t before = c.Count();
    EXPECT_FALSE(c.omek.SetLastPrimaryVideoClipCount(25.0));
    EXPECT_EQ(c.Count(), before);
}

TEST(OmekChannelIo, SettersGettersAndSwitches)
{
    Connected c;
    // Created before the rows run, because the log entries they cause are checked after the table.
    QemLog::Capture log;
    // Every field has its own option in the line. The flags are partly true and partly false, so
    // two that differ cannot be exchanged without changing the text.
    Omek::Scrubbing hints;
    hints.isForward = true;
    hints.absSpeed = 2.5;
    hints.isFrameAccurate = true;
    hints.isContinuousPlay = false;
    hints.audioMayBeSkipped = false;
    hints.ancMayBeSkipped = false;
    hints.settingsAreValid = true;
    RunRows(c, {
        {"negative raster", [](auto& o) { return o.SetRaster(0, -1); }, false, {}},
        {"raster", [](auto& o) { return o.SetRaster(1, 4); }, true, {"#COMMAND=effect jacksetraster,jack=1,index=4"}},
        {"raster read", [](auto& o) { return o.GetRaster(1) == 3; }, true, {"#COMMAND=query jacksetraster,jack=1"}},
        {"I/O mode", [](auto& o) { return o.SetIoMode(0, 1, 2, 10); }, true,
         {"#COMMAND=effect jacksetiomode,jack=0,colorspace=1,sampling=2,precision=10"}},
        {"main output", [](auto& o) { return o.SetMainoutput(2); }, true,
         {"#COMMAND=effect videomainoutput,output=2"}},
        {"sync output delay", [](auto& o) { return o.SetSyncoutDelay(0, 4, 5); }, true,
         {"#COMMAND=effect videosyncoutdelay,jack=0,hdelay=4,vdelay=5"}},
        {"genlock delay", [](auto& o) { return o.SetVideoSyncDelay(1, 6, 7); }, true,
         {"#COMMAND=effect videogenlockdelay,jack=1,hdelay=6,vdelay=7"}},
        {"genlock mode read", [](auto& o) { return o.GetVideoSync(0) == 2; }, true,
         {"#COMMAND=query videosync,jack=0"}},
        {"EE on", [](auto& o) { return o.EEMode(true); }, true, {"**\"eechannels\",channels=-1"}},
        {"drop gate", [](auto& o) { return o.SetDropGate(true); }, true, {"#COMMAND=option dropgate=1"}},
        {"random access", [&](auto& o) { return o.UpdateRandomAccessOptions(hints); }, true,
         {"#COMMAND=option scrubbing_is_forward=1,scrubbing_abs_speed=2.5,scrubbing_is_frame_accurate=1,"
          "scrubbing_is_continuous_play=0,scrubbing_audio_may_be_skipped=0,scrubbing_anc_may_be_skipped=0,"
          "scrubbing_settings_are_valid=1"}},
        {"left eye", [](auto& o) { return o.SetEyeMode(bc::OmekConnection::S3DLeft); }, true,
         {"#COMMAND=option coreeyemode=0"}},
        {"right eye", [](auto& o) { return o.SetEyeMode(bc::OmekConnection::S3DRight); }, true,
         {"#COMMAND=option coreeyemode=1"}},
    });
    // The entry carries the signature of the call. Two rows call SetRaster, one with the index -1
    // and one with a valid index, yet the count below allows a single entry.
    EXPECT_TRUE(log.Has("SetRaster( int const jack, int const raster )"));
    const std::vector<QemLog::Entry> entries = log.Entries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const QemLog::Entry& e) { return e.text.rfind("SetRaster(", 0) == 0; }),
              1);

    // Only one of the two audio queries gets an unreadable answer. The result is false, but the
    // AES value of 8 is still delivered and the other falls back to 0.
    c.engine.SetReply("#COMMAND=query audioaivpresent", {"none"});
    int aes = -1, aiv = -1;
    EXPECT_FALSE(c.omek.GetAudioPresent(aes, aiv));
    EXPECT_EQ(aes, 8);
    EXPECT_EQ(aiv, 0);

    // Never connected, so the getter has nobody to ask. It must still overwrite both values: they
    // start at -1 and have to come back as 0.
    bc::OmekConnection disconnected;
    int h = -1, v = -1;
    EXPECT_FALSE(disconnected.GetSyncoutDelay(0, h, v));
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
}

// Buffer sizes from the free buffer zone: 0x70C00000 bytes are 1804 MB, 90 of
// them for audio; a zone below the audio part leaves no video buffer.
TEST(OmekSettingsPush, BufferSizes)
{
    // After the 90 MB for audio, 1714 MB are left. The expected sizes rest on an eighth of that,
    // cut to 214: 1284 is six times as much and 749 three and a half times, and both rows add up
    // to 1712. A reported 0 gives the same sizes as the first row, while 50 MB is less than the
    // audio part.
    const struct {
        const char* name;
        std::int64_t free;
        bool transform;
        std::vector<int> megs;  // buffermegs0..3
    } cases[] = {
        {"playout", 0x70C00000, false, {1284, 214, 214, 0}},
        {"transform", 0x70C00000, true, {749, 749, 214, 0}},
        {"none reported", 0, false, {1284, 214, 214, 0}},
        {"below the audio part", 50 << 20, false, {0, 0, 0, 0}},
    };
    Connected c;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Only the free part changes from case to case. It is written as a decimal number of
        // bytes, so 0x70C00000 goes in as 1891631104.
        c.engine.SetReply("#COMMAND=getglobalbufferzonesize",
                          {"1000,used=0,free=" + std::to_string(k.free) + ",contiguous=0,default=800"});
        omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mTransformMode = k.transform; });
        const size_t before = c.Count();
        c.omek.SendBufferSizes();
        // The whole list is compared, so the order counts as well: first the question for the
        // zone, then audio, the four buffers and the limit. Buffers of size 0 are also sent.
        std::vector<std::string> expected = {"#COMMAND=getglobalbufferzonesize", "#COMMAND=option audiomegs=90"};
        for (int i = 0; i < 4; ++i)
            expected.push_back("#COMMAND=option buffermegs" + std::to_string(i) + "=" + std::to_string(k.megs[i]));
        expected.push_back("#COMMAND=option limitmegs=68");
        EXPECT_EQ(c.Since(before), expected);
    }
    // Without a zone to divide, neither the audio size nor the buffer sizes may be sent. The limit
    // does not depend on the zone and still goes out.
    c.engine.SetError("#COMMAND=getglobalbufferzonesize", " no zone");
    const size_t before = c.Count();
    c.omek.SendBufferSizes();
    EXPECT_EQ(c.Since(before),
              (std::vector<std::string>{"#COMMAND=getglobalbufferzonesize", "#COMMAND=option limitmegs=68"}));
}

TEST(OmekSettingsPush, EngineOptionsFlowModeAndVdcp)
{
    Connected c;
    c.Playout();
    // The listed lines only have to be among those sent. Lines that are not listed are not
    // checked, so an option added later does not break these cases.
    const struct {
        const char* name;
        // Four version numbers of one byte each, the highest first: 0x02010001 is 2.1.0.1. The
        // first two cases differ in the last byte alone and so sit on both sides of the point
        // where flow mode starts.
        std::uint32_t version;
        bool slave, multiDevice, vdcp;
        std::vector<std::string> expected;  // among the lines sent
    } cases[] = {
        {"2.1.0.0 keeps flow mode off", 0x02010000, false, false, false,
         {"#COMMAND=option flowmode=0", "#COMMAND=option filethreads=1", "#COMMAND=option vdcp=0"}},
        {"2.1.0.1 plays in flow mode", 0x02010001, false, false, false,
         {"#COMMAND=option flowmode=1", "#COMMAND=option filethreads=4", "#COMMAND=option flowdisplaylag=12",
          "#COMMAND=option dummyrecord=0"}},
        {"multi-device flow slave", 0x02010001, true, true, false,
         {"#COMMAND=option flowmultidevice=1", "#COMMAND=option flowmode=1", "#COMMAND=option slave=0"}},
        {"RS-422 slave", 0x02010001, true, false, false,
         {"#COMMAND=option flowmode=0", "#COMMAND=option slave=1", "#COMMAND=option vdcp=0"}},
        {"VDCP slave", 0x02010001, true, false, true,
         {"#COMMAND=option vdcp=1", "#COMMAND=option vdcpsimplifiedclipname=1",
          "#COMMAND=option vdcproot=D:/vdcp/root"}},
    };
    // Set once for all the cases, but only the last one, with VDCP switched on, expects to see
    // these two values in the lines.
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) {
        s.mVdcpSettings.mOutputPath = "D:/vdcp/root";
        s.mVdcpSettings.mSimplifiedClipName = true;
    });
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Overwrites the version learnt from the test engine, so one engine can serve for both
        // versions.
        c.omek.mServerVersion = k.version;
        // All three switches are set in every round, so no case inherits a mode from the one
        // before it. The multi-device case also shows that a slave in the setup can go to the
        // engine as slave=0.
        omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) {
            s.mSlaveMode = k.slave;
            s.mFlowMultiDevice = k.multiDevice;
            s.mVdcpMode = k.vdcp;
        });
        const size_t before = c.Count();
        EXPECT_TRUE(c.omek.SendEngineOptions());
        const std::vector<std::string> sent = c.Since(before);
        for (const std::string& line : k.expected)
            EXPECT_TRUE(Contains(sent, line)) << line;
    }
}

// Texts of the settings go out as one value each: a root folder or an
// encoder preset that would add options is refused with a logged reason.
TEST(OmekSettingsPush, TextsThatWouldAddOptionsAreRefused)
{
    Connected c;
    QemLog::Capture log;
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) {
        s.mSlaveMode = true;
        s.mVdcpMode = true;
        // The comma would end the root folder and add vdcp=0 as an option of its own, switching
        // off the mode that was just set.
        s.mVdcpSettings.mOutputPath = "D:/vdcp,vdcp=0";
    });
    // Here the comma is in the option's name and not in its value. Both parts end up in the same
    // line, so the name has to be checked too.
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mCodecJpeg2000.SetOption("jp2kmode,slave", "0"); });
    const size_t before = c.Count();
    // The push as a whole still succeeds: a refused text is left out and logged, while the other
    // options go out.
    EXPECT_TRUE(c.omek.SendEngineOptions());
    const std::vector<std::string> sent = c.Since(before);
    EXPECT_TRUE(Starting(sent, "#COMMAND=option vdcproot").empty());
    EXPECT_TRUE(Starting(sent, "#COMMAND=option jp2kmode").empty());
    EXPECT_TRUE(Starting(sent, "#COMMAND=option flowdisplaylag=7").empty());
    // Each refusal has its own message, so the log tells which of the two settings was left out.
    EXPECT_TRUE(log.HasPart("VDCP root folder refused"));
    EXPECT_TRUE(log.HasPart("JPEG 2000 preset options refused"));

    // The gang link of an RS-422 master: a plain address goes out, one that
    // would add options does not.
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) {
        s.mVdcpMode = false;
        s.mGangSettings.mMultiDeviceMode = bc::GangSettings::Master;
        s.mGangSettings.mTcpIpMode = true;
    });
    // Only lines from here on are searched, which keeps those of the settings push above out of
    // the comparison.
    size_t start = c.Count();
    EXPECT_TRUE(c.omek.SendStartEffects());
    EXPECT_EQ(Starting(c.Since(start), "#COMMAND=effect tcpip"),
              (std::vector<std::string>{"#COMMAND=effect tcpipconfig,addr=127.0.0.1,port=4920",
                                        "#COMMAND=effect tcpipmode,mode=1"}));
    // The address carries a comma and a port option, which would add to the options of the line.
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mGangSettings.mTcpIpAddr = "10.0.0.2,port=1"; });
    start = c.Count();
    EXPECT_TRUE(c.omek.SendStartEffects());
    // Only the configuration line is missing. The mode line does not contain the address and is
    // still sent.
    EXPECT_EQ(Starting(c.Since(start), "#COMMAND=effect tcpip"),
              (std::vector<std::string>{"#COMMAND=effect tcpipmode,mode=1"}));
    EXPECT_TRUE(log.HasPart("gang address refused"));
}

TEST(OmekSettingsPush, VtrEmulationChasePortModesAndRange)
{
    Connected c;
    c.Playout();
    // Delay and offset get different values, so each can be recognised in the line it belongs to.
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) {
        s.mSlaveMode = true;
        s.mGangSettings.mMultiDeviceMode = bc::GangSettings::SlaveDvitc;
        s.mGangSettings.mDeviceDelay = 3;
        s.mGangSettings.mTimecodeChaseOffset = 9;
    });
    size_t before = c.Count();
    EXPECT_TRUE(c.omek.SendVtrEmulationSettings());
    std::vector<std::string> sent = c.Since(before);
    // The mode SlaveDvitc goes out as chase 4. The edit lag of 10 here and of 7 in VDCP mode below
    // differ by exactly the device delay of 3.
    EXPECT_TRUE(Contains(sent, "#COMMAND=effect vtremulationtimecodechase,chase=4"));
    EXPECT_TRUE(Contains(sent, "#COMMAND=effect vtremulationtimecodechaseoffset,offset=9"));
    EXPECT_TRUE(Contains(sent, "#COMMAND=effect vtremulationeditlag,editlag=10"));

    // The gang settings stay as they are. VDCP mode alone must turn the chase off and take the
    // device delay out of the edit lag.
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mVdcpMode = true; });
    before = c.Count();
    EXPECT_TRUE(c.omek.SendVtrEmulationSettings());
    sent = c.Since(before);
    EXPECT_TRUE(Contains(sent, "#COMMAND=effect vtremulationtimecodechase,chase=0"));
    EXPECT_TRUE(Contains(sent, "#COMMAND=effect vtremulationeditlag,editlag=7"));

    // Board version 5: port a 35, port b 52 (RS-422 emulation).
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mVdcpMode = false; });
    c.engine.SetReply("#COMMAND=getoption rib", {"rib=5"});
    before = c.Count();
    EXPECT_TRUE(c.omek.SendVtrEmulationSettings());
    sent = c.Since(before);
    // Compared as a whole list because the order matters: both ports are first set to mode 16, and
    // only then does each get its own mode.
    EXPECT_EQ(Starting(sent, "#COMMAND=effect vtrportmode"),
              (std::vector<std::string>{"#COMMAND=effect vtrportmodea,mode=16", "#COMMAND=effect vtrportmodeb,mode=16",
                                        "#COMMAND=effect vtrportmodea,mode=35",
                                        "#COMMAND=effect vtrportmodeb,mode=52"}));

    // A slave's range goes out as packed BCD in and out points: frame 90000
    // at 25 fps is 01:00:00:00.
    before = c.Count();
    // The four data bytes run from frames to hours, so 01:00:00:00 is sent as 0, 0, 0, 1. Frame
    // 90025 is one second later and becomes 0, 1, 0, 1. Each point goes out twice, under 0x414 and
    // 0x416 for in and 0x415 and 0x417 for out, which makes four blocks.
    c.omek.SetVtrRange(90000, 90025, 25.0, false);
    EXPECT_EQ(Starting(c.Since(before), "#COMMAND=effect vtrrawcmd"),
              (std::vector<std::string>{"#COMMAND=effect vtrrawcmd,command=[68,20,0,0,0,1,89]",
                                        "#COMMAND=effect vtrrawcmd,command=[68,22,0,0,0,1,91]",
                                        "#COMMAND=effect vtrrawcmd,command=[68,21,0,1,0,1,91]",
                                        "#COMMAND=effect vtrrawcmd,command=[68,23,0,1,0,1,93]"}));

    // A record channel that is no slave stores the range and sends nothing.
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mSlaveMode = false; s.mRecordMode = true; });
    before = c.Count();
    c.omek.SetVtrRange(10, 20, 50.0, true);
    EXPECT_EQ(c.Count(), before);
    EXPECT_EQ(c.omek.GetVtrMinFrame(), 10);
    EXPECT_EQ(c.omek.GetVtrMaxFrame(), 20);
    // Rate and drop frame flag are kept in the setup along with the range, although nothing was
    // sent.
    EXPECT_EQ(c.omek.GetSetup().mFrameRate, 50.0);
    EXPECT_TRUE(c.omek.GetSetup().mDropFrame);
    EXPECT_TRUE(c.engine.UnmatchedRequests().empty());
}

TEST(OmekTransport, RunSlotGotoAndSpeed)
{
    Connected c;
    c.Playout();
    // Flow mode is switched off first, so the expected lines are those of plain slot playback.
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mFlowMode = false; });
    // A slot and frame of -1 leave out the slot and goto lines, and playback starts where it
    // stands. In the second row the value 255 appears as eight hex digits, 000000FF. That row also
    // changes the slot, which the end of the test relies on.
    RunRows(c, {
        {"slot and frame -1", [](auto& o) { return o.RunSlot(-1, 1.0); }, true,
         {"#COMMAND=loop 0", "#COMMAND=speed 1", Nul("#COMMAND=play"), "#COMMAND=state",
          "#COMMAND=effect timedoperation,timed=1"}},
        {"slot 1 at frame 10 in a loop", [](auto& o) { return o.RunSlot(1, 0.5, 10, 1, true, 255, OmekTcType(3)); },
         true,
         {"#COMMAND=slot 1", "#COMMAND=option audioscrub=0", "#COMMAND=goto frame=10.000000,field=1",
          "#COMMAND=loop 1", "#COMMAND=speed 0.5", "#COMMAND=activate 1,vtrtc=000000FF,starttcsource=3",
          Nul("#COMMAND=play"), "#COMMAND=state", "#COMMAND=effect timedoperation,timed=1"}},
        {"goto a negative frame", [](auto& o) { return o.Goto(-1); }, false, {}},
        {"slave speed 0 outside slave mode", [](auto& o) { return o.SlaveSpeed(0.0, false); }, false, {}},
    });
    // Record mode treats the two loop requests differently: Speed drops the loop and still sends
    // the speed, whereas Loop itself is refused and sends nothing.
    omektest::ChangeSetup(c.omek, [&](bc::EngineSetup& s) { s.mRecordMode = true; });
    RunRows(c, {
        {"no loop while recording", [](auto& o) { return o.Speed(1.0, true); }, true, {"#COMMAND=speed 1"}},
        {"loop refused while recording", [](auto& o) { return o.Loop(); }, false, {}},
    });
    // Slot 1 comes from the second row of the first table. The later refused calls and the change
    // to record mode must not have moved it.
    EXPECT_EQ(c.omek.GetSetup().mSlot, 1);
    EXPECT_EQ(c.omek.GetActiveSlot(), 1);
}

TEST(OmekTransport, TransWrapModifyKeepsTheOtherOutputOptions)
{
    Connected c;
    int tag = -1;
    // The output options hold the cases that matter: a type to be replaced, an essence to be
    // dropped, an empty entry between two commas, and "types", which begins like "type" but is a
    // different key and must stay.
    EXPECT_TRUE(c.omek.StartTransWrapModify(tag, {"/media/in.mxf"}, {"essence=1"}, "/media/out.mxf",
                                            "type=mxf,essence=video,,quality=3,types=2,bitrate=50",
                                            {"frame=10,count=2"}, 25, 50000000));
    const std::string request = c.engine.LastTransWrap();
    const std::string key = ",output_option=";
    const size_t at = request.find(key);
    // An assertion, because the position is used in the arithmetic below and would point nowhere
    // if the key were missing.
    ASSERT_NE(at, std::string::npos);
    std::string options;
    // Everything from the key to the end of the request is decoded, so the output options have to
    // be the last part of the request.
    ASSERT_TRUE(QemCore::FromTrigraph(options, request.c_str() + at + key.size(), request.size() - at - key.size()));
    std::string modify;
    // Each entry of the list is encoded by itself before the options as a whole are encoded.
    // Without the inner step its comma and equals signs would read as further options.
    ASSERT_TRUE(QemCore::ToTrigraph(modify, std::string("frame=10,count=2")));
    EXPECT_EQ(options, "type=modify,quality=3,types=2,bitrate=50,modify_list=[" + modify + "]");
}

TEST(OmekTransport, ChannelStateAndFileFormats)
{
    bc::OmekConnection none;
    QemLog::Capture log;
    // There is no client behind this connection. The call must come back without one and leave a
    // log entry.
    none.GetChannelState();
    EXPECT_TRUE(log.Has("GetChannelState() called with !GetOmekClient()!"));

    Connected c;
    std::vector<std::shared_ptr<OmekFileFormat>> formats;
    EXPECT_TRUE(c.omek.GetFileFormatListCopy(formats));
    EXPECT_EQ(formats.size(), 3u);
    const size_t before = c.Count();
    EXPECT_TRUE(c.omek.GetFileFormatListCopy(formats));
    // The line count has not moved since the first call, so the second list of formats was given
    // out without a question to the engine.
    EXPECT_EQ(c.Count(), before);  // the kept list, not asked again
}

// The clip query: scan options by name, the reply keys into the clip.
struct ScanCase {
    const char* name;
    QString file;
    // Chooses which half of the clip is filled and checked: the audio names and format, or the
    // video ones.
    bool audio;
    std::string reply;
    std::string expectedArguments;
    // Looks at the clip after the query. It runs inside the trace of its case, so a failure names
    // the case.
    std::function<void(const bc::ClipParameter&)> check;
};

TEST(OmekClipQuery, ScanOptionsAndReplyKeys)
{
    // A name without a number pattern adds singlefile=1 to the arguments, a pattern does not. The
    // audio case asks for its own options and leaves segmentation out.
    const std::vector<ScanCase> cases = {
        {"single file at 29.97", "/media/a.mxf", false,
         "exists=1,start=10,count=300,framerate=29.97,type=\"MXF\",x=1920,y=1080,pixel=60,fields=2,"
         "segmentation=[start\\07510\\054count\\0755\\054type\\075Scene]",
         "name=/media/a.mxf,singlefile=1,segmentation=1,fileformat=MXF",
         [](const bc::ClipParameter& clip) {
             // The engine's rounded 29.97 must become the exact fraction 30000/1001. Kept as
             // 29.97, the rate would drift away from the real one over a long clip.
             EXPECT_EQ(clip.mFrameRate, 30000.0 / 1001.0);
             EXPECT_EQ(clip.mFrameStart, 10);
             EXPECT_EQ(clip.mFrameCount, 300);
             EXPECT_EQ(clip.mSizeX, 1920);
             // The reply has no fullrange key, and -1 stands for not known. The next case sends
             // the key with 1.
             EXPECT_EQ(clip.mFullRange, -1);
             EXPECT_TRUE(clip.mVideoOptions.isEmpty());
             // The segment text is escaped inside the reply: \075 is an equals sign and \054 a
             // comma, so it reads start=10,count=5,type=Scene. The size is asserted first because
             // the next line reads the first element.
             ASSERT_EQ(clip.mSegments.size(), 1);
             EXPECT_EQ(clip.mSegments[0].count, 5);
             EXPECT_TRUE(clip.mVideoPresent);
         }},
        {"pattern at 25 with an MXF type", "/media/seq_%07d.dpx", false,
         "exists=1,start=0,count=50,framerate=25,mxftype=2,fullrange=1",
         "name=/media/seq_%07d.dpx,segmentation=1,fileformat=MXF",
         [](const bc::ClipParameter& clip) {
             EXPECT_EQ(clip.mFrameRate, 25.0);
             EXPECT_EQ(clip.mFullRange, 1);
             // The type from the reply replaces the 9 that the clip held before the query.
             EXPECT_EQ(clip.mVideoOptions, "mxftype=2");
         }},
        {"still image", "/media/still_%04d.dpx", false, "exists=1,start=7,count=1,framerate=25",
         "name=/media/still_%04d.dpx,segmentation=1,fileformat=MXF",
         [](const bc::ClipParameter& clip) {
             // A pattern with a single file is treated as a still. Its number 7 is written into
             // the name as 0007, and the clip itself then starts at frame 0.
             EXPECT_EQ(clip.mFrameStart, 0);
             EXPECT_EQ(clip.GetVideoName(0), "/media/still_0007.dpx");
         }},
        {"audio with MXF type 0", "/media/a.wav", true,
         "exists=1,start=0,count=48000,frequency=48000,channels=4,bits=24,mxftype=0",
         "name=/media/a.wav,audio=1,associated_audioclip_kludge=1,singlefile=1,fileformat=MXF",
         [](const bc::ClipParameter& clip) {
             // Four channels set the four lowest bits of the mask, which is 0xF.
             EXPECT_EQ(clip.mAudioChannelMask, 0xF);
             EXPECT_EQ(clip.mAudioRouting.GetInputSize(), 4);
             EXPECT_EQ(clip.mAudioBits, 24);
             // A type of 0 is not kept as an option; it removes the 9 that was there before.
             EXPECT_TRUE(clip.mAudioOptions.isEmpty());
         }},
    };
    Connected c;
    for (const ScanCase& k : cases) {
        SCOPED_TRACE(k.name);
        std::string arguments;
        // Set anew for each case, since the handler answers with the reply of that case and refers
        // to variables of this round of the loop.
        c.engine.SetCommandWord("#COMMAND=scanclip",
                                [&](qemtest::EngineSession& session, const std::string& args) {
                                    arguments = args;
                                    session.Reply({k.reply});
                                });
        bc::ClipParameter clip;
        if (k.audio) {
            clip.mAudioNames = QStringList{k.file};
            clip.mAudioFormat = "MXF";
        } else {
            clip.mVideoNames = QStringList{k.file};
            clip.mVideoFormat = "MXF";
        }
        // An old type is placed in both option texts, so the checks can tell an option that was
        // replaced or removed from one that was never looked at.
        clip.mVideoOptions = "mxftype=9";
        clip.mAudioOptions = "mxftype=9";
        EXPECT_TRUE(c.omek.ClipQuery(clip, k.audio, false));
        EXPECT_EQ(arguments, k.expectedArguments);
        k.check(clip);
    }
    // A failed scan leaves the clip as it was, logged.
    QemLog::Capture log;
    c.engine.SetCommandWord("#COMMAND=scanclip", [](qemtest::EngineSession& session, const std::string&) {
        session.Reply({"exists=0"});
    });
    bc::ClipParameter clip;
    clip.mVideoNames = QStringList{"/media/gone.mxf"};
    // A full copy taken before the call. Comparing whole clips also catches a field that no single
    // check would name.
    const bc::ClipParameter before = clip;
    EXPECT_FALSE(c.omek.ClipQuery(clip, false, true));
    EXPECT_TRUE(clip == before);
    EXPECT_TRUE(log.HasPart("bc::OmekConnection::ClipQuery - OmekConnection::ScanClip() failed"));
}

// Every "<key> <number>" answer: malformed, oversize or out of range gives
// a logged error and the failure value, never a value from past the field.
TEST(OmekReplies, MalformedAndOversizeAnswersFailLogged)
{
    const struct {
        // The name must be the one the wrapper writes to the log, since it is used to look for the
        // entry. It also selects the key of the answer further down.
        const char* name;
        std::string query;
        std::function<bool(bc::OmekConnection&)> fails;
    } parsers[] = {
        {"GetRaster", "#COMMAND=query jacksetraster,jack=0", [](auto& o) { return o.GetRaster(0) == -1; }},
        {"GetMainoutput", "#COMMAND=query videomainoutput,jack=0", [](auto& o) { return o.GetMainoutput(0) == -1; }},
        {"GetIoSpeed", "#COMMAND=query videoiospeed,jack=0", [](auto& o) { return o.GetIoSpeed(0) == -1; }},
        {"GetAudioInput", "#COMMAND=query audioinput,jack=0", [](auto& o) { return o.GetAudioInput(0) == -1; }},
        {"RS422GetId", "#COMMAND=query vtrdevicetype", [](auto& o) { return o.RS422GetId() == -1; }},
        {"GetVideoSyncLocked", "#COMMAND=query videosynclocked", [](auto& o) { return !o.GetVideoSyncLocked(); }},
        {"GetSlaveRecPreset", "#COMMAND=query vtremulationrecpreset",
         [](auto& o) {
             // Starts at 0, so the -1 must have been written by the failing call.
             int preset = 0;
             return !o.GetSlaveRecPreset(preset) && preset == -1;
         }},
        {"GetDetectedInputRaster", "#COMMAND=query videorasterpresent",
         [](auto& o) {
             int raster = 0;
             // This getter differs from the rest: it returns true although the answer is
             // unreadable, and only the raster of -1 tells that nothing was read.
             return o.GetDetectedInputRaster(raster) && raster == -1;
         }},
        {"GetAudioPresent", "#COMMAND=query audioaespresent",
         [](auto& o) {
             int aes = -1, aiv = -1;
             // Only the AES answer is spoilt. The call fails with 0 for it, while the other query
             // keeps its usual answer and still delivers 16.
             return !o.GetAudioPresent(aes, aiv) && aes == 0 && aiv == 16;
         }},
    };
    // The X stands for the key and is replaced for each parser. The number 4294967296 is 2^32,
    // which cut to 32 bits would look like a valid 0. The 200 digits run past the 128 bytes into
    // which answers are read.
    const struct {
        const char* name;
        std::string answer;
    } answers[] = {
        {"no number", "value 3"},
        {"beyond 32 bits", "X 4294967296"},
        {"digits past the field", "X " + std::string(200, '7')},
        {"a sign alone", "X -"},
    };
    Connected c;
    // Nine parsers with four answers each give 36 rounds, so a parser added to the table is tested
    // against all the answers at once.
    for (const auto& p : parsers) {
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(p.name) + ": " + a.name);
            std::string answer = a.answer;
            // The answer "value 3" is left as it is: it has a number, but under a key that none of
            // the parsers asks for.
            if (answer.rfind("X ", 0) == 0) {
                // The right key with a number that does not fit.
                const std::string key = std::string(p.name) == "GetRaster" || std::string(p.name) ==
                                                                                      "GetDetectedInputRaster"
                                            ? "index"
                                        : std::string(p.name) == "GetMainoutput"      ? "output"
                                        : std::string(p.name) == "GetIoSpeed"         ? "iospeed"
                                        : std::string(p.name) == "GetAudioInput"      ? "input"
                                        : std::string(p.name) == "RS422GetId"         ? "devicetype"
                                        : std::string(p.name) == "GetVideoSyncLocked" ? "locked"
                                        : std::string(p.name) == "GetSlaveRecPreset"  ? "recpreset"
                                                                                      : "channels";
                // Drops the X and keeps the blank after it, giving for example "devicetype
                // 4294967296". With the right key in place, the failure must come from the number.
                answer = key + answer.substr(1);
            }
            c.engine.SetReply(p.query, {answer});
            // A new capture for each round, so the entry checked below was written by this call
            // and not by an earlier one.
            QemLog::Capture log;
            EXPECT_TRUE(p.fails(c.omek));
            EXPECT_TRUE(log.HasPart(std::string(p.name) + " - unexpected answer"));
        }
    }
}

}  // namespace

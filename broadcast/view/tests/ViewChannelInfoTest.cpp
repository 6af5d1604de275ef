// Channel info and its worker against the test engine on loopback: building
// the client interface off the GUI thread, the first state read and its
// retry, the periodic refresh, the rebuild after the engine went away, a
// stalling engine that must not hold up the GUI thread, and deferred
// deletion of client interfaces on the GUI thread.
#include "broadcast/view/ViewChannelInfo.h"

#include "broadcast/view/ViewChannelValue.h"
#include "broadcast/view/ViewClientInterface.h"
#include "broadcast/view/ViewLogFile.h"
#include "omek/client/OmekTlParameters.h"
#include "omek/codec/AvStreamCodec.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/LinkRelay.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/StreamPackets.h"
#include "testing/engine/TestEngine.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// A message of FFmpeg as its log callback gets it.
void FfmpegSays(int level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    ffmpegLogCallback(nullptr, level, format, arguments);
    va_end(arguments);
}

using bc::ViewChannelInfo;
using bc::makeChannelEngineAddress;

const std::vector<std::string> kPlayout = {"state=InUse", "opmode=Playout,operation=Play",
                                           "sipeername=\"srv\",sichannel=2", "clipname=\"news\""};

class ViewChannelInfoTest : public viewtest::ViewerTest {
protected:
    void SetUp() override { ASSERT_TRUE(mEngine.StartTcp()); }

    QString EngineAddress() const { return QString::fromStdString(mEngine.TcpAddress()); }

    // Requests received that begin with prefix.
    int Count(const std::string& prefix)
    {
        int count = 0;
        for (const std::string& request : mEngine.Requests())
            count += request.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    int StateRequests() { return Count("#OSTREL=channelstate get"); }
    int StreamOpens() { return Count("#COMMAND=streamopen "); }

    // The engine sends MPEG-2 preview pictures with timecodes, in a loop.
    void SendPreview()
    {
        using namespace std::chrono_literals;
        mEngine.SetStreamPackets(qemtest::Mpeg2PreviewPackets(160, 96, 12), qemtest::TestEngine::StreamEnd::Loop,
                                 20ms);
    }

    // A new picture reached the video pool of the channel.
    static bool NewPicture(ViewChannelInfo& channel, std::int64_t after = 0)
    {
        auto consumer = channel.GetVideoConsumer();
        QemCore::RawBuffer* buffer = nullptr;
        return consumer.SelectLatest(&buffer) && consumer.Sequence() > after;
    }

    // Refreshes as the display does until pred holds.
    bool RefreshUntil(ViewChannelInfo& channel, const std::function<bool()>& pred, int timeoutMs = 10000)
    {
        return viewtest::WaitFor(
            [&] {
                channel.UpdateChannelInfo();
                return pred();
            },
            timeoutMs);
    }

    qemtest::TestEngine mEngine;
};

TEST(ViewChannelEngineAddress, FromServiceAddressAndChannel)
{
    struct Case {
        const char* service;
        int channel;
        const char* engine;
    };
    const Case cases[] = {
        {"http://10.0.0.7:5357/ostrel/ch2", 2, "tcp:10.0.0.7:4712"},
        {"http://10.0.0.7:5357/x", 1, "tcp:10.0.0.7:4711"},
        {"10.0.0.7:8011", 1, "tcp:10.0.0.7:4711"},
        {"10.0.0.7:8026", 16, "tcp:10.0.0.7:4726"},
        {"http://10.0.0.7/path", 1, "tcp:4711"},  // no port: only "tcp:" stays before it
        {"HTTP://h:1", 3, "tcp:HTTP://h:4713"},   // the scheme is case-sensitive
        {"", 0, "tcp:4710"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(makeChannelEngineAddress(c.service, c.channel), c.engine) << c.service;
}

// The channel's current timecode in the engine's timeline report, for the
// timecode type of its stream: the timecode of that kind (a BCD word, read
// at the stream's rate), or the position's timecode frame for the internal
// one; none for a kind the report does not carry or that is not valid.
TEST(ViewChannelTimeline, CurrentTimecodeOfTheStreamsKind)
{
    OmekTlParameters timeline;
    timeline.timecodeFrame = 900100;  // 10:00:04:00 at 25
    timeline.timecodes[OmekTlParameters::Ltc].mTimecode = 0x10000400;
    timeline.timecodes[OmekTlParameters::Ltc].mTimecodeValid = true;
    timeline.timecodes[OmekTlParameters::TimeOfDay].mTimecode = 0x12000000;
    timeline.timecodes[OmekTlParameters::TimeOfDay].mTimecodeValid = true;
    timeline.timecodes[OmekTlParameters::Vitc].mTimecode = 0x10000400;  // not valid
    const struct {
        OmekTcType type;
        double rate;
        std::int64_t frames;
    } cases[] = {
        {OmekTcInternal, 25.0, 900100},
        {OmekTcUnknown, 25.0, 900100},
        {OmekTcLtc, 25.0, 900100},
        {OmekTcLtc, 50.0, 1800200},  // two pictures a frame at 50
        {OmekTcTimeOfDay, 25.0, 12 * 3600 * 25},
        {OmekTcInternalTimeOfDay, 25.0, 12 * 3600 * 25},
        {OmekTcVitc, 25.0, -1},
        {OmekTcGeneric, 25.0, -1},
        {OmekTcVtrtc, 25.0, -1},
        {OmekTcEdgeCode, 25.0, -1},
    };
    for (const auto& row : cases)
        EXPECT_EQ(bc::viewCurrentTimecodeFrames(timeline, row.type, row.rate), row.frames)
            << "type " << row.type << " at " << row.rate;
    timeline.timecodeFrame = -1;
    EXPECT_EQ(bc::viewCurrentTimecodeFrames(timeline, OmekTcInternal, 25.0), -1);
}

// What makes a channel in use stand (its pictures may come seldom or not
// at all, and it is neither slow nor stalled) and at what speed its
// timecode runs, from its status: a stop or a step stands, a play or
// shuttle at the speed 0 too; a status without the output speed, a
// recording channel and a channel not in use never do.
TEST(ViewChannelTimeline, WhatMakesAChannelStand)
{
    const struct {
        const char* status;
        bool stands;
        double speed;
    } cases[] = {
        {"state=InUse,operation=Play,osspeed=1", false, 1.0},
        {"state=InUse,operation=Play,operationdisplay=\"PAUSE\",osspeed=0", true, 1.0},
        {"state=InUse,operation=Shuffle,osspeed=8", false, 8.0},
        {"state=InUse,operation=Play,osspeed=-1", false, -1.0},
        {"state=InUse,operation=Stop", true, 1.0},
        {"state=InUse,operation=Stop,operationdisplay=\"EJECT\",clipname=\"\",osspeed=0", true, 1.0},
        {"state=InUse,operation=FrameStepping", true, 1.0},
        {"state=Zombie,operation=FieldStepping", true, 1.0},
        {"state=InUse,operation=Play", false, 1.0},                // no speed given: it plays
        {"state=InUse,operation=Record,osspeed=0", false, 1.0},    // the input comes as it comes
        {"state=InUse,operation=Preview,osspeed=0", false, 1.0},
        {"state=Free,operation=Stop,osspeed=0", false, 1.0},       // not in use
    };
    for (const auto& row : cases) {
        QemCore::ChannelState state;
        state.Parse(row.status);
        const bc::ViewChannelMotion motion = bc::viewChannelMotion(state, bc::viewStatusGivesSpeed(row.status));
        EXPECT_EQ(motion.stands, row.stands) << row.status;
        EXPECT_EQ(motion.speed, row.speed) << row.status;
    }
    EXPECT_FALSE(bc::viewStatusGivesSpeed("state=InUse,xosspeed=1"));
}

// The scripted engine's timecode words (the wall's tests read its
// channel's lag from them) are the labels FFmpeg's timecode gives the same
// frame counts: drop frame at 29.97 and 59.94 (a 59.94 label is two
// pictures, the second with the field bit), across minutes, ten minutes
// and midnight.
TEST(ViewChannelTimeline, TheScriptedEnginesTimecodesAreFfmpegsLabels)
{
    const struct {
        AVRational rate;
        bool drop;
    } rates[] = {{{25, 1}, false}, {{30000, 1001}, true}, {{60000, 1001}, true}, {{30000, 1001}, false}};
    for (const auto& row : rates) {
        AVTimecode timecode;
        ASSERT_EQ(av_timecode_init(&timecode, row.rate, row.drop ? AV_TIMECODE_FLAG_DROPFRAME : 0, 0, nullptr), 0);
        const double rate = av_q2d(row.rate);
        const int perSecond = static_cast<int>(std::lround(rate));
        const std::int64_t dayFrames = row.drop ? std::int64_t{17982} * 144 * (perSecond / 30) : std::int64_t{86400} * perSecond;
        std::vector<std::int64_t> frames;
        for (std::int64_t around : {std::int64_t{0}, std::int64_t{60} * perSecond, std::int64_t{600} * perSecond,
                                    std::int64_t{3600} * perSecond, dayFrames})
            for (std::int64_t d = -5; d <= 5; ++d)
                if (around + d >= 0)
                    frames.push_back(around + d);
        for (std::int64_t n : frames) {
            char text[AV_TIMECODE_STR_SIZE];
            av_timecode_make_string(&timecode, text, static_cast<int>(n % dayFrames));
            int hh = 0, mm = 0, ss = 0, ff = 0;
            ASSERT_EQ(std::sscanf(text, "%d:%d:%d%*c%d", &hh, &mm, &ss, &ff), 4) << text;
            const std::uint32_t word = qemtest::TestEngine::ScriptedTimecodeWord(n, rate, row.drop);
            auto digits = [](std::uint32_t bcd) { return static_cast<int>((bcd >> 4 & 0xF) * 10 + (bcd & 0xF)); };
            const bool field = (word & 0x8000u) != 0;
            const int label = digits(word & 0x3F) * (perSecond > 30 ? 2 : 1) + (field ? 1 : 0);
            EXPECT_EQ(digits(word >> 24 & 0x3F), hh) << text << " " << std::hex << word;
            EXPECT_EQ(digits(word >> 16 & 0x7F), mm) << text;
            EXPECT_EQ(digits(word >> 8 & 0x7F), ss) << text;
            EXPECT_EQ(label, ff) << text;
            EXPECT_EQ((word & 0x40) != 0, row.drop) << text;
        }
    }
}

TEST_F(ViewChannelInfoTest, RunningChannelShowsTheEngineState)
{
    mEngine.SetChannelState(kPlayout);
    ViewChannelInfo channel(EngineAddress());
    EXPECT_TRUE(channel.IsBuilding());
    channel.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBuilding(); }));
    EXPECT_FALSE(channel.IsWaiting());
    EXPECT_EQ(channel.GetStateText(), "PLAYOUT");
    EXPECT_EQ(channel.GetOperationText(), "PLAY");
    EXPECT_EQ(channel.GetChannelName(), "srv[2]");
    EXPECT_EQ(channel.GetValue()->GetClipName(), "news");
    EXPECT_EQ(channel.GetTimecodeText(), "--:--:--:--");
    ASSERT_TRUE(channel.GetClientInterface());
    EXPECT_EQ(channel.GetClientInterface()->GetAddress(), mEngine.TcpAddress());
    // The interface was built on the worker thread and belongs to the GUI
    // thread now.
    EXPECT_EQ(channel.GetClientInterface()->thread(), QThread::currentThread());

    // The refresh asks again and follows the engine.
    mEngine.SetChannelState({"state=Free", "sipeername=\"srv\",sichannel=2"});
    ASSERT_TRUE(RefreshUntil(channel, [&] { return channel.GetStateText() == "FREE"; }));
    EXPECT_EQ(channel.GetValue()->GetClipName(), "");
}

TEST_F(ViewChannelInfoTest, ChannelInUseDecodesItsPreview)
{
    mEngine.SetChannelState(kPlayout);
    SendPreview();
    ViewChannelInfo channel(EngineAddress());
    channel.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsWaiting(); }));
    EXPECT_EQ(channel.GetStateText(), "PLAYOUT");
    ASSERT_TRUE(viewtest::WaitFor([&] { return NewPicture(channel, 2); }, 20000));
    ASSERT_TRUE(viewtest::WaitFor([&] { return channel.GetTimecodeText() != "--:--:--:--"; }));
    EXPECT_EQ(channel.GetTimecodeText().left(7), "10:00:0") << channel.GetTimecodeText().toStdString();
    EXPECT_EQ(StreamOpens(), 1);
    EXPECT_EQ(Count("#COMMAND=streamopen version=256,"), 1);

    // A free channel decodes nothing.
    mEngine.SetChannelState({"state=Free"});
    ASSERT_TRUE(RefreshUntil(channel, [&] { return channel.GetStateText() == "FREE"; }));
    EXPECT_TRUE(viewtest::WaitFor([&] { return Count("stop") == 1; }));
}

TEST_F(ViewChannelInfoTest, DecoderRestartsOnlyWhenStateTextOrTimecodeTypeChanges)
{
    mEngine.SetChannelState(kPlayout);
    SendPreview();
    ViewChannelInfo channel(EngineAddress());
    channel.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return StreamOpens() == 1; }));

    // Unchanged state: the refreshes leave the decoder alone.
    const int requests = StateRequests();
    ASSERT_TRUE(RefreshUntil(channel, [&] { return StateRequests() >= requests + 3; }));
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBusy(); }));
    EXPECT_EQ(StreamOpens(), 1);
    EXPECT_EQ(Count("stop"), 0);

    // Another timecode type: stopped and opened again with that type.
    std::vector<std::string> ltc = kPlayout;
    ltc.push_back("cliptctype=OmekTcLtc");
    mEngine.SetChannelState(ltc);
    ASSERT_TRUE(RefreshUntil(channel, [&] { return StreamOpens() == 2; }));
    // The stop goes out on the old stream's session and may reach the engine
    // after the new stream's open.
    EXPECT_TRUE(viewtest::WaitFor([&] { return Count("stop") == 1; })) << Count("stop");
    std::string lastOpen;
    for (const std::string& request : mEngine.Requests())
        if (request.rfind("#COMMAND=streamopen ", 0) == 0)
            lastOpen = request;
    EXPECT_NE(lastOpen.find("tctype=3"), std::string::npos) << lastOpen;

    // Another state text (PLAYOUT to INGEST): stopped and started again.
    ltc[1] = "opmode=Ingest,operation=Record";
    mEngine.SetChannelState(ltc);
    ASSERT_TRUE(RefreshUntil(channel, [&] { return StreamOpens() == 3; }));
    EXPECT_EQ(channel.GetStateText(), "INGEST");
    // The stop goes out on the old stream's session and may reach the engine
    // after the new stream's open.
    EXPECT_TRUE(viewtest::WaitFor([&] { return Count("stop") == 2; })) << Count("stop");

    // Not in use any more: stopped, not started.
    mEngine.SetChannelState({"state=Free"});
    ASSERT_TRUE(RefreshUntil(channel, [&] { return Count("stop") == 3; }));
    const int after = StateRequests();
    ASSERT_TRUE(RefreshUntil(channel, [&] { return StateRequests() >= after + 2; }));
    EXPECT_EQ(StreamOpens(), 3);
}

TEST_F(ViewChannelInfoTest, TeardownStopsTheDecoderBeforeThePoolsAreFreed)
{
    mEngine.SetChannelState(kPlayout);
    SendPreview();
    auto channel = std::make_unique<ViewChannelInfo>(EngineAddress());
    channel->Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return NewPicture(*channel, 1); }, 20000));

    // A reader (the texture uploader) holds a picture while the channel goes.
    auto reader = channel->GetVideoConsumer();
    QemCore::RawBuffer* held = nullptr;
    QemCore::DataPoolVideoProperties* properties = nullptr;
    ASSERT_TRUE(reader.SelectLatest(&held, &properties));
    ASSERT_TRUE(held && properties);
    const std::vector<std::uint8_t> before(held->data, held->data + 160 * 96 * 4);
    QPointer<bc::ViewClientInterface> clientInterface = channel->GetClientInterface().get();

    channel.reset();
    ASSERT_TRUE(viewtest::WaitFor([&] { return clientInterface.isNull(); }));
    // The stream was stopped, the pool has no entries any more, and the held
    // picture stayed intact for its reader until it lets it go.
    EXPECT_GE(Count("stop"), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(held->data, held->data + 160 * 96 * 4), before);
    reader.ReleaseHeld();
    QemCore::RawBuffer* next = nullptr;
    EXPECT_FALSE(reader.SelectLatest(&next));
}

TEST_F(ViewChannelInfoTest, WithoutEngineTheDefaultsShow)
{
    mEngine.Stop();
    ViewChannelInfo channel(EngineAddress());
    channel.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBuilding(); }));
    EXPECT_TRUE(channel.IsWaiting());
    EXPECT_TRUE(channel.GetClientInterface());
    EXPECT_EQ(channel.GetStateText(), "OFFLINE");
    EXPECT_EQ(channel.GetOperationText(), "---");
    EXPECT_EQ(channel.GetTimecodeText(), "--:--:--:--");
    EXPECT_EQ(channel.GetChannelName(),
              QString("127.0.0.1[%1]").arg(static_cast<int>(mEngine.Port()) - 4710));

    ViewChannelInfo named(QStringLiteral("tcp:127.0.0.1:4712"));
    EXPECT_EQ(named.GetChannelName(), "127.0.0.1[2]");
    ViewChannelInfo zero(QStringLiteral("tcp:h:4710"));
    EXPECT_EQ(zero.GetChannelName(), "h[0]");
}

// What fails behind a tile is in the viewer's log file, where the user looks
// when a tile says OFFLINE or NO PICTURE: the media library's reasons (the
// engine client's refused connection, the decoder's refused stream) among
// the viewer's own lines, at the level Error, with the module tag "omek";
// its traces only when the log level asks for them.
TEST_F(ViewChannelInfoTest, TheLogFileHoldsTheMediaLibrarysReasons)
{
    qemtest::TempDir dir;
    ASSERT_TRUE(bc::startViewLog(QString::fromStdString(dir.Path()) + "/OSTREL_View", QemCore::LogImportant));
    const QString file = bc::viewLogFile()->GetFileName();
    auto logged = [&](const std::string& part) { return qemtest::ReadFile(file.toStdString()).find(part) != std::string::npos; };

    // A channel whose engine refuses the connection.
    qemtest::TestEngine refusing;
    ASSERT_TRUE(refusing.StartTcp());
    const std::string refused = refusing.TcpAddress();
    const std::uint16_t port = refusing.Port();
    refusing.Stop();
    ViewChannelInfo offline(QString::fromStdString(refused));
    offline.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !offline.IsBuilding(); }));
    EXPECT_EQ(offline.GetStateText(), "OFFLINE");
    const std::string noConnection = "no connection to 127.0.0.1:" + std::to_string(port) + ": Connection refused";
    EXPECT_TRUE(viewtest::WaitFor([&] { return logged(noConnection); })) << qemtest::ReadFile(file.toStdString());

    // A channel in use whose stream the decoder refuses (multiplexed MPEG).
    mEngine.SetChannelState(kPlayout);
    mEngine.SetStreamAnswer("version=256,protocol=1,streamformat=8,rawformat=2,streamlayout=0,tctype=1");
    ViewChannelInfo refusedStream(EngineAddress());
    refusedStream.Start();
    EXPECT_TRUE(viewtest::WaitFor([&] { return logged("!mMpegStreamIn.Init()"); }))
        << qemtest::ReadFile(file.toStdString());

    // The lines: the viewer's columns, level Error, the tag, type and
    // number, the text as passed.
    const std::string log = qemtest::ReadFile(file.toStdString());
    const std::size_t at = log.find(noConnection);
    ASSERT_NE(at, std::string::npos);
    const std::string line = log.substr(log.rfind("\r\n", at) + 2, log.find("\r\n", at) - log.rfind("\r\n", at) - 2);
    EXPECT_EQ(line.substr(14, 28), "Error         omek          ") << line;
    EXPECT_EQ(line.substr(42, 10), "Error (64,") << line;
    // The engine client's line names the channel as its tile does, with the
    // address.
    EXPECT_NE(line.find("): vrel/omek/omek_client_io: OmekClientIoNet::Open - " +
                        offline.GetChannelName().toStdString() + " (" + refused + "): " + noConnection),
              std::string::npos)
        << line;

    // FFmpeg's error is an error line; what FFmpeg only does (a format
    // chosen, a debug line) stays out at the default level.
    FfmpegSays(16, "Invalid frame dimensions %dx%d.\n", 0, 0);
    FfmpegSays(48, "Format %s chosen by get_format().\n", "yuv420p");
    EXPECT_TRUE(logged("Error (64, 16): Omek ffmpeg log: Invalid frame dimensions 0x0."));
    EXPECT_FALSE(logged("chosen by get_format()"));

    // Traces (the engine client's own) only at a higher level.
    EXPECT_FALSE(logged("Verbose (256,"));
    bc::startViewLog(QString(), QemCore::LogDebug);
    GlobalOmekLog.Log(OmekLogTrace, 5, "a trace of the media library");
    EXPECT_TRUE(logged("Verbose (256, 5): a trace of the media library"));
    bc::startViewLog(QString(), QemCore::LogImportant);
}

// An engine that refuses the connection for a minute (the times shortened
// a hundredfold: a retry every 20 ms, a summary every 600 ms) leaves a
// bounded number of lines: the first failure with its reason, a summary a
// minute, and, when the engine comes back, one line that says so. Before,
// each retry wrote its three lines.
TEST_F(ViewChannelInfoTest, AnUnreachableEngineIsSaidOnceAndThenSummed)
{
    qemtest::TempDir dir;
    bc::startViewLog(QString::fromStdString(dir.Path()) + "/OSTREL_View", QemCore::LogImportant);
    ASSERT_TRUE(bc::viewLogFile() && bc::viewLogFile()->IsOpen());
    // The viewer's own lines reach its log as in the program.
    const QemCore::SetLogHandler handler(bc::viewLogHandler);
    const std::string file = bc::viewLogFile()->GetFileName().toStdString();
    // What this test adds to the log.
    const std::size_t from = qemtest::ReadFile(file).size();
    auto written = [&] { return qemtest::ReadFile(file).substr(from); };
    auto lines = [&](const std::string& part) {
        const std::string log = written();
        int count = 0;
        for (std::size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1))
            ++count;
        return count;
    };
    ViewChannelInfo::SetRetryTimes(20, 600);
    qemtest::TestEngine refusing;
    ASSERT_TRUE(refusing.StartTcp());
    const std::uint16_t port = refusing.Port();
    const std::string address = refusing.TcpAddress();
    refusing.Stop();
    {
        ViewChannelInfo channel(QString::fromStdString(address));
        channel.Start();
        QElapsedTimer minute;
        minute.start();
        int builds = 0;
        bool building = true;
        viewtest::WaitFor(
            [&] {
                channel.UpdateChannelInfo();
                builds += channel.IsBuilding() && !building ? 1 : 0;
                building = channel.IsBuilding();
                return minute.elapsed() >= 1900;
            },
            5000);
        ASSERT_GE(builds, 20) << "the channel tried again and again";
        const std::string log = written();
        EXPECT_EQ(lines("no connection to 127.0.0.1:" + std::to_string(port)), 1) << log;
        // Named as the tile names the channel, for the reason the tile shows.
        const std::string named = channel.GetChannelName().toStdString() + " (" + address + ")";
        EXPECT_EQ(lines(named + ": the engine refuses the connection (no channel state)"), 1) << log;
        const int summaries = lines(named + ": still no channel state (the engine refuses the connection), ");
        EXPECT_GE(summaries, 2) << log;
        EXPECT_LE(summaries, 4) << log;
        EXPECT_LE(lines("\r\n"), 8) << log;

        // It comes back.
        qemtest::TestEngine back;
        ASSERT_TRUE(back.StartTcp(port));
        back.SetChannelState(kPlayout);
        ASSERT_TRUE(RefreshUntil(channel, [&] { return !channel.IsWaiting(); }));
        EXPECT_TRUE(viewtest::WaitFor([&] { return lines(address + "): reachable again after ") == 1; }))
            << written();
    }
    ViewChannelInfo::SetRetryTimes(ViewChannelInfo::RetryDelayMs, ViewChannelInfo::SummaryMs);
}

TEST_F(ViewChannelInfoTest, FirstFailedStateReadIsRetried)
{
    // The engine answers, but with no status yet.
    mEngine.SetChannelState({});
    ViewChannelInfo channel(EngineAddress());
    channel.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBuilding(); }));
    EXPECT_TRUE(channel.IsWaiting());
    EXPECT_EQ(channel.GetStateText(), "OFFLINE");
    const int connections = mEngine.Connections();

    mEngine.SetChannelState(kPlayout);
    ASSERT_TRUE(RefreshUntil(channel, [&] { return !channel.IsWaiting(); }, 3 * ViewChannelInfo::RetryDelayMs + 5000));
    EXPECT_EQ(channel.GetStateText(), "PLAYOUT");
    EXPECT_GT(mEngine.Connections(), connections);  // a new client interface
}

TEST_F(ViewChannelInfoTest, NameStaysWhileTheValueIsReset)
{
    mEngine.SetChannelState({"state=InUse", "sichannelname=\"Studio A\""});
    ViewChannelInfo channel(EngineAddress());
    channel.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsWaiting(); }));
    EXPECT_EQ(channel.GetChannelName(), "Studio A");

    // The engine goes: the refresh's request fails and a rebuild starts with
    // the empty base value.
    mEngine.Stop();
    ASSERT_TRUE(RefreshUntil(channel, [&] { return channel.IsWaiting(); }));
    EXPECT_EQ(channel.GetStateText(), "OFFLINE");
    EXPECT_EQ(channel.GetChannelName(), "Studio A");
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBuilding(); }));
    EXPECT_TRUE(channel.IsWaiting());
    EXPECT_EQ(channel.GetChannelName(), "Studio A");
}

TEST_F(ViewChannelInfoTest, StartDuringABuildStartsNoSecondBuild)
{
    mEngine.SetChannelState({"state=Free"});  // not in use: no stream connection
    ViewChannelInfo channel(EngineAddress());
    channel.Start();
    channel.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBuilding(); }));
    // One connection for the engine client of the one build.
    EXPECT_EQ(mEngine.Connections(), 1);
    EXPECT_EQ(StateRequests(), 1);
}

TEST_F(ViewChannelInfoTest, StallingEngineDoesNotHoldUpTheGuiThread)
{
    mEngine.SetChannelState(kPlayout);
    ViewChannelInfo channel(EngineAddress());
    channel.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsWaiting(); }));

    mEngine.StallReplies(true);
    const int before = StateRequests();
    channel.UpdateChannelInfo();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return StateRequests() == before + 1; }));
    EXPECT_TRUE(channel.IsBusy());
    // While the request hangs, refreshes return at once and ask nothing more.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 20; ++i) {
        channel.UpdateChannelInfo();
        QTest::qWait(10);
    }
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(StateRequests(), before + 1);
    EXPECT_FALSE(channel.IsBuilding());

    mEngine.SetChannelState({"state=Free"});
    mEngine.StallReplies(false);
    ASSERT_TRUE(RefreshUntil(channel, [&] { return channel.GetStateText() == "FREE"; }));
    EXPECT_TRUE(viewtest::WaitFor([&] { return !channel.IsBusy(); }));
}

TEST_F(ViewChannelInfoTest, DestroyingAChannelEndsItsStalledRequest)
{
    // A build whose first state read hangs, and a refresh that hangs: either
    // way the channel goes at once, well before the engine client would
    // give up waiting.
    for (const bool running : {false, true}) {
        mEngine.StallReplies(!running);
        const int before = StateRequests();
        auto channel = std::make_unique<ViewChannelInfo>(EngineAddress());
        channel->Start();
        if (running) {
            ASSERT_TRUE(viewtest::WaitFor([&] { return !channel->IsWaiting(); }));
            mEngine.StallReplies(true);
            channel->UpdateChannelInfo();
        }
        ASSERT_TRUE(qemtest::WaitUntil([&] { return StateRequests() == before + (running ? 2 : 1); }));
        ASSERT_TRUE(channel->IsBusy());
        QElapsedTimer timer;
        timer.start();
        channel.reset();
        EXPECT_LT(timer.elapsed(), 2000) << running;
        mEngine.StallReplies(false);
    }
}

// Closing the tile of a channel whose build hangs in its engine client's
// connect (the link to its engine is dead: no new connection is answered,
// so the connect waits out its time-out, which no abort ends) holds the GUI
// thread for no time: the channel's thread is told to stop and ends off the
// GUI thread once the connect has given up. A live channel beside it keeps
// its state answers coming. Closed at several points of the connect, beside
// busy threads.
TEST_F(ViewChannelInfoTest, ClosingAChannelWhoseConnectHangsHoldsNoGuiThread)
{
    mEngine.SetChannelState(kPlayout);
    ViewChannelInfo live(EngineAddress());
    live.Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !live.IsWaiting(); }));
    qemtest::TestEngine deadEngine;
    ASSERT_TRUE(deadEngine.StartTcp());
    qemtest::LinkRelay relay(deadEngine.Port());
    ASSERT_TRUE(relay.Start());
    relay.SetOutage(true);
    const QString deadAddress = QString::fromStdString(relay.TcpAddress());

    // The GUI thread's longest time between two turns of a 5 ms timer, and
    // the live channel refreshed as the display does (every 100 ms).
    QElapsedTimer clock;
    clock.start();
    qint64 lastTurn = 0, longestGap = 0, lastRefresh = 0;
    QTimer turn;
    turn.setInterval(5);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTurn);
        lastTurn = now;
        if (now - lastRefresh >= 100) {
            live.UpdateChannelInfo();
            lastRefresh = now;
        }
    });
    qint64 longestClose = 0;
    const int liveBefore = StateRequests();
    {
        const qemtest::SpinningThreads busy(2);
        lastTurn = clock.elapsed();
        turn.start();
        for (const int closeAfterMs : {100, 500, 1000, 1300}) {
            SCOPED_TRACE(closeAfterMs);
            auto dead = std::make_unique<ViewChannelInfo>(deadAddress);
            dead->Start();
            QTest::qWait(closeAfterMs);
            ASSERT_TRUE(dead->IsBuilding());
            const qint64 start = clock.elapsed();
            dead.reset();
            longestClose = std::max(longestClose, clock.elapsed() - start);
        }
        QTest::qWait(200);
        turn.stop();
    }
    const int liveAnswers = StateRequests() - liveBefore;
    std::printf("closing a channel whose connect hangs: the longest close %lld ms, the GUI thread's longest gap "
                "%lld ms; the live channel asked %d times\n",
                static_cast<long long>(longestClose), static_cast<long long>(longestGap), liveAnswers);
    RecordProperty("longest_close_ms", std::to_string(longestClose));
    RecordProperty("longest_gui_gap_ms", std::to_string(longestGap));
    const qint64 bound = qemtest::Stretched(std::chrono::milliseconds(200)).count();
    EXPECT_LE(longestClose, bound);
    EXPECT_LE(longestGap, bound);
    EXPECT_GT(liveAnswers, 10);
    EXPECT_FALSE(live.IsWaiting());
    // The closed channels' threads end once their connects gave up.
    EXPECT_TRUE(ViewChannelInfo::WaitForEndingThreads(
        static_cast<int>(qemtest::Stretched(std::chrono::milliseconds(5000)).count())));
}

TEST_F(ViewChannelInfoTest, ReplacedInterfacesAreDeletedOnTheGuiThread)
{
    mEngine.SetChannelState(kPlayout);
    auto channel = std::make_unique<ViewChannelInfo>(EngineAddress());
    channel->Start();
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel->IsWaiting(); }));

    std::atomic<int> deleted{0};
    std::atomic<bool> onGuiThread{true};
    QThread* const gui = QThread::currentThread();
    auto watch = [&](bc::ViewClientInterface* clientInterface) {
        QObject::connect(
            clientInterface, &QObject::destroyed, clientInterface,
            [&, gui] {
                onGuiThread = onGuiThread && QThread::currentThread() == gui;
                ++deleted;
            },
            Qt::DirectConnection);
    };
    watch(channel->GetClientInterface().get());

    // Losing the engine replaces the interface; the old one goes later, on
    // the GUI thread.
    mEngine.Stop();
    ASSERT_TRUE(RefreshUntil(*channel, [&] { return channel->IsWaiting() && !channel->IsBuilding(); }));
    watch(channel->GetClientInterface().get());
    ASSERT_TRUE(viewtest::WaitFor([&] { return deleted == 1; }));

    // Destroying the channel lets its last interface go as well.
    channel.reset();
    ASSERT_TRUE(viewtest::WaitFor([&] { return deleted == 2; }));
    EXPECT_TRUE(onGuiThread);
}

TEST_F(ViewChannelInfoTest, StoppedChannelDoesNotRefresh)
{
    mEngine.SetChannelState(kPlayout);
    ViewChannelInfo channel(EngineAddress());
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBuilding(); }));
    // Built but never started: the refresh does nothing.
    const int before = StateRequests();
    channel.UpdateChannelInfo();
    QTest::qWait(50);
    EXPECT_EQ(StateRequests(), before);
    channel.Start();
    channel.UpdateChannelInfo();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return StateRequests() == before + 1; }));
    ASSERT_TRUE(viewtest::WaitFor([&] { return !channel.IsBusy(); }));
    channel.Stop();
    channel.UpdateChannelInfo();
    QTest::qWait(50);
    EXPECT_EQ(StateRequests(), before + 1);
}

}  // namespace

/*
 * Drives OmekClient against a scriptable TestEngine and checks the values a query hands back, the
 * request text the engine recorded and the log lines the client wrote. A test scripts a reply
 * first, then makes the call, then looks at the newest entry in Requests(), so the order of steps
 * inside a test matters. GetState doubles as the probe that shows whether a connection is still in
 * step after a disturbed reply. A log check needs a Capture that was created before the call whose
 * line it expects.
 */
#include "omek/client/OmekClient.h"

#include "omek/client/tests/ClientLines.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/ChannelState.h"
#include "qemcore/OmekOption.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace {

using qemtest::EngineSession;
using qemtest::TestEngine;

const std::string kLog = "vrel/omek/omek_client: OmekClient::";

// Members are destroyed in reverse order, so the client goes away while the engine it talks to
// still exists. The client sits behind a pointer because its address is known only once the engine
// has started.
struct Engine {
    TestEngine engine;
    std::unique_ptr<OmekClient> client;
    Engine()
    {
        // ASSERT_* returns from the enclosing function and cannot be used in a constructor, so a
        // failed start is recorded here but the test body still runs.
        EXPECT_TRUE(engine.StartTcp());
        client = std::make_unique<OmekClient>(engine.TcpAddress().c_str());
        EXPECT_TRUE(client->IsValid());
    }
};

// The values start at 0, so a -1 seen by a test was written by the client and is not left over
// from here.
struct State {
    std::int32_t s = 0, v[5] = {};
    bool ok = false;
};

State GetState(OmekClient& client)
{
    State st;
    st.ok = client.GetState(st.s, st.v[0], st.v[1], st.v[2], st.v[3], st.v[4]);
    return st;
}

TEST(EngineQueries, Versions)
{
    Engine e;
    std::uint32_t server, parser, daemon, driver, qemdrv, moravent, ostrel;
    ASSERT_TRUE(e.client->GetVersions(server, parser, daemon, driver, qemdrv, moravent, ostrel));
    EXPECT_EQ(server, 0x04020011u);
    EXPECT_EQ(driver, 0x03010205u);
    EXPECT_EQ(parser, 0x01000001u);
    EXPECT_EQ(daemon + qemdrv + moravent + ostrel, 0u);

    // Created after the first query, so the capture holds only what the second reply causes.
    QemLog::Capture capture;
    // The first text carries its own line breaks and an extra line after the server version; the
    // server version must still be found in it.
    e.engine.SetReply("#COMMAND=version", {"SERVER 300.1.2.3\n\n\nfirmware 7", "OSTREL 1.2.3"});
    ASSERT_TRUE(e.client->GetVersions(server, parser, daemon, driver, qemdrv, moravent, ostrel));
    // Each part takes one byte and keeps only its low eight bits: 300 is 0x12C, which leaves 0x2C,
    // followed by 01, 02 and 03.
    EXPECT_EQ(server, 0x2C010203u);
    // "1.2.3" has three parts where the server text has four. It cannot be scanned, so the value
    // becomes 0 and two lines are logged, yet the call as a whole still returns true.
    EXPECT_EQ(ostrel, 0u);
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetVersions - get_server_version() failed"));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_client: get_server_version - sscanf() failed"));
}

TEST(EngineQueries, StatePatternsAndErrors)
{
    Engine e;
    State st = GetState(*e.client);
    ASSERT_TRUE(st.ok);
    EXPECT_EQ(st.s, 3);
    EXPECT_EQ(st.v[0], 0);
    EXPECT_EQ(st.v[1], 25);
    // Numbers that the reply does not supply are reported as -1, which keeps them apart from a
    // real 0 such as v[0].
    EXPECT_EQ(st.v[2], -1);
    EXPECT_EQ(st.v[3], -1);
    EXPECT_EQ(st.v[4], -1);

    QemLog::Capture capture;
    e.engine.SetReply("#COMMAND=state", {"idle"});
    st = GetState(*e.client);
    EXPECT_FALSE(st.ok);
    EXPECT_EQ(st.s, 0);
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetState - sscanf() failed"));
    // The reply that could not be parsed is traced word for word, so the log shows what the engine
    // sent.
    EXPECT_EQ(capture.OmekTexts(OmekLogTrace), std::vector<std::string>{"idle"});

    // The call succeeds with the first number alone; the 9 is dropped and not stored in v[0].
    e.engine.SetReply("#COMMAND=state", {"4 9"});
    st = GetState(*e.client);
    EXPECT_TRUE(st.ok);
    EXPECT_EQ(st.s, 4);
    EXPECT_EQ(st.v[0], -1);  // no two-value pattern

    // The check for an empty error list below must see only the entries of the next request, not
    // those of the failed parse above.
    capture.Clear();
    e.engine.SetCommand("#COMMAND=state", [](EngineSession& s, const std::string&) { s.Fail(" channel offline"); });
    st = GetState(*e.client);
    EXPECT_FALSE(st.ok);
    // The engine's text is handed on unchanged, including its leading space.
    EXPECT_EQ(e.client->GetErrorText(), " channel offline");
    EXPECT_TRUE(capture.OmekTexts(OmekLogError).empty());  // an engine error is no log entry
}

TEST(EngineQueries, ChannelStateRoundTrip)
{
    Engine e;
    // The three reply lines come back as one text joined by commas. A comma inside a value
    // therefore travels as \054, its octal code, and turns back into a comma only when
    // ChannelState parses the text.
    e.engine.SetChannelState({"state=InUse,operation=Play", "clipname=\"news\\054v2\"", "siip=\"10.0.0.5\",siport=4712"});
    const std::string text = e.client->GetChannelState();
    EXPECT_EQ(text, "state=InUse,operation=Play,clipname=\"news\\054v2\",siip=\"10.0.0.5\",siport=4712");
    QemCore::ChannelState state;
    state.Parse(text.c_str());
    EXPECT_EQ(state.state, QemCore::ChannelState::InUse);
    EXPECT_EQ(state.clip.name, "news,v2");
    // The address is put together from two fields: siip gives the host and siport the port, with
    // "tcp:" in front.
    EXPECT_EQ(state.server.address, "tcp:10.0.0.5:4712");
    EXPECT_EQ(e.engine.Requests().back(), "#OSTREL=channelstate get \"");

    std::string mine;
    QemCore::ChannelState::AddOpMode(mine, "Playout", false);
    QemCore::ChannelState::AddClipName(mine, "a,b", true);
    ASSERT_TRUE(e.client->SetChannelState(mine.c_str()));
    // The request carries a comma between the quote and the text, but the engine's stored state
    // equals the text without that comma.
    EXPECT_EQ(e.engine.ClientChannelState(), mine);
    EXPECT_EQ(e.engine.Requests().back(), "#OSTREL=channelstate client \"," + mine);

    QemLog::Capture capture;
    EXPECT_FALSE(e.client->SetChannelState(std::string(5000, 'x').c_str()));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "SetChannelState - status text does not fit the request line"));

    // The reply is sent piece by piece because a data line has to arrive before the error marker
    // within the same reply.
    e.engine.SetCommand("#OSTREL=channelstate get \"", [](EngineSession& s, const std::string&) {
        s.Send("state=Free");
        s.Send("@ERROR@ cache gone");
        s.Send("@READY@");
    });
    // Lines received before the error are still returned, so the text alone does not tell a caller
    // that the reply ended in an error; only the log does.
    EXPECT_EQ(e.client->GetChannelState(), "state=Free");
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetChannelState - Server said @ERROR@!"));
}

TEST(EngineQueries, PeakLevels)
{
    Engine e;
    double levels[8];
    int count = -1;
    QemLog::Capture capture;
    // The reply holds three levels but there is room for two: the call fails, yet the first two
    // are stored and count says how many are usable.
    EXPECT_FALSE(e.client->AudioPeakLevels(levels, count, 2));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(levels[1], -13.0);
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "AudioPeakLevels - output buffer overflow"));
    // The same reply with enough room. It also shows that the level cut off above was not left
    // behind in the connection.
    ASSERT_TRUE(e.client->AudioPeakLevels(levels, count, 8));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(levels[0], -12.5);
    EXPECT_EQ(levels[2], -60.0);
    // An empty list counts as a failure, not as success with a count of 0.
    e.engine.SetReply("#COMMAND=audiopeak", {"[]"});
    EXPECT_FALSE(e.client->AudioPeakLevels(levels, count, 8));
    EXPECT_FALSE(e.client->AudioPeakLevels(nullptr, count, 8));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "AudioPeakLevels - invalid parameter(s)"));
}

TEST(EngineQueries, ServiceStatusTexts)
{
    Engine e;
    // One whois answer with the status code and state text it must lead to.
    struct Case {
        const char* answer;
        int code;
        const char* state;
    };
    // In these rows a missing "found" gives 1, found=0 gives 2, a found client gives 3 and one
    // with zombie=1 gives 4. With code 3, a speed of 1 reads RECORD or PLAY depending on the
    // record flag, while a missing speed reads STOP even though record=1.
    const Case cases[] = {
        {"server.whois found=1,zombie=0,state=3,record=1,slave=0,speed=1,ident.ip=\"192.0.2.7\",ident.system=\"edit-3\","
         "ident.user=\"operator\"",
         3, "RECORD"},
        {"server.whois found=1,zombie=0,state=3,record=0,slave=0,speed=1", 3, "PLAY"},
        {"server.whois found=1,zombie=1,state=6,record=0,slave=1,speed=1", 4, "STOP (slave)"},
        {"server.whois found=1,zombie=0,state=3,record=1,slave=0", 3, "STOP (master)"},  // no speed: 0.0
        {"server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,ident.user=\"x\"", 2, ""},
        {"server.whois zombie=0,state=0,record=0,slave=0", 1, ""},  // found missing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        e.engine.SetWhoisAnswer(c.answer);
        cms::OmekServerServiceStatus status;
        // The name and port belong to the caller and must survive the query; the old message must
        // be cleared, even when the status code reports a problem.
        status.mServerName = "server-a";
        status.mMessage = "old message";
        status.mPort = 4711;
        const auto result = e.client->GetServiceStatus(status);
        EXPECT_EQ(result.mStatusCode, c.code);
        EXPECT_EQ(result.mState, c.state);
        EXPECT_TRUE(result.mMessage.empty());
        EXPECT_EQ(result.mServerName, "server-a");
        EXPECT_EQ(result.mPort, 4711);
        // Only the first row carries all three ident fields, and its state text picks it out.
        if (c.code == 3 && std::string(c.state) == "RECORD") {
            EXPECT_EQ(result.mClientAddress, "192.0.2.7");
            EXPECT_EQ(result.mSystemName, "edit-3");
            EXPECT_EQ(result.mUserName, "operator");
        }
        // The found=0 row does name a user, "x", so this shows that ident fields are ignored when
        // no client was found.
        if (c.code < 3) {
            EXPECT_TRUE(result.mUserName.empty());
        }
    }
    // A client built without an address reports the same code as an answer that lacks "found".
    OmekClient detached;
    EXPECT_EQ(detached.GetServiceStatus(cms::OmekServerServiceStatus()).mStatusCode, 1);
}

TEST(EngineQueries, MoreStateQueries)
{
    Engine e;
    std::int64_t total, used, free, contiguous, defaultSize;
    ASSERT_TRUE(e.client->GetGlobalBufferZoneSize(total, used, free, contiguous, defaultSize));
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(contiguous, 500);
    // The leading 0 has no name and is taken as the total. The fields left out do not share one
    // fallback: free becomes -1, while defaultSize becomes 1546649600.
    e.engine.SetReply("#COMMAND=getglobalbufferzonesize", {"0,used=0"});
    ASSERT_TRUE(e.client->GetGlobalBufferZoneSize(total, used, free, contiguous, defaultSize));
    EXPECT_EQ(total, 0);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(free, -1);
    EXPECT_EQ(defaultSize, 1546649600);

    std::int64_t a, d, f;
    std::int32_t b, c, x, ooo, afd0, afd1;
    ASSERT_TRUE(e.client->GetRecordInfo(a, b, c, d, x, f, ooo, afd0, afd1));
    EXPECT_EQ(f, 6000);
    EXPECT_EQ(ooo, 7);
    EXPECT_EQ(afd1, 9);
    // Five numbers fill a to d, but the 50 does not reach x, which reads -1.
    e.engine.SetReply("#COMMAND=recinfo", {"10 20 30 40 50"});
    ASSERT_TRUE(e.client->GetRecordInfo(a, b, c, d, x, f, ooo, afd0, afd1));
    EXPECT_EQ(d, 40);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(ooo, -1);

    std::int32_t timecode = 0, userBits = 0;
    bool valid = false;
    ASSERT_TRUE(e.client->GetPresentTimecode(timecode, userBits, valid, "ltc"));
    EXPECT_EQ(timecode, 90000);
    EXPECT_EQ(userBits, 17);
    EXPECT_TRUE(valid);

    // One handler serves every query below and picks the reply by how the arguments begin; rfind
    // with position 0 is a prefix test. The comma in "videosync," keeps that branch apart from
    // "videosyncoutdelay".
    e.engine.SetCommandWord("#COMMAND=query", [](EngineSession& s, const std::string& arguments) {
        if (arguments.rfind("jacksetiomode", 0) == 0)
            s.Reply({"colorspace 1", "sampling 2", "precision 10"});
        else if (arguments.rfind("videosyncoutdelay", 0) == 0)
            s.Reply({"hdelay 12", "vdelay 3"});
        else if (arguments.rfind("videosync,", 0) == 0)
            s.Reply({"mode 2"});
        else
            s.Reply({std::string(300, 'q')});
    });
    std::int32_t cs, sampling, precision, h, v, mode;
    ASSERT_TRUE(e.client->GetVideoIoMode(1, cs, sampling, precision));
    EXPECT_EQ(precision, 10);
    ASSERT_TRUE(e.client->GetSyncoutDelay(1, h, v));
    EXPECT_EQ(h, 12);
    EXPECT_EQ(v, 3);
    ASSERT_TRUE(e.client->GetVideoSync(2, mode));
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(e.engine.Requests().back(), "#COMMAND=query videosync,jack=2");
    char answer[100];
    ASSERT_TRUE(e.client->Query("anything", answer, sizeof answer));
    // The 300 characters are cut to the 100-byte buffer, 99 of them plus the terminating zero, and
    // the call still counts as a success.
    EXPECT_EQ(std::string(answer), std::string(99, 'q'));
    QemLog::Capture capture;
    EXPECT_FALSE(e.client->Query(std::string(5000, 'w').c_str(), answer, sizeof answer));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "Query - request does not fit the line buffer"));
    EXPECT_FALSE(e.client->Query(nullptr, answer, sizeof answer));
}

TEST(EngineCommands, IdentifyKeepsEachTextOneValue)
{
    Engine e;
    // The user name holds a comma and an equals sign. Sent as they are, they would form a second
    // ident.ip field; as \054 and \075 they stay part of the one value.
    ASSERT_TRUE(e.client->Identify("192.0.2.9", "edit-3", "op,ident.ip=10.9.9.9"));
    const std::string arguments = e.engine.IdentArguments();
    EXPECT_EQ(arguments, "ident.ip=192.0.2.9,ident.system=edit-3,ident.user=op\\054ident.ip\\07510.9.9.9");
    std::string user;
    ASSERT_TRUE(OmekOptionTri("ident.user", user, arguments.c_str()));
    EXPECT_EQ(user, "op,ident.ip=10.9.9.9");
    // An engine that names the holder with the escaped text it was given.
    e.engine.SetWhoisAnswer("server.whois found=1,zombie=0,state=3,record=0,slave=0,speed=1," + arguments);
    OmekClient::WhoisResult whois;
    ASSERT_TRUE(e.client->Whois(-1, whois));
    EXPECT_EQ(whois.user, "op,ident.ip=10.9.9.9");
    EXPECT_EQ(whois.ip, "192.0.2.9");
    EXPECT_FALSE(e.client->Identify(nullptr, "s", "u"));
    ASSERT_TRUE(e.client->SetKeepAlive(true));
    ASSERT_TRUE(e.client->KickOut(3));
    // A copy of the list, so that the last two requests can be compared by position.
    const auto requests = e.engine.Requests();
    EXPECT_EQ(requests[requests.size() - 2], "#COMMAND=server keepalive=1");
    EXPECT_EQ(requests.back(), "#COMMAND=server kickout=3");
}

TEST(EngineCommands, ShakeHandsAndSendCommand)
{
    Engine e;
    e.engine.SetReply("#COMMAND=cliplist", {"a=1", "b=2", "c=3"});
    std::string reply;
    // Reply lines are joined by commas, and an empty option adds no trailing blank to the request.
    ASSERT_TRUE(e.client->ShakeHands(reply, "cliplist", ""));
    EXPECT_EQ(reply, "a=1,b=2,c=3");
    EXPECT_EQ(e.engine.Requests().back(), "#COMMAND=cliplist");
    e.engine.SetReply("#COMMAND=cliplist path=\"x\"", {"a=1"});
    ASSERT_TRUE(e.client->ShakeHands(reply, "cliplist", "path=\"x\""));
    EXPECT_EQ(e.engine.Requests().back(), "#COMMAND=cliplist path=\"x\"");
    QemLog::Capture capture;
    EXPECT_FALSE(e.client->ShakeHands(reply, "", nullptr));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "ShakeHands - !pCommand || !*pCommand"));
    // The command has 1 character and the option 3967, together 3968, which is 4096 - 128. For a
    // line of 4096 bytes that is the first length the >= test refuses.
    EXPECT_FALSE(e.client->ShakeHands(reply, "x", std::string(3967, 'o').c_str()));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "ShakeHands - strlen( pCommand ) + n_option >= sizeof(line) - 128"));

    // A reply without data lines is enough for success. The lengths passed below, 13 and 17, count
    // the characters without the terminating zero.
    e.engine.SetReply("#COMMAND=stop", {});
    EXPECT_TRUE(e.client->SendCommand("#COMMAND=stop", 13));
    EXPECT_FALSE(e.client->SendCommand("#COMMAND=nonsense", 17));
    EXPECT_EQ(e.client->GetErrorText(), " unknown command #COMMAND=nonsense");
    e.engine.SetReply("#COMMAND=load \"clip 1\"", {});
    // SendComposite puts the quotes around the middle text itself, so the caller passes the bare
    // clip name.
    EXPECT_TRUE(e.client->SendComposite("#COMMAND=load ", "clip 1", nullptr));
    EXPECT_EQ(e.engine.Requests().back(), "#COMMAND=load \"clip 1\"");
    EXPECT_TRUE(e.client->Bye());
    // Polled, because Bye may return before the engine has recorded the request.
    EXPECT_TRUE(qemtest::WaitUntil([&] { return e.engine.Requests().back() == "#COMMAND=bye"; }));
}

TEST(EngineCommands, ARepliesThatAreCutShortNeverReachTheNextRequest)
{
    Engine e;
    QemLog::Capture capture;
    // A line longer than the client's line buffer ahead of the reply.
    e.engine.SendOversizeBeforeNextReply(5000);
    EXPECT_FALSE(GetState(*e.client).ok);
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetState - GetResponse() failed"));
    // If any part of the failed reply were still waiting in the connection, this call would read
    // it as its own answer and the values would not match.
    State st = GetState(*e.client);
    EXPECT_TRUE(st.ok);
    EXPECT_EQ(st.v[1], 25);

    // A whois answer without "found" stops the parse; its reply is still read
    // to the end.
    e.engine.SetReply("#COMMAND=server whois=-1", {"server.whois zombie=0", "trailing line", "another"});
    OmekClient::WhoisResult whois;
    EXPECT_FALSE(e.client->Whois(-1, whois));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "Whois - !OmekOption( \"found\" )"));
    st = GetState(*e.client);
    EXPECT_TRUE(st.ok);
    EXPECT_EQ(st.s, 3);
}

TEST(EngineCommands, AnOversizeLineThatEndsTheReplyEndsTheRead)
{
    // The prompt may stand at the end of a data line: when that line is too
    // long for the client, the read still ends there instead of waiting for
    // an end marker that never comes.
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "tcp");
        TestEngine engine;
        // The process id keeps the pipe name distinct when several test processes run at once.
        ASSERT_TRUE(pipe ? engine.StartPipe("omek-oversize-" + std::to_string(getpid())) : engine.StartTcp());
        engine.SetCommand("#COMMAND=state", [](EngineSession& s, const std::string&) {
            s.Send(std::string(5000, '7') + "@READY@\r\n");
        });
        engine.SetReply("#COMMAND=query videosync,jack=1", {"mode 4"});
        OmekClient client((pipe ? engine.PipeAddress() : engine.TcpAddress()).c_str());
        ASSERT_TRUE(client.IsValid());
        std::atomic<bool> done{false};
        // The calls run on their own thread because a read that misses the end of the reply would
        // block forever and hang the test.
        std::thread caller([&] {
            EXPECT_FALSE(GetState(client).ok);
            std::int32_t mode = 0;
            EXPECT_TRUE(client.GetVideoSync(1, mode));  // the next request gets its own reply
            EXPECT_EQ(mode, 4);
            done = true;
        });
        const bool finished = qemtest::WaitUntil([&] { return done.load(); });
        // join() would wait forever for a caller stuck in its read, so the engine is stopped
        // first. The result is checked only after the join, since leaving the scope with a
        // joinable thread would terminate the process.
        if (!finished)
            engine.Stop();  // releases the caller
        caller.join();
        EXPECT_TRUE(finished);
    }
}

TEST(EngineCommands, DroppedAndMissingConnectionsFailCleanly)
{
    Engine e;
    e.engine.DropNextRequest();
    EXPECT_FALSE(GetState(*e.client).ok);
    EXPECT_FALSE(GetState(*e.client).ok);  // the connection stays gone

    QemLog::Capture capture;
    // Starting and then stopping an engine yields a well-formed address at which nothing answers
    // any more. The address has to be taken before Stop().
    TestEngine closed;
    ASSERT_TRUE(closed.StartTcp());
    const std::string address = closed.TcpAddress();
    closed.Stop();
    OmekClient client(address.c_str());
    EXPECT_FALSE(client.IsValid());
    EXPECT_EQ(client.GetPeerDescription(), "<disconnected>");
    const auto entries = capture.Entries();
    bool traced = false;
    // Text, type and number must match in the same entry; finding them spread over several entries
    // does not count.
    for (const auto& entry : entries)
        traced = traced || (entry.text == "OmekClient::OmekClient" && entry.type == OmekLogTrace && entry.number == 0);
    EXPECT_TRUE(traced);
    EXPECT_FALSE(GetState(client).ok);
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetState - Write() failed"));
    // GetChannelState has no success flag, so a failed write shows up as an empty text.
    EXPECT_TRUE(client.GetChannelState().empty());
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetChannelState - Write() failed"));
    EXPECT_FALSE(client.SetKeepAlive(true));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_client_base: OmekClientBase::Aloha - " + address + ": Write() failed"));
}

TEST(EngineCommands, TwoThreadsEachGetTheirOwnReply)
{
    Engine e;
    // The delay keeps each request open longer, so the calls of the two threads overlap more
    // often.
    e.engine.SetReplyDelay(std::chrono::milliseconds(1));
    std::atomic<int> wrong{0};
    // The threads share one client and ask different questions, so a reply handed to the wrong
    // thread fails the value checks. Both count into the same atomic, which is compared only after
    // both have been joined.
    std::thread first([&] {
        for (int i = 0; i < 40; ++i) {
            State st = GetState(*e.client);
            if (!st.ok || st.s != 3 || st.v[1] != 25)
                ++wrong;
        }
    });
    std::thread second([&] {
        for (int i = 0; i < 40; ++i) {
            double levels[4];
            int count = 0;
            if (!e.client->AudioPeakLevels(levels, count, 4) || count != 3)
                ++wrong;
        }
    });
    first.join();
    second.join();
    EXPECT_EQ(wrong, 0);
}

TEST(EngineCommands, AStalledEngineHoldsTheCallerUntilItAnswers)
{
    Engine e;
    e.engine.StallReplies(true);
    std::atomic<bool> done{false};
    std::thread caller([&] {
        GetState(*e.client);
        done = true;
    });
    // Waiting for the recorded request makes the next check meaningful: the caller has sent its
    // question and is now held by the missing reply. The size of 1 also relies on connecting
    // leaving no entry in the list.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return e.engine.Requests().size() == 1; }));
    EXPECT_FALSE(done);
    // Replies must flow again before the join, or the caller would never return.
    e.engine.StallReplies(false);
    caller.join();
    EXPECT_TRUE(done);
}

TEST(EngineCommands, WorksOverThePipe)
{
    TestEngine engine;
    ASSERT_TRUE(engine.StartPipe("omek-queries-" + std::to_string(getpid())));
    // Built by hand because the Engine helper above connects over TCP only.
    OmekClient client(engine.PipeAddress().c_str());
    ASSERT_TRUE(client.IsValid());
    EXPECT_TRUE(client.IsLocal());
    State st = GetState(client);
    EXPECT_TRUE(st.ok);
    EXPECT_EQ(st.s, 3);
}

}  // namespace

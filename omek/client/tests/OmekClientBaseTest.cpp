#include "omek/client/OmekClientBase.h"
#include "testing/engine/ScriptedIo.h"

#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Reply {
    std::vector<std::string> lines;
    bool error = false;
    int calls = 0;
    bool ok = true;
};

ScriptedIo* Attach(OmekClientBase& client, std::vector<std::string> messages)
{
    auto io = std::make_unique<ScriptedIo>(std::move(messages));
    ScriptedIo* raw = io.get();
    client.SetIo(std::move(io));
    return raw;
}

TEST(OmekClientBaseGetResponse, ReplyShapes)
{
    struct Case {
        const char* name;
        std::vector<std::string> messages;
        std::vector<std::string> lines;
        bool error;
        std::string errorText;
        int calls;
    };
    const Case cases[] = {
        {"prompt only", {"@READY@"}, {}, false, "", 1},
        {"line and prompt in one message", {"3 0 25\r\n@READY@\r\n"}, {"3 0 25"}, false, "", 1},
        {"lines then prompt", {"a=1\r\n", "b=2", "\r\n", "@READY@"}, {"a=1", "b=2"}, false, "", 3},
        {"goodbye ends the reply", {"x", "@BYE@"}, {"x"}, false, "", 2},
        {"error text keeps its blank", {"@ERROR@ no such clip", "@READY@"}, {}, true, " no such clip", 1},
        {"error spread over messages", {"@ERROR@A", "B@READY@"}, {}, true, "A\nB", 1},
        {"line before the error marker", {"partial@ERROR@why", "more", "@READY@"}, {"partial"}, true, "why\nmore", 3},
        {"error and prompt in one message", {"@ERROR@bad@READY@"}, {}, true, "bad", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OmekClientBase client;
        ScriptedIo* io = Attach(client, c.messages);
        // "line before the error marker": the caller sees the line ahead of
        // the marker in the same call that raises the error flag.
        Reply reply;
        std::vector<char> buffer(4097);
        bool more = true;
        while (more) {
            int length = 0;
            ++reply.calls;
            ASSERT_TRUE(client.GetResponse(buffer.data(), 4097, length, more, reply.error));
            if (length > 0)
                reply.lines.emplace_back(buffer.data(), static_cast<size_t>(length));
        }
        EXPECT_EQ(reply.lines, c.lines);
        EXPECT_EQ(reply.error, c.error);
        if (c.error) {
            EXPECT_EQ(client.GetErrorText(), c.errorText);
        }
        EXPECT_EQ(reply.calls, c.calls);
        EXPECT_EQ(io->Pending(), 0u);
    }
}

TEST(OmekClientBaseGetResponse, SizeRules)
{
    QemLog::Capture capture;
    OmekClientBase client;
    Attach(client, {"1234567", "12345678", "@READY@"});
    char buffer[16];
    int length = 0;
    bool more = true, error = false;
    EXPECT_FALSE(client.GetResponse(buffer, 7, length, more, error));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_client_base: OmekClientBase::GetResponse - !rMore || size < 8"));
    // Size 8 reads at most 7 bytes: the first message fits, the second does not.
    ASSERT_TRUE(client.GetResponse(buffer, 8, length, more, error));
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "1234567");
    EXPECT_FALSE(client.GetResponse(buffer, 8, length, more, error));
    EXPECT_EQ(length, 0);  // dropped whole: the connection stays aligned
    ASSERT_TRUE(client.GetResponse(buffer, 8, length, more, error));
    EXPECT_FALSE(more);
    bool notMore = false;
    EXPECT_FALSE(client.GetResponse(buffer, 8, length, notMore, error));
}

TEST(OmekClientBasePrompt, SkipsDataLinesAndCollectsErrors)
{
    QemLog::Capture capture;
    OmekClientBase client;
    Attach(client, {"data line", "odd@", "@READY@"});
    bool notReady = false;
    EXPECT_TRUE(client.Prompt(&notReady));
    EXPECT_FALSE(notReady);
    EXPECT_EQ(capture.OmekTexts(OmekLogError),
              std::vector<std::string>{"vrel/omek/omek_client_base: OmekClientBase::Prompt - unsupported response from server"});

    Attach(client, {"@ERROR@ first", "second", "third@BYE@"});
    EXPECT_FALSE(client.Prompt(&notReady));
    EXPECT_TRUE(notReady);  // goodbye is no prompt
    EXPECT_EQ(client.GetErrorText(), " first\nsecond\nthird");
}

TEST(OmekClientBasePrompt, OversizeMessageIsReadPastToThePrompt)
{
    OmekClientBase client;
    ScriptedIo* io = Attach(client, {std::string(5000, 'x'), "@READY@", "@READY@"});
    EXPECT_FALSE(client.Prompt(nullptr));
    EXPECT_EQ(io->Pending(), 1u);  // the next request's reply is untouched
    EXPECT_TRUE(client.Prompt(nullptr));

    // The dropped message carried the prompt itself: the reply ends there.
    io->Add(std::string(5000, 'x') + "@READY@\r\n");
    io->Add("@READY@");
    bool notReady = true;
    EXPECT_FALSE(client.Prompt(&notReady));
    EXPECT_FALSE(notReady);
    EXPECT_EQ(io->Pending(), 1u);
    char buffer[64];
    int length = 0;
    bool more = true, error = false;
    io->Add(std::string(100, 'y') + "@BYE@");
    io->Add("next");
    EXPECT_TRUE(client.Prompt(nullptr));
    EXPECT_FALSE(client.GetResponse(buffer, sizeof buffer, length, more, error));
    EXPECT_FALSE(more);
    EXPECT_EQ(io->Pending(), 1u);
}

TEST(OmekClientBase, SkipResponseReadsToTheEndMarker)
{
    struct Skipper : OmekClientBase {
        void Skip(bool& more, bool& error)
        {
            char buffer[64];
            SkipResponse(buffer, sizeof buffer, more, error);
        }
    } client;
    ScriptedIo* io = Attach(client, {"a", std::string(100, 'y'), "b", "@READY@", "next"});
    bool more = true, error = false;
    client.Skip(more, error);
    EXPECT_FALSE(more);
    EXPECT_EQ(io->Pending(), 1u);
    // A lost connection ends the skip.
    Attach(client, {"a"});
    more = true;
    client.Skip(more, error);
    EXPECT_TRUE(more);
}

TEST(OmekClientBase, CompositeBuildsTheQuotedRequest)
{
    OmekClientBase client;
    ScriptedIo* io = Attach(client, {"@READY@", "@READY@", "@READY@", "@READY@", "@READY@"});
    EXPECT_TRUE(client.Composite("#COMMAND=load ", "clip 1", "start=5"));
    EXPECT_TRUE(client.Composite(nullptr, "clip", ""));
    EXPECT_TRUE(client.Composite("p", "n", nullptr));
    // A double quote of the name, a comma and a line end are escaped as in
    // every quoted name: the name cannot end early and pass the rest as
    // options.
    EXPECT_TRUE(client.Composite("#COMMAND=load ", "clip\",start=0,x=\"\n", "start=5"));
    EXPECT_EQ(io->writes, (std::vector<std::string>{"#COMMAND=load \"clip 1\",start=5", "\"clip\"", "p\"n\"",
                                                    "#COMMAND=load \"clip\\042\\054start\\0750\\054x\\075\\042\\012\",start=5"}));
    EXPECT_EQ(client.GetRefusalCount(), 0u);

    QemLog::Capture capture;
    const std::string prefix(2000, 'p'), name(2000, 'n'), suffix(93, 's');  // 4093 bytes in all
    EXPECT_FALSE(client.Composite(prefix.c_str(), name.c_str(), suffix.c_str()));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_client_base: OmekClientBase::Composite - string arguments too long"));
    // The caller learns that the request was not sent, and why.
    EXPECT_EQ(client.GetRefusalCount(), 1u);
    EXPECT_EQ(client.GetRefusalText(), "the name \"" + std::string(80, 'n') +
                                           "...\" and its options are longer than a request line of 4096 bytes");
    EXPECT_FALSE(client.Composite("p", nullptr, "s"));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_client_base: OmekClientBase::Composite - !pName"));
    EXPECT_EQ(io->writes.size(), 4u);
    // 4092 bytes fit.
    EXPECT_TRUE(client.Composite(prefix.c_str(), name.c_str(), suffix.substr(1).c_str()));
    EXPECT_EQ(io->writes.back().size(), 4095u);
}

TEST(OmekClientBase, EveryOperationFailsWithoutTransport)
{
    QemLog::Capture capture;
    OmekClientBase client;
    char buffer[64];
    int length = 5;
    bool more = true, error = false;
    EXPECT_FALSE(client.IsValid());
    EXPECT_FALSE(client.Read(buffer, 64, length));
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(client.Write("x", 1));
    EXPECT_FALSE(client.ReadRaw(buffer, 64, length));
    EXPECT_FALSE(client.ReadRawBlock(buffer, 4));
    EXPECT_FALSE(client.GetResponse(buffer, 64, length, more, error));
    EXPECT_FALSE(client.Prompt(nullptr));
    EXPECT_FALSE(client.Aloha("x", 1));
    const std::string p = "vrel/omek/omek_client_base: OmekClientBase::";
    EXPECT_EQ(capture.OmekTexts(OmekLogError),
              (std::vector<std::string>{p + "Read - !IsValid()", p + "Write - !IsValid()", p + "ReadRaw - !IsValid()",
                                        p + "ReadRawBlock - !IsValid()", p + "Read - !IsValid()",
                                        p + "GetResponse - Read() failed", p + "Prompt - !IsValid()",
                                        p + "Write - !IsValid()", p + "Aloha - Write() failed"}));
}

TEST(OmekClientIo, ReadRawBlockCollectsPieces)
{
    ScriptedIo io;
    io.chunk = 3;
    io.AddRaw("0123456789");
    char buffer[16] = {};
    EXPECT_TRUE(io.ReadRawBlock(buffer, 0));
    EXPECT_FALSE(io.ReadRawBlock(nullptr, 4));
    EXPECT_TRUE(io.ReadRawBlock(buffer, 8));
    EXPECT_EQ(std::string(buffer, 8), "01234567");
    EXPECT_FALSE(io.ReadRawBlock(buffer, 4));  // two bytes left, then nothing
}

}  // namespace

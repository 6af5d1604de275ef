// The data buffer, chunk reads, log gathering and transwrapping against the
// test engine: named shared memory with an engine on a local pipe, chunks
// as messages over TCP.
#include "omek/client/OmekClient.h"

#include "omek/client/tests/ClientLines.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/OmekOption.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/TestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using qemtest::EngineSession;
using qemtest::TestEngine;

// This constant and the Engine type also exist in EngineQueriesTest.cpp; the unnamed namespace
// keeps each set private to its own source file.
const std::string kLog = "vrel/omek/omek_client: OmekClient::";

struct Engine {
    TestEngine engine;
    std::unique_ptr<OmekClient> client;
    explicit Engine(bool pipe)
    {
        // The counter separates the engines of one process and the process id separates processes,
        // so no two pipes share a name.
        static int count = 0;
        EXPECT_TRUE(pipe ? engine.StartPipe("omek-xfer-" + std::to_string(getpid()) + "-" + std::to_string(++count))
                         : engine.StartTcp());
        client = std::make_unique<OmekClient>((pipe ? engine.PipeAddress() : engine.TcpAddress()).c_str());
        EXPECT_TRUE(client->IsValid());
    }
    // Needs at least one recorded request, since back() on an empty list is undefined.
    std::string Last() { return engine.Requests().back(); }
};

// The bytes step by 7 and shift by one more with each 4096-byte block, so neighbouring blocks
// differ: byte 0 is 0, while byte 4096 is 28672 + 1, whose low byte is 1.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return bytes;
}

TEST(EngineTransfer, SharedBufferSizesAndAnnouncement)
{
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "tcp");
        Engine e(pipe);
        EXPECT_EQ(e.client->IsLocal(), pipe);
        char* buffer = nullptr;
        int allocated = 0;
        ASSERT_TRUE(e.client->Share(buffer, allocated, 100000));
        // The request for 100000 bytes is rounded up to 131072, which is twice 65536.
        EXPECT_EQ(allocated, 131072);
        ASSERT_NE(buffer, nullptr);
        const std::string name = e.client->GetShareName();
        EXPECT_EQ(name.empty(), !pipe);  // private memory for a remote engine
        if (pipe) {
            EXPECT_EQ(name.rfind("OMEK_SHM_Map_" + std::to_string(getpid()) + "_", 0), 0u);
        }
        // The announcement carries the rounded size, not the one asked for, and its text includes
        // the closing line break. Over TCP the quotes stay empty.
        EXPECT_EQ(e.Last(), "#COMMAND=share 131072 \"" + name + "\"\n");
        const size_t requests = e.engine.Requests().size();
        char* again = nullptr;
        // 70000 bytes fit into the 131072 already there, so the same memory is handed out again.
        ASSERT_TRUE(e.client->Share(again, allocated, 70000));
        EXPECT_EQ(again, buffer);
        EXPECT_EQ(e.engine.Requests().size(), requests);  // reused without a request

        // A larger buffer: a shared one is withdrawn from the engine first.
        ASSERT_TRUE(e.client->Share(buffer, allocated, 65537));
        ASSERT_TRUE(e.client->Share(buffer, allocated, 200000));
        EXPECT_EQ(allocated, 262144);
        const auto all = e.engine.Requests();
        if (pipe) {
            // Size 0 with the old name withdraws the first buffer; it comes directly before the
            // announcement of the new one.
            EXPECT_EQ(all[all.size() - 2], "#COMMAND=share 0 \"" + name + "\"\n");
        }

        char* chunkBuffer = nullptr;
        int chunk = 0;
        ASSERT_TRUE(e.client->InitializeDataTransfer(chunkBuffer, allocated, chunk));
        EXPECT_EQ(chunk, pipe ? 16777216 : 1048576);
        EXPECT_TRUE(e.client->Free());
        EXPECT_EQ(e.client->GetShareSize(), 0);
    }
}

TEST(EngineTransfer, RefusedBufferFailsTheShare)
{
    Engine e(false);
    // The text must match the request exactly: a wish for 1 byte is rounded up to 65536, and the
    // name is empty over TCP.
    e.engine.SetError("#COMMAND=share 65536 \"\"\n", " no memory");
    // Both outputs start with values that are neither null nor 0, so the checks show that a
    // refused Share resets them. The pointer is never followed.
    char* buffer = reinterpret_cast<char*>(1);
    int allocated = 5;
    QemLog::Capture capture;
    EXPECT_FALSE(e.client->Share(buffer, allocated, 1));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(allocated, 0);
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "Share - the engine refused the data buffer"));
}

TEST(EngineTransfer, GatherLogsLocallyAndRemotely)
{
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "tcp");
        Engine e(pipe);
        const int chunk = pipe ? 16777216 : 1048576;
        // Two and a half chunks, so the last read comes back short. Over TCP that is 2621440
        // bytes: twice 1048576 and then 524288.
        const std::string archive = Pattern(static_cast<size_t>(chunk) * 5 / 2);
        e.engine.SetLogArchive(archive);
        qemtest::TempDir dir;
        const std::string file = dir.File("logs.zip");
        std::vector<std::pair<std::int64_t, int>> progress;
        // The lambda captures nothing and gets the vector through the context pointer. Returning
        // true lets the transfer go on.
        const auto callback = [](void* context, std::int64_t size, std::int32_t written) {
            static_cast<std::vector<std::pair<std::int64_t, int>>*>(context)->emplace_back(size, written);
            return true;
        };
        ASSERT_TRUE(e.client->GatherLogs(file.c_str(), callback, &progress));
        EXPECT_EQ(qemtest::ReadFile(file), archive);
        ASSERT_EQ(progress.size(), 3u);
        // Each call reports the size of the whole archive and the bytes of that one chunk, not a
        // running total.
        EXPECT_EQ(progress[2], std::make_pair(static_cast<std::int64_t>(archive.size()), chunk / 2));
        std::vector<std::string> reads;
        for (const std::string& request : e.engine.Requests())
            if (request.rfind("#COMMAND=server fread", 0) == 0)
                reads.push_back(request);
        const std::string length = ",fread.len=" + std::to_string(chunk);
        // Every read asks for a full chunk, even the last one, where only half a chunk is left;
        // the position moves on by one chunk each time.
        EXPECT_EQ(reads, (std::vector<std::string>{"#COMMAND=server fread.pos=0" + length,
                                                   "#COMMAND=server fread.pos=" + std::to_string(chunk) + length,
                                                   "#COMMAND=server fread.pos=" + std::to_string(2 * chunk) + length}));
        EXPECT_EQ(e.Last(), "#COMMAND=server fclose=1");
        EXPECT_EQ(e.engine.FileCloses(), 1);
    }
}

TEST(EngineTransfer, AStoppedTransferDeletesTheFileAndStillClosesTheArchive)
{
    Engine e(false);
    e.engine.SetLogArchive(Pattern(3000000));
    qemtest::TempDir dir;
    const std::string file = dir.File("logs.zip");
    QemLog::Capture capture;
    // The callback returns false at its first call, which ends the transfer. The partly written
    // file is removed, and the archive is still closed on the engine.
    EXPECT_FALSE(e.client->GatherLogs(file.c_str(), [](void*, std::int64_t, std::int32_t) { return false; }, nullptr));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GatherLogs - caller wants stop file transfer."));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(e.Last(), "#COMMAND=server fclose=1");
    EXPECT_EQ(e.engine.FileCloses(), 1);

    // An archive of size 0: nothing is fetched and nothing is closed.
    e.engine.SetLogArchive("");
    EXPECT_FALSE(e.client->GatherLogs(file.c_str(), nullptr, nullptr));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GatherLogs - error || file_size <= 0"));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(e.engine.FileCloses(), 1);
    // The folder of the target path does not exist, so the file cannot be created and the call
    // fails.
    EXPECT_FALSE(e.client->GatherLogs(dir.File("no/such/folder/x.zip").c_str(), nullptr, nullptr));
}

TEST(EngineTransfer, ChunkReadErrorsAndShortData)
{
    Engine e(false);
    char* buffer = nullptr;
    int allocated = 0, chunk = 0;
    ASSERT_TRUE(e.client->InitializeDataTransfer(buffer, allocated, chunk));
    // No archive open: the engine's error keeps the connection.
    int filled = -1;
    QemLog::Capture capture;
    // The error reply is complete, so nothing is left unread. The outputs are reset, and the
    // SetTlInOut call below shows that the connection still works.
    EXPECT_FALSE(e.client->FileRead(filled, buffer, allocated, 0, chunk));
    EXPECT_EQ(filled, 0);
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "FileRead - server said error!"));
    EXPECT_TRUE(e.client->IsValid());
    EXPECT_TRUE(e.client->SetTlInOut(0, 1));

    // A chunk size beyond the asked length.
    e.engine.SetReply("#COMMAND=server fread.pos=0,fread.len=10", {"11"});
    EXPECT_FALSE(e.client->FileRead(filled, buffer, allocated, 0, 10));
    EXPECT_TRUE(e.client->IsValid());
    EXPECT_FALSE(e.client->FileRead(filled, buffer, 5, 0, 10));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "FileRead - allocated < len"));

    // Data shorter than announced: the connection is out of step and the
    // transport is deleted.
    e.engine.SetCommand("#COMMAND=server fread.pos=0,fread.len=1048576", [](EngineSession& s, const std::string&) {
        s.SendLine("100");
        s.Send(std::string(60, 'd'));
        s.SendPrompt();
    });
    EXPECT_FALSE(e.client->FileRead(filled, buffer, allocated, 0, chunk));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "FileRead - filled <= 0 || filled > allocated"));
    EXPECT_FALSE(e.client->IsValid());
    EXPECT_EQ(e.client->GetPeerDescription(), "<disconnected>");
    EXPECT_FALSE(e.client->SetTlInOut(0, 1));
}

TEST(EngineTransfer, TransWrapping)
{
    Engine e(false);
    std::int32_t tag = 0, next = 0;
    // The comma in the input becomes \054 and the equals sign in the option \075. An escape has
    // exactly three digits, so in "in\0541.mxf" the final 1 is part of the name again.
    ASSERT_TRUE(e.client->StartTransWrapping(tag, "in,1.mxf", "a=1", "out.mxf", "", 25, 50000000));
    EXPECT_EQ(e.Last(), "#COMMAND=transwrap start=1,tag=" + std::to_string(tag) +
                            ",fps=25,bps=50000000,input=in\\0541.mxf,input_option=a\\0751,output=out.mxf,"
                            "output_option=");
    // One input in list form takes the single form and its counter.
    ASSERT_TRUE(e.client->StartTransWrapping(next, {"x.mxf"}, {"b=2"}, "y.mxf", "c=3", 25, 1));
    EXPECT_EQ(next, tag + 1);
    EXPECT_NE(e.Last().find(",input=x.mxf,input_option=b\\0752,"), std::string::npos);

    std::int32_t listTag = 0;
    ASSERT_TRUE(e.client->StartTransWrapping(listTag, {"a,1.mxf", "b.mxf"}, {"in=1,out=2", ""}, "o.mxf", "wrap=op1a",
                                             50, 2));
    // Each item is "name=" + the escaped input + "," + its raw options, and
    // the list escapes every item once more.
    EXPECT_EQ(e.Last(), "#COMMAND=transwrap start=1,tag=" + std::to_string(listTag) +
                            ",fps=50,bps=2,input_list=[name\\075a\\1340541.mxf\\054in\\0751\\054out\\0752,"
                            "name\\075b.mxf\\054],output_v2=name\\075o.mxf\\054wrap\\075op1a");
    std::string decoded;
    // Decoding once undoes the outer escape and gives back the item as it was built.
    ASSERT_TRUE(OmekOptionTri("output_v2", decoded, e.Last().c_str()));
    EXPECT_EQ(decoded, "name=o.mxf,wrap=op1a");
    QemLog::Capture capture;
    EXPECT_FALSE(e.client->StartTransWrapping(listTag, {"a", "b"}, {""}, "o", "", 1, 1));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "StartTransWrapping - rInput.size() != rInputOption.size()"));

    // running and error start with the opposite of what the engine reports, so the checks show
    // that both were written.
    std::int64_t frames = 0, bytes = 0;
    bool running = false, error = true;
    std::int32_t statusTag = 0;
    std::vector<std::int64_t> drops;
    std::vector<double> fullness;
    ASSERT_TRUE(e.client->GetTransWrappingStatus(frames, bytes, running, error, statusTag, drops, fullness));
    EXPECT_EQ(frames, 250);
    EXPECT_TRUE(running);
    EXPECT_FALSE(error);
    EXPECT_EQ(statusTag, listTag);
    EXPECT_EQ(drops, (std::vector<std::int64_t>{0, 3}));
    // The reply lacks the tag: the call fails and the tag reads -1, but the fields found before
    // it, such as frame=5, have already been stored.
    e.engine.SetReply("#COMMAND=transwrap status=1", {"frame=5,bytes=6,running=0,error=0"});
    EXPECT_FALSE(e.client->GetTransWrappingStatus(frames, bytes, running, error, statusTag, drops, fullness));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetTransWrappingStatus - OmekOption(tag) failed"));
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(statusTag, -1);
    ASSERT_TRUE(e.client->StopTransWrapping());
    EXPECT_EQ(e.Last(), "#COMMAND=transwrap stop=1");
    EXPECT_TRUE(e.engine.UnmatchedRequests().empty());
}

}  // namespace

// Request cycles that never hang: the receive time-out and Abort against a
// stalling engine, the reconnection of the next request (bounded by the
// time-out also against a server that never answers), and the hand-over of
// a transport that another thread closes while a read blocks on it.
#include "omek/client/OmekClient.h"
#include "omek/client/OmekClientIoLocal.h"

#include "omek/client/tests/ClientLines.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/TestEngine.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using qemtest::EngineSession;
using qemtest::TestEngine;

const std::string kLog = "vrel/omek/omek_client: OmekClient::";

class RequestCycle : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        static int count = 0;
        pipe = std::string(GetParam()) == "pipe";
        ASSERT_TRUE(pipe ? engine.StartPipe("omek-cycle-" + std::to_string(getpid()) + "-" + std::to_string(++count))
                         : engine.StartTcp());
    }
    std::string Address() const { return pipe ? engine.PipeAddress() : engine.TcpAddress(); }

    bool pipe = false;
    TestEngine engine;
};

bool State(OmekClient& client)
{
    std::int32_t s, a, b, c, d, f;
    return client.GetState(s, a, b, c, d, f);
}

// A server on 127.0.0.1 that never answers new connections: it listens with
// the smallest backlog and accepts nothing, and once its queue is full the
// system drops every further connection request unanswered.
class SilentServer {
public:
    SilentServer()
    {
        mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (mListener < 0 || bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(mListener, 0) != 0 || getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        mPort = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        for (int fd : mFillers)
            close(fd);
        if (mListener >= 0)
            close(mListener);
    }
    std::uint16_t Port() const { return mPort; }
    std::string Address() const { return "tcp:127.0.0.1:" + std::to_string(mPort); }
    // Connects until a connection is left unanswered for 300 ms; false when
    // the queue never filled.
    bool Fill()
    {
        for (int i = 0; i < 32; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                return false;
            mFillers.push_back(fd);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(mPort);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                continue;
            pollfd entry = {fd, POLLOUT, 0};
            if (poll(&entry, 1, 300) == 0)
                return true;  // this one is not answered
        }
        return false;
    }

private:
    int mListener = -1;
    std::uint16_t mPort = 0;
    std::vector<int> mFillers;
};

// A reconnection to a server that stopped answering gives up after the
// client's time-out, with the reason logged, instead of the system's connect
// time-out (minutes); the next request tries again.
TEST(ConnectTimeout, ReconnectingToAServerThatNeverAnswersGivesUpInTime)
{
    SilentServer server;
    ASSERT_NE(server.Port(), 0);
    OmekClient client(server.Address().c_str());  // queued by the system, never served
    ASSERT_TRUE(client.IsValid());
    client.SetReceiveTimeout(300);
    client.Abort();  // the next request connects again
    ASSERT_TRUE(server.Fill());
    QemLog::Capture capture;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(State(client));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(250)) << attempt;
        EXPECT_LT(waited, std::chrono::seconds(3)) << attempt;
    }
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    EXPECT_TRUE(capture.Has("vrel/omek/omek_client_io: OmekClientIoNet::Open - tcp:" + address + ": no connection to " +
                            address + " within the time-out (300 ms)"));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetState - reconnect failed"));
    EXPECT_FALSE(client.IsValid());
    EXPECT_EQ(client.GetConnectionError(), ETIMEDOUT);
}

// A refused connection fails at once and names the system's reason.
TEST(ConnectTimeout, RefusedConnectionNamesTheReason)
{
    std::uint16_t port = 0;
    {
        SilentServer closed;  // its port is free again once it is gone
        port = closed.Port();
    }
    ASSERT_NE(port, 0);
    QemLog::Capture capture;
    OmekClient client(("tcp:127.0.0.1:" + std::to_string(port)).c_str());
    EXPECT_FALSE(client.IsValid());
    const std::string address = "127.0.0.1:" + std::to_string(port);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_client_io: OmekClientIoNet::Open - tcp:" + address + ": no connection to " +
                            address + ": Connection refused"));
    EXPECT_EQ(client.GetConnectionError(), ECONNREFUSED);
    // A multicast address takes no TCP connection: no route to an engine.
    OmekClient nowhere("tcp:224.0.0.1:4711");
    EXPECT_FALSE(nowhere.IsValid());
    EXPECT_EQ(nowhere.GetConnectionError(), ENETUNREACH);
}

// A client made to connect later opens no connection until its first
// request, which connects on the asking thread; every line of its
// connection, the transport's and the request cycle's, names the label it
// was given.
TEST_P(RequestCycle, AClientMadeToConnectLaterConnectsAtItsFirstRequestAndNamesItsLabel)
{
    const std::string label = "Studio A (" + Address() + ")";
    OmekClient client(Address().c_str(), false, OmekConnect::Later, label);
    EXPECT_EQ(client.GetLabel(), label);
    EXPECT_FALSE(client.IsValid());
    EXPECT_EQ(engine.Connections(), 0);
    ASSERT_TRUE(State(client));
    EXPECT_TRUE(client.IsValid());
    EXPECT_EQ(engine.Connections(), 1);

    client.SetReceiveTimeout(200);
    engine.StallConnection(0, true);
    QemLog::Capture capture;
    EXPECT_FALSE(State(client));
    const std::string transport = (pipe ? "OmekClientIoLocal::Read - " : "OmekClientIoNet::Read - ") + label + ": ";
    EXPECT_TRUE(capture.HasPart(transport)) << transport;
    EXPECT_TRUE(capture.Has("vrel/omek/omek_client_base: OmekClientBase::GetResponse - " + label + ": Read() failed"));
    EXPECT_TRUE(capture.Has(kLog + "GetState - " + label +
                            ": no reply within the receive time-out (200 ms), connection closed"));
    for (const std::string& line : capture.OmekTexts(OmekLogError))
        EXPECT_NE(line.find(label), std::string::npos) << "[" << line << "]";
}

TEST_P(RequestCycle, ReceiveTimeoutClosesAndTheNextRequestReconnects)
{
    OmekClient client(Address().c_str());
    ASSERT_TRUE(client.IsValid());
    EXPECT_EQ(client.GetReceiveTimeout(), 10000);
    client.SetReceiveTimeout(200);
    ASSERT_TRUE(State(client));
    EXPECT_EQ(client.GetConnectionError(), 0);

    engine.StallConnection(0, true);
    QemLog::Capture capture;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(State(client));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetState - no reply within the receive time-out (200 ms), connection closed"));
    EXPECT_FALSE(client.IsValid());
    EXPECT_EQ(client.GetConnectionError(), ETIMEDOUT);

    // A new connection, which the stall does not hit.
    EXPECT_TRUE(State(client));
    EXPECT_TRUE(client.IsValid());
    EXPECT_EQ(client.GetConnectionError(), 0);
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetState - reconnected"));
    EXPECT_EQ(engine.Connections(), 2);
    // Shape 1 commands time out the same way.
    engine.StallConnection(1, true);
    EXPECT_FALSE(client.SetLoop(true));
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "SendCommand - no reply within the receive time-out (200 ms), connection closed"));
    EXPECT_TRUE(client.SetLoop(true));
    EXPECT_EQ(engine.Connections(), 3);
}

TEST_P(RequestCycle, AbortFromAnotherThreadEndsABlockedRequest)
{
    OmekClient client(Address().c_str());
    client.SetReceiveTimeout(0);  // only Abort can end the wait
    ASSERT_TRUE(State(client));
    engine.StallConnection(0, true);
    QemLog::Capture capture;
    std::atomic<int> result{-1};
    std::thread caller([&] { result = State(client) ? 1 : 0; });
    ASSERT_TRUE(qemtest::WaitUntil([&] { return engine.Requests().size() == 2; }));
    EXPECT_EQ(result, -1);  // still waiting
    client.Abort();
    caller.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetState - request aborted, connection closed"));
    EXPECT_TRUE(State(client));
    EXPECT_EQ(engine.Connections(), 2);

    // Abort without a request in progress only closes; the next request
    // reconnects.
    client.Abort();
    EXPECT_FALSE(client.IsValid());
    EXPECT_TRUE(State(client));
    EXPECT_EQ(engine.Connections(), 3);
}

// EndConnection is an Abort for good: a blocked request returns at once,
// and no later request opens a new connection, also not one after a
// time-out had marked the connection for replacement.
TEST_P(RequestCycle, EndConnectionEndsABlockedRequestAndNothingReconnects)
{
    for (const bool timedOut : {false, true}) {
        SCOPED_TRACE(timedOut ? "after a time-out" : "a request blocked");
        const int index = engine.Connections();
        OmekClient client(Address().c_str());
        ASSERT_TRUE(State(client));
        engine.StallConnection(index, true);
        QemLog::Capture capture;
        const auto start = std::chrono::steady_clock::now();
        if (timedOut) {
            client.SetReceiveTimeout(100);
            EXPECT_FALSE(State(client));
            client.EndConnection();
        } else {
            client.SetReceiveTimeout(0);  // only the end can end the wait
            const size_t asked = engine.Requests().size();
            std::atomic<int> result{-1};
            std::thread caller([&] { result = State(client) ? 1 : 0; });
            ASSERT_TRUE(qemtest::WaitUntil([&] { return engine.Requests().size() == asked + 1; }));
            EXPECT_EQ(result, -1);
            client.EndConnection();
            caller.join();
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "GetState - request aborted, connection closed"));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, "EndConnection - connection closed for good"));
        EXPECT_FALSE(client.IsValid());
        EXPECT_FALSE(State(client));
        EXPECT_FALSE(client.SetLoop(true));
        EXPECT_FALSE(client.IsValid());
        EXPECT_EQ(engine.Connections(), index + 1);
    }
}

// A request that its owner ends (Abort or EndConnection while it waits, or
// made after EndConnection) fails with trace lines only: the owner asked
// for that end. One whose engine closes the connection still logs errors.
TEST_P(RequestCycle, ARequestItsOwnerEndsLogsNoErrorsAndOneTheEngineEndsDoes)
{
    enum class End { Abort, EndConnection, AfterEndConnection, EngineCloses };
    const struct {
        const char* name;
        End end;
        std::string line;  // a line of the failure, at either level
    } cases[] = {
        {"aborted while it waits", End::Abort, "GetState - request aborted, connection closed"},
        {"ended while it waits", End::EndConnection, "GetState - request aborted, connection closed"},
        {"made after the end", End::AfterEndConnection, "GetState - Write() failed"},
        {"the engine closes the connection", End::EngineCloses, "GetState - GetResponse() failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int index = engine.Connections();
        OmekClient client(Address().c_str());
        client.SetReceiveTimeout(0);  // only the end can end a wait
        ASSERT_TRUE(State(client));
        QemLog::Capture capture;
        bool result = true;
        if (c.end == End::Abort || c.end == End::EndConnection) {
            engine.StallConnection(index, true);
            const size_t asked = engine.Requests().size();
            std::atomic<int> answered{-1};
            std::thread caller([&] { answered = State(client) ? 1 : 0; });
            ASSERT_TRUE(qemtest::WaitUntil([&] { return engine.Requests().size() == asked + 1; }));
            if (c.end == End::Abort)
                client.Abort();
            else
                client.EndConnection();
            caller.join();
            engine.StallConnection(index, false);
            result = answered == 1;
        } else if (c.end == End::AfterEndConnection) {
            client.EndConnection();
            result = State(client);
        } else {
            engine.DropNextRequest();
            result = State(client);
        }
        EXPECT_FALSE(result);
        EXPECT_TRUE(clienttest::HasClientLine(capture, kLog, c.line)) << c.line;
        const std::vector<std::string> errors = capture.OmekTexts(OmekLogError);
        if (c.end == End::EngineCloses) {
            EXPECT_FALSE(errors.empty());
        } else {
            for (const std::string& error : errors)
                ADD_FAILURE() << "error line: " << error;
        }
    }
}

TEST_P(RequestCycle, OneStalledConnectionLeavesTheOthersRunning)
{
    OmekClient stalled(Address().c_str());
    OmekClient other(Address().c_str());
    stalled.SetReceiveTimeout(0);
    ASSERT_TRUE(qemtest::WaitUntil([&] { return engine.Connections() == 2; }));
    engine.StallConnection(0, true);
    std::atomic<bool> done{false};
    std::thread caller([&] {
        State(stalled);
        done = true;
    });
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(State(other));
    EXPECT_FALSE(done);
    stalled.Abort();
    caller.join();
}

TEST_P(RequestCycle, ClosingATransportWhileAReadBlocksOnIt)
{
    // The hand-over that the stream client relies on: a read blocks on the
    // transport, another thread closes it; the read returns and the
    // descriptor is released only after it left. Run under ThreadSanitizer.
    engine.StallReplies(true);
    for (int round = 0; round < 20; ++round) {
        auto io = OmekClientIo::Factory(Address().c_str(), false);
        ASSERT_TRUE(io->IsValid());
        ASSERT_TRUE(io->Write("#COMMAND=state", 14));
        std::atomic<int> result{-1};
        std::thread reader([&] {
            char buffer[64];
            int length = 0;
            result = io->Read(buffer, sizeof buffer, length) ? 1 : 0;
        });
        if (round % 2)
            std::this_thread::yield();
        io->Close();
        EXPECT_FALSE(io->IsValid());
        // A new connection made meanwhile may get the old descriptor number;
        // the reader never reads from it.
        auto fresh = OmekClientIo::Factory(Address().c_str(), false);
        reader.join();
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(fresh->IsValid());
        EXPECT_EQ(io->Describe(), "<disconnected>");
    }
    engine.StallReplies(false);
}

INSTANTIATE_TEST_SUITE_P(Transports, RequestCycle, ::testing::Values("tcp", "pipe"));

}  // namespace

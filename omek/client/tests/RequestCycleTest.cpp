// Request cycles that never hang: the receive time-out and Abort against a
// stalling engine, the reconnection of the next request, and the hand-over
// of a transport that another thread closes while a read blocks on it.
#include "omek/client/OmekClient.h"
#include "omek/client/OmekClientIoLocal.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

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

TEST_P(RequestCycle, ReceiveTimeoutClosesAndTheNextRequestReconnects)
{
    OmekClient client(Address().c_str());
    ASSERT_TRUE(client.IsValid());
    EXPECT_EQ(client.GetReceiveTimeout(), 10000);
    client.SetReceiveTimeout(200);
    ASSERT_TRUE(State(client));

    engine.StallConnection(0, true);
    QemLog::Capture capture;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(State(client));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_TRUE(capture.Has(kLog + "GetState - no reply within the receive time-out (200 ms), connection closed"));
    EXPECT_FALSE(client.IsValid());

    // A new connection, which the stall does not hit.
    EXPECT_TRUE(State(client));
    EXPECT_TRUE(client.IsValid());
    EXPECT_TRUE(capture.Has(kLog + "GetState - reconnected"));
    EXPECT_EQ(engine.Connections(), 2);
    // Shape 1 commands time out the same way.
    engine.StallConnection(1, true);
    EXPECT_FALSE(client.SetLoop(true));
    EXPECT_TRUE(capture.Has(kLog + "SendCommand - no reply within the receive time-out (200 ms), connection closed"));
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
    EXPECT_TRUE(capture.Has(kLog + "GetState - request aborted, connection closed"));
    EXPECT_TRUE(State(client));
    EXPECT_EQ(engine.Connections(), 2);

    // Abort without a request in progress only closes; the next request
    // reconnects.
    client.Abort();
    EXPECT_FALSE(client.IsValid());
    EXPECT_TRUE(State(client));
    EXPECT_EQ(engine.Connections(), 3);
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

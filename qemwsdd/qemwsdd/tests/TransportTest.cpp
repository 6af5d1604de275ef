// The transport of the discovery client: binding, errors, stop and restart,
// and the end of the worker, against the sockets of a private network
// namespace.
#include "qemwsdd/qemwsdd/WSDDClient.h"

#include "NetworkObserver.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/wsdd/PrivateNetwork.h"
#include "testing/wsdd/WsddAnnouncer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using QemWsdd::WSDDClient;

// A UDP socket bound to port on every interface without address reuse; -1
// with errno when the port is taken.
int BindWithoutReuse(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

long Milliseconds(Clock::duration d)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

class Transport : public ::testing::Test {
protected:
    void SetUp() override { QEM_REQUIRE_PRIVATE_NETWORK(); }
};

TEST_F(Transport, PortTakenWithoutReuseFailsAtOnceAndRestartClearsTheError)
{
    const int blocker = BindWithoutReuse(3702);
    ASSERT_GE(blocker, 0);
    QemLog::Capture capture;
    WSDDClient client("127.0.0.1", 0, 3702);
    EXPECT_FALSE(client.HasError());
    EXPECT_EQ(client.GetErrorString(), "");
    ASSERT_TRUE(client.Start());

    const auto before = Clock::now();
    EXPECT_FALSE(client.WaitForThreadRunning(2000));
    EXPECT_LT(Milliseconds(Clock::now() - before), 500);
    EXPECT_FALSE(client.IsRunning());
    EXPECT_TRUE(client.HasError());
    EXPECT_EQ(client.GetErrorString(), "Multicast socket bind failed with error code 28");  // SOAP_TCP_ERROR
    EXPECT_TRUE(capture.Has("Socket bind failed with error code"));
    EXPECT_TRUE(qemtest::WaitUntil([&] { return capture.Has("BindMulticast failed"); }));

    // Stop on a client that never ran returns at once.
    const auto stopping = Clock::now();
    client.Stop();
    EXPECT_LT(Milliseconds(Clock::now() - stopping), 50);

    close(blocker);
    ASSERT_TRUE(client.Start());
    EXPECT_TRUE(client.WaitForThreadRunning(2000));
    EXPECT_FALSE(client.HasError());
    EXPECT_EQ(client.GetErrorString(), "");
}

TEST_F(Transport, StopEndsTheWorkerWithinOneListenCycle)
{
    auto observer = std::make_shared<wsddtest::RecordingObserver>();
    WSDDClient client("127.0.0.1", 0, 3702);
    client.AddObserver(observer);
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(client.WaitForThreadRunning(2000));
    EXPECT_TRUE(client.IsRunning());
    EXPECT_FALSE(client.Start());  // already running

    QemLog::Capture capture;
    const auto before = Clock::now();
    client.Stop();
    EXPECT_LT(Milliseconds(Clock::now() - before), 400);
    EXPECT_FALSE(client.IsRunning());
    EXPECT_FALSE(capture.Has("Couldn't stop thread. Detaching."));
    EXPECT_EQ(observer->Read(&wsddtest::RecordingObserver::mStopping), 1);

    // The ports are free again once the worker has gone.
    const int fd = BindWithoutReuse(3702);
    EXPECT_GE(fd, 0);
    close(fd);
}

TEST_F(Transport, DestroyingTheClientWhileItBindsIsClean)
{
    for (int i = 0; i < 20; ++i) {
        auto observer = std::make_shared<wsddtest::RecordingObserver>();
        auto client = std::make_unique<WSDDClient>("127.0.0.1", 0, 3702);
        client->AddObserver(observer);
        ASSERT_TRUE(client->Start());
        client.reset();  // the worker is joined before the object goes
        EXPECT_EQ(observer.use_count(), 1);
        EXPECT_LE(observer->Read(&wsddtest::RecordingObserver::mStopping), 1);
    }
    const int fd = BindWithoutReuse(3702);
    EXPECT_GE(fd, 0);
    close(fd);
}

TEST_F(Transport, StopWhileBindingEndsTheWorkerWithoutRunning)
{
    for (int i = 0; i < 20; ++i) {
        auto observer = std::make_shared<wsddtest::RecordingObserver>();
        WSDDClient client("127.0.0.1", 0, 3702);
        client.AddObserver(observer);
        ASSERT_TRUE(client.Start());
        client.Stop();  // most often lands while the worker configures or binds
        // The worker ends (running or not): the wait ends long before its limit.
        EXPECT_FALSE(client.WaitForThreadRunning(2000));
        EXPECT_FALSE(client.IsRunning());
        // A client that reported itself started was also reported stopping.
        EXPECT_EQ(observer->Read(&wsddtest::RecordingObserver::mStarted),
                  observer->Read(&wsddtest::RecordingObserver::mStopping));
        ASSERT_TRUE(client.Start());
        ASSERT_TRUE(client.WaitForThreadRunning(2000));
    }
}

TEST_F(Transport, WorkerEndedByAnExceptionIsNotRunning)
{
    auto observer = std::make_shared<wsddtest::RecordingObserver>();
    bool thrown = false;
    observer->mOnStarted = [&] {
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("observer failed");
        }
    };
    QemLog::Capture capture;
    WSDDClient client("127.0.0.1", 0, 3702);
    client.AddObserver(observer);
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(qemtest::WaitUntil([&] { return capture.Has("Thread stopped; caught exception 'observer failed'"); }));
    EXPECT_TRUE(qemtest::WaitUntil([&] { return !client.IsRunning(); }));
    EXPECT_FALSE(client.HasError());

    // The ended worker does not block a new run.
    ASSERT_TRUE(client.Start());
    EXPECT_TRUE(client.WaitForThreadRunning(2000));
}

TEST_F(Transport, DetachedWorkerNeverTouchesTheDeletedClient)
{
    qemtest::WsddAnnouncer announcer;
    std::string error;
    ASSERT_TRUE(announcer.Start(&error)) << error;
    auto observer = std::make_shared<wsddtest::RecordingObserver>();
    QemLog::Capture capture;
    {
        WSDDClient client("127.0.0.1", 0, 3702);
        client.AddObserver(observer);
        client.SetListenTimeout(2);  // one listen lasts a second: Stop cannot wait for it
        ASSERT_TRUE(client.Start());
        ASSERT_TRUE(client.WaitForThreadRunning(2000));
        client.Stop();
        EXPECT_TRUE(capture.Has("Couldn't stop thread. Detaching."));
        EXPECT_FALSE(client.IsRunning());
    }
    // Announcements reaching the detached worker now find no client.
    qemtest::WsddService service{"urn:uuid:detached", "service_name__OSTREL", std::nullopt, "http://127.0.0.1", 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(announcer.SendHello(service));
    announcer.Stop();
    // Once the detached worker has freed its sockets, 3702 can be bound
    // without address reuse.
    EXPECT_TRUE(qemtest::WaitUntil([] {
        const int fd = BindWithoutReuse(3702);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    }));
    EXPECT_TRUE(observer->Of("hello").empty());
    EXPECT_EQ(observer.use_count(), 1);
}

TEST_F(Transport, SoapLoggingCopiesReceivedTrafficOnlyWhenSwitchedOn)
{
    qemtest::WsddAnnouncer announcer;
    std::string error;
    ASSERT_TRUE(announcer.Start(&error)) << error;
    const qemtest::WsddService service{"urn:uuid:logged", "service_name__OSTREL", std::nullopt, "http://127.0.0.1", 1};

    for (bool logging : {false, true}) {
        auto observer = std::make_shared<wsddtest::RecordingObserver>();
        QemLog::Capture capture;
        WSDDClient client("127.0.0.1", 0, 3702);
        EXPECT_FALSE(client.IsSoapLoggingEnabled());
        client.SetSoapLoggingEnabled(logging);
        client.AddObserver(observer);
        ASSERT_TRUE(client.Start());
        ASSERT_TRUE(client.WaitForThreadRunning(2000));
        ASSERT_TRUE(announcer.SendHello(service));
        ASSERT_TRUE(qemtest::WaitUntil([&] { return !observer->Of("hello").empty(); }));
        bool logged = false;
        for (const auto& entry : capture.Entries())
            if (entry.module == "gSOAP-recv" && entry.text.find("urn:uuid:logged") != std::string::npos)
                logged = true;
        EXPECT_EQ(logged, logging);
    }
}

}  // namespace

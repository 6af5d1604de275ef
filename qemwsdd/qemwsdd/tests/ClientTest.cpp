// The discovery client against a real announcer: what it sends, what reaches
// its observers and on which thread, observers, auto-probe, and a repository
// fed by real announcements with status entries.
#include "qemwsdd/qemwsdd/WSDDClient.h"
#include "qemwsdd/qemwsdd/WebServiceRepository.h"

#include "NetworkObserver.h"
#include "testing/common/TestSupport.h"
#include "testing/wsdd/PrivateNetwork.h"
#include "testing/wsdd/WsddAnnouncer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using QemWsdd::TypeList;
using QemWsdd::WSDDClient;
using wsddtest::RecordingObserver;

// The service most tests announce. Its description value contains the "__" that also joins key and
// value, so "description_name__Server__A" must be read back as "Server__A" and not be cut at the
// second separator.
const qemtest::WsddService kServer{
    "urn:uuid:7d3a0c44-0b4f-4e7e-9b1e-000000000001",
    qemtest::StatusTypes({{"status_name", "active"}, {"service_name", "OSTREL"}, {"description_name", "Server__A"}},
                         {"tns:Channel"}),
    std::string("scope:studio"), "http://127.0.0.1:4710", 3};

// A Hello as a target sends it.
std::string HelloMessage(const std::string& endpoint)
{
    // Written out by hand so that a test can send a Hello from its own socket with no announcer
    // running. The endpoint is inserted without XML escaping, so it must not contain characters
    // such as '<' or '&'.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\" "
           "xmlns:wsdd=\"http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01\">"
           "<SOAP-ENV:Header><wsa5:MessageID>urn:uuid:m</wsa5:MessageID>"
           "<wsa5:To>urn:docs-oasis-open-org:ws-dd:ns:discovery:2009:01</wsa5:To>"
           "<wsa5:Action>http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01/Hello</wsa5:Action>"
           "</SOAP-ENV:Header><SOAP-ENV:Body><wsdd:Hello><wsa5:EndpointReference><wsa5:Address>" +
           endpoint +
           "</wsa5:Address></wsa5:EndpointReference><wsdd:Types>service_name__OSTREL</wsdd:Types>"
           "<wsdd:XAddrs>http://127.0.0.1</wsdd:XAddrs><wsdd:MetadataVersion>1</wsdd:MetadataVersion>"
           "</wsdd:Hello></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Gives each test a freshly started announcer and a helper for a running client. GoogleTest builds
// a new fixture object per test, so the recorded requests start at index 0 every time.
class Client : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEM_REQUIRE_PRIVATE_NETWORK();
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
        // announcer that did not start.
        ASSERT_TRUE(mAnnouncer.Start(&error)) << error;
    }

    // A client on the loopback interface with an observer, running.
    std::unique_ptr<WSDDClient> StartClient(const std::shared_ptr<RecordingObserver>& observer,
                                            const std::string& address = "127.0.0.1")
    {
        auto client = std::make_unique<WSDDClient>(address, 0, 3702);
        // EXPECT is used here because the ASSERT macros return without a value and can't stand in
        // a function that returns one. After a failure the client is still handed back and the
        // test goes on.
        EXPECT_TRUE(client->AddObserver(observer));
        EXPECT_TRUE(client->Start());
        EXPECT_TRUE(client->WaitForThreadRunning(2000));
        return client;
    }

    // Belongs to the fixture, so it outlives the clients that are local to a test body.
    qemtest::WsddAnnouncer mAnnouncer;
};

// Checks the content of Probes, that the ReplyTo address names a port the client really holds, and
// that this address survives a stop and start.
TEST_F(Client, ProbeCarriesTheBoundUnicastPortAsReplyTo)
{
    auto observer = std::make_shared<RecordingObserver>();
    auto client = StartClient(observer);
    client->SendProbe("service_name__OSTREL", "scope:studio", "http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01/rfc3986");
    client->SendProbe(nullptr, nullptr, nullptr);
    ASSERT_TRUE(mAnnouncer.WaitForRequests(2));
    // A copy, not a live view: the Resolve sent after the restart is compared with the reply
    // address saved here.
    const auto requests = mAnnouncer.Requests();
    ASSERT_TRUE(requests[0].replyTo.has_value());
    const std::string prefix = "soap.udp://127.0.0.1:";
    ASSERT_EQ(requests[0].replyTo->rfind(prefix, 0), 0u) << *requests[0].replyTo;
    const int port = std::stoi(requests[0].replyTo->substr(prefix.size()));
    EXPECT_GT(port, 0);
    EXPECT_EQ(requests[0].types, std::optional<std::string>("service_name__OSTREL"));
    EXPECT_EQ(requests[0].scopes, std::optional<std::string>("scope:studio"));
    EXPECT_EQ(requests[0].messageId.rfind("urn:uuid:", 0), 0u);
    EXPECT_NE(requests[0].messageId, requests[1].messageId);
    // Three null arguments: a Probe without Types and Scopes.
    EXPECT_FALSE(requests[1].types.has_value());
    EXPECT_FALSE(requests[1].scopes.has_value());
    EXPECT_EQ(requests[1].replyTo, requests[0].replyTo);

    // The reported port is the client's own unicast socket.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    // The bind is meant to fail: "address in use" shows that a live socket holds the reported
    // port. A free port would let the bind succeed.
    EXPECT_NE(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(errno, EADDRINUSE);
    close(fd);

    // The reply address is kept across a restart.
    client->Stop();
    ASSERT_TRUE(client->Start());
    ASSERT_TRUE(client->WaitForThreadRunning(2000));
    client->SendResolve("urn:uuid:unknown");
    ASSERT_TRUE(mAnnouncer.WaitForRequests(3));
    // The third request must be the Resolve, not another Probe, and must carry the same reply
    // address as before the restart.
    EXPECT_FALSE(mAnnouncer.Requests()[2].probe);
    EXPECT_EQ(mAnnouncer.Requests()[2].endpoint, "urn:uuid:unknown");
    EXPECT_EQ(mAnnouncer.Requests()[2].replyTo, requests[0].replyTo);
}

// Covers targets that ignore ReplyTo. Probe and Resolve must leave from the socket that listens
// for answers, otherwise a reply to the source port would be lost.
TEST_F(Client, RequestsLeaveFromTheReplyToPortSoAnswersToTheSourceAreHeard)
{
    // A target that answers the port a request came from, as many devices
    // do, instead of the ReplyTo address.
    mAnnouncer.AnswerToSource(true);
    mAnnouncer.AddService(kServer);
    auto observer = std::make_shared<RecordingObserver>();
    auto client = StartClient(observer);
    client->SendProbe(nullptr, nullptr, nullptr);
    ASSERT_TRUE(mAnnouncer.WaitForRequests(1));
    const auto probe = mAnnouncer.Requests()[0];
    ASSERT_TRUE(probe.replyTo.has_value());
    // The announced port and the source port of the datagram have to be the same number, so that
    // both ways of answering reach one socket.
    EXPECT_EQ(*probe.replyTo, "soap.udp://127.0.0.1:" + std::to_string(probe.sourcePort));
    ASSERT_TRUE(qemtest::WaitUntil([&] { return !observer->Read(&RecordingObserver::mProbeMatches).empty(); }));
    EXPECT_EQ(observer->Read(&RecordingObserver::mProbeMatches).front().count, 1u);

    client->SendResolve(kServer.endpoint.c_str());
    ASSERT_TRUE(mAnnouncer.WaitForRequests(2));
    // A Resolve must use the same socket as the Probe; its answer also goes to the source port and
    // is awaited next.
    EXPECT_EQ(mAnnouncer.Requests()[1].sourcePort, probe.sourcePort);
    ASSERT_TRUE(qemtest::WaitUntil([&] { return !observer->Of("resolve").empty(); }));

    // Stopped, the client lets go of its port.
    client->Stop();
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(probe.sourcePort);
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    // The client object still exists here, so a successful bind shows that Stop itself closed the
    // socket and the port did not have to wait for the destructor.
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    close(fd);
}

// Sends malformed messages to both the unicast port and the multicast group, then checks that a
// valid Hello still gets through and that nothing was sent back.
TEST_F(Client, JunkDatagramsAreNeverAnsweredAndNeverSwallowTheNextMessage)
{
    auto observer = std::make_shared<RecordingObserver>();
    auto client = StartClient(observer);
    // This Probe only serves to learn the client's unicast port, which the announcer records as
    // the source port.
    client->SendProbe(nullptr, nullptr, nullptr);
    ASSERT_TRUE(mAnnouncer.WaitForRequests(1));
    const std::uint16_t unicastPort = mAnnouncer.Requests()[0].sourcePort;
    ASSERT_NE(unicastPort, 0);
    // From here on only the client listens: any answer comes from it.
    mAnnouncer.Stop();

    // The sender of the junk, waiting for any answer.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0, so the system picks a free one. Binding to loopback fixes the source
    // address that an answer would come back to.
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = inet_addr("127.0.0.1");
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own), 0);
    const in_addr loopback{inet_addr("127.0.0.1")};
    // Sends the multicast datagrams out through loopback, the interface the client was started on.
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
    // Three ways to fail: text that is no XML, an envelope cut off after its start tag, and a
    // complete envelope whose body element is unknown.
    const std::string junk[] = {
        "x",
        "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\">",
        "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\">"
        "<SOAP-ENV:Body><unknown/></SOAP-ENV:Body></SOAP-ENV:Envelope>",
    };
    // Each destination gets all three texts, six datagrams in all. The cut-off one could swallow
    // what follows if the parser read on into the next datagram.
    for (const char* group : {"127.0.0.1", "239.255.255.250"}) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = inet_addr(group);
        to.sin_port = htons(std::string(group) == "127.0.0.1" ? unicastPort : 3702);
        for (const std::string& datagram : junk)
            ASSERT_EQ(sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                      static_cast<ssize_t>(datagram.size()));
    }
    // A Hello right behind the cut-off message is heard as a message of its
    // own; by then every datagram before it has been dealt with.
    const std::string hello = HelloMessage("urn:uuid:after-junk");
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_addr.s_addr = inet_addr("239.255.255.250");
    group.sin_port = htons(3702);
    ASSERT_EQ(sendto(fd, hello.data(), hello.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group),
              static_cast<ssize_t>(hello.size()));
    ASSERT_TRUE(qemtest::WaitUntil([&] { return !observer->Of("hello").empty(); }));
    EXPECT_EQ(observer->Of("hello").front().endpoint, "urn:uuid:after-junk");
    char answer[4096];
    // MSG_DONTWAIT makes the call return at once. A negative result with EAGAIN means that the
    // queue is empty, while any other error would not prove silence.
    EXPECT_LT(recv(fd, answer, sizeof answer, MSG_DONTWAIT), 0) << "the client answered junk";
    EXPECT_EQ(errno, EAGAIN);
    close(fd);
}

// Two cases without a usable reply address: a client that was never started and a running one that
// was given no interface. Both still send their Probes.
TEST_F(Client, ReplyAddressIsEmptyBeforeTheFirstStartAndWithoutInterface)
{
    WSDDClient early("127.0.0.1", 0, 3702);
    early.SendProbe("a", nullptr, nullptr);  // the sending context exists from construction
    auto observer = std::make_shared<RecordingObserver>();
    auto anyInterface = StartClient(observer, "");
    anyInterface->SendProbe("b", nullptr, nullptr);
    ASSERT_TRUE(mAnnouncer.WaitForRequests(2));
    // The two requests are checked alike, so their order of arrival doesn't matter. The expected
    // value is a present but empty ReplyTo, which differs from an absent one; the type "a" or "b"
    // in the message tells which client failed.
    for (const auto& request : mAnnouncer.Requests())
        EXPECT_EQ(request.replyTo, std::optional<std::string>("")) << request.types.value_or("");
}

// Shows that the port given to the constructor directs outgoing Probes: a plain socket on port
// 4000 must receive the message and the announcer must not.
TEST_F(Client, ProbesGoToTheGivenMulticastPort)
{
    // A listener of the group on port 4000; the client still listens on 3702.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(4000);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = inet_addr("239.255.255.250");
    membership.imr_interface.s_addr = inet_addr("127.0.0.1");
    ASSERT_EQ(setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership), 0);
    // Limits the receive to five seconds, so that a missing Probe fails the test instead of
    // blocking it for good.
    timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    WSDDClient client("127.0.0.1", 0, 4000);
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(client.WaitForThreadRunning(2000));
    client.SendProbe("service_name__MOS", nullptr, nullptr);
    char buffer[8192];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(buffer, static_cast<std::size_t>(n)).find("service_name__MOS"), std::string::npos);
    close(fd);
    EXPECT_TRUE(mAnnouncer.Requests().empty());
}

// Follows each kind of announcement from the network to the observer, comparing the fields and
// checking that every callback runs on the one worker thread.
TEST_F(Client, AnnouncementsReachObserversOnTheWorkerThread)
{
    auto observer = std::make_shared<RecordingObserver>();
    auto client = StartClient(observer);
    // The client counts as running just before the observers hear of it.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return observer->Read(&RecordingObserver::mStarted) == 1; }));
    // Read only after the start was recorded, since the id is compared with the thread of each
    // later callback.
    const std::thread::id worker = observer->Read(&RecordingObserver::mWorker);
    EXPECT_NE(worker, std::this_thread::get_id());

    ASSERT_TRUE(mAnnouncer.SendHello(kServer));
    ASSERT_TRUE(qemtest::WaitUntil([&] { return !observer->Of("hello").empty(); }));
    const auto hello = observer->Of("hello").front();
    EXPECT_EQ(hello.endpoint, kServer.endpoint);
    // The list is compared in order: the status entries come in the sequence they were given, and
    // the plain type follows them.
    EXPECT_EQ(hello.types, (TypeList{"status_name__active", "service_name__OSTREL", "description_name__Server__A",
                                     "tns:Channel"}));
    EXPECT_EQ(hello.scopes, std::optional<std::string>("scope:studio"));
    EXPECT_EQ(hello.metadataVersion, 3u);
    EXPECT_EQ(hello.transportAddresses, "http://127.0.0.1:4710");
    EXPECT_EQ(hello.thread, worker);

    // Three services: one ProbeMatches message with all three matches.
    mAnnouncer.AddService(kServer);
    mAnnouncer.AddService({"urn:uuid:2", "service_name__OSTREL service_name__MOS", std::nullopt, "http://127.0.0.2", 1});
    // Two addresses in one string: they must arrive as a single space-separated text, not split or
    // shortened to the first.
    mAnnouncer.AddService({"urn:uuid:3", "service_name__OSTREL", std::nullopt, "http://127.0.0.3 http://10.1.1.3", 7});
    client->SendProbe("service_name__OSTREL", nullptr, nullptr);
    ASSERT_TRUE(qemtest::WaitUntil([&] { return !observer->Read(&RecordingObserver::mProbeMatches).empty(); }));
    const auto call = observer->Read(&RecordingObserver::mProbeMatches).front();
    EXPECT_EQ(call.count, 3u);
    EXPECT_FALSE(call.beyondLast);
    EXPECT_EQ(call.thread, worker);
    EXPECT_EQ(call.messageId.rfind("urn:uuid:", 0), 0u);
    // Fatal on purpose, because the lines below index up to the third match.
    ASSERT_EQ(call.matches.size(), 3u);
    EXPECT_EQ(call.matches[0].endpoint, kServer.endpoint);
    EXPECT_EQ(call.matches[0].types, kServer.types);
    EXPECT_EQ(call.matches[0].scopes, kServer.scopes);
    EXPECT_EQ(call.matches[2].transportAddresses, "http://127.0.0.3 http://10.1.1.3");
    // A service announced without scopes must be reported as having none, not as having an empty
    // string.
    EXPECT_FALSE(call.matches[2].scopes.has_value());
    EXPECT_FALSE(call.matches[2].matchRule.has_value());
    EXPECT_EQ(call.matches[2].metadataVersion, 7u);

    client->SendResolve("urn:uuid:3");
    ASSERT_TRUE(qemtest::WaitUntil([&] { return !observer->Of("resolve").empty(); }));
    const auto resolve = observer->Of("resolve").front();
    EXPECT_EQ(resolve.endpoint, "urn:uuid:3");
    EXPECT_EQ(resolve.types, TypeList{"service_name__OSTREL"});
    EXPECT_FALSE(resolve.scopes.has_value());
    EXPECT_EQ(resolve.metadataVersion, 7u);
    EXPECT_EQ(resolve.thread, worker);

    ASSERT_TRUE(mAnnouncer.SendBye(kServer));
    ASSERT_TRUE(qemtest::WaitUntil([&] { return !observer->Of("bye").empty(); }));
    EXPECT_EQ(observer->Of("bye").front().endpoint, kServer.endpoint);
    EXPECT_EQ(observer->Of("bye").front().thread, worker);
    // The client's own Probes, received on the group, were not answered or reported.
    EXPECT_EQ(observer->Read(&RecordingObserver::mProbeMatches).size(), 1u);
}

// Covers the results of adding and removing observers, including duplicates and null, and what the
// client does with its observers when it is destroyed.
TEST_F(Client, ObserversAreRegisteredOnceAndStoppedOnceOnDelete)
{
    auto observer = std::make_shared<RecordingObserver>();
    auto other = std::make_shared<RecordingObserver>();
    auto client = std::make_unique<WSDDClient>("127.0.0.1", 0, 3702);
    EXPECT_TRUE(client->AddObserver(observer));
    EXPECT_FALSE(client->AddObserver(observer));
    EXPECT_FALSE(client->AddObserver(nullptr));
    EXPECT_TRUE(client->AddObserver(other));
    EXPECT_TRUE(client->RemoveObserver(other));
    EXPECT_FALSE(client->RemoveObserver(other));
    EXPECT_FALSE(client->RemoveObserver(nullptr));
    ASSERT_TRUE(client->Start());
    ASSERT_TRUE(client->WaitForThreadRunning(2000));

    ASSERT_TRUE(mAnnouncer.SendHello(kServer));
    ASSERT_TRUE(qemtest::WaitUntil([&] { return !observer->Of("hello").empty(); }));
    ASSERT_TRUE(mAnnouncer.SendBye(kServer));
    ASSERT_TRUE(qemtest::WaitUntil([&] { return !observer->Of("bye").empty(); }));
    // Exactly one Hello shows that the refused second registration left no double entry. The check
    // comes after the Bye, when a second delivery would have had time to show.
    EXPECT_EQ(observer->Of("hello").size(), 1u);
    EXPECT_TRUE(other->Of("hello").empty());

    // The client is destroyed while running, without a Stop before it, so the stopping notice has
    // to come from the destructor.
    client.reset();
    EXPECT_EQ(observer->Read(&RecordingObserver::mStopping), 1);
    // Only the test's own pointer is left, so the destroyed client has released its share of the
    // observer.
    EXPECT_EQ(observer.use_count(), 1);
}

// Gaps between consecutive OnAutoProbe calls, in seconds.
std::vector<double> Gaps(const std::vector<std::chrono::steady_clock::time_point>& calls)
{
    std::vector<double> gaps;
    // Starting at 1 keeps this valid for short lists: no call or a single one gives no gap, and
    // calls at 0.0, 1.0 and 2.1 seconds give 1.0 and 1.1.
    for (std::size_t i = 1; i < calls.size(); ++i)
        gaps.push_back(std::chrono::duration<double>(calls[i] - calls[i - 1]).count());
    return gaps;
}

// Arms, stops and rearms the auto-probe and restarts the client, then uses the spacing of the
// calls to show that no extra timer was left behind.
TEST_F(Client, AutoProbeKeepsOneTimerChain)
{
    auto observer = std::make_shared<RecordingObserver>();
    WSDDClient client("127.0.0.1", 0, 3702);
    client.AddObserver(observer);
    EXPECT_FALSE(client.IsAutoProbeActive());
    // Armed before the client runs; stopped and started again before any idle call.
    client.StartAutoProbe(1);
    client.StopAutoProbe();
    EXPECT_FALSE(client.IsAutoProbeActive());
    // Taken before arming, so the measured delay also includes starting the client and can't come
    // out too short.
    const auto armed = std::chrono::steady_clock::now();
    client.StartAutoProbe(0);
    // Active already: only the interval is stored. The pending expiry keeps
    // the old interval (0: the first idle call), later ones take the new.
    client.StartAutoProbe(1);
    EXPECT_TRUE(client.IsAutoProbeActive());
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(client.WaitForThreadRunning(2000));
    // With a first interval of 0 and then 1 second, three calls need about two seconds; the limit
    // of six leaves room for a slow machine.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return observer->Read(&RecordingObserver::mAutoProbes).size() >= 3; },
                                   std::chrono::seconds(6)));
    const auto first = observer->Read(&RecordingObserver::mAutoProbes).front() - armed;
    // The limit tells the intervals apart: an expiry that had taken the new value could not come
    // before 1000 ms.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(first).count(), 900)
        << "the pending expiry did not keep its interval";

    // A stop and start of the client keeps the one chain.
    client.Stop();
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(client.WaitForThreadRunning(2000));
    ASSERT_TRUE(qemtest::WaitUntil([&] { return observer->Read(&RecordingObserver::mAutoProbes).size() >= 5; },
                                   std::chrono::seconds(6)));
    // Stopped before the calls are copied, as the count is complete enough by now and the client
    // is still running.
    client.StopAutoProbe();
    const auto calls = observer->Read(&RecordingObserver::mAutoProbes);
    // Two chains of one second each would interleave and leave some gap of about half a second or
    // less. The bound of 0.9 catches that and tolerates slight timing jitter.
    for (double gap : Gaps(calls))
        EXPECT_GT(gap, 0.9) << "a second timer chain runs";
}

// An interval of 0 must neither spin the worker thread nor delay a stop.
TEST_F(Client, AutoProbeIntervalZeroFiresOncePerListenCycle)
{
    auto observer = std::make_shared<RecordingObserver>();
    WSDDClient client("127.0.0.1", 0, 3702);
    client.AddObserver(observer);
    client.StartAutoProbe(0);
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(client.WaitForThreadRunning(2000));
    ASSERT_TRUE(qemtest::WaitUntil([&] { return observer->Read(&RecordingObserver::mAutoProbes).size() >= 5; }));
    const auto before = std::chrono::steady_clock::now();
    client.Stop();
    // Stop has to return within a few listen cycles even while the auto-probe fires in each one.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 400ms);
    const auto calls = observer->Read(&RecordingObserver::mAutoProbes);
    // One call per listen cycle of about 100 ms, not a burst.
    const double span = std::chrono::duration<double>(calls.back() - calls.front()).count();
    // The average gap: five calls spread over 0.4 seconds give 0.1. The wait above ensures at
    // least five calls, so the divisor is at least 4.
    EXPECT_GT(span / static_cast<double>(calls.size() - 1), 0.05);
}

// The repository of a program: service records with status entries.
class ServiceRecord : public QemWsdd::IWebServiceSpecification, public QemWsdd::QemTypesMaster {
public:
    // A null endpoint becomes an empty string. The types are stored before the body runs, so they
    // are in place when the status is updated.
    ServiceRecord(const char* endpoint, const TypeList& types) : mEndpoint(endpoint ? endpoint : ""), mTypes(types)
    {
        UpdateStatus();
    }
    bool IsEqual(const IWebServiceSpecification& other) const override
    {
        // The cast relies on the repository holding nothing but objects from CreateSpecification
        // below, all of them ServiceRecord. The endpoint alone is the identity, so new types under
        // the same endpoint count as a change.
        return mEndpoint == static_cast<const ServiceRecord&>(other).mEndpoint;
    }
    bool IsIdentical(const IWebServiceSpecification& other) const override
    {
        // Only the types count as content here; a Hello that differs just in scopes, version or
        // transport addresses is identical to the stored record.
        return mTypes == static_cast<const ServiceRecord&>(other).mTypes;
    }
    const TypeList& GetTypeList() const override { return mTypes; }
    void SetTypeList(const TypeList& types) override { mTypes = types; }

    std::string mEndpoint;
    TypeList mTypes;
};

class ServerRepository : public QemWsdd::WebServiceRepository {
public:
    void OnClientStarted() override {}
    void OnClientStopping() override {}
    void OnAutoProbe() override {}
    QemWsdd::IWebServiceSpecification* CreateSpecification(const char* endpoint, const TypeList& types, const char*,
                                                           std::uint32_t, const char*) override
    {
        // The raw pointer passes to the repository, which owns it from then on.
        return new ServiceRecord(endpoint, types);
    }
    void OnServiceAdded(const QemWsdd::WebServiceSpecificationPtr& s) override { Note("added", s); }
    void OnServiceChanged(const QemWsdd::WebServiceSpecificationPtr& s) override { Note("changed", s); }
    void OnServiceRemoved(const QemWsdd::WebServiceSpecificationPtr& s) override { Note("removed", s); }
    bool IsWantedService(const TypeList& types, const char*) override
    {
        // Filters by the service name in the status entries, so the MACHINE announcement in the
        // test below is dropped.
        return QemWsdd::QemTypesMaster::GetServiceName(types) == "OSTREL";
    }
    void Note(const std::string& kind, const QemWsdd::WebServiceSpecificationPtr& s)
    {
        // Reports arrive on the client's worker thread while the test polls from its own, so the
        // event list needs a lock. This mutex is separate from the private one of the same name in
        // the base class.
        std::lock_guard<std::mutex> lock(mMutex);
        // The stored pointer shares ownership, so a record can still be inspected after the
        // repository has removed the service.
        mEvents.push_back({kind, std::static_pointer_cast<ServiceRecord>(s)});
    }
    std::vector<std::pair<std::string, std::shared_ptr<ServiceRecord>>> Events()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The copy is made under the lock, so the caller can walk it while new events arrive.
        return mEvents;
    }

private:
    std::mutex mMutex;
    std::vector<std::pair<std::string, std::shared_ptr<ServiceRecord>>> mEvents;
};

// Takes one server through added, changed and removed, and checks the status read from its entries
// at each stage.
TEST_F(Client, RepositoryReadsTheStatusEntriesOfAnnouncedServers)
{
    auto repository = std::make_shared<ServerRepository>();
    WSDDClient client("127.0.0.1", 0, 3702);
    ASSERT_TRUE(client.AddObserver(repository));
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(client.WaitForThreadRunning(2000));

    // Keeps the endpoint of the first server and replaces only its types, which makes the records
    // equal but not identical and so leads to "changed".
    qemtest::WsddService blocked = kServer;
    blocked.types = qemtest::StatusTypes({{"status_name", "blocked"}, {"status_blockedby", "MOS"}, {"service_name", "OSTREL"}});
    // Sent first, so that an unwanted service that slipped through would appear as the first event
    // and break the checks below.
    ASSERT_TRUE(mAnnouncer.SendHello({"urn:uuid:machine", "service_name__MACHINE", std::nullopt, "", 1}));
    ASSERT_TRUE(mAnnouncer.SendHello(kServer));
    // Waiting after each step makes sure an announcement was handled before the next one is sent,
    // which fixes the order of the events.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return repository->Events().size() >= 1; }));
    ASSERT_TRUE(mAnnouncer.SendHello(blocked));
    ASSERT_TRUE(qemtest::WaitUntil([&] { return repository->Events().size() >= 2; }));
    ASSERT_TRUE(mAnnouncer.SendBye(blocked));
    ASSERT_TRUE(qemtest::WaitUntil([&] { return repository->Events().size() >= 3; }));

    const auto events = repository->Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].first, "added");
    // Still active although the server was blocked later: a change brings a new record and leaves
    // the earlier one untouched.
    EXPECT_EQ(events[0].second->GetStatus(), QemWsdd::QemTypesMaster::STATUS_ACTIVE);
    EXPECT_EQ(events[0].second->GetServiceName(), "OSTREL");
    EXPECT_EQ(events[0].second->GetDescriptionName(), "Server__A");
    EXPECT_EQ(events[1].first, "changed");
    EXPECT_EQ(events[1].second->GetStatus(), QemWsdd::QemTypesMaster::STATUS_BLOCKED);
    EXPECT_EQ(events[1].second->GetStatusBlockedBy(), "MOS");
    EXPECT_EQ(events[2].first, "removed");
    EXPECT_EQ(repository->GetServiceCount(), 0u);
}

}  // namespace

/*
 * Runs the Interplay client and its core against peers on the loopback address: a scripted
 * service, a listener that never answers, a port that drops connects and a port nobody listens on.
 * The tests compare the results handed back, the requests the service recorded, the error text and
 * the captured log. Calls in thread mode run on workers that can outlive their client. Tests that
 * leave such a worker behind therefore wait until the count of active workers is zero before they
 * end.
 */
#include "avidwebclient/AvidWebClient.h"
#include "avidwebclient/AvidWebClientCore.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/interplay/InterplayPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using interplaytest::InterplayPeer;
using interplaytest::PeerAsset;

// Groups of 26, 6, 16, 12 and 4 hex digits joined by dashes, 68 characters in all; the first dash
// is at index 26.
const std::string kMob = "060a2b340101010101010f0013-000000-0123456789abcdef-0123456789ab-cdef";
const char* const kPassword = "s3cr3t-Pa55";

// A complete Interplay record for a service on this machine. Its password is the one the service
// must receive and the log must not show.
awc::AmtDrive DriveFor(int port)
{
    awc::AmtDrive d;
    d.mGroupInterplay = "WG";
    d.mPathIsis = "/isis";
    d.mPathAafProjects = "/aaf";
    d.mIpWebService = "127.0.0.1";
    d.mPortWebService = static_cast<std::uint16_t>(port);
    d.mUser = "editor";
    d.mPass = kPassword;
    return d;
}

// A listening socket on 127.0.0.1 with a port the system chooses.
int LoopbackListener(int backlog, int* port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, backlog) != 0)
        return -1;
    socklen_t length = sizeof address;
    // bind was given port 0, so the number in use is known only by asking the socket.
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return s;
}

// A service that takes every connection and never answers: a thread
// accepts each one and holds it open without a byte of reply.
class SilentListener {
public:
    // Members are built in the order of their declaration, so mPort is set to 0 before
    // LoopbackListener writes the real port into it. With mListener declared first, the port would
    // be reset to 0 afterwards.
    SilentListener() : mListener(LoopbackListener(16, &mPort))
    {
        // The thread starts in the constructor's body, when mStop and mConnections, which it uses,
        // are already built.
        mThread = std::thread([this] {
            while (!mStop) {
                pollfd p{mListener, POLLIN, 0};
                // The limit of 50 ms brings the loop back to mStop when nobody connects; a
                // blocking accept would leave the destructor waiting in join.
                if (poll(&p, 1, 50) == 1) {
                    const int c = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0)
                        mConnections.push_back(c);
                }
            }
        });
    }
    ~SilentListener()
    {
        mStop = true;
        // After the join no other thread touches mConnections, so the vector needs no lock and the
        // connections can be closed.
        mThread.join();
        for (int c : mConnections)
            close(c);
        close(mListener);
    }
    int Port() const { return mPort; }

private:
    int mPort = 0;
    int mListener;
    std::atomic<bool> mStop{false};
    std::vector<int> mConnections;  // the thread's own
    std::thread mThread;
};

// A loopback port whose SYNs are never answered, as a host that drops
// packets: a listening socket with an accept queue of one connection,
// filled by one client and never emptied; the kernel drops every further
// SYN, so a connect waits.
class SynDroppingPort {
public:
    SynDroppingPort() : mListener(LoopbackListener(0, &mPort))
    {
        mFiller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Address();
        // The kernel completes this connection without an accept, so the blocking connect returns,
        // and from then on the queue is full.
        connect(mFiller, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    ~SynDroppingPort()
    {
        close(mFiller);
        close(mListener);
    }
    int Port() const { return mPort; }
    // A new connect does not complete within half a second.
    bool Drops() const
    {
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Address();
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        pollfd p{probe, POLLOUT, 0};
        // A finished or failed connect would both make the socket ready. poll returning 0 after
        // 500 ms therefore means that no answer of any kind has come.
        const bool waiting = poll(&p, 1, 500) == 0;
        close(probe);
        return waiting;
    }

private:
    sockaddr_in Address() const
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(mPort));
        return address;
    }
    int mPort = 0;
    int mListener;
    int mFiller = -1;
};

// Gives each test its own service with one folder that holds a subfolder and a masterclip, and a
// drive record that points at it.
class Interplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer.AddChild("interplay://WG/Projects/Show/",
                      {"interplay://WG/Projects/Show/Sub/", {{"Display Name", "Sub"}, {"Type", "folder"}}});
        peer.AddChild("interplay://WG/Projects/Show/",
                      {"interplay://WG/Projects/Show/" + kMob,
                       {{"Display Name", "Clip"}, {"MOB ID", kMob}, {"Type", "masterclip"}}});
        // What a check-out of the clip returns: 9 bytes.
        peer.SetFile("interplay://WG/Projects/Show/" + kMob, "AAF-BYTES");
    }
    void TearDown() override
    {
        // A worker may still be talking to peer when the test body is done, so the members must
        // not be destroyed before the last one has ended. The count is not tied to one client, so
        // it also covers workers whose client is gone.
        EXPECT_TRUE(qemtest::WaitUntil([] { return awc::AvidWebClient::ActiveWorkers() == 0; },
                                       std::chrono::seconds(20)));
    }

    InterplayPeer peer;
    // peer is declared first, so its port is known when drive is built.
    awc::AmtDrive drive = DriveFor(peer.Port());
};

TEST(IsMobIdText, Forms)
{
    EXPECT_TRUE(awc::IsMobIdText(kMob));
    std::string upper = kMob;
    // Hex digits may be in upper case.
    upper[0] = 'A';
    EXPECT_TRUE(awc::IsMobIdText(upper));
    EXPECT_FALSE(awc::IsMobIdText(kMob.substr(1)));
    std::string badDash = kMob;
    // The length stays right, but a hex digit now stands where the first dash belongs.
    badDash[26] = '0';
    EXPECT_FALSE(awc::IsMobIdText(badDash));
    EXPECT_TRUE(awc::IsAafOrMxfName("a.MXF"));
    EXPECT_FALSE(awc::IsAafOrMxfName("a.mov"));
    EXPECT_EQ(awc::GetInterplayAttributeName(141), "InterplayFilmManufacturer");
    // A number without a name gives an empty string, not an error.
    EXPECT_EQ(awc::GetInterplayAttributeName(139), "");
    EXPECT_EQ(awc::StripInterplayRoot("interplay://WG1/Projects/Show"), "/Projects/Show");
    // The workgroup is cut off whatever it is called, and a root with nothing behind it gives an
    // empty string.
    EXPECT_EQ(awc::StripInterplayRoot("interplay://OTHER/Projects/Show"), "/Projects/Show");
    EXPECT_EQ(awc::StripInterplayRoot("interplay://"), "");
}

TEST_F(Interplay, EachOperationDirect)
{
    awc::AvidWebClient client(drive, 3000);
    awc::AssetMap assets;
    std::string errors;
    ASSERT_TRUE(client.GetChildren(&assets, &errors, "interplay://OTHER/Projects/Show/", false, true, {},
                                   awc::CallModeDirect))
        << errors;
    // Assets are filed under the last component of their URI, here "Sub" and the MOB ID. The
    // service returns the folder although the request did not ask for folders.
    EXPECT_EQ(assets.GetDisplayName("Sub"), "Sub");
    EXPECT_EQ(assets.GetMobId(kMob), kMob);
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The caller named the workgroup OTHER; the request goes out with the drive's own group, WG.
    EXPECT_EQ(requests[0].uri, "interplay://WG/Projects/Show/");
    EXPECT_FALSE(requests[0].includeFolders);
    EXPECT_TRUE(requests[0].includeFiles);
    // The client's call has no flag for MOBs, so this one is set on the way to the service.
    EXPECT_TRUE(requests[0].includeMobs);
    EXPECT_TRUE(requests[0].hasCredentials);
    EXPECT_EQ(requests[0].user, "editor");
    EXPECT_EQ(requests[0].password, kPassword);

    // Attributes: an asset named by a MOB ID needs no lookup; an attribute
    // without group is left out.
    awc::AssetMap one;
    ASSERT_TRUE(client.GetAttributes(&one, &errors, "interplay://WG/Projects/Show/" + kMob,
                                     {{"SYSTEM", "Type", "", ""}, {"", "Bad", "v", "m"}}, awc::CallModeDirect));
    // The attributes of the one asset asked for are filed under an empty name.
    EXPECT_EQ(one.GetType(""), "masterclip");
    requests = peer.Requests();
    // Exactly one request more than before, which shows that no lookup was sent first.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].attributes, (std::vector<std::pair<std::string, std::string>>{{"SYSTEM", "Type"}}));

    // The map pointer may be null when the caller does not want the result.
    ASSERT_TRUE(client.MakeFolder(nullptr, &errors, "interplay://WG/Projects/New/", awc::CallModeDirect));
    EXPECT_EQ(peer.CreatedFolders(), std::vector<std::string>{"interplay://WG/Projects/New/"});

    qemtest::TempDir dir;
    std::ofstream(dir.File("in.aaf"), std::ios::binary) << "composition";
    ASSERT_TRUE(client.CheckInAaf(nullptr, &errors, dir.File("in.aaf"), "interplay://WG/Projects/Show/",
                                  awc::CallModeThread))
        << errors;
    EXPECT_EQ(peer.Requests().back().aaf, "composition");
    // The composition travels as an MTOM attachment.
    EXPECT_NE(peer.ReceivedBytes().find("multipart/related"), std::string::npos);

    // Check-out by display name (extension dropped), into memory and a file.
    awc::AssetMap out;
    // An empty file name leaves the bytes in the map; the call further down does the reverse, with
    // a file name and no map.
    ASSERT_TRUE(client.CheckOutAaf(&out, &errors, "interplay://WG/Projects/Show/Clip.aaf", "", awc::CallModeDirect))
        << errors;
    // This has to stop the test on failure, because the next line reads 9 bytes through the
    // pointer.
    ASSERT_EQ(out.mData.size, 9);
    EXPECT_EQ(std::string(out.mData.data, 9), "AAF-BYTES");
    ASSERT_TRUE(client.CheckOutAaf(nullptr, &errors, "interplay://WG/Projects/Show/Clip.MXF", dir.File("temp.aaf"),
                                   awc::CallModeThread));
    std::ifstream in(dir.File("temp.aaf"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "AAF-BYTES");
    EXPECT_TRUE(errors.empty()) << errors;

    // Asynchronous check-in takes the buffer over and returns at once.
    auto* bytes = new unsigned char[4]{'a', 'b', 'c', 'd'};
    // Counted before the call, since the request can arrive at any moment after it.
    const std::size_t before = peer.Requests().size();
    EXPECT_TRUE(client.AsyncCheckInAaf(bytes, 4, "interplay://WG/Projects/Show/"));
    // The client sets the caller's pointer to null: the buffer is no longer the caller's to
    // delete.
    EXPECT_EQ(bytes, nullptr);
    ASSERT_TRUE(qemtest::WaitUntil([&] { return peer.Requests().size() > before; }));
    EXPECT_EQ(peer.Requests().back().aaf, "abcd");
}

TEST_F(Interplay, ResolvingPaths)
{
    awc::AvidWebClientCore core(drive);
    std::string uri, errors;
    ASSERT_TRUE(core.ResolveInterplayUri(uri, errors, "/Projects/Show/"));
    EXPECT_EQ(uri, "interplay://WG/Projects/Show/");
    // A last component in the form of a MOB ID already names the asset, so it goes into the URI as
    // it is.
    ASSERT_TRUE(core.ResolveInterplayUri(uri, errors, "/Projects/Show/" + kMob));
    EXPECT_EQ(uri, "interplay://WG/Projects/Show/" + kMob);
    EXPECT_TRUE(peer.Requests().empty());  // neither needed a lookup
    // "Clip.MXF" loses its extension, "Clip" is found among the display names of the folder, and
    // the clip's MOB ID takes its place in the URI.
    ASSERT_TRUE(core.ResolveInterplayUri(uri, errors, "/Projects/Show/Clip.MXF"));
    EXPECT_EQ(uri, "interplay://WG/Projects/Show/" + kMob);
    EXPECT_FALSE(core.ResolveInterplayUri(uri, errors, "/Projects/Show/Nothing"));
    // The message names just the component that was looked for, not the whole path.
    EXPECT_NE(errors.find("Failed to find asset 'Nothing'.\n"), std::string::npos);
    std::string mob;
    errors.clear();
    // An empty path is refused with a text of its own.
    EXPECT_FALSE(core.GetMobIdOfAsset(mob, errors, ""));
    EXPECT_EQ(errors, "Invalid URI.\n");
}

TEST_F(Interplay, ServiceErrorsAndFailures)
{
    peer.ScriptErrors({{"17", "Access denied", "no rights"}, {"18", "Second", ""}});
    awc::AvidWebClientCore core(drive);
    awc::AssetMap assets;
    std::string errors = "before|";
    EXPECT_FALSE(core.GetChildren(assets, errors, "/Projects/Show/", true, true, true, {}));
    // Error text is added behind what the string already holds, so a caller can collect the
    // messages of several calls. An entry without details still gets its "Details:" line.
    EXPECT_EQ(errors, "before|Avid webclient errors:\n\nErrorCode:17\nMessage:Access denied\nDetails:no rights\n"
                      "\n\nErrorCode:18\nMessage:Second\nDetails:\n");

    // A check-in of 1 byte sends nothing.
    const std::size_t before = peer.Requests().size();
    const unsigned char one = 'x';
    errors.clear();
    EXPECT_FALSE(core.CheckInAAF(assets, errors, &one, 1, "/Projects/Show/"));
    EXPECT_EQ(peer.Requests().size(), before);
    // This refusal shows only in the return value; no text is added.
    EXPECT_TRUE(errors.empty());
    // The std::string picks the overload that takes a file name instead of a buffer and its size.
    EXPECT_FALSE(core.CheckInAAF(assets, errors, std::string("clip.mov"), "/Projects/Show/"));
    EXPECT_EQ(errors, "invalid source specified.");

    // A dropped connection fails the call.
    peer.ScriptDrop();
    errors.clear();
    awc::AvidWebClientCore again(drive);
    EXPECT_FALSE(again.CreateFolder(assets, errors, "/Projects/X/"));
    EXPECT_EQ(errors, "mpAwc->CreateFolder failed.");

    // An inert core sends nothing and says nothing.
    awc::AmtDrive noGroup = drive;
    // A missing group is enough to make the core unusable, although address, user and password are
    // all set.
    noGroup.mGroupInterplay.clear();
    awc::AvidWebClientCore inert(noGroup);
    EXPECT_FALSE(inert.IsUsable());
    errors.clear();
    EXPECT_FALSE(inert.GetChildren(assets, errors, "/Projects/Show/", true, true, true, {}));
    EXPECT_TRUE(errors.empty());
}

TEST(InterplayUnreachable, CallFailsWithFaultText)
{
    // A port that nothing listens on: bound, never listened, then closed.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    close(s);
    awc::AvidWebClient client(DriveFor(port), 3000);
    std::string errors;
    EXPECT_FALSE(client.GetChildren(nullptr, &errors, "interplay://WG/P/", true, true, {}, awc::CallModeDirect));
    EXPECT_EQ(errors.rfind("mpAwc->GetChildren failed: \n", 0), 0u);
    // The first line must be followed by something more, the fault text, whose wording the test
    // leaves open.
    EXPECT_GT(errors.size(), std::string("mpAwc->GetChildren failed: \n").size());
}

// Every call of the core against a service that never answers and against
// a host that drops the connection's packets returns false within its
// bound, and its log line names the bound.
TEST(InterplayBounds, EachCallReturnsWithinItsBound)
{
    SilentListener silent;
    SynDroppingPort dropping;
    // The time limits below mean something only if connects really hang here, so a system that
    // treats the backlog differently stops the test at this point.
    ASSERT_TRUE(dropping.Drops());
    const int bound = 400;
    struct Peer {
        const char* name;
        int port;
        // The texts below spell out 400 ms and have to change together with bound.
        std::string logged;
    } peers[] = {
        {"silent", silent.Port(), "failed: the web service sent nothing for 400 ms"},
        {"dropping", dropping.Port(), "failed: no connection to the web service within 400 ms"},
    };
    // Four bytes, because the core sends nothing for a check-in of one byte and the call would
    // then fail without waiting.
    const unsigned char aaf[] = {'A', 'A', 'F', '!'};
    struct Call {
        const char* name;
        std::function<bool(awc::AvidWebClientCore&, awc::AssetMap&, std::string&)> run;
    } calls[] = {
        {"GetChildren",
         [](awc::AvidWebClientCore& c, awc::AssetMap& m, std::string& e) {
             return c.GetChildren(m, e, "/Projects/Show/", true, true, true, {});
         }},
        {"GetAttributes",
         [](awc::AvidWebClientCore& c, awc::AssetMap& m, std::string& e) {
             // A display name would first need a lookup in the folder, and that request would run
             // into the bound instead. With a MOB ID the request that times out is the one the log
             // line must name.
             return c.GetAttributes(m, e, "/Projects/Show/" + kMob, {{"SYSTEM", "Type", "", ""}});
         }},
        {"CreateFolder",
         [](awc::AvidWebClientCore& c, awc::AssetMap& m, std::string& e) {
             return c.CreateFolder(m, e, "/Projects/New/");
         }},
        {"CheckInAAF",
         [&aaf](awc::AvidWebClientCore& c, awc::AssetMap& m, std::string& e) {
             return c.CheckInAAF(m, e, aaf, sizeof aaf, "/Projects/Show/");
         }},
        {"GetLatest",
         [](awc::AvidWebClientCore& c, awc::AssetMap& m, std::string& e) {
             return c.GetLatest(m, e, "/Projects/Show/" + kMob, "");
         }},
    };
    for (const Peer& peer : peers) {
        for (const Call& call : calls) {
            SCOPED_TRACE(std::string(peer.name) + " " + call.name);
            // A new capture for each call, so a line logged by an earlier one cannot satisfy the
            // check.
            QemLog::Capture capture;
            awc::AvidWebClientCore core(DriveFor(peer.port));
            ASSERT_TRUE(core.IsUsable());
            // Both bounds get the same value, so one pair of time limits fits the peer that
            // connects and stays silent as well as the one that never connects.
            core.SetTimeouts(bound, bound);
            awc::AssetMap assets;
            std::string errors;
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(call.run(core, assets, errors));
            const auto took = std::chrono::steady_clock::now() - start;
            // The lower limit shows that the call really waited for its bound and did not fail at
            // once for another reason.
            EXPECT_GE(took, std::chrono::milliseconds(bound - 50));
            EXPECT_LT(took, std::chrono::milliseconds(bound + 1500));
            EXPECT_NE(errors.find(std::string("mpAwc->") + call.name + " failed"), std::string::npos) << errors;
            // The call's name followed by the peer's text tells which request failed and whether
            // connecting or waiting for the answer used up the time.
            EXPECT_TRUE(capture.HasPart(std::string("awc::AvidWebClientCore - ") + call.name + " " + peer.logged));
        }
    }
}

// With the bounds the core starts with, a threaded call to a host that
// drops its packets returns at the client's 3000 ms, and its worker ends
// at the connect bound instead of waiting on the kernel's retries.
TEST(InterplayBounds, WorkerOfAnUnansweredCallEndsAtTheConnectBound)
{
    SynDroppingPort dropping;
    ASSERT_TRUE(dropping.Drops());
    QemLog::Capture capture;
    const auto start = std::chrono::steady_clock::now();
    std::string errors;
    {
        // The inner block destroys the client while its worker is still trying to connect, so the
        // time taken below includes the client's destructor.
        awc::AvidWebClient client(DriveFor(dropping.Port()), 3000);
        EXPECT_FALSE(client.GetChildren(nullptr, &errors, "interplay://WG/Projects/Show/", true, true, {},
                                        awc::CallModeThread));
    }
    // 3000 ms for the client's own limit and 1500 ms of slack, well below the core's connect bound
    // of 10000 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
    // The wait of 15 seconds is longer than the 12.5 seconds allowed below, so a worker that ends
    // somewhat late still reaches the time check.
    ASSERT_TRUE(qemtest::WaitUntil([] { return awc::AvidWebClient::ActiveWorkers() == 0; },
                                   std::chrono::seconds(15)));
    const auto took = std::chrono::steady_clock::now() - start;
    // Measured from the start of the call: the worker goes on for about 7 seconds after the caller
    // got its answer.
    EXPECT_GE(took, std::chrono::milliseconds(awc::AvidWebClientCore::kConnectTimeoutMs - 100));
    EXPECT_LT(took, std::chrono::milliseconds(awc::AvidWebClientCore::kConnectTimeoutMs + 2500));
    EXPECT_TRUE(capture.HasPart("GetChildren failed: no connection to the web service within 10000 ms"));
}

TEST_F(Interplay, MessageLogMasksCredentials)
{
    QemLog::Capture capture;
    drive.mSoapMsgLogging = true;
    awc::AvidWebClient client(drive, 3000);
    std::string errors;
    ASSERT_TRUE(client.GetChildren(nullptr, &errors, "interplay://WG/Projects/Show/", true, true, {},
                                   awc::CallModeDirect));
    bool sawUser = false, sawRecv = false;
    for (const QemLog::Entry& entry : capture.Entries()) {
        // Holds for entries of every module, not just the two that carry the traffic.
        EXPECT_EQ(entry.text.find(kPassword), std::string::npos) << entry.text;
        // The prefix is left out of the search because it is up to the generated stubs. Both
        // masked elements must stand in the same entry.
        if (entry.module == "gSOAP-send" && entry.text.find("Username>***</") != std::string::npos &&
            entry.text.find("Password>***</") != std::string::npos)
            sawUser = true;
        if (entry.module == "gSOAP-recv")
            sawRecv = true;
    }
    EXPECT_TRUE(sawUser);
    EXPECT_TRUE(sawRecv);
    // The service did receive the real password, so masking touched the logged copy and not the
    // message itself.
    EXPECT_NE(peer.ReceivedBytes().find(kPassword), std::string::npos);
    EXPECT_EQ(peer.Requests().back().password, kPassword);

    // Without the setting nothing of the traffic is logged.
    capture.Clear();
    // Built from a new record and not from drive, whose logging setting was switched on above.
    awc::AvidWebClient quiet(DriveFor(peer.Port()), 3000);
    ASSERT_TRUE(quiet.GetChildren(nullptr, &errors, "interplay://WG/Projects/Show/", true, true, {},
                                  awc::CallModeDirect));
    for (const QemLog::Entry& entry : capture.Entries())
        EXPECT_NE(entry.module, "gSOAP-send");
}

TEST_F(Interplay, ThreadedCallTimesOutAndDropsLateResults)
{
    // The answer comes after 5000 ms, later than the client's 3000 ms, so the caller has given up
    // before there is a result.
    peer.ScriptDelay(5000);
    awc::AssetMap assets;
    // Marks the caller's map and string, so that anything written to them by the call or its
    // worker shows.
    assets.mAssets["keep"]["Type"] = "mine";
    std::string errors = "mine";
    const auto start = std::chrono::steady_clock::now();
    {
        awc::AvidWebClient client(drive, 3000);
        EXPECT_FALSE(client.GetChildren(&assets, &errors, "interplay://WG/Projects/Show/", true, true, {},
                                        awc::CallModeThread));
    }  // the client goes before its worker
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    // The upper limit lies below the delay of 5000 ms, so neither the call nor the client's
    // destructor can have waited for the answer.
    EXPECT_LT(waited, std::chrono::milliseconds(4500));
    // The late answer arrives and the worker ends without touching ours.
    // The peer counts an answer once its connection is done, which can be
    // after the worker has read the answer and ended.
    ASSERT_TRUE(qemtest::WaitUntil(
        [&] { return awc::AvidWebClient::ActiveWorkers() == 0 && peer.Answered() >= 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(peer.Answered(), 1);
    // The caller's objects may be gone by the time a late answer arrives, so a worker must not
    // write its results into them after the timeout.
    EXPECT_EQ(errors, "mine");
    EXPECT_EQ(assets.mAssets.size(), 1u);
    EXPECT_EQ(assets.GetType("keep"), "mine");
}

TEST_F(Interplay, NoTimeoutWaitsAndBadModeDoesNothing)
{
    peer.ScriptDelay(300);
    // A timeout of 0 means no limit: the threaded call waits out the 300 ms and returns the
    // result.
    awc::AvidWebClient unlimited(drive, 0);
    awc::AssetMap assets;
    std::string errors;
    EXPECT_TRUE(unlimited.GetChildren(&assets, &errors, "interplay://WG/Projects/Show/", true, true, {},
                                      awc::CallModeThread));
    // The subfolder and the clip.
    EXPECT_EQ(assets.mAssets.size(), 2u);

    const std::size_t before = peer.Requests().size();
    // Mode 2 is neither direct nor threaded; the call returns false without sending a request or
    // adding an error text.
    EXPECT_FALSE(unlimited.GetChildren(&assets, &errors, "interplay://WG/Projects/Show/", true, true, {}, 2));
    EXPECT_EQ(peer.Requests().size(), before);
    EXPECT_TRUE(errors.empty());

    // A URI too short for a path fails with a logged reason, never throws.
    QemLog::Capture capture;
    // "interplay:" ends before a workgroup could begin, so code that cuts the path out at a fixed
    // position would reach past the end of the string.
    EXPECT_FALSE(unlimited.GetAttributes(&assets, &errors, "interplay:", {}, awc::CallModeDirect));
    EXPECT_TRUE(capture.HasPart("Interplay URI has no path below the workgroup"));
}

}  // namespace

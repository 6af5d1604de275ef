// Multi-device synchronisation between two simulated boards (on their
// real-time clocks) in a private network namespace: the loopback carries
// the subnet 10.77.0.0/24 with the host addresses 10.77.0.1 and 10.77.0.2.
// Path A (board QEMDriver0) and path B (QEMDriver1) run their sync threads
// as the transfer does; the tests change roles from the control thread.
#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml_stages.h"
#include "qemml/qemml_tcpip.h"
#include "qemml/tests/QemmlTestSupport.h"

#include "platform/board/SimBoard.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace qemmltest;
using qemboard::SimBoard;

namespace {

constexpr int kPort = 47011;
constexpr std::uint32_t kMasterAddress = 0x0a4d0001;  // 10.77.0.1

std::string RealtimeProfile()
{
    std::string profile = TwoBoardProfile();
    for (std::size_t at = profile.find("clock = manual"); at != std::string::npos;
         at = profile.find("clock = manual", at))
        profile.replace(at, 14, "clock = realtime");
    return profile;
}

template <typename F>
bool WaitFor(F condition, std::chrono::milliseconds deadline = std::chrono::milliseconds(60000))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The sync thread of a path, as the transfer's worker start runs it.
class SyncThread {
public:
    explicit SyncThread(qemml_path* path) : mPath(path) {}
    ~SyncThread() { Stop(); }
    void Start()
    {
        mRunning = 1;
        mThread = std::thread([this] { TcpipThread(mPath, &mRunning, 0); });
    }
    void Stop()
    {
        mRunning = 0;
        if (mThread.joinable())
            mThread.join();
    }

private:
    qemml_path* mPath;
    std::atomic<std::int32_t> mRunning{0};
    std::thread mThread;
};

int Count(const std::string& part)
{
    const std::vector<std::string> lines = LogLines();
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

class QemmlSync : public ::testing::Test {
protected:
    QemmlSync() : mLibrary(RealtimeProfile()) {}
    void SetUp() override
    {
        QEM_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(mLibrary.Loaded()) << mLibrary.Error();
        ASSERT_EQ(mlOpen(0x4030100000000000LL, nullptr, &mA), ML_STATUS_NO_ERROR);
        ASSERT_EQ(mlOpen(0x4030300000000000LL, nullptr, &mB), ML_STATUS_NO_ERROR);
        InstallLog(mA);
        InstallLog(mB);
        ClearLog();
    }
    void TearDown() override
    {
        mThreadA.reset();
        mThreadB.reset();
        if (mA)
            EXPECT_EQ(mlClose(mA), ML_STATUS_NO_ERROR);
        if (mB)
            EXPECT_EQ(mlClose(mB), ML_STATUS_NO_ERROR);
        SimBoard::ResetControls();
    }
    static qemml_path* Path(MLopenid id) { return reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(id)); }
    static void Configure(MLopenid id, const char* address, int port, int role)
    {
        std::string text = address;
        MLpv list[] = {PvPointer(ML_QEM_SYNC_ADDRESS_POINTER, text.data(), 0, static_cast<MLint32>(text.size() + 1)),
                       Pv(ML_QEM_SYNC_PORT_INT32, port), Pv(ML_QEM_SYNC_ROLE_INT32, role), PvEnd()};
        ASSERT_EQ(mlSetControls(id, list), ML_STATUS_NO_ERROR);
    }
    static void Role(MLopenid id, int role)
    {
        MLpv list[] = {Pv(ML_QEM_SYNC_ROLE_INT32, role), PvEnd()};
        ASSERT_EQ(mlSetControls(id, list), ML_STATUS_NO_ERROR);
    }
    static std::int32_t Reported(MLopenid id)
    {
        MLpv list[] = {Pv(ML_QEM_SYNC_REPORTED_INT32, -1), PvEnd()};
        EXPECT_EQ(mlGetControls(id, list), ML_STATUS_NO_ERROR);
        return list[0].value.int32;
    }
    static std::int32_t State(MLopenid id)
    {
        std::lock_guard<std::mutex> lock(Path(id)->synclock);
        return Path(id)->syncstate;
    }
    static int Socket(MLopenid id)
    {
        std::lock_guard<std::mutex> lock(Path(id)->synclock);
        return Path(id)->syncsocket;
    }
    void StartA()
    {
        mThreadA = std::make_unique<SyncThread>(Path(mA));
        mThreadA->Start();
    }
    void StartB()
    {
        mThreadB = std::make_unique<SyncThread>(Path(mB));
        mThreadB->Start();
    }

    ScopedLibrary mLibrary;
    MLopenid mA = 0;
    MLopenid mB = 0;
    std::unique_ptr<SyncThread> mThreadA;
    std::unique_ptr<SyncThread> mThreadB;
};

TEST_F(QemmlSync, EveryMasterBlockReachesTheSlaveBoard)
{
    Configure(mB, "10.77.0.1", kPort, QEM_SYNC_SLAVE);
    Configure(mA, "10.77.0.1", kPort, QEM_SYNC_MASTER);
    StartB();
    ASSERT_TRUE(WaitFor([&] { return State(mB) == 2; }));
    StartA();
    ASSERT_TRUE(WaitFor([] { return SimBoard::Sync("QEMDriver1").slaveBlocks >= 5; }));
    mThreadA->Stop();
    // The thread ends only with its socket closed and its state idle.
    EXPECT_EQ(Socket(mA), -1);
    EXPECT_EQ(State(mA), 0);
    const int sent = SimBoard::Sync("QEMDriver0").masterBlocks;
    ASSERT_TRUE(WaitFor([&] { return SimBoard::Sync("QEMDriver1").slaveBlocks == sent; }))
        << SimBoard::Sync("QEMDriver1").slaveBlocks << " of " << sent;
    // The board's 248-byte block goes out as 247 bytes, the most that the
    // length byte tells.
    EXPECT_EQ(SimBoard::Sync("QEMDriver1").lastSlaveBlock.size(), 247u);
    EXPECT_EQ(Reported(mB), sent);
    EXPECT_EQ(Reported(mB), 0);
    EXPECT_TRUE(LogHas("QEMML:qemml_tcpip_connect(" + std::to_string(kMasterAddress) + "," + std::to_string(kPort) +
                       ")"));
    mThreadB->Stop();
    EXPECT_EQ(Socket(mB), -1);
    // The role outlives the thread: the next one connects again.
    MLpv list[] = {Pv(ML_QEM_SYNC_ROLE_INT32, 0), PvEnd()};
    ASSERT_EQ(mlGetControls(mB, list), ML_STATUS_NO_ERROR);
    EXPECT_EQ(list[0].value.int32, QEM_SYNC_SLAVE);
}

TEST_F(QemmlSync, SlaveDropsDatagramsOfOtherSendersAndBadHeaders)
{
    Configure(mB, "10.77.0.1", kPort, QEM_SYNC_SLAVE);
    StartB();
    ASSERT_TRUE(WaitFor([&] { return State(mB) == 2; }));

    auto sender = [](const char* address) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = inet_addr(address);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << address;
        return fd;
    };
    auto send = [](int fd, const std::vector<std::uint8_t>& datagram) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = inet_addr("10.77.0.255");
        to.sin_port = htons(kPort);
        EXPECT_EQ(::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(datagram.size()));
    };
    auto datagram = [](std::uint8_t magic, std::uint8_t version, int lengthbyte, std::uint32_t master, int payload) {
        std::vector<std::uint8_t> d(static_cast<std::size_t>(8 + payload), 0x5a);
        d[0] = magic;
        d[1] = 0xED;
        d[2] = version;
        d[3] = static_cast<std::uint8_t>(lengthbyte);
        d[4] = static_cast<std::uint8_t>(master >> 24);
        d[5] = static_cast<std::uint8_t>(master >> 16);
        d[6] = static_cast<std::uint8_t>(master >> 8);
        d[7] = static_cast<std::uint8_t>(master);
        return d;
    };
    const int master = sender("10.77.0.1");
    const int other = sender("10.77.0.2");
    // Another host naming the master in its header.
    send(other, datagram(0xFE, 0x01, 12, kMasterAddress, 4));
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } dropped[] = {
        {"wrong magic", datagram(0xFF, 0x01, 12, kMasterAddress, 4)},
        {"wrong version", datagram(0xFE, 0x02, 12, kMasterAddress, 4)},
        {"length byte beyond the datagram", datagram(0xFE, 0x01, 20, kMasterAddress, 4)},
        {"length byte short of the datagram", datagram(0xFE, 0x01, 10, kMasterAddress, 4)},
        {"length byte below the header", datagram(0xFE, 0x01, 5, kMasterAddress, 0)},
        {"a full 248-byte block", datagram(0xFE, 0x01, 0, kMasterAddress, 248)},
        {"another master", datagram(0xFE, 0x01, 12, 0x0a4d0009, 4)},
    };
    for (const auto& d : dropped)
        send(master, d.bytes);
    std::vector<std::uint8_t> good = datagram(0xFE, 0x01, 13, kMasterAddress, 5);
    std::memcpy(good.data() + 8, "sync!", 5);
    send(master, good);
    ASSERT_TRUE(WaitFor([] { return SimBoard::Sync("QEMDriver1").slaveBlocks >= 1; }));
    const qemboard::SyncBlocks blocks = SimBoard::Sync("QEMDriver1");
    EXPECT_EQ(blocks.slaveBlocks, 1) << "a bad datagram reached the board";
    EXPECT_EQ(std::string(blocks.lastSlaveBlock.begin(), blocks.lastSlaveBlock.end()), "sync!");
    ::close(master);
    ::close(other);
}

TEST_F(QemmlSync, MasterWithAForeignAddressRetriesItsBindEvery100Ms)
{
    Configure(mA, "10.99.0.1", kPort, QEM_SYNC_MASTER);
    const auto start = std::chrono::steady_clock::now();
    StartA();
    ASSERT_TRUE(WaitFor([] { return Count("qemml_tcpip_connect: bind() failed") >= 3; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(190));
    EXPECT_EQ(State(mA), 1);
    mThreadA->Stop();
    EXPECT_EQ(Socket(mA), -1);
    EXPECT_EQ(State(mA), 0);
}

TEST_F(QemmlSync, RolesChangeWhileTheThreadsRun)
{
    Configure(mA, "10.77.0.1", kPort, QEM_SYNC_MASTER);
    Configure(mB, "10.77.0.1", kPort, QEM_SYNC_SLAVE);
    StartA();
    StartB();
    for (int i = 0; i < 30; ++i) {
        Role(mB, i % 3 == 0 ? 0 : (i % 3 == 1 ? QEM_SYNC_MASTER : QEM_SYNC_SLAVE));
        Role(mA, i % 2 == 0 ? QEM_SYNC_SLAVE : QEM_SYNC_MASTER);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        Reported(mB);
    }
    Role(mA, QEM_SYNC_MASTER);
    Role(mB, QEM_SYNC_SLAVE);
    ASSERT_TRUE(WaitFor([&] { return State(mA) == 2 && State(mB) == 2; }));
    const int before = SimBoard::Sync("QEMDriver1").slaveBlocks;
    EXPECT_TRUE(WaitFor([&] { return SimBoard::Sync("QEMDriver1").slaveBlocks >= before + 3; }));
    // A stop closes the socket while the thread runs on.
    Role(mA, 0);
    EXPECT_TRUE(WaitFor([&] { return State(mA) == 0 && Socket(mA) == -1; }));
    mThreadB->Stop();
    EXPECT_EQ(Socket(mB), -1);
}

TEST_F(QemmlSync, SyncThreadOfATransferStartsAndStopsWithIt)
{
    Configure(mB, "10.77.0.1", kPort, QEM_SYNC_SLAVE);
    Configure(mA, "10.77.0.1", kPort, QEM_SYNC_MASTER);
    StartB();
    ASSERT_EQ(mlBeginTransfer(mA), ML_STATUS_NO_ERROR);
    EXPECT_TRUE(WaitFor([] { return SimBoard::Sync("QEMDriver1").slaveBlocks >= 3; }));
    ASSERT_EQ(mlEndTransfer(mA), ML_STATUS_NO_ERROR);
    EXPECT_EQ(Socket(mA), -1);
    EXPECT_EQ(State(mA), 0);
}

}  // namespace

// Adds an address with a 24-bit mask to the loopback interface under an
// alias label.
bool AddAddress(const char* label, const char* address, std::string& problem)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, label, IFNAMSIZ - 1);
    auto* a = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = inet_addr(address);
    bool ok = ::ioctl(fd, SIOCSIFADDR, &request) == 0;
    if (ok) {
        a->sin_addr.s_addr = inet_addr("255.255.255.0");
        ok = ::ioctl(fd, SIOCSIFNETMASK, &request) == 0;
    }
    if (!ok)
        problem = std::string("adding ") + address + ": " + std::strerror(errno);
    ::close(fd);
    return ok;
}

int main(int argc, char** argv)
{
    qemtest::EnterPrivateNetwork(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (qemtest::InPrivateNetwork()) {
        std::string problem;
        if (!AddAddress("lo:1", "10.77.0.1", problem) || !AddAddress("lo:2", "10.77.0.2", problem)) {
            std::fprintf(stderr, "%s\n", problem.c_str());
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}

// Master-to-slave delivery of one multi-device synchronisation block on the
// loopback, against the bare socket loop that carries the same bytes:
//  - DeliveryOurs: the master pass (the board's block from the simulated
//    board on its manual clock, handed out at the vertical sync a ticker
//    thread gives as soon as the master waits for it, the header, the
//    broadcast to
//    127.255.255.255) and the slave pass (the receive, the sender and header
//    checks, the block handed to the slave board), as the two sync threads
//    run them; the time per block is what a frame's 16.7 ms budget at 60 Hz
//    pays for the synchronisation.
//  - DeliveryPeer: sendto of 255 bytes to the same broadcast address and
//    recvfrom of them, nothing else.
// The program needs the loopback's broadcast: run it in a private network
// namespace (`unshare -rn sh -c 'ip link set lo up && ./bench_qemml_sync'`)
// or on a host whose lo carries 127.0.0.1/8. Run with
// --benchmark_enable_random_interleaving.
#include "bench/common/RatioReporter.h"
#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml.h"
#include "qemml/qemml_tcpip.h"
#include "platform/board/SimBoard.h"
#include "testing/board/BoardFixture.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

constexpr int kPort = 47013;
constexpr int kPeerPort = 47014;

qemml_path* PathOf(MLopenid handle)
{
    return reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(handle));
}

bool Configure(MLopenid handle, int role)
{
    char address[] = "127.0.0.1";
    MLpv list[4] = {};
    list[0].param = ML_QEM_SYNC_ADDRESS_POINTER;
    list[0].value.pByte = reinterpret_cast<MLbyte*>(address);
    list[0].maxLength = sizeof address;
    list[1].param = ML_QEM_SYNC_PORT_INT32;
    list[1].value.int32 = kPort;
    list[2].param = ML_QEM_SYNC_ROLE_INT32;
    list[2].value.int32 = role;
    return mlSetControls(handle, list) == ML_STATUS_NO_ERROR;
}

bool WaitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 1000) == 1;
}

struct Session {
    qemtest::ScopedBoard board;
    MLopenid master = 0;
    MLopenid slave = 0;
    bool ready = false;

    Session()
    {
        if (!board.Loaded())
            return;
        qemml_library_reset();
        qemml_library_attach();
        if (mlOpen(0x4030100000000000LL, nullptr, &master) != ML_STATUS_NO_ERROR ||
            mlOpen(0x4030200000000000LL, nullptr, &slave) != ML_STATUS_NO_ERROR)
            return;
        ready = Configure(slave, QEM_SYNC_SLAVE) && Configure(master, QEM_SYNC_MASTER) &&
                qemml_tcpip_connect(PathOf(slave)) == 1 && qemml_tcpip_connect(PathOf(master)) == 1;
    }
    ~Session()
    {
        for (MLopenid h : {master, slave}) {
            if (h) {
                qemml_tcpip_disconnect(PathOf(h));
                mlClose(h);
            }
        }
        qemml_library_reset();
    }
};

Session& TheSession()
{
    static Session session;
    return session;
}

void DeliveryOurs(benchmark::State& state)
{
    Session& s = TheSession();
    if (!s.ready) {
        state.SkipWithError("no simulated board or no loopback broadcast");
        return;
    }
    qemml_path* master = PathOf(s.master);
    qemml_path* slave = PathOf(s.slave);
    // The board hands a master its block at the next vertical sync; on the
    // manual clock nothing else makes one, so the ticker makes it as soon
    // as the master's request waits (what is timed is the two passes, not a
    // frame's wait for its sync).
    std::atomic<bool> running{true};
    const int idle = qemboard::SimBoard::Counters().pendingRequests;
    std::thread ticker([&running, idle] {
        while (running.load(std::memory_order_relaxed)) {
            if (qemboard::SimBoard::Counters().pendingRequests > idle)
                qemboard::SimBoard::Tick("QEMDriver0");
            else
                std::this_thread::yield();
        }
    });
    for (auto _ : state) {
        qemml_tcpip_multidevice_master(master);
        if (!WaitReadable(slave->syncsocket)) {
            state.SkipWithError("the block did not arrive");
            break;
        }
        qemml_tcpip_multidevice_read(slave);
    }
    running = false;
    ticker.join();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void DeliveryPeer(benchmark::State& state)
{
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(sender, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    ::setsockopt(receiver, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kPeerPort);
    sockaddr_in to = local;
    to.sin_addr.s_addr = inet_addr("127.255.255.255");
    if (::bind(receiver, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        state.SkipWithError("bind failed");
    } else {
        std::uint8_t datagram[255] = {0xFE, 0xED, 0x01, 255};
        std::uint8_t in[512];
        for (auto _ : state) {
            if (::sendto(sender, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 ||
                !WaitReadable(receiver)) {
                state.SkipWithError("the datagram did not arrive");
                break;
            }
            benchmark::DoNotOptimize(::recv(receiver, in, sizeof in, 0));
        }
    }
    ::close(sender);
    ::close(receiver);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(DeliveryOurs)->UseRealTime();
BENCHMARK(DeliveryPeer)->UseRealTime();

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}

// The peer network's transports against a bare socket loop on the same
// bytes, over loopback in a private network namespace:
//  - Tcp: frames of 1 KiB to 16 MiB from a persistent unicast sender to the
//    unicast component (each frame read by a receiver and handed to the
//    receive function), against a blocking client writing the same frames
//    (length header, body) on one connection to a thread that reads header
//    and body into a fresh buffer. About 16 MiB per iteration. The
//    limit/ours ratio of MB/s is the figure (aim: 0.8 from 64 KiB).
//  - Udp: 1 KiB datagrams from one UDP component to another, against bare
//    sendto and recvfrom between two sockets; both send in windows of 32
//    and wait for the window to arrive, so that loopback drops nothing.
// Wall time (the peers run on other threads); interleaved, five repetitions.

#include "bench/common/RatioReporter.h"
#include "cms/P2P/UDPComponent.h"
#include "cms/P2P/UnicastComponent.h"
#include "cms/P2P/UnicastMessageSender.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <boost/asio/executor_work_guard.hpp>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using namespace cms::P2P;

constexpr std::size_t kBytesPerIteration = 16u << 20;
constexpr int kWindow = 32;
constexpr std::size_t kDatagram = 1024;

std::size_t framesFor(std::size_t size)
{
    return size >= kBytesPerIteration ? 1 : kBytesPerIteration / size;
}

// Spins (with a yield) until the counter reaches the target.
void waitUntil(const std::atomic<std::size_t>& counter, std::size_t target)
{
    while (counter.load(std::memory_order_acquire) < target)
        std::this_thread::yield();
}

class IoThreads {
public:
    explicit IoThreads(int count) : mGuard(mIo.get_executor())
    {
        for (int i = 0; i < count; ++i)
            mThreads.emplace_back([this] { mIo.run(); });
    }
    ~IoThreads() { stop(); }
    // Ends the threads; called before the objects that run on them go.
    void stop()
    {
        mGuard.reset();
        mIo.stop();
        for (std::thread& thread : mThreads)
            if (thread.joinable())
                thread.join();
    }
    boost::asio::io_context& io() { return mIo; }

private:
    boost::asio::io_context mIo;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> mGuard;
    std::vector<std::thread> mThreads;
};

void TcpOurs(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const std::string frame(size, 'f');
    std::atomic<std::size_t> received{0};
    IoThreads threads(2);
    auto receive = [&received](const std::vector<char>&, const std::string&) {
        MessageParserResult result;
        // A persistent sender: the connection stays for the next frame.
        result.setPeer(std::make_shared<Peer>("Agent", "a", "A", "A", "m", "127.0.0.1", 1, PeerState::Online, "1", true,
                                              "", "", QStringList{}));
        received.fetch_add(1, std::memory_order_release);
        return result;
    };
    UnicastComponent unicast(threads.io(), receive, PeerFunction(), false, "127.0.0.1", 0, 0, true);
    auto peer = std::make_shared<Peer>("Agent", "b", "B", "B", "m", "127.0.0.1", unicast.getPort(), PeerState::Online,
                                       "1", true, "", "", QStringList{});
    auto sender = std::make_shared<UnicastMessageSender>(
        threads.io(), boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), unicast.getPort()),
        true, PeerStateNotifier(PeerFunction(), peer));
    const std::size_t frames = framesFor(size);
    std::size_t target = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < frames; ++i)
            sender->send(frame);
        target += frames;
        waitUntil(received, target);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames * size));
    threads.stop();
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool readAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void TcpLimit(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    std::vector<char> frame(4 + size, 'f');
    for (int i = 0; i < 4; ++i)
        frame[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::atomic<std::size_t> received{0};
    std::thread server([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        unsigned char header[4];
        while (readAll(connection, reinterpret_cast<char*>(header), 4)) {
            const std::uint32_t n = header[0] | header[1] << 8 | header[2] << 16 | header[3] << 24;
            std::vector<char> body(n);
            if (!readAll(connection, body.data(), n))
                break;
            received.fetch_add(1, std::memory_order_release);
        }
        ::close(connection);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const std::size_t frames = framesFor(size);
    std::size_t target = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < frames; ++i)
            for (std::size_t sent = 0; sent < frame.size();) {
                const ssize_t n = ::send(client, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
        target += frames;
        waitUntil(received, target);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames * size));
    ::close(client);
    server.join();
    ::close(listener);
}

void UdpOurs(benchmark::State& state)
{
    std::atomic<std::size_t> received{0};
    IoThreads threads(2);
    auto count = [&received](const std::vector<char>&, const std::string&) {
        received.fetch_add(1, std::memory_order_release);
        return MessageParserResult();
    };
    auto ignore = [](const std::vector<char>&, const std::string&) { return MessageParserResult(); };
    // Own port 9970 sends to 9960; any other own port sends to 9970.
    UDPComponent receiver(threads.io(), count, LocalMode("127.0.0.1", 9970));
    UDPComponent sender(threads.io(), ignore, LocalMode("127.0.0.1", 9971));
    const std::string datagram(kDatagram, 'd');
    std::size_t target = 0;
    for (auto _ : state) {
        for (int i = 0; i < kWindow; ++i)
            sender.send(datagram);
        target += kWindow;
        waitUntil(received, target);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWindow));
    threads.stop();
}

void UdpLimit(benchmark::State& state)
{
    const int receiverSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int senderSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = loopback(9970);
    ::bind(receiverSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::atomic<std::size_t> received{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::vector<char> buffer(8193);
        while (!done.load()) {
            sockaddr_in from;
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(receiverSocket, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0)
                break;
            std::vector<char> copy(buffer.data(), buffer.data() + n);  // as the component hands it on
            benchmark::DoNotOptimize(copy.data());
            received.fetch_add(1, std::memory_order_release);
        }
    });
    const std::vector<char> datagram(kDatagram, 'd');
    std::size_t target = 0;
    for (auto _ : state) {
        for (int i = 0; i < kWindow; ++i)
            ::sendto(senderSocket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
                     sizeof address);
        target += kWindow;
        waitUntil(received, target);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWindow));
    done = true;
    ::shutdown(receiverSocket, SHUT_RDWR);
    ::sendto(senderSocket, "", 0, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    reader.join();
    ::close(receiverSocket);
    ::close(senderSocket);
}

BENCHMARK(TcpOurs)->RangeMultiplier(4)->Range(1 << 10, 16 << 20)->UseRealTime();
BENCHMARK(TcpLimit)->RangeMultiplier(4)->Range(1 << 10, 16 << 20)->UseRealTime();
BENCHMARK(UdpOurs)->UseRealTime();
BENCHMARK(UdpLimit)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qemtest::EnterPrivateNetwork(argc, argv);
    return qembench::RunWithRatios(argc, argv);
}

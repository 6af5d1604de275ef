#include "testing/common/LinkRelay.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qemtest {

namespace {

using Clock = std::chrono::steady_clock;

void NoDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int ConnectLocal(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    NoDelay(fd);
    return fd;
}

bool SendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

LinkRelay::LinkRelay(std::uint16_t serverPort, std::uint32_t seed) : mServerPort(serverPort), mSeed(seed) {}

LinkRelay::~LinkRelay()
{
    mStopping = true;
    if (mListen >= 0)
        ::shutdown(mListen, SHUT_RDWR);
    if (mAcceptor.joinable())
        mAcceptor.join();
    SetOutage(false);
    std::vector<std::unique_ptr<Connection>> open;
    {
        std::lock_guard<std::mutex> guard(mConnectionsLock);
        open.swap(mOpen);
    }
    for (auto& connection : open) {
        Break(*connection);
        for (Direction* direction : {&connection->up, &connection->down}) {
            direction->reader.join();
            direction->writer.join();
        }
        ::close(connection->client);
        ::close(connection->server);
    }
    if (mListen >= 0)
        ::close(mListen);
    for (int fd : mFill)
        ::close(fd);
}

bool LinkRelay::Start()
{
    mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mListen < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(mListen, 64) != 0 ||
        ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    mPort = ntohs(address.sin_port);
    mAcceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

std::string LinkRelay::TcpAddress() const
{
    return "tcp:127.0.0.1:" + std::to_string(mPort);
}

void LinkRelay::SetLink(const Link& link)
{
    std::lock_guard<std::mutex> guard(mLinkLock);
    mLink = link;
}

LinkRelay::Link LinkRelay::GetLink() const
{
    std::lock_guard<std::mutex> guard(mLinkLock);
    return mLink;
}

void LinkRelay::SetOutage(bool on)
{
    if (on && !mOutage.exchange(true)) {
        // No connection is accepted meanwhile, and the system's queue of
        // connections to accept is filled with the relay's own, so that it
        // answers no other: a connect waits as over a link that is down.
        ::listen(mListen, 0);
        std::lock_guard<std::mutex> guard(mFillLock);
        for (int i = 0; i < 8; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(mPort);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd entry = {fd, POLLOUT, 0};
            const bool answered = ::poll(&entry, 1, 100) == 1;
            sockaddr_in local{};
            socklen_t length = sizeof local;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
            mFill.push_back(fd);
            mFillPorts.push_back(ntohs(local.sin_port));
            if (!answered)
                break;  // the queue is full
        }
    } else if (!on && mOutage.exchange(false)) {
        ::listen(mListen, 64);
    }
    // The writers look again.
    std::lock_guard<std::mutex> guard(mConnectionsLock);
    for (auto& connection : mOpen) {
        for (Direction* direction : {&connection->up, &connection->down}) {
            std::lock_guard<std::mutex> queue(direction->lock);
            direction->changed.notify_all();
        }
    }
}

void LinkRelay::CutConnections()
{
    std::lock_guard<std::mutex> guard(mConnectionsLock);
    for (auto& connection : mOpen)
        Break(*connection);
}

void LinkRelay::AcceptLoop()
{
    while (!mStopping) {
        // Nothing is accepted during an outage.
        pollfd entry = {mListen, POLLIN, 0};
        if (mOutage || ::poll(&entry, 1, 50) != 1) {
            if (mOutage)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (mOutage)
            continue;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const int client = ::accept4(mListen, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN)
                continue;
            return;
        }
        {
            // One of the relay's own fillers: not relayed.
            std::lock_guard<std::mutex> guard(mFillLock);
            const auto filler = std::find(mFillPorts.begin(), mFillPorts.end(), ntohs(peer.sin_port));
            if (filler != mFillPorts.end()) {
                const size_t at = static_cast<size_t>(filler - mFillPorts.begin());
                ::close(mFill[at]);
                mFill.erase(mFill.begin() + static_cast<std::ptrdiff_t>(at));
                mFillPorts.erase(filler);
                ::close(client);
                continue;
            }
        }
        NoDelay(client);
        const int server = ConnectLocal(mServerPort);
        if (server < 0) {
            // The server is not there: the client sees its connection end.
            ::close(client);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->client = client;
        connection->server = server;
        const int index = mConnections++;
        for (Direction* direction : {&connection->up, &connection->down}) {
            const bool down = direction == &connection->down;
            direction->from = down ? server : client;
            direction->to = down ? client : server;
            direction->toClient = down;
            direction->random.seed(mSeed * 7919u + static_cast<std::uint32_t>(index) * 2u + (down ? 1u : 0u));
        }
        std::lock_guard<std::mutex> guard(mConnectionsLock);
        if (mStopping) {
            ::close(client);
            ::close(server);
            return;
        }
        Connection& made = *connection;
        mOpen.push_back(std::move(connection));
        for (Direction* direction : {&made.up, &made.down}) {
            direction->reader = std::thread([this, direction] { Read(*direction); });
            direction->writer = std::thread([this, direction, &made] {
                Write(*direction);
                // A direction that cannot deliver ends the connection.
                bool ended;
                {
                    std::lock_guard<std::mutex> queue(direction->lock);
                    ended = direction->ended;
                }
                if (!ended)
                    Break(made);
            });
        }
    }
}

void LinkRelay::Read(Direction& direction)
{
    std::string buffer(SegmentBytes, '\0');
    for (;;) {
        const ssize_t n = ::recv(direction.from, &buffer[0], buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        std::lock_guard<std::mutex> guard(direction.lock);
        if (n <= 0) {
            direction.ended = true;
            direction.changed.notify_all();
            return;
        }
        const Link link = GetLink();
        std::chrono::microseconds late = link.delay;
        if (link.jitter.count() > 0) {
            std::uniform_int_distribution<std::int64_t> spread(-link.jitter.count() * 1000,
                                                               link.jitter.count() * 1000);
            late += std::chrono::microseconds(spread(direction.random));
        }
        if (link.loss > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(direction.random) < link.loss)
            late += link.retransmit;
        if (link.reorder > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(direction.random) < link.reorder)
            late += link.reorderLate;
        if (late.count() < 0)
            late = std::chrono::microseconds(0);
        // In order: no segment overtakes the one before it.
        const Clock::time_point due = std::max(Clock::now() + late, direction.lastDue);
        direction.lastDue = due;
        direction.queue.push_back(Segment{due, std::string(buffer.data(), static_cast<size_t>(n))});
        direction.changed.notify_all();
    }
}

void LinkRelay::Write(Direction& direction)
{
    std::unique_lock<std::mutex> lock(direction.lock);
    for (;;) {
        if (mStopping)
            return;
        if (direction.queue.empty()) {
            if (direction.ended) {
                // All that came is delivered: the peer sees the end.
                ::shutdown(direction.to, SHUT_WR);
                return;
            }
            direction.changed.wait(lock);
            continue;
        }
        if (mOutage) {
            direction.changed.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        const Clock::time_point due = direction.queue.front().due;
        if (Clock::now() < due) {
            direction.changed.wait_until(lock, due);
            continue;
        }
        Segment segment = std::move(direction.queue.front());
        direction.queue.pop_front();
        lock.unlock();
        const bool sent = SendAll(direction.to, segment.bytes);
        if (sent && direction.toClient)
            mBytesToClients += segment.bytes.size();
        lock.lock();
        if (!sent)
            return;
    }
}

void LinkRelay::Break(Connection& connection)
{
    for (Direction* direction : {&connection.up, &connection.down}) {
        std::lock_guard<std::mutex> guard(direction->lock);
        direction->ended = true;
        direction->queue.clear();
        direction->changed.notify_all();
    }
    ::shutdown(connection.client, SHUT_RDWR);
    ::shutdown(connection.server, SHUT_RDWR);
}

}  // namespace qemtest

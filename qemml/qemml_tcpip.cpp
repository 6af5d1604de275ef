// Multi-device synchronisation over UDP broadcast: configuration, the
// connection state machine and the sync thread (see qemml_tcpip.h).
#include "qemml/qemml_tcpip.h"

#include "qemml/base/qemml_log.h"
#include "qemml/qemml_stages.h"
#include "platform/sv/sv.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// The sync state that one pass works with, read under the sync lock.
struct SyncSnapshot {
    std::int32_t role = 0;
    std::int32_t state = 0;
    std::uint32_t configured = 0;
    std::uint32_t sendaddress = 0;
    std::uint32_t bindaddress = 0;
    std::int32_t port = 0;
};

SyncSnapshot Snapshot(qemml_path* path)
{
    std::lock_guard<std::mutex> lock(path->synclock);
    SyncSnapshot s;
    s.role = path->syncrole;
    s.state = path->syncstate;
    s.configured = path->syncconfigured;
    s.sendaddress = path->syncsendaddress;
    s.bindaddress = path->syncbindaddress;
    s.port = path->syncport;
    return s;
}

// Writes the pass's new state unless a control changed the state while the
// pass ran: a role change or stop of the control thread wins.
void SetState(qemml_path* path, std::int32_t seen, std::int32_t next)
{
    std::lock_guard<std::mutex> lock(path->synclock);
    if (path->syncstate == seen)
        path->syncstate = next;
}

sockaddr_in Address(std::uint32_t address, std::int32_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

}  // namespace

void qemml_tcpip_header(std::uint8_t* datagram, int payload, std::uint32_t configured)
{
    datagram[0] = 0xFE;
    datagram[1] = 0xED;
    datagram[2] = 0x01;
    datagram[3] = static_cast<std::uint8_t>(QEMML_SYNC_HEADER + std::clamp(payload, 0, QEMML_SYNC_PAYLOAD));
    datagram[4] = static_cast<std::uint8_t>(configured >> 24);
    datagram[5] = static_cast<std::uint8_t>(configured >> 16);
    datagram[6] = static_cast<std::uint8_t>(configured >> 8);
    datagram[7] = static_cast<std::uint8_t>(configured);
}

int qemml_tcpip_checkdatagram(const std::uint8_t* data, int count, std::uint32_t configured)
{
    if (!data || count < QEMML_SYNC_HEADER)
        return -1;
    if (data[0] != 0xFE || data[1] != 0xED || data[2] != 0x01)
        return -1;
    // A length byte below the header's 8 bytes would give a negative payload.
    const int length = data[3];
    if (length < QEMML_SYNC_HEADER || count != length)
        return -1;
    const std::uint32_t sender = (static_cast<std::uint32_t>(data[4]) << 24) |
                                 (static_cast<std::uint32_t>(data[5]) << 16) |
                                 (static_cast<std::uint32_t>(data[6]) << 8) | data[7];
    if (sender != configured)
        return -1;
    return length - QEMML_SYNC_HEADER;
}

void qemml_tcpip_configure(qemml_path* path, int master, const char* address, int port)
{
    if (!path)
        return;
    char text[64] = {};
    if (address)
        std::strncpy(text, address, sizeof text - 1);
    in_addr parsed{};
    // Text that is no dotted address configures 0.0.0.0: the connection
    // then fails with a logged reason until a valid address is configured.
    const bool valid = inet_pton(AF_INET, text, &parsed) == 1;
    if (!valid)
        qemml_log_warning(path, "qemml_tcpip_configure: '%s' is no IPv4 address", text);
    const std::uint32_t configured = valid ? ntohl(parsed.s_addr) : 0;
    const std::uint32_t broadcast = qemml_tcpip_broadcastaddr(path, configured, 1);
    const std::uint32_t interface = qemml_tcpip_broadcastaddr(path, configured, 0);
    std::lock_guard<std::mutex> lock(path->synclock);
    path->syncrole = master ? 1 : 2;
    std::memcpy(path->syncaddress, text, sizeof text);
    path->syncconfigured = configured;
    if (master) {
        path->syncsendaddress = broadcast;
        path->syncbindaddress = configured;
    } else {
        path->syncsendaddress = interface;
        path->syncbindaddress = interface;
    }
    path->syncport = port;
    path->syncudp = 1;
    path->syncstate = 1;
}

std::uint32_t qemml_tcpip_broadcastaddr(qemml_path* path, std::uint32_t address, int broadcast)
{
    ifaddrs* table = nullptr;
    if (getifaddrs(&table) != 0) {
        qemml_log_warning(path, "qemml_tcpip_broadcastaddr() failed %d", errno);
        return address;
    }
    std::uint32_t answer = address;
    for (const ifaddrs* i = table; i; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET)
            continue;
        const std::uint32_t own = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        if ((own & mask) == (address & mask)) {
            answer = broadcast ? (address | ~mask) : own;
            break;
        }
    }
    freeifaddrs(table);
    return answer;
}

int qemml_tcpip_connect(qemml_path* path)
{
    const SyncSnapshot s = Snapshot(path);
    // 0.0.0.0 names no master: bound to it, a master would send from any
    // address to no subnet.
    if (s.configured == 0) {
        qemml_log_warning(path, "qemml_tcpip_connect: no IPv4 address configured");
        return 0;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    int result = 0;
    if (fd < 0) {
        qemml_log_warning(path, "qemml_tcpip_connect: socket() failed %d", errno);
    } else {
        {
            std::lock_guard<std::mutex> lock(path->synclock);
            path->syncsocket = fd;
        }
        const int on = 1;
        // A slave binds to the port on any address: a socket bound to a
        // unicast address never hears broadcasts here. Its datagrams are
        // checked for their sender instead (qemml_tcpip_multidevice_read).
        const std::uint32_t bindaddress = s.role == 2 ? INADDR_ANY : s.bindaddress;
        const sockaddr_in local = Address(bindaddress, s.port);
        result = 1;
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            qemml_log_warning(path, "qemml_tcpip_connect: Enabling SO_REUSEADDR failed %d", errno);
            result = 0;
        } else if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            qemml_log_warning(path, "qemml_tcpip_connect: Enabling SO_BROADCAST failed %d", errno);
            result = 0;
        } else if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            qemml_log_warning(path, "qemml_tcpip_connect: bind() failed %d", errno);
            result = 0;
        } else if (::setsockopt(fd, SOL_SOCKET, SO_DONTROUTE, &on, sizeof on) != 0) {
            qemml_log_warning(path, "qemml_tcpip_connect: Enabling SO_DONTROUTE failed %d", errno);
            result = 0;
        }
    }
    qemml_log(path, "qemml_tcpip_connect(%d,%d)", static_cast<int>(s.configured), s.port);
    return result;
}

void qemml_tcpip_disconnect(qemml_path* path)
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(path->synclock);
        fd = path->syncsocket;
        path->syncsocket = -1;
    }
    if (fd < 0)
        return;
    // A datagram socket that never connected answers ENOTCONN: nothing to
    // shut down then.
    if (::shutdown(fd, SHUT_RDWR) != 0 && errno != ENOTCONN)
        qemml_log_warning(path, "qemml_tcpip_disconnect: Shutdown socket failed (%d)", errno);
    if (::close(fd) != 0)
        qemml_log_warning(path, "qemml_tcpip_disconnect: Close socket failed (%d)", errno);
}

int qemml_tcpip_checksocket(qemml_path* path)
{
    const SyncSnapshot s = Snapshot(path);
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(path->synclock);
        fd = path->syncsocket;
    }
    if (fd < 0 || fd >= FD_SETSIZE) {
        qemml_log_warning(path, "qemml_tcpip_checksocket: select failed");
        return 0;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval wait{0, 50000};
    const bool master = s.role == 1;
    const int ready = ::select(fd + 1, master ? nullptr : &set, master ? &set : nullptr, nullptr, &wait);
    if (ready < 0) {
        if (errno == EINTR)
            return 1;
        qemml_log_warning(path, "qemml_tcpip_checksocket: select failed");
        return 0;
    }
    if (ready == 0)
        return 1;
    if (master)
        qemml_tcpip_multidevice_master(path);
    else
        qemml_tcpip_multidevice_read(path);
    return 1;
}

void qemml_tcpip_multidevice_master(qemml_path* path)
{
    const SyncSnapshot s = Snapshot(path);
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(path->synclock);
        fd = path->syncsocket;
    }
    std::uint8_t datagram[QEMML_SYNC_HEADER + QEMML_SYNC_PAYLOAD] = {};
    // The length byte tells at most 255 bytes in all: the board is asked for
    // no more than 247 payload bytes, so that every block it gives arrives.
    int count = 0;
    const int result = sv_multidevice_master(path->sv, datagram + QEMML_SYNC_HEADER, QEMML_SYNC_PAYLOAD, &count);
    if (result != SV_OK) {
        qemml_log_warning(path, "qemml_tcpip_multidevice_master() sv_multidevice_master failed %d", result);
        count = 0;
    }
    count = std::clamp(count, 0, QEMML_SYNC_PAYLOAD);
    if (count == 0)
        return;
    qemml_tcpip_header(datagram, count, s.configured);
    const sockaddr_in to = Address(s.sendaddress, s.port);
    const ssize_t sent = ::sendto(fd, datagram, static_cast<std::size_t>(QEMML_SYNC_HEADER + count), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0)
        qemml_log_warning(path, "qemml_tcpip_multidevice_write send() failed");
}

void qemml_tcpip_multidevice_read(qemml_path* path)
{
    const SyncSnapshot s = Snapshot(path);
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(path->synclock);
        fd = path->syncsocket;
    }
    std::uint8_t buffer[QEMML_SYNC_RECEIVE];
    sockaddr_in from{};
    socklen_t fromlength = sizeof from;
    // One receive takes one whole datagram; a datagram is never continued
    // by the next one.
    const ssize_t received = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromlength);
    if (received < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            qemml_log_warning(path, "qemml_tcpip_multidevice_read: recv() failed %d", errno);
        return;
    }
    // Only the configured master may drive this board: its datagrams come
    // from the configured address and name it in bytes 4 to 7.
    if (fromlength < sizeof from || from.sin_family != AF_INET || ntohl(from.sin_addr.s_addr) != s.configured)
        return;
    const int payload = qemml_tcpip_checkdatagram(buffer, static_cast<int>(received), s.configured);
    if (payload < 0)
        return;
    int answer = 0;
    const int result = sv_multidevice_slave(path->sv, buffer + QEMML_SYNC_HEADER, payload, &answer);
    if (result != SV_OK) {
        qemml_log_warning(path, "qemml_tcpip_multidevice_slave() sv_multidevice_slave failed %d", result);
        return;
    }
    std::int32_t seen = path->syncreported.load(std::memory_order_relaxed);
    while (answer > seen && !path->syncreported.compare_exchange_weak(seen, answer, std::memory_order_relaxed)) {
    }
}

int qemml_tcpip_step(qemml_path* path, int running)
{
    const SyncSnapshot s = Snapshot(path);
    switch (s.state) {
    case 0:
        if (s.role != 0 && running) {
            SetState(path, 0, 1);
            return 0;
        }
        return 50;
    case 1:
        qemml_tcpip_disconnect(path);
        if (!running) {
            SetState(path, 1, 0);
            return 0;
        }
        if (!qemml_tcpip_connect(path))
            return 100;
        SetState(path, 1, 2);
        return 0;
    case 2:
        if (running && qemml_tcpip_checksocket(path) == 1)
            return 0;
        qemml_tcpip_disconnect(path);
        SetState(path, 2, running ? 1 : 0);
        return 0;
    case 3:
        qemml_tcpip_disconnect(path);
        SetState(path, 3, 0);
        return 0;
    default:
        SetState(path, s.state, 3);
        return 50;
    }
}

std::int64_t TcpipThread(qemml_path* path, std::atomic<std::int32_t>* running, int index)
{
    (void)index;
    // Runs on until the state machine is idle after the stop, so that the
    // socket is always closed before the thread ends.
    for (;;) {
        const bool run = running->load(std::memory_order_acquire) != 0;
        const SyncSnapshot s = Snapshot(path);
        if (!run && s.state == 0)
            break;
        int sleep = 100;
        if (s.role != 0 || s.state != 0)
            sleep = qemml_tcpip_step(path, run ? 1 : 0);
        if (sleep > 0 && running->load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
    }
    return 0;
}

// vastrelon::Socket: a plain blocking socket for the engine client's
// transports, speaking TCP, UDP, SDP (a TCP socket here) or VMCI (vsock).
// No operation logs or throws: results tell, and the caller logs the failed
// operation by name.
//
// One thread uses a socket at a time, with one exception: close() may come
// from another thread while a receive or send blocks. It shuts the socket
// down at once, which wakes the blocked call, and the descriptor is released
// when that call has left it, so the system can never hand the number to a
// new socket under a thread still reading it.
#pragma once

#include "platform/os/Sockets.h"
#include "qemcore/vastrelon/NetAddress.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vastrelon {

// Transport types by name.
enum TransportType : int {
    TransportNone = 0,  // any other name: connecting fails
    TransportTcp = 1,   // "tcp"
    TransportUdp = 2,   // "udp"
    TransportSdp = 3,   // "sdp"
    TransportVmci = 4,  // "vmci"
};

// The transport type of a name; exact, case-sensitive comparison.
int GetTransportType(const std::string& name);

class Socket {
public:
    Socket() = default;
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Closes any socket, then connects a new one of the transport type to
    // the address. An IPv4 address 0.0.0.0 is refused (it names no peer).
    bool connect(const NetAddress& address, int transportType);
    // Shuts a connected socket down in both directions and closes it: the
    // close result, -1 when there was no socket.
    int close();
    bool isConnected() const { return mConnected; }
    int transportType() const { return mTransportType; }

    // TCP only: TCP_NODELAY = !delay. False for other transports or when
    // the option cannot be set.
    bool setDelay(bool delay);

    // Every receive of this socket, and of the sockets later connects make,
    // gives up after that many milliseconds without data (0: waits for
    // ever). False when the option cannot be set on the current socket.
    bool setReceiveTimeout(int milliseconds);
    // True when the last receive gave up at the receive time-out.
    bool timedOut() const { return mTimedOut; }
    // Every later connect gives up after that many milliseconds (0: waits
    // as long as the system does).
    void setConnectTimeout(int milliseconds) { mConnectTimeout = milliseconds < 0 ? 0 : milliseconds; }
    // The system's error of the last failed connect (ETIMEDOUT when it gave
    // up at the connect time-out); 0 after a connect that succeeded.
    int connectError() const { return mConnectError; }

    // One receive: the byte count, 0 when the peer closed, -1 on error (also
    // at the receive time-out), when not connected, for a null buffer or a
    // size of 0 or less.
    int receive(void* buffer, int size);
    // Exactly size bytes; a receive that gives 0 or less closes the socket
    // and fails.
    bool receiveBlock(void* buffer, int size);
    // Four bytes in network byte order.
    bool receiveValue(std::uint32_t& value);
    bool receiveValue(std::int32_t& value);

    // All bytes; a send error closes the socket and fails. Nothing is sent
    // when not connected, for null data or a length of 0 or less.
    bool send(const void* data, int length);
    // The value in network byte order.
    bool send(std::uint32_t value);

    // The local address of a connected socket; the output is cleared first.
    bool getLocalAddress(NetAddress& address) const;

private:
    // A descriptor shared by the socket and the calls inside it; the last
    // holder closes it.
    struct Descriptor;
    class Use;
    // A call takes the descriptor with Hold and gives it back with Leave.
    std::shared_ptr<Descriptor> Hold() const;
    void Leave(const std::shared_ptr<Descriptor>& descriptor) const;

    mutable std::mutex mLock;  // guards mSocket and the descriptor's use count (not the calls)
    std::atomic<bool> mConnected{false};
    std::shared_ptr<Descriptor> mSocket;
    int mTransportType = TransportNone;
    std::atomic<int> mReceiveTimeout{0};
    std::atomic<int> mConnectTimeout{0};
    std::atomic<int> mConnectError{0};
    std::atomic<bool> mTimedOut{false};
};

}  // namespace vastrelon

// BSD socket calls where the Windows code calls WinSock. Handles are file
// descriptors (-1 for none); every call is blocking, and sending never raises
// SIGPIPE (a closed peer is an error result, as on Windows).
#pragma once

#include <cstddef>
#include <string>

namespace qemos {

using SocketHandle = int;
constexpr SocketHandle InvalidSocket = -1;

// socket(family, kind, protocol), not inherited by child processes.
SocketHandle OpenSocket(int family, int kind, int protocol);

// connect(); repeats an interrupted call by waiting for the connection.
bool ConnectSocket(SocketHandle socket, const void* address, std::size_t length);
// connect() that gives up after milliseconds (0 or less: as long as the
// system waits): the socket connects without blocking, the call waits for
// the end with poll and the socket is blocking again afterwards. False with
// errno ETIMEDOUT when the time ran out (the socket is then to be closed),
// else with the connection's own error.
bool ConnectSocket(SocketHandle socket, const void* address, std::size_t length, int milliseconds);

// shutdown() in both directions; the result of the call.
int ShutdownSocket(SocketHandle socket);

// close(); the result of the call.
int CloseSocket(SocketHandle socket);

// One recv(), repeated while it is interrupted: the byte count, 0 when the
// peer closed, -1 on error. With a receive time-out set, -1 with errno
// EAGAIN (ReceiveTimedOut) when nothing arrived in time.
long ReceiveSome(SocketHandle socket, void* buffer, std::size_t size);

// SO_RCVTIMEO: every receive gives up after that many milliseconds without
// data (0: waits for ever). False when the option cannot be set.
bool SetReceiveTimeout(SocketHandle socket, int milliseconds);
// True for the errno of a receive that gave up at its time-out.
bool ReceiveTimedOut(int error);

// One send() of at most size bytes, repeated while interrupted: the byte
// count sent, -1 on error.
long SendSome(SocketHandle socket, const void* data, std::size_t size);

// Sets TCP_NODELAY; false when the option cannot be set.
bool SetNoDelay(SocketHandle socket, bool on);

// getsockname() into buffer; length is in and out.
bool LocalSocketAddress(SocketHandle socket, void* buffer, std::size_t& length);

// The machine's host name (gethostname into 1024 bytes); empty on failure.
std::string HostName();

}  // namespace qemos

// The client end of a local named pipe "//./pipe/NAME". A Unix-domain
// SOCK_SEQPACKET socket at PipeSocketPath(NAME) stands in for the pipe: one
// write is one message and one read returns one message, as a message-mode
// pipe does.
#pragma once

#include <cstddef>
#include <string>

namespace qemos {

using PipeHandle = int;
constexpr PipeHandle InvalidPipe = -1;

// The socket path for a pipe name: "//./pipe/NAME" (also with backslashes,
// any letter case of the prefix) gives PipeSocketPath(NAME); a name that is
// an absolute path is taken as it is; any other name gives
// PipeSocketPath(name). Empty for an empty name or an empty NAME.
std::string PipePathForName(const std::string& pipeName);

// Connects to the pipe; InvalidPipe on failure with errno set (EAGAIN when
// the server's queue of waiting connections is full: the pipe is busy).
PipeHandle PipeOpen(const std::string& pipeName);
bool PipeBusy(int error);

// Receives one message of at most size bytes. Returns the message's full
// length (more than size when it was cut: the rest is discarded, the next
// read starts at the next message), 0 when the server closed the pipe, -1 on
// error (errno set).
long PipeRead(PipeHandle pipe, void* buffer, std::size_t size);
// Sends one message; returns the bytes sent or -1 (errno set).
long PipeWrite(PipeHandle pipe, const void* data, std::size_t length);
// Closes the handle, waking a thread blocked in PipeRead; false with errno
// set when close fails.
bool PipeClose(PipeHandle pipe);
// Shuts the pipe down in both directions without closing the handle: a
// thread blocked in PipeRead or PipeWrite on it returns at once.
void PipeShutdown(PipeHandle pipe);
// Every PipeRead gives up after that many milliseconds without a message (0:
// waits for ever): -1 with an errno for which PipeTimedOut is true.
bool PipeSetReceiveTimeout(PipeHandle pipe, int milliseconds);
bool PipeTimedOut(int error);

// The server end: a listening socket for the pipe at PipePathForName(name),
// readable and writable by this user only (mode 0600; an earlier socket
// file at that path is removed first). InvalidPipe on failure, errno set.
PipeHandle PipeListen(const std::string& pipeName);
// Accepts one client of a listening pipe; InvalidPipe on failure.
PipeHandle PipeAccept(PipeHandle listening);
// True when the socket of the pipe exists, belongs to this process's user
// and is closed to everyone else (no group or other permission bits): only
// then may a client trust the server behind it.
bool PipeIsPrivate(const std::string& pipeName);

}  // namespace qemos

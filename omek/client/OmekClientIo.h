// OmekClientIo: the abstract transport of an engine client. A transport
// frames messages (one request or one reply line per message) and also
// offers raw, unframed reads and writes for binary data that follows a text
// command. OmekClientIo::Factory picks the transport from an engine address:
//
//   "tcp:" + dotted IPv4 address [+ ":" + port]     TCP, port 4711 by default
//   "pipe:" + pipe name, or a bare pipe name          local pipe
//   "vmci:" [+ port [+ ":" + context id]]             VMCI socket
//
// A transport is made connected or invalid, or (OmekConnect::Later) not yet
// connected; nothing reconnects it by itself (Reopen does, when its owner
// asks).
//
// Every line a transport logs names who it serves (Label): the label its
// owner gave it (a channel's name with its address), else the address it
// was made for.
//
// A transport is used by one thread at a time, its owner serialising, with
// these exceptions: Close, IsValid, IsShm, TimedOut and Describe may be
// called from any thread, and one thread may write while another blocks in
// a read. Close wakes a read or write blocked on another thread, and the
// descriptor stays open until that call has left it, so its number cannot be
// handed to a new connection under a thread still using it.
//
// A read or write that fails because the owner closed the connection (a
// stop, an abort, or the close after a failure already reported) is what
// the owner asked for, not a fault of the link: it is logged as a trace
// line, not as an error. A transport that never connected, or a link that
// fails while open, still logs its errors.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// When a transport connects: as it is made, or when its owner first opens it
// (Reopen), on the thread that then asks.
enum class OmekConnect { Now, Later };

// text with "label: " put after its first " - " (after the class and method
// that say it), or text as it is for an empty label.
std::string OmekLabelled(const std::string& text, const std::string& label);

// An engine address taken apart as the factory reads it.
struct OmekEngineAddress {
    enum Kind { Pipe, Tcp, Vmci };
    Kind kind = Pipe;
    std::string text;             // Tcp: the host text; Pipe: the pipe name (empty for a null address)
    bool defaultPipe = false;     // a null address: the default pipe
    std::uint16_t port = 0;       // Tcp: 4711 when none is given; Vmci: 12345; 0 when out of range
    bool portInRange = true;      // false for a port number outside 0..65535 (never connected)
    std::uint32_t contextId = 0;  // Vmci: the configured context id when none is given
};

// Reads an address the way OmekClientIo::Factory does.
OmekEngineAddress OmekParseEngineAddress(const char* address);

class OmekClientIo {
public:
    virtual ~OmekClientIo();

    // Text for logs: the connection's description, or "<disconnected>".
    virtual std::string Describe() = 0;
    // Receives one message into buffer (at most size bytes); length = bytes
    // received. A message longer than size fails with length 0 and is
    // dropped whole, so that the next Read starts at the next message (a
    // transport that cannot drop it closes the connection); its last bytes
    // stay readable through GetDroppedTail. Every other failure gives
    // length -1.
    virtual bool Read(char* buffer, int size, int& length) = 0;
    // Sends length bytes as one message.
    virtual bool Write(const char* data, int length) = 0;
    // Receives whatever bytes are available (at most size), unframed.
    virtual bool ReadRaw(char* buffer, int size, int& length) = 0;
    // Sends bytes unframed.
    virtual bool WriteRaw(const char* data, int length) = 0;
    // Closes the connection and clears the valid flag; any thread may call.
    // From then on, until Reopen, IsClosed is true.
    virtual void Close() = 0;
    // (Re)opens the connection; does not change the valid flag.
    virtual bool Open() = 0;
    // Every read gives up after that many milliseconds without data (0:
    // waits for ever, the default); kept for connections that Open makes
    // later. This base keeps the value only.
    virtual bool SetReceiveTimeout(int milliseconds);

    int GetReceiveTimeout() const { return mReceiveTimeout; }
    // A connect gives up after that many milliseconds (0, the default: the
    // receive time-out, or the transport's own default without one); for
    // connections that Open makes from now on.
    void SetConnectTimeout(int milliseconds) { mConnectTimeout = milliseconds < 0 ? 0 : milliseconds; }
    int GetConnectTimeout() const { return mConnectTimeout; }
    // True when the last failed read gave up at the receive time-out.
    bool TimedOut() const { return mTimedOut; }
    // The system error of the last Open that failed (ETIMEDOUT for a
    // connect that got no answer in time); 0 after one that worked.
    int OpenError() const { return mOpenError; }
    // Open, then the valid flag set to its result: a new connection in place
    // of one that was closed.
    bool Reopen();

    // Reads exactly n raw bytes: n = 0 succeeds at once, a null buffer fails,
    // a ReadRaw that fails or delivers nothing fails.
    bool ReadRawBlock(char* buffer, int n);

    // After a Read that dropped a message too long for the buffer: the last
    // bytes of that message (at most DroppedTailSize; empty when they are
    // not known). The line protocol reads from them whether the dropped
    // message ended a reply.
    const std::string& GetDroppedTail() const { return mDroppedTail; }
    enum { DroppedTailSize = 16 };

    // Who the transport serves, for its log lines (see above). Any thread.
    void SetLabel(const std::string& label);
    std::string Label() const;

    // True when the transport connected when it was made (or when Reopen
    // last connected it).
    bool IsValid() const { return mValid; }
    // True once the owner closed the connection (Close), until Reopen: what
    // fails on it since then failed because of that close.
    bool IsClosed() const { return mClosed; }
    // True when client and engine run on one machine and can exchange data
    // through named shared memory.
    bool IsShm() const { return mShm; }

    // A new transport for the address (null only when allocation fails); one
    // that could not connect comes back invalid, one made to connect Later
    // comes back invalid without having tried. delay = false turns TCP
    // no-delay on. label: who it serves (the address when empty).
    static std::unique_ptr<OmekClientIo> Factory(const char* address, bool delay,
                                                 OmekConnect when = OmekConnect::Now,
                                                 const std::string& label = std::string());

protected:
    OmekClientIo() = default;
    OmekClientIo(const OmekClientIo&) = delete;
    OmekClientIo& operator=(const OmekClientIo&) = delete;

    // Keeps the last bytes of a dropped message (bytes, count) as its tail.
    void KeepDroppedTail(const char* bytes, std::size_t count);
    // Logs a failure line (an error of the media library's log) with the
    // transport's label after its " - ".
    void LogLine(int line, const std::string& text) const;
    void LogLineF(int line, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // A read or write that failed: as LogLine, but a trace line when the
    // owner closed the connection (the close ended the call).
    void LogIoFailure(int line, const std::string& text) const;
    void LogIoFailureF(int line, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // What every Close does first (before it shuts the connection, so that
    // a call it wakes on another thread sees it): IsClosed becomes true.
    void MarkClosed() { mClosed = true; }

    std::atomic<bool> mShm{false};
    std::atomic<bool> mValid{false};
    std::atomic<bool> mClosed{false};  // see IsClosed
    std::atomic<bool> mTimedOut{false};
    std::atomic<int> mOpenError{0};
    std::atomic<int> mReceiveTimeout{0};
    std::atomic<int> mConnectTimeout{0};
    std::string mDroppedTail;

private:
    mutable std::mutex mLabelLock;
    std::string mLabel;  // under mLabelLock
};

// Why a client with transport io (null: none) has no working connection:
// ETIMEDOUT when the last request got no reply in time, else the system
// error of the connect that failed (ECONNREFUSED, ENETUNREACH, ...),
// ENOTCONN without a transport or a connection; 0 while it works.
int OmekConnectionError(const OmekClientIo* io);
// That reason in the user's words, the one text for log lines and screens:
// "the engine refuses the connection", "the engine does not answer in time",
// "the engine cannot be reached"; empty for 0.
const char* OmekConnectionErrorText(int error);

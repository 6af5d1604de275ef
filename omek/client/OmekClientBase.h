// OmekClientBase: the base of every client of the media engine. It owns one
// transport and runs the line protocol over it:
//
// - a request is one transport message holding the request text;
// - a reply is one or more messages, each one line of text (trailing CR and
//   LF are ignored);
// - the message ending with "@READY@" is the prompt and completes the reply;
//   one ending with "@BYE@" also ends it (the engine leaves);
// - "@ERROR@" marks the request as failed: the text after it, and every
//   later message of the reply, form the error text.
//
// Every line it logs names who the client serves (its transport's label:
// the owner's, else the engine address). A request that fails because the
// owner closed the transport (OmekClientIo::IsClosed) logs trace lines, no
// errors: that close is what ended it.
//
// Not thread-safe: one request cycle at a time per object. The usual cycle:
//   Write(request); more = true; error = false;
//   while (more) { GetResponse(line, size, length, more, error); parse line when length > 0 && !error; }
#pragma once

#include "omek/client/OmekClientIo.h"

#include <cstdint>
#include <memory>
#include <string>

class OmekClientBase {
public:
    OmekClientBase();
    // Creates the transport with OmekClientIo::Factory(address, delay, when,
    // label).
    OmekClientBase(const char* address, bool delay, OmekConnect when = OmekConnect::Now,
                   const std::string& label = std::string());
    ~OmekClientBase();
    OmekClientBase(const OmekClientBase&) = delete;
    OmekClientBase& operator=(const OmekClientBase&) = delete;

    // Attaches a transport, deleting (and so closing) any previous one.
    void SetIo(std::unique_ptr<OmekClientIo> io);

    // A transport is present and it connected when it was made.
    bool IsValid() const;
    // A transport is present and its owner closed it (see
    // OmekClientIo::IsClosed).
    bool IsClosed() const;

    // Who the client serves (a channel's name with its address), for every
    // line it and its transport log: its transport's label (see
    // OmekClientIo::Factory); empty without a transport.
    std::string Label() const;

    // One framed message; length = bytes received.
    bool Read(char* buffer, int size, int& length);
    // Exactly length bytes as one message.
    bool Write(const char* data, int length);
    // Whatever raw bytes are available.
    bool ReadRaw(char* buffer, int size, int& length);
    // Exactly n raw bytes.
    bool ReadRawBlock(char* buffer, int n);

    // Reads the next reply line into buffer (NUL-terminated, without end
    // marker and line end); length 0 means no line this time. Clears rMore at
    // the end of the reply; sets error once "@ERROR@" arrived. The caller sets
    // rMore = true and error = false before the first call of a reply.
    bool GetResponse(char* buffer, int size, int& length, bool& rMore, bool& error);
    // Reads messages up to the prompt; true when no "@ERROR@" was seen.
    // *pNotReady (when given) is cleared when the prompt "@READY@" arrived.
    bool Prompt(bool* pNotReady);
    // Write followed by Prompt(nullptr).
    bool Aloha(const char* data, int length);
    // Sends prefix + '"' + name + '"' [+ ',' + suffix] with Aloha; the name
    // escaped with QemCore::ToTrigraph, as every name in quotes is (a double
    // quote of it cannot end it).
    bool Composite(const char* prefix, const char* pName, const char* suffix);

    // The engine's text of the last failed reply.
    std::string GetErrorText() const { return mErrorText; }
    // How many replies said "@ERROR@" so far: a request that failed while
    // the count stayed the same was refused by no engine.
    std::uint64_t GetErrorCount() const { return mErrorCount; }
    // Requests the client refused to send itself so far, and the reason of
    // the last one (a name and options too long for a request line, ...).
    std::uint64_t GetRefusalCount() const { return mRefusalCount; }
    std::string GetRefusalText() const { return mRefusalText; }

protected:
    // Reads and drops the rest of a reply up to its end marker, so that the
    // next request never reads a stale reply. Used when a method stops
    // reading early or a line could not be read but the connection lives on.
    void SkipResponse(char* buffer, int size, bool& rMore, bool& error);

    OmekClientIo* GetIo() const { return mpIo.get(); }
    // Logs a failure line (an error of the media library's log) with the
    // client's label after its " - ".
    void LogLine(int line, const char* text) const;
    // A failure of a read or write: as LogLine, but a trace line when the
    // owner closed the transport.
    void LogIoFailure(int line, const char* text) const;
    // Hands the transport over (the client is then without one).
    std::unique_ptr<OmekClientIo> TakeIo() { return std::move(mpIo); }
    // A request the client does not send, for its caller's reason text.
    void NoteRefusal(const std::string& reason)
    {
        ++mRefusalCount;
        mRefusalText = reason;
    }

private:
    // After a Read that dropped a message too long for the buffer: 1 when
    // that message ended with "@READY@", 2 with "@BYE@", else 0.
    int DroppedEndMarker() const;

    std::unique_ptr<OmekClientIo> mpIo;
    std::string mErrorText;
    std::uint64_t mErrorCount = 0;
    std::uint64_t mRefusalCount = 0;
    std::string mRefusalText;
};

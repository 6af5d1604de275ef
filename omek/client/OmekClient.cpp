#include "omek/client/OmekClient.h"

#include "omek/io/OmekFileFormat.h"
#include "platform/qemlog/OmekLog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#define CLIENT_PATH "vrel/omek/omek_client: "

OmekClient::OmekClient(const char* address, bool delay, OmekConnect when, const std::string& label)
    : OmekClientBase(address, delay, when, label),
      mStartCounter(OmekLog::Counter()),
      mLabel(OmekClientBase::Label())
{
    // Not connected yet: the first request connects.
    if (when == OmekConnect::Later)
        mReconnect = true;
    GlobalOmekLog.Stamp(OmekLogTrace, IsValid() ? 1 : 0, "OmekClient::OmekClient", mStartCounter);
}

OmekClient::OmekClient() : mStartCounter(OmekLog::Counter())
{
    GlobalOmekLog.Stamp(OmekLogTrace, 0, "OmekClient::OmekClient", mStartCounter);
}

OmekClient::~OmekClient()
{
    Free();
    GlobalOmekLog.Stamp(OmekLogTrace, IsValid() ? 1 : 0, "OmekClient::~OmekClient", mStartCounter);
}

void OmekClient::LogCondition(int line, const char* method, const char* condition)
{
    GlobalOmekLog.Log(OmekLogError, line,
                      Labelled(std::string(CLIENT_PATH "OmekClient::") + method + " - " + condition).c_str());
}

void OmekClient::LogIoCondition(int line, const char* method, const char* condition)
{
    GlobalOmekLog.Log(IsClosed() ? OmekLogTrace : OmekLogError, line,
                      Labelled(std::string(CLIENT_PATH "OmekClient::") + method + " - " + condition).c_str());
}

bool OmekClient::IsLocal() const
{
    std::lock_guard<std::mutex> guard(mIoLock);
    return GetIo() && GetIo()->IsShm();
}

std::string OmekClient::GetPeerDescription() const
{
    std::lock_guard<std::mutex> guard(mIoLock);
    OmekClientIo* io = GetIo();
    if (!io || !io->IsValid())
        return "<disconnected>";
    return io->Describe();
}

std::string OmekClient::GetLabel() const
{
    std::lock_guard<std::mutex> guard(mLabelLock);
    return mLabel;
}

void OmekClient::SetLabel(const std::string& label)
{
    {
        std::lock_guard<std::mutex> guard(mLabelLock);
        mLabel = label;
    }
    std::lock_guard<std::mutex> guard(mIoLock);
    if (OmekClientIo* io = GetIo())
        io->SetLabel(label);
}

int OmekClient::GetConnectionError() const
{
    std::lock_guard<std::mutex> guard(mIoLock);
    return OmekConnectionError(GetIo());
}

// ---------------------------------------------------------------------------
// Request cycles, time-out and abort


void OmekClient::SetReceiveTimeout(int milliseconds)
{
    mReceiveTimeout = milliseconds < 0 ? 0 : milliseconds;
}

void OmekClient::BeginCycle(const char* method)
{
    if (mCycleDepth++ > 0)
        return;  // a cycle inside a cycle (GatherLogs, VtrRaw) shares the outer one
    mCycleAbortCount = mAbortCount;
    OmekClientIo* io = GetIo();
    if (!io)
        return;
    // The time-outs first: they bound the reconnection too.
    if (io->GetReceiveTimeout() != mReceiveTimeout)
        io->SetReceiveTimeout(mReceiveTimeout);
    io->SetConnectTimeout(mConnectTimeout);
    if (!mEnded && mReconnect.exchange(false)) {
        if (io->Reopen()) {
            GlobalOmekLog.Log(OmekLogTrace, 1,
                              Labelled(std::string(CLIENT_PATH "OmekClient::") + method + " - reconnected").c_str());
            // An EndConnection that came while the connection was made
            // closed the old one: this one goes too.
            if (mEnded) {
                std::lock_guard<std::mutex> guard(mIoLock);
                io->Close();
            }
        } else {
            LogCondition(__LINE__, method, "reconnect failed");
            mReconnect = true;  // the next request tries again
        }
    }
}

bool OmekClient::FinishCycle(const char* method, bool result)
{
    if (mCycleDepth > 1)
        return result;
    OmekClientIo* io = GetIo();
    const bool aborted = mAbortCount != mCycleAbortCount;
    const bool timedOut = io && io->TimedOut();
    if (result || (!aborted && !timedOut))
        return result;
    if (aborted) {
        LogIoCondition(__LINE__, method, "request aborted, connection closed");
    } else {
        LogCondition(__LINE__, method,
                     ("no reply within the receive time-out (" + std::to_string(io->GetReceiveTimeout()) +
                      " ms), connection closed")
                         .c_str());
    }
    // The reply may still come: the connection is out of step and is
    // replaced by the next request.
    {
        std::lock_guard<std::mutex> guard(mIoLock);
        if (GetIo())
            GetIo()->Close();
    }
    mReconnect = true;
    return false;
}

void OmekClient::Abort()
{
    // Counted before the close, so that the cycle it wakes knows why; marked
    // for reconnection after it, so that a cycle starting meanwhile cannot
    // take the mark and then lose its connection to this close: either a
    // cycle fails as aborted, or the next one opens a new connection.
    ++mAbortCount;
    {
        std::lock_guard<std::mutex> guard(mIoLock);
        // Closing wakes a read or write blocked in the request cycle; the
        // transport keeps its descriptor until that call has left it.
        if (OmekClientIo* io = GetIo())
            io->Close();
    }
    mReconnect = true;
    GlobalOmekLog.Log(OmekLogTrace, 0, Labelled(CLIENT_PATH "OmekClient::Abort - connection closed").c_str());
}

void OmekClient::EndConnection()
{
    // Marked first, so that a cycle reconnecting meanwhile closes what it
    // opened; counted before the close, as Abort counts.
    mEnded = true;
    mReconnect = false;
    ++mAbortCount;
    {
        std::lock_guard<std::mutex> guard(mIoLock);
        if (OmekClientIo* io = GetIo())
            io->Close();
    }
    GlobalOmekLog.Log(OmekLogTrace, 0,
                      Labelled(CLIENT_PATH "OmekClient::EndConnection - connection closed for good").c_str());
}

void OmekClient::DeleteTransport()
{
    std::unique_ptr<OmekClientIo> io;
    {
        std::lock_guard<std::mutex> guard(mIoLock);
        io = TakeIo();
    }
}

bool OmekClient::PlainText(const char* method, const char* what, const char* text)
{
    for (const char* c = text; *c; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte == ',' || byte == '=' || byte == '"' || byte < 0x20 || byte == 0x7F) {
            LogCondition(__LINE__, method, (std::string(what) + " holds a separator or control character").c_str());
            return false;
        }
    }
    return true;
}

bool OmekClient::Command(const char* method, const char* format, ...)
{
    char line[4096];
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (n < 0 || n >= static_cast<int>(sizeof line)) {
        LogCondition(__LINE__, method, "request does not fit the line buffer");
        return false;
    }
    return SendCommand(line, n);
}

bool OmekClient::Format(const char* method, char* line, int size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsnprintf(line, static_cast<size_t>(size), format, arguments);
    va_end(arguments);
    if (n < 0 || n >= size) {
        // Caller text never runs past the line: the request is refused.
        LogCondition(__LINE__, method, "request does not fit the line buffer");
        return false;
    }
    return true;
}

bool OmekClient::SendCommand(const char* request, int length)
{
    Cycle cycle(*this, "SendCommand");
    return cycle.Finish(Aloha(request, length));
}

bool OmekClient::SendComposite(const char* prefix, const char* name, const char* suffix)
{
    Cycle cycle(*this, "SendComposite");
    return cycle.Finish(Composite(prefix, name, suffix));
}

bool OmekClient::Bye()
{
    Cycle cycle(*this, "Bye");
    return cycle.Finish(Write("#COMMAND=bye", 12));
}

bool OmekClient::Exchange(const char* method, const char* request, int length, char* line, int lineSize,
                          const ChunkParser& parse, bool& error, const char* writeFailed, const char* readFailed,
                          const char* readMethod)
{
    Cycle cycle(*this, method);
    error = false;
    if (!Write(request, length)) {
        LogIoCondition(__LINE__, method, writeFailed);
        return cycle.Finish(false);
    }
    bool more = true;
    while (more) {
        int filled = 0;
        if (!GetResponse(line, lineSize, filled, more, error)) {
            LogIoCondition(__LINE__, readMethod ? readMethod : method, readFailed);
            // The rest of the reply (after a line too long for the buffer)
            // must not be taken for the next request's reply.
            SkipResponse(line, lineSize, more, error);
            return cycle.Finish(false);
        }
        if (filled > 0 && parse(line, filled, error) == Chunk::Stop) {
            SkipResponse(line, lineSize, more, error);
            return cycle.Finish(false);
        }
    }
    return cycle.Finish(true);
}

bool OmekClient::ShakeHands(std::string& reply, const char* command, const char* options)
{
    reply.clear();
    if (!command || !*command) {
        LogCondition(__LINE__, "ShakeHands", "!pCommand || !*pCommand");
        return false;
    }
    char line[4096];
    const size_t optionLength = options ? std::strlen(options) : 0;
    if (std::strlen(command) + optionLength >= sizeof line - 128) {
        LogCondition(__LINE__, "ShakeHands", "strlen( pCommand ) + n_option >= sizeof(line) - 128");
        return false;
    }
    const int n = optionLength > 0 ? std::snprintf(line, sizeof line, "#COMMAND=%s %s", command, options)
                                   : std::snprintf(line, sizeof line, "#COMMAND=%s", command);
    if (n < 0 || n >= static_cast<int>(sizeof line)) {
        LogCondition(__LINE__, "ShakeHands", "sprintf() failed");
        return false;
    }
    bool error = false;
    bool any = false;
    const bool done = Exchange("ShakeHands", line, n, line, sizeof line,
                               [&](char* chunk, int length, bool) {
                                   if (!reply.empty())
                                       reply += ',';
                                   reply.append(chunk, static_cast<size_t>(length));
                                   any = true;
                                   return Chunk::Continue;
                               },
                               error);
    return done && any && !error;
}

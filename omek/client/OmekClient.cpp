#include "omek/client/OmekClient.h"

#include "platform/qemlog/OmekLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#define CLIENT_PATH "vrel/omek/omek_client: "

OmekClient::OmekClient(const char* address, bool delay)
    : OmekClientBase(address, delay), mStartCounter(OmekLog::Counter())
{
    GlobalOmekLog.Stamp(OmekLogTrace, IsValid() ? 1 : 0, "OmekClient::OmekClient", mStartCounter);
}

OmekClient::OmekClient() : mStartCounter(OmekLog::Counter())
{
    GlobalOmekLog.Stamp(OmekLogTrace, 0, "OmekClient::OmekClient", mStartCounter);
}

OmekClient::~OmekClient()
{
    GlobalOmekLog.Stamp(OmekLogTrace, IsValid() ? 1 : 0, "OmekClient::~OmekClient", mStartCounter);
}

void OmekClient::LogCondition(int line, const char* method, const char* condition)
{
    GlobalOmekLog.Logf(OmekLogError, line, CLIENT_PATH "OmekClient::%s - %s", method, condition);
}

bool OmekClient::IsLocal() const
{
    return GetIo() && GetIo()->IsShm();
}

std::string OmekClient::GetPeerDescription() const
{
    OmekClientIo* io = GetIo();
    if (!io || !io->IsValid())
        return "<disconnected>";
    return io->Describe();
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
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return Aloha(request, length);
}

bool OmekClient::SendComposite(const char* prefix, const char* name, const char* suffix)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return Composite(prefix, name, suffix);
}

bool OmekClient::Bye()
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    return Write("#COMMAND=bye", 12);
}

bool OmekClient::Exchange(const char* method, const char* request, int length, char* line, int lineSize,
                          const ChunkParser& parse, bool& error, const char* writeFailed, const char* readFailed)
{
    std::lock_guard<std::recursive_mutex> guard(mLock);
    error = false;
    if (!Write(request, length)) {
        LogCondition(__LINE__, method, writeFailed);
        return false;
    }
    bool more = true;
    while (more) {
        int filled = 0;
        if (!GetResponse(line, lineSize, filled, more, error)) {
            LogCondition(__LINE__, method, readFailed);
            // The rest of the reply (after a line too long for the buffer)
            // must not be taken for the next request's reply.
            SkipResponse(line, lineSize, more, error);
            return false;
        }
        if (filled > 0 && parse(line, filled, error) == Chunk::Stop) {
            SkipResponse(line, lineSize, more, error);
            return false;
        }
    }
    return true;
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

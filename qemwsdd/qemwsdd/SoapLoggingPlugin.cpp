#include "qemwsdd/qemwsdd/SoapLoggingPlugin.h"

#include "qemwsdd/qemwsdd/gsoap/Gsoap.h"
#include "platform/qemlog/QemLog.h"

#include <cstdlib>
#include <cstring>

namespace QemWsdd {

const char kSoapLoggingPluginId[] = "LOGGING-1.3-QEMCORE";

namespace {

const std::size_t kPieceCharacters = 3499;  // a piece buffer of 3500 bytes with its terminator

struct LoggingData {
    int (*fsend)(struct soap*, const char*, size_t);
    size_t (*frecv)(struct soap*, char*, size_t);
};

bool IsWhiteSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool BeginsWithGet(const char* data, std::size_t length)
{
    return length >= 3 && std::memcmp(data, "GET", 3) == 0;
}

void LogPieces(const char* module, const char* function, int line, const char* data, std::size_t length)
{
    for (const std::string& piece : SplitIntoLogPieces(data, length))
        QemCore::Log(QemCore::LogInfo, 0, module, piece.c_str(), __FILE__, line, function, 0);
}

int logging_send(struct soap* soap, const char* data, size_t length)
{
    const auto* saved = static_cast<const LoggingData*>(soap_lookup_plugin(soap, kSoapLoggingPluginId));
    // The transport composes HTTP request lines in msgbuf: a GET is not logged.
    if (!BeginsWithGet(soap->msgbuf, std::strlen(soap->msgbuf))) {
        if (length == 0)
            QemCore::Log(QemCore::LogInfo, 0, "gSOAP-send", "Empty response", __FILE__, __LINE__, "logging_send", 0);
        else
            LogPieces("gSOAP-send", "logging_send", __LINE__, data, length);
    }
    if (!saved || !saved->fsend)
        return SOAP_EOF;
    return saved->fsend(soap, data, length);
}

size_t logging_recv(struct soap* soap, char* buffer, size_t capacity)
{
    const auto* saved = static_cast<const LoggingData*>(soap_lookup_plugin(soap, kSoapLoggingPluginId));
    if (!saved || !saved->frecv)
        return 0;
    const size_t received = saved->frecv(soap, buffer, capacity);
    if (received != 0 && !BeginsWithGet(buffer, received))
        LogPieces("gSOAP-recv", "logging_recv", __LINE__, buffer, received);
    return received;
}

void logging_delete(struct soap* /*soap*/, struct soap_plugin* plugin)
{
    std::free(plugin->data);
    plugin->data = nullptr;
}

}  // namespace

std::vector<std::string> SplitIntoLogPieces(const char* data, std::size_t length)
{
    std::vector<std::string> pieces;
    if (!data)
        return pieces;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t pos = 0;
    while (length - pos >= 2) {
        while (pos < length && IsWhiteSpace(bytes[pos]))
            ++pos;
        std::string piece;
        piece.reserve(kPieceCharacters);
        while (piece.size() < kPieceCharacters && pos < length) {
            if (IsWhiteSpace(bytes[pos])) {
                piece += ' ';
                while (pos < length && IsWhiteSpace(bytes[pos]))
                    ++pos;
            } else {
                piece += static_cast<char>(bytes[pos++]);
            }
        }
        // Only white space was left: there is nothing to show.
        if (!piece.empty())
            pieces.push_back(std::move(piece));
    }
    return pieces;
}

int SoapLoggingPlugin(struct soap* soap, struct soap_plugin* plugin, void* /*arg*/)
{
    plugin->id = kSoapLoggingPluginId;
    plugin->fcopy = nullptr;
    plugin->fdelete = logging_delete;
    auto* data = static_cast<LoggingData*>(std::malloc(sizeof(LoggingData)));
    plugin->data = data;
    if (data) {
        data->fsend = soap->fsend;
        data->frecv = soap->frecv;
        soap->fsend = logging_send;
        soap->frecv = logging_recv;
    }
    // Registration succeeds also without memory; the hooks then stay as they were.
    return SOAP_OK;
}

}  // namespace QemWsdd

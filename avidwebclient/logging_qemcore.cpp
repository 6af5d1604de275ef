/*
 * Registration replaces a gSOAP context's send and receive callbacks with wrappers that hand the
 * traffic to the saved callbacks and log a masked copy. Each wrapper looks up the context's record
 * by the plug-in id, runs the piece through MaskCredentials with the mask state of its own
 * direction, and cuts the result into lines with NextLogLine. Sending logs before the bytes go
 * out, receiving once they have arrived. The mask state lives as long as the record, so an element
 * split over two pieces is still recognised.
 */
#include "avidwebclient/logging_qemcore.h"

#include "platform/qemlog/QemLog.h"

#include <stdsoap2.h>

#include <cstring>
#include <new>

namespace awc {

const char* const kLoggingPluginId = "LOGGING-1.3-QEMCORE";

namespace {

struct LoggingData {
    int (*fsend)(struct soap*, const char*, std::size_t) = nullptr;
    std::size_t (*frecv)(struct soap*, char*, std::size_t) = nullptr;
    // One state for each direction: a tag left open in a sent piece must not be joined to the
    // start of a received one.
    MaskState send;
    MaskState recv;
};

// Tags held back for the next piece are at most this long; a longer one is
// no element of ours and is logged as it is.
constexpr std::size_t kMaxCarry = 256;

bool IsSpace(unsigned char c)
{
    return c < 128 && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
}

// A start tag (not an end tag, not empty) of an element whose local name is
// Username or Password.
bool IsCredentialStartTag(const std::string& tag)
{
    // The size test stands first because it keeps the indexes after it in range.
    if (tag.size() < 3 || tag[1] == '/' || tag[1] == '?' || tag[1] == '!' || tag[tag.size() - 2] == '/')
        return false;
    // MaskCredentials passes the tag with its '>', so an end is found: "<ns9:Password a='1'>"
    // gives "ns9:Password", and without its prefix "Password".
    const std::size_t end = tag.find_first_of(" \t\r\n/>", 1);
    std::string name = tag.substr(1, end - 1);
    const std::size_t colon = name.rfind(':');
    if (colon != std::string::npos)
        name.erase(0, colon + 1);
    return name == "Username" || name == "Password";
}

void LogLines(const char* module, const char* function, const std::string& text)
{
    const char* data = text.data();
    std::size_t length = text.size();
    char line[3500];
    while (NextLogLine(data, length, line))
        QemCore::Log(5, 0, module, line, __FILE__, __LINE__, function, 0);
}

LoggingData* Data(struct soap* soap)
{
    return static_cast<LoggingData*>(soap_lookup_plugin(soap, kLoggingPluginId));
}

int logging_send(struct soap* soap, const char* bytes, std::size_t count)
{
    LoggingData* data = Data(soap);
    if (!data || !data->fsend)
        return SOAP_PLUGIN_ERROR;
    if (std::strncmp(soap->tmpbuf, "GET", 3) != 0) {
        if (count == 0)
            QemCore::Log(5, 0, "gSOAP-send", "Empty response", __FILE__, __LINE__, "logging_send", 0);
        else
            LogLines("gSOAP-send", "logging_send", MaskCredentials(bytes, count, data->send));
    }
    return data->fsend(soap, bytes, count);
}

std::size_t logging_recv(struct soap* soap, char* buffer, std::size_t size)
{
    LoggingData* data = Data(soap);
    if (!data || !data->frecv)
        return 0;
    const std::size_t count = data->frecv(soap, buffer, size);
    // Only count bytes are valid, so the length is tested before strncmp looks at three of them.
    if (count == 0 || (count >= 3 && std::strncmp(buffer, "GET", 3) == 0))
        return count;
    LogLines("gSOAP-recv", "logging_recv", MaskCredentials(buffer, count, data->recv));
    return count;
}

void logging_delete(struct soap*, struct soap_plugin* plugin)
{
    delete static_cast<LoggingData*>(plugin->data);
    plugin->data = nullptr;
}

}  // namespace

int logging(struct soap* soap, struct soap_plugin* plugin, void*)
{
    plugin->id = kLoggingPluginId;
    LoggingData* data = nullptr;
    try {
        data = new LoggingData;
    } catch (const std::bad_alloc&) {
        return SOAP_OK;
    }
    plugin->data = data;
    plugin->fdelete = logging_delete;
    // The old callbacks must be saved before they are replaced; in the other order the wrappers
    // would call themselves without end.
    data->fsend = soap->fsend;
    data->frecv = soap->frecv;
    soap->fsend = logging_send;
    soap->frecv = logging_recv;
    return SOAP_OK;
}

bool NextLogLine(const char*& data, std::size_t& length, char (&line)[3500])
{
    if (!data || length < 2)
        return false;
    while (length > 0 && IsSpace(static_cast<unsigned char>(*data))) {
        ++data;
        --length;
    }
    std::size_t n = 0;
    // line is a reference to an array, so sizeof gives 3500 and not the size of a pointer; the
    // last place stays free for the NUL.
    while (length > 0 && n < sizeof line - 1) {
        const unsigned char c = static_cast<unsigned char>(*data);
        if (IsSpace(c)) {
            line[n++] = ' ';
            while (length > 0 && IsSpace(static_cast<unsigned char>(*data))) {
                ++data;
                --length;
            }
            continue;
        }
        line[n++] = static_cast<char>(c);
        ++data;
        --length;
    }
    line[n] = '\0';
    return true;
}

std::string MaskCredentials(const char* data, std::size_t length, MaskState& state)
{
    // A tag cut off by the last piece is completed here: "<ns9:User" held back plus "name>" gives
    // "<ns9:Username>".
    std::string text = state.carry;
    state.carry.clear();
    if (data)
        text.append(data, length);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('<', i);
        if (state.inside) {
            // Element content: escaped XML holds no '<' before the end tag.
            out += "***";
            // Without a '<' the content goes on in the next piece, so inside stays true.
            if (open == std::string::npos)
                break;
            state.inside = false;
            // i stays on the '<', so the next turn copies the end tag like any other tag.
            i = open;
            continue;
        }
        if (open == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, open - i);
        const std::size_t close = text.find('>', open);
        if (close == std::string::npos) {
            if (text.size() - open <= kMaxCarry)
                state.carry = text.substr(open);
            else
                out.append(text, open, std::string::npos);
            break;
        }
        const std::string tag = text.substr(open, close - open + 1);
        out += tag;
        if (IsCredentialStartTag(tag))
            state.inside = true;
        i = close + 1;
    }
    return out;
}

}  // namespace awc

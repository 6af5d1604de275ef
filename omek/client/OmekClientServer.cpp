// Server commands, state queries and the channel status commands of the
// engine client.
#include "omek/client/OmekClient.h"

#include "qemcore/FormatToBuffer.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"
#include "qemcore/Trigraph.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#define CLIENT_PATH "vrel/omek/omek_client: "

namespace {

// Splits a reply line at line feeds (runs of them are skipped) and hands on
// every piece as a NUL-terminated text; the line is changed in place.
template <typename Each>
void ForEachLine(char* text, Each each)
{
    char* save = nullptr;
    for (char* piece = strtok_r(text, "\n", &save); piece; piece = strtok_r(nullptr, "\n", &save))
        each(piece);
}

bool GetServerVersion(const char* name, const char* line, std::uint32_t& out)
{
    if (!name || !line) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, CLIENT_PATH "get_server_version - invalid parameter(s)");
        return false;
    }
    const size_t length = std::strlen(name);
    if (std::strncmp(line, name, length) != 0)
        return false;
    const char* text = line + length;
    while (*text == ' ')
        ++text;
    int a, b, c, d;
    if (std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) != 4) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, CLIENT_PATH "get_server_version - sscanf() failed");
        return false;
    }
    out = (static_cast<std::uint32_t>(a & 0xFF) << 24) | (static_cast<std::uint32_t>(b & 0xFF) << 16) |
          (static_cast<std::uint32_t>(c & 0xFF) << 8) | static_cast<std::uint32_t>(d & 0xFF);
    return true;
}

}  // namespace

bool OmekClient::Identify(const char* ip, const char* system, const char* user)
{
    if (!ip || !system || !user)
        return false;
    // The texts come from outside (the network, the system): escaped, a text
    // holding ',' or '=' stays one value and cannot add options.
    std::string escaped[3];
    const char* texts[3] = {ip, system, user};
    for (int i = 0; i < 3; ++i) {
        if (!QemCore::ToTrigraph(escaped[i], texts[i], std::strlen(texts[i]))) {
            LogCondition(__LINE__, "Identify", "QemCore::ToTrigraph() failed");
            return false;
        }
    }
    char line[2048];
    if (!Format("Identify", line, sizeof line, "#COMMAND=server ident.ip=%s,ident.system=%s,ident.user=%s",
                escaped[0].c_str(), escaped[1].c_str(), escaped[2].c_str()))
        return false;
    return SendCommand(line, static_cast<int>(std::strlen(line)));
}

bool OmekClient::SetKeepAlive(bool on)
{
    char line[1024];
    const int n = std::snprintf(line, sizeof line, "#COMMAND=server keepalive=%d", on ? 1 : 0);
    return SendCommand(line, n);
}

bool OmekClient::KickOut(int selector)
{
    char line[1024];
    const int n = std::snprintf(line, sizeof line, "#COMMAND=server kickout=%d", selector);
    return SendCommand(line, n);
}

bool OmekClient::Whois(int selector, WhoisResult& result)
{
    result = WhoisResult();
    char line[4095];
    const int n = std::snprintf(line, sizeof line, "#COMMAND=server whois=%d", selector);
    bool error = false;
    bool answered = false;
    const auto parse = [&](char* chunk, int length, bool chunkError) {
        if (chunkError || length <= 13 || std::strncmp(chunk, "server.whois ", 13) != 0)
            return Chunk::Continue;
        const char* options = chunk + 13;
        // Required, in this order; a missing one stops the parse.
        bool complete = true;
        const auto required = [&](const char* key, auto& value, const char* missing) {
            if (complete && !OmekOption(key, value, options)) {
                LogCondition(__LINE__, "Whois", missing);
                complete = false;
            }
        };
        required("found", result.found, "!OmekOption( \"found\" )");
        required("zombie", result.zombie, "!OmekOption( \"zombie\" )");
        required("state", result.state, "!OmekOption( \"state\" )");
        required("record", result.record, "!OmekOption( \"record\" )");
        required("slave", result.slave, "!OmekOption( \"slave\" )");
        if (!complete)
            return Chunk::Stop;
        if (!OmekOption("speed", result.speed, options))
            LogCondition(__LINE__, "Whois", "!OmekOption( \"speed\" )");
        struct Text {
            const char* key;
            std::string* value;
            const char* missing;
        };
        const Text texts[] = {{"ident.ip", &result.ip, "!OmekOption( \"ident.ip\" )"},
                              {"ident.system", &result.system, "!OmekOption( \"ident.system\" )"},
                              {"ident.user", &result.user, "!OmekOption( \"ident.user\" )"}};
        for (const Text& text : texts) {
            // Identify sends these texts escaped; an echo of them is decoded
            // (plain texts pass unchanged). At most 255 bytes are kept.
            std::string value;
            if (OmekOptionTri(text.key, value, options))
                *text.value = value.substr(0, 255);
            else
                LogCondition(__LINE__, "Whois", text.missing);
        }
        answered = true;
        return Chunk::Continue;
    };
    if (!Exchange("Whois", line, n, line, sizeof line, parse, error, "Cannot send whois command!",
                  "GetResponse() failed!"))
        return false;
    if (error) {
        LogCondition(__LINE__, "Whois", "Server said @ERROR@!");
        return false;
    }
    return answered;
}

cms::OmekServerServiceStatus OmekClient::GetServiceStatus(cms::OmekServerServiceStatus status)
{
    WhoisResult whois;
    std::string state;
    if (!IsValid() || !Whois(-1, whois)) {
        status.mStatusCode = 1;
        whois = WhoisResult();
    } else if (!whois.found) {
        status.mStatusCode = 2;
        whois = WhoisResult();
    } else {
        if (whois.state == 1 || whois.state == 6 || whois.speed == 0.0)
            state = std::string("STOP") + (whois.slave ? " (slave)" : " (master)");
        else
            state = whois.record ? "RECORD" : "PLAY";
        status.mStatusCode = whois.zombie ? 4 : 3;
    }
    status.mState = state;
    status.mMessage.clear();
    status.mClientAddress = whois.ip;
    status.mUserName = whois.user;
    status.mSystemName = whois.system;
    return status;
}

bool OmekClient::GetVersions(std::uint32_t& server, std::uint32_t& parser, std::uint32_t& daemon,
                             std::uint32_t& driver, std::uint32_t& qemdrv, std::uint32_t& moravent,
                             std::uint32_t& ostrel)
{
    server = parser = daemon = driver = qemdrv = moravent = ostrel = 0;
    struct Name {
        const char* name;
        std::uint32_t* value;
    };
    const Name names[] = {{"SERVER", &server}, {"DAEMON", &daemon},     {"DRIVER", &driver}, {"PARSER", &parser},
                          {"QEMDRV", &qemdrv}, {"MORAVENT", &moravent}, {"OSTREL", &ostrel}};
    char line[4097];
    bool error = false;
    bool matched = false;
    const auto parse = [&](char* chunk, int, bool chunkError) {
        if (chunkError)
            return Chunk::Continue;
        ForEachLine(chunk, [&](const char* text) {
            for (const Name& name : names) {
                if (GetServerVersion(name.name, text, *name.value)) {
                    matched = true;
                    return;
                }
            }
            LogCondition(__LINE__, "GetVersions", "get_server_version() failed");
        });
        return Chunk::Continue;
    };
    return Exchange("GetVersions", "#COMMAND=version", 16, line, sizeof line, parse, error) && matched && !error;
}

bool OmekClient::GetState(std::int32_t& state, std::int32_t& value1, std::int32_t& value2, std::int32_t& value3,
                          std::int32_t& value4, std::int32_t& value5)
{
    state = 0;
    value1 = value2 = value3 = value4 = value5 = -1;
    char line[4097];
    bool error = false;
    bool matched = false;
    const auto parse = [&](char* chunk, int, bool chunkError) {
        if (chunkError)
            return Chunk::Continue;
        std::int32_t v[6];
        const int n = std::sscanf(chunk, "%d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        // The patterns are six, five, four and three values, then the
        // state alone.
        const int taken = n >= 3 ? n : n >= 1 ? 1 : 0;
        if (taken == 0) {
            LogCondition(__LINE__, "GetState", "sscanf() failed");
            GlobalOmekLog.Log(OmekLogTrace, 0, chunk);
            return Chunk::Continue;
        }
        std::int32_t* out[6] = {&state, &value1, &value2, &value3, &value4, &value5};
        for (int i = 0; i < taken; ++i)
            *out[i] = v[i];
        matched = true;
        return Chunk::Continue;
    };
    return Exchange("GetState", "#COMMAND=state", 14, line, sizeof line, parse, error) && matched && !error;
}

bool OmekClient::GetRecordInfo(std::int64_t& value1, std::int32_t& value2, std::int32_t& value3,
                               std::int64_t& value4, std::int32_t& value5, std::int64_t& value6, std::int32_t& ooo,
                               std::int32_t& afd0, std::int32_t& afd1)
{
    char line[4097];
    bool error = false;
    bool matched = false;
    const auto parse = [&](char* chunk, int, bool chunkError) {
        if (chunkError)
            return Chunk::Continue;
        std::int64_t a = 0, d = 0, f = 0;
        std::int32_t b = 0, c = 0, e = 0;
        const int n = std::sscanf(chunk, "%" SCNd64 " %d %d %" SCNd64 " %d %" SCNd64, &a, &b, &c, &d, &e, &f);
        if (n < 3) {
            LogCondition(__LINE__, "GetRecordInfo", "sscanf() failed");
            return Chunk::Continue;
        }
        value1 = a;
        value2 = b;
        value3 = c;
        value4 = n >= 4 ? d : -1;
        value5 = n >= 6 ? e : -1;
        value6 = n >= 6 ? f : -1;
        ooo = -1;
        afd0 = afd1 = 0;
        if (n >= 6) {
            if (const char* options = std::strchr(chunk, ',')) {
                OmekOption("ooo", ooo, options);
                OmekOption("recordafd0", afd0, options);
                OmekOption("recordafd1", afd1, options);
            }
        }
        matched = true;
        return Chunk::Continue;
    };
    return Exchange("GetRecordInfo", "#COMMAND=recinfo", 16, line, sizeof line, parse, error) && matched && !error;
}

bool OmekClient::AudioPeakLevels(double* levels, int& count, int capacity)
{
    if (!levels || capacity < 1) {
        LogCondition(__LINE__, "AudioPeakLevels", "invalid parameter(s)");
        return false;
    }
    count = 0;
    char line[4097];
    bool error = false;
    bool success = false;
    const auto parse = [&](char* chunk, int, bool) {
        const char* bracket = std::strchr(chunk, '[');
        if (!bracket)
            return Chunk::Continue;
        for (const char* cursor = bracket + 1; *cursor;) {
            double level;
            if (std::sscanf(cursor, "%lg", &level) != 1) {
                LogCondition(__LINE__, "AudioPeakLevels", "sscanf() failed");
                success = false;
                break;
            }
            if (count >= capacity) {
                LogCondition(__LINE__, "AudioPeakLevels", "output buffer overflow");
                success = false;
                break;
            }
            levels[count++] = level;
            success = true;
            const char* comma = std::strchr(cursor, ',');
            if (!comma)
                break;
            cursor = comma + 1;
        }
        return Chunk::Continue;
    };
    return Exchange("AudioPeakLevels", "#COMMAND=audiopeak", 18, line, sizeof line, parse, error) && success &&
           !error;
}

bool OmekClient::GetGlobalBufferZoneSize(std::int64_t& total, std::int64_t& used, std::int64_t& free,
                                         std::int64_t& contiguous, std::int64_t& defaultSize)
{
    total = used = free = contiguous = defaultSize = -1;
    char line[4097];
    bool error = false;
    bool matched = false;
    const auto parse = [&](char* chunk, int, bool) {
        std::int64_t leading;
        if (std::sscanf(chunk, "%" SCNd64, &leading) != 1) {
            LogCondition(__LINE__, "GetGlobalBufferZoneSize", "sscanf() failed");
            return Chunk::Continue;
        }
        total = leading;
        OmekOption("total", total, chunk);
        OmekOption("used", used, chunk);
        OmekOption("free", free, chunk);
        OmekOption("contiguous", contiguous, chunk);
        OmekOption("default", defaultSize, chunk);
        matched = true;
        return Chunk::Continue;
    };
    if (!Exchange("GetGlobalBufferZoneSize", "#COMMAND=getglobalbufferzonesize", 32, line, sizeof line, parse,
                  error) ||
        !matched || error)
        return false;
    if (total <= 0 && defaultSize <= 0)
        defaultSize = 0x5C300000;  // 1475 MiB
    return true;
}

bool OmekClient::GetPresentTimecode(std::int32_t& timecode, std::int32_t& userBits, bool& valid, const char* query)
{
    char line[4097];
    if (!Format("GetPresentTimecode", line, sizeof line, "#COMMAND=query %s", query ? query : ""))
        return false;
    bool error = false;
    bool matched = false;
    const auto parse = [&](char* chunk, int, bool chunkError) {
        if (chunkError)
            return Chunk::Continue;
        ForEachLine(chunk, [&](const char* text) {
            int value;
            if (std::sscanf(text, "timecode %d", &value) == 1) {
                timecode = value;
                matched = true;
            } else if (std::sscanf(text, "userdata %d", &value) == 1) {
                userBits = value;
                matched = true;
            } else if (std::sscanf(text, "valid %d", &value) == 1) {
                valid = value != 0;
                matched = true;
            }
        });
        return Chunk::Continue;
    };
    return Exchange("GetPresentTimecode", line, static_cast<int>(std::strlen(line)), line, sizeof line, parse,
                    error) &&
           matched && !error;
}

bool OmekClient::GetVideoIoMode(int jack, std::int32_t& colorSpace, std::int32_t& sampling, std::int32_t& precision)
{
    char line[4097];
    const int n = std::snprintf(line, sizeof line, "#COMMAND=query jacksetiomode,jack=%d", jack);
    bool error = false;
    bool seen[3] = {};
    const auto parse = [&](char* chunk, int, bool chunkError) {
        if (chunkError)
            return Chunk::Continue;
        if (std::sscanf(chunk, "colorspace %d", &colorSpace) == 1)
            seen[0] = true;
        else if (std::sscanf(chunk, "sampling %d", &sampling) == 1)
            seen[1] = true;
        else if (std::sscanf(chunk, "precision %d", &precision) == 1)
            seen[2] = true;
        return Chunk::Continue;
    };
    return Exchange("GetVideoIoMode", line, n, line, sizeof line, parse, error) && seen[0] && seen[1] && seen[2] &&
           !error;
}

bool OmekClient::QueryPair(const char* method, const char* word, int jack, const char* firstPattern,
                           std::int32_t& first, const char* secondPattern, std::int32_t& second)
{
    char line[4097];
    const int n = std::snprintf(line, sizeof line, "#COMMAND=query %s,jack=%d", word, jack);
    bool error = false;
    bool seen[2] = {};
    const auto parse = [&](char* chunk, int, bool chunkError) {
        if (chunkError)
            return Chunk::Continue;
        if (std::sscanf(chunk, firstPattern, &first) == 1)
            seen[0] = true;
        else if (std::sscanf(chunk, secondPattern, &second) == 1)
            seen[1] = true;
        return Chunk::Continue;
    };
    return Exchange(method, line, n, line, sizeof line, parse, error) && seen[0] && seen[1] && !error;
}

bool OmekClient::GetSyncoutDelay(int jack, std::int32_t& horizontal, std::int32_t& vertical)
{
    return QueryPair("GetSyncoutDelay", "videosyncoutdelay", jack, "hdelay %d", horizontal, "vdelay %d", vertical);
}

bool OmekClient::GetGenlockDelay(int jack, std::int32_t& horizontal, std::int32_t& vertical)
{
    return QueryPair("GetGenlockDelay", "videogenlockdelay", jack, "hdelay %d", horizontal, "vdelay %d", vertical);
}

bool OmekClient::Query(const char* word, char* buffer, int size)
{
    if (!word || !buffer || size <= 0)
        return false;
    char line[4097];
    if (!Format("Query", line, sizeof line, "#COMMAND=query %s", word))
        return false;
    bool error = false;
    bool any = false;
    const auto parse = [&](char* chunk, int length, bool chunkError) {
        if (chunkError)
            return Chunk::Continue;
        const int n = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, chunk, static_cast<size_t>(n));
        buffer[n] = '\0';
        any = true;
        return Chunk::Continue;
    };
    return Exchange("Query", line, static_cast<int>(std::strlen(line)), line, sizeof line, parse, error) && any &&
           !error;
}

namespace {

// Query of "<word>,jack=<jack>" into 128 bytes, scanned with one "<name> %d".
bool QueryJackValue(OmekClient& client, const char* word, int jack, const char* pattern, std::int32_t& value)
{
    value = -1;
    char query[64];
    std::snprintf(query, sizeof query, "%s,jack=%d", word, jack);
    char answer[128];
    return client.Query(query, answer, sizeof answer) && std::sscanf(answer, pattern, &value) == 1;
}

}  // namespace

bool OmekClient::GetSyncout(int jack, std::int32_t& genlock)
{
    return QueryJackValue(*this, "videosyncout", jack, "genlock %d", genlock);
}

bool OmekClient::GetVideoSync(int jack, std::int32_t& mode)
{
    return QueryJackValue(*this, "videosync", jack, "mode %d", mode);
}

std::string OmekClient::GetChannelState()
{
    char line[4096];
    const int n = formatToBuffer(line, sizeof line, "#OSTREL=channelstate %s\"", "get ");
    std::string state;
    bool error = false;
    const auto parse = [&](char* chunk, int length, bool chunkError) {
        if (chunkError)
            return Chunk::Continue;
        if (!state.empty())
            state += ',';
        state.append(chunk, static_cast<size_t>(length));
        return Chunk::Continue;
    };
    if (!Exchange("GetChannelState", line, n, line, sizeof line, parse, error, "Write() failed",
                  "GetResponse() failed!"))
        return state;
    if (error)
        LogCondition(__LINE__, "GetChannelState", "Server said @ERROR@!");
    return state;
}

bool OmekClient::SetChannelState(const char* text)
{
    if (!text)
        return false;
    char line[4096];
    const int n = formatToBuffer(line, sizeof line, "#OSTREL=channelstate %s\"", "client ");
    if (n < 0 || formatToBuffer(line + n, sizeof line - static_cast<size_t>(n), ",%s", text) < 0) {
        // A cut status text would lose its last items or end in the middle
        // of one: it is not sent.
        LogCondition(__LINE__, "SetChannelState", "status text does not fit the request line");
        return false;
    }
    return SendCommand(line, static_cast<int>(std::strlen(line)));
}

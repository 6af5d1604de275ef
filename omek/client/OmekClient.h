// OmekClient: the text-command client of the media engine. One object is one
// connection to one engine (one channel of a server). Every engine command is
// one method: it writes one request, reads the reply up to its end marker,
// parses it and returns a truth value with its results in the caller's
// out-parameters (values the engine did not report keep their presets, -1 for
// numbers).
//
// Any thread may call any method: each request/reply exchange holds the
// client's recursive lock from the write of the request to the end marker of
// the reply, so replies never interleave. A method that stops early still
// reads its reply to the end marker, so the next request gets its own reply.
// The client has no time-outs of its own: a read waits as long as the
// transport's blocking read.
//
// Failures are logged once through GlobalOmekLog ("vrel/omek/omek_client:
// OmekClient::<method> - <condition>"); an "@ERROR@" answer is no log entry:
// the method returns false and GetErrorText() tells the engine's reason.
#pragma once

#include "omek/client/OmekServerServiceStatus.h"
#include "omek/client/OmekClientBase.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class OmekClient : public OmekClientBase {
public:
    // Connects through OmekClientIo::Factory(address, delay); every caller
    // passes delay = false (TCP no-delay on). Never fails: a client whose
    // transport could not connect exists with IsValid() false.
    explicit OmekClient(const char* address, bool delay = false);
    // Without a transport (one is attached with SetIo).
    OmekClient();
    ~OmekClient();

    // A transport exists and client and engine share one machine.
    bool IsLocal() const;
    // The transport's description, or "<disconnected>".
    std::string GetPeerDescription() const;

    // A command without reply values: true when the request was written and
    // the prompt arrived without "@ERROR@".
    bool SendCommand(const char* request, int length);
    // prefix + '"' + name + '"' [+ ',' + suffix], waiting for the prompt; a name
    // holding a double quote is refused.
    bool SendComposite(const char* prefix, const char* name, const char* suffix);
    // "#COMMAND=<command> <options>"; the reply's lines joined with ','.
    bool ShakeHands(std::string& reply, const char* command, const char* options);
    // Writes "#COMMAND=bye"; no reply is read (the engine ends the
    // connection).
    bool Bye();

    // --- Server commands ---------------------------------------------------
    // "#COMMAND=server ident.ip=...,ident.system=...,ident.user=..."; the
    // three texts are trigraph-escaped, so each stays one value.
    bool Identify(const char* ip, const char* system, const char* user);
    bool SetKeepAlive(bool on);
    bool KickOut(int selector);
    struct WhoisResult {
        bool found = false;
        bool zombie = false;
        std::int32_t state = 0;
        bool record = false;
        bool slave = false;
        double speed = 0.0;
        std::string ip;
        std::string system;
        std::string user;
    };
    bool Whois(int selector, WhoisResult& result);
    // The record with status code, state text and the holder's identity
    // updated from Whois(-1); the message text is cleared.
    cms::OmekServerServiceStatus GetServiceStatus(cms::OmekServerServiceStatus status);
    // Packed versions a.b.c.d (a in bits 24-31) of the lines SERVER, PARSER,
    // DAEMON, DRIVER, QEMDRV, MORAVENT and OSTREL; 0 when not reported.
    bool GetVersions(std::uint32_t& server, std::uint32_t& parser, std::uint32_t& daemon, std::uint32_t& driver,
                     std::uint32_t& qemdrv, std::uint32_t& moravent, std::uint32_t& ostrel);

    // --- State queries -----------------------------------------------------
    bool GetState(std::int32_t& state, std::int32_t& value1, std::int32_t& value2, std::int32_t& value3,
                  std::int32_t& value4, std::int32_t& value5);
    bool GetRecordInfo(std::int64_t& value1, std::int32_t& value2, std::int32_t& value3, std::int64_t& value4,
                       std::int32_t& value5, std::int64_t& value6, std::int32_t& ooo, std::int32_t& afd0,
                       std::int32_t& afd1);
    bool AudioPeakLevels(double* levels, int& count, int capacity);
    bool GetGlobalBufferZoneSize(std::int64_t& total, std::int64_t& used, std::int64_t& free, std::int64_t& contiguous,
                                 std::int64_t& defaultSize);
    bool GetPresentTimecode(std::int32_t& timecode, std::int32_t& userBits, bool& valid, const char* query);
    bool GetVideoIoMode(int jack, std::int32_t& colorSpace, std::int32_t& sampling, std::int32_t& precision);
    bool GetSyncoutDelay(int jack, std::int32_t& horizontal, std::int32_t& vertical);
    bool GetGenlockDelay(int jack, std::int32_t& horizontal, std::int32_t& vertical);
    // "#COMMAND=query <word>": the last reply line, cut to size - 1 bytes.
    bool Query(const char* word, char* buffer, int size);
    bool GetSyncout(int jack, std::int32_t& genlock);
    bool GetVideoSync(int jack, std::int32_t& mode);

    // --- Channel status ----------------------------------------------------
    // The reply lines of "#OSTREL=channelstate get \"" joined with ','.
    std::string GetChannelState();
    // Sends the client's own status text to the engine's status cache; a text
    // that does not fit the request line is refused.
    bool SetChannelState(const char* text);

private:
    enum class Chunk { Continue, Stop };
    using ChunkParser = std::function<Chunk(char* line, int length, bool error)>;

    // One request and its reply under the lock: every reply line (length >
    // 0) goes to parse. False when the write fails, the reply cannot be read
    // or the parser stopped (the reply is then read to its end); error tells
    // whether the engine answered "@ERROR@".
    bool Exchange(const char* method, const char* request, int length, char* line, int lineSize,
                  const ChunkParser& parse, bool& error, const char* writeFailed = "Write() failed",
                  const char* readFailed = "GetResponse() failed");
    // A request line from a format; false (logged) when it does not fit.
    bool Format(const char* method, char* line, int size, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void LogCondition(int line, const char* method, const char* condition);
    // "#COMMAND=query <word>,jack=<jack>" answered by two "<name> %d" lines.
    bool QueryPair(const char* method, const char* word, int jack, const char* firstPattern, std::int32_t& first,
                   const char* secondPattern, std::int32_t& second);

    std::recursive_mutex mLock;
    std::int64_t mStartCounter = 0;
};

// The media library's process-wide log object GlobalOmekLog (class OmekLog).
//
// Entries carry a type mask and a number:
//   32    warning: something went wrong and is worked around (a retry, a
//         dropped packet); number = source line or a value
//   64    failure; number = source line
//   128   information: what a component does (a format chosen, a thread
//         started); number = source line or a value
//   256   trace value; number = the value
//   512   debug: a step of a component's work (a state seen, a queue's
//         progress), for whoever follows it closely; number = source line or
//         a value
//   4096  timing trace of a file read, 8192 of a file write
// The text of a failure is the source path, ": ", the qualified operation
// and " - " with the failed condition, e.g.
//   "vrel/omek/omek_option: OmekOption::GetInt - !pValue".
// Every operation is thread-safe and never fails.
#pragma once

#include <cstdint>

enum OmekLogType : unsigned {
    OmekLogWarning = 32,
    OmekLogError = 64,
    OmekLogInfo = 128,
    OmekLogTrace = 256,
    OmekLogDebug = 512,
    OmekLogReadTiming = 4096,
    OmekLogWriteTiming = 8192,
};

class OmekLog {
public:
    // A plain text entry.
    void Log(unsigned type, std::int64_t number, const char* text);
    // A printf-formatted entry. The format is a literal of the caller; outside
    // text goes in as an argument ("%s"), never as the format.
    void Logf(unsigned type, std::int64_t number, const char* format, ...) __attribute__((format(printf, 4, 5)));

    // The last system error (errno) of the calling thread as its own entry:
    // "<context> failed: <system text> (<errno>)"; subject, when given, is
    // appended as " [<subject>]".
    void LogLastError(const char* context, const char* subject = nullptr);

    // Monotonic counter in microseconds, the unit of Stamp, Elapsed and Delta.
    static std::int64_t Counter();
    // An entry with the caller's time stamp (a value of Counter()).
    void Stamp(unsigned type, std::int64_t number, const char* text, std::int64_t counter);
    // An entry whose number is the microseconds since counter; returns them.
    std::int64_t Elapsed(unsigned type, const char* text, std::int64_t counter);
    // An entry whose number is the microseconds since the calling thread's
    // previous Delta (0 on the first call); returns them.
    std::int64_t Delta(unsigned type, const char* text);

    // The version of the program that owns the log (e.g. 0x1020003).
    void SetServerVersion(std::uint32_t version);
    std::uint32_t ServerVersion() const;
};

extern OmekLog GlobalOmekLog;

// The handler of the media library's entries: type, number and text as the
// caller passed them, and the entry's time stamp (a value of
// OmekLog::Counter()).
using OmekLogHandlerFunction = void (*)(unsigned type, std::int64_t number, const char* text, std::int64_t counter);

// Constructing one makes the handler receive every GlobalOmekLog entry of
// the process, in the caller's thread, until it is destroyed (a handler
// registered later takes over while it lives). So a program writes the
// media library's entries into a log of its own.
class SetOmekLogHandler {
public:
    explicit SetOmekLogHandler(OmekLogHandlerFunction handler);
    ~SetOmekLogHandler();
    SetOmekLogHandler(const SetOmekLogHandler&) = delete;
    SetOmekLogHandler& operator=(const SetOmekLogHandler&) = delete;

private:
    OmekLogHandlerFunction mHandler;
};

// A connection of the process to the installation's media-library log. The
// arguments select a log name, a type mask and options; holding one keeps the
// connection for the process.
class OmekLogConnection {
public:
    OmekLogConnection(const char* name, unsigned mask, bool flagA, bool flagB, const char* text);
    ~OmekLogConnection();
    OmekLogConnection(const OmekLogConnection&) = delete;
    OmekLogConnection& operator=(const OmekLogConnection&) = delete;

    unsigned Mask() const { return mMask; }

private:
    unsigned mMask;
};

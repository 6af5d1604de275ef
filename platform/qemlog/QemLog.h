// The installation's logging front end: QemCore::Log and the process-wide
// log handler. Every library except the media library logs through here.
//
// Log is callable from any thread, never throws and never fails: an entry
// that cannot be delivered is dropped. Entries reach, in the caller's thread,
// the handler registered with a SetLogHandler object (if any) and every
// active QemLog::Capture.
#pragma once

#include <cstdint>

namespace QemCore {

// Levels of Log, most severe first.
enum LogLevel : int {
    LogFatal = 0,
    LogError = 1,
    LogWarning = 2,
    LogImportant = 3,
    LogNotice = 4,
    LogInfo = 5,
    LogVerbose = 6,
    LogDebug = 7,
};

// Microseconds since the Unix epoch. 0 passed to Log means "no time stamp":
// the library then stamps the entry itself.
using LogTime = std::int64_t;

LogTime LogNow();

// The handler signature: the argument list of Log.
using LogHandlerFunction = void (*)(int level, int code, const char* module, const char* text,
                                    const char* file, int line, const char* function, LogTime time);

void Log(int level, int code, const char* module, const char* text, const char* file, int line,
         const char* function, LogTime time = 0);

// Constructing one registers the handler for the whole process; destroying
// it unregisters it (a handler registered later stays in force). Only one
// handler is active: the most recently registered one still alive.
class SetLogHandler {
public:
    explicit SetLogHandler(LogHandlerFunction handler);
    ~SetLogHandler();
    SetLogHandler(const SetLogHandler&) = delete;
    SetLogHandler& operator=(const SetLogHandler&) = delete;

private:
    LogHandlerFunction mHandler;
};

}  // namespace QemCore

// Logs with the caller's source position.
#define QEM_LOG(level, code, module, text) \
    ::QemCore::Log((level), (code), (module), (text), __FILE__, __LINE__, __func__, 0)

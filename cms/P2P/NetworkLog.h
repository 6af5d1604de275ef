// The peer network's log: one process-wide logger without an output of its
// own. The host installs a handler (the content core's start does, right
// after it creates the network facade) and every line goes to it; lines
// written while no handler is installed are lost.
#pragma once

#include <string>

namespace cms {
namespace P2P {

// Severity, message, source file, source line, function name. The handler
// runs in the writer's thread, with no lock of the logger held: it must be
// safe to call from several threads at once.
using LogHandler = void (*)(const std::string& severity, const std::string& message, const std::string& file,
                            int line, const std::string& function);

// Severity texts in use.
extern const char* const kLogInfo;           // "Info": progress and configuration
extern const char* const kLogError;          // "Error": a request or message that cannot be served
extern const char* const kLogCriticalError;  // "Critical error": internal errors

class NetworkLog {
public:
    static NetworkLog& instance();

    // Replaces any earlier handler; null removes it.
    void setHandler(LogHandler handler);
    LogHandler handler() const;

private:
    NetworkLog() = default;
};

// Whether a handler is installed: a line that costs something to build (the
// print form of a message) is built only then.
bool logging();
// Hands the line to the handler with an empty file, line 0 and an empty
// function name.
void writeLog(const std::string& severity, const std::string& message);
// Hands all five values to the handler. Callers pass their source file, line
// and qualified function name ("cms::P2P::NetworkSignals::handleMessage").
void writeLogAt(const std::string& severity, const std::string& message, const std::string& file, int line,
                const std::string& function);

}  // namespace P2P
}  // namespace cms

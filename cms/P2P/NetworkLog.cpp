#include "cms/P2P/NetworkLog.h"

#include <atomic>

namespace cms {
namespace P2P {

const char* const kLogInfo = "Info";
const char* const kLogError = "Error";
const char* const kLogCriticalError = "Critical error";

namespace {

// The handler is read by every network thread and replaced only by the host:
// an atomic pointer needs no lock around the call.
std::atomic<LogHandler> gHandler{nullptr};

}  // namespace

NetworkLog& NetworkLog::instance()
{
    static NetworkLog log;
    return log;
}

void NetworkLog::setHandler(LogHandler handler)
{
    gHandler.store(handler, std::memory_order_release);
}

LogHandler NetworkLog::handler() const
{
    return gHandler.load(std::memory_order_acquire);
}

bool logging()
{
    return NetworkLog::instance().handler() != nullptr;
}

void writeLog(const std::string& severity, const std::string& message)
{
    static const std::string none;
    if (LogHandler handler = NetworkLog::instance().handler())
        handler(severity, message, none, 0, none);
}

void writeLogAt(const std::string& severity, const std::string& message, const std::string& file, int line,
                const std::string& function)
{
    if (LogHandler handler = NetworkLog::instance().handler())
        handler(severity, message, file, line, function);
}

}  // namespace P2P
}  // namespace cms

/*
 * Forwards the library's messages to QemCore::Log, fixing module and code so that callers choose
 * only between error (level 2) and notice (level 5).
 */
#include "libqemmxf/MxfLog.h"

#include "platform/qemlog/QemLog.h"

namespace QemMxf {

namespace {
constexpr const char* kModule = "libqemmxf";
}

void LogError(const char* source, int line, const char* function, const char* text)
{
    QemCore::Log(2, 0, kModule, text, source, line, function);
}

void LogNotice(const char* source, int line, const char* function, const char* text)
{
    QemCore::Log(5, 0, kModule, text, source, line, function);
}

} // namespace QemMxf

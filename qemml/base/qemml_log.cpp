/*
 * Turns a printf-style message into one prefixed line and sends it to up to two places. The public
 * functions differ only in the Severity they pass to a common routine, which formats on the stack,
 * writes to the installation log if the severity has a level for it, and then uses either the
 * path's callback or the standard error stream.
 */
#include "qemml/base/qemml_log.h"

#include "qemml/base/qemml_path.h"

#include "platform/qemlog/QemLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct Severity {
    const char* prefix;
    int callbackLevel;
    const char* standardError;  // null: dropped without a callback
    int coreLevel;              // -1: not for the installation log
};

constexpr Severity kInfo{"QEMML:", 3, nullptr, -1};
constexpr Severity kWarning{"QEMML-Warning:", 2, "\nWarning:%s\n", QemCore::LogWarning};
constexpr Severity kError{"QEMML-Error:", 1, "\nError:%s\n", QemCore::LogError};
constexpr Severity kFatal{"QEMML-FatalError:", 1, "\nError:%s\n", QemCore::LogFatal};

void Emit(qemml_path* path, const Severity& severity, const char* format, va_list args)
{
    // The buffer lives on the caller's stack: nothing is shared between
    // threads, and a long message is cut at the buffer's end.
    char buffer[QEMML_LOG_BUFFER];
    const std::size_t prefix = std::strlen(severity.prefix);
    // The extra byte copies the terminator, so a null format still yields a proper string holding
    // just the prefix.
    std::memcpy(buffer, severity.prefix, prefix + 1);
    if (format) {
        const int n = std::vsnprintf(buffer + prefix, sizeof buffer - prefix, format, args);
        // After a formatting error the buffer's contents are unreliable; cutting at the prefix
        // restores a valid string.
        if (n < 0)
            buffer[prefix] = '\0';
    }
    if (severity.coreLevel >= 0)
        QemCore::Log(severity.coreLevel, 0, "qemml", buffer, __FILE__, __LINE__, "qemml_log");
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // replaces the callback meanwhile.
    const qemml_logcallback callback = path ? path->logcallback.load(std::memory_order_acquire) : nullptr;
    if (callback)
        callback(severity.callbackLevel, buffer);
    else if (severity.standardError)
        std::fprintf(stderr, severity.standardError, buffer);
}

}  // namespace

void qemml_log(qemml_path* path, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit(path, kInfo, format, args);
    va_end(args);
}

void qemml_log_warning(qemml_path* path, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit(path, kWarning, format, args);
    va_end(args);
}

void qemml_log_error(qemml_path* path, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit(path, kError, format, args);
    va_end(args);
}

void qemml_log_fatal(qemml_path* path, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit(path, kFatal, format, args);
    va_end(args);
}

void qemml_log_error_text(void* user, const char* text)
{
    // The text goes through "%s" so that percent signs in it are not taken as conversions.
    qemml_log_error(static_cast<qemml_path*>(user), "%s", text ? text : "");
}

void qemml_log_text(void* user, const char* text)
{
    qemml_log(static_cast<qemml_path*>(user), "%s", text ? text : "");
}

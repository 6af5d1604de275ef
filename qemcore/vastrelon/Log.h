// Log lines of the system-utility library (module "vastrelon"), private to
// the library.
#pragma once

#include "platform/qemlog/QemLog.h"

#include <string>

namespace vastrelon {
namespace detail {

// "<call> failed: <system text> (<error>) [<subject>]", the line that names a
// failed system call; subject is left out when empty.
std::string SystemErrorText(const char* call, int error, const std::string& subject);

} // namespace detail
} // namespace vastrelon

#define VASTRELON_LOG(level, code, text)                                                                               \
    ::QemCore::Log((level), (code), "vastrelon", std::string(text).c_str(), __FILE__, __LINE__, __func__, 0)

// Logs a failed system call as its own line, before the operation's line.
#define VASTRELON_LOG_SYSTEM_ERROR(call, error, subject)                                                               \
    VASTRELON_LOG(::QemCore::LogError, (error), ::vastrelon::detail::SystemErrorText((call), (error), (subject)))

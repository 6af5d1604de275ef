// What the qeminfo sources share beyond qeminfo.h: the log module and the
// report writer's small helpers.
#pragma once

#include "platform/qemlog/QemLog.h"
#include "qeminfo/qeminfo.h"

#include <string>

// Log entries of the program name this module.
constexpr const char* QEMINFO_MODULE = "qeminfo";

#define QEMINFO_LOG(level, text) \
    ::QemCore::Log((level), 0, QEMINFO_MODULE, std::string(text).c_str(), __FILE__, __LINE__, __func__)

// The dash line below every section heading (39 dashes).
constexpr const char* QEMINFO_DASHES = "---------------------------------------";

// Appends size bytes to the common buffer as far as they fit (a NUL always
// stays behind them).
void qeminfo_common_append(qeminfo_context* context, const char* data, int size);
void qeminfo_common_clear(qeminfo_context* context);

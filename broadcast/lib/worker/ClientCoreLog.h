// Log lines of the channel worker: QemCore::Log under the module
// "ClientCore" with the operation named as the function.
#pragma once

#include "platform/qemlog/QemLog.h"

#define CLIENTCORE_LOG(level, code, text, function) \
    ::QemCore::Log((level), (code), "ClientCore", (text), __FILE__, __LINE__, (function), 0)

// Failed checks of the memory management, logged as the processing framework
// logs them: level 1, code 0, category "PCF::", the failed condition as text.
#pragma once

#include "platform/qemlog/QemLog.h"

#define QEMMEM_FAILED(condition) \
    ::QemCore::Log(::QemCore::LogError, 0, "PCF::", (condition), __FILE__, __LINE__, __func__, 0)

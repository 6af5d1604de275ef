// The processing framework's convention for a failed check: QemCore::Log at
// level 1 ("Error"), code 0, category "PCF::", the failed condition as text,
// with the source position and no time stamp.
#pragma once

#include "platform/qemlog/QemLog.h"

#define PCF_FAILED(condition) \
    ::QemCore::Log(::QemCore::LogError, 0, "PCF::", (condition), __FILE__, __LINE__, __func__, 0)

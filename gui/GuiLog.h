// Log lines of the widget library: module "QemGui" with the caller's source
// position.
#pragma once

#include "platform/qemlog/QemLog.h"

#include <QString>

#define QEMGUI_LOG(level, text) \
    ::QemCore::Log((level), 0, "QemGui", QString(text).toUtf8().constData(), __FILE__, __LINE__, __func__, 0)

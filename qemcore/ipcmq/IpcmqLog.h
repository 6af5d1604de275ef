// Log lines of the message queue: QemCore::Log with the module "ipcmq".
// Private to the library.
#pragma once

#include "platform/qemlog/QemLog.h"

#define IPCMQ_LOG(level, text) QEM_LOG((level), 0, "ipcmq", (text))

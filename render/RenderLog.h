// Log module of the CPU render library, for what it reports without a
// context (or without the context's "error" callback).
#pragma once

#include "platform/qemlog/QemLog.h"

#define QEMRENDER_LOG(level, text) QEM_LOG((level), 0, "qemrender", (text))

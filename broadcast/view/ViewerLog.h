// Logging of the viewer's application classes (channels, configuration,
// presets): QemCore::Log with the module "View", the class's source name and
// the qualified function name.
#pragma once

#include "platform/qemlog/QemLog.h"

#include <string>

#define VIEW_LOG_MODULE "View"
#define VIEW_LOG_SOURCE "vrel/broadcast/view"

// Logs text (std::string or const char*) at level from function name (a
// literal, e.g. "ViewChannelManager::Add").
#define VIEW_LOG(level, function, text)                                                                       \
    ::QemCore::Log((level), 0, VIEW_LOG_MODULE, std::string(text).c_str(), VIEW_LOG_SOURCE, __LINE__, \
                   "bc::" function, 0)

// Logging of the viewer's media relays and display (stream manager, texture
// uploader, audio threads, GL display): QemCore::Log with the class as the
// module, the viewer's source name and the qualified function name.
#pragma once

#include "platform/qemlog/QemLog.h"

#include <string>

#define VIEW_STREAM_LOG_SOURCE "vrel/broadcast/view"

// Logs text (std::string or const char*) at level; module and function are
// literals, e.g. "ViewStreamManager" and "bc::ViewStreamManager::AddNew".
#define VIEW_STREAM_LOG(level, module, function, text) \
    ::QemCore::Log((level), 0, (module), std::string(text).c_str(), VIEW_STREAM_LOG_SOURCE, __LINE__, (function), 0)

// Logging of the server discovery views: QemCore::Log with the class name as
// module, the qualified method name, the caller's source position and no
// time stamp.
#pragma once

#include "platform/qemlog/QemLog.h"

#include <QString>

#include <string>

#define CLIENTMODEL_LOG(level, cls, method, text)                                                            \
    ::QemCore::Log((level), 0, cls, ::QemWsdd::ClientModelLogText(text), __FILE__, __LINE__,                 \
                   "QemWsdd::" cls "::" method, 0)

namespace QemWsdd {

inline const char* ClientModelLogText(const char* text)
{
    return text;
}

inline const char* ClientModelLogText(const std::string& text)
{
    return text.c_str();
}

// The UTF-8 bytes live until the end of the full expression that logs them.
inline const char* ClientModelLogText(const QByteArray& text)
{
    return text.constData();
}

}  // namespace QemWsdd

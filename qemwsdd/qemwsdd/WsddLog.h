// Logging of the library: QemCore::Log with the module "Class : Method", the
// qualified method name "QemWsdd::Class::Method", the caller's source
// position and no time stamp.
#pragma once

#include "platform/qemlog/QemLog.h"

#include <string>

#define WSDD_LOG(level, code, cls, method, text)                                                              \
    ::QemCore::Log((level), static_cast<int>(code), cls " : " method, ::QemWsdd::LogText(text), __FILE__, __LINE__, \
                   "QemWsdd::" cls "::" method, 0)

// The fault of a gSOAP context as one log entry (level 6, code = the
// context's error), in place of gSOAP's printing it to the standard error
// stream: the library never prints.
#define WSDD_LOG_FAULT(context, cls, method) \
    ::QemWsdd::LogSoapFault((context), cls " : " method, __FILE__, __LINE__, "QemWsdd::" cls "::" method)

struct soap;

namespace QemWsdd {

void LogSoapFault(struct soap* context, const char* module, const char* file, int line, const char* function);

inline const char* LogText(const char* text)
{
    return text;
}

inline const char* LogText(const std::string& text)
{
    return text.c_str();
}

}  // namespace QemWsdd

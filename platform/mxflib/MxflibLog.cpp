/*
 * Forwards a function name and message text to QemCore::Log at debug level.
 */
#include "platform/mxflib/MxflibLog.h"

#include "platform/qemlog/QemLog.h"

namespace mxflib {

void MxflibError(const char* function, const std::string& text)
{
    QemCore::Log(QemCore::LogDebug, 0, "mxflib", text.c_str(), "platform/mxflib", 0, function);
}

} // namespace mxflib

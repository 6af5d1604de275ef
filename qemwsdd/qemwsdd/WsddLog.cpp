/*
 * Formats the fault held in a gSOAP context into a 1024-byte stack buffer and logs it once; a null
 * context logs nothing.
 */
#include "qemwsdd/qemwsdd/WsddLog.h"

#include "qemwsdd/qemwsdd/gsoap/Gsoap.h"

namespace QemWsdd {

void LogSoapFault(struct soap* context, const char* module, const char* file, int line, const char* function)
{
    if (!context)
        return;
    char text[1024] = {};
    soap_sprint_fault(context, text, sizeof text);
    QemCore::Log(QemCore::LogVerbose, context->error, module, text, file, line, function, 0);
}

}  // namespace QemWsdd

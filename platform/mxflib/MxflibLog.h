// The layer's own messages. The MXF library reports failures in its own
// words at its level; the layer says why an operation failed at the
// tracing level (7) of QemCore::Log, module "mxflib", so that the reasons
// are there for whoever looks and stay out of the error log.
#pragma once

#include <string>

namespace mxflib {

void MxflibError(const char* function, const std::string& text);

} // namespace mxflib

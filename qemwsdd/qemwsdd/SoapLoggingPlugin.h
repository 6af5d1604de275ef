// A gSOAP plug-in that copies a context's traffic into the log: the send and
// receive hooks pass every message on unchanged and log a copy of it in
// pieces of at most 3499 characters (level 5, module "gSOAP-send" or
// "gSOAP-recv"), with runs of white space written as one blank.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct soap;
struct soap_plugin;

namespace QemWsdd {

extern const char kSoapLoggingPluginId[];  // "LOGGING-1.3-QEMCORE"

// The plug-in function to pass to soap_register_plugin.
int SoapLoggingPlugin(struct soap* soap, struct soap_plugin* plugin, void* arg);

// The pieces in which a message text is logged: while at least 2 bytes are
// left, white space is skipped and up to 3499 characters are taken, each run
// of (7-bit) white space as one blank. A text of fewer than 2 bytes gives
// nothing, and so does a last single byte after a full piece.
std::vector<std::string> SplitIntoLogPieces(const char* data, std::size_t length);

}  // namespace QemWsdd

// The SOAP message logging plug-in of the Interplay client: registered with
// a gSOAP context, it copies what the context sends and receives into the
// installation's log (QemCore::Log, level 5, modules "gSOAP-send" and
// "gSOAP-recv"), in lines of at most 3499 characters with runs of white
// space folded to one blank. The content of every Username and Password
// element (whatever its prefix) is logged as "***"; the traffic itself
// passes unchanged.
#pragma once

#include "avidwebclient/AwcExport.h"

#include <cstddef>
#include <string>

struct soap;
struct soap_plugin;

namespace awc {

// The plug-in's identifier for soap_lookup_plugin.
extern AWC_EXPORT const char* const kLoggingPluginId; // "LOGGING-1.3-QEMCORE"

// Registration function for soap_register_plugin; always SOAP_OK.
AWC_EXPORT int logging(struct soap* soap, struct soap_plugin* plugin, void* arg);

// One log line of the rest of a message: white space at the start skipped,
// runs of white space turned into one blank, at most 3499 characters into
// line (size 3500, NUL-terminated). Returns false (no line) when fewer than
// 2 bytes are left; otherwise advances data and length past what it used.
AWC_EXPORT bool NextLogLine(const char*& data, std::size_t& length, char (&line)[3500]);

// The logged copy of one piece of a message: the content of Username and
// Password elements replaced by "***". state carries what a piece left open
// (inside such an element, or an unfinished tag) to the next piece.
struct MaskState {
    bool inside = false;
    std::string carry;
};
AWC_EXPORT std::string MaskCredentials(const char* data, std::size_t length, MaskState& state);

}  // namespace awc

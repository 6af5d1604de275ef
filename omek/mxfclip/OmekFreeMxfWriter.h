// OmekFreeMxfWriter: the MXF writers over the system's own MXF library.
// Its settings section "[FMXF-FILEFORMAT]" of the media library's configuration files
// (OmekIo::Config): the recogniser installs the line handler for the lines
// of the section. Lines are refused until the module's settings are part of
// the program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"

class OmekFreeMxfWriter {
public:
    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

    // The writers' descriptor: their settings section only.
    static const OmekFormatModule& Format();
};

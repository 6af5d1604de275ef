// OmekArriRaw: the ARRIRAW camera raw reader.
// Its settings section "[ARRIRAW-FILEFORMAT]" of the media library's configuration files
// (OmekIo::Config): the recogniser installs the line handler for the lines
// of the section. Lines are refused until the module's settings are part of
// the program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"

class OmekArriRaw {
public:
    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
};

// The module's descriptor (row "arriraw"): its settings section, header probe;
// no reader yet.
const OmekFormatModule& OmekArriRawFormat();

// OmekCineon: Cineon image sequences.
// Its settings section "[CINEON-FILEFORMAT]" of the media library's configuration files
// (OmekIo::Config): the recogniser installs the line handler for the lines
// of the section. Lines are refused until the module's settings are part of
// the program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"

class OmekCineon {
public:
    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
};

// The module's descriptor (row "cineon"): its settings section, header probe;
// no reader yet.
const OmekFormatModule& OmekCineonFormat();

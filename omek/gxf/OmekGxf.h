// OmekGxf: GXF clips.
// Its settings section "[GXF-FILEFORMAT]" of the media library's configuration files
// (OmekIo::Config): the recogniser installs the line handler for the lines
// of the section. Lines are refused until the module's settings are part of
// the program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"

class OmekGxf {
public:
    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
};

// The module's descriptor (row "gxf"): its settings section and the header
// probe of GXF map packets (OmekIo::IsGxfHeader); no reader yet.
const OmekFormatModule& OmekGxfFormat();

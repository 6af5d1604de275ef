// OmekMxf: digital-cinema MXF track files.
// Its settings section "[MXF-FILEFORMAT]" of the media library's configuration files
// (OmekIo::Config): the recogniser installs the line handler for the lines
// of the section. Lines are refused until the module's settings are part of
// the program.
#pragma once

#include "omek/io/OmekConfig.h"

class OmekMxf {
public:
    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
};

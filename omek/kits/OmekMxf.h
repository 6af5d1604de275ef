// OmekMxf: digital-cinema MXF track files. A file it refuses goes through
// the MXF readers of the FreeMxf module when it has no audio tracks, else
// through the audio retry and then the FreeMxf reader (the descriptor's
// otherReaders and audioRetryType).
// Its settings section "[MXF-FILEFORMAT]" of the media library's configuration files
// (OmekIo::Config): the recogniser installs the line handler for the lines
// of the section. Lines are refused until the module's settings are part of
// the program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"

class OmekMxf {
public:
    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
};

// The module's descriptor (row "mxf"): its settings section and its part in
// automatic opening; no reader yet.
const OmekFormatModule& OmekMxfFormat();

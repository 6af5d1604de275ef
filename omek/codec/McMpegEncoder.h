// mcmpeg::Encoder: the MPEG-2 encoder wrapper of the MXF writers.
// Its settings section "[MXF-MPEG-CODEC]" of the media library's
// configuration files (OmekIo::Config): the recogniser installs the line
// handler for the lines of the section. Lines are refused until the
// encoder's settings are part of the program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"

namespace mcmpeg {

class Encoder {
public:
    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

    // The encoder's descriptor: its settings section only.
    static const OmekFormatModule& Format();
};

}  // namespace mcmpeg

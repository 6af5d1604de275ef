// avcintra: the AVC-Intra codec wrapper.
// Its settings section "[AVCINTRA-CODEC]" of the media library's configuration files
// (OmekIo::Config): the recogniser installs the line handler for the lines
// of the section. Lines are refused until the module's settings are part of
// the program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"

namespace avcintra {
bool ConfigSection(OmekConfigContext* context, const char* head);
bool ConfigLine(const char* line);

// The codec's descriptor: its settings section only.
const OmekFormatModule& Format();
}  // namespace avcintra

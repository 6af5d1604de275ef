// omek_mxf_amt_config: the settings of the Avid Media Toolkit clips.
// Its settings section "[AMT]" of the media library's configuration files
// (OmekIo::Config): the recogniser installs the line handler for the lines
// of the section. Lines are refused until the module's settings are part of
// the program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"

namespace omek_mxf_amt_config {
bool ConfigSection(OmekConfigContext* context, const char* head);
bool ConfigLine(const char* line);
}  // namespace omek_mxf_amt_config

// The descriptor of the Avid Media Toolkit clips (row "amtmxf"): the "[AMT]"
// section, and the checks of Avid shared storage that answer
// OmekIo::CheckFreeDiskSpaceSpecific for "fileformat=AMTMXF" (awc::AmtDrive);
// no reader yet.
const OmekFormatModule& OmekMxfAmtFormat();

// omek_mxf_amt_config: the settings of the Avid Media Toolkit clips.
// Its settings section "[AMT]" of the media library's configuration files
// (OmekIo::Config): the recogniser installs the line handler for the lines
// of the section. It knows the address of the Avid media-toolkit server
// ("mxf_amt_server_ip", empty by default) and its first port
// ("mxf_amt_start_port", 0..65535, 5521 by default), which the clip proxy
// reaches, and the recording values below; a refused value keeps the
// setting, and a line of no key of the section is refused.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"

#include <string>

extern std::string GlobalMxfAmtServerIp;
extern int GlobalMxfAmtStartPort;
// The other values of the "[AMT]" section: the check-in interval of a
// recorded Interplay clip in frames, the largest file count of an Avid media
// folder, the expected recording length in hours, and two stored values.
extern int GlobalMxfAmtMaxCommandsBuffer;
extern int GlobalAsyncCheckInAafInterval;
extern int GlobalMaxFilesInAvidFolder;
extern int GlobalDefaultIngestDurationHours;
extern bool GlobalAllowNonSupportedQuildoJobs;

namespace omek_mxf_amt_config {
bool ConfigSection(OmekConfigContext* context, const char* head);
bool ConfigLine(const char* line);
void ResetSettings();
}  // namespace omek_mxf_amt_config

// The descriptor of the Avid Media Toolkit clips (row "amtmxf"): the "[AMT]"
// section, and the checks of Avid shared storage that answer
// OmekIo::CheckFreeDiskSpaceSpecific for "fileformat=AMTMXF" (awc::AmtDrive),
// and the clip class OmekMxfAmt.
const OmekFormatModule& OmekMxfAmtFormat();

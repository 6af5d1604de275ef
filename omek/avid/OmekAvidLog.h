// Log sources of the Avid integration: every line is "<source>:
// <Class::operation> - <failed condition>" through GlobalOmekLog.
#pragma once

#include "platform/qemlog/OmekLog.h"

#define OMEK_MXF_AMT_SOURCE "vrel/omek/omek_mxf_amt: "
#define OMEK_MXF_AMT_CONFIG_SOURCE "vrel/omek/omek_mxf_amt_config: "
#define OMEK_MXF_AMT_HELPER_SOURCE "vrel/omek/omek_mxf_amt_helper: "
#define OMEK_MXF_AMT_CAPABILITY_SOURCE "vrel/omek/omek_mxf_amt_capability_helper: "

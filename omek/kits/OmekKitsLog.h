// Log sources of the toolkit MXF modules: every line is "<source>:
// <Class::operation> - <failed condition>" through GlobalOmekLog, the source
// being the file of the system that the operation belongs to.
#pragma once

#include "omek/io/OmekIoLog.h"
#include "platform/qemlog/OmekLog.h"

#define OMEK_MXF_SOURCE "vrel/omek/omek_mxf: "
#define OMEK_MXF_MPEG_SOURCE "vrel/omek/omek_mxf_mpeg: "
#define OMEK_MXF_SMDK_SOURCE "vrel/omek/omek_mxf_smdk: "
#define OMEK_MXFTKIMP_SOURCE "vrel/omek/omek_mxftkimp: "

// Log sources of the container modules: every line is "<source>:
// <Class::operation> - <failed condition>" through GlobalOmekLog, the source
// being the file of the system that the operation belongs to.
#pragma once

#include "platform/qemlog/OmekLog.h"

#define OMEK_LXF_SOURCE "vrel/omek/omek_lxf: "
#define OMEK_MPGX_SOURCE "vrel/omek/omek_mpgx: "
#define OMEK_METACLIP_SOURCE "vrel/omek/omek_metaclip: "
#define OMEK_BASE_METACLIP_SOURCE "vrel/omek/omek_base_metaclip: "
#define OMEK_METACLIPFILE_SOURCE "vrel/omek/omek_metaclipfile: "
#define OMEK_MXF_AS02_SOURCE "vrel/omek/omek_mxf_as02: "
#define OMEK_MUTE_SOURCE "vrel/omek/omek_mute: "
#define OMEK_AIFF_SOURCE "vrel/omek/omek_aiff: "
#define OMEK_DV_SOURCE "vrel/omek/omek_dv: "
#define OMEK_DOLBY_ATMOS_SOURCE "vrel/omek/omek_dolby_atmos: "

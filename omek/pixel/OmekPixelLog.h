// Log sources of the pixel library: every line is "<source>: <Class::operation>
// - <failed condition>" through GlobalOmekLog, the source being the file of
// the system that the operation belongs to.
#pragma once

#include "platform/qemlog/OmekLog.h"

#define OMEK_CONVERT_SOURCE "vrel/omek/omek_convert: "
#define OMEK_EFFECT_SOURCE "vrel/omek/omek_effect: "
#define OMEK_CSC_SOURCE "vrel/omek/omek_csc: "
#define OMEK_PRIMARIES_SOURCE "vrel/omek/omek_primaries: "

// Log source of the GXF module: every line is "<source>: <Class::operation>
// - <failed condition>" through GlobalOmekLog.
#pragma once

#include "platform/qemlog/OmekLog.h"

#define OMEK_GXF_SOURCE "vrel/omek/omek_gxf: "

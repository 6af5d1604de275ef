// Log sources of the pixel library: every line is "<source>: <Class::operation>
// - <failed condition>" through GlobalOmekLog, the source being the file of
// the system that the operation belongs to.
#pragma once

#include "platform/qemlog/OmekLog.h"

#define OMEK_CONVERT_SOURCE "vrel/omek/omek_convert: "
#define OMEK_EFFECT_SOURCE "vrel/omek/omek_effect: "
#define OMEK_ROCACHE_SOURCE "vrel/omek/omek_rocache: "
#define OMEK_SPLINE_SOURCE "vrel/omek/omek_spline: "
#define OMEK_CSC_SOURCE "vrel/omek/omek_csc: "
#define OMEK_PRIMARIES_SOURCE "vrel/omek/omek_primaries: "
#define OMEK_RESAMPLE_SOURCE "vrel/omek/omek_resample: "
#define QEMCORE_AUDIO_CONVERT_SOURCE "vrel/qemcore/AudioConvert: "
#define OMEK_SCALE_SOURCE "vrel/omek/omek_scale: "
#define OMEK_STACK_SOURCE "vrel/omek/omek_stack: "
#define OMEK_RENDER_SOURCE "vrel/omek/omek_render: "
#define OMEK_BAYER_SOURCE "vrel/omek/omek_bayer: "

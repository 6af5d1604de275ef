// Log sources of the MXF clip modules: every line is "<source>:
// <Class::operation> - <failed condition>" through GlobalOmekLog, the source
// being the file of the system that the operation belongs to.
#pragma once

#include "platform/qemlog/OmekLog.h"

#define OMEK_AUXMXF_SOURCE "vrel/omek/omek_auxmxf: "
#define OMEK_FREEMXF_SOURCE "vrel/omek/omek_freemxf: "
#define OMEK_FREEMXFIMP_SOURCE "vrel/omek/omek_freemxfimp: "
#define OMEK_FILEIO_SOURCE "vrel/omek/omek_fileio: "
#define OMEK_FREEMXF_WRITER_SOURCE "vrel/omek/omek_freemxf_writer: "
#define OMEK_MXF_ESSENCE_SOURCE "vrel/libomek/omek_mxf_essence: "
#define OMEK_MXF_ESSENCE_AUX_SOURCE "vrel/libomek/omek_mxf_essence_aux: "
#define OMEK_MXF_ESSENCE_AVCINTRA_SOURCE "vrel/libomek/omek_mxf_essence_avcintra: "
#define OMEK_FREEMXF_WRITER_OP1A_SOURCE "vrel/omek/omek_freemxf_writer_op1a_generic: "
#define OMEK_MXF_ESSENCE_XAVC_SOURCE "vrel/libomek/omek_mxf_essence_xavc: "
#define OMEK_MXF_ESSENCE_DV_SOURCE "vrel/libomek/omek_mxf_essence_dv: "
#define OMEK_FREEMXFLIB_EXTENSION_SOURCE "vrel/omek/omek_freemxflib_extension: "
#define OMEK_MXF_ESSENCE_MPEG2VES_SOURCE "vrel/libomek/omek_mxf_essence_mpeg2ves: "
#define OMEK_MXF_ESSENCE_J2K_SOURCE "vrel/libomek/omek_mxf_essence_j2k: "
#define OMEK_FREEMXF_WRITER_AS02_SOURCE "vrel/omek/omek_freemxf_writer_as02_essence: "
#define OMEK_FREEMXF_WRITER_AS11_SOURCE "vrel/omek/omek_freemxf_writer_as11: "
#define OMEK_MXF_ESSENCE_TIMED_TEXT_SOURCE "vrel/libomek/omek_mxf_essence_timed_text: "
#define OMEK_FREEMXF_WRITER_TIMED_TEXT_SOURCE "vrel/omek/omek_freemxf_writer_timed_text: "

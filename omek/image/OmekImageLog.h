// Log sources of the image sequence and camera raw modules: every line is
// "<source>: <Class::operation> - <failed condition>" through GlobalOmekLog,
// the source being the file of the system that the operation belongs to.
#pragma once

#include "omek/io/OmekIoLog.h"  // OMEK_PVFS_SOURCE, shared with the core
#include "platform/qemlog/OmekLog.h"

#define OMEK_ARRIRAW_SOURCE "vrel/omek/omek_arriraw: "
#define OMEK_BLACK_SOURCE "vrel/omek/omek_black: "
#define OMEK_BMP_SOURCE "vrel/omek/omek_bmp: "
#define OMEK_CINEON_SOURCE "vrel/omek/omek_cineon: "
#define OMEK_DPX_SOURCE "vrel/omek/omek_dpx: "
#define OMEK_EXR_SOURCE "vrel/omek/omek_openexr: "
#define OMEK_GFL_SOURCE "vrel/omek/omek_gfl: "
#define OMEK_JPEG_SOURCE "vrel/omek/omek_jpeg: "
#define OMEK_PNG_SOURCE "vrel/omek/omek_png: "
#define OMEK_R3D_SOURCE "vrel/omek/omek_r3d: "
#define OMEK_RED_SOURCE "vrel/omek/omek_red: "
#define OMEK_RAW_SOURCE "vrel/omek/omek_raw: "
#define OMEK_RMF_SOURCE "vrel/omek/omek_rmf: "
#define OMEK_SGI_SOURCE "vrel/omek/omek_sgi: "
#define OMEK_STILL_SOURCE "vrel/omek/omek_still: "
#define OMEK_TGA_SOURCE "vrel/omek/omek_tga: "
#define OMEK_TIFF_SOURCE "vrel/omek/omek_tiff: "
#define OMEK_YUV_SOURCE "vrel/omek/omek_yuv: "

// A failure line of a module's source; text is a string literal.
#define OMEK_IMAGE_ERROR(source, text) GlobalOmekLog.Log(OmekLogError, __LINE__, source text)

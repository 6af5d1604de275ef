// Log sources of the media I/O core. A line is "<source>: <Class::operation>
// - <failed condition>", at mask 64 (error) with the source line as number
// or at mask 256 (trace) with a value as number; the source is the file of
// the system that the operation belongs to.
#pragma once

#include "platform/qemlog/OmekLog.h"

#define OMEK_IO_SOURCE "vrel/omek/omek_io: "
#define OMEK_IOBROKER_SOURCE "vrel/omek/omek_iobroker: "
#define OMEK_IOFACTORY_SOURCE "vrel/omek/omek_iofactory: "
#define OMEK_FILE_FORMAT_SOURCE "vrel/omek/omek_file_format: "
#define OMEK_IO_EX_PROP_SOURCE "vrel/omek/omek_io_ex_prop: "
#define OMEK_ERRORLIST_SOURCE "vrel/omek/omek_errorlist: "
#define OMEK_MANIFOLD_SOURCE "vrel/omek/omek_manifold: "
#define OMEK_TIMELINE_POSITION_SOURCE "vrel/omek/omek_timeline_position: "
#define OMEK_SOUND_PROPS_SOURCE "vrel/omek/omek_sound_props: "
#define OMEK_WRAP_SOURCE "vrel/omek/omek_wrap: "
// The toolkit module's source: its clip file names (OmekClipNames) live here.
#define OMEK_VIVEV_SOURCE "vrel/omek/omek_vivev: "
#define OMEK_CONVERT_IO_SOURCE "vrel/omek/omek_convert: "
// The byte-order conversion of the maker's extension header and the
// partitioned video store module share the source of the store module's
// file, where the system kept the conversion.
#define OMEK_PVFS_SOURCE "vrel/omek/omek_pvfs: "
// The configuration reader and the core sections log under the source of
// the GFL module, whose file held the reader in the system.
#define OMEK_CONFIG_SOURCE "vrel/omek/omek_gfl: "

// A failure line of vrel/omek/omek_io; text is a string literal.
#define OMEK_IO_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_IO_SOURCE text)
// A trace line of vrel/omek/omek_io with a value.
#define OMEK_IO_TRACE(text, value) GlobalOmekLog.Log(OmekLogTrace, (value), OMEK_IO_SOURCE text)
// A failure line of vrel/omek/omek_wrap (audio edit units).
#define OMEK_WRAP_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_WRAP_SOURCE text)

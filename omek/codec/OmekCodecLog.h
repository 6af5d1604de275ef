// Log sources of the codec modules: every line is "<source>: <Class::operation>
// - <failed condition>" through GlobalOmekLog, the source being the file of
// the system that the operation belongs to.
#pragma once

#include "platform/qemlog/OmekLog.h"

#define OMEK_AVCINTRA_SOURCE "vrel/omek/ps_avc_intra_encoder: "
#define OMEK_FFMEDIA_SOURCE "vrel/omek/omek_ffmedia: "
#define OMEK_MCMPEG_SOURCE "vrel/omek/mc_mpeg_codecs: "
#define OMEK_GOP_SOURCE "vrel/omek/omek_gop_handler: "
#define OMEK_MC_GOP_SOURCE "vrel/omek/omek_mc_gop_handler: "
#define OMEK_BUFSTRM_SOURCE "vrel/omek/mc_bufstrm: "
#define OMEK_MPEG_SOURCE "vrel/omek/omek_mpeg: "
#define OMEK_FFAVSTREAM_SOURCE "vrel/omek/ffavstream_codec: "
#define OMEK_FFMEDIA_ENCODER_SOURCE "vrel/omek/ffmedia_encoder: "
#define OMEK_FFMEDIA_DECODER_SOURCE "vrel/omek/ffmedia_decoder: "
#define OMEK_MEDIASTREAM_SOURCE "vrel/omek/omek_mediastream: "
#define OMEK_DNXHD_SOURCE "vrel/omek/omek_dnxhd: "
#define OMEK_MCDV_SOURCE "vrel/omek/mc_dv_codecs: "
#define OMEK_WMV_SOURCE "vrel/omek/omek_wmv: "

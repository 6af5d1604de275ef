// The MPEG codec SDK layer: common definitions.
//
// This folder stands in for the outside MPEG codec SDK that the MPEG-2 codec
// wrappers, the MPEG writer and reader and later the muxing, LXF/MPGX and
// MXF-toolkit modules are written against. It offers the SDK's C interface
// (plain records, bufstreams, create / init / put / done / free entry points)
// and implements it over FFmpeg 5.1 (libavcodec's mpeg1video and mpeg2video
// encoders and decoder through the send/receive API). Everything above this
// layer is the system's own code.
//
// Pieces:
//   mpeg_sdk.h        resource callback, FourCC codes, return codes
//   mpeg_bufstream.h  the bufstream record through which data moves in and out
//   mpeg_video_enc.h  the MPEG-1/2 video encoder and its 877-byte settings record
//   mpeg_video_dec.h  the MPEG-1/2 video decoder (a bufstream that takes bytes)
//   mpeg_audio_enc.h  the MPEG audio (Layer II) and PCM (LPCM, AES3) encoders
//   mpeg_mux.h        the program and transport stream multiplexer
//   mpeg_import.h     the import library: demultiplexer and decoders with
//                     frame and sample seeking
//
// Threads: the multiplexer runs one thread of its own (mpeg_mux.h); otherwise
// the layer starts none (libavcodec's slice threads aside), and every object
// is used by one thread at a time.
#pragma once

#include <cstdint>

extern "C" {

// The resource callback every SDK object is given: answers "malloc" (an
// allocator void* (*)(size_t)), "free" (void (*)(void*)) and "err_printf"
// (void (*)(const char* format, ...)); null for every other name. An object
// created without one reports its errors to the media-library log instead.
typedef void* (*mpeg_get_rc_t)(const char* name);
typedef void* (*mpeg_malloc_t)(std::size_t size);
typedef void (*mpeg_free_t)(void* block);
typedef void (*mpeg_err_printf_t)(const char* format, ...);

// Four-character codes of picture layouts, first character in the low byte.
#define MPEG_FOURCC(a, b, c, d) \
    ((std::uint32_t)(std::uint8_t)(a) | ((std::uint32_t)(std::uint8_t)(b) << 8) | \
     ((std::uint32_t)(std::uint8_t)(c) << 16) | ((std::uint32_t)(std::uint8_t)(d) << 24))
#define MPEG_FOURCC_UYVY MPEG_FOURCC('U', 'Y', 'V', 'Y')
#define MPEG_FOURCC_YUYV MPEG_FOURCC('Y', 'U', 'Y', 'V')
#define MPEG_FOURCC_BGR3 MPEG_FOURCC('B', 'G', 'R', '3')
#define MPEG_FOURCC_BGRA MPEG_FOURCC('B', 'G', 'R', 'A')
#define MPEG_FOURCC_BGR4 MPEG_FOURCC('B', 'G', 'R', '4')
#define MPEG_FOURCC_I420 MPEG_FOURCC('I', '4', '2', '0')
#define MPEG_FOURCC_YV12 MPEG_FOURCC('Y', 'V', '1', '2')

// Results of the entry points: 0 success, other values failures.
enum {
    MPEG_OK = 0,
    MPEG_ERR_FAILED = 1,       // the operation failed (the error printer says why)
    MPEG_ERR_PARAMETERS = 2,   // a null or out-of-range argument
    MPEG_ERR_SETTINGS = 3,     // settings the encoder cannot honour
    MPEG_ERR_MEMORY = 4,       // an allocation failed
    MPEG_ERR_OUTPUT = 5,       // the output bufstream refused the data
};

}  // extern "C"

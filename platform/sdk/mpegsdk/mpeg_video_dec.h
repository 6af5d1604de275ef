// The MPEG-1/2 video decoder of the MPEG codec SDK layer.
//
// The decoder is a bufstream the caller writes an elementary stream into:
// copybytes takes bytes (it may take fewer than offered: it stops right
// after the bytes that completed a picture), auxinfo carries the requests
// below, done and free close it.
//
// Pictures: the decoder splits the stream into pictures at their start codes,
// so a picture is decoded once the next picture's first start code (or a
// sequence end code) has arrived. With MPEG_DEC_SET_PICTURE_END 1 (for
// callers that hand over whole coded frames) a picture is also decoded when
// the bytes of a copybytes call end after a slice of its bottom macroblock
// row. Pictures leave in display order (an anchor picture leaves when the
// next anchor has been decoded). After a copybytes call
// the state query answers MPEG_DEC_PICTURE | MPEG_DEC_FULL_FRAME when a
// picture came out; it stays retrievable (GET_PIC, GET_PIC_PARAMSP) until a
// later copybytes call brings the next one.
//
// Headers before INIT_FRAMES_PARSER: copybytes takes every byte and reads
// the sequence header among them; the state query then answers
// MPEG_DEC_PICTURE | MPEG_DEC_SEQ_HEADER and MPEG_DEC_GET_SEQ_PARAMSP hands
// out its facts.
//
// End of stream: copybytes with a count of 0 decodes the last picture and
// lets the held ones out, one per call. A picture start code followed at once
// by another start code (an empty picture header) closes the picture before
// it and marks the end of the pictures: what follows it is ignored until the
// end of stream or INIT_FRAMES_PARSER. New bytes after an end of stream
// start a new stream.
#pragma once

#include "platform/sdk/mpegsdk/mpeg_bufstream.h"
#include "platform/sdk/mpegsdk/mpeg_sdk.h"

#include <cstdint>

extern "C" {

// Requests (auxinfo ids); the offset argument carries the value of set-up
// requests. 0 means done.
#define MPEG_DEC_SET_PICTURE_SKIP 0x10000u  // 0 decode every picture, 1 skip B, 2 only I
#define MPEG_DEC_GET_SEQ_PARAMS 0x10001u    // SEQ_Params of the last sequence header (-1 none yet)
#define MPEG_DEC_SET_THREADS 0x10002u       // most slice threads (taken at INIT_FRAMES_PARSER)
#define MPEG_DEC_GET_SEQ_PARAMSP 0x10004u   // info_ptr: SEQ_Params** set to the last sequence header's facts
#define GET_PIC_PARAMSP 0x10006u            // info_ptr: PIC_Params** set to the picture's parameters
#define GET_PIC 0x10007u                    // info_ptr: frame_tt, the picture is written there; offset:
                                            // lines of it left out at the top (see frame_tt)
#define MPEG_DEC_GET_STATE 0x10010u         // the state word as the result
#define MPEG_DEC_SET_CONCEALMENT 0x101B5u   // bits: 1 guess motion vectors, 2 deblock, 4 favour inter
#define MPEG_DEC_SET_PICTURE_END 0x101B7u   // 1: the end of a copybytes call ends a picture whose
                                            // slices reached its bottom row (framed input)
#define INIT_FRAMES_PARSER 0x10202u         // (re)starts the parser and the codec with the settings

// State word bits (MPEG_DEC_GET_STATE).
#define MPEG_DEC_PICTURE 0x1          // a picture came out of the last copybytes call
#define MPEG_DEC_ERROR 0x2            // the last copybytes call met data the codec refused
#define MPEG_DEC_SEQUENCE 0x4         // a sequence header has been seen
#define MPEG_DEC_END 0x8              // the stream has ended (no picture is held any more)
#define MPEG_DEC_SEQ_HEADER 0x100     // before INIT_FRAMES_PARSER: the last copybytes call read a sequence header
#define MPEG_DEC_DECODED 0x100000     // the picture that came out is decoded (GET_PIC delivers it)
#define MPEG_DEC_FULL_FRAME 0x400000  // the picture holds both fields

// Parameters of the picture that came out (32 bytes).
struct PIC_Params {
    std::int32_t temporal_reference;
    std::int32_t picture_coding_type;  // 1 I, 2 P, 3 B
    std::int32_t picture_structure;    // 3 frame picture
    std::int32_t top_field_first;
    std::int32_t repeat_first_field;
    std::int32_t progressive_frame;
    std::int32_t width;
    std::int32_t height;
};
static_assert(sizeof(PIC_Params) == 32, "PIC_Params is 32 bytes");

// Where GET_PIC writes the picture (64 bytes): width x height pixels of the
// four-character code (UYVY, BGRA or BGR3), stride bytes a line. A size other
// than the picture's is scaled to. With lines left out at the top (GET_PIC's
// offset), the picture is taken at width x (height + offset) and its lines
// offset to offset + height are written (a picture of height + offset lines
// in UYVY is packed straight from those lines).
struct frame_tt {
    std::int32_t width;
    std::int32_t height;
    std::uint32_t four_cc;
    std::int32_t stride;
    std::uint8_t* plane;
    std::uint8_t reserved[40];
};
static_assert(sizeof(frame_tt) == 64, "frame_tt is 64 bytes");

// The last sequence header's facts (64 bytes).
struct SEQ_Params {
    std::int32_t horizontal_size;
    std::int32_t vertical_size;
    std::int32_t aspect_ratio_information;
    std::int32_t frame_rate_code;
    std::int32_t bit_rate_value;        // units of 400 bit/s
    std::int32_t vbv_buffer_size;       // units of 16384 bits
    std::int32_t profile_and_level;     // 0 for MPEG-1
    std::int32_t chroma_format;         // 1 4:2:0, 2 4:2:2, 3 4:4:4
    std::int32_t progressive_sequence;
    std::int32_t low_delay;
    std::int32_t mpeg2;
    std::uint8_t reserved[20];
};
static_assert(sizeof(SEQ_Params) == 64, "SEQ_Params is 64 bytes");

// A new decoder, or null. get_rc may be null (errors go to the media-library log).
bufstream_tt* open_MPEGin_Video_stream(void);
bufstream_tt* open_MPEGin_Video_stream_ex(mpeg_get_rc_t get_rc);

}  // extern "C"

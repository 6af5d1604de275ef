// The bufstream: the record of operations through which the SDK's encoders
// write, and its decoder and multiplexer read, compressed data. The caller of
// the SDK implements the output side (where an encoder writes); the SDK's
// decoder is itself a bufstream that the caller writes into.
//
// Counts are in bytes. An output side offers free space, a reserve/commit
// pair that hands out pointers into its own memory, and a copy operation; an
// input side the same for reading. auxinfo carries notices and requests with
// an id and a record; 0 means handled (or ignored), -1 refused.
#pragma once

#include <cstdint>

extern "C" {

struct bufstream;
typedef struct bufstream bufstream_tt;

struct bufstream {
    // Bytes the caller may write (output side) or read (input side) now.
    std::uint32_t (*usable_bytes)(bufstream_tt* bs);
    // A pointer to count contiguous bytes, or null.
    std::uint8_t* (*request)(bufstream_tt* bs, std::uint32_t count);
    // Takes count bytes of the last request; the count taken.
    std::uint32_t (*confirm)(bufstream_tt* bs, std::uint32_t count);
    // Copies count bytes into (output side) or out of (input side) the stream;
    // the count copied.
    std::uint32_t (*copybytes)(bufstream_tt* bs, std::uint8_t* ptr, std::uint32_t count);
    // The largest chunk the stream handles in one piece.
    std::uint32_t (*chunksize)(bufstream_tt* bs);
    // A notice or request: 0 handled or ignored, -1 refused, or an index.
    int (*auxinfo)(bufstream_tt* bs, std::uint32_t offset, std::uint32_t info_id, void* info_ptr,
                   std::uint32_t info_size);
    // Ends the current output file and continues in the next one (0 or -1).
    int (*split)(bufstream_tt* bs);
    // Finishes the stream; abort set when the data is incomplete.
    void (*done)(bufstream_tt* bs, int abort);
    // Frees the record (and the state, when done has not freed it).
    void (*free)(bufstream_tt* bs);

    std::uint32_t reserved0;
    std::uint32_t reserved1;
    std::uint32_t flags;  // 1 output side, 0 input side
    std::uint32_t reserved3;
    void* state;          // the implementation's own state
};

// Notice from an encoder to its output: the bytes written since the last
// notice form one finished access unit; the record is mpeg_au_info.
#define MPEG_AUX_ACCESS_UNIT 0xF0001u

// Requests and notices of file outputs (writers, multiplexer).
#define MPEG_AUX_BYTE_COUNT 0xF0010u   // 8-byte record: bytes written to the current file
#define MPEG_AUX_FLUSH 0xF0020u        // flush the file's stream
#define MPEG_AUX_SPLIT 0xF0040u        // continue in the next numbered file
#define MPEG_AUX_SPLIT_COUNT 0xF00001u // 4-byte record: splits done so far
#define MPEG_AUX_FILE_NAME 0xF00002u   // wide text: the current file's name
// DVD-Video navigation data while writing (file outputs).
#define MPEG_AUX_NAV_START 0xF1000u
#define MPEG_AUX_NAV_VOBU 0xF2000u
#define MPEG_AUX_NAV_END_TIME 0xF4000u
#define MPEG_AUX_NAV_NO_FIXUP 0xF8000u
#define MPEG_AUX_NAV_HIGHLIGHT 0xE0020u
#define MPEG_AUX_NAV_CELL 0xE0080u
#define MPEG_AUX_NAV_AUDIO_STREAM 0xE0101u
#define MPEG_AUX_NAV_AUDIO_SYNC 0xE0102u
#define MPEG_AUX_NAV_SUBPIC_STREAM 0xE0201u
#define MPEG_AUX_NAV_SUBPIC_SYNC 0xE0202u
#define MPEG_AUX_NAV_AUDIO_ADJUST 0xE0203u

// The information record of one coded picture (32 bytes, little-endian).
struct mpeg_au_info {
    std::uint32_t length;         // the picture's byte count
    std::uint16_t picture_type;   // 1 I, 2 P, 3 B
    std::uint16_t header_flags;   // MPEG_AU_SEQUENCE_HEADER | MPEG_AU_GOP_HEADER
    std::uint8_t reserved[8];
    std::int64_t dts;             // decoding time stamp, 27 MHz
    std::int64_t pts;             // presentation time stamp, 27 MHz
};
#define MPEG_AU_SEQUENCE_HEADER 0x1
#define MPEG_AU_GOP_HEADER 0x2

static_assert(sizeof(mpeg_au_info) == 32, "the access-unit record is 32 bytes");

}  // extern "C"

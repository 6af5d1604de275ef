// The board header block of a buffer (tag 0xfeedf00d, three-letter items):
// read into a frame record and written from one.
//
// A block is little-endian 32-bit words: the tag, then items, each a tag
// word (bytes 0-2 three ASCII letters, byte 3 the payload length in bytes)
// followed by (length + 3) / 4 payload words, ended by a 0 word. A tag whose
// byte 0 has bit 7 set is an ancillary item of the board.
#pragma once

#include <cstdint>

struct qemml_path;
struct qemml_bufferinfo;
struct qemml_render;
struct qemml_frameinfo;

constexpr std::uint32_t QEMML_HEADER_TAG = 0xfeedf00du;
constexpr int QEMML_HEADER_WORDS = 1024;

// Reads the header items into the frame record: from the given header of
// headersize bytes, or without one from the board header area of the render
// entry (its header board value and size). The reader stops at the end of
// the block, at word 1024 and at the end of the buffer (headersize < 0 with
// a header: 1024 words are readable); an item whose payload would reach
// past that end is not read. The block read is remembered in the record as
// its board header. A missing or untagged block reads nothing. Returns 0.
int qemml_read_header(qemml_path* path, qemml_bufferinfo* record, qemml_render* entry, qemml_frameinfo* frame,
                      void* header, std::int32_t headersize = -1);
// Writes the frame record's items into the given header of headersize bytes
// (an application's header buffer, which gets the HSH item), or without one
// into the board header area of the render entry (with the board's items
// and the render entry's processing items): the bytes written with the
// terminating word, or 0 when no block could be had. Items that do not fit
// are left out; the block always ends with its terminating word.
int qemml_write_header(qemml_path* path, qemml_bufferinfo* record, qemml_render* entry, qemml_frameinfo* frame,
                       void* header, std::int32_t headersize);

// 16.16 fixed point of a real: floor(x * 65536 + 0.5), held to 32 bits.
std::int32_t qemml_fixed1616(double value);

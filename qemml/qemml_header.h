// The board header block of a buffer (tag 0xfeedf00d, three-letter items):
// read into a frame record and written from one.
#pragma once

#include <cstdint>

struct qemml_path;
struct qemml_bufferinfo;
struct qemml_render;
struct qemml_frameinfo;

// Reads the header items into the frame record: from the given header, or
// without one from the board header area of the render entry. 0.
int qemml_read_header(qemml_path* path, qemml_bufferinfo* record, qemml_render* entry, qemml_frameinfo* frame,
                      void* header);
// Writes the frame record's items into the given header of headersize bytes,
// or without one into the board header area of the render entry: the bytes
// written with the terminating word, or 0 when no block could be had.
int qemml_write_header(qemml_path* path, qemml_bufferinfo* record, qemml_render* entry, qemml_frameinfo* frame,
                       void* header, std::int32_t headersize);

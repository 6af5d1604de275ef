// The run-length rows of SGI image files: one encoded row of one channel
// expanded into one component of a row of the internal image (four 16-bit
// components a pixel, so the destination advances by four components).
//
// A row is a sequence of runs, each led by a count unit (a byte, or for two
// bytes a channel a big-endian word whose low byte carries the count): the
// low seven bits give n, n = 0 ends the row; bit 7 set is a literal run of
// n samples, clear a repeat run of the one sample that follows.
// One-byte samples v become v x 257; two-byte samples their value.
//
// available is the number of bytes from the row's start to the end of the
// image data block: no byte past it is read. Decoding stops after count
// pixels, at the end marker, or where the next unit would cross the end of
// the block; pixels the row does not reach keep their values. The result is
// false only in the last case (the row ran into the end of the block).
#pragma once

#include <cstdint>

bool SgiRleDecodeRow8(const unsigned char* row, std::int64_t available, std::uint16_t* destination, int count);
bool SgiRleDecodeRow16(const unsigned char* row, std::int64_t available, std::uint16_t* destination, int count);

// The byte form of SgiRleDecodeRow8 for one-byte samples: the samples
// themselves into count consecutive bytes, with the same runs and the same
// end rules. written receives the samples decoded before it stopped.
bool SgiRleDecodeBytes(const unsigned char* row, std::int64_t available, unsigned char* destination, int count,
                       int* written);

// width pixels of the internal image from rows of one-byte samples, one row
// a channel: R, G, B from planes[0..2], A from planes[3] when alpha, else
// 0xFFFF. Each sample v becomes v x 257 (both bytes v).
void SgiInterleave8(const unsigned char* const planes[4], bool alpha, std::uint16_t* out, int width);

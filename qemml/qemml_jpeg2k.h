// JPEG 2000 codestream helpers of the header parse: marker names and the
// search for the codestream inside a JP2 file, a box or a buffer.
#pragma once

#include <cstdint>

// The three-letter name of a marker code (0xff4f "SOC" and so on); "?" for
// a code that is no marker of ISO/IEC 15444-1 or ATK of 15444-2.
const char* qemml_jp2k_marker_name(int marker);

// Finds the codestream in data[0, count) from *offset: a bare codestream
// (SOC followed by SIZ) at the offset, the 'jp2c' box of a JP2 file or of a
// box list, or SOC SIZ within the next 256 positions. 1 when found (*offset
// is its first byte), 0 when not (*offset where the search stopped); 0 and
// no change without data or offset. Reads nothing outside the data; a box
// length of 0, below 8 or past the data ends the box walk.
int qemml_jp2k_locate_codestream(const std::uint8_t* data, std::int64_t count, std::int64_t* offset);

// Rows of 8-bit 4:2:2 between planes (a luma line and its two chroma lines
// of half the width) and packed UYVY, shared by the codec SDK layers: an
// SSE2 loop for each way and the plain loop it must match byte for byte.
#pragma once

#include <cstdint>

namespace planarrows {

// One line of UYVY from a luma line and its chroma lines (width / 2 samples
// each; an odd width's last pixel takes the next chroma pair's Cb only).
void PackUyvyRow(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out,
                 int width);
void PackUyvyRowPlain(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out,
                      int width);
// The other way: one UYVY line of an even width into a luma line and its
// chroma lines.
void UnpackUyvyRow(const std::uint8_t* in, std::uint8_t* luma, std::uint8_t* cb, std::uint8_t* cr, int width);
void UnpackUyvyRowPlain(const std::uint8_t* in, std::uint8_t* luma, std::uint8_t* cb, std::uint8_t* cr, int width);

}  // namespace planarrows

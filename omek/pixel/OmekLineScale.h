// Horizontal 4:3 scaling of 4:2:2 pictures between 1920 and 1440 samples a
// line (and any other pair of widths w and 3w/4), for HD material stored
// 1440 wide (HDV, XDCAM HD and EX 4:2:0, AVC-Intra 50) and shown 1920 wide.
//
// An output sample at output position k lies at input position 4k/3
// (reduction) or 3k/4 (enlargement), luma and each chroma component on its
// own, and is the linear interpolation of the two nearest input samples in
// integer arithmetic, truncated; a sample that falls on an input sample is
// copied.
//
// 8-bit lines are U Y V Y packed, one line right after the other (pitch =
// width x 2). 10-bit lines are v210: each little-endian 32-bit word holds
// three samples in bits 0-9, 10-19, 20-29; a line of w pixels takes
// ((w + 47) / 48) x 128 bytes.
//
// Widths are the wide line's width: a positive multiple of 8 (so that both
// lines hold whole pixel pairs). Other widths, null buffers and negative
// line counts are refused (false, logged).
#pragma once

#include <cstdint>

// Source lines of width pixels into destination lines of 3/4 of that.
// destination may equal source (the reduction works in place).
bool DownscaleUyvy1920To1440(std::uint8_t* destination, const std::uint8_t* source, int width, int lines);
// Source lines of 3/4 of width pixels into destination lines of width
// pixels. The buffers must not overlap. The last output samples of a line
// interpolate towards the first samples of the next line (the bytes that
// follow it); after the picture's last line its own last samples are
// repeated.
bool UpscaleUyvy1440To1920(std::uint8_t* destination, const std::uint8_t* source, int width, int lines);
// v210 source lines of width pixels into v210 lines of 3/4 of that (the
// destination pitch is that of the narrower line). destination may equal
// source.
bool DownscaleV210_1920To1440(std::uint8_t* destination, const std::uint8_t* source, int width, int lines);

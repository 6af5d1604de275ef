// Horizontal 4:3 scaling of 8-bit 4:2:2 (U Y V Y) lines between 1920 and
// 1440 pixels, for HD material stored 1440 wide (HDV, XDCAM HD) and shown
// 1920 wide. Linear interpolation, rounded; the lines are packed (pitch =
// width x 2). Widths that are not 1920 are refused (false, logged).
#pragma once

#include <cstdint>

// Every 8 source pixels become 6. destination may equal source (in place).
bool DownscaleUyvy1920To1440(std::uint8_t* destination, const std::uint8_t* source, int width, int lines);
// Every 6 source pixels (12 bytes) become 8 (16 bytes). The buffers must not
// overlap.
bool UpscaleUyvy1440To1920(std::uint8_t* destination, const std::uint8_t* source, int width, int lines);

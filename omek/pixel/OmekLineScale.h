// Horizontal 4:3 scaling of 4:2:2 lines between 1920 and 1440 pixels, for
// HD material stored 1440 wide (HDV, XDCAM HD, XAVC class 50) and shown
// 1920 wide. Linear interpolation, rounded. 8-bit lines are U Y V Y packed
// (pitch = width x 2); 10-bit lines are v210 (pitch = width / 48 x 128:
// 5120 bytes at 1920, 3840 at 1440). Widths that are not 1920 are refused
// (false, logged).
#pragma once

#include <cstdint>

// Every 8 source pixels become 6. destination may equal source (in place).
bool DownscaleUyvy1920To1440(std::uint8_t* destination, const std::uint8_t* source, int width, int lines);
// Every 6 source pixels (12 bytes) become 8 (16 bytes). The buffers must not
// overlap.
bool UpscaleUyvy1440To1920(std::uint8_t* destination, const std::uint8_t* source, int width, int lines);
// v210 lines: every 8 source pixels become 6; the buffers must not overlap.
bool DownscaleV210_1920To1440(std::uint8_t* destination, const std::uint8_t* source, int width, int lines);

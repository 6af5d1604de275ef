// The timecode text of effect values and clip options as a packed BCD
// word.
#pragma once

#include <cstdint>

// A timecode text ("10:00:00:00", "01:02", "1234") as a packed BCD word
// hours << 24 | minutes << 16 | seconds << 8 | frames.
std::uint32_t TimecodeTextToBcd(const char* text);

// The media library's 32-bit BCD timecode word, packed and unpacked, and the
// digit helpers of timecode text parsers. Stateless; any thread may call them.
//
// Word layout: bits 0-3 frame units, 4-5 frame tens, 6 drop-frame flag,
// 8-11 second units, 12-14 second tens, 15 field flag at 60 fps, 16-19 minute
// units, 20-22 minute tens, 24-27 hour units, 28-29 hour tens, 31 field flag
// at 50 fps. 0xFFFFFFFF means no timecode.
#pragma once

#include <cstdint>

// Packs the units and tens digits of each number and the drop flag (bit 6).
// Sets no field flag and checks no range.
int EncodeBcdTimecode(int hours, int minutes, int seconds, int frames, bool drop);

// Unpacks word at frameRate. Above 30 fps the stored frame digits count
// frame pairs (or triples, quadruples) and the field flags add the odd frame;
// the drop flag is reported only for the drop-frame rates (29.97, 59.94,
// 89.91, 119.88). A frame number at or above the rate is held at the last
// frame. False for the unset word or a rate of 0 or less.
bool DecodeBcdTimecode(int* hours, int* minutes, int* seconds, int* frames, bool* drop, std::uint32_t word,
                       double frameRate);

// value = value * 16 + digit for '0'..'9' (true); any other character leaves
// value alone (false).
bool AppendBcdDigit(int& value, char c);

// 1 when c is not 0 and occurs in text, else 0.
int IsCharInSet(const char* text, char c);

// The MPEG user-data collection of the ancillary-data tools: captions, active
// format description and bar data of one MPEG-2 picture. The rest of the
// tools (extension-header writing) belongs to the container module; this
// part lives here because the MPEG-2 header scanner below the container
// module uses it.
#pragma once

#include <cstdint>

// The user-data record of one picture (292 bytes). Callers clear the three
// lengths and the first caption byte before the first block.
struct OmekMpegUserData {
    std::int32_t captionLength;
    std::int32_t afdLength;
    std::int32_t barLength;
    std::uint8_t caption[256];
    std::uint8_t afd[8];
    std::uint8_t bar[16];
};
static_assert(sizeof(OmekMpegUserData) == 292, "the user-data record is 292 bytes");

namespace OmekAncTools {

// Stores one user-data block (the bytes after the user_data start code):
// ATSC A/53 "GA94" captions (type 3, at most 256 bytes) unless the caption
// area already holds a block at least as long that does not begin with the
// byte 3; SCTE 20 captions (a block beginning with 3) when the area is empty
// or holds a shorter block that also began with 3; a "DTG1" block as the
// active format description; "GA94" bar data (type 6, at most 16 bytes) when
// longer than what the bar area holds.
void CollectMpegUserData(int length, const std::uint8_t* data, OmekMpegUserData* record);

}  // namespace OmekAncTools

// Helpers shared by the encoder and the decoder of the SDK layer (not part
// of its interface).
#pragma once

#include "platform/ffscale/PlanarRows.h"
#include "platform/sdk/mpegsdk/mpeg_sdk.h"

#include <cstddef>
#include <cstdint>

namespace mpegsdk {

// Reports an error text of an SDK object: through the err_printf of its
// resource callback, else to the media-library log (type 256).
void Report(mpeg_get_rc_t getRc, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Position of the next start code prefix 00 00 01 at or after from whose
// value byte lies inside the data; size when there is none.
std::size_t NextStartCode(const std::uint8_t* data, std::size_t size, std::size_t from);

// Facts of one coded picture, read from its headers.
struct PictureFacts {
    bool sequenceHeader = false;
    bool gopHeader = false;
    bool picture = false;
    int temporalReference = -1;
    int pictureType = 0;           // 1 I, 2 P, 3 B
    std::size_t firstSlice = 0;    // offset of the first slice start code (size when none)
    int topFieldFirst = 0;
    int repeatFirstField = 0;
    int pictureStructure = 3;
    int progressiveFrame = 1;
};
PictureFacts ScanPicture(const std::uint8_t* data, std::size_t size);

// Rows of 4:2:2 between planes and UYVY (platform/ffscale/PlanarRows.h).
using planarrows::PackUyvyRow;
using planarrows::PackUyvyRowPlain;
using planarrows::UnpackUyvyRow;
using planarrows::UnpackUyvyRowPlain;

// Frame rate of a frame_rate_code as a fraction; false for codes outside 1..8.
bool FrameRateOfCode(int code, int* numerator, int* denominator);

// Frame rate of a video settings record as a fraction: the frame_rate_code
// when it is 1..8; with code 0 the exact rate of the frame_rate field, which
// MPEG-2 carries as a code times the frame rate extension (n + 1) / (d + 1),
// n 0..3, d 0..31. False when the record's rate cannot be coded that way
// (MPEG-1 has no extension).
bool VideoFrameRate(int frameRateCode, double frameRate, bool mpeg1, int* numerator, int* denominator);

}  // namespace mpegsdk

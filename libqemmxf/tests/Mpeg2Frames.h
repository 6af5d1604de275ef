// MPEG-2 video frames from libavcodec: the picture essence the writer
// tests feed.
#pragma once

#include <cstdint>
#include <vector>

namespace mxftest {

// count frames of 352 x 288 at 25 frames per second, I and P frames only
// (coded in display order), each a complete picture with sequence header
// on the I frames; empty when the encoder is not there.
std::vector<std::vector<std::uint8_t>> EncodeMpeg2Frames(int count);

} // namespace mxftest

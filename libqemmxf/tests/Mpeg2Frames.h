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

// Picture essence of other codecs at 25 frames per second, each frame a
// complete coded picture; empty when the encoder is not there.
enum class TestCodec { Dv, D10, H264 };
std::vector<std::vector<std::uint8_t>> EncodeFrames(TestCodec codec, int count, int& width, int& height);

} // namespace mxftest

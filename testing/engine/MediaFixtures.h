// Media made in the test: MPEG-2 video and MPEG audio access units encoded
// with libavcodec, and raw 8-bit Y'CbCr 4:2:2 pictures. Every picture is a
// flat grey whose luma tells its display index (FixtureLuma), so that a
// decoded picture can be matched to the picture it came from.
#pragma once

#include <cstdint>
#include <vector>

namespace qemtest {

// The luma of the picture with display index n (16..235).
int FixtureLuma(int n);

struct EncodedPicture {
    std::vector<std::uint8_t> data;  // one access unit: one picture (the first with the sequence header)
    int displayIndex = 0;
    char type = '?';  // 'I', 'P' or 'B'
};

// `count` pictures of width x height at 25 frames per second, in coding order,
// with a GOP of gop pictures and up to bFrames B-pictures between references.
std::vector<EncodedPicture> EncodeMpeg2Video(int width, int height, int count, int gop = 12, int bFrames = 2);

// `count` MPEG-1 layer II audio frames (1152 sample frames each) of a sine
// tone at the given rate and channel count.
std::vector<std::vector<std::uint8_t>> EncodeMpegAudio(int sampleRate, int channels, int count);

// One raw picture, Cb Y Cr Y bytes, with the luma of display index n.
std::vector<std::uint8_t> MakeUyvyPicture(int width, int height, int n);

}  // namespace qemtest

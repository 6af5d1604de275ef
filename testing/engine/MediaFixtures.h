// Media made in the test: MPEG-2 video and MPEG audio access units encoded
// with libavcodec, and raw 8-bit Y'CbCr 4:2:2 pictures. The plain pictures
// are a flat grey whose luma tells their display index (FixtureLuma), so
// that a decoded picture can be matched to the picture it came from. The
// test pattern (PatternColour) has four coloured quadrants above a strip in
// which a white block moves with the picture number, so that a picture on
// screen shows whether all of it arrived, in place, and moving.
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

// A Y'CbCr 8-bit colour (studio range).
struct YCbCr {
    std::uint8_t y, cb, cr;
};
// The colour of quadrant q (0 top left, 1 top right, 2 bottom left, 3
// bottom right) of test pattern variant v: the four colours turn one
// quadrant further with each variant.
YCbCr PatternColour(int variant, int quadrant);
// Where the quadrants end: they fill the picture above 7/8 of its height,
// split at half its width and at 7/16 of its height; the strip below holds
// the moving block (width/16 wide, at x = (n * width / 50) mod width).
// A point well inside quadrant q as fractions of the picture's width and
// height.
void PatternProbe(int quadrant, double& x, double& y);
// The same pattern as MPEG-2 pictures (coding order, as EncodeMpeg2Video).
std::vector<EncodedPicture> EncodeMpeg2Pattern(int width, int height, int count, int variant = 0, int gop = 12,
                                               int bFrames = 2);
// One raw picture of the test pattern, Cb Y Cr Y bytes.
std::vector<std::uint8_t> MakeUyvyPattern(int width, int height, int n, int variant = 0);

// The moving picture: the pattern's four colours (variant 0) as an ident
// block in the top left corner (a quarter of the width and of the height,
// 2 x 2 as the quadrants), and around it a scene that moves with the
// picture number n: stripes of soft colour drifting diagonally (their slope
// and hues follow the variant), a white disc circling the centre once every
// 50 pictures and a white bar sweeping along the bottom eighth. Detail
// everywhere, so that a decoder works as on real pictures.
// MPEG-2 at about 0.6 bits a pixel (6 Mbit/s at 720 x 576 and 25 frames a
// second), in coding order.
// With first, the pictures first .. first + count - 1 (display indexes from
// first), their own closed run that starts with a sequence header and an
// I-picture: runs made apart (on threads of their own) follow one another
// in a stream.
std::vector<EncodedPicture> EncodeMpeg2Moving(int width, int height, int count, int variant = 0, int gop = 12,
                                              int bFrames = 2, int first = 0);
std::vector<std::uint8_t> MakeUyvyMoving(int width, int height, int n, int variant = 0);
// A point well inside the ident block's square q, as fractions of the
// picture's width and height.
void MovingProbe(int quadrant, double& x, double& y);

// `count` MPEG-1 layer II audio frames (1152 sample frames each) of a sine
// tone at the given rate and channel count.
std::vector<std::vector<std::uint8_t>> EncodeMpegAudio(int sampleRate, int channels, int count,
                                                       double frequency = 1000.0);

// One raw picture, Cb Y Cr Y bytes, with the luma of display index n.
std::vector<std::uint8_t> MakeUyvyPicture(int width, int height, int n);

}  // namespace qemtest

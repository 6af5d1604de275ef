// The JPEG 2000 unit of the simulated render coprocessor: codestreams
// decoded and encoded with OpenJPEG, and pictures read from and written to
// board or host memory in the layout of a render image's video mode word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qemboard {
namespace sim {

// One component of a picture: its size, its subsampling against the
// picture's grid, its precision and its samples, row by row.
struct PictureComponent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t dx = 1;
    std::uint32_t dy = 1;
    int precision = 0;
    bool isSigned = false;
    std::vector<std::int32_t> samples;
};
using Picture = std::vector<PictureComponent>;

// Decodes a codestream (J2K, or a JP2 file) with `discard` resolution levels
// left out; false (why set) when OpenJPEG cannot.
bool DecodePicture(const std::uint8_t* codestream, std::size_t size, int discard, Picture& out, std::string& why);

// Encodes a picture of three components reversibly (5/3 wavelet, one
// quality layer, `levels` decomposition levels, 64 x 32 code-blocks).
bool EncodePicture(const Picture& picture, int levels, std::vector<std::uint8_t>& codestream, std::string& why);

// The picture layouts of the board's JPEG 2000 unit, from the video mode
// word: the colour field (bits 16 to 20) 0x0b and 0x06 (three samples per
// pixel in component order), 0x04 and 0x18 (the same reversed), 0x00
// (4:2:2, Cb Y Cr Y) and the raw Bayer fields 0x14, 0x1b, 0x1c and 0x1d
// (one sample per pixel, the mosaic as it stands); the storage field (mask
// 0x3b000000) 0x00000000 (8 bits), 0x08000000 (12 bits, two samples in
// three bytes, most significant bit first), 0x09000000 (16-bit
// little-endian words), 0x0a000000 (16-bit big-endian words) and the 10-bit
// fields, three samples in a 32-bit word:
//   0x02000000, 0x20000000  first sample in bits 0-9, then 10-19, 20-29
//   0x29000000, 0x28000000  first sample in bits 2-11, then 12-21, 22-31
//   0x23000000, 0x2a000000  first sample in bits 20-29, then 10-19, 0-9
//   0x0b000000, 0x03000000  first sample in bits 22-31, then 12-21, 2-11
//   0x01000000              the upper 8 bits of the three samples in bytes
//                           0 to 2, their two low bits in byte 3 (bits 0-1,
//                           2-3, 4-5)
// (the first of each pair a little-endian word, the second big-endian). Bit
// 30 set stores the two fields of a picture line by line in one frame,
// clear one field after the other; bit 31 stores the lines bottom to top.
// Lines take the samples' bytes rounded up to 4; a 10-bit line's last word
// holds the samples left over from the front, the rest 0.
struct PictureLayout {
    bool yuv422 = false;
    bool reversed = false;
    // One sample per pixel: a raw Bayer mosaic.
    bool mosaic = false;
    int bits = 0;
    bool bigEndian = false;
    // 10 bits: the bit positions of the samples in their word (the first
    // sample's lowest bit, then the step to the next one, which is negative
    // when the first sample sits at the top), or the board's own pattern.
    int firstShift = 0;
    int shiftStep = 0;
    bool splitLowBits = false;
    bool frames = false;
    bool bottomUp = false;
};
bool LayoutOf(std::uint32_t mode, PictureLayout& layout);
std::uint64_t LineBytes(const PictureLayout& layout, std::uint32_t width);

// Where a picture lies: its first byte, the bytes it may take, its pitch
// (0: the layout's line bytes) and its video mode word.
struct PictureArea {
    std::uint8_t* data = nullptr;
    std::uint64_t bytes = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pitch = 0;
    std::uint32_t mode = 0;
};

// Writes one picture, or the two fields of one, into the area in its
// layout; samples are scaled to the layout's bits. A mosaic layout takes
// pictures of one component. False (why set) when the layout is not one of
// the board's, the pictures do not fit it or the area is too small;
// nothing is written then. With written, it tells how many bytes from the
// area's start the pictures cover (their lines at the pitch).
bool WritePictures(const std::vector<Picture>& fields, const PictureArea& area, std::string& why,
                   std::uint64_t* written = nullptr);

// Reads the area's picture of width x height into three components of the
// layout's bits (4:2:2: Y, Cb, Cr with half-width chroma), or into one for
// a mosaic layout. False (why set) as for WritePictures.
bool ReadPicture(const PictureArea& area, Picture& out, std::string& why);

// The mosaic of a Bayer codestream (four components of one size): twice
// its width and height, component 0 on the even lines at the even columns,
// component 2 on the even lines at the odd ones, component 1 on the odd
// lines at the even columns and component 3 on the odd lines at the odd
// ones, samples scaled to 16 bits. False (why set) for another picture.
bool BayerMosaic(const Picture& decoded, PictureComponent& mosaic, std::string& why);

// The two steps the host's raw decode takes after it: the green sites
// (odd columns of even lines, even columns of odd lines) restored from
// their four neighbours (mirrored at the borders), then every sample
// squared (s * s >> 16). Both work on 16-bit samples.
void RestoreGreen(PictureComponent& mosaic);
// A component's samples scaled to unsigned samples of the given bits.
void ToBits(PictureComponent& component, int bits);
void Square(PictureComponent& mosaic);

// Demosaics a 16-bit mosaic (red on the even lines at the even columns,
// blue on the odd lines at the odd columns, green between) into three
// components R, G and B of its size: each site keeps its own sample, the
// two missing colours are the means of the nearest sites of that colour
// (neighbours mirrored at the borders). False (why set) below 2 x 2.
bool Demosaic(const PictureComponent& mosaic, Picture& rgb, std::string& why);

// The encoder parameters that the board keeps from request 123: the
// decomposition levels, the code-block size, the bit depth of the coded
// samples and the quantisation step records (exponent << 11 | mantissa) in
// codestream order: the lowest band first, then HL, LH and HH of each level
// from the coarsest.
struct RawEncodeParams {
    int levels = 0;
    int blockWidth = 0;
    int blockHeight = 0;
    int bitDepth = 0;
    int guardBits = 1;
    std::vector<std::uint32_t> steps;
};

// Codes a picture of three components of one size (RGB) or of 4:2:2 (Y,
// Cb, Cr with half-width chroma) as the raw form of the board's encodes:
// per component a control stream (one header word per code-block, with the
// component, and its coding passes' lengths and slopes, big-endian) and a
// code-byte stream (a header word, then the code-blocks' bytes, each padded
// to 4). RGB goes through the irreversible colour transform; then L levels
// of the 9/7 wavelet, quantisation by the steps and the block coder; blocks
// come subband by subband, from the lowest band, row by row. streams[c] is
// the control stream of component c, streams[3 + c] its code bytes.
bool EncodeRaw2K(const Picture& picture, const RawEncodeParams& params, std::vector<std::uint8_t> streams[6],
                 std::string& why);

// The same coding in the "RAW4K" form of pictures wider than 2048 (three
// components of one size): the blocks of every resolution but the highest
// go to channel 0 with their level less one in the header, those of the
// highest resolution's HL, LH and HH bands to channels 1, 2 and 3, where
// each header carries the block's column modulo 3 as its position group
// (bits 21-22). streams[4 * c + channel] is the control stream of component
// c in that channel, streams[4 * (3 + c) + channel] its code bytes. The
// params' guard bits are those of the form (2).
bool EncodeRaw4K(const Picture& picture, const RawEncodeParams& params, std::vector<std::uint8_t> streams[24],
                 std::string& why);

// The same coding in the "INTOP" form of the Pelka3 board: one stream of
// packets (a 32-bit key, a length in words, the words; host byte order):
// the image info, four control packets per code-block (its bit-planes and
// each pass's length and distortion), their end, and the code bytes in
// data packets of 128 bytes.
bool EncodeIntop(const Picture& picture, const RawEncodeParams& params, std::vector<std::uint8_t>& stream,
                 std::string& why);

} // namespace sim
} // namespace qemboard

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
// pixel in component order), 0x04 and 0x18 (the same reversed) and 0x00
// (4:2:2, Cb Y Cr Y); the storage field (mask 0x3b000000) 0x00000000
// (8 bits), 0x08000000 (12 bits, two samples in three bytes, most
// significant bit first), 0x09000000 (16-bit little-endian words) and
// 0x0a000000 (16-bit big-endian words); bit 30 set stores the two fields of
// a picture line by line in one frame, clear one field after the other;
// bit 31 stores the lines bottom to top. Lines take the samples' bytes
// rounded up to 4.
struct PictureLayout {
    bool yuv422 = false;
    bool reversed = false;
    int bits = 0;
    bool bigEndian = false;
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
// layout; samples are scaled to the layout's bits. False (why set) when the
// layout is not one of the board's, the pictures do not fit it or the area
// is too small; nothing is written then.
bool WritePictures(const std::vector<Picture>& fields, const PictureArea& area, std::string& why);

// Reads the area's picture of width x height into three components of the
// layout's bits (4:2:2: Y, Cb, Cr with half-width chroma). False (why set)
// as for WritePictures.
bool ReadPicture(const PictureArea& area, Picture& out, std::string& why);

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

// The same coding in the "INTOP" form of the Pelka3 board: one stream of
// packets (a 32-bit key, a length in words, the words; host byte order):
// the image info, four control packets per code-block (its bit-planes and
// each pass's length and distortion), their end, and the code bytes in
// data packets of 128 bytes.
bool EncodeIntop(const Picture& picture, const RawEncodeParams& params, std::vector<std::uint8_t>& stream,
                 std::string& why);

} // namespace sim
} // namespace qemboard

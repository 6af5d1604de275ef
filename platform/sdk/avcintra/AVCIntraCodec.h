// The AVC-Intra encoder and decoder libraries: single frames of the AVC-Intra
// classes 50, 100 and 200 coded from and decoded to packed 4:2:2 pictures,
// implemented over x264's AVC-Intra mode and FFmpeg's H.264 decoder.
//
// Format codes name the class, raster and rate of a stream:
//   class 50 (coded 1440 or 960 samples a line, 4:2:0):
//     1 1080i59.94, 2 1080i50, 3 1080p29.97, 4 1080p25, 8 720p59.94,
//     9 720p50, 256 720p23.98, 257 720p25, 258 720p29.97, 259 1080p23.98,
//     266 1080p50, 267 1080p59.94;
//   class 100 (4:2:2): 33 1080i59.94, 34 1080i50, 35 1080p29.97, 36 1080p25,
//     40 720p59.94, 41 720p50, 260 720p23.98, 261 720p25, 262 720p29.97,
//     263 1080p23.98, 270 1080p50, 271 1080p59.94;
//   class 200 (4:2:2): 65 1080i59.94, 66 1080i50, 67 1080p29.97,
//     68 1080p25, 72 720p59.94, 73 720p50, 272 720p23.98, 273 720p25,
//     274 720p29.97, 277 1080p23.98, 278 1080p50, 279 1080p59.94.
// Combinations that x264 cannot code fail when the encoder opens.
//
// Every coded frame is preceded in the stream by a 512-byte parameter-set
// block (sequence and picture parameter sets, zero padded). The encoder
// gives the block once (AVCIntraGetParameterSet) and the frames without
// it; AVCIntraGetStype reads a stream's type from a block at the start of
// the data it is given.
//
// Picture layouts, by input or output format code:
//   2  10-bit 4:2:2 packed as v210 (lines of ((w + 47) / 48) * 128 bytes)
//   1  10-bit 4:2:2 in 16-bit little-endian words, Cb Y'0 Cr Y'1 per pair,
//      values shifted left by 6 (4 bytes a pixel)
//   0  8-bit 4:2:2 as Cb Y'0 Cr Y'1 (decoding only)
// Class-50 pictures are given and returned at the full raster width (1920
// or 1280); the encoder also takes them at the coded width when its
// full-width flag is clear.
#pragma once

#include <cstdint>

struct AVCIntraEncoderState;
struct AVCIntraDecoderState;
using AVCIntraEncoderHandle = AVCIntraEncoderState*;
using AVCIntraDecoderHandle = AVCIntraDecoderState*;

extern "C" {

// Encoder: a handle per format code, null when the code is unknown or the
// coder cannot be set up. The other calls return 0 on success.
AVCIntraEncoderHandle AVCIntraOpenEncoder(int formatCode);
// Bytes of one coded frame (without the parameter-set block).
int AVCIntraGetStreamSize(AVCIntraEncoderHandle handle, int* bytes);
// The 512-byte parameter-set block.
int AVCIntraGetParameterSet(AVCIntraEncoderHandle handle, std::uint8_t* block);
// Codes one picture into the stream size bytes at output. inputFormat is 2
// or 1; fullWidth selects full-raster class-50 input.
int AVCIntraEncodeAFrame(AVCIntraEncoderHandle handle, const std::uint8_t* input, std::uint8_t* output,
                         std::uint32_t frameNumber, int inputFormat, int fullWidth);
void AVCIntraCloseEncoder(AVCIntraEncoderHandle handle);

// Decoder. AVCIntraGetStype reads the parameter-set block at the start of
// data (at most 512 bytes are read) and gives the stream's format code; 0
// on success.
int AVCIntraGetStype(const std::uint8_t* data, int* streamType);
// Null on failure.
AVCIntraDecoderHandle AVCIntraOpenDecoder(int streamType, int threads);
int AVCIntraSetHorizontalFilter(AVCIntraDecoderHandle handle, int on);
int AVCIntraGetPictureWidth(AVCIntraDecoderHandle handle, int* width);
int AVCIntraGetPictureHeight(AVCIntraDecoderHandle handle, int* height);
// Only the stream's own raster is accepted; 0 on success.
int AVCIntraSetPictureSize(AVCIntraDecoderHandle handle, int width, int height);
int AVCIntraGetCodedFrameSize(AVCIntraDecoderHandle handle, int* bytes);
// Bytes of one decoded picture in the output format (0 when the format and
// bit depth do not match: 10 bits for codes 2 and 1, 8 for code 0).
int AVCIntraGetOutputBufferSize(AVCIntraDecoderHandle handle, int outputFormat, int bitDepth);
// Decodes one coded frame of the coded frame size, with or without its
// parameter-set block in front (a frame without it decodes once the handle
// has seen the block); 1 on failure, 0 on success.
int AVCIntraDecodeAFrame(AVCIntraDecoderHandle handle, const std::uint8_t* input, std::uint8_t* output,
                         int outputFormat, int bitDepth);
void AVCIntraCloseDecoder(AVCIntraDecoderHandle handle);

}  // extern "C"

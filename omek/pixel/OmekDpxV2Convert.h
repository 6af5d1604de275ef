// The second-generation DPX pixel types: samples in 32-bit words, either in
// the file's own byte order ("Le": samples in stream order, byte by byte) or
// with the bytes of every word reversed ("Be": the word is big-endian, so the
// first sample of a word sits in its last byte). Y'CbCr 4:2:2 and 4:4:4 at 8
// and 10 bits, RGB (B, G, R per pixel) at 8 and 12 bits. The clip base class
// offers them as its static members of the same names
// (OmekIo::ImportDpxV2Yuv8Be ...), whose log lines they carry.
//
// Importers take (out, outSize, in, inSize, inPitch, width, height, bottomUp,
// standard, range), exporters (out, written, outSize, outPitch, in, inSize,
// width, height, bottomUp, standard, range); the RGB members take no
// standard and range. Any thread may call them.
#pragma once

namespace OmekCsc {

// 4:2:2 8-bit: Cb, Y'0, Cr, Y'1 per pair, one byte each; chroma interpolated
// on import (rows through the row workers below), filtered on export.
bool ImportDpxV2Yuv8Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                       bool bottomUp, int standard, int range);
bool ImportDpxV2Yuv8Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                       bool bottomUp, int standard, int range);
bool ExportDpxV2Yuv8Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                       int height, bool bottomUp, int standard, int range);
bool ExportDpxV2Yuv8Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                       int height, bool bottomUp, int standard, int range);
// 4:2:2 10-bit: three samples per word in bits 2-11, 12-21, 22-31; chroma
// not interpolated on import, filtered on export.
bool ImportDpxV2Yuv10Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                        bool bottomUp, int standard, int range);
bool ImportDpxV2Yuv10Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                        bool bottomUp, int standard, int range);
bool ExportDpxV2Yuv10Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                        int height, bool bottomUp, int standard, int range);
bool ExportDpxV2Yuv10Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                        int height, bool bottomUp, int standard, int range);
// 4:4:4 8-bit: Cb, Y', Cr per pixel, one byte each.
bool ImportDpxV2Yuv444_8Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                           bool bottomUp, int standard, int range);
bool ImportDpxV2Yuv444_8Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                           bool bottomUp, int standard, int range);
bool ExportDpxV2Yuv444_8Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                           int height, bool bottomUp, int standard, int range);
bool ExportDpxV2Yuv444_8Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                           int height, bool bottomUp, int standard, int range);
// 4:4:4 10-bit: one word per pixel, Cb in bits 2-11, Y' 12-21, Cr 22-31.
bool ImportDpxV2Yuv444_10Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                            bool bottomUp, int standard, int range);
bool ImportDpxV2Yuv444_10Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                            bool bottomUp, int standard, int range);
bool ExportDpxV2Yuv444_10Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                            int height, bool bottomUp, int standard, int range);
bool ExportDpxV2Yuv444_10Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                            int height, bool bottomUp, int standard, int range);
// RGB 8-bit: B, G, R per pixel, one byte each.
bool ImportDpxV2Rgb8Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                       bool bottomUp);
bool ImportDpxV2Rgb8Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                       bool bottomUp);
bool ExportDpxV2Rgb8Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                       int height, bool bottomUp);
bool ExportDpxV2Rgb8Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                       int height, bool bottomUp);
// RGB 12-bit: B, G, R per pixel as one bit stream of 12-bit samples filling
// each word from bit 0 upwards; (36 x width + 31) / 32 words per row.
bool ImportDpxV2Rgb12Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                        bool bottomUp);
bool ImportDpxV2Rgb12Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                        bool bottomUp);
bool ExportDpxV2Rgb12Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                        int height, bool bottomUp);
bool ExportDpxV2Rgb12Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                        int height, bool bottomUp);

// Reverses the bytes of count 32-bit words in place.
bool Swap32(void* words, int count);
// The same over rows of wordsPerRow words, pitch bytes apart: one pass when
// the rows have no gaps.
bool Swap32(void* words, int pitch, int wordsPerRow, int rows);

} // namespace OmekCsc

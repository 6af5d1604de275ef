// The RGB and monochrome converters of more than 8 bits a sample: 10-bit
// word packings (Cineon, first- and second-generation DPX), the legacy board
// layout, 12-bit nibble streams and DPX 12-bit words, 16-bit samples of
// either byte order, 16-bit planar RGB and 32-bit float. The clip base class
// offers them as its static members of the same names (OmekIo::ImportRgb16
// ...), which the log lines carry.
//
// The argument contract is that of OmekPixelConvert.h: imports (out, outSize,
// in, inSize, pitch, width, height, bottomUp), exports (out, written, outSize,
// pitch, in, inSize, width, height, bottomUp), the monochrome exports with
// the colour matrix and range behind. A 10-bit sample v enters the internal
// image as v << 6, a 12-bit one as v << 4; exports take the top bits. Names
// ending in Swap (or Be) store big-endian samples or words, the others
// little-endian ones. Any thread may call them.
#pragma once

namespace OmekPixelConvert {

// One stored pixel per 32-bit word: Cineon R G B (bits 31-22, 21-12, 11-2),
// Cineon B G R, first-generation DPX R G B (29-20, 19-10, 9-0).
bool ImportCineonRgb10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp);
bool ImportCineonRgb10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                       bool bottomUp);
bool ImportCineonBgr10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp);
bool ImportDpxRgb10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                      bool bottomUp);
// The legacy layout: bits 9-2 of three components in bytes 0-2, their bits
// 1-0 in byte 3.
bool ImportRgb10QemOld(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                       bool bottomUp);
bool ImportBgr10QemOld(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                       bool bottomUp);
// Three monochrome pixels per 32-bit word.
bool ImportCineonMono10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                          bool bottomUp);
bool ImportCineonMono10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                          bool bottomUp);
bool ImportDpxMono10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                       bool bottomUp);
bool ImportDpxMono10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                       bool bottomUp);
bool ImportDpxV2Mono10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp);
bool ImportDpxV2Mono10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp);
// The whole frame as one stream of width x height samples, three per word,
// without a break at row ends; pitch is not used.
bool ImportDpxV2Mono10BeNoLb(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                             bool bottomUp);
bool ImportDpxV2Mono10LeNoLb(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                             bool bottomUp);
// 12-bit samples, two in three bytes; 12-bit R G B packed into big-endian
// 32-bit words (eight pixels in nine words); 12 bits in the top of big-endian
// 16-bit words.
bool ImportMono12Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                    bool bottomUp);
bool ImportRgb12(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp);
bool ImportRgba12(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp);
bool ImportDpxRgb12Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                      bool bottomUp);
bool ImportCineonRgb12P3Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                           bool bottomUp);
// 16-bit Y, R G B, R G B A, A R G B.
bool ImportMono16(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp);
bool ImportMono16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                      bool bottomUp);
bool ImportRgb16(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp);
bool ImportRgb16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                     bool bottomUp);
// out == in with bottomUp false and pitch 8 x width: already in place.
bool ImportRgba16(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp);
bool ImportRgba16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                      bool bottomUp);
bool ImportArgb16(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp);
bool ImportArgb16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                      bool bottomUp);
// Three blocks R, G, B of height rows of pitch / 3 bytes each.
bool ImportRgb16Planar(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                       bool bottomUp);
// 32-bit float R G B and R G B A: below 0 gives 0, 1 and above (and NaN)
// give 65535.
bool ImportRgb32f(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp);
bool ImportRgb32fSwap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                      bool bottomUp);
bool ImportRgba32f(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp);
bool ImportRgba32fSwap(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                       bool bottomUp);

bool ExportCineonRgb10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp);
bool ExportCineonRgb10(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                       int height, bool bottomUp);
// Luma of each pixel with the coefficients of (matrix, range).
bool ExportDpxMono10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                       int height, bool bottomUp, int matrix, int range);
bool ExportDpxMono10Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                       int height, bool bottomUp, int matrix, int range);
bool ExportDpxV2Mono10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp, int matrix, int range);
bool ExportDpxV2Mono10Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp, int matrix, int range);
bool ExportMono12Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                    bool bottomUp, int matrix, int range);
bool ExportMono16(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                  bool bottomUp, int matrix, int range);
bool ExportMono16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                      int height, bool bottomUp, int matrix, int range);
bool ExportRgb12(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                 bool bottomUp);
bool ExportRgba12(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                  bool bottomUp);
bool ExportDpxRgb12Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                      int height, bool bottomUp);
bool ExportRgb16(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                 bool bottomUp);
bool ExportRgb16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                     bool bottomUp);
bool ExportRgba16(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                  bool bottomUp);
bool ExportRgba16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                      int height, bool bottomUp);
bool ExportArgb16(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                  bool bottomUp);
bool ExportArgb16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                      int height, bool bottomUp);
// component / 65535 as little-endian floats; the big-endian forms always
// fail ("unsupported byte order for output format").
bool ExportRgb32f(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                  bool bottomUp);
bool ExportRgba32f(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                   bool bottomUp);
bool ExportRgb32fBe(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                    bool bottomUp);
bool ExportRgba32fBe(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                     bool bottomUp);

// A planar 16-bit frame (block pitch pitchIn / 3) into interleaved R G B rows
// of exactly 6 x width bytes.
bool Rgb16Planar_To_Rgb16(char* out, int outSize, int pitchOut, const char* in, int inSize, int pitchIn, int width,
                          int height, bool bottomUp);

} // namespace OmekPixelConvert

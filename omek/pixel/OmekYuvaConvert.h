// Y'CbCr 4:2:2:4 (with alpha) at 8, 10 and 16 bits, Cineon-packed 10-bit
// RGBA, and the 16-bit big-endian 4:2:2 import and unfiltered export that
// take the colour standard and range as arguments. The clip base class offers
// them as its static members of the same names (OmekIo::ImportYuva8 ...),
// whose log lines they carry.
//
// Importers take (out, outSize, in, inSize, inPitch, width, height, bottomUp,
// standard, range), exporters (out, written, outSize, outPitch, in, inSize,
// width, height, bottomUp, standard, range); the Cineon RGBA pair takes no
// standard and range. Both pixels of a pair take the pair's chroma on import;
// exports take the even pixel's chroma. Alpha of the 4:2:2:4 layouts is coded
// like luma (the coefficient record's alpha offset and scale). Any thread may
// call them.
#pragma once

namespace OmekCsc {

// 16-bit big-endian Cb Y'0 Cr Y'1.
bool ImportYuv16Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                   bool bottomUp, int standard, int range);
// Six-digit coefficients, no chroma filter; bottomUp is refused. Rows follow
// one another at 4 x width bytes (outPitch only in the size check), written
// is 4 x width x height.
bool ExportYuv16Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                   int height, bool bottomUp, int standard, int range);

// Cb Y'0 A0 Cr Y'1 A1: bytes; 16-bit little-endian (ImportYuva16,
// ExportYuva16) or big-endian (Swap).
bool ImportYuva8(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height, bool bottomUp,
                 int standard, int range);
bool ExportYuva8(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width, int height,
                 bool bottomUp, int standard, int range);
bool ImportYuva16(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height, bool bottomUp,
                  int standard, int range);
bool ImportYuva16Swap(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                      bool bottomUp, int standard, int range);
bool ExportYuva16(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width, int height,
                  bool bottomUp, int standard, int range);
bool ExportYuva16Swap(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                      int height, bool bottomUp, int standard, int range);
// Two big-endian words per pair: Cb Y'0 A0 and Cr Y'1 A1 in bits 31-22,
// 21-12, 11-2.
bool ImportCineonYuva10Swap(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                            bool bottomUp, int standard, int range);
bool ExportCineonYuva10Swap(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                            int height, bool bottomUp, int standard, int range);
// R, G, B, A of each pixel in turn, three samples per big-endian word; a row
// takes (4 x width + 2) / 3 words.
bool ImportCineonRgba10Swap(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                            bool bottomUp);
bool ExportCineonRgba10Swap(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                            int height, bool bottomUp);

} // namespace OmekCsc

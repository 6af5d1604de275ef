// The Y'CbCr 4:2:2 converters: 8-bit UYVY and YUY2, 16-bit, the 10-bit word
// packings (Cineon, DPX, v210), the legacy board layout, the DNx codec's
// packed 10 bits and packed 10-bit YUY2 and UYVY. The clip base class offers
// them under the same names (OmekIo::ImportYuv8 ...), whose log lines they
// carry; the members that read the clip's mMatrix and mRange take them here
// as the last two arguments (matrix: 125, 601, 240, 274, 709; range: 1 full,
// 2 limited).
//
// On import both pixels of a pair take the pair's chroma. On export the
// 16-bit stage is the chroma-filtering worker QemCore::Csc::ExportYuvFilter
// (except for ExportDpxYuv10Le, whose stage is the unfiltered
// OmekCsc::ExportYuv16Be). The 10-bit members unpack or pack one row at a
// time around the 16-bit ones. Any thread may call them.
#pragma once

namespace OmekPixelConvert {

// One row of width pixels (even): 8-bit Cb Y' Cr Y', 16-bit big-endian Cb Y'
// Cr Y'. "unsupported matrix" or "unsupported range" for a matrix or range
// outside the import table.
bool CppImportYuv8(char* outRow, const char* inRow, int width, int matrix, int range);
bool CppImportYuv16Be(char* outRow, const char* inRow, int width, int matrix, int range);

bool ImportYuv8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp,
                int matrix, int range);
// Reads the YUY2 bytes as they are; the input is not changed.
bool ImportYuy2(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp,
                int matrix, int range);
bool ImportYuv16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp,
                   int matrix, int range);
bool ImportCineonYuv10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp, int matrix, int range);
bool ImportYuv10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp,
                 int matrix, int range);
bool ImportDpxYuv10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                      bool bottomUp, int matrix, int range);
bool ImportDpxYuv10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                      bool bottomUp, int matrix, int range);
bool ImportYuv10QemOld(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                       bool bottomUp, int matrix, int range);
// bottomUp is refused.
bool ImportDNxPackedYuv10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                          bool bottomUp, int matrix, int range);
// Rows read one after another from the frame start (pitch only in the
// checks, bottomUp not used).
bool ImportYuy2_10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp,
                   int matrix, int range);
bool ImportUyvy_10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp,
                   int matrix, int range);

// bottomUp is refused ("unsupported vertical mirroring").
bool ExportYuv8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                bool bottomUp, int matrix, int range);
bool ExportYuv16Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                   bool bottomUp, int matrix, int range);
bool ExportYuv16Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                   bool bottomUp, int matrix, int range);
// 10-bit words. ExportYuv10, ExportYuv10Filter and the DNx members round
// (s + 32) >> 6 (1023 at the top), the others truncate s >> 6.
bool ExportCineonYuv10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp, int matrix, int range);
bool ExportCineonYuv10BeFilter(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                               int height, bool bottomUp, int matrix, int range);
bool ExportYuv10(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                 bool bottomUp, int matrix, int range);
bool ExportYuv10Filter(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                       int height, bool bottomUp, int matrix, int range);
bool ExportDpxYuv10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                      int height, bool bottomUp, int matrix, int range);
bool ExportDpxYuv10BeFilter(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                            int height, bool bottomUp, int matrix, int range);
bool ExportDpxYuv10Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                      int height, bool bottomUp, int matrix, int range);
// bottomUp is refused.
bool ExportDNxPackedYuv10(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                          int height, bool bottomUp, int matrix, int range);
bool ExportDNxPackedYuv10Filter(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                                int height, bool bottomUp, int matrix, int range);
// Not available: "not implemented yet", nothing written.
bool ExportYuy2_10(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                   bool bottomUp, int matrix, int range);
bool ExportUyvy_10(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                   bool bottomUp, int matrix, int range);

// ImportYuv16Be logging under the source prefix given (the clip member and
// the static overload of the Y'CbCr-with-alpha family live in different
// units of the system).
bool ImportYuv16BeLogged(const char* source, char* out, int outSize, const char* in, int inSize, int pitch, int width,
                         int height, bool bottomUp, int matrix, int range);

} // namespace OmekPixelConvert

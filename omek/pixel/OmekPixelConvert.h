// OmekPixelConvert: the converters between stored 8-bit RGB and monochrome
// rows and the internal image (four native 16-bit components R, G, B, A per
// pixel, rows top-down without gaps). The clip base class offers them as its
// static members OmekIo::ImportBgr8 ... OmekIo::ExportMono8, whose names the
// log lines carry.
//
// Imports take (out, outSize, in, inSize, pitch, width, height, bottomUp),
// exports (out, written, outSize, pitch, in, inSize, width, height,
// bottomUp); a size too small fails with "invalid parameters" before
// anything is read or written, and an export then sets *written to 0. Any
// thread may call them.
#pragma once

namespace OmekPixelConvert {

bool ImportBgr8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp);
bool ImportBgra8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp);
bool ImportRgb8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp);
bool ImportRgba8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp);
bool ImportArgb8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp);
bool ImportMono8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height, bool bottomUp);
bool ExportBgr8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                bool bottomUp);
// inPitch: bytes from one row of the internal image to the next.
bool ExportBgra8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                 bool bottomUp, int inPitch);
bool ExportRgb8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                bool bottomUp);
bool ExportRgba8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                 bool bottomUp);
bool ExportArgb8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                 bool bottomUp);
// Luma of each pixel with the coefficients of (matrix, range).
bool ExportMono8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                 bool bottomUp, int matrix, int range);

}  // namespace OmekPixelConvert

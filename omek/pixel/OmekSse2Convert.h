// The SSE2 frame converters of the media library (OmekIo::Sse2ImportBgr8,
// OmekIo::Sse2ImportYuv8, OmekIo::Sse2ImportYuv16Be, OmekIo::Sse2ExportBgra8,
// OmekIo::Sse2FillZero), under whose names they log. They read the stored
// side with unaligned loads and write the internal image (four 16-bit
// components R, G, B, A a pixel, rows packed) with non-temporal 16-byte
// stores, so the image side must be 16-byte aligned.
//
// Imports take (image, stored, pitch, width, height, bottomUp[, matrix,
// range]): height rows, stored rows pitch bytes apart, stored row
// height - 1 - i becoming image row i when bottomUp. Each routine refuses
// ("invalid parameters", nothing written) what it cannot convert: a null
// buffer, a width or height of 0 or less, an odd width (the imports), a
// pitch below one stored row, an image side that is not 16-byte aligned, and
// for the export a stored side that is not 16-byte aligned or a stored pitch
// that is no multiple of 16.
//
// The Y'CbCr routines compute in 16-bit fixed point (15-bit samples,
// multiply-high with the coefficients of the matrix, 8192 = 1.0) and convert
// the last width % 8 (8-bit) or width % 4 (16-bit) pixels of a row through
// CppImportYuv8 or CppImportYuv16Be. The Plain... functions are the same
// arithmetic as plain loops: the SSE2 routines give their bytes.
//
// Any thread may call them.
#pragma once

namespace OmekPixelConvert {

bool Sse2ImportBgr8(char* image, const char* stored, int pitch, int width, int height, bool bottomUp);
// matrix 601/125 (BT.601), 240 (SMPTE 240M), 709/274 (BT.709); range 1 full,
// 2 legal; else "unsupported range" or "unsupported matrix".
bool Sse2ImportYuv8(char* image, const char* stored, int pitch, int width, int height, bool bottomUp, int matrix,
                    int range);
bool Sse2ImportYuv16Be(char* image, const char* stored, int pitch, int width, int height, bool bottomUp, int matrix,
                       int range);
// Stored B, G, R, A bytes: the high byte of each image component. Image
// row i is read imagePitch x i bytes from image; with bottomUp it goes to
// stored row height - 1 - i.
bool Sse2ExportBgra8(char* stored, int storedPitch, const char* image, int width, int height, bool bottomUp,
                     int imagePitch);
// length bytes of zero; length 0 succeeds, a null buffer fails ("!pOut").
bool Sse2FillZero(void* buffer, int length);

// The plain twins of the Y'CbCr routines: the same checks, logs and bytes,
// without SSE2 (the image side need not be aligned).
bool PlainImportYuv8(char* image, const char* stored, int pitch, int width, int height, bool bottomUp, int matrix,
                     int range);
bool PlainImportYuv16Be(char* image, const char* stored, int pitch, int width, int height, bool bottomUp, int matrix,
                        int range);

} // namespace OmekPixelConvert

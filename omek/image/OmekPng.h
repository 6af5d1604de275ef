// OmekPng: PNG image files (type "png", key "PNG"), one file per frame, read
// through libpng; not written. A frame's data is the whole compressed file
// (pixel type 153), decoded by ImportPng into the internal image.
// ImportPngAsBmp32 turns a PNG held in memory into a complete 32-bit BMP
// file image (512-byte header, BGRA pixels).
//
// The header probe does not try this module: PNG files open by type name
// or extension. No PNG failure changes the clip's probe verdict.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>
#include <vector>

class OmekPng : public OmekIo {
public:
    OmekPng();

    const char* GetTypeKey() override { return "PNG"; }
    int GetSampling() override { return mSampling; }
    bool IsYuv() override { return false; }
    bool GetBitDepths(int* colour, int* alpha) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    // The file's coded data reaches its closing chunk (IEND).
    bool HoldsWholeStill(const char* bytes, int filled) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;

    // The PNG file at data into width x height pixels of 16-bit R, G, B, A
    // (pitch 8 x width); bottomUp puts image row r at line height - 1 - r.
    static bool ImportPng(char* out, int outSize, const char* data, int size, int width, int height, bool bottomUp);
    // The PNG file at data at its own depth, for a caller that does not want
    // the internal image: height rows of rowBytes bytes, top row first, each
    // pixel R, G, B and, when the file has alpha or transparency, A, in 8-bit
    // samples or in native-endian 16-bit ones as the file has them (palettes
    // and grey expanded, samples under 8 bits widened to 8). *rowBytes
    // receives 3, 4, 6 or 8 x width.
    static bool ImportPngAtFileDepth(char* out, int outSize, const char* data, int size, int width, int height,
                                     int* rowBytes);
    // The PNG file at data into a 32-bit BMP file image: 512 header bytes,
    // then B, G, R, A rows, last image row first unless topDown.
    static bool ImportPngAsBmp32(char* out, int outSize, const char* data, int size, int width, int height,
                                 bool topDown);
    // The PNG file at data, whatever its size, into bmp as a complete
    // bottom-up 32-bit BMP file image (width x height x 4 + 512 bytes).
    static bool DecodeToBmp32(const char* data, int size, std::vector<char>& bmp);

    int mSampling = 0;
    int mColorBits = 0;
    int mAlphaBits = 0;
};

// The module's descriptor (row "png"); it fills the PNG entry of the still
// codecs when registered.
const OmekFormatModule& OmekPngFormat();
// Puts the PNG decoder into the still codecs of the clip base class.
void OmekPngInstallCodec();

// OmekBmp: uncompressed Windows bitmap files (type "bmp", key "BMP") of 24
// or 32 bits a pixel, one file per frame, rows stored last row first.
// Pixel types 1 ("8 bit BGR") and 12 ("8 bit BGRA"); the header written is
// 512 bytes with the pixel data behind it.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>

class OmekBmp : public OmekIo {
public:
    OmekBmp();

    const char* GetTypeKey() override { return "BMP"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;

private:
    alignas(4096) char mBuffer[4096];  // the first 512 bytes: the prepared header
};

// The module's descriptor (row "bmp").
const OmekFormatModule& OmekBmpFormat();

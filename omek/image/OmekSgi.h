// OmekSgi: SGI image files (types "sgi" and "rgb", key "SGI"), one file per
// frame: 3 or 4 channels of 8 or 16 bits, stored verbatim or run-length
// encoded, planar and bottom row first. Reads pixel types 35 (8 bits) and
// 36 (16 bits) and converts them itself (ImportImage, ExportImage); writes
// verbatim three-channel files.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>

class OmekSgi : public OmekIo {
public:
    OmekSgi();

    const char* GetTypeKey() override { return "SGI"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool IsRealtimeCapable() override { return false; }
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;
    bool ImportImage(char* out, const char* in, int filled) override;
    bool ExportImage(char* out, int* written, const char* in) override;

    int mStorage = 0;   // 0 verbatim, 1 run-length
    int mChannels = 0;  // zsize
    int mBytes = 0;     // bytes per channel, 1 or 2

private:
    bool ImportVerbatim(std::uint16_t* out, const unsigned char* in, std::int64_t filled);
    bool ImportRunLength(std::uint16_t* out, const unsigned char* in, std::int64_t filled);

    alignas(4096) char mBuffer[4096];  // the first 512 bytes: the prepared header
};

// The module's descriptor (row "sgi"/"rgb").
const OmekFormatModule& OmekSgiFormat();

// Headerless frame files of one uncompressed Y'CbCr 4:2:2 frame each, as
// image sequences: OmekYuv8 (type "yuv8", key "YUV8", 8 bits, pixel type 3),
// OmekYuv10 ("yuv10", "YUV10", packed 10 bits, 28) and OmekYuv16 ("yuv16",
// "YUV16", 16 bits, 5). The raster comes from the options "x" and "y" or,
// without "x", from the file length against a list of known rasters;
// reading and writing the frames is the base class's.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>

class OmekYuvFile : public OmekIo {
public:
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;

    // The raster of a frame file of length bytes, from the built-in list;
    // false when none matches.
    static bool GuessRaster(int bits, std::uint64_t length, int* width, int* height);

protected:
    explicit OmekYuvFile(int bits);

private:
    int mBits;
};

class OmekYuv8 : public OmekYuvFile {
public:
    OmekYuv8() : OmekYuvFile(8) {}
    const char* GetTypeKey() override { return "YUV8"; }
};

class OmekYuv10 : public OmekYuvFile {
public:
    OmekYuv10() : OmekYuvFile(10) {}
    const char* GetTypeKey() override { return "YUV10"; }
};

class OmekYuv16 : public OmekYuvFile {
public:
    OmekYuv16() : OmekYuvFile(16) {}
    const char* GetTypeKey() override { return "YUV16"; }
};

// The modules' descriptors (rows "yuv8", "yuv10", "yuv16").
const OmekFormatModule& OmekYuv8Format();
const OmekFormatModule& OmekYuv10Format();
const OmekFormatModule& OmekYuv16Format();

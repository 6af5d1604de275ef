// OmekTga: uncompressed Truevision TGA files (type "tga", key "TGA"), one
// file per frame: true colour of 24 or 32 bits (image type 2) and 8-bit
// greyscale (image type 3). Pixel types 16 ("8 bit BGR"), 17 ("8 bit BGRA")
// and 31 ("8 bit Luma"); the header written is 256 bytes (18 bytes and a
// zero ID field), rows top down. With the "[GFL-FILEFORMATS]" setting "tga"
// on, automatic opening reads TGA files through OmekGfl instead (the
// descriptor's beforeOpen).
//
// Its header analysis sets the clip's message text only and leaves the
// probe verdict alone, also on success.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>

class OmekTga : public OmekIo {
public:
    OmekTga();
    ~OmekTga() override;

    const char* GetTypeKey() override { return "TGA"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;

    // The frame's pixels at the file's own depth, for a caller that does not
    // want the internal image: mY rows of mLinePitch bytes, top row first,
    // each pixel as stored (B, G, R, [A] bytes, or one grey byte). in holds
    // the frame's data (filled bytes from mDataOffset); false, with a logged
    // reason, when out or in is too small.
    bool ImportAtFileDepth(char* out, int outSize, const char* in, int filled);

private:
    alignas(4096) char mBuffer[4096];  // the first 256 bytes: the prepared header
};

// The module's descriptor (row "tga").
const OmekFormatModule& OmekTgaFormat();

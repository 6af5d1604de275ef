// OmekTiff: baseline TIFF files (types "tif" and "tiff", key "TIFF"), one
// file per frame: uncompressed, chunky luma, RGB and RGBA of 8, 12 or 16-bit
// integer or 32-bit float samples, in either byte order. Only the first
// image file directory is read, and the pixel data are one contiguous block
// from the first strip (or from the last one, for strips stored in
// descending order, one row each: a flipped picture). The header written is
// 4096 bytes, rows top down.
//
// With the "[GFL-FILEFORMATS]" setting "tiff" on, automatic opening reads
// TIFF files through OmekGfl instead (the descriptor's beforeOpen). Its own
// settings section "[TIFF-FILEFORMAT]": "model=<name>", the name written
// after "QEM " as the Software tag.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>

class OmekTiff : public OmekIo {
public:
    OmekTiff();
    ~OmekTiff() override;

    const char* GetTypeKey() override { return "TIFF"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
    static void ResetSettings();
    // "QEM " and the model name.
    static const char* ModelText();

private:
    bool Analyze(const char* header, int filled, OmekFileCache* cache);

    alignas(4096) char mBuffer[4096];  // the prepared header
};

// The module's descriptor (rows "tif"/"tiff").
const OmekFormatModule& OmekTiffFormat();

// OmekRaw: headerless frame files of any pixel type (type "raw", key
// "RAW"); the layout of a frame is not in the file but in the clip's
// options: "pixel", "x", "y", "offset", "pitch" and "size".
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>

class OmekRaw : public OmekIo {
public:
    OmekRaw();

    const char* GetTypeKey() override { return "RAW"; }
    // Every writable pixel type of the library.
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;
    // Writes the frame's data size, padded to whole pages, from
    // buffer + offset (which must be page-aligned, and the padded size must
    // lie within allocated), then cuts the file back where the padding
    // setting allows.
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    using OmekIo::PutFrame;

    // Takes the layout from the options (width and height too unless
    // creating); a bad or missing option is logged and falls back. Always
    // true.
    bool FakeHeader(bool creating);

    bool mFaked = false;  // the layout came from the options for reading
};

// The module's descriptor (row "raw").
const OmekFormatModule& OmekRawFormat();

// OmekCineon: Cineon image files (types "cin" and "cineon", key "CINEON"),
// one file per frame, 10-bit RGB (pixel type 2) only. It follows the module
// contract told on OmekDpx: a pure header analysis (AnalyzeCineonHeader),
// header creation and export, a private header for the on-disk structure,
// its settings section "[CINEON-FILEFORMAT]" and a descriptor.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>

// What the analysis of a Cineon header found.
struct OmekCineonHeaderFacts {
    bool accepted = false;
    const char* message = nullptr;  // the refusal the user sees (kind 4), if any
    std::uint32_t bits = 0;         // verdict bits of a refusal without message, or 0x04 on success
    bool haveRaster = false;
    bool littleEndian = false;
    std::int64_t dataOffset = 0;
    int x = 0;
    int y = 0;
    int linePitch = 0;
    int dataSize = 0;
};

// Analyses the Cineon header of the first filled bytes of a file (fileOffset
// must be 0). Logs each refusal; reads nothing else and changes nothing.
OmekCineonHeaderFacts AnalyzeCineonHeader(const char* bytes, int filled, std::int64_t fileOffset);

class OmekCineon : public OmekIo {
public:
    OmekCineon();

    const char* GetTypeKey() override { return "CINEON"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;

    // "[CINEON-FILEFORMAT]": "model=<name>".
    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
    static void ResetSettings();
    static const char* ModelText();

private:
    alignas(4096) char mBuffer[4096];  // the first 2048 bytes: the prepared header
};

// The module's descriptor (row "cin"/"cineon").
const OmekFormatModule& OmekCineonFormat();

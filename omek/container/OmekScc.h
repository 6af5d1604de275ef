// OmekScc: Scenarist SCC caption files (type "scc"), a metadata clip without
// pictures or sound. Reading delivers for each frame an extension header
// with one caption distribution packet holding the frame's first-field
// CEA-608 pair; writing keeps the first caption pair of each frame's
// extension header and writes the whole file when writing ends.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>
#include <map>
#include <string>

class OmekScc : public OmekIo {
public:
    struct BytePair {
        std::uint8_t mByte1 = 0x80;
        std::uint8_t mByte2 = 0x80;
    };
    using CaptionMap = std::map<int, BytePair>;

    OmekScc();
    ~OmekScc() override;

    const char* GetTypeKey() override { return "scc"; }
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override { return true; }
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    bool GetQemExtensionHeader(char* out, int allocated, int* filled) override;
    bool SetParent(OmekIo* parent) override;
    bool IsSupportingQemExtensionHeader() override { return true; }
    // Writes the file of a clip opened for writing (once) and reports how
    // that went.
    bool EndWriting() override;

    // Reads the caption lines of an SCC text (header included) into the map.
    bool SetClosedCaptionMap(const char* text, int size, double rate);
    // The SCC text of the map.
    bool WriteSccText(std::string& out) const;

    const CaptionMap& Captions() const { return mCaptions; }

private:
    bool WriteSccFile();

    CaptionMap mCaptions;
    bool mMapLoaded = false;
    bool mFileWritten = false;
    int mRunningFrame = -1;
    OmekIo* mpParent = nullptr;
    double mRate = 30000.0 / 1001.0;
};

// The module's descriptor (row "scc").
const OmekFormatModule& OmekSccFormat();

// OmekDng: DNG image sequences, one DNG file per frame (row "dng", type key
// "DNG"). The DNG kit (platform/sdk/dng) parses and decodes each file; the
// module delivers the raw Bayer mosaic (uncooked, no debayer), the
// demosaiced camera image (uncooked with a debayer method) or a rendered
// 16-bit sRGB image (cooked), reads the TimeCodes, FrameRate and ReelName
// tags itself and keeps the whole frame file as the clip's dark metadata.
// Read-only.
//
// One thread per clip, like every OmekIo.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <memory>

namespace QemRaw {
class DarkMetadataBlob;
}

class OmekDng : public OmekIoExProp {
public:
    OmekDng();
    ~OmekDng() override;

    // The first IFD's image width and length.
    int GetX() override { return mStoredWidth; }
    int GetY() override { return mStoredHeight; }
    const char* GetTypeKey() override { return "DNG"; }
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;
    std::shared_ptr<QemRaw::DarkMetadata> GetDarkMetadata() override;
    bool CreateHeader() override;

    int Stage2PixelType() const { return mStage2PixelType; }

    // The walk over the entries of a file's only IFD for the TimeCodes,
    // FrameRate and ReelName tags (bytes: the whole file).
    void ReadOwnTags(const unsigned char* bytes, int count, std::uint64_t ifdOffset, bool littleEndian);

private:
    bool Fail(int kind);

    std::shared_ptr<QemRaw::DarkMetadataBlob> mspHeader;
    int mStage2PixelType = 0;
    std::int32_t mStoredWidth = 0;
    std::int32_t mStoredHeight = 0;
    QemCore::Blob mFile;  // the frame file read by GetFrame or the opening
};

// The module's descriptor (row "dng").
const OmekFormatModule& OmekDngFormat();

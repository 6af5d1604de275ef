// OmekRmf: the frames of Canon RMF raw clips (type "rmf", key "RMF"), one
// little-endian DPX "V2.0" file per frame with a 64 KiB header whose user
// data carry the raw and capture metadata, followed by a 10-bit Bayer
// mosaic. Read-only; every frame is delivered as 16-bit little-endian Bayer
// through a linear or a Canon Log table.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"

#include <cstdint>

class OmekRmf : public OmekIoExProp {
public:
    OmekRmf();
    ~OmekRmf() override;

    const char* GetTypeKey() override { return "RMF"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    int GetX() override { return mRawWidth; }
    int GetY() override { return mRawHeight; }
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;

    // The 10-bit code tables: linear (64 x code) and Canon Log.
    static const std::uint16_t* LinearTable();
    static const std::uint16_t* CanonLogTable();

private:
    int mRawWidth = 0;
    int mRawHeight = 0;
    int mEffectiveWidth = 0;
    int mBayerType = 0;
    unsigned char mCaptureA[32] = {};
    unsigned char mCaptureB[32] = {};
};

// The module's descriptor (row "rmf").
const OmekFormatModule& OmekRmfFormat();

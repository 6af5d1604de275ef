// OmekBlack: a clip without a file (type "black", key "BLACK") whose frames
// are generated. By default it only describes a raster and leaves frame
// buffers and images untouched, so that the caller's own black is used; on
// request it fills frames with zero bytes ("zero"), a repeating byte pattern
// ("fill=[10,80]", up to 8 hexadecimal bytes) or true black of its pixel
// type ("zero" with "convblack").
//
// Options: "x", "y" (8 each when missing or below 1), "pixel" (6), "pitch"
// (the pixel type's line pitch), "framerate" (-1).
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <cstdint>

class OmekBlack : public OmekIo {
public:
    OmekBlack();
    ~OmekBlack() override;

    const char* GetTypeKey() override { return "BLACK"; }
    bool SupportedPixelTypes(const int** list, int* count) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool CreateHeader() override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;
    bool ImportImage(char* out, const char* in, int filled) override;
    bool ExportImage(char* out, int* written, const char* in) override;

    // Reads the options into the clip's state for the current mX, mY.
    bool FakeHeader();
    // Fills one frame of size bytes at buffer.
    bool FakeData(char* buffer, int size);

private:
    bool Fills() const { return mFillZero || mFillCount > 0; }
    bool BuildBlackFrame();

    bool mFillZero = false;
    bool mConvertBlack = false;
    int mFillCount = 0;
    unsigned char mFill[8] = {};
    char* mBlackFrame = nullptr;  // true black of mPixel, built on first use
    int mBlackSize = 0;
};

// The module's descriptor (row "black").
const OmekFormatModule& OmekBlackFormat();

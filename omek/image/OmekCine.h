// OmekCine: Phantom high-speed camera files (.cine; rows "phantomcine",
// "cine", "cin", type key "PHANTOMCINE"). One file holds every frame: a
// file header, a bitmap information header, the camera setup (followed by
// tagged information blocks such as per-frame time codes) and a table of
// image offsets. RGB and grey files deliver the stored image; raw Bayer
// files go through the module's raw pipeline (10-bit unpacking, hot-pixel
// clipping, white balance with level scaling, a 3 x 3 sharpening filter)
// before the core debayers them, and CookImage finishes the RGBA image with
// a colour matrix and a tone curve. Read-only.
//
// One thread per clip, like every OmekIo; the raw loops use worker threads
// of their own per call.
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"
#include "omek/pixel/VriPh16Processing.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <memory>
#include <vector>

class OmekCine : public OmekIoExProp {
public:
    static constexpr int kFileHeaderSize = 44;
    static constexpr int kBitmapInfoSize = 40;
    static constexpr int kBaseSetupSize = 5692;
    static constexpr int kMaxSetupSize = 10128;

    OmekCine();
    ~OmekCine() override;

    bool IsClonable() override { return false; }
    const char* GetTypeKey() override { return "PHANTOMCINE"; }
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;
    std::shared_ptr<QemRaw::DarkMetadata> GetDarkMetadata() override;
    bool CreateHeader() override;
    bool CookImage(char* image, int size, int width, int height, QemCore::Blob& scratch) override;

    static const char* GetCameraName(int cameraVersion);
    static bool IsPh16Camera(int cameraVersion);
    // The 12-bit value of a packed 10-bit code (0..1023).
    static int Linearize10(int code);
    // Worker threads of the raw loops: one less than the processors, at
    // least one.
    static int RawThreads();

    bool ParseTaggedInformationBlocks(const char* data, int length, std::int64_t fileOffset);
    bool ParseColorProcessingParameters();
    bool ParseColorProcessingParametersPh16();

    // The raw pipeline's steps over mX x mY samples; clipping and white
    // balance also over the stored rows firstRow .. lastRow - 1 alone
    // (lastRow -1: to the last row).
    bool Unpack(std::uint16_t* out, const char* packed, int filled, int threads);
    bool FixBadPixels(char* image, int filled, int bpp, int whiteLevel, int blackLevel, int threads, int firstRow = 0,
                      int lastRow = -1);
    bool WhiteBalance(std::uint8_t* image, int pitch, int threads, int bits, int whiteLevel, int blackLevel,
                      int firstRow = 0, int lastRow = -1);
    bool WhiteBalance(std::uint16_t* image, int pitch, int threads, int bits, int whiteLevel, int blackLevel,
                      int firstRow = 0, int lastRow = -1);
    bool GammaCorrect(char* rgba, int width, int height);

    // Setup fields (little-endian, offsets from the setup's start).
    std::int32_t Setup32(int offset) const;
    float SetupFloat(int offset) const;
    int SoftwareVersion() const { return Setup32(800); }
    int CameraVersion() const { return Setup32(792); }
    int Cfa() const { return Setup32(808); }
    int Compression() const;
    int BitCount() const;
    bool IsPacked10() const;
    std::int64_t ImageOffset(std::int64_t index) const;
    const std::vector<std::int32_t>& TimeCodes() const { return mTimeCodes; }
    // The Ph16 processing's white-balance gains; null unless a Ph16 raw clip.
    const double* Ph16Gains() const;

private:
    struct SavedFacts {
        int x = -1, y = -1, pixel = 0, linePitch = 0, dataSize = 0, matrix = 0, range = 0, fields = 0;
        double frameRate = 0;
        bool bottomUp = false;
    };
    bool Fail(int kind);
    void SaveVideoFacts();
    void RestoreVideoFacts();
    void UpdateTimeCode(std::int64_t index);
    bool ReadRaw(char* target, int capacity, std::int64_t position, int bytes, int* read);

    unsigned char mHeader[kFileHeaderSize] = {};
    unsigned char mBitmapInfo[kBitmapInfoSize] = {};
    unsigned char mSetup[kMaxSetupSize] = {};
    bool mAnalyzed = false;
    bool mFixBadPixels = false;
    std::vector<std::int64_t> mImageOffsets;
    std::vector<std::int32_t> mTimeCodes;  // two words per image
    SavedFacts mSaved;
    std::unique_ptr<QemCore::VriPh16Processing::ProcessingParameters> mPh16;
    std::shared_ptr<QemRaw::DarkMetadata> mDarkMetadata;
    QemCore::Blob mFrame;
    QemCore::Blob mTemp;
    QemCore::Blob mGammaLut;
};

// The module's descriptor (row "phantomcine").
const OmekFormatModule& OmekCineFormat();

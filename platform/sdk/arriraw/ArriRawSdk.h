// The ARRIRAW kit: the frame metadata of an ARRIRAW file header, the
// decoder settings taken from it (colour temperature, tint, colour space and
// encoding, ISO, ND filter, processing version, white balance,
// downsampling) with the colour matrices computed from them, and the
// decoding of a frame's Bayer samples into interleaved 16-bit RGB.
//
// Header layout read (numbers in the file's byte order, which the magic
// "ARRI" at 0 decides): version at 12. Versions 1 and 2 (D20/D21): header
// size 8, width 16, height 20, frame rate 64, time code 68, ISO 72, colour
// temperature 76, tint 80 (float), colour space 84, colour encoding 88,
// processing version 92 (float), burnt-in white balance 96..104 (floats);
// packed 12-bit samples. Version 3 and later (ALEXA, little-endian):
// image data information size 16, width 20, height 24, data type 28 (1, 2
// packed 12-bit, 4 16-bit), image data offset 68, image data size 72,
// camera type 356, ISO 360, colour temperature 364, tint 368 (float),
// colour space 372, colour encoding 376, ND filter 380 (16-bit),
// processing version 384 (float), burnt-in white balance 388..396
// (floats), sharpness 400 (float). Packed 12-bit: two samples in three
// bytes, the first in the low 12 bits. Mosaics are green/red over
// blue/green.
//
// Demosaicing is not the kit's own: the media library installs the
// function (SetDemosaicer); without it decoding fails.
//
// Objects are used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ArriRaw {

class ErrorValue {
public:
    ErrorValue() = default;
    ErrorValue(int code, std::string message) : mCode(code), mMessage(std::move(message)) {}
    bool isError() const { return mCode != 0; }
    int getErrorCode() const { return mCode; }
    const char* getMsg() const { return mMessage.c_str(); }

private:
    int mCode = 0;
    std::string mMessage;
};

struct ColorMatrix {
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct RawImageMetadata {
    int headerVersion = 0;
    bool bigEndian = false;
    int width = 0;
    int height = 0;
    int dataType = 0;
    int cameraType = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t dataSize = 0;
    int iso = 0;
    double colorTemperature = 0;
    double tint = 0;
    int colorSpace = 0;
    int colorEncoding = 0;
    std::uint16_t ndFilter = 0;
    double processingVersion = 0;
    double burntInWhiteBalance[3] = {1, 1, 1};
    double sharpness = 0;
};

// Reads the metadata of a header in memory (at least 4096 bytes, or the
// version-1/2 header size).
ErrorValue ParseHeader(RawImageMetadata& metadata, const void* buffer, std::size_t size);

// Demosaics a width x height green/red-blue/green mosaic of 16-bit samples
// into 16-bit RGBA (8 bytes a pixel); mode is the settings' debayering mode.
using Demosaicer = bool (*)(std::uint16_t* rgba, const std::uint16_t* mosaic, int width, int height, int mode);
void SetDemosaicer(Demosaicer demosaicer);

// An interleaved image. Its samples are not cleared when it is allocated:
// the decoder writes every one of them (the pages are first touched there,
// by the decoder's threads).
template <typename T>
class RgbImageDataTpl {
public:
    ErrorValue allocInterleavedImage(int height, int width, const char* layout, int flags);
    T* channelData(int channel) { return channel == 0 ? mData.get() : nullptr; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }

private:
    std::unique_ptr<T[]> mData;
    int mWidth = 0;
    int mHeight = 0;
};

class ArriRawDecoderSettings {
public:
    ErrorValue setFromFileHeader(const RawImageMetadata& metadata);
    void setCameraType(int type) { mCameraType = type; }
    double getProcessingSettingsVersion() const { return mProcessingVersion; }
    ErrorValue setProcessingSettingsVersion(double version);
    double getCorrelatedColorTemperature() const { return mTemperature; }
    double getGreenMagentaTint() const { return mTint; }
    int getColorSpace() const { return mColorSpace; }
    int getColorEncoding() const { return mColorEncoding; }
    int getISO() const { return mIso; }
    std::uint16_t getNDFilter() const { return mNdFilter; }
    void getBurntInWhiteBalance(double& r, double& g, double& b) const;
    ErrorValue calcWhiteBalanceGainFactors(double temperature, double tint, double& r, double& g, double& b) const;
    void getWhiteBalance(double& r, double& g, double& b) const;
    void setWhiteBalance(double r, double g, double b, bool normalise);
    void getDownsamplingSetting(double& anamorph, double& sharpness, int& mode) const;
    void setDownsamplingSetting(double anamorph, double sharpness, int mode);
    void setDeBayeringMode(int mode) { mDebayerMode = mode; }
    int getDeBayeringMode() const { return mDebayerMode; }
    ErrorValue calcColorMatrixV1(ColorMatrix& out, double temperature, int cameraType, int colorSpace) const;
    ErrorValue calcLogCMatrixV3(ColorMatrix& out, double temperature, std::uint16_t ndFilter) const;
    ErrorValue getColorSpaceMatrixV3(ColorMatrix& out, int colorSpace) const;

private:
    int mCameraType = 0;
    double mProcessingVersion = 0;
    double mTemperature = 5600;
    double mTint = 0;
    int mColorSpace = 0;
    int mColorEncoding = 0;
    int mIso = 800;
    std::uint16_t mNdFilter = 0;
    double mBurntIn[3] = {1, 1, 1};
    double mWhiteBalance[3] = {1, 1, 1};
    double mAnamorph = 1;
    double mSharpness = 0;
    int mDownsamplingMode = 0;
    int mDebayerMode = 0;
};

class ArriRawImageReader {
public:
    // The metadata of the file's header.
    ErrorValue read(RawImageMetadata& metadata, const char* fileName);
};

class ArriRawImageDecoder {
public:
    // The threads a frame's decode may use (the unpacking and the copy into
    // the image; the demosaicer chooses its own).
    void setNumCpus(int count) { mCpus = count; }
    ErrorValue read(RawImageMetadata& metadata, const void* buffer, std::size_t size);
    ErrorValue setup(const ArriRawDecoderSettings& settings);
    // Decodes the frame of a whole frame file in memory into the image
    // (allocated for the frame's size).
    ErrorValue read(RgbImageDataTpl<std::uint16_t>& image, const void* buffer, std::size_t size);

private:
    int mCpus = 1;
    bool mReady = false;
    ArriRawDecoderSettings mSettings;
};

// The 16-bit mosaic of a frame file's samples (packed 12-bit samples
// scaled to 16 bits), as the decoder demosaics it, unpacked in bands on up
// to `threads` threads (the calling one among them).
ErrorValue UnpackMosaic(std::vector<std::uint16_t>& mosaic, const RawImageMetadata& metadata, const void* buffer,
                        std::size_t size, int threads = 1);

}  // namespace ArriRaw

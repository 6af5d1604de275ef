// The DNG kit: parsing of a DNG file held in memory and its image stages.
//
// dng_info walks the TIFF structure (the IFD chain and the sub-IFDs) and
// keeps the facts of each IFD that the readers use; dng_negative takes the
// raw IFD's facts and decodes the image in three stages: stage 1 the stored
// samples, stage 2 the linear 16-bit mosaic (black taken off, white at
// 65535), stage 3 the demosaiced camera image (three 16-bit components a
// pixel, no white balance, linear); dng_render turns the negative into a
// white-balanced 16-bit sRGB image. Decoding goes through LibRaw.
//
// Operations throw dng_exception for a file they cannot use. Objects are
// used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct dng_exception : std::runtime_error {
    explicit dng_exception(const std::string& what) : std::runtime_error(what) {}
};

struct dng_urational {
    std::uint32_t n = 0;
    std::uint32_t d = 0;
    double As_real64() const { return d ? static_cast<double>(n) / d : 0.0; }
};

// The bytes of one file (no offset in an enclosing file).
class dng_stream {
public:
    dng_stream(const void* data, std::uint32_t count) : fData(static_cast<const std::uint8_t*>(data)), fCount(count) {}
    const std::uint8_t* Data() const { return fData; }
    std::uint32_t Length() const { return fCount; }

private:
    const std::uint8_t* fData;
    std::uint32_t fCount;
};

class dng_host {};

struct dng_ifd {
    std::uint64_t fThisIFD = 0;
    std::uint32_t fNewSubFileType = 0;
    std::uint32_t fImageWidth = 0;
    std::uint32_t fImageLength = 0;
    std::uint32_t fPhotometricInterpretation = 0;
    std::uint32_t fBitsPerSample = 0;
    std::uint32_t fCFARepeatPatternRows = 0;
    std::uint32_t fCFARepeatPatternCols = 0;
    std::uint8_t fCFAPattern[2][2] = {};
    dng_urational fDefaultCropOriginH, fDefaultCropOriginV;
    dng_urational fDefaultCropSizeH, fDefaultCropSizeV;
    dng_urational fDefaultScaleH{1, 1}, fDefaultScaleV{1, 1};
    bool fHasCrop = false;
};

class dng_info {
public:
    // Walks the structure; a structure that leaves the bytes throws.
    void Parse(dng_host& host, dng_stream& stream);
    void PostParse(dng_host& host);
    // A DNG version tag, and a raw IFD with a colour filter array.
    bool IsValidDNG() const;

    bool fBigEndian = false;
    std::uint32_t fDNGVersion = 0;
    std::string fUniqueCameraModel;
    // Main IFDs of the chain, then the sub-IFDs; fIFD[0] the first.
    std::vector<std::unique_ptr<dng_ifd>> fIFD;
    std::uint32_t IFDCount() const { return static_cast<std::uint32_t>(fIFD.size()); }
    // Index of the raw IFD, -1 when none.
    int fMainIndex = -1;
};

// The colour filter: a repeating pattern of colour codes (0 red, 1 green,
// 2 blue).
struct dng_mosaic_info {
    std::uint32_t fCFAPatternRows = 0;
    std::uint32_t fCFAPatternCols = 0;
    std::uint8_t fCFAPattern[2][2] = {};
    bool IsColorFilterArray() const { return fCFAPatternRows != 0 && fCFAPatternCols != 0; }
};

// An image of planes x 16-bit samples a pixel, rows packed.
class dng_image {
public:
    dng_image(std::uint32_t width, std::uint32_t height, std::uint32_t planes)
        : fWidth(width), fHeight(height), fPlanes(planes),
          fPixels(static_cast<std::size_t>(width) * height * planes)
    {
    }
    virtual ~dng_image() = default;
    std::uint32_t Width() const { return fWidth; }
    std::uint32_t Height() const { return fHeight; }
    std::uint32_t Planes() const { return fPlanes; }
    // Copies the image into a buffer of the caller: colStep samples from
    // one pixel to the next, rowStep from one row to the next, planes at
    // consecutive samples; at most capacity samples are written.
    void Get(std::uint16_t* buffer, std::int64_t capacity, std::int64_t colStep, std::int64_t rowStep) const;
    std::uint16_t* Pixels() { return fPixels.data(); }
    const std::uint16_t* Pixels() const { return fPixels.data(); }

private:
    std::uint32_t fWidth, fHeight, fPlanes;
    std::vector<std::uint16_t> fPixels;
};

class dng_simple_image : public dng_image {
public:
    using dng_image::dng_image;
};

class dng_negative {
public:
    dng_negative();
    ~dng_negative();
    dng_negative(const dng_negative&) = delete;
    dng_negative& operator=(const dng_negative&) = delete;

    void Parse(dng_host& host, dng_stream& stream, dng_info& info);
    void PostParse(dng_host& host, dng_stream& stream, dng_info& info);
    void ReadStage1Image(dng_host& host, dng_stream& stream, dng_info& info);
    void BuildStage2Image(dng_host& host, std::uint32_t pixelType = 3);
    void BuildStage3Image(dng_host& host, std::int32_t srcPlane = -1);

    const dng_image* Stage2Image() const { return fStage2.get(); }
    const dng_image* Stage3Image() const { return fStage3.get(); }
    const dng_mosaic_info* GetMosaicInfo() const { return fMosaic.IsColorFilterArray() ? &fMosaic : nullptr; }

    dng_urational DefaultCropOriginH() const { return fRaw.fDefaultCropOriginH; }
    dng_urational DefaultCropOriginV() const { return fRaw.fDefaultCropOriginV; }
    dng_urational DefaultCropSizeH() const { return fRaw.fDefaultCropSizeH; }
    dng_urational DefaultCropSizeV() const { return fRaw.fDefaultCropSizeV; }
    dng_urational DefaultScaleH() const { return fRaw.fDefaultScaleH; }
    dng_urational DefaultScaleV() const { return fRaw.fDefaultScaleV; }
    const std::string& UniqueCameraModel() const { return fModel; }

    // The decoder state (LibRaw), kept for the later stages.
    struct Decoder;
    Decoder* GetDecoder() const { return fDecoder.get(); }

private:
    dng_ifd fRaw;
    dng_mosaic_info fMosaic;
    std::string fModel;
    std::unique_ptr<Decoder> fDecoder;
    std::unique_ptr<dng_image> fStage2;
    std::unique_ptr<dng_image> fStage3;
};

class dng_render {
public:
    enum ColorSpace { sRGB = 1 };
    dng_render(dng_host& host, const dng_negative& negative) : fNegative(negative) {}
    void SetShadows(double) {}
    void SetFinalSpace(ColorSpace) {}
    void SetFinalPixelType(std::uint32_t) {}
    void SetMaximumSize(std::uint32_t) {}
    // A 16-bit sRGB image of the stage-3 size; null when none can be made.
    std::unique_ptr<dng_image> Render();

private:
    const dng_negative& fNegative;
};

// The host's negative factory.
std::unique_ptr<dng_negative> dng_make_negative(dng_host& host);

// sonycodecs::RawDecoder and sonycodecs::SRDecoder: the media library's
// conventions (boolean results, every failure logged, the decoded frame's
// size kept by the object) over the RAW developer and the SR picture
// decoder of SonyCodecLibrary.h. Without its library a wrapper reports
// itself absent (Available() false) and every operation fails, logged.
//
// A wrapper is used by the thread that reads its clip.
#pragma once

#include "platform/sdk/sonyraw/SonyCodecLibrary.h"

#include <cstdint>

namespace sonycodecs {

// Output resolution codes of the RAW developer.
constexpr int kRawOutput4K = 0x5100;
constexpr int kRawOutput2K = 0x7100;

class RawDecoder {
public:
    RawDecoder();
    ~RawDecoder();
    RawDecoder(const RawDecoder&) = delete;
    RawDecoder& operator=(const RawDecoder&) = delete;

    bool Available() const { return static_cast<bool>(mDecoder); }

    // Form 1: the bitstream type from a frame sample, then form 2 unless
    // the developer is initialised already (then only the colour
    // temperature and white-balance mode change).
    bool Open(std::uint32_t* bitstreamType, const void* sample, std::uint32_t size, int kelvin, int autoWhiteBalance);
    // Form 2: the output resolution (F65RAWOUTRES) and debayer quality
    // (F65RAWDEBAYER) from the environment, then the developer's attributes
    // and initialisation.
    bool Open(std::uint32_t bitstreamType, int kelvin, int autoWhiteBalance);
    bool DecodeImage(void* out, int* outSize, int allocated, const void* in, std::uint32_t inSize);

    int ImageOffset() const { return mImageOffset; }
    int FrameSize() const { return mFrameSize; }
    int LinePitch() const { return mLinePitch; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }

    // The parameter record of the last form-2 opening (56 bytes).
    const unsigned char* Parameters() const { return mParameters; }

    // The output resolution code and the debayer quality the environment
    // asks for; highQualityPossible tells whether the code allows it.
    static int OutputResolution(bool* highQualityPossible);
    static bool HighQualityDebayer();

private:
    void TraceError(int code);

    LibraryObject<sony_raw_dev::SonyRawDev> mDecoder;
    std::int32_t mImageOffset = 0;
    std::int32_t mFrameSize = 0;
    std::int32_t mLinePitch = 0;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    unsigned char mParameters[56] = {};
};

class SRDecoder {
public:
    SRDecoder();
    ~SRDecoder();
    SRDecoder(const SRDecoder&) = delete;
    SRDecoder& operator=(const SRDecoder&) = delete;

    bool Available() const { return static_cast<bool>(mDecoder); }
    // With the clip's first picture; rgb: 16-bit RGB output, else 16-bit
    // Y'CbCr 4:2:2.
    bool Open(const void* frame, int filled, bool rgb);
    bool DecodeImage(void* out, int* outSize, int allocated, const void* in, int filled);

    bool IsOpen() const { return mOpened; }
    int FrameSize() const { return mFrameSize; }
    int Dimension0() const { return mDimension0; }
    int Dimension1() const { return mDimension1; }

    // The parameter record for RGB or Y'CbCr output (76 bytes).
    static void FillParameters(unsigned char record[76], bool rgb);

private:
    void TraceError(int code);

    LibraryObject<sony_bprl_mp4stp_decoder::CDecoderMP4_API> mDecoder;
    unsigned char mInformation[44] = {};
    bool mOpened = false;
    std::int32_t mFrameSize = 0;
    std::int32_t mDimension0 = 0;
    std::int32_t mDimension1 = 0;
    bool mRgb = false;
};

}  // namespace sonycodecs

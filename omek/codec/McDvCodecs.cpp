// DV codec wrappers over the DV codec libraries.
#include "omek/codec/McDvCodecs.h"

#include "omek/codec/AvStreamCodec.h"
#include "omek/codec/OmekCodecLog.h"
#include "omek/io/omek_io.h"
#include "platform/sdk/dv/dv_codec.h"

#include <cstring>
#include <new>

#define DV_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MCDV_SOURCE text)

namespace {

bool Is50Hz(double rate) { return rate == 25.0 || rate == 50.0; }
bool Is60Hz(double rate)
{
    return (rate > 29.9 && rate < 30.0) || (rate > 59.9 && rate < 60.0) || (rate > 23.9 && rate < 24.0);
}

void FillBlack(std::uint8_t* line, int bytes)
{
    for (int i = 0; i + 1 < bytes; i += 2) {
        line[i] = 128;
        line[i + 1] = 16;
    }
}

}  // namespace

namespace mcdv {

Decoder::~Decoder()
{
    if (mpDecoder)
        DVDecFree(mpDecoder);
    mpDecoder = nullptr;
}

bool Decoder::Open()
{
    initFfmpegOnce();
    if (mpDecoder)
        DVDecFree(mpDecoder);
    mpDecoder = DVDecNew();
    if (!mpDecoder) {
        DV_ERROR("mcdv::Decoder::Open - DVNew() failed");
        return false;
    }
    return true;
}

bool Decoder::DecodeImage(const std::uint8_t* pIn, int bytes, std::uint8_t* pOut, int width, int height,
                          int linePitch)
{
    if (!mpDecoder) {
        DV_ERROR("mcdv::Decoder::DecodeImage - !mpDecoder");
        return false;
    }
    const int no_error =
        DVDecodeFrame(mpDecoder, pIn, bytes, pOut, linePitch, width, height, 0, kDvFourccUyvy, 0, 0);
    if (!no_error) {
        DV_ERROR("mcdv::Decoder::DecodeImage - !no_error");
        return false;
    }
    if (width == 720 && height == 576) {
        std::memmove(pOut, pOut + linePitch, static_cast<std::size_t>(linePitch) * (height - 1));
        FillBlack(pOut + static_cast<std::ptrdiff_t>(linePitch) * (height - 1), linePitch);
    }
    return true;
}

Encoder::~Encoder()
{
    if (mpEncoder)
        DVEncFree(mpEncoder);
    mpEncoder = nullptr;
}

bool Encoder::Open()
{
    initFfmpegOnce();
    if (mpEncoder)
        DVEncFree(mpEncoder);
    mpEncoder = DVEncNew();
    if (!mpEncoder) {
        DV_ERROR("mcdv::Encoder::Open - DVNew() failed");
        return false;
    }
    return true;
}

bool Encoder::EncodeImage(const std::uint8_t* pIn, int linePitch, std::uint8_t* pOut, int allocated, int width,
                          int height, int pixelType, double frameRate, std::int64_t frameNumber, bool widescreen)
{
    if (!mpEncoder) {
        DV_ERROR("mcdv::Encoder::EncodeImage - !mpEncoder");
        return false;
    }
    if (!OmekIo::IsDvPixelType(pixelType)) {
        DV_ERROR("mcdv::Encoder::EncodeImage - Unsupported pixel type!");
        return false;
    }
    const bool rasterFits = pixelType == 127
                                ? ((width == 1920 && height == 1080) || (width == 1280 && height == 720))
                                : (width == 720 && (height == 480 || height == 486 || height == 576));
    if (!rasterFits) {
        DV_ERROR("mcdv::Encoder::EncodeImage - Pixel type does not match video raster!");
        return false;
    }
    if (!pIn || !pOut || allocated <= 0 || linePitch < 2 * width) {
        DV_ERROR("mcdv::Encoder::EncodeImage - (!pIn || !pOut || allocated <= 0 || linePitch < 2 * width)");
        return false;
    }
    std::uint32_t flags = widescreen ? kDvFlagWide : 0;
    switch (pixelType) {
    case 127:
        flags |= kDvFlagDvcProHd;
        if (frameRate == 25.0 || frameRate == 50.0)
            flags |= kDvFlag50Hz;
        if ((width == 1280 || height == 720) && frameNumber % 2 != 0)
            flags |= kDvFlagSecondOfPair;
        break;
    case 128:
    case 188: flags |= kDvFlagDvcPro50 | kDvFlagDvcPro25; break;
    case 129: flags |= kDvFlagDvcPro25; break;
    default: break;
    }
    const std::uint8_t* picture = pIn;
    int lines = height;
    if (height == 486) {
        picture = pIn + 2 * static_cast<std::ptrdiff_t>(linePitch);
        lines = 480;
    } else if (height == 576) {
        // The SDI raster starts one line above the DV raster: the picture
        // moves down one line, in a copy so the caller's frame stays as it is.
        const std::size_t lineBytes = static_cast<std::size_t>(linePitch);
        try {
            mShifted.resize(lineBytes * height);
        } catch (const std::bad_alloc&) {
            DV_ERROR("mcdv::Encoder::EncodeImage - out of memory");
            return false;
        }
        FillBlack(mShifted.data(), linePitch);
        std::memcpy(mShifted.data() + lineBytes, pIn, lineBytes * (height - 1));
        picture = mShifted.data();
    }
    const int no_error =
        DVEncodeFrame(mpEncoder, picture, linePitch, pOut, allocated, width, lines, 0, flags, kDvFourccUyvy, 0, 0);
    if (!no_error) {
        DV_ERROR("mcdv::Encoder::EncodeImage - !no_error");
        return false;
    }
    return true;
}

int Encoder::GetCompressedSize(int pixelType, double frameRate, int width, int height)
{
    bool fifty = false;
    if (Is50Hz(frameRate)) {
        fifty = true;
    } else if (!Is60Hz(frameRate)) {
        DV_ERROR("mcdv::Encoder::GetCompressedSize - Unsupported frame rate! Return 0!");
        return 0;
    }
    switch (pixelType) {
    case 127:
        if (width == 1280 && height == 720)
            return fifty ? 288000 : 240000;
        return fifty ? 576000 : 480000;
    case 128:
    case 188: return fifty ? 288000 : 240000;
    case 129:
    case 133:
    case 187: return fifty ? 144000 : 120000;
    default:
        DV_ERROR("mcdv::Encoder::GetCompressedSize - Unsupported pixel type! Return 0!");
        return 0;
    }
}

}  // namespace mcdv

int dvChromaSubsampling(int pixelType, double frameRate)
{
    switch (pixelType) {
    case 127:
    case 128:
    case 188: return 422;
    case 129: return 411;
    case 133:
    case 187:
        if (frameRate == 25.0)
            return 420;
        if (frameRate > 29.9 && frameRate < 30.0)
            return 411;
        break;
    default: break;
    }
    return OmekIo::GetSampling(pixelType);
}

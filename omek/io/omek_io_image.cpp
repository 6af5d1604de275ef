// Stored frames of the clip's pixel type <-> the internal image (16-bit
// R, G, B, A per pixel), through the pixel converters, and the guarded
// entries ConvertLoad and ConvertSave.

#include "omek/io/OmekIoLog.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/ConvertPrimaries.h"

#include <cstdint>

namespace {

// The stored line pitch of a clip: mLinePitch when positive, else the pitch
// of its pixel type at its width.
int ClipPitch(const OmekIo& clip)
{
    return clip.mLinePitch > 0 ? clip.mLinePitch : OmekIo::GetLinePitch(clip.mPixel, clip.mX);
}

}  // namespace

bool OmekIo::ImportImage(char* out, const char* in, int filled)
{
    if (mX <= 0 || mY <= 0) {
        OMEK_IO_ERROR("OmekIo::ImportImage - mX <= 0 || mY <= 0");
        return false;
    }
    if (!out) {
        OMEK_IO_ERROR("OmekIo::ImportImage - !pOut");
        return false;
    }
    if (!in) {
        OMEK_IO_ERROR("OmekIo::ImportImage - !pIn");
        return false;
    }
    if (filled <= 0) {
        OMEK_IO_ERROR("OmekIo::ImportImage - filled <= 0");
        return false;
    }
    const std::int64_t imageSize = static_cast<std::int64_t>(mX) * mY * 8;
    const int outSize = imageSize > INT32_MAX ? INT32_MAX : static_cast<int>(imageSize);
    const int pitch = ClipPitch(*this);
    switch (mPixel) {
    case 1:
    case 16: return ImportBgr8(out, outSize, in, filled, pitch, mX, mY, mBottomUp);
    case 10:
    case 172: return ImportRgb8(out, outSize, in, filled, pitch, mX, mY, mBottomUp);
    case 11: return ImportRgba8(out, outSize, in, filled, pitch, mX, mY, mBottomUp);
    case 12:
    case 17:
    case 151:
    case 206: return ImportBgra8(out, outSize, in, filled, pitch, mX, mY, mBottomUp);
    case 31: return ImportMono8(out, outSize, in, filled, pitch, mX, mY, mBottomUp);
    case 51:
    case 173: return ImportArgb8(out, outSize, in, filled, pitch, mX, mY, mBottomUp);
    default:
        // The converters of the other pixel types come with their families.
        OMEK_IO_ERROR("OmekIo::ImportImage - unsupported mPixel");
        return false;
    }
}

bool OmekIo::ExportImage(char* out, int* written, const char* in)
{
    if (written)
        *written = 0;
    if (mX <= 0 || mY <= 0) {
        OMEK_IO_ERROR("OmekIo::ExportImage - mX <= 0 || mY <= 0");
        return false;
    }
    if (!out) {
        OMEK_IO_ERROR("OmekIo::ExportImage - !pOut");
        return false;
    }
    if (!in) {
        OMEK_IO_ERROR("OmekIo::ExportImage - !pIn");
        return false;
    }
    const int pitch = ClipPitch(*this);
    const std::int64_t outBytes = static_cast<std::int64_t>(pitch) * mY;
    const std::int64_t inBytes = static_cast<std::int64_t>(mX) * mY * 8;
    const int outSize = outBytes > INT32_MAX ? INT32_MAX : static_cast<int>(outBytes);
    const int inSize = inBytes > INT32_MAX ? INT32_MAX : static_cast<int>(inBytes);
    switch (mPixel) {
    case 1:
    case 16: return ExportBgr8(out, written, outSize, pitch, in, inSize, mX, mY, mBottomUp);
    case 10:
    case 172: return ExportRgb8(out, written, outSize, pitch, in, inSize, mX, mY, mBottomUp);
    case 11: return ExportRgba8(out, written, outSize, pitch, in, inSize, mX, mY, mBottomUp);
    case 12:
    case 17: return ExportBgra8(out, written, outSize, pitch, in, inSize, mX, mY, mBottomUp, 8 * mX);
    case 31: return ExportMono8(out, written, outSize, pitch, in, inSize, mX, mY, mBottomUp, mMatrix, mRange);
    case 51:
    case 173: return ExportArgb8(out, written, outSize, pitch, in, inSize, mX, mY, mBottomUp);
    default:
        OMEK_IO_ERROR("OmekIo::ExportImage - unsupported mPixel");
        GlobalOmekLog.Logf(OmekLogTrace, mPixel, OMEK_IO_SOURCE "OmekIo::ExportImage - %s", GetPixelName(mPixel));
        return false;
    }
}

bool OmekIo::ConvertLoad(char* pRgba, int allocated, const OmekColorDescription* source, const char* pIn, int filled,
                         const OmekColorDescription* target)
{
    if (!pRgba || !pIn) {
        OMEK_IO_ERROR("OmekIo::ConvertLoad - !pRgba || !pIn");
        return false;
    }
    if (reinterpret_cast<std::uintptr_t>(pRgba) & 1) {
        OMEK_IO_ERROR("OmekIo::ConvertLoad - reinterpret_cast<Huge>(pRgba) & 1");
        return false;
    }
    if (!mIsValid) {
        OMEK_IO_ERROR("OmekIo::ConvertLoad - !mIsValid");
        return false;
    }
    const std::int64_t imageSize = static_cast<std::int64_t>(mX) * mY * 8;
    if (allocated < imageSize) {
        OMEK_IO_ERROR("OmekIo::ConvertLoad - allocated < 2 * 4 * GetX() * GetY()");
        return false;
    }
    const bool result = ImportImage(pRgba, pIn, filled);
    if (result && IsJpeg2000PixelType(mPixel) && source && target) {
        int written = 0;
        if (!ConvertPrimaries(pRgba, &written, static_cast<int>(imageSize), pRgba, static_cast<int>(imageSize), mX,
                              mY, source->colorSpace, source->range, source->transfer, source->gamma,
                              target->colorSpace, target->range, target->transfer, target->gamma, 1))
            OMEK_IO_ERROR("OmekIo::ConvertLoad - ConvertPrimaries() failed");
    }
    return result;
}

bool OmekIo::ConvertSave(char* pOut, int, int offset, int* written, const char* pRgba, int filled)
{
    if (!pRgba || !pOut) {
        OMEK_IO_ERROR("OmekIo::ConvertSave - !pRgba || !pOut");
        return false;
    }
    if (reinterpret_cast<std::uintptr_t>(pRgba) & 1) {
        OMEK_IO_ERROR("OmekIo::ConvertSave - reinterpret_cast<Huge>(pRgba) & 1");
        return false;
    }
    if (!mIsValid) {
        OMEK_IO_ERROR("OmekIo::ConvertSave - !mIsValid");
        return false;
    }
    if (filled < static_cast<std::int64_t>(mX) * mY * 8) {
        OMEK_IO_ERROR("OmekIo::ConvertSave - filled < 2 * 4 * GetX() * GetY()");
        return false;
    }
    return ExportImage(pOut + offset, written, pRgba);
}

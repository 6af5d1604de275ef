// Whole images without sequences, headers and frame buffers: one frame as
// the internal image (LoadImage), as 8-bit RGBA fitted into a box
// (LoadImageRgba8: thumbnails, previews, poster frames) and one internal
// image written as a frame of the clip's format (SaveImage). All go through
// the clip's own OpenFrame/GetFrame/PutFrame/CloseFrame and the image
// conversions, so they work for every format class.

#include "omek/io/OmekIoLog.h"
#include "omek/io/OmekStillCodecs.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/ConvertPrimaries.h"
#include "omek/pixel/OmekScale.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kDefaultLimit = 0x1030000;

long long Aligned(long long n)
{
    return (n + 4095) / 4096 * 4096;
}

int Page()
{
    return 4096;
}

// Closes the clip's frame and the auxiliary clip's frame on every exit.
class FrameCloser {
public:
    explicit FrameCloser(OmekIo& clip) : mClip(clip) {}
    ~FrameCloser()
    {
        if (!mArmed)
            return;
        mClip.CloseFrame();
        if (mClip.mpAuxMxf)
            mClip.mpAuxMxf->CloseFrame();
    }
    void Disarm() { mArmed = false; }

private:
    OmekIo& mClip;
    bool mArmed = true;
};

}  // namespace

bool OmekIo::LoadImage(const char* name, const char* options, int frame, char* extBuffer, int extAllocated,
                       int* extFilled, char* pRgba, int allocated, int* x, int* y, QemCore::Blob& temp)
{
    if (extFilled)
        *extFilled = 0;
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    if (!pRgba) {
        OMEK_IO_ERROR("OmekIo::LoadImage - !pRgba");
        return false;
    }
    if (reinterpret_cast<std::uintptr_t>(pRgba) & 1) {
        OMEK_IO_ERROR("OmekIo::LoadImage - reinterpret_cast<Huge>(pRgba) & 1");
        return false;
    }
    if (name) {
        if (!OpenSequenceEx(name, frame, 1.0, options, false)) {
            OMEK_IO_ERROR("OmekIo::LoadImage - OpenSequence() failed");
            return false;
        }
    } else if (options) {
        OMEK_IO_ERROR("OmekIo::LoadImage - option string can only be changed via OpenSequence()!");
    }
    if (!mIsValid) {
        OMEK_IO_ERROR("OmekIo::LoadImage - !mIsValid");
        return false;
    }
    if (!OpenFrame(name ? 0 : frame)) {
        OMEK_IO_ERROR("OmekIo::LoadImage - OpenFrame() failed");
        return false;
    }
    FrameCloser closer(*this);
    if (!mIsVirtual && !mIsContainer) {
        std::uint64_t length = 0;
        if (Length(&length) && length >= 1 && length <= 0x1FFFFFFE)
            mLimit = static_cast<int>(length);
    }
    int limitOption = 0;
    if (OmekOption("limit", limitOption, mOptions) && limitOption > 0)
        mLimit = static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(mExpectedHeaderSize) +
                                                                 2LL * Page() + limitOption));
    const int limit = mLimit < 1 ? kDefaultLimit : mLimit;
    const long long wanted = Aligned(std::max(limit, mExpectedHeaderSize));
    if (wanted > INT_MAX || !temp.Request(static_cast<int>(wanted))) {
        OMEK_IO_ERROR("OmekIo::LoadImage - rTemp.Request() failed");
        return false;
    }
    const bool keepFacts = mIsVirtual && mIsContainer;
    if (!keepFacts)
        ClearFieldFacts();
    int auxFilled = 0;
    SetExtensionHeaderBuffer(extBuffer, extAllocated, &auxFilled);
    int headerOffset = 0, headerSize = 0, dataOffset = 0, dataFilled = 0;
    if (!GetFrame(temp.data, temp.allocated, &headerOffset, &headerSize, &dataOffset, &dataFilled)) {
        OMEK_IO_ERROR("OmekIo::LoadImage - GetFrame() failed");
        return false;
    }
    if (mpAuxMxf && extBuffer && extAllocated > 0) {
        if (!mpAuxMxf->OpenFrame(frame)) {
            GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_IO_SOURCE "OmekIo::LoadImageW - mpAuxMxf->OpenFrame() failed");
        } else {
            int ho = 0, hs = 0, d = 0, n = 0;
            if (!mpAuxMxf->GetFrame(extBuffer, extAllocated, &ho, &hs, &d, &n))
                GlobalOmekLog.Log(OmekLogError, __LINE__,
                                  OMEK_IO_SOURCE "OmekIo::LoadImageW - mpAuxMxf->GetFrame() failed");
            else {
                if (d > 0 && n > 0)
                    std::memmove(extBuffer, extBuffer + d, static_cast<std::size_t>(n));
                auxFilled = n;
            }
        }
    }
    for (int attempt = 0;; ++attempt) {
        if (x)
            *x = mX;
        if (y)
            *y = mY;
        if (allocated < static_cast<long long>(mX) * mY * 8) {
            OMEK_IO_ERROR("OmekIo::LoadImage - allocated < 2 * 4 * mX * mY");
            return false;
        }
        if (mX < 1 || mY < 1) {
            OMEK_IO_ERROR("OmekIo::LoadImage - mX <= 0 || mY <= 0");
            return false;
        }
        if (dataFilled >= mDataSize || mVariableFrameSize)
            break;
        OMEK_IO_ERROR("OmekIo::LoadImage - data_filled < mDataSize");
        if (attempt > 0)
            return false;
        const long long more = Aligned(static_cast<long long>(mDataSize) + dataOffset);
        if (more > INT_MAX || !temp.Request(static_cast<int>(more))) {
            OMEK_IO_ERROR("OmekIo::LoadImage - rTemp.Request() failed");
            return false;
        }
        if (!keepFacts)
            ClearFieldFacts();
        if (!GetFrame(temp.data, temp.allocated, &headerOffset, &headerSize, &dataOffset, &dataFilled)) {
            OMEK_IO_ERROR("OmekIo::LoadImage - GetFrame() failed");
            return false;
        }
    }
    if (mExtensionHeaderOffset >= 0 && mExtensionHeaderFilled >= 1 &&
        dataOffset >= static_cast<long long>(headerOffset) + mExtensionHeaderOffset + mExtensionHeaderSize &&
        extBuffer && auxFilled <= 0) {
        if (extAllocated < mExtensionHeaderFilled) {
            OMEK_IO_ERROR("OmekIo::LoadImage - extensionAllocated < mExtensionHeaderFilled");
        } else {
            std::memcpy(extBuffer, temp.data + headerOffset + mExtensionHeaderOffset,
                        static_cast<std::size_t>(mExtensionHeaderFilled));
            if (extFilled)
                *extFilled = mExtensionHeaderFilled;
        }
    } else if (auxFilled > 0 && extFilled) {
        *extFilled = auxFilled;
    }
    if (!ConvertLoad(pRgba, allocated, temp.data + dataOffset, dataFilled)) {
        OMEK_IO_ERROR("OmekIo::LoadImage - ConvertLoad() failed");
        return false;
    }
    if (GetCooked() && !CookImage(pRgba, mX * mY * 8, mX, mY, temp))
        OMEK_IO_ERROR("OmekIo::LoadImage - CookImage() failed");
    return true;
}

bool OmekIo::LoadImageRgba8(int frame, char* extBuffer, int extAllocated, int* extFilled, char* pRgba, int allocated,
                            int* width, int* height, int filter, double srcPixelAspectRatio,
                            double destPixelAspectRatio, QemCore::Blob& temp)
{
    if (extFilled)
        *extFilled = 0;
    if (!pRgba) {
        OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - !pRgba");
        return false;
    }
    if (reinterpret_cast<std::uintptr_t>(pRgba) & 1) {
        OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - reinterpret_cast<Huge>(pRgba) & 1");
        return false;
    }
    if (!width || !height || *height == 0 || *width == 0) {
        OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - rHeight==0 || rWidth==0 ");
        return false;
    }
    if (srcPixelAspectRatio == 0 || destPixelAspectRatio == 0) {
        OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - srcPixelAspectRatio==0  || destPixelAspectRatio==0");
        return false;
    }
    if (!mIsValid) {
        OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - !mIsValid");
        return false;
    }
    if (!OpenFrame(frame)) {
        OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - OpenFrame() failed");
        return false;
    }
    FrameCloser closer(*this);
    const long long needed = mLimit < 1 ? kDefaultLimit : mLimit;
    const long long request = Aligned(std::max<long long>(needed, mExpectedHeaderSize));
    if (request > INT_MAX || !temp.Request(static_cast<int>(request))) {
        OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - rTemp.Request() failed");
        return false;
    }
    const bool keepFacts = mIsVirtual && mIsContainer;
    if (!keepFacts)
        ClearFieldFacts();
    int headerOffset = 0, headerSize = 0, dataOffset = 0, dataFilled = 0;
    if (!GetFrame(temp.data, temp.allocated, &headerOffset, &headerSize, &dataOffset, &dataFilled)) {
        OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - GetFrame() failed");
        return false;
    }
    if (mX < 1 || mY < 1) {
        OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - mX <= 0 || mY <= 0");
        return false;
    }
    // Target size: the picture fitted into the box with its aspect kept.
    int w = *width == -1 ? mX : *width;
    int h = *height == -1 ? mY : *height;
    {
        const int fittedHeight = static_cast<int>(mY * (static_cast<double>(w) / mX) *
                                                      (destPixelAspectRatio / srcPixelAspectRatio) +
                                                  0.5);
        if (fittedHeight >= 1 && fittedHeight <= h) {
            h = fittedHeight;
        } else {
            const int fittedWidth = static_cast<int>(mX * (static_cast<double>(h) / mY) *
                                                         (srcPixelAspectRatio / destPixelAspectRatio) +
                                                     0.5);
            if (fittedWidth >= 1 && fittedWidth <= w) {
                w = fittedWidth;
            } else {
                OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - scaled size calculation failed");
                return false;
            }
        }
    }
    if (filter != 1 && filter != 2) {
        w = mX;  // no scaling: the picture at the clip's size
        h = mY;
    }
    if (allocated < 4LL * w * h) {
        OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - allocated < 4 * rWidth * rHeight ");
        return false;
    }
    const long long imageSize = Aligned(8LL * mX * mY);
    const long long scaledSize = Aligned(8LL * w * h);
    const long long assumed = Aligned(static_cast<long long>(mDataSize) + dataOffset);
    if (dataFilled < mDataSize && temp.allocated < assumed && temp.allocated <= Aligned(dataOffset + static_cast<long long>(dataFilled))) {
        OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - data_filled < mDataSize && rTemp.GetSize() < image_size_assumed && "
                      "rTemp.GetSize() <= AlignedSize( data_offset + data_filled )");
        OMEK_IO_TRACE("OmekIo::LoadImageRgba8 - data_filled", dataFilled);
        OMEK_IO_TRACE("OmekIo::LoadImageRgba8 - mDataSize", mDataSize);
        OMEK_IO_TRACE("OmekIo::LoadImageRgba8 - rTemp.GetSize()", temp.allocated);
        OMEK_IO_TRACE("OmekIo::LoadImageRgba8 - image_size_assumed", assumed);
        OMEK_IO_TRACE("OmekIo::LoadImageRgba8 - AlignedSize( data_offset + data_filled )",
                      Aligned(dataOffset + static_cast<long long>(dataFilled)));
        const long long grown = scaledSize + imageSize + assumed;
        if (grown > INT_MAX || !temp.Request(static_cast<int>(grown))) {
            OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - rTemp.Request() failed");
            return false;
        }
        if (!keepFacts)
            ClearFieldFacts();
        if (!GetFrame(temp.data, temp.allocated, &headerOffset, &headerSize, &dataOffset, &dataFilled)) {
            OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - GetFrame() failed");
            return false;
        }
        if (dataFilled < mDataSize && !mVariableFrameSize) {
            OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - data_filled < mDataSize");
            return false;
        }
    }
    if (mExtensionHeaderOffset >= 0 && mExtensionHeaderFilled >= 1 &&
        dataOffset >= static_cast<long long>(headerOffset) + mExtensionHeaderOffset + mExtensionHeaderSize &&
        extBuffer) {
        if (extAllocated < mExtensionHeaderFilled) {
            OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - extensionAllocated < mExtensionHeaderFilled");
        } else {
            std::memcpy(extBuffer, temp.data + headerOffset + mExtensionHeaderOffset,
                        static_cast<std::size_t>(mExtensionHeaderFilled));
            if (extFilled)
                *extFilled = mExtensionHeaderFilled;
        }
    }
    // The full and the scaled image behind the frame data, or in a blob of
    // their own when the caller's blob is too small.
    const long long behind = Aligned(static_cast<long long>(dataOffset) + dataFilled);
    QemCore::Blob local;
    char* image = nullptr;
    if (temp.allocated >= behind + imageSize + scaledSize) {
        image = temp.data + behind;
    } else {
        const long long scratch = imageSize + scaledSize;
        if (scratch > INT_MAX || !local.Request(static_cast<int>(scratch))) {
            OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - local_blob.Request( scratch_4 ) failed");
            OMEK_IO_TRACE("OmekIo::LoadImageRgba8 - scratch_4", scratch);
            return false;
        }
        image = local.data;
    }
    char* scaled = image + imageSize;
    int srcWidth = mX, srcHeight = mY;
    if (IsJpeg2000PixelType(mPixel)) {
        int levels = 0;
        for (int cw = mX, ch = mY; w <= cw / 2 && h <= ch / 2; cw = (cw + 1) / 2, ch = (ch + 1) / 2)
            ++levels;
        // The decoded size comes back; without levels to discard it is the
        // clip's own.
        int dw = mX, dh = mY;
        if (!ImportJp2kReduced(image, static_cast<int>(imageSize), temp.data + dataOffset, dataFilled, &dw, &dh,
                               mBottomUp, levels, mMatrix, mRange) ||
            dw < 1 || dh < 1 || static_cast<long long>(dw) * dh * 8 > imageSize) {
            OMEK_IO_ERROR("OmekIo::LoadImage - ImportJp2k() failed");
            return false;
        }
        srcWidth = dw;
        srcHeight = dh;
        OmekColorDescription source, target;
        source.Init(mPixel, mMatrix, mRange, 0.0);
        target.Init(6, 709, mRange, 0.0);
        int written = 0;
        const int bytes = srcWidth * srcHeight * 8;
        if (!ConvertPrimaries(image, &written, bytes, image, bytes, srcWidth, srcHeight, target.colorSpace,
                              target.range, target.transfer, target.gamma, source.colorSpace, source.range,
                              source.transfer, source.gamma, 1)) {
            OMEK_IO_ERROR("OmekIo::LoadImage - ConvertPrimaries() failed");
            return false;
        }
    } else if (!ConvertLoad(image, static_cast<int>(imageSize), temp.data + dataOffset, dataFilled)) {
        OMEK_IO_ERROR("OmekIo::LoadImage - ConvertLoad() failed");
        return false;
    }
    char* result = image;
    if (srcWidth != w || srcHeight != h) {
        bool ok = false;
        if (filter == 1)
            ok = ScaleRgba16Filter1(image, srcWidth, srcHeight, scaled, w, h);
        else if (filter == 2)
            ok = ScaleRgba16Filter2(image, srcWidth, srcHeight, scaled, w, h);
        if (ok) {
            result = scaled;
        } else {
            w = srcWidth;
            h = srcHeight;
            if (allocated < 4LL * w * h) {
                OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - allocated < 4 * rWidth * rHeight ");
                return false;
            }
        }
    }
    if (GetCooked() && !CookImage(result, w * h * 8, w, h, temp))
        OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - CookImage() failed");
    int written = 0;
    if (!ExportRgba8(pRgba, &written, allocated, w * 4, result, w * h * 8, w, h, false) || written != w * h * 4) {
        OMEK_IO_ERROR("OmekIo::LoadImageRgba8 - ExportRgba8() failed ");
        return false;
    }
    if (local.allocated > temp.allocated)
        temp.Swap(local);
    *width = w;
    *height = h;
    return true;
}

bool OmekIo::SaveImage(const char* name, const char* options, int frame, const char* extBuffer, int extLength,
                       const char* pRgba, int allocated, int width, int height, QemCore::Blob& temp)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!pRgba) {
        OMEK_IO_ERROR("OmekIo::SaveImage - !pRgba");
        return false;
    }
    if (reinterpret_cast<std::uintptr_t>(pRgba) & 1) {
        OMEK_IO_ERROR("OmekIo::SaveImage - reinterpret_cast<Huge>(pRgba) & 1");
        return false;
    }
    if (width <= 0) {
        OMEK_IO_ERROR("OmekIo::SaveImage - width <= 0");
        return false;
    }
    if (height <= 0) {
        OMEK_IO_ERROR("OmekIo::SaveImage - height <= 0");
        return false;
    }
    if (allocated < 8LL * width * height) {
        OMEK_IO_ERROR("OmekIo::SaveImage - allocated < 2 * 4 * width * height");
        return false;
    }
    if (name) {
        if (!CreateSequence(name, frame, 1, width, height, options)) {
            OMEK_IO_ERROR("OmekIo::SaveImage - CreateSequence() failed");
            return false;
        }
    } else if (options) {
        OMEK_IO_ERROR("OmekIo::SaveImage - option string can only be changed via CreateSequence()!");
    }
    SetExtensionHeader(extBuffer, extLength);
    if (!CreateFrame(name ? 0 : frame, width, height)) {
        OMEK_IO_ERROR("OmekIo::SaveImage - CreateFrame() failed");
        return false;
    }
    FrameCloser closer(*this);
    if (mDataOffset < 0 || mDataOffset > INT_MAX) {
        OMEK_IO_ERROR("OmekIo::SaveImage - header_allocated != mDataOffset");
        return false;
    }
    const int headerSize = static_cast<int>(mDataOffset);
    const long long scratch = Aligned(static_cast<long long>(headerSize) + mDataSize) + 4096;
    if (scratch > INT_MAX) {
        OMEK_IO_ERROR("OmekIo::SaveImage - scratch < header_allocated + mDataSize");
        return false;
    }
    if (!temp.Request(static_cast<int>(scratch))) {
        OMEK_IO_ERROR("OmekIo::SaveImage - rTemp.Request() failed");
        return false;
    }
    const int padding = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(temp.data))));
    char* start = temp.data + padding;
    if (extBuffer && extLength >= 1 && mExtensionHeaderOffset >= 0 && mExtensionHeaderSize >= extLength &&
        headerSize >= mExtensionHeaderOffset + mExtensionHeaderSize) {
        mExtensionHeaderFilled = extLength;
    } else {
        mExtensionHeaderFilled = 0;
    }
    // The block goes into the frame buffer before the header is made: the
    // module's ExportHeader frames it and puts it into the file's byte order.
    if (mExtensionHeaderFilled > 0)
        std::memcpy(start + mExtensionHeaderOffset, extBuffer, static_cast<std::size_t>(extLength));
    int filled = 0;
    if (!ExportHeader(start, static_cast<int>(scratch) - padding, &filled)) {
        OMEK_IO_ERROR("OmekIo::SaveImage - ExportHeader() failed");
        return false;
    }
    if (filled != headerSize) {
        OMEK_IO_ERROR("OmekIo::SaveImage - filled != header_allocated");
        return false;
    }
    int written = 0;
    if (!ConvertSave(temp.data, static_cast<int>(scratch), padding + headerSize, &written, pRgba, allocated)) {
        OMEK_IO_ERROR("OmekIo::SaveImage - ConvertSave() failed");
        return false;
    }
    if (!PutFrame(temp.data, static_cast<int>(scratch), padding, headerSize + written)) {
        OMEK_IO_ERROR("OmekIo::SaveImage - PutFrame() failed");
        return false;
    }
    closer.Disarm();
    const bool closed = CloseFrame();
    if (!closed)
        OMEK_IO_ERROR("OmekIo::SaveImage - CloseFrame() failed");
    if (mpAuxMxf && extBuffer && extLength >= 1) {
        if (!mpAuxMxf->PutFrame(extBuffer, extLength, 0, extLength)) {
            OMEK_IO_ERROR("OmekIo::SaveImage - mpAuxMxf->PutFrame() failed");
            mpAuxMxf->CloseFrame();
            return false;
        }
    }
    if (!closed && mpAuxMxf)
        mpAuxMxf->CloseFrame();
    // A still whose close the system refused is not saved: the refusal is
    // the message.
    if (!closed)
        return false;
    // The folders made for the still hold its entry: they are made durable
    // as a recording's are at its end, and a refusal fails the save.
    qemos::TransferFailure refused;
    if (!SyncMadeFolders("OmekIo::SaveImage", &refused)) {
        OMEK_IO_ERROR("OmekIo::SaveImage - SyncMadeFolders() failed");
        return NoteFailure("SaveImage", refused);
    }
    return true;
}

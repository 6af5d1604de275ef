/*
 * Generates the frames of a clip that has no file: raster and fill mode come from the options, and
 * the bytes are produced when a frame is asked for. AnalyzeHeader and CreateHeader both end in
 * FakeHeader, which sets pitch, data size and fill state and has to succeed before GetFrame.
 * GetFrame aligns its start inside the caller's buffer and leaves the bytes to FakeData. A black
 * frame converted from the internal image is kept in the object and dropped by the next successful
 * FakeHeader. Image import and export reach the base class only while a fill is active.
 */
#include "omek/image/OmekBlack.h"

#include "omek/image/OmekImageLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#define BLACK_ERROR(text) OMEK_IMAGE_ERROR(OMEK_BLACK_SOURCE, text)

namespace {

constexpr int kDefaultSize = 8;
constexpr int kDefaultPixel = 6;  // the internal 16-bit RGBA image

}  // namespace

OmekBlack::OmekBlack()
{
    mIsVirtual = true;          // no file behind the clip
    mExpectedHeaderSize = 0;    // no header bytes to read
}

OmekBlack::~OmekBlack()
{
    // The frame comes from AlignedMalloc and is released with std::free here, in FakeHeader and
    // after a failed build, so its allocation has to stay compatible with free. Null is fine.
    std::free(mBlackFrame);
}

bool OmekBlack::SupportedPixelTypes(const int** list, int* count)
{
    return GetRawPixelTypes(list, count);
}

// Relies on mX and mY being set already; the "x" and "y" options are read in AnalyzeHeader only. A
// failure is recorded in mErrorBits as 1.
bool OmekBlack::FakeHeader()
{
    if (mX <= 0 || mY <= 0) {
        BLACK_ERROR("OmekBlack::FakeHeader - mX <= 0 || mY <= 0");
        mErrorBits.Record(1);
        return false;
    }
    int pixel = kDefaultPixel;
    OmekOption("pixel", pixel, mOptions);
    // A pixel type outside 1 to 206 falls back to 6 instead of failing the clip.
    if (pixel < 1 || pixel > 206)
        pixel = kDefaultPixel;
    mPixel = pixel;
    mBottomUp = pixel == 1 || pixel == 12;

    int pitch = 0;
    // A positive "pitch" option is taken as given, without comparing it with the pixel type's own
    // pitch; a missing, zero or negative one is computed from type and width.
    if (!OmekOption("pitch", pitch, mOptions) || pitch <= 0) {
        pitch = GetLinePitch(mPixel, mX);
        if (pitch <= 0) {
            BLACK_ERROR("OmekBlack::FakeHeader - GetLinePitch() failed");
            GlobalOmekLog.Logf(OmekLogTrace, mX, OMEK_BLACK_SOURCE "OmekBlack::FakeHeader - width %d", mX);
            mErrorBits.Record(1);
            return false;
        }
    }
    // Multiplied in 64 bits so that the limit check sees the true size: a pitch of 65536 with
    // 32768 lines gives 2147483648, one more than INT_MAX, and is refused.
    const long long size = static_cast<long long>(pitch) * mY;
    if (size > INT_MAX) {
        BLACK_ERROR("OmekBlack::FakeHeader - mY * mLinePitch > INT_MAX");
        mErrorBits.Record(1);
        return false;
    }
    mLinePitch = pitch;
    mDataOffset = 0;
    mDataSize = static_cast<int>(size);

    // The fill state is reset before its options are read, so a repeated call does not inherit the
    // previous fill.
    mFillZero = false;
    OmekOption("zero", mFillZero, mOptions);
    double rate = -1;
    OmekOption("framerate", rate, mOptions);
    mFrameRate = rate;
    mFillCount = 0;
    if (OmekOptionHex("fill", mFillCount, mFill, 8, mOptions) && mFillCount == 1 && mFill[0] == 0) {
        // A single zero byte is the zero fill.
        mFillCount = 0;
        mFillZero = true;
    }
    if (mFillCount < 0 || mFillCount > 8)
        mFillCount = 0;
    mConvertBlack = false;
    OmekOption("convblack", mConvertBlack, mOptions);
    // The cached frame was built for the former raster, pixel type and pitch; FakeData builds a
    // new one when it next needs it.
    std::free(mBlackFrame);
    mBlackFrame = nullptr;
    mBlackSize = 0;

    if (mVerbose)
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           OMEK_BLACK_SOURCE "OmekBlack::FakeHeader - mX = %d, mY = %d, mLinePitch = %d, mFillZero = %d",
                           mX, mY, mLinePitch, mFillZero ? 1 : 0);
    // Success is recorded only when no result has been decided yet, which keeps an earlier error.
    if (!mErrorBits.decided)
        mErrorBits.Record(0);
    return true;
}

bool OmekBlack::AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*)
{
    int x = kDefaultSize, y = kDefaultSize;
    if (!OmekOption("x", x, mOptions) || x < 1)
        x = kDefaultSize;
    if (!OmekOption("y", y, mOptions) || y < 1)
        y = kDefaultSize;
    mX = x;
    mY = y;
    return FakeHeader();
}

// Keeps the mX and mY the clip already has, unlike AnalyzeHeader, which replaces them from the
// options.
bool OmekBlack::CreateHeader()
{
    return FakeHeader();
}

bool OmekBlack::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;  // nothing is ever written
    return true;
}

// Produces the frame for "zero" with "convblack". The members are assigned only at the end, so a
// failure leaves mBlackFrame null and the next FakeData call tries again.
bool OmekBlack::BuildBlackFrame()
{
    // The internal image zeroed is black with the alpha of pixel type 6;
    // the clip's own export turns it into black of its pixel type.
    const long long inSize = static_cast<long long>(mX) * mY * 8;
    // The internal image takes 8 bytes per pixel, four channels of 16 bits, so it can exceed
    // INT_MAX even where the clip's own smaller frame fits.
    if (inSize > INT_MAX) {
        BLACK_ERROR("OmekBlack::FakeData - mX * mY * 8 > INT_MAX");
        return false;
    }
    std::vector<char> internal;
    try {
        internal.assign(static_cast<std::size_t>(inSize), 0);
    } catch (const std::bad_alloc&) {
        BLACK_ERROR("OmekBlack::FakeData - new char[] failed");
        return false;
    }
    int allocated = 0;
    char* frame = static_cast<char*>(AlignedMalloc(mDataSize, &allocated));
    if (!frame) {
        BLACK_ERROR("OmekBlack::FakeData - AlignedMalloc() failed");
        return false;
    }
    // Clears the whole allocation, so line padding that the export may not write still holds
    // defined bytes.
    std::memset(frame, 0, static_cast<std::size_t>(allocated));
    int written = 0;
    if (!OmekIo::ExportImage(frame, &written, internal.data())) {
        BLACK_ERROR("OmekBlack::FakeData - ExportImage() failed");
        std::free(frame);
        return false;
    }
    mBlackFrame = frame;
    mBlackSize = allocated;
    return true;
}

// Checks run first, then the modes in order of precedence: a byte pattern wins over "zero", and
// without either the buffer is left alone and the call still succeeds.
bool OmekBlack::FakeData(char* buffer, int size)
{
    if (mX <= 0 || mY <= 0 || mLinePitch <= 0) {
        BLACK_ERROR("OmekBlack::FakeData - mX <= 0 || mY <= 0 || mLinePitch <= 0");
        return false;
    }
    if (!buffer) {
        BLACK_ERROR("OmekBlack::FakeData - !pBuffer");
        return false;
    }
    if (size < mDataSize) {
        BLACK_ERROR("OmekBlack::FakeData - allocated < mDataSize");
        GlobalOmekLog.Logf(OmekLogTrace, size, OMEK_BLACK_SOURCE "allocated %d", size);
        GlobalOmekLog.Logf(OmekLogTrace, mDataSize, OMEK_BLACK_SOURCE "mDataSize %d", mDataSize);
        return false;
    }
    const long long frame = static_cast<long long>(mY) * mLinePitch;
    if (size < frame) {
        BLACK_ERROR("OmekBlack::FakeData - allocated < mY * mLinePitch");
        return false;
    }
    // The fills below write either mDataSize bytes or mY lines of mLinePitch, so both must
    // describe the same frame.
    if (mDataSize != frame) {
        BLACK_ERROR("OmekBlack::FakeData - mDataSize != mY * mLinePitch");
        return false;
    }
    const std::size_t pitch = static_cast<std::size_t>(mLinePitch);
    if (mFillCount == 1) {
        std::memset(buffer, mFill[0], static_cast<std::size_t>(mDataSize));
        return true;
    }
    // With the bytes 10 80 and a pitch of 5, the filled part grows from 2 to 4 to 5 and the line
    // reads 10 80 10 80 10. The other lines are copies of it, so the pattern restarts at each line
    // even when its length does not divide the pitch.
    if (mFillCount > 1) {
        // The first line: the pattern, then the filled part doubled.
        std::size_t filled = std::min(pitch, static_cast<std::size_t>(mFillCount));
        std::memcpy(buffer, mFill, filled);
        while (filled < pitch) {
            const std::size_t n = std::min(filled, pitch - filled);
            std::memcpy(buffer + filled, buffer, n);
            filled += n;
        }
        for (int line = 1; line < mY; ++line)
            std::memcpy(buffer + pitch * static_cast<std::size_t>(line), buffer, pitch);
        return true;
    }
    if (!mFillZero)
        return true;  // the caller's buffer stays as it is
    // Pixel types 6 and 7 take plain zero bytes even with "convblack"; no conversion is run for
    // them.
    if (!mConvertBlack || mPixel == 6 || mPixel == 7)
        return FillZero(buffer, mDataSize);
    if (!mBlackFrame && !BuildBlackFrame())
        return false;
    if (mBlackSize < mDataSize) {
        BLACK_ERROR("OmekBlack::FakeData - mBlackSize < mDataSize");
        return false;
    }
    std::memcpy(buffer, mBlackFrame, static_cast<std::size_t>(mDataSize));
    return true;
}

bool OmekBlack::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                         int* dataSize)
{
    if (!buffer || !headerOffset || !headerSize || !dataOffset || !dataSize) {
        BLACK_ERROR("OmekBlack::GetFrame - invalid parameter(s)");
        return false;
    }
    // The frame starts at the first aligned address inside the buffer, so the caller has to
    // allocate this padding on top of mDataSize. Both returned offsets count from the buffer's
    // start.
    const int offset = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer))));
    if (mDataOffset != 0) {
        BLACK_ERROR("OmekBlack::GetFrame - rHeaderFilled != mDataOffset");
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_BLACK_SOURCE "OmekBlack::GetFrame - dataoffset %lld (0x%llX)",
                           static_cast<long long>(mDataOffset), static_cast<unsigned long long>(mDataOffset));
        return false;
    }
    if (mDataSize <= 0) {
        BLACK_ERROR("OmekBlack::GetFrame - rDataFilled <= 0");
        return false;
    }
    *headerOffset = offset;
    *headerSize = 0;
    *dataOffset = offset;
    *dataSize = mDataSize;
    // Padding larger than the allocation makes the size negative, which FakeData refuses as
    // smaller than mDataSize.
    return FakeData(buffer + offset, allocated - offset);
}

bool OmekBlack::ImportImage(char* out, const char* in, int filled)
{
    if (Fills())
        return OmekIo::ImportImage(out, in, filled);
    return true;  // the image keeps the caller's black
}

bool OmekBlack::ExportImage(char* out, int* written, const char* in)
{
    if (Fills())
        return OmekIo::ExportImage(out, written, in);
    // Without a fill no pixel is written to out, yet the size of a full frame is reported, so the
    // caller proceeds as if the image had been exported. An empty raster counts as success with 0
    // bytes.
    if (written)
        *written = 0;
    if (mX <= 0 || mY <= 0) {
        BLACK_ERROR("OmekBlack::ExportImage - mX <= 0 || mY <= 0");
        return true;
    }
    if (!out) {
        BLACK_ERROR("OmekBlack::ExportImage - !pOut");
        return false;
    }
    if (!in) {
        BLACK_ERROR("OmekBlack::ExportImage - !pIn");
        return false;
    }
    const int pitch = mLinePitch > 0 ? mLinePitch : GetLinePitch(mPixel, mX);
    if (written)
        *written = pitch * mY;
    return true;
}

const OmekFormatModule& OmekBlackFormat()
{
    // Built once on the first call; later calls return the same object. The creator yields null
    // when memory runs out, because of the nothrow new.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "black";
        m.typeKey = "BLACK";
        m.create = [](const OmekCreateContext&) -> OmekIo* { return new (std::nothrow) OmekBlack; };
        return m;
    }();
    return module;
}

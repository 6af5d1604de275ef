/*
 * Handles frame files that carry no description of their own: pixel type, size, offset and line
 * pitch are taken from the clip's options. FakeHeader turns those options into the layout fields
 * that the other methods share. Reading reaches it through AnalyzeHeader, writing through
 * CreateHeader, which must run before ExportHeader and PutFrame because both rely on the offset or
 * data size it sets. Bad options are logged and replaced with fallback values instead of stopping
 * the clip.
 */
#include "omek/image/OmekRaw.h"

#include "omek/image/OmekImageLog.h"
#include "qemcore/AlignedMemory.h"
#include "qemcore/OmekOption.h"

#include <climits>
#include <cstdint>
#include <cstring>

#define RAW_ERROR(text) OMEK_IMAGE_ERROR(OMEK_RAW_SOURCE, text)

OmekRaw::OmekRaw()
{
    // The frame's layout is in the options: nothing is read to analyse it.
    mExpectedHeaderSize = 0;
}

bool OmekRaw::SupportedPixelTypes(const int** list, int* count)
{
    return GetRawPixelTypes(list, count);
}

// Returns true even when options were bad, so callers learn of a fallback through the log alone.
// With creating set, mX and mY must already hold the picture size, since the "x" and "y" options
// are then not consulted.
bool OmekRaw::FakeHeader(bool creating)
{
    int pixel = 0;
    if (!OmekOption("pixel", pixel, mOptions) || pixel < 1 || pixel > OmekTypeLast) {
        RAW_ERROR("OmekRaw::FakeHeader - invalid or missing 'pixel=<type>' option");
        pixel = 6;
    }
    mPixel = pixel;
    mBottomUp = pixel == 1 || pixel == 12;  // stored bottom line first
    if (!creating) {
        int x = 0, y = 0;
        if (!OmekOption("x", x, mOptions) || x < 1) {
            RAW_ERROR("OmekRaw::FakeHeader - invalid or missing 'x=<N>' option");
            x = 1;
        }
        if (!OmekOption("y", y, mOptions) || y < 1) {
            RAW_ERROR("OmekRaw::FakeHeader - invalid or missing 'y=<N>' option");
            y = 1;
        }
        mX = x;
        mY = y;
    }
    std::int64_t offset = 0;
    if (OmekOption("offset", offset, mOptions) && offset < 0) {
        RAW_ERROR("OmekRaw::FakeHeader - invalid 'offset=<data>' option");
        offset = 0;
    }
    mDataOffset = offset;
    // Matters when creating; on the reading path both sizes were already forced to at least 1
    // above.
    if (mX < 1) {
        RAW_ERROR("OmekRaw::FakeHeader - mX <= 0");
        mX = 1;
    }
    if (mY < 1) {
        RAW_ERROR("OmekRaw::FakeHeader - mY <= 0");
        mY = 1;
    }
    int pitch = 0;
    // A given pitch is taken as it stands, without comparing it to the width; otherwise it is
    // computed from pixel type and width.
    if (!OmekOption("pitch", pitch, mOptions) || pitch < 1) {
        pitch = GetLinePitch(mPixel, mX);
        if (pitch <= 0) {
            RAW_ERROR("OmekRaw::FakeHeader - GetLinePitch() failed");
            GlobalOmekLog.Log(OmekLogTrace, mX, OMEK_RAW_SOURCE "OmekRaw::FakeHeader - mX");
            pitch = mX;
        }
    }
    mLinePitch = pitch;
    // Widened before multiplying, because pitch times height can exceed an int.
    const std::int64_t area = static_cast<std::int64_t>(pitch) * mY;
    std::int64_t size = area;
    if (OmekOption("size", size, mOptions) && size == 0) {
        RAW_ERROR("OmekRaw::FakeHeader - invalid 'size=<length>' option");
        size = area;
    }
    // Also catches a computed area that is too large when no "size" was given: pitch 65536 with
    // 40000 lines is 2621440000, above INT_MAX, so the data size becomes 0.
    if (size < 0 || size > INT_MAX) {
        RAW_ERROR("OmekRaw::FakeHeader - invalid 'size=<length>' option");
        size = area > INT_MAX ? 0 : area;
    }
    mDataSize = static_cast<int>(size);
    // Set on the reading path alone, so a clip that was just created still has its options parsed
    // by a later AnalyzeHeader.
    if (!creating)
        mFaked = true;
    return true;
}

bool OmekRaw::AnalyzeHeader(const char*, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    // The first verdict stands: a failure sets bit 1 only if nothing was decided before.
    auto fail = [this] {
        if (!mErrorBits.decided) {
            mErrorBits.bits |= 1;
            mErrorBits.decided = true;
        }
        return false;
    };
    if (fileOffset != 0) {
        RAW_ERROR("OmekRaw::AnalyzeHeader - fileOffset != 0");
        return fail();
    }
    if (filled < 0) {
        RAW_ERROR("OmekRaw::AnalyzeHeader - filled < 0");
        return fail();
    }
    // Options are parsed once and reused while the pixel type stays in range.
    if (!(mFaked && mPixel >= 1 && mPixel <= OmekTypeLast))
        FakeHeader(false);
    if (!mErrorBits.decided)
        mErrorBits.Record(0);
    return true;
}

bool OmekRaw::ExportHeader(char* out, int allocated, int* filled)
{
    // The bytes before the frame data ("offset") are written as zeros.
    if (!out || !filled || mDataOffset < 0 || mDataOffset > allocated) {
        RAW_ERROR("OmekRaw::ExportHeader - allocated < mDataOffset");
        return false;
    }
    std::memset(out, 0, static_cast<std::size_t>(mDataOffset));
    *filled = static_cast<int>(mDataOffset);
    return true;
}

bool OmekRaw::CreateHeader()
{
    return FakeHeader(true);
}

bool OmekRaw::PutFrame(const char* buffer, int allocated, int offset, int)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!Seek(0)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_RAW_SOURCE "OmekIo::PutFrame - Seek() failed");
        return false;
    }
    // The address of the frame data must be aligned, not that of the buffer: a buffer 16 bytes
    // past a 4096 boundary works with offset 4080. Integer arithmetic keeps this valid before the
    // null check below.
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(buffer) + static_cast<std::intptr_t>(offset);
    const unsigned misaligned = SectorPadding(static_cast<unsigned>(start % 4096));
    if (!buffer || offset < 0 || misaligned) {
        GlobalOmekLog.Logf(OmekLogTrace, offset,
                           OMEK_RAW_SOURCE "OmekIo::PutFrame - buffer %p with offset %d (0x%X), needs align offset of "
                                           "%d (0x%X)",
                           static_cast<const void*>(buffer), offset, static_cast<unsigned>(offset), misaligned,
                           misaligned);
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_RAW_SOURCE "OmekIo::PutFrame - misaligned pBuffer");
        return false;
    }
    // Whole pages are written, so the buffer must extend past the frame data to the rounded size.
    const long long size = RoundUpToPage(mDataSize);
    if (static_cast<long long>(offset) + size > allocated || size > INT_MAX) {
        GlobalOmekLog.Logf(OmekLogTrace, size,
                           OMEK_RAW_SOURCE "OmekIo::PutFrame - offset = %d, filled = %d, write total = %lld, "
                                           "allocated = %d",
                           offset, mDataSize, size, allocated);
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_RAW_SOURCE "OmekIo::PutFrame - offset + size > allocated");
        return false;
    }
    int written = 0;
    if (!Write(buffer + offset, static_cast<int>(size), &written)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_RAW_SOURCE "OmekIo::PutFrame - Write() failed");
        return false;
    }
    // Compared with the real data size, so a write that lost only trailing padding still succeeds.
    if (written < mDataSize) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_RAW_SOURCE "OmekIo::PutFrame - flushed < filled");
        return false;
    }
    // Cuts the page padding back off. With mPadding 512, 10000 data bytes keep 10240; 0 or 1 keeps
    // exactly 10000, and a negative value leaves the written length alone. A failed Truncate is
    // logged but the frame still counts as written.
    if (written > mDataSize && mPadding >= 0 && !mIsVirtual) {
        std::int64_t wanted = mDataSize;
        if (mPadding > 1)
            wanted = (static_cast<std::int64_t>(mDataSize) + mPadding - 1) / mPadding * mPadding;
        if (wanted != written && !mIsContainer && !Truncate(static_cast<std::uint64_t>(wanted)))
            GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_RAW_SOURCE "OmekIo::PutFrame - Truncate() failed");
    }
    return true;
}

const OmekFormatModule& OmekRawFormat()
{
    // Built on the first call and kept for the life of the program, so callers may hold the
    // reference.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "raw";
        m.typeKey = "RAW";
        m.create = OmekCreate<OmekRaw>;
        return m;
    }();
    return module;
}

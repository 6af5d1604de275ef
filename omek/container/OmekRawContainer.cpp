/*
 * Finds uncompressed frames in one file by arithmetic: data offset plus frame number times frame
 * size. The layout is settled first, by FakeHeader from the clip's options or by
 * OmekJs::ParseHeader from a big-endian header, and mHeaderKnown marks that it stands. GetFrame
 * asks for this analysis itself, checks the frame number and reads through ReadAt; PutFrame
 * appends through WriteAt at mWritePosition. Both transfers choose between the clip's own file and
 * a second, buffered handle on the same path.
 */
#include "omek/container/OmekRawContainer.h"

#include "platform/os/UnbufferedFile.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/AlignedMemory.h"
#include "qemcore/OmekOption.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>


#define OMEK_RAWCONTAINER_SOURCE "vrel/omek/omek_rawcontainer: "
// The text must be a string literal, since it is joined to the prefix as an adjacent literal.
// Being a macro, it logs the line of the caller.
#define RAWC_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_RAWCONTAINER_SOURCE text)
#define RAWC_TRACE(text) GlobalOmekLog.Log(OmekLogTrace, __LINE__, OMEK_RAWCONTAINER_SOURCE text)

namespace {

constexpr std::int64_t kPage = qemos::kTransferUnit;

// With a unit of 4096, 5000 gives 9095 / 4096 = 2 units, so 8192, while 0 and 4096 stay as they
// are.
std::int64_t RoundUp4096(std::int64_t n)
{
    return (n + kPage - 1) / kPage * kPage;
}

// Works byte by byte, so neither the host's byte order nor the alignment of p matters. The bytes
// are widened to unsigned before the shift, because 0x80 shifted by 24 does not fit a signed int.
// 00 00 07 80 gives 1920.
std::uint32_t Be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The failure of an analysis is decided as "failed" (bit 0x1) unless an
// earlier decision stands.
void DecideFailed(OmekErrorBits& bits)
{
    if (!bits.decided) {
        bits.bits |= 1;
        bits.decided = true;
    }
}

void DecideAnalysed(OmekErrorBits& bits)
{
    if (!bits.decided)
        bits.Record(0);
}

}  // namespace

// ---------------------------------------------------------------------------
// OmekRawContainer

OmekRawContainer::OmekRawContainer()
{
    // Nothing of the file is read to learn its layout, and frames are
    // written as they come (no padding).
    mExpectedHeaderSize = 0;
    mPadding = 1;
    mIsContainer = true;
}

OmekRawContainer::~OmekRawContainer() = default;

void OmekRawContainer::LogPlainFailure(const char* call, int error)
{
    errno = error;
    LogSystemError(call, mWideFileName.c_str());
}

// Opens the buffered handle on first need and keeps it. A writable handle also serves reads, but a
// read-only one is closed and opened again when the first write comes.
bool OmekRawContainer::PlainFile(bool write)
{
    if (mPlain.IsOpen() && (mPlainWritable || !write))
        return true;
    mPlain.Close();
    mPlainWritable = write;
    if (const int error = mPlain.Open(mWideFileName, write ? qemos::BufferedFile::ReadWrite
                                                              : qemos::BufferedFile::ReadOnly)) {
        LogPlainFailure("open()", error);
        RAWC_ERROR("OmekRawContainer::PlainFile - open() failed");
        return false;
    }
    return true;
}

bool OmekRawContainer::ReadAt(std::int64_t position, char* buffer, int count, int* done)
{
    *done = 0;
    // Position, count and buffer address must all be multiples of the unit. With frames of 5000
    // bytes and a data offset of 0, frame 1 starts at 5000 and already needs the buffered handle.
    const bool aligned = position % kPage == 0 && count % kPage == 0 &&
                         reinterpret_cast<std::uintptr_t>(buffer) % kPage == 0;
    if (aligned || mIsVirtual) {
        if (!Seek(static_cast<std::uint64_t>(position))) {
            RAWC_ERROR("OmekRawContainer::ReadAt - Seek() failed");
            return false;
        }
        return Read(buffer, count, done);
    }
    // The count becomes an unsigned size below, where a negative one would turn into a huge
    // number.
    if (count < 0 || !PlainFile(false))
        return false;
    std::size_t got = 0;
    const int error = mPlain.ReadAt(position, buffer, static_cast<std::size_t>(count), &got);
    *done = static_cast<int>(got);
    if (error) {
        LogPlainFailure("pread()", error);
        RAWC_ERROR("OmekRawContainer::ReadAt - pread() failed");
        return false;
    }
    return true;  // fewer bytes only at the end of the file
}

bool OmekRawContainer::WriteAt(std::int64_t position, const char* buffer, int count, int* done)
{
    *done = 0;
    const bool aligned = position % kPage == 0 && count % kPage == 0 &&
                         reinterpret_cast<std::uintptr_t>(buffer) % kPage == 0;
    if (aligned || mIsVirtual) {
        if (!Seek(static_cast<std::uint64_t>(position))) {
            RAWC_ERROR("OmekRawContainer::PutFrame(): ERROR - Seek() failed! Returning failure.");
            return false;
        }
        return Write(buffer, count, done);
    }
    if (count < 0 || !PlainFile(true))
        return false;
    // This call returns an error code and no byte count, so a return of 0 is taken as count bytes
    // written.
    if (const int error = mPlain.WriteAt(position, buffer, static_cast<std::size_t>(count))) {
        LogPlainFailure("pwrite()", error);
        RAWC_ERROR("OmekRawContainer::WriteAt - pwrite() failed");
        return false;
    }
    *done = count;
    return true;
}

bool OmekRawContainer::SupportedPixelTypes(const int** list, int* count)
{
    return GetRawPixelTypes(list, count);
}

// The order of the steps matters: pixel type and width are needed for the default pitch, pitch and
// height for the frame size, and offset and size for counting the frames in the file.
bool OmekRawContainer::FakeHeader(bool writing)
{
    const char* options = mOptions ? mOptions : "";
    int pixel = 0;
    if (!OmekOption("pixel", pixel, options) || pixel < 1 || pixel > OmekTypeLast) {
        RAWC_ERROR("OmekRawContainer::FakeHeader - invalid or missing 'pixel=<type>' option");
        pixel = 6;
    }
    mPixel = pixel;
    mBottomUp = pixel == 1 || pixel == 12;  // 8-bit BGR and BGRA are stored bottom line first
    // When writing, the options "x" and "y" are not read and mX and mY stay as they are, apart
    // from being raised to 1 below.
    if (!writing) {
        int x = 0, y = 0;
        if (!OmekOption("x", x, options) || x < 1) {
            RAWC_ERROR("OmekRawContainer::FakeHeader - invalid or missing 'x=<N>' option");
            x = 1;
        }
        if (!OmekOption("y", y, options) || y < 1) {
            RAWC_ERROR("OmekRawContainer::FakeHeader - invalid or missing 'y=<N>' option");
            y = 1;
        }
        mX = x;
        mY = y;
    }
    if (mX < 1) {
        RAWC_ERROR("OmekRawContainer::FakeHeader - mX <= 0");
        mX = 1;
    }
    if (mY < 1) {
        RAWC_ERROR("OmekRawContainer::FakeHeader - mY <= 0");
        mY = 1;
    }
    std::int64_t offset = 0;
    const char* value = nullptr;
    if (OmekGetOptionValue("offset", value, options)) {
        if (!OmekGetOptionValueSize(offset, value) || offset < 0) {
            RAWC_ERROR("OmekRawContainer::FakeHeader - invalid 'offset=<data>' option");
            offset = 0;
        }
    }
    mDataOffset = offset;
    int pitch = 0;
    if (!OmekOption("pitch", pitch, options) || pitch < 1) {
        pitch = GetLinePitch(mPixel, mX);
        if (pitch < 1) {
            RAWC_ERROR("OmekRawContainer::FakeHeader - GetLinePitch() failed");
            pitch = mX;
        }
    }
    mLinePitch = pitch;
    // Multiplied in 64 bits: a pitch of 65536 and 40000 lines give 2621440000, more than an int
    // holds.
    const std::int64_t area = static_cast<std::int64_t>(pitch) * mY;
    std::int64_t size = area;
    if (OmekGetOptionValue("size", value, options)) {
        std::int64_t given = 0;
        if (!OmekGetOptionValueSize(given, value))
            given = 0;
        given &= 0xFFFFFFFF;  // the frame size is a 32-bit count
        // Zero stands here for an unreadable value, a plain 0 and a multiple of 4294967296, whose
        // low 32 bits are empty.
        if (given == 0) {
            RAWC_ERROR("OmekRawContainer::FakeHeader - invalid 'size=<length>' option");
            given = area;
        }
        size = given;
    }
    if (size > INT_MAX) {
        RAWC_ERROR("OmekRawContainer::FakeHeader - invalid 'size=<length>' option");
        // The default area can be too large as well. The size is then 0, which GetFrame refuses
        // and the frame count below does not divide by.
        size = area > INT_MAX ? 0 : area;
    }
    mDataSize = static_cast<int>(size);
    // Only a layout made for reading counts as known; after CreateHeader the next AnalyzeHeader
    // runs FakeHeader again in its reading form.
    mHeaderKnown = !writing;
    mVideo.mTotalFrames = static_cast<std::int64_t>(mClipCount);
    std::uint64_t length = 0;
    if (!writing && mIsOpen && !mIsVirtual && Length(&length) && mDataOffset >= 0 &&
        length >= static_cast<std::uint64_t>(mDataOffset) && mDataSize != 0) {
        // Whole frames only: with an offset of 1024 and frames of 1000 bytes, a file of 4124 bytes
        // holds 3100 / 1000 = 3 frames. Testing the length against the offset first keeps the
        // unsigned subtraction from wrapping.
        mVideo.mTotalFrames = static_cast<std::int64_t>((length - static_cast<std::uint64_t>(mDataOffset)) /
                                                        static_cast<std::uint64_t>(mDataSize));
        // A count of -1 means up to the end of the file: 100 frames with a clip start of 10 give
        // 90.
        if (mClipCount == -1)
            mClipCount = static_cast<double>(mVideo.mTotalFrames) - mClipStart;
    }
    return true;
}

// There are no header bytes to look at, so the buffer is ignored and may be null, as GetFrame
// passes it. The options are read only while no valid layout stands, which keeps the call cheap
// for each frame.
bool OmekRawContainer::AnalyzeHeader(const char*, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (fileOffset != 0) {
        RAWC_ERROR("OmekRawContainer::AnalyzeHeader - fileOffset != 0");
        DecideFailed(mErrorBits);
        return false;
    }
    if (filled < 0) {
        RAWC_ERROR("OmekRawContainer::AnalyzeHeader - filled < 0");
        DecideFailed(mErrorBits);
        return false;
    }
    if (!mHeaderKnown || mPixel < 1 || mPixel > OmekTypeLast)
        FakeHeader(false);
    DecideAnalysed(mErrorBits);
    return true;
}

bool OmekRawContainer::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

bool OmekRawContainer::CreateHeader()
{
    return FakeHeader(true);
}

bool OmekRawContainer::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                                int* dataSize)
{
    // Results for null output pointers land in this array, so the code below needs no tests. The
    // outputs are zeroed before the first check, so a failed call leaves 0 in them.
    int ignored[4] = {};
    int& hOffset = headerOffset ? *headerOffset : ignored[0];
    int& hSize = headerSize ? *headerSize : ignored[1];
    int& dOffset = dataOffset ? *dataOffset : ignored[2];
    int& dSize = dataSize ? *dataSize : ignored[3];
    hOffset = hSize = dOffset = dSize = 0;
    if (!AnalyzeHeader(nullptr, 0, 0, nullptr)) {
        RAWC_ERROR("OmekRawContainer::GetFrame - AnalyzeHeader() failed");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    // mOpenFrameId counts from the clip's start: frame 5 of a clip starting at 10 is frame 15 of
    // the file. It is also tested alone, because -3 + 10 = 7 would look valid.
    const std::int64_t absolute = static_cast<std::int64_t>(mOpenFrameId) + static_cast<std::int64_t>(mClipStart);
    if (mOpenFrameId < 0 || absolute < 0 || absolute >= mVideo.mTotalFrames) {
        RAWC_ERROR("OmekRawContainer::GetFrame - !IsAbsoluteVideoFrameNumberValid()");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    // The read covers whole units, so a frame of 5000 bytes needs a buffer of 8192. Since the int
    // allocated is at least wanted, the cast of wanted to int below loses nothing.
    const std::int64_t wanted = RoundUp4096(mDataSize);
    if (!buffer || allocated < wanted || mDataSize <= 0) {
        RAWC_TRACE("OmekRawContainer::GetFrame(): ERROR - Invalid parameter(s)! !pBuffer || size < wanted. "
                   "Returning failure.");
        return false;
    }
    const std::int64_t position = mDataOffset + absolute * static_cast<std::int64_t>(mDataSize);
    if (position < 0) {
        RAWC_TRACE("OmekRawContainer::GetFrame(): ERROR - OmekIo::Seek() failed! Returning falure.");
        return false;
    }
    int got = 0;
    if (!ReadAt(position, buffer, static_cast<int>(wanted), &got)) {
        RAWC_TRACE("OmekRawContainer::GetFrame(): ERROR - OmekIo::Read() failed! Returning failure.");
        return false;
    }
    // Getting less than wanted is normal for the last frame, where the file may end before the
    // rounded size; the frame itself must be complete.
    if (got < mDataSize || got > allocated) {
        RAWC_TRACE("OmekRawContainer::GetFrame(): ERROR - filled < mDataSize || filled > size");
        return false;
    }
    // The frame size is reported and not got, because the bytes behind it can be the start of the
    // next frame.
    dSize = mDataSize;
    return true;
}

bool OmekRawContainer::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    // The sum is taken in 64 bits, so a large offset and a large fill count cannot overflow and
    // pass the test.
    if (!buffer || offset < 0 || filled < 0 || static_cast<std::int64_t>(offset) + filled > allocated) {
        RAWC_ERROR("OmekRawContainer::PutFrame - invalid parameter(s)");
        return false;
    }
    int flushed = 0;
    if (!WriteAt(mWritePosition, buffer + offset, filled, &flushed)) {
        RAWC_ERROR("OmekRawContainer::PutFrame::PutFrame - Write() failed");
        return false;
    }
    if (flushed > filled) {
        RAWC_ERROR("OmekRawContainer::PutFrame(): ERROR - flushed > filled! Returning failure.");
        return false;
    }
    if (flushed < filled) {
        // A short write leaves a partial frame behind: the frame is lost and
        // the caller must know it.
        RAWC_ERROR("OmekRawContainer::PutFrame(): ERROR  - flushed < filled");
        return false;
    }
    // Moves only after a complete write, so a repeated call after a failure starts at the same
    // place again.
    mWritePosition += flushed;
    return true;
}

// ---------------------------------------------------------------------------
// OmekJs

bool OmekJs::ParseHeader(const unsigned char* header)
{
    mPixel = 2;
    mBottomUp = false;
    mLittleEndian = false;
    // The fields used are 32-bit numbers at bytes 8, 12, 20 and 24. The signed cast turns values
    // from 0x80000000 up negative, so the tests for <= 0 reject them.
    const std::int64_t frames = static_cast<std::int32_t>(Be32(header + 8));
    const std::int64_t align = static_cast<std::int32_t>(Be32(header + 12));
    const int width = static_cast<std::int32_t>(Be32(header + 20));
    const int height = static_cast<std::int32_t>(Be32(header + 24));
    mVideo.mTotalFrames = frames;
    if (frames <= 0) {
        RAWC_ERROR("OmekJs::AnalyzeHeader - mVideo.mTotalFrames <= 0");
        return false;
    }
    if (align <= 0 || align > 0x400000) {
        RAWC_ERROR("OmekJs::AnalyzeHeader - align <= 0 || align > 0x400000");
        return false;
    }
    // Data offset and frame size are built from the alignment. As a multiple of the unit it makes
    // each frame start and end on a unit, so ReadAt can stay unbuffered when the buffer is aligned
    // too.
    if (RoundUp4096(align) != align) {
        RAWC_ERROR("OmekJs::AnalyzeHeader - align != compatible_size");
        return false;
    }
    if (width <= 0 || width > 16 * 1024) {
        RAWC_ERROR("OmekJs::AnalyzeHeader - mX <= 0 || mX > 16 * 1024");
        return false;
    }
    mX = width;
    if (height <= 0 || height > 8 * 1024) {
        RAWC_ERROR("OmekJs::AnalyzeHeader - mY <= 0 || mY >  8 * 1024");
        return false;
    }
    mY = height;
    // Four bytes per pixel, rounded up to the alignment: 1920 x 1080 is 8294400 bytes, and with an
    // alignment of 65536 it takes 127 blocks or 8323072 bytes.
    const std::int64_t picture = static_cast<std::int64_t>(width) * height * 4;
    const std::int64_t size = (picture + align - 1) / align * align;
    if (size <= 0 || size > INT_MAX) {
        RAWC_ERROR("OmekJs::AnalyzeHeader - mDataSize <= 0");
        return false;
    }
    mDataSize = static_cast<int>(size);
    mDataOffset = align;
    mLinePitch = GetLinePitch(2, width);
    if (mLinePitch < 1) {
        RAWC_ERROR("OmekJs::AnalyzeHeader - GetLinePitch() failed");
        return false;
    }
    return true;
}

// With header bytes it parses them and marks the layout as known. With a null header and zeros, as
// GetFrame calls it, it returns at once if the layout is known; otherwise it reads the start of
// the file and calls itself once with those bytes.
bool OmekJs::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (!header) {
        if (fileOffset != 0 || filled != 0) {
            RAWC_ERROR("OmekJs::AnalyzeHeader - !pBuffer");
            DecideFailed(mErrorBits);
            return false;
        }
        if (mHeaderKnown) {
            mPixel = 2;
            return true;
        }
        if (!mIsOpen && !OpenFrame(mOpenFrameId < 0 ? 0 : mOpenFrameId)) {
            RAWC_ERROR("OmekJs::AnalyzeHeader - OpenFrame() failed");
            DecideFailed(mErrorBits);
            return false;
        }
        if (!Seek(0)) {
            RAWC_ERROR("OmekJs::AnalyzeHeader - Seek() failed");
            DecideFailed(mErrorBits);
            return false;
        }
        // This read goes through the clip's own I/O without ReadAt, so the memory is aligned and a
        // full 4096 bytes are asked for, although kHeaderSize bytes are enough to go on.
        std::unique_ptr<char, decltype(&std::free)> scratch(static_cast<char*>(AlignedMalloc(4096)), &std::free);
        int got = 0;
        if (!scratch || !Read(scratch.get(), 4096, &got) || got < kHeaderSize) {
            RAWC_ERROR("OmekJs::AnalyzeHeader - Read() failed");
            DecideFailed(mErrorBits);
            return false;
        }
        return AnalyzeHeader(scratch.get(), 0, got, nullptr);
    }
    if (fileOffset != 0) {
        RAWC_ERROR("OmekJs::AnalyzeHeader - fileOffset");
        DecideFailed(mErrorBits);
        return false;
    }
    if (filled < kHeaderSize) {
        RAWC_ERROR("OmekJs::AnalyzeHeader - filled < 0x28");
        DecideFailed(mErrorBits);
        return false;
    }
    if (!ParseHeader(reinterpret_cast<const unsigned char*>(header))) {
        // A header that breaks the rules is decided without a kind.
        mErrorBits.decided = true;
        return false;
    }
    std::uint64_t length = 0;
    if (mIsOpen && !mHeaderKnown && !mIsVirtual && Length(&length) &&
        length >= static_cast<std::uint64_t>(mDataOffset)) {
        // A file that is too short lowers the count: a header naming 100 frames with room for 60
        // gives 60. ParseHeader has made mDataSize positive, so the division is valid.
        const std::int64_t held =
            static_cast<std::int64_t>((length - static_cast<std::uint64_t>(mDataOffset)) /
                                      static_cast<std::uint64_t>(mDataSize));
        if (held < mVideo.mTotalFrames)
            mVideo.mTotalFrames = held;
    }
    if (mClipCount == -1)
        mClipCount = static_cast<double>(mVideo.mTotalFrames) - mClipStart;
    mHeaderKnown = true;
    DecideAnalysed(mErrorBits);
    return true;
}

bool OmekJs::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                      int* dataSize)
{
    int ignored[4] = {};
    int& hOffset = headerOffset ? *headerOffset : ignored[0];
    int& hSize = headerSize ? *headerSize : ignored[1];
    int& dOffset = dataOffset ? *dataOffset : ignored[2];
    int& dSize = dataSize ? *dataSize : ignored[3];
    hOffset = hSize = dOffset = dSize = 0;
    if (!AnalyzeHeader(nullptr, 0, 0, nullptr)) {
        RAWC_ERROR("OmekJs::GetFrame - AnalyseHeader() failed");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    const std::int64_t absolute = static_cast<std::int64_t>(mOpenFrameId) + static_cast<std::int64_t>(mClipStart);
    if (mOpenFrameId < 0 || absolute < 0 || absolute >= mVideo.mTotalFrames) {
        RAWC_ERROR("OmekJs::GetFrame - IsAbsoluteVideoFrameNumberValid() failed");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    // ParseHeader made the frame size a multiple of the alignment, so the rounding adds nothing
    // and no bytes of the next frame are read.
    const std::int64_t wanted = RoundUp4096(mDataSize);
    if (!buffer || allocated < wanted) {
        RAWC_ERROR("OmekJs::GetFrame - !pBuffer || size < wanted");
        return false;
    }
    const std::int64_t position = mDataOffset + absolute * static_cast<std::int64_t>(mDataSize);
    if (position < 0) {
        RAWC_ERROR("OmekJs::GetFrame - Seek() failed");
        return false;
    }
    int got = 0;
    if (!ReadAt(position, buffer, static_cast<int>(wanted), &got)) {
        RAWC_ERROR("OmekJs::GetFrame - Read() failed");
        return false;
    }
    if (got < mDataSize || got > allocated) {
        RAWC_ERROR("OmekJs::GetFrame - filled < mDataSize || filled > size");
        return false;
    }
    dSize = mDataSize;
    DecideAnalysed(mErrorBits);
    return true;
}

// ---------------------------------------------------------------------------
// Descriptors

const OmekFormatModule& OmekRawContainerFormat()
{
    // Built on the first call and shared after that: callers get a reference to one object that
    // lasts until the program ends.
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "rawcontainer";
        m.typeKey = "RAWCONTAINER";
        m.create = OmekCreate<OmekRawContainer>;
        return m;
    }();
    return module;
}

const OmekFormatModule& OmekJsFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "mistika";
        // The same key as OmekJs::GetTypeKey returns; the two have to change together.
        m.typeKey = "MISTIKA";
        m.create = OmekCreate<OmekJs>;
        return m;
    }();
    return module;
}

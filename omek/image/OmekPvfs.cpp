#include "omek/image/OmekPvfs.h"

#include "omek/image/OmekImageLog.h"
#include "omek/image/QemFileLayout.h"
#include "omek/image/qemfile.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <sstream>
#include <string>

#define PVFS_ERROR(text) OMEK_IMAGE_ERROR(OMEK_PVFS_SOURCE, text)

namespace {

// What the system printed on standard output goes to the log as a trace
// line (the library never prints).
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string line(text);
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    GlobalOmekLog.Log(OmekLogTrace, 0, (OMEK_PVFS_SOURCE "OmekPvfs - " + line).c_str());
}

}  // namespace

OmekPvfs::OmekPvfs()
{
    // The store is no file of the base class: nothing is read before the
    // analysis, and one store holds every frame.
    mIsVirtual = true;
    mIsContainer = true;
    mExpectedHeaderSize = 0;
}

OmekPvfs::~OmekPvfs()
{
    if (mRaw) {
        const int result = qemfile_close(mRaw);
        mRaw = nullptr;
        if (result != QEMFILE_OK) {
            PVFS_ERROR("OmekPvfs::~OmekPvfs - qemfile_close() failed");
            Say("Error closing partition (res=%d)\n", result);
        }
    }
}

void OmekPvfs::Fail(std::uint32_t bits)
{
    if (!mErrorBits.decided) {
        mErrorBits.bits |= bits;
        mErrorBits.decided = true;
    }
}

int OmekPvfs::PixelTypeOf(std::uint32_t bits, std::uint32_t colourMode, std::uint32_t packing, int* unknown)
{
    if (unknown)
        *unknown = 0;
    const bool cineonPacking = packing == 0x3000000u;
    if (bits == 8) {
        switch (colourMode) {
        case 1: return 16;
        case 2: return 3;
        case 5: return 11;
        case 13: return 10;
        case 14: return 17;
        default: break;
        }
    } else if (bits == 10) {
        switch (colourMode) {
        case 1: return cineonPacking ? 23 : 13;
        case 2: return cineonPacking ? 24 : 15;
        case 13: return cineonPacking ? 2 : 14;
        default: break;
        }
    } else {
        if (unknown)
            *unknown = 1;
        return OmekTypeUnknown;
    }
    if (unknown)
        *unknown = 2;
    return OmekTypeUnknown;
}

bool OmekPvfs::AnalyzeHeader(const char*, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (fileOffset != 0) {
        PVFS_ERROR("OmekPvfs::AnalyzeHeader - fileOffset != 0");
        Fail(1);
        return false;
    }
    if (filled < 0) {
        PVFS_ERROR("OmekPvfs::AnalyzeHeader - filled < 0");
        Fail(1);
        return false;
    }
    if (mAnalyzed)
        return true;
    if (mRaw) {
        PVFS_ERROR("OmekPvfs::AnalyzeHeader - mRaw != 0");
        Fail(1);
        return false;
    }
    const char* name = mpFileTemplate ? mpFileTemplate : "";
    if (mVerbose)
        Say("Opening raw partition: %s\n", name);
    mRaw = qemfile_open(name, 0, 0, 0, 0);
    if (!mRaw) {
        PVFS_ERROR("OmekPvfs::AnalyzeHeader - qemfile_open() failed");
        Say("Could not open '%s'\n", name);
        Fail(1);
        return false;
    }
    int result = qemfile_header_read(mRaw);
    if (result != QEMFILE_OK) {
        PVFS_ERROR("OmekPvfs::AnalyzeHeader - qemfile_header_read() failed");
        Say("Error reading header (res=%d)\n", result);
        Fail(1);
        return false;
    }
    unsigned char header[QEMFILE_HEADER_SIZE];
    result = qemfile_header_get(mRaw, header);
    if (result != QEMFILE_OK) {
        PVFS_ERROR("OmekPvfs::AnalyzeHeader - qemfile_header_get() failed");
        Say("Error getting header (res=%d)\n", result);
        Fail(1);
        return false;
    }
    if (mVerbose) {
        std::string summary;
        result = qemfile_dump(mRaw, summary);
        if (result != QEMFILE_OK) {
            PVFS_ERROR("OmekPvfs::AnalyzeHeader - qemfile_dump() failed");
            Say("Error dumping header (res=%d)\n", result);
        } else {
            std::istringstream lines(summary);
            for (std::string line; std::getline(lines, line);)
                Say("%s", line.c_str());
        }
    }

    using namespace qemfile;
    mFrameCount = qemfile::Get32(header, header::FrameCount);
    if (mClipCount == -1)
        mClipCount = static_cast<double>(mFrameCount) - mClipStart;
    if (mClipCount <= 0 || mClipStart < 0 || mClipStart + mClipCount > static_cast<double>(mFrameCount)) {
        PVFS_ERROR("OmekPvfs::AnalyzeHeader - invalid mClipCount or mClipStart");
        Fail(32);
        return false;
    }
    mVideo.mTotalFrames = mFrameCount;

    const std::uint32_t width = qemfile::Get32(header, header::Width);
    const std::uint32_t height = qemfile::Get32(header, header::Height);
    const std::uint32_t dataSize = qemfile::Get32(header, header::VideoDataSize);
    if (width > INT32_MAX || height > INT32_MAX || dataSize > INT32_MAX) {
        PVFS_ERROR("OmekPvfs::AnalyzeHeader - unsupported raster");
        Fail(32);
        return false;
    }
    mX = static_cast<int>(width);
    mY = static_cast<int>(height);
    mBottomUp = qemfile::Get32(header, header::BottomToTop) != 0;
    mDataSize = static_cast<int>(dataSize);
    mDataOffset = 0;
    if (mY == 0) {
        PVFS_ERROR("OmekPvfs::AnalyzeHeader - ysize == 0");
        Fail(32);
        return false;
    }
    mLinePitch = mDataSize / mY;

    const std::uint32_t bits = qemfile::Get32(header, header::Bits);
    const std::uint32_t mode = qemfile::Get32(header, header::ColourMode);
    int unknown = 0;
    const int pixel = PixelTypeOf(bits, mode, qemfile::Get32(header, header::Packing), &unknown);
    if (unknown == 1) {
        PVFS_ERROR("OmekPvfs::AnalyzeHeader - unsupported header_raw.video.x.nbits");
        Say("Unsupported number of bits: %d\n", static_cast<int>(bits));
        Fail(16);
        return false;
    }
    if (unknown == 2) {
        if (bits == 8)
            PVFS_ERROR("OmekPvfs::AnalyzeHeader - unsupported 8 bit header_raw.video.x.colormode");
        else
            PVFS_ERROR("OmekPvfs::AnalyzeHeader - unsupported 10 bit header_raw.video.x.colormode");
        Say("Unsupported color mode %d / %d bits\n", static_cast<int>(mode), static_cast<int>(bits));
    } else {
        mPixel = pixel;
    }
    mAnalyzed = true;
    return true;
}

bool OmekPvfs::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                        int* dataSize)
{
    if (!buffer || !headerOffset || !headerSize || !dataOffset || !dataSize) {
        PVFS_ERROR("OmekPvfs::GetFrame - invalid parameter(s)");
        return false;
    }
    *headerOffset = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer))));
    *headerSize = 0;
    if (static_cast<std::int64_t>(allocated) < static_cast<std::int64_t>(*headerOffset) + mDataSize) {
        PVFS_ERROR("OmekPvfs::GetFrame - size < rHeaderOffset + mDataSize");
        return false;
    }
    if (!mRaw || !mAnalyzed) {
        PVFS_ERROR("OmekPvfs::GetFrame - !mRaw");
        return false;
    }
    const double absolute = static_cast<double>(mOpenFrameId) + std::floor(mClipStart);
    if (mOpenFrameId < 0 || absolute < 0 || absolute >= static_cast<double>(mFrameCount)) {
        PVFS_ERROR("OmekPvfs::GetFrame - !IsAbsoluteVideoFrameNumberValid()");
        SetErrorMessage("internal program error", 2);
        return false;
    }
    const int result =
        qemfile_read(mRaw, static_cast<int>(absolute), buffer + *headerOffset, mDataSize, QEMFILE_VIDEO, nullptr);
    if (result != QEMFILE_OK) {
        PVFS_ERROR("OmekPvfs::GetFrame - qemfile_read() failed");
        Say("Error getting video data (res=%d)\n", result);
        return false;
    }
    *dataOffset = *headerOffset;
    *dataSize = mDataSize;
    if (*dataSize <= 0) {
        PVFS_ERROR("OmekPvfs::GetFrame - rDataFilled <= 0");
        return false;
    }
    return true;
}

bool OmekPvfs::ExportHeader(char*, int, int*)
{
    PVFS_ERROR("OmekPvfs::ExportHeader - not supported");
    return false;
}

bool OmekPvfs::CreateHeader()
{
    PVFS_ERROR("OmekPvfs::CreateHeader - not supported");
    return false;
}

const OmekFormatModule& OmekPvfsFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "pvfs";
        m.typeKey = "PVFS";
        m.create = OmekCreate<OmekPvfs>;
        return m;
    }();
    return module;
}

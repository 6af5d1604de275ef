/*
 * Reads and writes the headers of uncompressed 24-bit and 32-bit BMP files; the pixel data itself
 * is not touched here. AnalyzeHeader turns a file's header into the clip's raster, pixel type,
 * pitch and data position. For writing, CreateHeader builds the header in mBuffer from mX, mY and
 * the "pixel" option, and ExportHeader then copies it out, so CreateHeader has to run first.
 */
#include "omek/image/OmekBmp.h"

#include "omek/image/OmekImageLog.h"
#include "qemcore/OmekOption.h"

#include <climits>
#include <cstring>

#define BMP_ERROR(text) OMEK_IMAGE_ERROR(OMEK_BMP_SOURCE, text)

namespace {

// Written files reserve 512 bytes before the pixels although the BMP headers fill only 54; the
// data offset field tells readers where the pixels start.
constexpr int kHeaderSize = 512;
constexpr int kFileHeaderAndInfo = 54;  // BITMAPFILEHEADER (14) + BITMAPINFOHEADER (40)

// BMP lines are padded to a multiple of 4 bytes: 5 pixels of 24 bits need 15 bytes and get 16.
// Lines of 32-bit pixels are multiples of 4 already.
std::int64_t Pitch(int pixel, std::int64_t x)
{
    return pixel == 12 ? 4 * x : (3 * x + 3) / 4 * 4;
}

}  // namespace

OmekBmp::OmekBmp()
{
    std::memset(mBuffer, 0, sizeof mBuffer);
    mBottomUp = true;
}

bool OmekBmp::SupportedPixelTypes(const int** list, int* count)
{
    // The list is static, so the returned pointer stays valid and is not the caller's to free.
    static const int types[] = { 1, 12 };
    if (list)
        *list = types;
    if (count)
        *count = 2;
    return true;
}

// Accepts a header only at the start of the file. Error kind 4 marks data that is no readable BMP,
// kind 6 a BMP of an unsupported variety. mX and mY are stored before the checks, so they hold the
// file's values even after a refusal.
bool OmekBmp::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (fileOffset != 0) {
        BMP_ERROR("OmekBmp::AnalyzeHeader - fileOffset != 0");
        return false;
    }
    if (!header || filled < kFileHeaderAndInfo) {
        BMP_ERROR("OmekBmp::AnalyzeHeader - missing header (empty file?)");
        SetErrorMessage("missing header (empty file?)", 4);
        return false;
    }
    if (header[0] != 'B' || header[1] != 'M') {
        BMP_ERROR("OmekBmp::AnalyzeHeader - invalid header (not BMP)");
        SetErrorMessage("invalid header (not BMP)", 4);
        return false;
    }
    // BMP fields are little-endian, so the flag is set ahead of the first Get32.
    mLittleEndian = true;
    mDataOffset = Get32(header + 10);
    const auto width = static_cast<std::int32_t>(Get32(header + 18));
    const auto height = static_cast<std::int32_t>(Get32(header + 22));
    const int planes = Get16(header + 26);
    const int bits = Get16(header + 28);
    const std::uint32_t compression = Get32(header + 30);
    mX = width;
    mY = height;
    auto refuse = [this](const char* text, int kind) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_BMP_SOURCE "OmekBmp::AnalyzeHeader - %s", text);
        SetErrorMessage(text, kind);
        return false;
    };
    // A negative height (a top-down bitmap) is not taken.
    if (width <= 0 || height <= 0)
        return refuse("unsupported X|Y resolution", 6);
    if (planes != 1)
        return refuse("unsupported number of color planes (not 1)", 6);
    if (bits != 24 && bits != 32)
        return refuse("unsupported number of bits (not 24 or 32)", 6);
    if (compression != 0)
        return refuse("unsupported compression (not uncompressed)", 6);
    const int pixel = bits == 32 ? 12 : 1;
    const std::int64_t pitch = Pitch(pixel, width);
    // A frame's data must fit the clip's int byte counts.
    if (pitch > INT_MAX || pitch * height > INT_MAX - 2 * 4096)
        return refuse("unsupported X|Y resolution", 6);
    mPixel = pixel;
    mLinePitch = static_cast<int>(pitch);
    mBottomUp = true;
    mDataSize = static_cast<int>(pitch * height);
    if (!mErrorBits.decided)
        mErrorBits.Record(0);
    return true;
}

bool OmekBmp::CreateHeader()
{
    // Clearing first leaves the fields not set below at zero, among them the image size at byte
    // 34, which BMP allows to be zero for uncompressed data.
    std::memset(mBuffer, 0, kHeaderSize);
    mLittleEndian = true;
    if (mX <= 0 || mY <= 0) {
        BMP_ERROR("OmekBmp::CreateHeader - mX <= 0 || mY <= 0");
        return false;
    }
    int pixel = 1;
    OmekOption("pixel", pixel, mOptions);
    // The file holds BGR or BGRA; any other request is written as BGR.
    mPixel = pixel == 12 ? 12 : 1;
    const std::int64_t pitch = Pitch(mPixel, mX);
    if (pitch > INT_MAX || pitch * mY > INT_MAX - 2 * 4096) {
        BMP_ERROR("OmekBmp::CreateHeader - mLinePitch * mY > INT_MAX");
        return false;
    }
    char* h = mBuffer;
    h[0] = 'B';
    h[1] = 'M';
    // The file's size as it lies on disk, padding included: ffmpeg refuses
    // a bitmap whose size field is smaller than its header, and mediainfo
    // one whose size field is not the file's.
    Put32(h + 2, static_cast<std::uint32_t>(PaddedFileSize(kHeaderSize + pitch * mY)));
    Put32(h + 10, kHeaderSize);
    Put32(h + 14, 40);
    Put32(h + 18, static_cast<std::uint32_t>(mX));
    Put32(h + 22, static_cast<std::uint32_t>(mY));
    Put16(h + 26, 1);
    Put16(h + 28, mPixel == 12 ? 32 : 24);
    Put32(h + 30, 0);
    mDataOffset = kHeaderSize;
    mBottomUp = true;
    mLinePitch = static_cast<int>(pitch);
    mDataSize = static_cast<int>(pitch * mY);
    return true;
}

bool OmekBmp::ExportHeader(char* out, int allocated, int* filled)
{
    if (!out || !filled) {
        BMP_ERROR("OmekBmp::ExportHeader - invalid parameter(s)");
        return false;
    }
    *filled = kHeaderSize;
    if (allocated < kHeaderSize) {
        BMP_ERROR("OmekBmp::ExportHeader - allocated < rFilled");
        return false;
    }
    std::memcpy(out, mBuffer, kHeaderSize);
    return true;
}

const OmekFormatModule& OmekBmpFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "bmp";
        m.typeKey = "BMP";
        m.create = OmekCreate<OmekBmp>;
        m.probeRank = 1;
        return m;
    }();
    return module;
}

/*
 * Analyses PNG stills and decodes them to 16-bit RGBA, to their own depth, or to a complete 32-bit
 * BMP in memory. The libpng work sits behind the QemPng functions, which report through a
 * QemPngResult that LogResult turns into log lines. For the RGBA and BMP forms, libpng transforms
 * first reduce the many PNG layouts to a few, then a row callback tells the remaining ones apart
 * by row length and places each row in the output. AnalyzeHeader supplies the dimensions that the
 * decodes are then asked to match. The first request for the format descriptor installs the RGBA
 * decoder in the still codec hooks.
 */
#include "omek/image/OmekPng.h"

#include "omek/image/OmekBmp.h"
#include "omek/image/OmekImageLog.h"
#include "omek/image/PngFrame.h"
#include "omek/io/OmekStillCodecs.h"

#include <png.h>

#include <climits>
#include <cstring>

#define PNG_ERROR(text) OMEK_IMAGE_ERROR(OMEK_PNG_SOURCE, text)

namespace {

// libpng's error and warning texts go to the log.
void LogResult(const QemPngResult& result, const char* operation)
{
    // Warning, error and status are independent, so one operation can log all three. A warning
    // alone does not make the operation fail; callers decide by status.
    if (result.warning[0])
        GlobalOmekLog.Logf(OmekLogTrace, __LINE__, OMEK_PNG_SOURCE "%s - libpng warning: %s", operation,
                           result.warning);
    if (result.error[0])
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_PNG_SOURCE "%s - libpng error: %s", operation, result.error);
    switch (result.status) {
    case QemPngLongjmp:
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_PNG_SOURCE "%s - longjmp() call detected", operation);
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_PNG_SOURCE "%s - BAILING OUT...", operation);
        break;
    case QemPngNoReadStruct:
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_PNG_SOURCE "%s - png_create_read_struct() failed", operation);
        break;
    case QemPngNoInfoStruct:
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_PNG_SOURCE "%s - png_create_info_struct() failed", operation);
        break;
    case QemPngNoHeader:
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_PNG_SOURCE "%s - png_get_IHDR() failed", operation);
        break;
    case QemPngWrongSize:
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_PNG_SOURCE "%s - iwidth != width || height != iheight",
                           operation);
        break;
    case QemPngNoRows:
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_PNG_SOURCE "%s - png_get_rows() failed", operation);
        break;
    case QemPngRowRefused:
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_PNG_SOURCE "%s - unsupported line length", operation);
        break;
    default: break;
    }
}

// Context of RowToRgba16. The buffer behind out must hold width x height x 4 samples, which
// ImportPng checks before the decode starts.
struct RgbaTarget {
    std::uint16_t* out;
    unsigned width;
    unsigned height;
    bool bottomUp;
};

// Receives one decoded row and returns 1, or 0 to refuse it. No format is passed in: for a width
// of at least 1 the lengths 3w, 4w, 6w and 8w are distinct and stand for 8-bit RGB, 8-bit RGBA,
// 16-bit RGB and 16-bit RGBA.
int RowToRgba16(void* context, unsigned index, const unsigned char* bytes, std::size_t rowBytes) noexcept
{
    const auto* t = static_cast<const RgbaTarget*>(context);
    const std::size_t w = t->width;
    // Rows can be placed independently of each other. Bottom-up with a height of 1080, index 0
    // goes to row 1079 and index 1079 to row 0.
    std::uint16_t* d = t->out + static_cast<std::size_t>(t->bottomUp ? t->height - 1 - index : index) * w * 4;
    if (rowBytes == 3 * w) {
        for (std::size_t x = 0; x < w; ++x, d += 4, bytes += 3) {
            // Eight-bit samples move to the high byte, so 0x80 becomes 0x8000; rows without alpha
            // get an opaque one.
            d[0] = static_cast<std::uint16_t>(bytes[0] << 8);
            d[1] = static_cast<std::uint16_t>(bytes[1] << 8);
            d[2] = static_cast<std::uint16_t>(bytes[2] << 8);
            d[3] = 0xFFFF;
        }
    } else if (rowBytes == 4 * w) {
        for (std::size_t x = 0; x < 4 * w; ++x)
            d[x] = static_cast<std::uint16_t>(bytes[x] << 8);
    } else if (rowBytes == 6 * w) {
        for (std::size_t x = 0; x < w; ++x, d += 4, bytes += 6) {
            // The samples are already in the order that PNG_TRANSFORM_SWAP_ENDIAN produced, so
            // they are copied without conversion.
            std::memcpy(d, bytes, 6);
            d[3] = 0xFFFF;
        }
    } else if (rowBytes == 8 * w) {
        std::memcpy(d, bytes, rowBytes);
    } else {
        return 0;
    }
    return 1;
}

// Context of RowToBgra8; out points at the first pixel, behind the space kept for the BMP header.
// Rows go bottom-up unless topDown is set.
struct BgraTarget {
    unsigned char* out;
    unsigned width;
    unsigned height;
    bool topDown;
};

// Handles just two lengths, because ImportPngAsBmp32 has libpng strip 16-bit samples to 8. The
// bytes arrive as B, G, R through PNG_TRANSFORM_BGR and need no swap here.
int RowToBgra8(void* context, unsigned index, const unsigned char* bytes, std::size_t rowBytes) noexcept
{
    const auto* t = static_cast<const BgraTarget*>(context);
    const std::size_t w = t->width;
    unsigned char* d = t->out + static_cast<std::size_t>(t->topDown ? index : t->height - 1 - index) * w * 4;
    if (rowBytes == 3 * w) {
        for (std::size_t x = 0; x < w; ++x, d += 4, bytes += 3) {
            d[0] = bytes[0];
            d[1] = bytes[1];
            d[2] = bytes[2];
            d[3] = 255;
        }
    } else if (rowBytes == 4 * w) {
        std::memcpy(d, bytes, rowBytes);
    } else {
        return 0;
    }
    return 1;
}

}  // namespace

OmekPng::OmekPng()
{
    mVariableFrameSize = true;
    // The chunks before the image data (ICC profiles, text) must lie in the
    // bytes read for the analysis at opening.
    mExpectedHeaderSize = 65536;
}

// Either pointer may be null. The result is false while both depths are 0.
bool OmekPng::GetBitDepths(int* colour, int* alpha)
{
    if (colour)
        *colour = mColorBits;
    if (alpha)
        *alpha = mAlphaBits;
    return mColorBits > 0 || mAlphaBits > 0;
}

bool OmekPng::HoldsWholeStill(const char* bytes, int filled)
{
    // The signature, then chunks (length, type, data, CRC) up to IEND.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // The eight signature bytes are skipped without being compared.
    std::int64_t at = 8;
    // Twelve bytes are a chunk's length, type and CRC. Requiring them all means that an empty IEND
    // is accepted only with its CRC present.
    while (at + 12 <= filled) {
        // The top byte is shifted in 64 bits, so a length of 0x80000000 or more stays positive and
        // the walk can only move forward.
        const std::int64_t length = (std::int64_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
        if (std::memcmp(b + at + 4, "IEND", 4) == 0)
            return true;
        // The length covers the data alone: an IHDR of 13 bytes at offset 8 leads to the next
        // chunk at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
    PNG_ERROR("OmekPng::HoldsWholeStill - the file ends before its IEND chunk");
    return false;
}

bool OmekPng::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (fileOffset != 0) {
        PNG_ERROR("OmekPng::AnalyzeHeader - fileOffset != 0");
        return false;
    }
    if (!header || filled <= 0) {
        PNG_ERROR("OmekPng::AnalyzeHeader - filled <= 0");
        return false;
    }
    // Only the given header bytes are read; the cache argument is not used, unlike in the JPEG
    // analysis.
    QemPngResult result;
    QemPngReadInfo(reinterpret_cast<const unsigned char*>(header), static_cast<std::size_t>(filled), &result);
    LogResult(result, "OmekPng::AnalyzeHeader");
    if (result.status != QemPngOk)
        return false;
    const int type = result.colorType;
    // A palette has alpha only through a tRNS chunk, so its sampling and component count below
    // depend on this flag as well as on the colour type.
    const bool alpha = (type == PNG_COLOR_TYPE_PALETTE && result.hasTrns) || type == PNG_COLOR_TYPE_GRAY_ALPHA ||
                       type == PNG_COLOR_TYPE_RGB_ALPHA;
    int components = 0;
    switch (type) {
    case PNG_COLOR_TYPE_GRAY:
        mSampling = 400;
        components = 1;
        break;
    case PNG_COLOR_TYPE_RGB:
        mSampling = 444;
        components = 3;
        break;
    case PNG_COLOR_TYPE_PALETTE:
        mSampling = alpha ? 4444 : 444;
        components = alpha ? 4 : 3;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        mSampling = 4004;
        components = 2;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        mSampling = 4444;
        components = 4;
        break;
    default:
        mSampling = 0;
        components = 0;
        break;
    }
    // The bit depth of a palette image is that of its indices, while the palette entries are 8
    // bits per channel: a 4-bit palette image reports 8.
    mColorBits = type == PNG_COLOR_TYPE_PALETTE ? 8 : result.bitDepth;
    mAlphaBits = alpha ? mColorBits : 0;
    // Tested on the unsigned values before the casts, so a dimension above INT_MAX gives 0 instead
    // of a negative number.
    const bool sized = result.width >= 1 && result.height >= 1 && result.width <= INT_MAX && result.height <= INT_MAX;
    mX = sized ? static_cast<int>(result.width) : 0;
    mY = sized ? static_cast<int>(result.height) : 0;
    mBottomUp = false;
    mRange = 1;
    mMatrix = 0;
    mFields = OmekFieldsProgressive;
    mPixel = 153;
    mDataOffset = 0;
    mVariableFrameSize = true;
    // One byte per component up to 8 bits and two above. Packed 1, 2 and 4-bit samples are counted
    // as whole bytes, which makes the pitch larger than their packed rows.
    const std::int64_t pitch = static_cast<std::int64_t>(components) * (result.bitDepth < 9 ? 1 : 2) * mX;
    // The bound of the compressed file must fit the clip's int byte counts,
    // and the decoded image the internal image's.
    if (!sized || pitch > INT_MAX || pitch * mY + 65536 > INT_MAX - 2 * 4096 ||
        static_cast<std::int64_t>(mX) * mY * 8 > INT_MAX) {
        PNG_ERROR("OmekPng::AnalyzeHeader - mX <= 0 || mY <= 0");
        mpErrorMessage = "unsupported X|Y resolution";
        return false;
    }
    mLinePitch = static_cast<int>(pitch);
    // A bound for the compressed file, not its real size: 1920 x 1080 in 16-bit RGB has a pitch of
    // 11520 and gives 11520 x 1080 + 65536 = 12507136. The checks above ensure that both casts
    // fit.
    mDataSize = static_cast<int>(pitch * mY + 65536);
    return true;
}

bool OmekPng::CreateHeader()
{
    PNG_ERROR("OmekPng::CreateHeader - not implemented yet");
    return false;
}

bool OmekPng::ExportHeader(char*, int, int*)
{
    PNG_ERROR("OmekPng::ExportHeader - not implemented yet");
    return false;
}

bool OmekPng::ImportPng(char* out, int outSize, const char* data, int size, int width, int height, bool bottomUp)
{
    // The size is computed in 64 bits, at four 16-bit samples per pixel.
    if (!out || !data || size <= 0 || width < 1 || height < 1 ||
        outSize < static_cast<std::int64_t>(width) * height * 8) {
        PNG_ERROR("OmekPng::ImportPng - unsupported parameter(s)");
        return false;
    }
    RgbaTarget target{ reinterpret_cast<std::uint16_t*>(out), static_cast<unsigned>(width),
                       static_cast<unsigned>(height), bottomUp };
    QemPngResult result;
    // Packing puts small samples in bytes of their own, expansion resolves palettes and turns tRNS
    // into alpha, and grey becomes RGB. That leaves the four layouts RowToRgba16 accepts, so
    // dropping a flag would make it refuse or misread rows.
    QemPngDecode(reinterpret_cast<const unsigned char*>(data), static_cast<std::size_t>(size),
                 PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_SWAP_ENDIAN | PNG_TRANSFORM_GRAY_TO_RGB,
                 target.width, target.height, &RowToRgba16, &target, &result);
    if (result.rowBytes)
        GlobalOmekLog.Logf(OmekLogTrace, __LINE__, OMEK_PNG_SOURCE "OmekPng::ImportPng - %d bytes per line",
                           static_cast<int>(result.rowBytes));
    LogResult(result, "OmekPng::ImportPng");
    return result.status == QemPngOk;
}

bool OmekPng::ImportPngAtFileDepth(char* out, int outSize, const char* data, int size, int width, int height,
                                   int* rowBytes)
{
    // Zeroed first, so a failed call does not leave an old row length with the caller.
    if (rowBytes)
        *rowBytes = 0;
    if (!out || !data || size <= 0 || width < 1 || height < 1 || outSize <= 0) {
        PNG_ERROR("OmekPng::ImportPngAtFileDepth - unsupported parameter(s)");
        return false;
    }
    QemPngResult result;
    // The bytes needed depend on the file's depth and channels, which are not known here; the
    // buffer's capacity is therefore passed along rather than checked beforehand.
    QemPngDecodeInto(reinterpret_cast<const unsigned char*>(data), static_cast<std::size_t>(size),
                     static_cast<unsigned>(width), static_cast<unsigned>(height), reinterpret_cast<unsigned char*>(out),
                     static_cast<std::size_t>(outSize), &result);
    LogResult(result, "OmekPng::ImportPngAtFileDepth");
    if (result.status != QemPngOk)
        return false;
    // The row length is how the caller learns the layout, since neither depth nor channel count is
    // returned.
    if (rowBytes)
        *rowBytes = static_cast<int>(result.rowBytes);
    return true;
}

bool OmekPng::DecodeToBmp32(const char* data, int size, std::vector<char>& bmp)
{
    // A temporary clip, used only to get the dimensions from the header.
    OmekPng png;
    if (!png.AnalyzeHeader(data, 0, size, nullptr) || png.GetX() <= 0 || png.GetY() <= 0) {
        PNG_ERROR("OmekPng::DecodeToBmp32 - png.AnalyzeHeader() failed");
        return false;
    }
    // Four bytes per pixel plus the 512-byte header area: 1920 x 1080 needs 8294400 + 512 =
    // 8294912. The sum is formed in 64 bits and must fit the int size passed on.
    const std::int64_t bytes = static_cast<std::int64_t>(png.GetX()) * png.GetY() * 4 + 512;
    if (bytes > INT_MAX) {
        PNG_ERROR("OmekPng::DecodeToBmp32 - the image is too large");
        return false;
    }
    // Decoding goes to a local buffer that is swapped in only on success, so bmp keeps its
    // contents when anything fails.
    std::vector<char> out(static_cast<std::size_t>(bytes));
    if (!ImportPngAsBmp32(out.data(), static_cast<int>(bytes), data, size, png.GetX(), png.GetY(), false))
        return false;
    bmp.swap(out);
    return true;
}

// Writes the pixels first and the header last. A false result can therefore leave pixels in out
// without a valid header before them.
bool OmekPng::ImportPngAsBmp32(char* out, int outSize, const char* data, int size, int width, int height,
                               bool topDown)
{
    if (!out || !data || size < 1 || width < 1 || height < 1 ||
        outSize < static_cast<std::int64_t>(width) * height * 4 + 512) {
        PNG_ERROR("OmekPng::ImportPngAsBmp32 - unsupported parameter(s)");
        return false;
    }
    // Pixels start right behind the 512 header bytes. Rows of 4 x width bytes already meet BMP's
    // four-byte row alignment, so there is no padding.
    BgraTarget target{ reinterpret_cast<unsigned char*>(out) + 512, static_cast<unsigned>(width),
                       static_cast<unsigned>(height), topDown };
    QemPngResult result;
    // The transforms leave 8-bit BGR or BGRA, the two layouts RowToBgra8 takes.
    QemPngDecode(reinterpret_cast<const unsigned char*>(data), static_cast<std::size_t>(size),
                 PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_PACKING | PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_BGR |
                     PNG_TRANSFORM_GRAY_TO_RGB,
                 target.width, target.height, &RowToBgra8, &target, &result);
    if (result.rowBytes)
        GlobalOmekLog.Logf(OmekLogTrace, __LINE__, OMEK_PNG_SOURCE "OmekPng::ImportPngAsBmp32 - %d bytes per line",
                           static_cast<int>(result.rowBytes));
    LogResult(result, "OmekPng::ImportPngAsBmp32");
    if (result.status != QemPngOk)
        return false;

    // A temporary OmekBmp builds the header for these dimensions; the file name serves only to set
    // it up.
    OmekBmp bmp;
    if (!bmp.CreateSequence("unknown.bmp", "pixel=12")) {
        PNG_ERROR("OmekPng::ImportPngAsBmp32 - bmp.CreateSequence() failed");
        return false;
    }
    if (!bmp.CreateHeaderForSize(width, height)) {
        PNG_ERROR("OmekPng::ImportPngAsBmp32 - bmp.CreateXY() failed");
        return false;
    }
    int filled = 0;
    if (!bmp.ExportHeader(out, 512, &filled)) {
        PNG_ERROR("OmekPng::ImportPngAsBmp32 - bmp.ExportHeader() failed");
        return false;
    }
    // The pixels already lie at offset 512, so a header announcing another offset would point
    // readers at the wrong bytes.
    if (bmp.GetDataOffset() != 512) {
        PNG_ERROR("OmekPng::ImportPngAsBmp32 - bmp.GetDataOffset() != 512");
        return false;
    }
    if (filled != 512) {
        PNG_ERROR("OmekPng::ImportPngAsBmp32 - header_filled != 512");
        return false;
    }
    return true;
}

void OmekPngInstallCodec()
{
    // The unnamed int is ignored; the row order is passed through to ImportPng.
    OmekStillCodecHooks().importPng = [](char* out, int outSize, const char* in, int inSize, int, int width,
                                         int height, bool bottomUp) {
        return OmekPng::ImportPng(out, outSize, in, inSize, width, height, bottomUp);
    };
}

const OmekFormatModule& OmekPngFormat()
{
    // The initialiser runs once, at the first call; later calls return the same descriptor and do
    // not set the hook again.
    static const OmekFormatModule module = [] {
        OmekPngInstallCodec();
        OmekFormatModule m;
        m.typeName = "png";
        m.typeKey = "PNG";
        m.create = OmekCreate<OmekPng>;
        return m;
    }();
    return module;
}

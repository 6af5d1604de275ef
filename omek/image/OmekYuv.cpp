/*
 * Recognises a frame by its byte length, since there is no header to read, and plans the length of
 * a frame to be written. One class serves the three depths: mBits picks a Variant, which gives the
 * pixel type and the length rules. On reading, AnalyzeHeader goes from the length to a raster, by
 * the options or by GuessRaster, and fills in the base class's fields. On writing, CreateHeader
 * goes the other way, from mX and mY to line pitch and data size, and ExportHeader adds no bytes.
 */
#include "omek/image/OmekYuv.h"

#include "omek/image/OmekImageLog.h"
#include "qemcore/OmekOption.h"

#include <climits>

#define YUV_ERROR(text) OMEK_IMAGE_ERROR(OMEK_YUV_SOURCE, text)

namespace {

struct Raster {
    int width;
    int height;
};

// The rasters a frame file's length is matched against, in this order.
const Raster kRasters[] = {
    { 720, 240 },   { 720, 243 },   { 720, 288 },   { 960, 243 },   { 960, 288 },   { 640, 480 },   { 720, 480 },
    { 720, 486 },   { 720, 576 },   { 720, 592 },   { 960, 480 },   { 960, 486 },   { 800, 600 },   { 960, 504 },
    { 1080, 486 },  { 960, 576 },   { 1024, 768 },  { 1280, 720 },  { 1366, 768 },  { 1280, 1024 }, { 1400, 1050 },
    { 1440, 1080 }, { 1600, 1200 }, { 1920, 1035 }, { 1920, 1036 }, { 1920, 1080 }, { 1998, 1080 }, { 2048, 1080 },
    { 1920, 1200 }, { 1280, 2048 }, { 2560, 1080 }, { 2048, 1536 }, { 2048, 1556 }, { 2560, 1440 }, { 2560, 1600 },
    { 3840, 2070 }, { 3840, 2160 }, { 4096, 2160 }, { 3840, 2400 }, { 4096, 3072 }, { 4096, 3112 },
};
// The 10-bit files know one raster more.
const Raster kRaster10 = { 1920, 1152 };

// The 10-bit entry has zeros for divisor and roundings. GuessRaster must branch off for 10 bits
// before it uses them, or it would divide by zero.
struct Variant {
    int pixel;
    int unit;       // the file length is a multiple of it
    int divisor;    // bytes per pixel for the length rule: n / divisor pixels (10 bits: n * 3 / 8)
    int round1;     // the pixel count may be rounded up to these multiples
    int round2;
};

const Variant& VariantOf(int bits)
{
    static const Variant v8 = { 3, 4, 2, 256, 2048 };
    static const Variant v10 = { 28, 4, 0, 0, 0 };
    static const Variant v16 = { 5, 8, 4, 64, 512 };
    return bits == 8 ? v8 : (bits == 10 ? v10 : v16);
}

// unit must not be zero. With unit 256, the 349920 pixels of 720 x 486 become 349952; a value that
// is already a multiple stays as it is.
std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// The exact length of a 10-bit frame and the padded length that files of
// the same raster may have: the next multiple of 1024 above the exact one.
bool Matches10(std::uint64_t length, const Raster& r)
{
    // For 720 x 486 the exact length is 933120 and the padded one 912 * 1024 = 933888. An exact
    // length that is itself a multiple of 1024 still gets a whole extra block: 1920 x 1080 gives
    // 5529600 or 5530624.
    const std::uint64_t exact = static_cast<std::uint64_t>(r.width) * r.height * 8 / 3;
    return length == exact || length == (exact / 1024 + 1) * 1024;
}

}  // namespace

OmekYuvFile::OmekYuvFile(int bits) : mBits(bits)
{
    // A headerless file: the analysis needs its length only.
    mExpectedHeaderSize = 0;
}

// The lists are static, so the pointer handed out stays valid and is not the caller's to free.
// Their values must agree with the pixel types in VariantOf.
bool OmekYuvFile::SupportedPixelTypes(const int** list, int* count)
{
    static const int p8[] = { 3 }, p10[] = { 28 }, p16[] = { 5 };
    if (list)
        *list = mBits == 8 ? p8 : (mBits == 10 ? p10 : p16);
    if (count)
        *count = 1;
    return true;
}

// Leaves width and height untouched when it returns false.
bool OmekYuvFile::GuessRaster(int bits, std::uint64_t length, int* width, int* height)
{
    auto take = [&](const Raster& r) {
        *width = r.width;
        *height = r.height;
        return true;
    };
    if (bits == 10) {
        if (length >= (std::uint64_t{1} << 32))
            return false;
        for (const Raster& r : kRasters)
            if (Matches10(length, r))
                return take(r);
        return Matches10(length, kRaster10) && take(kRaster10);
    }
    const Variant& v = VariantOf(bits);
    const std::uint64_t pixels = length / static_cast<std::uint64_t>(v.divisor);
    // Each rule runs over the whole list before the next begins, so an exact match late in the
    // list wins over a rounded match early in it. An 8-bit file of 699904 bytes has 349952 pixels:
    // no raster has that area, but 720 x 486 rounded up to 256 does.
    for (int rule = 0; rule < 3; ++rule)
        for (const Raster& r : kRasters) {
            const std::uint64_t area = static_cast<std::uint64_t>(r.width) * r.height;
            const std::uint64_t wanted = rule == 0 ? area : RoundUp(area, rule == 1 ? v.round1 : v.round2);
            if (pixels == wanted)
                return take(r);
        }
    return false;
}

bool OmekYuvFile::AnalyzeHeader(const char*, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    // Only the first decision is kept: once decided is set, a later failure leaves the bits alone.
    auto fail = [this](std::uint32_t bits) {
        if (!mErrorBits.decided) {
            mErrorBits.bits |= bits;
            mErrorBits.decided = true;
        }
        return false;
    };
    if (fileOffset != 0) {
        YUV_ERROR("OmekYuv::AnalyzeHeader - fileOffset != 0");
        return fail(1);
    }
    if (filled < 0) {
        YUV_ERROR("OmekYuv::AnalyzeHeader - filled < 0");
        return fail(1);
    }
    std::uint64_t length = 0;
    if (!Length(&length)) {
        YUV_ERROR("OmekYuv::AnalyzeHeader - Length() failed");
        return false;
    }
    // At 8 and 16 bits the unit is the size of two pixels, the smallest group that shares chroma
    // in 4:2:2. A length that doesn't fit is not logged, unlike the other failures here.
    const Variant& v = VariantOf(mBits);
    if (length == 0 || length % static_cast<std::uint64_t>(v.unit) != 0) {
        mErrorBits.Record(4);  // not this format
        return false;
    }
    mDataOffset = 0;
    // One frame must fit the clip's int byte counts.
    if (length > static_cast<std::uint64_t>(INT_MAX)) {
        YUV_ERROR("OmekYuv::AnalyzeHeader - mDataSize != length");
        return fail(1);
    }
    mDataSize = static_cast<int>(length);

    int width = 0, height = 0;
    // Without a positive "x" the guess sets both dimensions, so a "y" given alone has no effect.
    if (!OmekOption("x", width, mOptions) || width <= 0) {
        if (!GuessRaster(mBits, length, &width, &height)) {
            YUV_ERROR("OmekYuv::AnalyzeHeader - can't guess X | Y");
            if (mBits == 10) {
                SetErrorMessage("unable to determine X|Y resolution", 1);
                return false;
            }
            return fail(1);
        }
    } else if (!OmekOption("y", height, mOptions) || height < 1) {
        // The height follows from the length, and the division drops a partial last row, so small
        // padding does no harm: a 10-bit file of 933888 bytes with x = 720 gives 350208 / 720 =
        // 486 rows.
        if (mBits == 8)
            height = static_cast<int>(length / 2 / static_cast<std::uint64_t>(width));
        else if (mBits == 10)
            height = static_cast<int>(length * 3 / 8 / static_cast<std::uint64_t>(width));
        else
            height = static_cast<int>(length / 4 / static_cast<std::uint64_t>(width));
    }
    mX = width;
    mY = height;
    mPixel = v.pixel;
    // For 10 and 16 bits the pitch is not set here; CreateHeader sets it for all three depths.
    if (mBits == 8)
        mLinePitch = GetLinePitch(mPixel, mX);
    if (!mErrorBits.decided)
        mErrorBits.Record(0);
    return true;
}

bool OmekYuvFile::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;  // no header: the data begin the file
    return true;
}

// Needs mX and mY set beforehand. mPixel comes first because the pitch is computed from it.
bool OmekYuvFile::CreateHeader()
{
    mPixel = VariantOf(mBits).pixel;
    mDataOffset = 0;
    mLinePitch = GetLinePitch(mPixel, mX);
    if (mLinePitch <= 0) {
        YUV_ERROR("OmekYuv::CreateHeader - OmekIo::GetLinePitch() failed");
        return false;
    }
    // Multiplied in 64 bits so that the test below sees the true size: a pitch of 65536 with 32768
    // rows is one more than INT_MAX and is refused instead of overflowing.
    const std::int64_t size = static_cast<std::int64_t>(mLinePitch) * mY;
    if (mY <= 0 || size > INT_MAX) {
        YUV_ERROR("OmekYuv::CreateHeader - mLinePitch * mY > INT_MAX");
        return false;
    }
    mDataSize = static_cast<int>(size);
    return true;
}

namespace {

OmekFormatModule YuvModule(const char* typeName, const char* typeKey, OmekFileFormat::CreateFunction create)
{
    OmekFormatModule m;
    m.typeName = typeName;
    m.typeKey = typeKey;
    m.create = create;
    return m;
}

}  // namespace

// The descriptor is built on the first call, so it can be used during static initialisation of
// other modules, and later calls return the same object.
const OmekFormatModule& OmekYuv8Format()
{
    static const OmekFormatModule module = YuvModule("yuv8", "YUV8", OmekCreate<OmekYuv8>);
    return module;
}

const OmekFormatModule& OmekYuv10Format()
{
    static const OmekFormatModule module = YuvModule("yuv10", "YUV10", OmekCreate<OmekYuv10>);
    return module;
}

const OmekFormatModule& OmekYuv16Format()
{
    static const OmekFormatModule module = YuvModule("yuv16", "YUV16", OmekCreate<OmekYuv16>);
    return module;
}

/*
 * Converts one picture in either direction by checking the caller's raster description, then
 * choosing a converter by pixel type number through a chain of list tests. The first list that
 * holds the number wins, and a number in no list is logged and refused. Both directions treat a
 * picture without area as done, and both keep byte sizes within a signed 32-bit int because the
 * converters take int sizes. The import and export chains are separate: some types convert in one
 * direction only, and some use differently named converters each way, so a new type has to be
 * considered in both.
 */
#include "omek/quicktime/OmekTranscode.h"

#include "omek/io/omek_io.h"
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/pixel/OmekYuvConvert.h"
#include "qemcore/Blob.h"

#include <algorithm>
#include <cstring>

// The source prefix is joined to the text at compile time, so text must be a string literal; a
// char pointer would not compile.
#define TRANSCODE_LOG(text) GlobalOmekLog.Log(OmekLogError, __LINE__, "vrel/omek/omek_transcode: " text)

namespace {

bool In(int p, std::initializer_list<int> list)
{
    for (int v : list)
        if (v == p)
            return true;
    return false;
}

// This group is shared by both directions. Types 147 to 150 stay out of it because they join it on
// import only; adding them here would change their export converter.
bool IsYuv8(int p)
{
    return In(p, {3, 97, 98, 100, 101, 103, 104, 105, 106, 122, 123, 124, 125, 126, 127, 128, 129, 133, 136, 137, 138,
                  166, 167, 169, 170, 181, 182, 183, 186, 187, 188, 189, 204});
}

bool IsV210(int p) { return In(p, {43, 96, 99, 102, 142, 143, 168}); }

// Colour filter pattern of the Bayer types read as 16-bit little-endian.
int BayerPattern(int p)
{
    // The result doubles as a test: 1 to 4 is the pattern number handed to ImportBayer16Le, and 0
    // means the type is not in this group.
    switch (p) {
    case 139: case 160: return 1;
    case 141: case 161: return 2;
    case 140: case 162: return 3;
    case 163: return 4;
    default: return 0;
    }
}

}  // namespace

// The description is stored unchecked; ToRgba16 tests the sizes on each call. A bad width
// therefore shows up as a logged message there, not at construction.
OmekImageImport::OmekImageImport(int pixel, int width, int height, int linePitch, bool bottomUp, int matrix,
                                 int range, int debayer, bool variableSize)
    : mPixel(pixel), mX(width), mY(height), mLinePitch(linePitch), mBottomUp(bottomUp), mMatrix(matrix),
      mRange(range), mDebayer(debayer), mVariableSize(variableSize)
{
}

OmekImageImport::~OmekImageImport() = default;

bool OmekImageImport::ToRgba16(char* out, const char* in, int inSize)
{
    // An empty picture counts as success and leaves out untouched. It is tested before the
    // pointers, so null buffers are accepted in that case.
    if (mX <= 0 || mY <= 0) {
        TRANSCODE_LOG("OmekImageImport::ToRgba16 - mX <= 0 || mY <= 0");
        return true;
    }
    if (!out) {
        TRANSCODE_LOG("OmekImageImport::ToRgba16 - !pOut");
        return false;
    }
    if (!in) {
        TRANSCODE_LOG("OmekImageImport::ToRgba16 - !pIn");
        return false;
    }
    if (inSize <= 0) {
        TRANSCODE_LOG("OmekImageImport::ToRgba16 - filled <= 0");
        return false;
    }
    // The product is formed in 64 bits because it can pass the int range: 16384 x 16384 pixels x 8
    // bytes is 2147483648, one more than the limit, and is refused.
    const std::int64_t size64 = std::int64_t(mX) * mY * 8;
    if (size64 > 0x7FFFFFFF) {
        TRANSCODE_LOG("OmekImageImport::ToRgba16 - picture too large");
        return false;
    }
    const int size = int(size64);
    const int p = mPixel;
    if (IsYuv8(p) || In(p, {147, 148, 149, 150}))
        return OmekIo::ImportYuv8Filter(out, size, in, inSize, mLinePitch, mX, mY, mBottomUp, mMatrix, mRange);
    if (IsV210(p))
        return OmekIo::ImportDpxYuv10LeFilter(out, size, in, inSize, mLinePitch, mX, mY, mBottomUp, mMatrix, mRange);
    if (In(p, {12, 17, 151, 206}))
        return OmekIo::ImportBgra8(out, size, in, inSize, mLinePitch, mX, mY, mBottomUp);
    if (In(p, {1, 16}))
        return OmekIo::ImportBgr8(out, size, in, inSize, mLinePitch, mX, mY, mBottomUp);
    if (In(p, {10, 172}))
        return OmekIo::ImportRgb8(out, size, in, inSize, mLinePitch, mX, mY, mBottomUp);
    if (In(p, {51, 173}))
        return OmekIo::ImportArgb8(out, size, in, inSize, mLinePitch, mX, mY, mBottomUp);
    if (In(p, {2, 73}))
        return OmekIo::ImportCineonRgb10Be(out, size, in, inSize, mLinePitch, mX, mY, mBottomUp);
    if (In(p, {9, 26}))
        return OmekIo::ImportRgb16Be(out, size, in, inSize, mLinePitch, mX, mY, mBottomUp);
    if (In(p, {19, 34}))
        return OmekIo::ImportMono16Le(out, size, in, inSize, mLinePitch, mX, mY, mBottomUp);
    if (In(p, {20, 33}))
        return OmekIo::ImportMono16Be(out, size, in, inSize, mLinePitch, mX, mY, mBottomUp);
    if (In(p, {24, 28}))
        return OmekIo::ImportCineonYuv10BeFilter(out, size, in, inSize, mLinePitch, mX, mY, mBottomUp, mMatrix,
                                                 mRange);
    // This test must stay ahead of BayerPattern, which also knows type 139 and would demosaic it.
    // Here neither pitch nor row order is applied, and the smaller of the two sizes is copied:
    // 10000 input bytes for a 100 x 50 picture fill 10000 of the 40000 output bytes and leave the
    // rest as it was.
    if (p == 139 && mVariableSize) {
        // A variable-size mosaic is handed on byte for byte.
        std::memcpy(out, in, std::size_t(std::min(inSize, size)));
        return true;
    }
    // A nonzero pattern selects the demosaic. The work buffer lives for this one call, so nothing
    // is kept between pictures.
    if (const int pattern = BayerPattern(p)) {
        QemCore::Blob temp;
        return OmekIo::ImportBayer16Le(out, size, in, inSize, mLinePitch, mX, mY, mBottomUp, pattern, mDebayer, &temp,
                                       1.0, 1.0, 1.0, 0);
    }
    TRANSCODE_LOG("OmekImageImport::ToRgba16 - unsupported mPixel");
    return false;
}

// A null text is stored as an empty string, since building a std::string from a null pointer is
// undefined.
OmekImageExport::OmekImageExport(int pixel, int width, int height, int linePitch, bool bottomUp, int matrix,
                                 int range, int setting, const char* text)
    : mPixel(pixel), mX(width), mY(height), mLinePitch(linePitch), mBottomUp(bottomUp), mMatrix(matrix),
      mRange(range), mSetting(setting), mText(text ? text : "")
{
}

OmekImageExport::~OmekImageExport() = default;

bool OmekImageExport::FromRgba16(char* out, int* written, const char* in)
{
    // The count is cleared before any test, so a caller that ignores the result still sees 0 bytes
    // after an early refusal.
    if (written)
        *written = 0;
    if (mX <= 0 || mY <= 0) {
        TRANSCODE_LOG("OmekImageExport::FromRgba16 - mX <= 0 || mY <= 0");
        return true;
    }
    if (!out || !written) {
        TRANSCODE_LOG("OmekImageExport::FromRgba16 - !pOut");
        return false;
    }
    if (!in) {
        TRANSCODE_LOG("OmekImageExport::FromRgba16 - !pIn");
        return false;
    }
    // The input size follows from the picture, the output size from the caller's pitch: 1920 x
    // 1080 with a pitch of 5120 needs 16588800 bytes in and 5529600 out. A zero or negative pitch
    // is refused here too, under the same message. The out buffer must hold pitch x height bytes,
    // as no separate capacity is passed.
    const std::int64_t in64 = std::int64_t(mX) * mY * 8, out64 = std::int64_t(mLinePitch) * mY;
    if (in64 > 0x7FFFFFFF || out64 > 0x7FFFFFFF || out64 <= 0) {
        TRANSCODE_LOG("OmekImageExport::FromRgba16 - picture too large");
        return false;
    }
    const int inSize = int(in64), outSize = int(out64);
    const int p = mPixel;
    if (IsYuv8(p))
        return OmekIo::ExportYuv8Filter(out, written, outSize, mLinePitch, in, inSize, mX, mY, mBottomUp, mMatrix,
                                        mRange);
    // Types 147 to 150 leave through the 10-bit converter, while ToRgba16 brings them in through
    // ImportYuv8Filter.
    if (IsV210(p) || In(p, {147, 148, 149, 150}))
        return OmekPixelConvert::ExportDpxYuv10Le(out, written, outSize, mLinePitch, in, inSize, mX, mY, mBottomUp,
                                                  mMatrix, mRange);
    if (In(p, {151, 152, 206}))
        return OmekIo::ExportArgb16Swap(out, written, outSize, mLinePitch, in, inSize, mX, mY, mBottomUp);
    // The last argument is the byte length of one internal row, 15360 for a width of 1920.
    if (In(p, {12, 17}))
        return OmekIo::ExportBgra8(out, written, outSize, mLinePitch, in, inSize, mX, mY, mBottomUp, mX * 8);
    if (In(p, {1, 16}))
        return OmekIo::ExportBgr8(out, written, outSize, mLinePitch, in, inSize, mX, mY, mBottomUp);
    if (In(p, {10, 172}))
        return OmekIo::ExportRgb8(out, written, outSize, mLinePitch, in, inSize, mX, mY, mBottomUp);
    if (In(p, {51, 173}))
        return OmekIo::ExportArgb8(out, written, outSize, mLinePitch, in, inSize, mX, mY, mBottomUp);
    if (In(p, {2, 73}))
        return OmekIo::ExportCineonRgb10Be(out, written, outSize, mLinePitch, in, inSize, mX, mY, mBottomUp);
    if (In(p, {9, 26}))
        return OmekIo::ExportRgb16Be(out, written, outSize, mLinePitch, in, inSize, mX, mY, mBottomUp);
    if (In(p, {19, 34}))
        return OmekIo::ExportMono16Le(out, written, outSize, mLinePitch, in, inSize, mX, mY, mBottomUp, mMatrix,
                                      mRange);
    if (In(p, {20, 33}))
        return OmekIo::ExportMono16Be(out, written, outSize, mLinePitch, in, inSize, mX, mY, mBottomUp, mMatrix,
                                      mRange);
    TRANSCODE_LOG("OmekImageExport::FromRgba16 - unsupported mPixel");
    // The name may be null for an unknown number, so a fixed text stands in before it reaches the
    // log.
    const char* name = OmekIo::GetPixelName(p);
    GlobalOmekLog.Log(OmekLogTrace, p, name ? name : "unknown pixel type");
    return false;
}

/*
 * Shrinks float RGBA pictures to icon size and gives C callers entry points for that and for
 * converting frames to and from float RGBA. The scaler works in two passes, first across each
 * source row into a temporary frame, then down its columns into the destination, with triangle
 * weights normalised by their sum. The import and export entry points check their arguments,
 * derive a colour-standard code from format and flags, and run a work object on the stack, so the
 * work's result is the return value. The direct import skips the work object and hands a row range
 * and a fixed matrix to the import dispatcher.
 */
#include "omek/pixel/QemRenderIconScaler.h"

#include "omek/pixel/OmekPixelLog.h"
#include "render/QemRenderColorMatrix.h"
#include "render/QemRenderFormat.h"
#include "render/QemRenderFormatMap.h"
#include "render/QemRenderImport.h"
#include "render/QemRenderImportExport.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

// The external colour-standard code of the stored frame for the render
// works: RGB frames take the working standard (so the work skips the
// matrix), all others the Y'CbCr standard the flags choose.
int StoredStandard(std::int32_t format, std::uint32_t flags)
{
    const int layout = QemRenderFormat::LayoutOf(std::uint32_t(qemrender_format_code(format, flags)));
    // The range test relies on the RGB layouts lying together between Bgr and Rgba in the
    // enumeration. A layout added between them would be treated as RGB.
    if (layout >= QemRenderFormat::Bgr && layout <= QemRenderFormat::Rgba)
        return (flags & 0x20) ? 2 : 1;
    const bool bt601 = (flags & QEMRENDER_FLAG_BT601) != 0;
    const bool full = (flags & QEMRENDER_FLAG_FULL_LEVELS) != 0;
    // Code 3 is BT.601 at full levels and 4 at limited levels; 5 and 6 are the same pair without
    // the BT.601 flag. With neither flag set the result is 6.
    return bt601 ? (full ? 3 : 4) : (full ? 5 : 6);
}

// Triangle weights over a window of n samples: k + 1 below the middle
// m = n / 2, then 2m + 1 - k.
inline float Weight(int k, int m)
{
    // A window of 5 has m = 2 and weights 1, 2, 3, 2, 1; a window of 4 gives 1, 2, 3, 2. For k
    // from 0 to n - 1 the weight is at least 1, so the sum of a window that is not empty can be
    // used as a divisor.
    return float(k < m ? k + 1 : 2 * m + 1 - k);
}

// The frame conversions need a context and both frames; the works check
// the rest (format, pitch) themselves.
bool WorkArguments(const char* operation, QemRenderContext* context, const void* destination, const void* source,
                   int width, int height)
{
    if (context && destination && source && width > 0 && height > 0)
        return true;
    GlobalOmekLog.Logf(OmekLogError, __LINE__,
                       OMEK_RENDER_SOURCE "%s - !context || !destination || !source || a size below 1 (%d x %d)",
                       operation, width, height);
    return false;
}

}  // namespace

// Only records the arguments. Both frames remain the caller's and must stay valid until Execute
// returns.
QemRenderIconScaler::QemRenderIconScaler(QemRenderContext* context, float* destination, int destinationWidth,
                                         int destinationHeight, const float* source, int sourceWidth,
                                         int sourceHeight, float aspect)
    : QemRenderWorkCPU(context), mDestination(destination), mDestinationWidth(destinationWidth),
      mDestinationHeight(destinationHeight), mSource(source), mSourceWidth(sourceWidth),
      mSourceHeight(sourceHeight), mAspect(aspect)
{
}

// Both frames are read and written as tightly packed rows of four floats per pixel. The source is
// read in the first pass only and the destination written in the second only.
int QemRenderIconScaler::Execute()
{
    const int dw = mDestinationWidth, dh = mDestinationHeight, sw = mSourceWidth, sh = mSourceHeight;
    if (!mDestination || !mSource || dw < 1 || dh < 1 || sw < 1 || sh < 1) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_RENDER_SOURCE "QemRenderIconScaler::Execute - invalid parameters (%d x %d to %d x %d)",
                           sw, sh, dw, dh);
        SetResult(QEMRENDER_PARAMETER_ERROR);
        return QEMRENDER_PARAMETER_ERROR;
    }
    // Horizontal pass into dw x sh pixels.
    std::unique_ptr<float[]> mid(new (std::nothrow) float[std::size_t(dw) * std::size_t(sh) * 4]);
    // The allocation does not throw, so running out of memory becomes a return code and no
    // exception for it passes through the C entry point.
    if (!mid) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_RENDER_SOURCE "QemRenderIconScaler::Execute - no intermediate frame");
        SetResult(QEMRENDER_MALLOC_ERROR);
        return QEMRENDER_MALLOC_ERROR;
    }
    // Half the number of source pixels per icon pixel, so the window grows with the reduction.
    // When enlarging it is 0, and the window still spans up to 5 pixels.
    const int b = sw / (2 * dw);
    for (int i = 0; i < dw; ++i) {
        // The product is formed in 64 bits to keep wide frames from overflowing. From 1920 to 64
        // pixels, b is 15 and column 32 has c = 960, s = 943, e = 978: 35 samples with the peak
        // weight at 960.
        const int c = int(std::int64_t(i) * sw / dw);
        // At the borders the window is cut, not padded. Column 0 of the same example covers 0 to
        // 17, and its peak moves to 9, the middle of what is left.
        const int s = std::max(0, c - b - 2), e = std::min(sw, c + b + 3);
        const int m = (e - s) / 2;
        // The weights depend only on the column, so their sum is taken once for all rows. Dividing
        // by it keeps a flat area at its value even where the window is cut.
        float total = 0;
        for (int k = 0; k < e - s; ++k)
            total += Weight(k, m);
        for (int y = 0; y < sh; ++y) {
            const float* row = mSource + std::size_t(y) * sw * 4;
            float sum[4] = { 0, 0, 0, 0 };
            for (int k = 0; k < e - s; ++k) {
                const float w = Weight(k, m);
                const float* p = row + std::size_t(s + k) * 4;
                for (int ch = 0; ch < 4; ++ch)
                    sum[ch] += w * p[ch];
            }
            float* out = mid.get() + (std::size_t(y) * dw + i) * 4;
            for (int ch = 0; ch < 4; ++ch)
                out[ch] = sum[ch] / total;
        }
    }
    // Vertical pass into the destination.
    const int h = sh / (2 * dh) + 2;
    for (int r = 0; r < dh; ++r) {
        // The window runs from c - h up to but not including c + h, one row shorter than its
        // horizontal counterpart. From 1080 to 36 rows, h is 17 and row 18 covers 523 to 556 with
        // the peak at 540.
        const int c = int(std::int64_t(r) * sh / dh);
        const int s = std::max(0, c - h), e = std::min(sh, c + h);
        const int m = (e - s) / 2;
        float total = 0;
        for (int k = 0; k < e - s; ++k)
            total += Weight(k, m);
        float* out = mDestination + std::size_t(r) * dw * 4;
        // Walks all floats of the row, so each channel of each column is filtered on its own
        // without a channel loop.
        for (int i = 0; i < dw * 4; ++i) {
            float sum = 0;
            for (int k = 0; k < e - s; ++k)
                sum += Weight(k, m) * mid[(std::size_t(s + k) * dw) * 4 + i];
            out[i] = sum / total;
        }
    }
    return 0;
}

extern "C" {

int qemrender_convert_importrgba(QemRenderContext* context, float* destination, const std::uint8_t* source,
                                 int width, int height, int pitch, std::int32_t format, std::uint32_t flags)
{
    if (!WorkArguments("qemrender_convert_importrgba", context, destination, source, width, height))
        return QEMRENDER_PARAMETER_ERROR;
    QemRenderImport work(context, destination, source, width, height, pitch, format, StoredStandard(format, flags),
                         flags);
    return work.Execute();
}

int qemrender_convert_exportrgba(QemRenderContext* context, std::uint8_t* destination, const float* source,
                                 int width, int height, int pitch, std::int32_t format, std::uint32_t flags)
{
    if (!WorkArguments("qemrender_convert_exportrgba", context, destination, source, width, height))
        return QEMRENDER_PARAMETER_ERROR;
    QemRenderExport work(context, destination, source, width, height, pitch, format, StoredStandard(format, flags),
                         flags);
    return work.Execute();
}

int qemrender_iconscaler(QemRenderContext* context, float* destination, int destinationWidth,
                         int destinationHeight, const float* source, int sourceWidth, int sourceHeight, float aspect)
{
    QemRenderIconScaler work(context, destination, destinationWidth, destinationHeight, source, sourceWidth,
                             sourceHeight, aspect);
    return work.Execute();
}

// Converts on the caller's thread of control without argument checks or a work object. The matrix
// stays the same whatever the standard and level flags say; flags still shape the format code and
// are passed on.
int qemrender_directcall_importrgba(const std::uint8_t* source, float* destination, int width, int height,
                                    int first, int last, int pitch, std::int32_t format, std::uint32_t flags)
{
    // Y'CbCr with BT.709 luma weights at full-range levels into full-range RGB.
    const float* matrix = qemrender_colormatrix_lookup(QemRenderYcc709Stretched, QemRenderRgbFull);
    return qemrender_import_dispatch(source, destination, width, height, first, last, pitch,
                                     qemrender_format_code(format, flags), flags, matrix);
}

}  // extern "C"

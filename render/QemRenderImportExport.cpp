/*
 * Converts a stored frame to a float image and back, one band of lines at a time. Each constructor
 * settles the format code, flags and colour matrix once, then passes the height to Split;
 * RenderLines hands a band with those values to the import or export dispatcher. The values stay
 * fixed after construction, so bands differ only in their line range. For a format without a
 * kernel the constructor only logs a message; the error result is set in RenderLines.
 */
#include "render/QemRenderImportExport.h"

#include "render/QemRenderColorMatrix.h"
#include "render/QemRenderExport.h"
#include "render/QemRenderExportTable.h"
#include "render/QemRenderFormat.h"
#include "render/QemRenderFormatMap.h"
#include "render/QemRenderImport.h"
#include "render/QemRenderImportTable.h"

namespace {

// Flags bit 5: the float image works in RGB video range instead of full range.
constexpr std::uint32_t kVideoRangeWork = 0x20;

int WorkingStandard(std::uint32_t flags)
{
    return (flags & kVideoRangeWork) ? QemRenderRgbVideo : QemRenderRgbFull;
}

}  // namespace

QemRenderImport::QemRenderImport(QemRenderContext* context, float* destination, const std::uint8_t* source,
                                 int width, int height, int pitch, std::int32_t format, int colorStandard,
                                 std::uint32_t flags)
    : QemRenderWorkByLines(context), mDestination(destination), mSource(source),
      mCode(qemrender_format_code(format, flags)), mFlags(flags), mWidth(width), mHeight(height), mPitch(pitch)
{
    const int stored = qemrender_colorstandard(colorStandard);
    const int working = WorkingStandard(flags);
    // Converts from the stored standard to the working one; the export swaps the two arguments.
    mMatrix = qemrender_colormatrix_lookup(stored, working);
    // With flags 0x20 and a frame stored as QemRenderRgbVideo both sides match, so 0x200 is added.
    // This comes before HasKernel, which must see the same flags as the dispatcher.
    if (stored == working)
        mFlags |= QEMRENDER_FLAG_NO_MATRIX;
    if (!QemRenderImportTable::HasKernel(std::uint32_t(mCode), mFlags))
        qemrender_message(mContext,
                          "QemRenderImport - format 0x%x (flags 0x%x, render format code 0x%x) cannot be imported\n",
                          unsigned(format), unsigned(flags), unsigned(mCode));
    Split(height);
}

void QemRenderImport::RenderLines(int first, int end)
{
    // Zero means no kernel fits the code and flags, the only failure the import dispatcher
    // reports.
    if (!qemrender_import_dispatch(mSource, mDestination, mWidth, mHeight, first, end, mPitch, mCode, mFlags,
                                   mMatrix))
        SetResult(QEMRENDER_NOT_IMPLEMENTED);
}

QemRenderExport::QemRenderExport(QemRenderContext* context, std::uint8_t* destination, const float* source,
                                 int width, int height, int pitch, std::int32_t format, int colorStandard,
                                 std::uint32_t flags)
    : QemRenderWorkByLines(context), mSource(source), mDestination(destination),
      mCode(qemrender_format_code(format, flags)), mFlags(flags), mWidth(width), mHeight(height), mPitch(pitch)
{
    const int stored = qemrender_colorstandard(colorStandard);
    const int working = WorkingStandard(flags);
    mMatrix = qemrender_colormatrix_lookup(working, stored);
    if (stored == working)
        mFlags |= QEMRENDER_FLAG_NO_MATRIX;
    if (!QemRenderExportTable::HasKernel(std::uint32_t(mCode), mFlags))
        qemrender_message(mContext,
                          "QemRenderExport - format 0x%x (flags 0x%x, render format code 0x%x) cannot be exported\n",
                          unsigned(format), unsigned(flags), unsigned(mCode));
    Split(height);
}

void QemRenderExport::RenderLines(int first, int end)
{
    if (qemrender_export_dispatch(mSource, mDestination, mWidth, mHeight, first, end, mPitch, mCode, mFlags,
                                  mMatrix))
        return;
    // Zero from the export dispatcher has two causes; asking HasKernel with the same code and
    // flags tells them apart.
    if (!QemRenderExportTable::HasKernel(std::uint32_t(mCode), mFlags)) {
        SetResult(QEMRENDER_NOT_IMPLEMENTED);
        return;
    }
    // The kernel had no line buffer: the band stays unwritten.
    SetResult(QEMRENDER_MALLOC_ERROR);
    qemrender_message(mContext, "QemRenderExport::RenderLines - no line buffer for lines %d to %d\n", first,
                      end - 1);
}

// The export dispatcher: decodes the render format code, folds the flip bit
// into the flags, picks the chroma callback and runs the one kernel of the
// family and layout over the band.
#include "render/QemRenderExport.h"
#include "render/QemRenderExportTable.h"
#include "render/QemRenderFormat.h"

extern "C" int32_t qemrender_export_dispatch(const float* src, uint8_t* dst, int32_t width, int32_t height,
                                             int32_t first, int32_t last, int32_t pitch, int32_t code,
                                             uint32_t flags, const float* matrix)
{
    const std::uint32_t bits = std::uint32_t(code);
    if (QemRenderFormat::IsFlipped(bits))
        flags ^= QEMRENDER_FLAG_BOTTOM_UP;
    const QemRenderExportTable::Kernel k = QemRenderExportTable::Find(bits, flags);
    if (k.chroma)
        return k.chroma(dst, src, width, height, pitch, first, last, flags, matrix, k.callback);
    if (k.matrix)
        return k.matrix(dst, src, width, height, pitch, first, last, flags, matrix);
    if (k.single)
        return k.single(dst, src, width, height, pitch, first, last, flags);
    return 0;
}

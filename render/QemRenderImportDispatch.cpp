// The import dispatcher: decodes the render format code, folds the flip bit
// into the flags, reads Bayer codes as luma with the identity matrix, picks
// the chroma callback and runs the one kernel of the family and layout over
// the band.
#include "render/QemRenderFormat.h"
#include "render/QemRenderImport.h"
#include "render/QemRenderImportTable.h"
#include "render/qemrender.h"

using namespace QemRenderFormat;

extern "C" int32_t qemrender_import_dispatch(const uint8_t* src, float* dst, int32_t width, int32_t height,
                                             int32_t first, int32_t last, int32_t pitch, int32_t code,
                                             uint32_t flags, const float* matrix)
{
    const std::uint32_t bits = std::uint32_t(code);
    if (IsFlipped(bits))
        flags ^= QEMRENDER_FLAG_BOTTOM_UP;
    int layout = LayoutOf(bits);
    if (IsBayer(layout)) {
        // The mosaic values land in slots 0 to 2 for the debayer operation.
        matrix = qemrender_get_colormatrix(1, 1);
        layout = Luma;
        flags &= ~std::uint32_t(QEMRENDER_FLAG_CHROMA_MASK);
    }
    const QemRenderImportFamily* family = QemRenderImportTable::Family(FamilyOf(bits));
    if (!family || layout < Ycc422Cb || layout > Single)
        return 0;

    if (layout == Single) {
        if (!family->single)
            return 0;
        family->single(dst, src, width, height, pitch, first, last, flags);
        return 1;
    }
    if (layout >= Bgr && layout <= Rgba) {
        if (!family->matrix[layout])
            return 0;
        family->matrix[layout](dst, src, width, height, pitch, first, last, flags, matrix);
        return 1;
    }
    const QemRenderImportTable::ChromaChoice choice = QemRenderImportTable::Chroma(flags);
    // The fixed-point callback would truncate float samples to whole numbers.
    if (!choice.available || !family->chroma[layout] || (choice.fixedPoint && SampleBits(FamilyOf(bits)) == 32))
        return 0;
    family->chroma[layout](dst, src, width, height, pitch, first, last, flags, matrix,
                           Is422(layout) ? choice.ycc422 : choice.other);
    return 1;
}

// The floating-point import chroma callbacks other than the interpolating
// one (QemRenderImportInterpolate.cpp). They complete a float line in place
// after a kernel has written it: hold and replicate fill the odd pixels'
// chroma (slots 0 and 2), hold also applies the colour matrix to slots 0 to
// 2. None touches slot 3: the kernel has written the alpha its layout calls
// for, so layout 3's alpha row is applied once. None writes past pixel
// count - 1 or reads past the line.
#include "render/QemRenderImport.h"
#include "render/QemRenderImportRow.h"

#include <cstddef>

using QemRenderImportRows::Matrix;

extern "C" void qemrender_import_chroma_replicate(const float* source, float* destination, int32_t count,
                                                  int32_t, int32_t, int32_t, int32_t, const float*)
{
    for (std::ptrdiff_t n = 0; n + 1 < count; n += 2) {
        destination[4 * n + 4] = source[4 * n];
        destination[4 * n + 6] = source[4 * n + 2];
    }
}

extern "C" void qemrender_import_chroma_hold(const float* source, float* destination, int32_t count, int32_t,
                                             int32_t, int32_t, int32_t, const float* matrix)
{
    if (count <= 0)
        return;
    const Matrix m(matrix);
    for (std::ptrdiff_t n = 0; n < count; n += 2) {
        const float cb = source[4 * n], cr = source[4 * n + 2];
        const float y0 = source[4 * n + 1];
        if (n + 1 < count) {
            const float y1 = source[4 * n + 5];
            m.Colour(cb, y1, cr, destination + 4 * n + 4);
        }
        m.Colour(cb, y0, cr, destination + 4 * n);
    }
}

extern "C" void qemrender_import_chroma_none(const float*, float*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                             const float*)
{
}

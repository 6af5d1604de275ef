// The floating-point import chroma callbacks. They complete a float line in
// place after a kernel has written it: the 4:2:2 callbacks fill the odd
// pixels' chroma (slots 0 and 2), and all but replicate apply the colour
// matrix to slots 0 to 2. None touches slot 3: the kernel has written the
// alpha its layout calls for. None writes past pixel count - 1 or reads past
// the line.
#include "render/QemRenderImport.h"
#include "render/QemRenderImportRow.h"

#include <cstddef>

using QemRenderImport::Matrix;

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

namespace {

// Chroma at odd position n + 1 from the even positions n - 6 ... n + 8,
// held in w[0] ... w[7]: each tap's pair summed in single precision, the
// taps applied and accumulated in double precision, rounded once.
inline float Interpolate(const float* w)
{
    double s = 0.6220703125 * double(float(w[3] + w[4]));
    s -= 0.16796875 * double(float(w[2] + w[5]));
    s += 0.06640625 * double(float(w[1] + w[6]));
    s -= 0.0205078125 * double(float(w[0] + w[7]));
    return float(s);
}

}  // namespace

extern "C" void qemrender_import_chroma_interpolate(const float* source, float* destination, int32_t count,
                                                    int32_t, int32_t, int32_t, int32_t, const float* matrix)
{
    if (count <= 0)
        return;
    const Matrix m(matrix);
    // Unconverted chroma of the even positions n - 6, n - 4, ..., n + 8;
    // neutral 0.5 outside the line. Read ahead of every write, so the line
    // may be converted in place.
    float cb[8], cr[8];
    for (int j = 0; j < 8; ++j) {
        const std::ptrdiff_t at = 2 * (j - 3);
        const bool inside = at >= 0 && at < count;
        cb[j] = inside ? source[4 * at] : 0.5f;
        cr[j] = inside ? source[4 * at + 2] : 0.5f;
    }
    for (std::ptrdiff_t n = 0; n < count; n += 2) {
        const float y0 = source[4 * n + 1];
        if (n + 1 < count) {
            const float y1 = source[4 * n + 5];
            m.Colour(Interpolate(cb), y1, Interpolate(cr), destination + 4 * n + 4);
        }
        m.Colour(cb[3], y0, cr[3], destination + 4 * n);
        for (int j = 0; j < 7; ++j) {
            cb[j] = cb[j + 1];
            cr[j] = cr[j + 1];
        }
        const std::ptrdiff_t next = n + 10;
        cb[7] = next < count ? source[4 * next] : 0.5f;
        cr[7] = next < count ? source[4 * next + 2] : 0.5f;
    }
}

extern "C" void qemrender_import_chroma_none(const float*, float*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                             const float*)
{
}

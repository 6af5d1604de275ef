/*
 * Applies a 3D colour lookup table to a four-float-per-pixel image, optionally mixing the result
 * through a 16-bit mask. The constructor checks the arguments and precomputes in mLut everything
 * that stays constant per pixel: scale, strides, corner offsets and blend case. RenderLines then
 * handles a range of rows, giving groups of 8 pixels to the vector kernel where available and the
 * remainder to Lookup, which interpolates inside one tetrahedron of a grid cell. Both paths read
 * the same mLut, so it must be complete before Split.
 */
#include "render/QemRender3dLut.h"

#include "render/QemRenderContext.h"

#include <cfloat>

using qemrender::Lut3dBlend;

// Gives the distance, in table entries, between neighbours along each colour axis. With n = 17,
// order 0 yields 1, 17, 289 and order 1 yields 1, 289, 17. An unknown order still fills the
// strides as order 0, but returns false.
bool QemRender3dLut::Strides(std::int32_t orderType, std::int32_t n, std::int32_t strides[3])
{
    const std::int32_t n2 = n * n;
    static const int kPower[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {2, 0, 1}, {1, 2, 0}, {2, 1, 0}};
    const bool known = orderType >= 0 && orderType <= 5;
    const int* power = kPower[known ? orderType : 0];
    for (int i = 0; i < 3; ++i)
        strides[i] = power[i] == 0 ? 1 : (power[i] == 1 ? n : n2);
    return known;
}

QemRender3dLut::QemRender3dLut(QemRenderContext* context, float* destination, const float* source,
                               std::int32_t width, std::int32_t height, const float* table, std::int32_t n,
                               std::int32_t orderType, const std::uint16_t* mask, std::int32_t maskmode,
                               std::int32_t blendmode)
    : QemRenderWorkByLines(context),
      mDestination(destination),
      mSource(source),
      mWidth(width),
      mHeight(height),
      mMask(mask),
      mMaskMode(maskmode),
      mBlendMode(blendmode)
{
    const char* refusal = nullptr;
    if (!destination || !source || !table)
        refusal = "no source, destination or table";
    else if (n != 9 && n != 17 && n != 33 && n != 65)
        refusal = "grid size is not 9, 17, 33 or 65";
    // Strides stands first in the condition so that mStrides is filled even when an earlier
    // refusal exists; the first refusal found is the one reported.
    if (!Strides(orderType, n, mStrides) && !refusal)
        refusal = "order type is not 0 to 5";
    if (refusal) {
        // With mWrite false, RenderLines returns before touching any pointer, so a refused job can
        // still be split.
        mWrite = false;
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRender3dLut: %s\n", refusal);
        Split(height);
        return;
    }

    mLut.table = table;
    mLut.limit = n - 2;
    // n - 1 is a power of two for each accepted size. For n = 17, log2 is 4 and the scale becomes
    // 65535 / 4096, about 15.9998.
    int log2 = 0;
    while ((1 << (log2 + 1)) <= n - 1)
        ++log2;
    // Slightly below n - 1, so that 1.0 stays inside the last cell.
    mLut.scale = 65535.0f / static_cast<float>(1 << (16 - log2));
    // Three floats per table entry, so these strides count floats.
    for (int i = 0; i < 3; ++i)
        mLut.strides[i] = 3 * mStrides[i];
    // Axes by decreasing fraction, ties to the lower axis (R before G
    // before B), for each outcome of the three comparisons.
    static const int kOrder[8][3] = {{2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {1, 0, 2},
                                     {2, 0, 1}, {0, 2, 1}, {0, 1, 2}, {0, 1, 2}};
    // t packs three comparisons of the fractions: bit 2 for 0 >= 1, bit 1 for 1 >= 2, bit 0 for 0
    // >= 2. Values 1 and 6 contradict themselves and cannot occur; their rows merely fill the
    // table.
    for (int t = 0; t < 8; ++t) {
        for (int k = 0; k < 3; ++k)
            mLut.axis[k][t] = kOrder[t][k];
        mLut.first[t] = mLut.strides[kOrder[t][0]];
        mLut.second[t] = mLut.first[t] + mLut.strides[kOrder[t][1]];
    }
    mLut.diagonal = mLut.strides[0] + mLut.strides[1] + mLut.strides[2];
    // The order of the tests matters: a missing mask wins over every mode, which is why later code
    // may read the mask in all other cases.
    if (!mask)
        mLut.blend = qemrender::kLutNoMask;
    else if (maskmode == QemRender3dLutShowMask)
        mLut.blend = qemrender::kLutShowMask;
    else if (blendmode == QemRender3dLutBlendGrey)
        mLut.blend = qemrender::kLutGrey;
    else if (blendmode == QemRender3dLutBlendMultiply)
        mLut.blend = qemrender::kLutMultiply;
    else if (maskmode == QemRender3dLutBlend && blendmode != QemRender3dLutBlendSource)
        mLut.blend = qemrender::kLutLifted;
    else
        mLut.blend = qemrender::kLutSource;
    Split(height);
}

QemRender3dLut::~QemRender3dLut()
{
    // Execute is called only if the work is queued and DropPending returns false.
    if (IsQueued() && !mContext->DropPending(this))
        QemRenderWork::Execute();
}

void QemRender3dLut::Lookup(const float* in, float out[3]) const
{
    // Negative components, and those that are not numbers, read index 0;
    // an infinite one counts as the largest float, so that the scaling
    // below keeps the hue and no index overflows.
    float c[3];
    for (int i = 0; i < 3; ++i) {
        const float v = in[i];
        c[i] = v >= 0.0f ? (v > FLT_MAX ? FLT_MAX : v) : 0.0f;
    }
    float largest = c[0] > c[1] ? c[0] : c[1];
    largest = largest > c[2] ? largest : c[2];
    // Above 1 the colour is compressed, keeping its hue.
    const float scale = largest > 1.0f ? mLut.scale / largest : mLut.scale;
    // For n = 17, the input (2, 1, 0) is scaled by about 7.9999 to (15.9998, 7.9999, 0), giving
    // cell (15, 7, 0).
    int index[3];
    float f[3];
    for (int i = 0; i < 3; ++i) {
        const float v = c[i] * scale;
        const int k = static_cast<int>(v);
        // The cap at n - 2 guarantees that the corner one step further on each axis exists.
        index[i] = k > mLut.limit ? mLut.limit : k;
        f[i] = v - static_cast<float>(index[i]);
    }
    const int t = ((f[0] >= f[1]) << 2) | ((f[1] >= f[2]) << 1) | static_cast<int>(f[0] >= f[2]);
    const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(mLut.strides[0]) * index[0] +
                                static_cast<std::ptrdiff_t>(mLut.strides[1]) * index[1] +
                                static_cast<std::ptrdiff_t>(mLut.strides[2]) * index[2];
    const float* c0 = mLut.table + base;
    const float* ca1 = c0 + mLut.first[t];
    const float* ca12 = c0 + mLut.second[t];
    const float* c1 = c0 + mLut.diagonal;
    // The path runs from the cell's base corner to the opposite one, stepping along the axis with
    // the largest fraction first. Since x1 >= x2 >= x3, the four corner weights 1 - x1, x1 - x2,
    // x2 - x3 and x3 are never negative and sum to 1.
    const float x1 = f[mLut.axis[0][t]], x2 = f[mLut.axis[1][t]], x3 = f[mLut.axis[2][t]];
    for (int i = 0; i < 3; ++i)
        out[i] = c0[i] + (ca1[i] - c0[i]) * x1 + (ca12[i] - ca1[i]) * x2 + (c1[i] - ca12[i]) * x3;
}

void QemRender3dLut::RenderLines(int first, int last)
{
    if (!mWrite)
        return;
    const Lut3dBlend blend = mLut.blend;
    const std::ptrdiff_t width = mWidth;
    // Whole groups of 8 pixels through the vector kernel, the rest here.
    const std::ptrdiff_t vectorEnd = qemrender::ColorVectorKernels() ? width / 8 * 8 : 0;
    for (int y = first; y < last; ++y) {
        const float* in = mSource + y * width * 4;
        float* out = mDestination + y * width * 4;
        const std::uint16_t* mask = mMask ? mMask + y * width : nullptr;
        if (vectorEnd > 0)
            qemrender::Lut3dPixelsAvx2(mLut, in, mask, out, static_cast<int>(vectorEnd));
        // A width of 1923 leaves 3 pixels for this loop; without vector kernels it covers the
        // whole row.
        for (std::ptrdiff_t x = vectorEnd; x < width; ++x) {
            const float* p = in + x * 4;
            float* o = out + x * 4;
            // Copied before any write, because the blends below still need the source after o is
            // assigned if both buffers coincide.
            const float src[4] = {p[0], p[1], p[2], p[3]};
            if (blend == qemrender::kLutShowMask) {
                const float k = static_cast<float>(mask[x]) / 65535.0f;
                o[0] = o[1] = o[2] = k;
                o[3] = 1.0f;
                continue;
            }
            float l[3];
            Lookup(src, l);
            o[3] = src[3];
            if (blend == qemrender::kLutNoMask) {
                o[0] = l[0], o[1] = l[1], o[2] = l[2];
                continue;
            }
            const float k = static_cast<float>(mask[x]) / 65535.0f;
            // At full mask every blend formula reduces to the table colour, so the arithmetic and
            // its rounding are skipped.
            if (k >= 1.0f) {
                o[0] = l[0], o[1] = l[1], o[2] = l[2];
                continue;
            }
            for (int i = 0; i < 3; ++i) {
                switch (blend) {
                // Fades towards mid grey: mask 0 gives 0.5 whatever the colour.
                case qemrender::kLutGrey:
                    o[i] = (l[i] - 0.5f) * k + 0.5f;
                    break;
                case qemrender::kLutMultiply:
                    o[i] = l[i] * k;
                    break;
                // Mixes source and table colour, then lifts the result towards white by up to half
                // as the mask falls. With l = 0.8, source 0.4 and k = 0.5, v is 0.6 and the output
                // 0.7.
                case qemrender::kLutLifted: {
                    const float v = (l[i] - src[i]) * k + src[i];
                    o[i] = v + (1.0f - v) * (1.0f - k) * 0.5f;
                    break;
                }
                default:
                    o[i] = (l[i] - src[i]) * k + src[i];
                    break;
                }
            }
        }
    }
}

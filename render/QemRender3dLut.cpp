#include "render/QemRender3dLut.h"

#include "render/QemRenderContext.h"

#include <cfloat>

namespace {

// The blend a work applies, from its mask and blend modes.
enum Blend { kNoMask, kShowMask, kSource, kGrey, kMultiply, kLifted };

int Log2(std::int32_t v)
{
    int n = 0;
    while ((1 << (n + 1)) <= v)
        ++n;
    return n;
}

}  // namespace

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
      mTable(table),
      mMask(mask),
      mMaskMode(maskmode),
      mBlendMode(blendmode)
{
    const char* refusal = nullptr;
    if (!destination || !source || !table)
        refusal = "no source, destination or table";
    else if (n != 9 && n != 17 && n != 33 && n != 65)
        refusal = "grid size is not 9, 17, 33 or 65";
    if (!refusal) {
        mN = n;
        mLog2 = Log2(n - 1);
        // Slightly below n - 1, so that 1.0 stays inside the last cell.
        mScale = 65535.0f / static_cast<float>(1 << (16 - mLog2));
    }
    if (!Strides(orderType, n, mStrides) && !refusal)
        refusal = "order type is not 0 to 5";
    if (refusal) {
        mWrite = false;
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRender3dLut: %s\n", refusal);
    }
    Split(height);
}

QemRender3dLut::~QemRender3dLut()
{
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
        float v = in[i];
        if (!(v >= 0.0f))
            v = 0.0f;
        else if (v > FLT_MAX)
            v = FLT_MAX;
        c[i] = v;
    }
    float largest = c[0];
    if (c[1] > largest)
        largest = c[1];
    if (c[2] > largest)
        largest = c[2];
    // Above 1 the colour is compressed, keeping its hue.
    const float scale = largest > 1.0f ? mScale / largest : mScale;
    int index[3];
    float f[3];
    for (int i = 0; i < 3; ++i) {
        const float v = c[i] * scale;
        int k = static_cast<int>(v);
        if (k > mN - 2)
            k = mN - 2;
        index[i] = k;
        f[i] = v - static_cast<float>(k);
    }
    // The tetrahedron: axes in the order of decreasing fraction, ties to
    // the lower axis.
    int a1, a2, a3;
    if (f[0] >= f[1]) {
        if (f[1] >= f[2])
            a1 = 0, a2 = 1, a3 = 2;
        else if (f[0] >= f[2])
            a1 = 0, a2 = 2, a3 = 1;
        else
            a1 = 2, a2 = 0, a3 = 1;
    } else {
        if (f[0] >= f[2])
            a1 = 1, a2 = 0, a3 = 2;
        else if (f[1] >= f[2])
            a1 = 1, a2 = 2, a3 = 0;
        else
            a1 = 2, a2 = 1, a3 = 0;
    }
    const std::ptrdiff_t base =
        3 * (static_cast<std::ptrdiff_t>(mStrides[0]) * index[0] + static_cast<std::ptrdiff_t>(mStrides[1]) * index[1] +
             static_cast<std::ptrdiff_t>(mStrides[2]) * index[2]);
    const float* c0 = mTable + base;
    const float* ca1 = c0 + 3 * mStrides[a1];
    const float* ca12 = ca1 + 3 * mStrides[a2];
    const float* c1 = ca12 + 3 * mStrides[a3];
    const float x1 = f[a1], x2 = f[a2], x3 = f[a3];
    for (int i = 0; i < 3; ++i)
        out[i] = c0[i] + (ca1[i] - c0[i]) * x1 + (ca12[i] - ca1[i]) * x2 + (c1[i] - ca12[i]) * x3;
}

void QemRender3dLut::RenderLines(int first, int last)
{
    if (!mWrite)
        return;
    Blend blend = kNoMask;
    if (mMask) {
        if (mMaskMode == QemRender3dLutShowMask)
            blend = kShowMask;
        else if (mBlendMode == QemRender3dLutBlendGrey)
            blend = kGrey;
        else if (mBlendMode == QemRender3dLutBlendMultiply)
            blend = kMultiply;
        else if (mMaskMode == QemRender3dLutBlend && mBlendMode != QemRender3dLutBlendSource)
            blend = kLifted;
        else
            blend = kSource;
    }
    const std::ptrdiff_t width = mWidth;
    for (int y = first; y < last; ++y) {
        const float* in = mSource + y * width * 4;
        float* out = mDestination + y * width * 4;
        const std::uint16_t* mask = mMask ? mMask + y * width : nullptr;
        for (std::ptrdiff_t x = 0; x < width; ++x, in += 4, out += 4) {
            const float src[4] = {in[0], in[1], in[2], in[3]};
            if (blend == kShowMask) {
                const float k = static_cast<float>(mask[x]) / 65535.0f;
                out[0] = out[1] = out[2] = k;
                out[3] = 1.0f;
                continue;
            }
            float l[3];
            Lookup(src, l);
            out[3] = src[3];
            if (blend == kNoMask) {
                out[0] = l[0], out[1] = l[1], out[2] = l[2];
                continue;
            }
            const float k = static_cast<float>(mask[x]) / 65535.0f;
            if (k >= 1.0f) {
                out[0] = l[0], out[1] = l[1], out[2] = l[2];
                continue;
            }
            for (int i = 0; i < 3; ++i) {
                switch (blend) {
                case kGrey:
                    out[i] = (l[i] - 0.5f) * k + 0.5f;
                    break;
                case kMultiply:
                    out[i] = l[i] * k;
                    break;
                case kLifted: {
                    const float v = (l[i] - src[i]) * k + src[i];
                    out[i] = v + (1.0f - v) * (1.0f - k) * 0.5f;
                    break;
                }
                default:
                    out[i] = (l[i] - src[i]) * k + src[i];
                    break;
                }
            }
        }
    }
}

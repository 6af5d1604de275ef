/*
 * Draws a source image into a destination by walking the destination pixels and asking, for each,
 * which source position lands there. The constructor clips the target rectangle, builds the
 * forward matrix from source to destination, inverts it and only then calls Split, because Split
 * may run RenderLines before it returns. RenderLines pushes each pixel position through the
 * inverse and blends the four source pixels around the result. Bands need no lock: they only read
 * the members and write their own lines. Source and destination must be separate memory, since a
 * line samples source lines other than its own.
 */
#include "render/QemRenderWarper.h"

#include "render/QemRenderContext.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.1415926535;

template <class T>
T Clamp(T value, T low, T high)
{
    return value < low ? low : (value > high ? high : value);
}

}  // namespace

QemRenderWarper::QemRenderWarper(QemRenderContext* context, float* destination, std::int32_t destinationWidth,
                                 std::int32_t destinationHeight, const float* source, std::int32_t sourceWidth,
                                 std::int32_t sourceHeight, float xScale, float yScale, float xShift,
                                 float yShift, float angle, const QemRenderRect* rect)
    : QemRenderWorkByLines(context),
      mDestination(destination),
      mDestinationWidth(destinationWidth),
      mDestinationHeight(destinationHeight),
      mSource(source),
      mSourceWidth(sourceWidth),
      mSourceHeight(sourceHeight)
{
    // Left and top are inclusive, right and bottom exclusive. On a destination 100 wide, a
    // rectangle from -5 to 120 becomes 0 to 100.
    if (rect) {
        mLeft = Clamp(rect->left, 0, destinationWidth - 1);
        mTop = Clamp(rect->top, 0, destinationHeight - 1);
        mRight = Clamp(rect->right, 0, destinationWidth);
        mBottom = Clamp(rect->bottom, 0, destinationHeight);
    } else {
        mLeft = mTop = 0;
        mRight = destinationWidth;
        mBottom = destinationHeight;
    }

    const double ws = sourceWidth, hs = sourceHeight;
    const double wd = destinationWidth, hd = destinationHeight;
    const double theta = static_cast<double>(angle) * kPi / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    // The shift is multiplied by the scale, so it counts in source pixels before scaling: a scale
    // of 0.5 and a shift of 0.25 on a source 1920 wide move the picture by 240 destination pixels.
    const float tx = xScale * xShift * static_cast<float>(sourceWidth);
    const float ty = yScale * yShift * static_cast<float>(sourceHeight);
    // The centre is (size - 1) / 2 because positions name pixel centres: 2 for five pixels, 1.5
    // for four.
    const double t1[9] = {1, 0, tx + (wd - 1) / 2.0, 0, 1, ty + (hd - 1) / 2.0, 0, 0, 1};
    const double scale[9] = {xScale, 0, 0, 0, yScale, 0, 0, 0, 1};
    const double rotation[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    const double t2[9] = {1, 0, -(ws - 1) / 2.0, 0, 1, -(hs - 1) / 2.0, 0, 0, 1};
    double m[9];
    // The product is t1 x scale x rotation x t2, and a point meets the factors from the right: the
    // source centre goes to the origin, then rotation, scaling and the move to the destination
    // centre plus shift. Rotation comes before scaling, so unequal scales stretch along the
    // destination's axes, not the picture's.
    std::memcpy(m, t1, sizeof(m));
    Multiply(m, scale, m);
    Multiply(m, rotation, m);
    Multiply(m, t2, m);
    mInvertible = Invert(m, mInverse);
    // One element that is not finite rules out the whole transform, as RenderLines would compute
    // positions from it.
    for (double e : mInverse)
        mInvertible = mInvertible && std::isfinite(e);
    if (!mInvertible) {
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRenderWarper: transform not invertible (x scale %g, y scale %g)\n",
                          static_cast<double>(xScale), static_cast<double>(yScale));
    }
    // Split also runs for a refused transform; its bands then clear the destination.
    Split(destinationHeight);
}

// The wait belongs here and not only in the base destructor: a running band calls the virtual
// RenderLines and reads members of this class, which are gone by the time the base destructor
// runs.
QemRenderWarper::~QemRenderWarper()
{
    if (IsQueued() && !mContext->DropPending(this))
        QemRenderWork::Execute();
}

void QemRenderWarper::Multiply(double result[9], const double right[9], const double left[9])
{
    // The scratch matrix lets result be one of the inputs, as in the constructor's chain.
    double r[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = left[3 * i] * right[j] + left[3 * i + 1] * right[3 + j] + left[3 * i + 2] * right[6 + j];
    }
    std::memcpy(result, r, sizeof(r));
}

bool QemRenderWarper::Invert(const double m[9], double inverse[9])
{
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    // Rotation and shifts leave the determinant at x scale times y scale: 0.05 by 0.1 gives 0.005
    // and is refused, while a mirroring scale of -1 by 1 gives -1 and passes.
    if ((det > -0.01 && det < 0.01) || std::isnan(det)) {
        inverse[0] = 0.0;
        return false;
    }
    // The adjugate: each element the signed cofactor of the transposed
    // position.
    inverse[0] = (m[4] * m[8] - m[5] * m[7]) / det;
    inverse[1] = -(m[1] * m[8] - m[2] * m[7]) / det;
    inverse[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    inverse[3] = -(m[3] * m[8] - m[5] * m[6]) / det;
    inverse[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    inverse[5] = -(m[0] * m[5] - m[2] * m[3]) / det;
    inverse[6] = (m[3] * m[7] - m[4] * m[6]) / det;
    inverse[7] = -(m[0] * m[7] - m[1] * m[6]) / det;
    inverse[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    return true;
}

void QemRenderWarper::RenderLines(int first, int last)
{
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(mDestinationWidth) * 4;
    const std::ptrdiff_t sourceStride = static_cast<std::ptrdiff_t>(mSourceWidth) * 4;
    const double ws = mSourceWidth, hs = mSourceHeight;
    const double* t = mInverse;
    for (int y = first; y < last; ++y) {
        float* row = mDestination + y * stride;
        if (!mInvertible || y < mTop || y >= mBottom) {
            std::memset(row, 0, stride * sizeof(float));
            continue;
        }
        for (int x = 0; x < mDestinationWidth; ++x) {
            float* out = row + x * 4;
            if (x < mLeft || x >= mRight) {
                out[0] = out[1] = out[2] = out[3] = 0.0f;
                continue;
            }
            const double u = t[0] * x + t[1] * y + t[2];
            const double v = t[3] * x + t[4] * y + t[5];
            // Written so that a position that is not a number falls outside.
            if (!(u > -1.0 && u < ws && v > -1.0 && v < hs)) {
                out[0] = out[1] = out[2] = out[3] = 0.0f;
                continue;
            }
            // u and v lie above -1 here: truncation is the floor but for
            // (-1, 0).
            const int x0 = u < 0.0 ? -1 : static_cast<int>(u);
            const int y0 = v < 0.0 ? -1 : static_cast<int>(v);
            const double fu = u - x0, fv = v - y0;
            // Here x0 + 1 and y0 + 1 are still inside the source, so the four neighbours are read
            // without bounds checks. With u = 2.25 the blend is 0.75 of column 2 and 0.25 of
            // column 3.
            if (u >= 0.0 && u < ws - 1 && v >= 0.0 && v < hs - 1) {
                const float* p = mSource + y0 * sourceStride + x0 * 4;
                const float* q = p + sourceStride;
                for (int k = 0; k < 4; ++k)
                    out[k] = static_cast<float>((p[k] * (1.0 - fu) + p[k + 4] * fu) * (1.0 - fv) +
                                                (q[k] * (1.0 - fu) + q[k + 4] * fu) * fv);
                continue;
            }
            // The one-pixel fringe around the source: neighbours outside it
            // count as black, so the picture fades out over one pixel.
            static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            // With u = -0.25, x0 is -1 and fu 0.75, so the result is a quarter black and three
            // quarters column 0.
            auto at = [&](int i, int j) -> const float* {
                if (i < 0 || i >= mSourceWidth || j < 0 || j >= mSourceHeight)
                    return kBlack;
                return mSource + j * sourceStride + i * 4;
            };
            const float* p00 = at(x0, y0);
            const float* p10 = at(x0 + 1, y0);
            const float* p01 = at(x0, y0 + 1);
            const float* p11 = at(x0 + 1, y0 + 1);
            for (int k = 0; k < 4; ++k)
                out[k] = static_cast<float>((p00[k] * (1.0 - fu) + p10[k] * fu) * (1.0 - fv) +
                                            (p01[k] * (1.0 - fu) + p11[k] * fu) * fv);
        }
    }
}

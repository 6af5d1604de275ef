/*
 * Copies the visible part of a float RGBA image line by line and zeroes everything around it,
 * either in place of the same size or centred on a canvas of another size. The constructors reduce
 * the rectangles to clamped bounds and then call Split, after which RenderLines handles any band
 * of lines from those bounds alone. Since bands write separate destination lines, they need no
 * order among themselves. Bad parameters null mDestination, which turns RenderLines into a no-op.
 */
#include "render/QemRenderCrop.h"

#include "render/QemRenderContext.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::ptrdiff_t kPixel = 4;

template <class T>
T Clamp(T value, T low, T high)
{
    return value < low ? low : (value > high ? high : value);
}

// Counts pixels, not floats, and ignores counts of 0 or below. Alpha is zeroed too.
void Clear(float* pixels, std::ptrdiff_t count)
{
    if (count > 0)
        std::memset(pixels, 0, static_cast<std::size_t>(count) * kPixel * sizeof(float));
}

}  // namespace

QemRenderCrop::QemRenderCrop(QemRenderContext* context, float* destination, const float* source, std::int32_t width,
                             std::int32_t height, const QemRenderRect* rect)
    : QemRenderWorkByLines(context), mDestination(destination), mSource(source), mWidth(width), mHeight(height)
{
    if (!destination || !source || !rect) {
        mRect = {0, 0, 0, 0};
        mDestination = nullptr;
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRenderCrop: no image or no rectangle\n");
    } else {
        mRect.left = Clamp(rect->left, 0, width);
        mRect.right = Clamp(rect->right, 0, width);
        mRect.top = Clamp(rect->top, 0, height);
        mRect.bottom = Clamp(rect->bottom, 0, height);
    }
    // Comes last because lines may be rendered from here on, so the bounds must already be set.
    Split(height);
}

QemRenderCrop::~QemRenderCrop()
{
    // A work never released is just unlinked; a released one is waited for here, while the members
    // and the RenderLines override still exist.
    if (IsQueued() && !mContext->DropPending(this))
        QemRenderWork::Execute();
}

void QemRenderCrop::RenderLines(int first, int last)
{
    if (!mDestination)
        return;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(mWidth) * kPixel;
    const int left = mRect.left;
    // An inverted rectangle gets zero width, so the copy size cannot go negative and the whole
    // line is cleared.
    const int right = std::max(mRect.left, mRect.right);
    for (int l = first; l < last; ++l) {
        float* out = mDestination + l * stride;
        if (l < mRect.top || l >= mRect.bottom) {
            Clear(out, mWidth);
            continue;
        }
        Clear(out, left);
        // In place the kept pixels are already where they belong, and memcpy must not be given
        // overlapping ranges.
        if (mSource != mDestination)
            std::memcpy(out + left * kPixel, mSource + l * stride + left * kPixel,
                        static_cast<std::size_t>(right - left) * kPixel * sizeof(float));
        Clear(out + right * kPixel, mWidth - right);
    }
}

QemRenderResize::QemRenderResize(QemRenderContext* context, float* destination, std::int32_t destinationWidth,
                                 std::int32_t destinationHeight, const float* source, std::int32_t sourceWidth,
                                 std::int32_t sourceHeight, const QemRenderRect* clip)
    : QemRenderWorkByLines(context),
      mDestination(destination),
      mDestinationWidth(destinationWidth),
      mDestinationHeight(destinationHeight),
      mSource(source),
      mSourceWidth(sourceWidth),
      mSourceHeight(sourceHeight)
{
    if (!destination || !source) {
        mDestination = nullptr;
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRenderResize: no source or destination image\n");
    }
    std::int32_t left = 0, right = destinationWidth, top = 0, bottom = destinationHeight;
    if (clip) {
        left = Clamp(clip->left, 0, destinationWidth - 1);
        top = Clamp(clip->top, 0, destinationHeight - 1);
        right = Clamp(clip->right, 0, destinationWidth);
        bottom = Clamp(clip->bottom, 0, destinationHeight);
    }
    // Negative offsets crop, positive ones pad. A height of 60 on 100 gives offset 20 and rows 20
    // to 79; 100 on 60 gives -20, so row 0 shows source row 20.
    mOffsetY = (destinationHeight - sourceHeight) / 2;
    mOffsetX = (destinationWidth - sourceWidth) / 2;
    mRowFirst = std::max({mOffsetY, 0, top});
    mRowEnd = std::min({mOffsetY + sourceHeight, destinationHeight, bottom});
    mColumnFirst = std::max({mOffsetX, 0, left});
    // Never below mColumnFirst, which keeps the copy length at 0 or more. Rows need no such bound,
    // since an empty row range simply clears each line.
    mColumnEnd = std::max(mColumnFirst, std::min({mOffsetX + sourceWidth, destinationWidth, right}));
    Split(destinationHeight);
}

QemRenderResize::~QemRenderResize()
{
    if (IsQueued() && !mContext->DropPending(this))
        QemRenderWork::Execute();
}

void QemRenderResize::RenderLines(int first, int last)
{
    if (!mDestination)
        return;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(mDestinationWidth) * kPixel;
    const std::ptrdiff_t sourceStride = static_cast<std::ptrdiff_t>(mSourceWidth) * kPixel;
    for (int y = first; y < last; ++y) {
        float* out = mDestination + y * stride;
        if (y < mRowFirst || y >= mRowEnd) {
            Clear(out, mDestinationWidth);
            continue;
        }
        Clear(out, mColumnFirst);
        // There is no in-place case here, so source and destination must not overlap.
        std::memcpy(out + mColumnFirst * kPixel,
                    mSource + (y - mOffsetY) * sourceStride + (mColumnFirst - mOffsetX) * kPixel,
                    static_cast<std::size_t>(mColumnEnd - mColumnFirst) * kPixel * sizeof(float));
        Clear(out + mColumnEnd * kPixel, mDestinationWidth - mColumnEnd);
    }
}

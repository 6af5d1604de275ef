// The deinterlace work, its per-stream context and the motion map.
#include "render/QemRenderDeinterlace.h"

#include "render/QemRenderContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr std::ptrdiff_t kPixelFloats = 4;
// Bounds of the motion ramp used by mode 1: a largest channel difference below the low one counts
// as still (0), above the high one as moving (1), with a linear ramp between. A difference of
// 0.0145 gives (0.0145 - 0.009) / 0.011 = 0.5.
constexpr float kMotionLow = 0.009f;
constexpr float kMotionHigh = 0.02f;

}  // namespace

QemRenderDeinterlaceContext::QemRenderDeinterlaceContext(QemRenderContext* context, std::int32_t algorithm,
                                                         std::int32_t mode, std::int32_t width, std::int32_t height)
    : mAlgorithm(algorithm), mMode(mode), mWidth(width), mHeight(height), mContext(context)
{
    // Modes 1 and 2 interpolate and need the filter; mode 0 copies lines and does without. A
    // filter that reports itself invalid is dropped, so a null filter is the one sign of failure,
    // which SetFields reports as QEMRENDER_MALLOC_ERROR.
    if (mode == 1 || mode == 2) {
        mFilter = new (std::nothrow) QemRenderDeinterlaceFilter(width, height, 3, 1.0f);
        if (mFilter && !mFilter->IsValid()) {
            delete mFilter;
            mFilter = nullptr;
        }
    }
}

QemRenderDeinterlaceContext::~QemRenderDeinterlaceContext()
{
    delete mFilter;
}

QemRenderMotionMap::QemRenderMotionMap(std::int32_t width, std::int32_t height)
    : mWidth(std::max(width, 0)), mHeight(std::max(height, 0))
{
    try {
        mValues.assign(static_cast<std::size_t>(mWidth) * static_cast<std::size_t>(mHeight), 0.0f);
    } catch (const std::bad_alloc&) {
        // An empty map marks the failed allocation, and Detect refuses to work on it.
        mValues.clear();
    }
}

// Writes weights from 0 (still) to 1 (moving) for lines [first, end) and no others, so bands with
// separate lines can fill one map at the same time.
bool QemRenderMotionMap::Detect(const float* current, const float* next, float low, float high, int first, int end)
{
    first = std::max(first, 0);
    end = std::min(end, mHeight);
    // An empty band succeeds before the map and frames are checked.
    if (end <= first || mWidth == 0)
        return true;
    if (mValues.empty() || !current || !next)
        return false;
    // One unsmoothed line of weights, local to the call so that concurrent bands do not share it.
    std::vector<float> weight;
    try {
        weight.resize(static_cast<std::size_t>(mWidth));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(mWidth) * kPixelFloats;
    // Largest R, G, B difference of the even frame line 2q; 1 outside.
    auto difference = [&](int q, int j) -> float {
        if (q <= 0 || 2 * static_cast<std::int64_t>(q) >= mHeight)
            return 1.0f;
        const std::ptrdiff_t at = 2 * q * stride + j * kPixelFloats;
        double d = 0.0;
        for (int k = 0; k < 3; ++k)
            d = std::max(d, std::fabs(static_cast<double>(next[at + k]) - static_cast<double>(current[at + k])));
        return static_cast<float>(d);
    };
    const float span = high - low;
    for (int l = first; l < end; ++l) {
        const int q1 = (l % 2 == 0) ? l / 2 - 1 : (l - 1) / 2;
        const int q2 = (l % 2 == 0) ? l / 2 : (l + 1) / 2;
        for (int j = 0; j < mWidth; ++j) {
            const float r = std::max(difference(q1, j), difference(q2, j));
            float w;
            if (r < low)
                w = 0.0f;
            else if (r > high)
                w = 1.0f;
            else
                w = span > 0.0f ? (r - low) / span : 1.0f;
            weight[static_cast<std::size_t>(j)] = w;
        }
        float* out = mValues.data() + static_cast<std::ptrdiff_t>(l) * mWidth;
        for (int j = 0; j < mWidth; ++j) {
            // Smoothing needs the untouched neighbours, hence the separate line. Beyond the edges
            // the weight counts as 0, so the edge pixel of a fully moving line wider than one
            // pixel gets 0.75.
            const float left = j > 0 ? weight[static_cast<std::size_t>(j - 1)] : 0.0f;
            const float right = j + 1 < mWidth ? weight[static_cast<std::size_t>(j + 1)] : 0.0f;
            out[j] = 0.25f * left + 0.5f * weight[static_cast<std::size_t>(j)] + 0.25f * right;
        }
    }
    return true;
}

QemRenderDeinterlace::QemRenderDeinterlace(QemRenderContext* context, QemRenderDeinterlaceContext* deinterlace)
    : QemRenderWorkByLines(context), mDeinterlace(deinterlace)
{
    if (!deinterlace) {
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRenderDeinterlace: no deinterlace context\n");
    }
}

QemRenderDeinterlace::~QemRenderDeinterlace()
{
    // A work still queued is dealt with before the motion map is deleted, because RenderLines
    // reads that map.
    if (IsQueued() && !mContext->DropPending(this))
        QemRenderWork::Execute();
    delete mMotion;
}

// Returns false only when the work has been split into bands. True covers both refusal, with a
// result set, and waiting for the next frame, with none set; mStarted then stays false, so the
// call can be repeated.
bool QemRenderDeinterlace::SetFields(float* destination, float* const* frames, std::int32_t count,
                                     std::int32_t index, std::int32_t flags)
{
    // Tested before any member changes, because the bands of a started work read these fields.
    if (mStarted) {
        SetResult(QEMRENDER_INTERNAL_ERROR);
        qemrender_message(mContext, "QemRenderDeinterlace: fields given to a started work\n");
        return true;
    }
    if (!mDeinterlace)
        return true;
    mDestination = destination;
    mFlags = flags;
    mIndex = index;
    mCount = count;
    // More frames than the table holds, or an index outside the frames,
    // fail the work: it would read frames it was not given.
    if (count > kMaxFields || count < 1 || index < 0 || index >= std::min(count, static_cast<std::int32_t>(kMaxFields)) ||
        !frames) {
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRenderDeinterlace: %d fields with current index %d (at most %d)\n", count,
                          index, static_cast<int>(kMaxFields));
        mCount = std::max(0, std::min(count, static_cast<std::int32_t>(kMaxFields)));
        return true;
    }
    // Copies the pointers, not the pixels: the frames must stay valid until the lines are
    // rendered.
    std::copy(frames, frames + count, mFrames);
    const std::int32_t algorithm = mDeinterlace->Algorithm();
    if (algorithm != 0) {
        SetResult(algorithm == 1 ? QEMRENDER_NOT_IMPLEMENTED : QEMRENDER_PARAMETER_ERROR);
        return true;
    }
    const std::int32_t mode = mDeinterlace->Mode();
    const std::int32_t width = mDeinterlace->Width();
    const std::int32_t height = mDeinterlace->Height();
    if (mode < 0 || mode > 2 || width <= 0 || height <= 0 || !destination || !mFrames[index]) {
        SetResult(QEMRENDER_PARAMETER_ERROR);
        qemrender_message(mContext, "QemRenderDeinterlace: mode %d, %dx%d, destination or frame missing\n", mode,
                          width, height);
        return true;
    }
    // Motion is measured against the following frame. With the last-field flag there is no map,
    // and mode 1 renders with null weights as mode 2 does.
    const bool detect = mode == 1 && !(flags & kFlagLastField);
    if (detect) {
        // With 2 frames, index 0 leaves one to compare with and goes on; index 1 leaves none.
        if (count - index - 1 < 1)
            return true;  // waits for the next frame
        if (!mFrames[index + 1]) {
            SetResult(QEMRENDER_PARAMETER_ERROR);
            qemrender_message(mContext, "QemRenderDeinterlace: next frame missing\n");
            return true;
        }
    }
    if (mode != 0 && !mDeinterlace->Filter()) {
        SetResult(QEMRENDER_MALLOC_ERROR);
        qemrender_message(mContext, "QemRenderDeinterlace: no interpolation filter for %dx%d\n", width, height);
        return true;
    }
    // The map is made once here, before the split, because all bands share it. On failure it
    // returns to null, so a repeated call leaks nothing.
    if (detect) {
        mMotion = new (std::nothrow) QemRenderMotionMap(width, height);
        if (!mMotion || !mMotion->IsValid()) {
            delete mMotion;
            mMotion = nullptr;
            SetResult(QEMRENDER_MALLOC_ERROR);
            qemrender_message(mContext, "QemRenderDeinterlace: motion map of %dx%d not allocated\n", width, height);
            return true;
        }
    }
    // Must precede Split: RenderLines returns at once while this is false.
    mStarted = true;
    Split(height);
    return false;
}

void QemRenderDeinterlace::RenderLines(int first, int end)
{
    if (!mDeinterlace || !mStarted)
        return;
    const std::int32_t algorithm = mDeinterlace->Algorithm();
    if (algorithm != 0) {
        SetResult(algorithm == 1 ? QEMRENDER_NOT_IMPLEMENTED : QEMRENDER_PARAMETER_ERROR);
        return;
    }
    const std::int32_t width = mDeinterlace->Width();
    const std::int32_t height = mDeinterlace->Height();
    const int parity = Parity();
    const float* current = mFrames[mIndex];
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * kPixelFloats;
    switch (mDeinterlace->Mode()) {
    case 0:
        for (int l = first; l < end; ++l) {
            int from = (l & ~1) + parity;
            // The last line of an odd frame has no partner of parity 1: the
            // kept line above stands in for it.
            if (from >= height)
                from -= 2;
            from = std::max(0, std::min(from, height - 1));
            // When rendering in place a kept line is its own source; memcpy must not be given
            // overlapping memory.
            if (current + from * stride != mDestination + l * stride)
                std::memcpy(mDestination + l * stride, current + from * stride,
                            static_cast<std::size_t>(stride) * sizeof(float));
        }
        break;
    case 1:
    case 2: {
        const float* weights = nullptr;
        if (mMotion) {
            // Each band measures its own lines just before filtering them.
            if (!mMotion->Detect(current, mFrames[mIndex + 1], kMotionLow, kMotionHigh, first, end)) {
                SetResult(QEMRENDER_MALLOC_ERROR);
                return;
            }
            weights = mMotion->Values();
        }
        const QemRenderDeinterlaceFilter* filter = mDeinterlace->Filter();
        if (!filter || !filter->Apply(current, mDestination, weights, parity, first, end))
            SetResult(QEMRENDER_MALLOC_ERROR);
        break;
    }
    default:
        SetResult(QEMRENDER_PARAMETER_ERROR);
        break;
    }
}

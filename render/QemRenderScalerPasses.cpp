// The two scaling paths of the scaler, their job chains and job bodies.
//
// Both copy the source into a bordered working image, filter every working
// row horizontally into an intermediate image and every destination column
// vertically. The plain path keeps the intermediate in rows and applies the
// mirror flags and the rectangle to its finished output; the SSE path keeps
// it transposed, so that the vertical pass reads each column's taps from
// consecutive memory, mirrors the source before turning it and writes
// straight into the destination.
#include "render/QemRenderScaler.h"

#include "render/QemRenderContext.h"
#include "render/QemRenderScalerKernels.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

// Atomic because the filter jobs may read it on worker threads while another thread sets it.
// Switching changes only the speed, as both kernels give the same bytes.
std::atomic<bool> gVectorKernels{true};

// The signed pointer-sized type also widens products such as (x + lead) * kPixel beyond 32 bits.
constexpr std::ptrdiff_t kPixel = 4;  // floats per pixel

}  // namespace

void QemRenderScalerSetVectorKernels(bool vector)
{
    gVectorKernels.store(vector);
}

bool QemRenderScalerVectorKernels()
{
    return gVectorKernels.load();
}

// Drops the old pixels first, so on failure the image is left empty rather than holding its
// previous content.
bool QemRenderScaler::AllocateImage(Image& image, std::int32_t width, std::int32_t height, const char* text)
{
    ReleaseImage(image);
    Block block;
    // Computed in 64 bits: 20000 by 10000 pixels need 3.2 billion bytes, more than a 32-bit int
    // can hold.
    const std::int64_t bytes = static_cast<std::int64_t>(width) * height * kPixel * sizeof(float);
    if (!Allocate(block, bytes, text))
        return false;
    image.pixels = static_cast<float*>(block.pointer);
    image.width = width;
    image.height = height;
    image.memory = block.memory;
    image.handle = block.handle;
    return true;
}

void QemRenderScaler::ReleaseImage(Image& image)
{
    if (image.pixels)
        qemrender_free(mContext, image.memory, image.handle);
    // The reset clears the pointer, so releasing the same image again frees nothing.
    image = Image();
}

void QemRenderScaler::ReleaseImages()
{
    ReleaseImage(mWorking);
    ReleaseImage(mIntermediate);
    // On the SSE path mOutput only points at the caller's destination, which must not be freed
    // here. The ownership flag therefore has to be tested before both are reset.
    if (mOutputOwned)
        ReleaseImage(mOutput);
    mOutput = Image();
    mOutputOwned = false;
}

// Stops a new scaling while jobs of the last one are waiting. Both paths call it before
// ReleaseImages, because those jobs still use the images that would be freed.
bool QemRenderScaler::Queued()
{
    if (!IsQueued())
        return false;
    Fail(QEMRENDER_INTERNAL_ERROR, "QemRenderScaler: jobs of an earlier scaling are still queued");
    return true;
}

// Splits a stage of length rows or columns into one job per thread and closes it with a barrier
// job, since the next stage reads what this one writes. Without threads the stage runs at once on
// the calling thread, so the order of the calls is then the order of execution.
template <class JobType>
void QemRenderScaler::AddBands(int length)
{
    const int threads = mContext->ThreadCount();
    if (threads == 0) {
        JobType job(mContext, this, 0, length);
        job.Run();
        return;
    }
    bool allocated = true;
    {
        // The lock is held over the whole group, so bands and barrier enter the list together.
        std::lock_guard<std::mutex> lock(mWorkLock);
        for (int k = 0; k <= threads && allocated; ++k) {
            QemRenderJob* job;
            if (k < threads) {
                // Neighbouring bands share a bound, so they cover the length without gap or
                // overlap: length 10 on 4 threads gives 0-2, 2-5, 5-7 and 7-10. With fewer lines
                // than threads some bands are empty and their loops do nothing. The 64-bit product
                // avoids overflow.
                const int first = static_cast<int>(static_cast<std::int64_t>(k) * length / threads);
                const int last = static_cast<int>(static_cast<std::int64_t>(k + 1) * length / threads);
                job = new (std::nothrow) JobType(mContext, this, first, last);
            } else {
                job = new (std::nothrow) QemRenderJobBarrierJobs(mContext, this);
            }
            if (job)
                mPendingJobs.Append(job);
            else
                allocated = false;
        }
    }
    // Reported after the lock scope has ended, so Fail does not run under mWorkLock. Jobs appended
    // before the failed allocation stay in the list.
    if (!allocated)
        Fail(QEMRENDER_MALLOC_ERROR, "QemRenderScaler: job not allocated");
}

// The counterpart of AddBands for a stage that is not split: one job, followed by its own barrier.
template <class JobType>
void QemRenderScaler::AddSingle()
{
    if (mContext->ThreadCount() == 0) {
        JobType job(mContext, this);
        job.Run();
        return;
    }
    bool allocated = true;
    {
        std::lock_guard<std::mutex> lock(mWorkLock);
        QemRenderJob* job = new (std::nothrow) JobType(mContext, this);
        QemRenderJob* barrier = new (std::nothrow) QemRenderJobBarrierJobs(mContext, this);
        if (job)
            mPendingJobs.Append(job);
        if (barrier)
            mPendingJobs.Append(barrier);
        allocated = job && barrier;
    }
    if (!allocated)
        Fail(QEMRENDER_MALLOC_ERROR, "QemRenderScaler: job not allocated");
}

// Prepares the working image on the calling thread, then hands the horizontal pass, the vertical
// pass and the cropping to bands. The source is read before this returns; the destination is
// written by the last stage and, with threads, must stay valid until the jobs have run.
bool QemRenderScaler::DoScale(const float* source, float* destination)
{
    mSsePath = false;
    if (Queued())
        return false;
    // An unplaced scaler is first placed with these fixed arguments; DoScaleSSE returns false in
    // that case instead.
    if (!mReady && !SelectAndPlace(1.0, 1.0, 0.0, 0.0, 0.0, false, false, 1.0, 0, 0, 16, 32, 1.0, 3, nullptr))
        return false;
    if (!mInitOk) {
        Fail(QEMRENDER_INIT_FAILED, "QemRenderScaler::DoScale(): Initialization failed.");
        return false;
    }
    if (!mSetUp) {
        Fail(QEMRENDER_INIT_FAILED, "QemRenderScaler::DoScale(): Setup failed.");
        return false;
    }
    if (!source || !destination) {
        Fail(QEMRENDER_PARAMETER_ERROR, "QemRenderScaler::DoScale(): no source or destination image");
        return false;
    }
    mSource = source;
    mDestination = destination;
    const std::int32_t wd = mDestinationWidth, hd = mDestinationHeight;
    // The destination is black from here on, even if an allocation below fails.
    std::memset(destination, 0, static_cast<std::size_t>(wd) * hd * kPixel * sizeof(float));

    // The border adds taps - 1 pixels per axis, split into lead and trail: with 4 taps, 1 before
    // the picture and 2 after it.
    const std::int32_t wb = mWorkingWidth + mTaps - 1;
    const std::int32_t hb = mWorkingHeight + mTaps - 1;
    ReleaseImages();
    const bool ok = AllocateImage(mWorking, wb, hb, "working image") &&
                    AllocateImage(mIntermediate, wd, hb, "intermediate image") &&
                    AllocateImage(mOutput, wd, hd, "output image");
    // Set before the result is checked, so the next ReleaseImages frees the output whenever it was
    // allocated.
    mOutputOwned = mOutput.pixels != nullptr;
    if (!ok) {
        Fail(QEMRENDER_MALLOC_ERROR, "QemRenderScaler::DoScale(): Buffer Allocation failed");
        return false;
    }
    // Both steps finish before any job is added, because the first band already reads the working
    // image with its border.
    ClearBuffers();
    PreparePlain();

    if (mContext->ThreadCount() > 0)
        Enqueue();
    // The lengths count different things: hb the working rows with their border, which the
    // vertical taps need too, wd the destination columns and hd the destination rows.
    AddBands<QemRenderJobScalerY>(hb);
    AddBands<QemRenderJobScalerX>(wd);
    AddBands<QemRenderJobScalerCropping>(hd);
    return true;
}

// Expects a scaler that is already placed and set up. Unlike the plain path it reads the source
// inside the jobs, so with threads both source and destination must stay valid until those have
// run.
bool QemRenderScaler::DoScaleSSE(const float* source, float* destination)
{
    mSsePath = true;
    if (!mReady || !mInitOk || !mSetUp)
        return false;
    if (Queued())
        return false;
    if (!source || !destination) {
        Fail(QEMRENDER_PARAMETER_ERROR, "QemRenderScaler::DoScaleSSE(): no source or destination image");
        return false;
    }
    mSource = source;
    mDestination = destination;
    const std::int32_t hb = mWorkingHeight + mTaps - 1;
    mBorderedHeight = hb;
    ReleaseImages();
    // Width and height of the intermediate image are swapped: a row of it holds one destination
    // column over all hb working rows.
    const bool ok = AllocateImage(mWorking, mWorkingWidth + mTaps - 1, hb, "working image") &&
                    AllocateImage(mIntermediate, hb, mDestinationWidth, "intermediate image");
    if (!ok) {
        Fail(QEMRENDER_MALLOC_ERROR, "QemRenderScaler::DoScaleSSE(): Buffer Allocation failed");
        return false;
    }
    // The output is the caller's memory; clearing the ownership flag keeps ReleaseImages from
    // freeing it.
    mOutput.pixels = destination;
    mOutput.width = mDestinationWidth;
    mOutput.height = mDestinationHeight;
    mOutputOwned = false;

    if (mContext->ThreadCount() > 0)
        Enqueue();
    // The order matters: the source rows are copied into the working image, Mirror then reads the
    // placed picture to fill the border rows, and the horizontal pass reads both. The vertical
    // pass needs all working rows finished, since its taps span several of them.
    AddSingle<QemRenderJobScalerPrepare>();
    AddBands<QemRenderJobScalerPrepareSSE>(mSourceHeight);
    AddSingle<QemRenderJobScalerMirror>();
    AddBands<QemRenderJobScalerY>(hb);
    AddBands<QemRenderJobScalerX>(mDestinationWidth);
    return true;
}

void QemRenderScaler::ClearBuffers()
{
    if (Result() != 0 || !mWorking.pixels)
        return;
    // Only what no later group writes: the working image around the
    // picture. The picture area is copied in whole and the intermediate
    // image is written whole by the horizontal pass.
    const std::ptrdiff_t width = mWorking.width;
    // Converts placement coordinates to positions in the bordered image. With lead 1, offset 0,
    // extent 10 and width 13, the picture covers 1..10, so one pixel is cleared on its left and
    // two on its right.
    const int lead = mLeadBorder;
    const int left = mOffsetX + lead, right = mOffsetX + mExtentX + lead;
    const int top = mOffsetY + lead, bottom = mOffsetY + mExtentY + lead;
    for (int y = 0; y < mWorking.height; ++y) {
        float* row = mWorking.pixels + y * width * kPixel;
        if (y < top || y >= bottom) {
            std::memset(row, 0, static_cast<std::size_t>(width) * kPixel * sizeof(float));
            continue;
        }
        std::memset(row, 0, static_cast<std::size_t>(left) * kPixel * sizeof(float));
        std::memset(row + right * kPixel, 0, static_cast<std::size_t>(width - right) * kPixel * sizeof(float));
    }
}

// Walks the target pixels of picture and border and maps each back to a source pixel. The mirror
// flags of the picture are left out here; Crop applies them at the end.
void QemRenderScaler::PreparePlain()
{
    const int lead = mLeadBorder, trail = mTrailBorder;
    const int ws = mSourceWidth, hs = mSourceHeight;
    const int px = mOffsetX, ex = mExtentX, py = mOffsetY, ey = mExtentY;
    const bool mirror = (mFlags & QemRenderScalerMirrorBorder) != 0;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(mWorking.width) * kPixel;
    for (int y = py - lead; y <= py + ey + trail - 1; ++y) {
        float* row = mWorking.pixels + (y + lead) * stride;
        for (int x = px - lead; x <= px + ex + trail - 1; ++x) {
            int i, j;
            // Inverts the quarter turn: for 1, source pixel (0, 0) lands in the top right corner
            // of the placed picture, for -1 in the bottom left.
            if (mQuarterTurns == 1) {
                j = px + ex - 1 - x;
                i = y - py;
            } else if (mQuarterTurns == -1) {
                j = x - px;
                i = py + ey - 1 - y;
            } else {
                i = x;
                j = y;
            }
            float* out = row + (x + lead) * kPixel;
            const bool inside = i >= 0 && i < ws && j >= 0 && j < hs;
            // Without the mirror flag the border is black, so filtered edges fade out.
            if (!inside && !mirror) {
                out[0] = out[1] = out[2] = out[3] = 0.0f;
                continue;
            }
            // Before the picture the edge pixel is not repeated, after it
            // it is.
            if (j < 0)
                j = -j;
            else if (j >= hs)
                j = 2 * hs - 1 - j;
            // With ws = 10, column -1 reads 1, while column 10 reads 9 and column 11 reads 8.
            if (i < 0)
                i = -i;
            else if (i >= ws)
                i = 2 * ws - 1 - i;
            std::memcpy(out, mSource + (static_cast<std::ptrdiff_t>(j) * ws + i) * kPixel, kPixel * sizeof(float));
        }
    }
}

// Works in the other direction than PreparePlain: it takes source rows and computes where their
// pixels go. Different source rows have different targets, so the bands can run side by side
// without locking.
void QemRenderScaler::PrepareSSE(int first, int last)
{
    if (Result() != 0)
        return;
    const int lead = mLeadBorder;
    const int ws = mSourceWidth, hs = mSourceHeight;
    const int px = mOffsetX, ex = mExtentX, py = mOffsetY, ey = mExtentY;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(mWorking.width) * kPixel;
    for (int j = first; j < last; ++j) {
        const float* in = mSource + static_cast<std::ptrdiff_t>(j) * ws * kPixel;
        // The mirror is applied in source coordinates, before the turn, so it acts on the axes of
        // the unturned picture.
        const int jm = mMirrorY ? hs - 1 - j : j;
        // Rows that keep their pixel order are copied in one piece; a vertical mirror only changes
        // the target row.
        if (mQuarterTurns == 0 && !mMirrorX) {
            std::memcpy(mWorking.pixels + (jm + lead) * stride + lead * kPixel, in, ws * kPixel * sizeof(float));
            continue;
        }
        for (int i = 0; i < ws; ++i) {
            const int im = mMirrorX ? ws - 1 - i : i;
            int x, y;
            // The same turns as in PreparePlain, solved for the target. A source 3 wide and 2 high
            // with turn 1, zero offsets and ex = 2 puts pixel (2, 0) at x = 1, y = 2.
            if (mQuarterTurns == 1) {
                x = px + ex - 1 - jm;
                y = py + im;
            } else if (mQuarterTurns == -1) {
                x = px + jm;
                y = py + ey - 1 - im;
            } else {
                x = im;
                y = jm;
            }
            std::memcpy(mWorking.pixels + (y + lead) * stride + (x + lead) * kPixel, in + i * kPixel,
                        kPixel * sizeof(float));
        }
    }
}

void QemRenderScaler::Mirror()
{
    if (Result() != 0 || !(mFlags & QemRenderScalerMirrorBorder))
        return;
    // The border rows mirror the rows of the placed picture (already turned
    // and mirrored) about its top and bottom edge, without repeating the
    // edge row; the picture itself is never written.
    const int lead = mLeadBorder, trail = mTrailBorder;
    const int px = mOffsetX, ex = mExtentX, py = mOffsetY, ey = mExtentY;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(mWorking.width) * kPixel;
    const std::size_t bytes = static_cast<std::size_t>(ex) * kPixel * sizeof(float);
    // Points at working row 0 and the first picture column, so the loops can address rows by
    // placement coordinates, including negative ones.
    float* origin = mWorking.pixels + lead * stride + (px + lead) * kPixel;
    // The limit ey - 1 keeps the mirrored row inside the picture; border rows beyond it are not
    // written here. With py = 0 and ey = 10, row -1 takes row 1 and row 10 takes row 8, whereas
    // PreparePlain gives row 10 the edge row 9.
    for (int d = 1; d <= lead && d <= ey - 1; ++d)
        std::memcpy(origin + (py - d) * stride, origin + (py + d) * stride, bytes);
    for (int d = 1; d <= trail && d <= ey - 1; ++d)
        std::memcpy(origin + (py + ey - 1 + d) * stride, origin + (py + ey - 1 - d) * stride, bytes);
}

// Without rotation every working row uses the same horizontal tables and
// every destination column the same vertical ones: the vector kernels then
// filter blocks of eight neighbouring lines together, loading each
// coefficient once and writing eight side-by-side results (a run in the
// transposed intermediate, a run in a destination row) instead of striding.
bool QemRenderScaler::SharedTables() const
{
    return mSsePath && !mRotating && QemRenderScalerVectorKernels();
}

// Filters working rows first to last - 1, border rows included, into the intermediate image.
void QemRenderScaler::ScaleRows(int first, int last)
{
    if (Result() != 0)
        return;
    qemrender::ScalerLine line;
    int k = first;
    if (SharedTables()) {
        const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(mWorking.width) * kPixel;
        // A band of 21 rows gives two blocks for rows 0 to 15; rows 16 to 20 go through the loop
        // below. The blocks rely on the transposed layout, where the results of neighbouring rows
        // lie side by side.
        for (; k + qemrender::kScalerBlock <= last; k += qemrender::kScalerBlock) {
            RowLine(k, &line);
            qemrender::ScalerFilterVectorBlock(line, qemrender::kScalerBlock, step);
        }
    }
    // Also takes the whole band when the tables are not shared.
    for (; k < last; ++k) {
        RowLine(k, &line);
        RunLines(&line, 1);
    }
}

void QemRenderScaler::ScaleColumns(int first, int last)
{
    if (Result() != 0)
        return;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(mDestinationWidth) * kPixel;
    qemrender::ScalerLine line;
    int col = first;
    if (mSsePath) {
        // Columns outside the rectangle are black over all rows.
        for (int c = first; c < last; ++c) {
            if (c >= mRectLeft && c < mRectRight)
                continue;
            // Needed because DoScaleSSE does not clear the destination. Rows outside the rectangle
            // need no extra step in the remaining columns, as the kernel writes 0 outside [first,
            // end).
            for (int r = 0; r < mDestinationHeight; ++r)
                std::memset(mDestination + r * stride + c * kPixel, 0, kPixel * sizeof(float));
        }
        // If the band misses the rectangle, col is not below last and neither loop runs.
        col = std::max(first, mRectLeft);
        last = std::min(last, mRectRight);
    }
    if (SharedTables()) {
        // One row of the transposed image further is the next destination column.
        const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(mIntermediate.width) * kPixel;
        for (; col + qemrender::kScalerBlock <= last; col += qemrender::kScalerBlock) {
            ColumnLine(col, &line);
            qemrender::ScalerFilterVectorBlock(line, qemrender::kScalerBlock, step);
        }
    }
    for (; col < last; ++col) {
        ColumnLine(col, &line);
        RunLines(&line, 1);
    }
}

// Copies the finished output into the destination, applying mirroring and rectangle in one step.
void QemRenderScaler::Crop(int first, int last)
{
    if (Result() != 0)
        return;
    const int wd = mDestinationWidth, hd = mDestinationHeight;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(wd) * kPixel;
    for (int r = first; r < last; ++r) {
        float* out = mDestination + r * stride;
        if (r < mRectTop || r >= mRectBottom) {
            std::memset(out, 0, stride * sizeof(float));
            continue;
        }
        // The mirror flags change only the position read; the rectangle is tested against the
        // destination position and is not mirrored itself. With wd = 100, column 0 reads column
        // 99.
        const float* in = mOutput.pixels + (mMirrorY ? hd - 1 - r : r) * stride;
        for (int col = 0; col < wd; ++col) {
            if (col < mRectLeft || col >= mRectRight)
                std::memset(out + col * kPixel, 0, kPixel * sizeof(float));
            else
                std::memcpy(out + col * kPixel, in + (mMirrorX ? wd - 1 - col : col) * kPixel,
                            kPixel * sizeof(float));
        }
    }
}

void QemRenderScaler::RunLines(const qemrender::ScalerLine* lines, int count) const
{
    if (count == 0)
        return;
    // The plain path has a single kernel, so the vector switch has no effect on it.
    if (!mSsePath)
        qemrender::ScalerFilterPlain(lines, count);
    else if (QemRenderScalerVectorKernels())
        qemrender::ScalerFilterVector(lines, count);
    else
        qemrender::ScalerFilterScalar(lines, count);
}

// Describes one working row to the kernels: where it is read, where its results go, and which
// tables and ranges apply. It only sets pointers and numbers; the buffers stay with the scaler.
void QemRenderScaler::RowLine(int row, qemrender::ScalerLine* line) const
{
    line->input = mWorking.pixels + static_cast<std::ptrdiff_t>(row) * mWorking.width * kPixel;
    line->inputStep = kPixel;
    if (mSsePath) {
        // Transposed: intermediate row c holds destination column c.
        line->output = mIntermediate.pixels + static_cast<std::ptrdiff_t>(row) * kPixel;
        line->outputStep = static_cast<std::ptrdiff_t>(mIntermediate.width) * kPixel;
        // Columns outside the rectangle are set to 0 without filtering, because ScaleColumns does
        // not read them.
        line->first = mRectLeft;
        line->end = mRectRight;
    } else {
        line->output = mIntermediate.pixels + static_cast<std::ptrdiff_t>(row) * mIntermediate.width * kPixel;
        line->outputStep = kPixel;
        // All columns are computed here, because Crop applies mirroring and rectangle only
        // afterwards.
        line->first = 0;
        line->end = mDestinationWidth;
    }
    // With rotation each row has its own mDestinationWidth entries: row 5 at width 100 starts at
    // entry 500. Otherwise all rows use the entries from 0.
    const std::ptrdiff_t at = mRotating ? static_cast<std::ptrdiff_t>(row) * mDestinationWidth : 0;
    line->index = static_cast<const std::int32_t*>(mHorizontalIndices.pointer) + at;
    line->phase = static_cast<const std::int32_t*>(mHorizontalPhases.pointer) + at;
    line->coefficients = HorizontalCoefficients();
    line->taps = mTaps;
    line->phases = mPhases;
    line->lead = mLeadBorder;
    line->count = mDestinationWidth;
    // Starts one before the picture, because such a sample lies between the last border pixel and
    // the first picture pixel. With offset 0 and extent 10, the indices -1 to 9 are filtered and
    // others give black.
    line->indexLow = mOffsetX - 1;
    line->indexHigh = mOffsetX + mExtentX - 1;
    // On the plain path a picture turned by a residual angle fades to black
    // at its edges instead of taking border pixels.
    const bool inside = !mSsePath && mRotating && mResidualAngle != 0.0;
    // With offset 0, extent 10, lead 1 and trail 2, taps at -1 to 11 count; in the turned case
    // only 0 to 9 do.
    line->tapLow = inside ? mOffsetX : mOffsetX - mLeadBorder;
    line->tapHigh = inside ? mOffsetX + mExtentX - 1 : mOffsetX + mExtentX + mTrailBorder - 1;
    line->antiRing = (mFlags & QemRenderScalerAntiRinging) != 0;
}

void QemRenderScaler::ColumnLine(int column, qemrender::ScalerLine* line) const
{
    if (mSsePath) {
        // The column lies in one consecutive row here, so neighbouring taps are one pixel apart;
        // in the plain layout they are a whole image row apart.
        line->input = mIntermediate.pixels + static_cast<std::ptrdiff_t>(column) * mIntermediate.width * kPixel;
        line->inputStep = kPixel;
        line->output = mDestination + static_cast<std::ptrdiff_t>(column) * kPixel;
        line->first = mRectTop;
        line->end = mRectBottom;
    } else {
        line->input = mIntermediate.pixels + static_cast<std::ptrdiff_t>(column) * kPixel;
        line->inputStep = static_cast<std::ptrdiff_t>(mIntermediate.width) * kPixel;
        line->output = mOutput.pixels + static_cast<std::ptrdiff_t>(column) * kPixel;
        line->first = 0;
        line->end = mDestinationHeight;
    }
    // Holds for both paths, since the output image is as wide as the destination.
    line->outputStep = static_cast<std::ptrdiff_t>(mDestinationWidth) * kPixel;
    // The rotated vertical tables are stored column by column, with mDestinationHeight entries
    // each.
    const std::ptrdiff_t at = mRotating ? static_cast<std::ptrdiff_t>(column) * mDestinationHeight : 0;
    line->index = static_cast<const std::int32_t*>(mVerticalIndices.pointer) + at;
    line->phase = static_cast<const std::int32_t*>(mVerticalPhases.pointer) + at;
    line->coefficients = VerticalCoefficients();
    line->taps = mTaps;
    line->phases = mPhases;
    line->lead = mLeadBorder;
    line->count = mDestinationHeight;
    line->indexLow = mOffsetY - 1;
    line->indexHigh = mOffsetY + mExtentY - 1;
    // The same edge rule as in RowLine; the two must agree, or a turned picture would fade on one
    // axis only.
    const bool inside = !mSsePath && mRotating && mResidualAngle != 0.0;
    line->tapLow = inside ? mOffsetY : mOffsetY - mLeadBorder;
    line->tapHigh = inside ? mOffsetY + mExtentY - 1 : mOffsetY + mExtentY + mTrailBorder - 1;
    line->antiRing = (mFlags & QemRenderScalerAntiRinging) != 0;
}

// The single-line forms; each takes its path's layout and the rotated or
// straight tables as the placement chose them.
void QemRenderScaler::FilterRow(int row)
{
    qemrender::ScalerLine line;
    RowLine(row, &line);
    qemrender::ScalerFilterPlain(&line, 1);
}

void QemRenderScaler::FilterRowRotated(int row)
{
    // RowLine already selects the tables by mRotating, so the rotated form needs no code of its
    // own.
    FilterRow(row);
}

void QemRenderScaler::FilterRowSSE(int row)
{
    qemrender::ScalerLine line;
    RowLine(row, &line);
    // RunLines chooses between the vector kernel and its scalar twin at the time of the call.
    RunLines(&line, 1);
}

void QemRenderScaler::FilterRowRotatedSSE(int row)
{
    FilterRowSSE(row);
}

void QemRenderScaler::FilterColumn(int column)
{
    qemrender::ScalerLine line;
    ColumnLine(column, &line);
    // Calls the plain kernel directly, without RunLines, so the vector switch is not consulted.
    qemrender::ScalerFilterPlain(&line, 1);
}

void QemRenderScaler::FilterColumnRotated(int column)
{
    FilterColumn(column);
}

void QemRenderScaler::FilterColumnSSE(int column)
{
    qemrender::ScalerLine line;
    ColumnLine(column, &line);
    RunLines(&line, 1);
}

void QemRenderScaler::FilterColumnRotatedSSE(int column)
{
    // ColumnLine makes the choice between rotated and straight tables, as RowLine does for rows.
    FilterColumnSSE(column);
}

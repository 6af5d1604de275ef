// The debayer work: parameters and their checks, the scratch planes, the
// job chain and the first stage, pre-processing. The interpolation stages
// are in QemRenderDebayerSteps.cpp.
#include "render/QemRenderDebayer.h"

#include "render/QemRenderContext.h"
#include "render/QemRenderFormatMap.h"

#include <climits>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// The smoothing filters by length, in units of 1/256; each sums to 256.
const int kTaps5[5] = {11, 62, 110, 62, 11};
const int kTaps7[7] = {7, 27, 57, 74, 57, 27, 7};
const int kTaps9[9] = {6, 15, 31, 48, 56, 48, 31, 15, 6};
const int kTaps11[11] = {5, 10, 20, 31, 40, 44, 40, 31, 20, 10, 5};
const int kTaps13[13] = {4, 8, 14, 21, 28, 34, 38, 34, 28, 21, 14, 8, 4};

// The red/blue samples of mode 2 are offset by half the 16-bit range.
const float kDifferenceOffset = 32768.0f / 65535.0f;

// NaN fails both comparisons and is returned unchanged.
inline float ClampToUnit(float v)
{
    if (v >= 1.0f)
        return 1.0f;
    if (v <= 0.0f)
        return 0.0f;
    return v;
}

}  // namespace

QemRenderDebayer::QemRenderDebayer(QemRenderContext* context, float* destination, const float* source,
                                   std::int32_t width, std::int32_t height, std::int32_t halfWidth,
                                   std::int32_t debayerMode, std::int32_t blackCode, float gainR, float gainG,
                                   float gainB, std::int32_t format, std::uint32_t formatFlags)
    : QemRenderWorkCPU(context), mDestination(destination), mSource(source)
{
    xsize = width;
    ysize = height;
    mode = debayerMode;
    layout = static_cast<std::uint8_t>(qemrender_format_code(format, formatFlags) & 0xff);
    switch (layout) {
    case 17:
        phase_x = 1, phase_y = 1;
        break;
    case 18:
        phase_x = 0, phase_y = 1;
        break;
    case 19:
        phase_x = 1, phase_y = 0;
        break;
    case 20:
        phase_x = 0, phase_y = 0;
        break;
    default:
        phase_x = -1, phase_y = -1;
        break;
    }
    ratio_mode = mode == 1;
    black = static_cast<float>(blackCode) / 65535.0f;
    // Three zero gains count as "not given" and leave the gains as initialised. Green is stored
    // twice because red lines and blue lines each have their own green entry.
    if (!(gainR == 0.0f && gainG == 0.0f && gainB == 0.0f)) {
        gain[0] = gainR;
        gain[1] = gainG;
        gain[2] = gainG;
        gain[3] = gainB;
    }
    // The window length 2h + 1 must fit its 32 bits.
    const bool halfWidthFits = halfWidth >= 0 && halfWidth <= (INT32_MAX - 1) / 2;
    // The limit is 1073741823, for which 2h + 1 is exactly INT32_MAX. The window may grow up to
    // that, but the smoothing filter stops at 13 taps: a half width of 2 gives window 5 and filter
    // 5, while 10 gives window 21 and filter 13 with half 6. Half widths 0 and 1 find no taps and
    // are refused below.
    if (halfWidthFits) {
        window_half = halfWidth;
        window_length = 2 * halfWidth + 1;
        filter_length = window_length < 13 ? window_length : 13;
        filter_half = window_length >= 13 ? 6 : halfWidth;
        const int* taps = nullptr;
        switch (filter_length) {
        case 5:
            taps = kTaps5;
            break;
        case 7:
            taps = kTaps7;
            break;
        case 9:
            taps = kTaps9;
            break;
        case 11:
            taps = kTaps11;
            break;
        case 13:
            taps = kTaps13;
            break;
        default:
            break;
        }
        if (taps)
            for (int k = 0; k < filter_length; ++k)
                filter[k] = static_cast<float>(taps[k]) / 256.0f;
    } else {
        window_half = halfWidth;
    }

    // Sizes of 0 or below are refused too: they would leave nothing to
    // reflect a neighbour into.
    if (width <= 0 || height <= 0 || (width & 1) || (height & 1))
        Refuse(QEMRENDER_PARAMETER_ERROR, "QemRenderDebayer::QemRenderDebayer: Invalid xsize and/or ysize parameters");
    else if (phase_x < 0 || phase_y < 0)
        Refuse(QEMRENDER_PARAMETER_ERROR, "QemRenderDebayer::QemRenderDebayer: Invalid color/storage setting");
    else if (!halfWidthFits || (filter_length != 5 && filter_length != 7 && filter_length != 9 &&
                                filter_length != 11 && filter_length != 13))
        Refuse(QEMRENDER_PARAMETER_ERROR, "QemRenderDebayer::QemRenderDebayer: Invalid filter parameters");
    else if (!destination || !source)
        Refuse(QEMRENDER_PARAMETER_ERROR, "QemRenderDebayer::QemRenderDebayer: no source or destination image");
    // A refused work has no planes and no jobs; the object still exists and carries the error in
    // its result.
    if (Result() != QEMRENDER_OK)
        return;

    // 64-bit sizes: width x height x 4 bytes passes 32 bits for large frames.
    const std::int64_t bytes = static_cast<std::int64_t>(width) * height * static_cast<std::int64_t>(sizeof(float));
    for (Block& plane : mPlanes) {
        plane.pixels = static_cast<float*>(
            qemrender_alloc(mContext, &plane.memory, &plane.handle, bytes, "", "QemRenderDebayer"));
        if (!plane.pixels)
            Refuse(QEMRENDER_MALLOC_ERROR, "QemRenderDebayer::QemRenderDebayer: Buffer Allocation failed");
    }
    // Planes that were obtained before a failure stay in mPlanes and are freed by the destructor.
    if (Result() != QEMRENDER_OK)
        return;

    const int threads = mContext->ThreadCount();
    if (threads > 0) {
        BuildChain(threads);
        return;
    }
    // Without threads the stages run to completion here, in the order of the job chain. The
    // vertical filter is divided by columns, so its range is xsize and not ysize.
    PreProcessing(0, ysize);
    PDS(0, ysize);
    PDSFilterHorizontal(0, ysize);
    PDSFilterVertical(0, xsize);
    Delta(0, ysize);
    DeltaStep2(0, ysize);
    RecoverRGB(0, ysize);
}

QemRenderDebayer::~QemRenderDebayer()
{
    // Queued jobs read the planes freed below: they are dropped or waited
    // for first.
    if (IsQueued() && !mContext->DropPending(this))
        QemRenderWork::Execute();
    // Null planes are skipped, since a refused or partly allocated work is destroyed the same way.
    for (Block& plane : mPlanes)
        if (plane.pixels)
            qemrender_free(mContext, plane.memory, plane.handle);
}

void QemRenderDebayer::Refuse(int code, const char* text)
{
    SetResult(code);
    qemrender_message(mContext, "%s", text);
}

// Cuts each of the seven stages into one job per thread and puts barrier jobs between stages that
// depend on each other. On failure the work is left without jobs and with QEMRENDER_MALLOC_ERROR.
bool QemRenderDebayer::BuildChain(int threads)
{
    // Every job is made before any is queued: a chain with a missing stage
    // never runs.
    std::vector<QemRenderJob*> jobs;
    bool allocated = true;
    auto stage = [&](auto make, int length, bool barrier) {
        for (int i = 0; i < threads; ++i) {
            // Consecutive bands share their boundary, so nothing is skipped or done twice: 10
            // lines on 4 threads split at 0, 2, 5, 7 and 10. The product is taken in 64 bits so
            // that it cannot overflow. With more threads than lines some bands are empty.
            const int first = static_cast<int>(static_cast<std::int64_t>(i) * length / threads);
            const int last = static_cast<int>(static_cast<std::int64_t>(i + 1) * length / threads);
            QemRenderJob* job = make(first, last);
            allocated = allocated && job;
            jobs.push_back(job);
        }
        if (barrier) {
            QemRenderJob* job = new (std::nothrow) QemRenderJobBarrierJobs(mContext, this);
            allocated = allocated && job;
            jobs.push_back(job);
        }
    };
    // The null pointer passed in only carries the job type and is never dereferenced.
    auto make = [this](auto* tag) {
        using Job = std::remove_pointer_t<decltype(tag)>;
        return [this](int first, int last) -> QemRenderJob* {
            return new (std::nothrow) Job(mContext, this, first, last);
        };
    };
    try {
        // Seven stages of one job per thread plus six barriers, 34 entries for 4 threads. With the
        // room reserved, push_back never reallocates, so it cannot throw and lose a job just made.
        jobs.reserve(static_cast<std::size_t>(threads) * 7 + 6);
    } catch (const std::bad_alloc&) {
        Refuse(QEMRENDER_MALLOC_ERROR, "QemRenderDebayer::QemRenderDebayer: job not allocated");
        return false;
    }
    {
        stage(make(static_cast<QemRenderJobDebayerPreProcessing*>(nullptr)), ysize, true);
        stage(make(static_cast<QemRenderJobDebayerPDS*>(nullptr)), ysize, true);
        // No barrier follows, so the horizontal and vertical filters may overlap in time and
        // neither may depend on the other's output.
        stage(make(static_cast<QemRenderJobDebayerPDSFilterHorizontal*>(nullptr)), ysize, false);
        stage(make(static_cast<QemRenderJobDebayerPDSFilterVertical*>(nullptr)), xsize, true);
        stage(make(static_cast<QemRenderJobDebayerDelta*>(nullptr)), ysize, true);
        stage(make(static_cast<QemRenderJobDebayerDeltaStep2*>(nullptr)), ysize, true);
        stage(make(static_cast<QemRenderJobDebayerRecoverRGB*>(nullptr)), ysize, true);
    }
    if (!allocated) {
        // The list can hold null entries from failed allocations; deleting null does nothing.
        for (QemRenderJob* job : jobs)
            delete job;
        Refuse(QEMRENDER_MALLOC_ERROR, "QemRenderDebayer::QemRenderDebayer: job not allocated");
        return false;
    }
    Enqueue();
    for (QemRenderJob* job : jobs)
        AddJob(job);
    return true;
}

// Writes one float per pixel into the mosaic plane, taken from the first channel of each RGBA
// source pixel. Neighbours are read from the source and never from the mosaic, so the bands can
// run in any order.
void QemRenderDebayer::PreProcessing(int first, int last)
{
    const std::int64_t w = xsize, h = ysize;
    float* mosaic = mPlanes[kMosaic].pixels;
    // The raw sample of (x, y), reflected at the borders.
    auto v = [&](std::int64_t x, std::int64_t y) { return mSource[(Fold(y, h) * w + Fold(x, w)) * 4]; };
    for (int y = first; y < last; ++y) {
        const std::int64_t line = static_cast<std::int64_t>(y) * w;
        const int ri = (phase_x + y + phase_y) & 1;
        const int row = (y + phase_y) & 1;
        // ri + phase_x has the parity of row, so the index comes to 3 * row: gain[0] for red
        // lines, gain[3] for blue ones. The green index below is gain[1] or gain[2] in the same
        // way.
        const float gainRB = gain[2 * row + ((ri + phase_x) & 1)];
        const float gainG = gain[2 * row + ((1 - ri + phase_x) & 1)];
        const bool lineInside = y >= 1 && y < ysize - 1;
        for (std::int64_t k2 = 0; k2 < w; k2 += 2) {
            const std::int64_t xr = k2 + ri, xg = k2 + 1 - ri;
            float vr = mSource[(line + xr) * 4];
            float vg = mSource[(line + xg) * 4];
            // The outer lines and the outer pair of columns on each side are left uncorrected; at
            // width 8 only the pairs at 2 and 4 qualify.
            if (mode == 1 && lineInside && k2 >= 2 && k2 < w - 2) {
                // Dark-green correction: a green sample far below its
                // red/blue neighbours moves towards its diagonal greens.
                const float g = vg;
                const float hz = (v(xg - 1, y) + v(xg + 1, y)) / 2.0f;
                const float vt = (v(xg, y - 1) + v(xg, y + 1)) / 2.0f;
                const float m = hz > vt ? hz : vt;
                // The test for 0 avoids a division by zero. For g = 0.1 and m = 0.5, 0.35 is below
                // 0.5, so q = 0.5 - 0.2 = 0.3, and with a diagonal mean of 0.4 the green becomes
                // 0.7 * 0.1 + 0.3 * 0.4 = 0.19.
                const float q = m == 0.0f ? 0.0f : 0.5f - g / m;
                if (g * 3.5f < m) {
                    const float d = (v(xg - 1, y - 1) + v(xg + 1, y - 1) + v(xg - 1, y + 1) + v(xg + 1, y + 1)) / 4.0f;
                    vg = (1.0f - q) * g + q * d;
                }
            } else if (mode == 2) {
                // Red/blue holds half its difference to its green neighbours.
                const float r = (v(xr - 1, y) + v(xr + 1, y) + v(xr, y - 1) + v(xr, y + 1)) / 4.0f +
                                (vr - kDifferenceOffset) * 2.0f;
                vr = ClampToUnit(r);
            }
            // Black is subtracted before the gain, so the gain does not move the black point: 0.5
            // with black 0.1 and gain 2 gives 0.8. Samples below black end at 0 for positive
            // gains.
            mosaic[line + xr] = ClampToUnit((vr - black) * gainRB);
            mosaic[line + xg] = ClampToUnit((vg - black) * gainG);
        }
    }
}

// Scaler construction, size and filter-shape validation, placement and the
// source position tables.
#include "render/QemRenderScaler.h"

#include "render/QemRenderContext.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Turns a placement request (scales, shifts, angle, mirrors, rectangle) into tables that say, for
// each output position, which source pixel and filter phase to read. The constructor checks the
// sizes with Init, reads the filter record, then runs SelectAndPlace and starts the SSE path.
// SelectAndPlace splits the angle, derives scales and origins, and calls InitFilter,
// SetFilterParam and InitFilterCoeffs in that order, since each uses what the one before left in
// the members. Errors do not throw: Fail records and logs them, and mInitOk and mReady carry the
// state on.
constexpr double kPi = 3.141592653589793;
constexpr std::int32_t kMinimumSide = 32;
constexpr std::int32_t kMaximumSide = 10000;
// Positions beyond this are far outside any picture; limiting them keeps
// the index conversion defined.
constexpr double kPositionLimit = 1.0e9;

// NaN fails both comparisons and comes back unchanged, so callers that can meet one must test for
// it separately.
template <class T>
T Clamp(T value, T low, T high)
{
    return value < low ? low : (value > high ? high : value);
}

// One entry of a position table: the pixel left of the source position p
// and the phase of p within it.
inline void PositionEntry(double p, std::int32_t phases, std::int32_t* index, std::int32_t* phase)
{
    // The negated test also catches NaN, which becomes the lower limit instead of reaching the
    // integer conversion.
    if (!(p > -kPositionLimit))
        p = -kPositionLimit;
    else if (p > kPositionLimit)
        p = kPositionLimit;
    // floor(p) by truncation, one lower for negative fractions; the phase
    // argument is never negative, so truncation is its floor.
    std::int32_t n = static_cast<std::int32_t>(p);
    if (static_cast<double>(n) > p)
        --n;
    // The phase is rounded to the nearest step, so it can reach phases and must carry into the
    // pixel index. With 64 phases, p = -1.25 gives n = -2 and h = 48, while p = 2.995 gives h =
    // 64, which becomes n = 3 and h = 0.
    std::int32_t h = static_cast<std::int32_t>((p - n) * phases + 0.5);
    while (h >= phases) {
        ++n;
        h -= phases;
    }
    *index = n;
    *phase = h;
}

}  // namespace

// Virtual calls made in here reach this class's own SelectAndPlace and DoScaleSSE, even when a
// derived class overrides them.
QemRenderScaler::QemRenderScaler(QemRenderContext* context, float* destination, std::int32_t destinationWidth,
                                 std::int32_t destinationHeight, const float* source, std::int32_t sourceWidth,
                                 std::int32_t sourceHeight, float xScale, float yScale, float xShift,
                                 float yShift, float angle, float filterParameter,
                                 const QemRenderScalerFilter* filter, const QemRenderRect* rect)
    : QemRenderWorkCPU(context)
{
    // Comes first because it resets the flags and angle members and stores the sides that the
    // placement works with.
    mInitOk = Init(sourceWidth, sourceHeight, destinationWidth, destinationHeight);

    std::int32_t filterType = 0;
    std::int32_t windowType = 2;
    bool mirrorX = false;
    bool mirrorY = false;
    std::int32_t taps = 4;
    std::int32_t phases = 64;
    double aspect = 1.0;
    std::int32_t flags = 3;
    if (filter && filter->version >= 1) {
        // The name may fill all 16 bytes without a terminator, so its length is bounded and the
        // copy has one byte more for the NUL.
        const std::size_t length = strnlen(filter->name, sizeof(filter->name));
        if (length > 0) {
            char name[sizeof(filter->name) + 1] = {};
            std::memcpy(name, filter->name, length);
            if (!FilterByName(name, &filterType, &windowType)) {
                filterType = 0;
                windowType = 2;
                Fail(QEMRENDER_PARAMETER_ERROR, "QemRenderScaler(): unknown filtertype.");
            }
        }
        mirrorX = filter->mirrorX != 0;
        mirrorY = filter->mirrorY != 0;
        // Only 0 selects the default; a negative count passes through and is rejected by
        // InitFilter.
        taps = filter->taps == 0 ? 4 : filter->taps;
        phases = filter->phases == 0 ? 64 : filter->phases;
        if (filter->version >= 2)
            aspect = filter->pixelAspect;
        if (filter->version >= 3)
            flags = filter->flags;
    }
    // The sharpening filter always limits its overshoot.
    if (filterType == 1)
        flags |= QemRenderScalerAntiRinging;

    SelectAndPlace(xScale, yScale, xShift, yShift, angle, mirrorX, mirrorY, filterParameter, filterType, windowType,
                   taps, phases, aspect, flags, rect);
    DoScaleSSE(source, destination);
}

QemRenderScaler::~QemRenderScaler()
{
    // Jobs still queued read the tables and images freed below: they are
    // dropped or waited for first.
    if (IsQueued() && !mContext->DropPending(this))
        QemRenderWork::Execute();
    ReleaseTables();
    ReleaseImages();
}

void QemRenderScaler::Fail(int code, const char* text)
{
    // The text goes in as an argument, never as the format, so a percent sign in it stays literal.
    SetResult(code);
    qemrender_message(mContext, "%s\n", text);
}

bool QemRenderScaler::Allocate(Block& block, std::int64_t bytes, const char* text)
{
    // Whatever the block held is freed first, so a block can be allocated again without a leak;
    // after a failure it stays empty.
    Release(block);
    void* memory = nullptr;
    void* handle = nullptr;
    void* pointer = qemrender_alloc(mContext, &memory, &handle, bytes, text, "QemRenderScaler");
    if (!pointer)
        return false;
    block.pointer = pointer;
    block.memory = memory;
    block.handle = handle;
    return true;
}

void QemRenderScaler::Release(Block& block)
{
    if (block.pointer)
        qemrender_free(mContext, block.memory, block.handle);
    // Clearing the block makes a second release do nothing, which lets the error path, a new
    // placement and the destructor all call it freely.
    block = Block();
}

// This drops the coefficient tables along with the position tables, so InitFilterCoeffs has to run
// again after every SetFilterParam.
void QemRenderScaler::ReleaseTables()
{
    for (Block* block : {&mHorizontalCoeffs, &mVerticalCoeffs, &mHorizontalPhases, &mVerticalPhases,
                         &mHorizontalIndices, &mVerticalIndices})
        Release(*block);
}

bool QemRenderScaler::Init(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t destinationWidth,
                           std::int32_t destinationHeight)
{
    // All four checks run even after one has failed, so each wrong side is logged.
    bool ok = true;
    if (sourceWidth < kMinimumSide || sourceHeight < kMinimumSide) {
        Fail(QEMRENDER_PARAMETER_ERROR, "QemRenderScaler::Init: Src image to small");
        ok = false;
    }
    if (destinationWidth < kMinimumSide || destinationHeight < kMinimumSide) {
        Fail(QEMRENDER_PARAMETER_ERROR, "QemRenderScaler::Init: Dst image to small");
        ok = false;
    }
    // A clamped side would walk the caller's image with the wrong stride.
    if (sourceWidth > kMaximumSide || sourceHeight > kMaximumSide) {
        Fail(QEMRENDER_PARAMETER_ERROR, "QemRenderScaler::Init: Src image too large");
        ok = false;
    }
    if (destinationWidth > kMaximumSide || destinationHeight > kMaximumSide) {
        Fail(QEMRENDER_PARAMETER_ERROR, "QemRenderScaler::Init: Dst image too large");
        ok = false;
    }
    // Sides are stored within the limits even on failure, so the members always hold usable
    // values: a destination width of 20 is kept as 32 while the result is false and SelectAndPlace
    // refuses to go on.
    mSourceWidth = Clamp(sourceWidth, kMinimumSide, kMaximumSide);
    mSourceHeight = Clamp(sourceHeight, kMinimumSide, kMaximumSide);
    mDestinationWidth = Clamp(destinationWidth, kMinimumSide, kMaximumSide);
    mDestinationHeight = Clamp(destinationHeight, kMinimumSide, kMaximumSide);
    mFlags = 3;
    mQuarterTurns = 0;
    mResidualAngle = 0.0;
    mSetUp = mReady = false;
    return ok;
}

// A failed check records the error and falls back to 4 taps and 64 phases, a pair that passes the
// remaining checks because no stored side is below 32.
void QemRenderScaler::InitFilter(std::int32_t taps, std::int32_t phases, std::int32_t filterType,
                                 std::int32_t windowType, double filterParameter)
{
    if (taps <= 0 || phases <= 0) {
        Fail(QEMRENDER_PARAMETER_ERROR, "QemRenderScaler::InitFilter: Taps or Phases out of range");
        taps = 4;
        phases = 64;
    }
    // The sign is tested before this, since -4 % 4 is 0 and would pass here.
    if (taps % 4 != 0 || phases % 2 != 0) {
        Fail(QEMRENDER_PARAMETER_ERROR, "QemRenderScaler::InitFilter: Taps not multiple of 4 or Phases not even");
        taps = 4;
        phases = 64;
    }
    // The borders are filled from pixels up to taps / 2 away from an edge,
    // which exist only while the taps do not exceed the source sides.
    if (taps > std::min(mSourceWidth, mSourceHeight)) {
        Fail(QEMRENDER_PARAMETER_ERROR, "QemRenderScaler::InitFilter: Taps larger than the source");
        taps = 4;
        phases = 64;
    }
    mTaps = taps;
    mPhases = phases;
    mFilterType = filterType;
    mWindowType = windowType;
    mFilterParameter = Clamp(filterParameter, -1.0, 1.0);
    // The two borders together are taps - 1 pixels, one more behind than in front: 4 taps give 1
    // and 2. SetFilterParam counts its rows on the same sum.
    mLeadBorder = taps / 2 - 1;
    mTrailBorder = taps / 2;
    mTableSize = static_cast<std::int32_t>(
        std::min<std::int64_t>(INT32_MAX, static_cast<std::int64_t>(taps) * phases));
}

double QemRenderScaler::NormalizeAngle(double degrees)
{
    // The turn limit also ends the loops for infinite angles, which adding or subtracting 360
    // never changes. 270 becomes -90, -180 becomes 180, and 3500 is still 260 after nine turns, so
    // it gives 0. NaN skips both loops and is returned as it is.
    int turns = 0;
    while (degrees <= -180.0) {
        if (++turns == 10)
            return 0.0;
        degrees += 360.0;
    }
    while (degrees > 180.0) {
        if (++turns == 10)
            return 0.0;
        degrees -= 360.0;
    }
    return degrees;
}

bool QemRenderScaler::SelectAndPlace(double xScale, double yScale, double xShift, double yShift, double angle,
                                     bool mirrorX, bool mirrorY, double filterParameter, std::int32_t filterType,
                                     std::int32_t windowType, std::int32_t taps, std::int32_t phases,
                                     double pixelAspect, std::int32_t flags, const QemRenderRect* rect)
{
    // A placement must not change what queued jobs read.
    if (Queued())
        return false;
    // Cleared before anything can fail, so an early return never leaves the previous placement
    // marked as ready.
    mReady = false;
    mFlags = flags;
    if (!mInitOk) {
        Fail(QEMRENDER_INTERNAL_ERROR, "QemRenderScaler::SelectAndPlace(): Initialization failed.");
        return false;
    }
    // NaN is only noted here. It passes through the clamps and loops below without harm to them,
    // and the validity test stops it before any table is built.
    const bool numbers = !std::isnan(xScale) && !std::isnan(yScale) && !std::isnan(xShift) &&
                         !std::isnan(yShift) && !std::isnan(angle) && !std::isnan(filterParameter);

    mMirrorX = mirrorX;
    mMirrorY = mirrorY;
    xShift = Clamp(xShift, -100.0, 100.0);
    yShift = Clamp(yShift, -100.0, 100.0);

    double theta = NormalizeAngle(angle) / 180.0 * kPi;
    int quarter = 0;
    // Quarter turns are taken off until at most 45 degrees remain, which keeps the cosine used in
    // SetFilterParam well away from 0. 100 degrees gives one quarter and 10 degrees; 170 gives two
    // quarters and -10 degrees.
    if (theta > 0.0) {
        while (theta > kPi / 4) {
            ++quarter;
            theta -= kPi / 2;
        }
    } else {
        while (theta < -kPi / 4) {
            --quarter;
            theta += kPi / 2;
        }
    }
    // A half turn equals mirroring both axes, so it toggles the caller's flags and leaves rows and
    // columns unswapped. After this, quarter is -1, 0 or 1.
    if (quarter == 2 || quarter == -2) {
        quarter = 0;
        mMirrorX = !mMirrorX;
        mMirrorY = !mMirrorY;
    }
    mQuarterTurns = quarter;
    mResidualAngle = theta;
    // A pure quarter turn counts as rotating too, although its residual angle is 0, and so gets
    // the full two-dimensional tables.
    mRotating = quarter != 0 || theta != 0.0;
    const bool turned = quarter == 1 || quarter == -1;

    const std::int32_t ws = mSourceWidth, hs = mSourceHeight;
    const std::int32_t wd = mDestinationWidth, hd = mDestinationHeight;
    // A turned picture swaps its sides, so the working area becomes a square of the longer one. A
    // 1920 x 1080 source gets 1920 x 1920 with a vertical pad of 420 and no horizontal pad.
    if (turned) {
        mWorkingHeight = mWorkingWidth = std::max(ws, hs);
    } else {
        mWorkingHeight = hs;
        mWorkingWidth = ws;
    }
    mVerticalPad = static_cast<std::int32_t>((mWorkingHeight - hs) * 0.5);
    mHorizontalPad = static_cast<std::int32_t>((mWorkingWidth - ws) * 0.5);
    const std::int32_t c = mWorkingHeight, f = mWorkingWidth;

    const double sx = Clamp(xScale, 0.01, 100.0);
    const double sy = Clamp(yScale, 0.01, 100.0);
    mPixelAspect = pixelAspect;
    const double a = pixelAspect;
    // A quarter turn exchanges the axes, so each pass takes the other axis's scale, corrected by
    // the pixel aspect. Unturned, the aspect enters only through the shears.
    mHorizontalScale = turned ? sy / a : sx;
    mVerticalScale = turned ? sx * a : sy;
    const double gx = mHorizontalScale, gy = mVerticalScale;

    // The fraction of the source side becomes destination pixels: width 1920, scale 0.5 and shift
    // 0.1 give 96.
    mHorizontalShift = ws * sx * xShift;
    mVerticalShift = hs * sy * yShift;

    // Chosen so that the centre of the destination maps to the centre of the working area. With f
    // = 100, wd = 50 and gx = 0.5 the origin is -0.25, so column 0 reads source position 0.5 and
    // column 49 reads 98.5.
    mHorizontalOrigin = (1.0 - gx) * (f - 1) / 2.0 + (wd - f) / 2.0;
    mVerticalOrigin = (1.0 - gy) * (c - 1) / 2.0 + (hd - c) / 2.0;
    if (turned) {
        // An odd difference loses half a pixel when the pad is truncated to an integer; moving the
        // origin by half a scaled pixel makes up for it.
        if ((hs - f) % 2 != 0)
            mHorizontalOrigin += 0.5 * gx;
        if ((ws - c) % 2 != 0)
            mVerticalOrigin += 0.5 * gy;
    }

    if (rect) {
        // Left and top stop at the last pixel, while right and bottom may equal the side because
        // they are exclusive.
        mRectLeft = Clamp(rect->left, 0, wd - 1);
        mRectTop = Clamp(rect->top, 0, hd - 1);
        mRectRight = Clamp(rect->right, 0, wd);
        mRectBottom = Clamp(rect->bottom, 0, hd);
    } else {
        mRectLeft = mRectTop = 0;
        mRectRight = wd;
        mRectBottom = hd;
    }

    // Where the turned picture lies in the working area.
    if (turned) {
        // The turned picture is hs wide and ws high, so the extents and pads change places as
        // well.
        mExtentX = hs;
        mOffsetX = mVerticalPad;
        mExtentY = ws;
        mOffsetY = mHorizontalPad;
    } else {
        mExtentX = ws;
        mOffsetX = mHorizontalPad;
        mExtentY = hs;
        mOffsetY = mVerticalPad;
    }

    // Must precede the test below, which checks the phase count that InitFilter settled on and not
    // the caller's.
    InitFilter(taps, phases, filterType, windowType, filterParameter);

    const std::int32_t p = mPhases;
    // The phases may not exceed any side, so the default 64 refuses a side of 40 even though Init
    // accepts it. A NaN aspect fails both of its comparisons.
    const bool valid = numbers && p <= ws && p <= hs && p <= wd && p <= hd && a > 0.001 && a < 1000.0;
    if (!valid) {
        Fail(QEMRENDER_PARAMETER_ERROR, "QemRenderScaler::SelectAndPlace(): Invalid parameters.");
    } else if (!SetFilterParam()) {
        Fail(QEMRENDER_PARAMETER_ERROR, "QemRenderScaler::SelectAndPlace(): Init Failed");
    } else {
        InitFilterCoeffs();
        mSetUp = mReady = true;
    }
    // InitFilter's fallback does not stop the placement, so true can go together with an error
    // that Fail has recorded.
    return mReady;
}

bool QemRenderScaler::SetFilterParam()
{
    // Tables of an earlier placement go first.
    ReleaseTables();
    mSetUp = false;

    const std::int32_t wd = mDestinationWidth, hd = mDestinationHeight;
    mTableWidth = wd;
    mTableHeight = hd;
    // The first pass also filters the border rows, taps - 1 of them, because the second pass reads
    // above and below the picture.
    const std::int32_t n = mWorkingHeight + mTaps - 1;
    // Without rotation every row shares one set of column positions and every column one set of
    // row positions. With rotation the shear differs per line, so each line has its own entries.
    const std::int64_t horizontal = mRotating ? static_cast<std::int64_t>(n) * wd : wd;
    const std::int64_t vertical = mRotating ? static_cast<std::int64_t>(wd) * hd : hd;
    const std::int64_t entry = sizeof(std::int32_t);
    const bool ok = Allocate(mHorizontalPhases, (horizontal + 1) * entry, "horizontal phases") &&
                    Allocate(mHorizontalIndices, (horizontal + 1) * entry, "horizontal indices") &&
                    Allocate(mVerticalPhases, (vertical + 1) * entry, "vertical phases") &&
                    Allocate(mVerticalIndices, (vertical + 1) * entry, "vertical indices");
    // The chain stops at the first failed allocation; the tables obtained before it are given back
    // here.
    if (!ok) {
        ReleaseTables();
        Fail(QEMRENDER_MALLOC_ERROR, "QemRenderScaler::SetFilterParam(): Malloc failed.");
        return false;
    }
    auto* hPhase = static_cast<std::int32_t*>(mHorizontalPhases.pointer);
    auto* hIndex = static_cast<std::int32_t*>(mHorizontalIndices.pointer);
    auto* vPhase = static_cast<std::int32_t*>(mVerticalPhases.pointer);
    auto* vIndex = static_cast<std::int32_t*>(mVerticalIndices.pointer);

    const double gx = mHorizontalScale, gy = mVerticalScale;
    const double ox = mHorizontalOrigin, oy = mVerticalOrigin;
    const double hShift = mHorizontalShift, vShift = mVerticalShift;
    const std::int32_t p = mPhases;
    if (!mRotating) {
        // The placement is inverted: from a destination column back to the source position it
        // shows.
        for (std::int32_t col = 0; col < wd; ++col)
            PositionEntry((col - hShift) / gx - ox / gx, p, &hIndex[col], &hPhase[col]);
        for (std::int32_t row = 0; row < hd; ++row)
            PositionEntry((row - vShift) / gy - oy / gy, p, &vIndex[row], &vPhase[row]);
        return true;
    }

    const double theta = mResidualAngle;
    const double cosT = std::cos(theta), sinT = std::sin(theta), tanT = std::tan(theta);
    const double a = mPixelAspect;
    // The terms that depend only on the column (first pass) or only on the
    // row (second pass) are computed once; each entry then adds its shear
    // in the order the formula gives, so the sums are the same.
    std::vector<double> columnTerm(static_cast<std::size_t>(wd));
    // The cosine correction keeps the centre column in place: at col = (wd - 1) / 2 the term is
    // (wd - 1) / (2 * gx) for any angle, apart from the shift. At angle 0 the formula becomes the
    // unrotated one.
    for (std::int32_t col = 0; col < wd; ++col)
        columnTerm[col] = (col - (wd - 1) * (1.0 - cosT) / 2.0 - hShift) / (gx * cosT);
    const double oxg = ox / gx, oyg = oy / gy;
    // First pass: each working row is sheared sideways by its distance from
    // the centre.
    for (std::int32_t k = 0; k < n; ++k) {
        // The added 0.5 balances the uneven borders. With 100 working rows and 4 taps n is 103 and
        // the shear vanishes at k = 50.5, the picture's middle row 49.5 plus one lead row.
        const double shear = (k + 0.5 - (n - 1) / 2.0) * tanT * gy / (gx * a);
        std::int32_t* index = hIndex + static_cast<std::int64_t>(k) * wd;
        std::int32_t* phase = hPhase + static_cast<std::int64_t>(k) * wd;
        for (std::int32_t col = 0; col < wd; ++col)
            PositionEntry(columnTerm[col] + shear - oxg, p, &index[col], &phase[col]);
    }
    std::vector<double> rowTerm(static_cast<std::size_t>(hd));
    for (std::int32_t row = 0; row < hd; ++row)
        rowTerm[row] = (row - (hd - 1) * (1.0 - 1.0 / cosT) / 2.0 - vShift) * cosT / gy;
    // Second pass: each destination column is sheared vertically.
    for (std::int32_t col = 0; col < wd; ++col) {
        // The shear is zero at the destination's centre column moved by the horizontal shift, so
        // the picture turns about its own shifted centre. The vertical tables are stored column by
        // column, hd entries each.
        const double shear = (col - (wd - 1) / 2.0 - hShift) * sinT * a / gy;
        std::int32_t* index = vIndex + static_cast<std::int64_t>(col) * hd;
        std::int32_t* phase = vPhase + static_cast<std::int64_t>(col) * hd;
        for (std::int32_t row = 0; row < hd; ++row)
            PositionEntry(rowTerm[row] - shear - oyg, p, &index[row], &phase[row]);
    }
    return true;
}

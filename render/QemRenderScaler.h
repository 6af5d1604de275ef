// The scaler: one float RGBA frame into another through a separable
// polyphase filter, placing the picture in the same pass: horizontal and
// vertical scale factors, a shift, a rotation by any angle (whole quarter
// turns by re-addressing the source, the residual angle of at most 45
// degrees by two shearing passes), mirroring, a pixel aspect ratio and a
// destination rectangle outside which the destination is black.
//
// The constructor places the picture, builds the position and coefficient
// tables and queues the jobs of the SSE path; the owner then executes the
// work. The plain path (DoScale) is reached only by calling it on a scaler
// whose earlier jobs have been collected.
#pragma once

#include "render/QemRenderRect.h"
#include "render/QemRenderWork.h"

#include <cstdint>

namespace qemrender {
struct ScalerLine;
}

// The optional filter record of the constructor.
struct QemRenderScalerFilter {
    // 0: the rest is ignored, defaults are used; 1: name, mirror flags,
    // taps and phases are read; 2: also the pixel aspect; 3: also the flags.
    std::int32_t version;
    char name[16];       // NUL-terminated filter name; empty gives the default
    std::int32_t mirrorX;  // non-zero mirrors horizontally
    std::int32_t mirrorY;  // non-zero mirrors vertically
    std::int32_t taps;     // 0 gives 4
    std::int32_t phases;   // 0 gives 64
    double pixelAspect;    // from version 2, else 1.0
    std::int32_t flags;    // from version 3, else 3
};

// Scaler flags.
enum {
    QemRenderScalerParameterX = 1,   // the filter parameter shapes the horizontal filter
    QemRenderScalerParameterY = 2,   // ... and the vertical one
    QemRenderScalerMirrorBorder = 4, // borders hold mirrored picture pixels instead of black
    QemRenderScalerAntiRinging = 8,  // clamp each output to the range of its four nearest pixels
};

// The SSE path's filter kernels run on 128-bit vectors; their scalar twins
// compute the same sums in the same order and give the same bytes. Tests
// switch between them to prove it; the vectors are the default.
void QemRenderScalerSetVectorKernels(bool vector);
bool QemRenderScalerVectorKernels();

class QemRenderScaler : public QemRenderWorkCPU {
public:
    // An image of a scaling: four floats per pixel, rows without gaps.
    struct Image {
        float* pixels = nullptr;
        std::int32_t width = 0;
        std::int32_t height = 0;
        void* memory = nullptr;
        void* handle = nullptr;
    };

    // x and y shift are fractions of the source width and height; the
    // angle is in degrees, positive clockwise. A failure is left in the
    // work's result (test it right after construction).
    QemRenderScaler(QemRenderContext* context, float* destination, std::int32_t destinationWidth,
                    std::int32_t destinationHeight, const float* source, std::int32_t sourceWidth,
                    std::int32_t sourceHeight, float xScale, float yScale, float xShift, float yShift,
                    float angle, float filterParameter, const QemRenderScalerFilter* filter,
                    const QemRenderRect* rect);
    // Waits for jobs still queued, then frees the tables and images.
    ~QemRenderScaler() override;

    // Places the picture and builds the tables; true when ready. A second
    // placement replaces the first one's tables.
    virtual bool SelectAndPlace(double xScale, double yScale, double xShift, double yShift, double angle,
                                bool mirrorX, bool mirrorY, double filterParameter, std::int32_t filterType,
                                std::int32_t windowType, std::int32_t taps, std::int32_t phases,
                                double pixelAspect, std::int32_t flags, const QemRenderRect* rect);
    // The plain path: clamps to 0..65535 and applies the mirror flags and
    // the rectangle to the finished output. Queues its jobs (or, without
    // threads, renders at once); false when nothing was queued.
    virtual bool DoScale(const float* source, float* destination);
    // The SSE path: mirrors the source before turning it, keeps values
    // beyond 0..65535 and writes straight into the destination.
    virtual bool DoScaleSSE(const float* source, float* destination);

    // Stores the sizes, clamped to 32..10000; false (result 3) when a side
    // is below 32 or above 10000.
    bool Init(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t destinationWidth,
              std::int32_t destinationHeight);
    void InitFilter(std::int32_t taps, std::int32_t phases, std::int32_t filterType, std::int32_t windowType,
                    double filterParameter);
    bool SetFilterParam();
    bool InitFilterCoeffs();

    // The weight of tap j (of taps) at phase i (of phases).
    static double FilterWeight(std::int32_t taps, std::int32_t tap, std::int32_t phases, std::int32_t phase,
                               double scale, double filterParameter, std::int32_t filterType,
                               std::int32_t windowType);
    // Degrees into (-180, 180]; 0 for angles that need ten or more turns.
    static double NormalizeAngle(double degrees);
    // The filter and window type of a filter name; false for an unknown one.
    static bool FilterByName(const char* name, std::int32_t* filterType, std::int32_t* windowType);

    // Job bodies; each returns at once when the work's result is not 0.
    // ClearBuffers blackens the working image around the picture, all that
    // the later groups do not write.
    void ClearBuffers();
    void PrepareSSE(int first, int last);
    void Mirror();
    void ScaleRows(int first, int last);
    void ScaleColumns(int first, int last);
    void Crop(int first, int last);

    void FilterRow(int row);
    void FilterRowRotated(int row);
    void FilterRowSSE(int row);
    void FilterRowRotatedSSE(int row);
    void FilterColumn(int column);
    void FilterColumnRotated(int column);
    void FilterColumnSSE(int column);
    void FilterColumnRotatedSSE(int column);

    // What the placement chose, for the owner's diagnostics.
    bool Ready() const { return mReady; }
    std::int32_t Taps() const { return mTaps; }
    std::int32_t Phases() const { return mPhases; }
    std::int32_t Flags() const { return mFlags; }
    std::int32_t FilterType() const { return mFilterType; }
    std::int32_t WindowType() const { return mWindowType; }
    double FilterParameter() const { return mFilterParameter; }
    std::int32_t QuarterTurns() const { return mQuarterTurns; }
    double ResidualAngle() const { return mResidualAngle; }
    bool MirrorX() const { return mMirrorX; }
    bool MirrorY() const { return mMirrorY; }
    std::int32_t WorkingWidth() const { return mWorkingWidth; }
    std::int32_t WorkingHeight() const { return mWorkingHeight; }
    std::int32_t VerticalPad() const { return mVerticalPad; }
    std::int32_t HorizontalPad() const { return mHorizontalPad; }
    double HorizontalScale() const { return mHorizontalScale; }
    double VerticalScale() const { return mVerticalScale; }
    QemRenderRect Rectangle() const { return {mRectLeft, mRectTop, mRectRight, mRectBottom}; }
    // T x P coefficients, phase by phase; null before the placement.
    const float* HorizontalCoefficients() const { return static_cast<const float*>(mHorizontalCoeffs.pointer); }
    const float* VerticalCoefficients() const { return static_cast<const float*>(mVerticalCoeffs.pointer); }
    const Image& WorkingImage() const { return mWorking; }
    const Image& IntermediateImage() const { return mIntermediate; }

private:
    struct Block {
        void* pointer = nullptr;
        void* memory = nullptr;
        void* handle = nullptr;
    };

    void Fail(int code, const char* text);
    bool Allocate(Block& block, std::int64_t bytes, const char* text);
    void Release(Block& block);
    bool AllocateImage(Image& image, std::int32_t width, std::int32_t height, const char* text);
    void ReleaseImage(Image& image);
    void ReleaseTables();
    void ReleaseImages();
    // The plain path's working image, filled on the calling thread.
    void PreparePlain();
    // Adds a group of band jobs over [0, length) and a barrier, or runs the
    // group at once without threads. JobType takes (context, work, first, last).
    template <class JobType>
    void AddBands(int length);
    template <class JobType>
    void AddSingle();
    bool Queued();
    // The filter line of a working row (horizontal pass) or a destination
    // column (vertical pass) on the current path.
    void RowLine(int row, qemrender::ScalerLine* line) const;
    void ColumnLine(int column, qemrender::ScalerLine* line) const;
    void RunLines(const qemrender::ScalerLine* lines, int count) const;
    bool SharedTables() const;

    const float* mSource = nullptr;
    float* mDestination = nullptr;
    std::int32_t mSourceWidth = 32, mSourceHeight = 32;
    std::int32_t mDestinationWidth = 32, mDestinationHeight = 32;
    bool mInitOk = false;
    bool mSetUp = false;
    bool mReady = false;
    std::int32_t mTaps = 4;
    std::int32_t mPhases = 64;
    std::int32_t mLeadBorder = 1;
    std::int32_t mTrailBorder = 2;
    std::int32_t mTableSize = 256;
    std::int32_t mFlags = 3;
    std::int32_t mBorderedHeight = 0;
    double mHorizontalScale = 1.0, mVerticalScale = 1.0;
    double mHorizontalShift = 0.0, mVerticalShift = 0.0;
    double mHorizontalOrigin = 0.0, mVerticalOrigin = 0.0;
    std::int32_t mRectLeft = 0, mRectRight = 0, mRectTop = 0, mRectBottom = 0;
    bool mMirrorX = false, mMirrorY = false;
    std::int32_t mWindowType = 2, mFilterType = 0;
    double mFilterParameter = 0.0;
    std::int32_t mTableWidth = 0, mTableHeight = 0;
    double mPixelAspect = 1.0;
    double mResidualAngle = 0.0;
    std::int32_t mQuarterTurns = 0;
    std::int32_t mWorkingHeight = 0, mWorkingWidth = 0;
    std::int32_t mVerticalPad = 0, mHorizontalPad = 0;
    Block mHorizontalCoeffs, mVerticalCoeffs;
    Block mHorizontalPhases, mVerticalPhases;
    Block mHorizontalIndices, mVerticalIndices;
    // Extent and offset of the picture along x and y in the working area.
    std::int32_t mExtentX = 0, mOffsetX = 0, mExtentY = 0, mOffsetY = 0;
    bool mRotating = false;
    Image mWorking, mIntermediate, mOutput;
    bool mOutputOwned = false;
    bool mSsePath = false;
};

// The jobs of the two paths.
class QemRenderJobScalerBand : public QemRenderJob {
public:
    QemRenderJobScalerBand(QemRenderContext* context, QemRenderScaler* work, int first, int last)
        : QemRenderJob(context, work), mFirst(first), mLast(last)
    {
    }
    int First() const { return mFirst; }
    int Last() const { return mLast; }

protected:
    QemRenderScaler* Scaler() const { return static_cast<QemRenderScaler*>(Work()); }
    int mFirst;
    int mLast;
};

class QemRenderJobScalerPrepare : public QemRenderJob {
public:
    QemRenderJobScalerPrepare(QemRenderContext* context, QemRenderScaler* work) : QemRenderJob(context, work) {}
    void Run() override { static_cast<QemRenderScaler*>(Work())->ClearBuffers(); }
};

class QemRenderJobScalerMirror : public QemRenderJob {
public:
    QemRenderJobScalerMirror(QemRenderContext* context, QemRenderScaler* work) : QemRenderJob(context, work) {}
    void Run() override { static_cast<QemRenderScaler*>(Work())->Mirror(); }
};

class QemRenderJobScalerPrepareSSE : public QemRenderJobScalerBand {
public:
    using QemRenderJobScalerBand::QemRenderJobScalerBand;
    void Run() override { Scaler()->PrepareSSE(mFirst, mLast); }
};

// Bands of working rows: the horizontal pass.
class QemRenderJobScalerY : public QemRenderJobScalerBand {
public:
    using QemRenderJobScalerBand::QemRenderJobScalerBand;
    void Run() override { Scaler()->ScaleRows(mFirst, mLast); }
};

// Bands of destination columns: the vertical pass.
class QemRenderJobScalerX : public QemRenderJobScalerBand {
public:
    using QemRenderJobScalerBand::QemRenderJobScalerBand;
    void Run() override { Scaler()->ScaleColumns(mFirst, mLast); }
};

class QemRenderJobScalerCropping : public QemRenderJobScalerBand {
public:
    using QemRenderJobScalerBand::QemRenderJobScalerBand;
    void Run() override { Scaler()->Crop(mFirst, mLast); }
};

// Debayering of a float RGBA frame that holds raw Bayer samples (in its
// first component) into full RGB, on the render threads.
//
// The demosaic interpolates colour differences: horizontal and vertical
// estimates of green minus red or blue are low-pass filtered, weighted by
// their local signal and noise variances and fused; then red and blue are
// recovered everywhere. Mode 1 adds colour-ratio corrections; mode 2 reads
// red and blue coded as halved differences to their green neighbours, and
// its samples square-root coded.
//
// The work runs as a chain of seven stages over seven scratch planes of
// width x height floats, each stage cut into one band per thread, with a
// barrier between stages.
#pragma once

#include "render/QemRenderWork.h"

#include <cstdint>

// The parameters, set once by the constructor and read by every stage.
class QemRenderDebayerBasic {
public:
    virtual ~QemRenderDebayerBasic() = default;

    std::int32_t xsize = 0;  // width W
    std::int32_t ysize = 0;  // height H
    std::int32_t mode = 0;   // 0 standard, 1 ratio-corrected, 2 difference-coded; others as 0
    std::uint8_t layout = 0; // component layout of the format: 17 BGGR, 18 GBRG, 19 GRBG, 20 RGGB
    // Bayer phase of the layout (-1 for another layout): pixel (x, y) is a
    // green site when x + phase_x + y + phase_y is odd; a red/blue site is
    // red when y + phase_y is even.
    std::int32_t phase_x = -1;
    std::int32_t phase_y = -1;
    bool ratio_mode = false;
    float black = 0.0f;                        // black level, 0..1
    float gain[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // red, green, green, blue sites
    std::int32_t filter_half = 0;    // half-width of the smoothing filter, at most 6
    std::int32_t window_half = 0;    // half-width of the statistics window
    std::int32_t filter_length = 0;  // 5, 7, 9, 11 or 13
    std::int32_t window_length = 0;
    float filter[13] = {};
};

class QemRenderDebayer : public QemRenderWorkCPU, public QemRenderDebayerBasic {
public:
    // Source and destination are float RGBA frames of xsize x ysize and may
    // be one buffer. halfWidth (2 or more) sets the smoothing filter (at
    // most 13 taps) and the statistics window (2 halfWidth + 1 samples);
    // blackCode is the black level in 16-bit units; gains of 0, 0, 0 mean
    // no white balance. format and formatFlags give the Bayer layout through
    // qemrender_format_code. Refused parameters record
    // QEMRENDER_PARAMETER_ERROR, scratch memory that cannot be had
    // QEMRENDER_MALLOC_ERROR; nothing is then written. Without worker
    // threads the frame is complete when the constructor returns.
    QemRenderDebayer(QemRenderContext* context, float* destination, const float* source, std::int32_t xsize,
                     std::int32_t ysize, std::int32_t halfWidth, std::int32_t mode, std::int32_t blackCode,
                     float gainR, float gainG, float gainB, std::int32_t format, std::uint32_t formatFlags);
    ~QemRenderDebayer() override;

    // The stages, on lines [first, last) (PDSFilterVertical: columns).
    void PreProcessing(int first, int last);
    void PDS(int first, int last);
    void PDSFilterHorizontal(int first, int last);
    void PDSFilterVertical(int first, int last);
    void Delta(int first, int last);
    void DeltaStep2(int first, int last);
    void RecoverRGB(int first, int last);

    // A neighbour index i of an axis of n samples (n >= 2): reflected at
    // both ends without repeating the edge sample (-1 reads 1, n reads
    // n - 2), and again while it lies outside, so that any distance stays
    // in the frame and on a site of the same kind.
    // The scratch planes, in the order they are allocated; each holds
    // xsize x ysize floats (line-major, the vertical ones column-major).
    enum ScratchPlane {
        kMosaic,              // black-corrected, white-balanced samples
        kHorizontal,          // green minus red/blue along lines
        kVertical,            // the same along columns
        kFilteredHorizontal,
        kFilteredVertical,
        kDifference,          // colour differences of the red/blue sites
        kGreen,               // green everywhere
        kPlanes
    };
    // A plane's contents (for diagnostics); null when it was not allocated.
    const float* Plane(ScratchPlane plane) const { return mPlanes[plane].pixels; }

    static std::int64_t Fold(std::int64_t i, std::int64_t n)
    {
        if (i >= 0 && i < n)
            return i;
        const std::int64_t period = 2 * (n - 1);
        std::int64_t m = i % period;
        if (m < 0)
            m += period;
        return m > n - 1 ? period - m : m;
    }

private:
    struct Block {
        float* pixels = nullptr;
        void* memory = nullptr;
        void* handle = nullptr;
    };
    void Refuse(int code, const char* text);
    bool BuildChain(int threads);

    float* mDestination;
    const float* mSource;
    Block mPlanes[kPlanes];
};

// The jobs of the chain: each runs its stage on a band.
class QemRenderJobDebayerBand : public QemRenderJob {
public:
    QemRenderJobDebayerBand(QemRenderContext* context, QemRenderDebayer* work, int first, int last)
        : QemRenderJob(context, work), mDebayer(work), mFirst(first), mLast(last)
    {
    }

protected:
    QemRenderDebayer* mDebayer;
    int mFirst, mLast;
};

#define QEMRENDER_DEBAYER_JOB(Name, Step)                  \
    class Name : public QemRenderJobDebayerBand {          \
    public:                                                \
        using QemRenderJobDebayerBand::QemRenderJobDebayerBand; \
        void Run() override { mDebayer->Step(mFirst, mLast); } \
    };
QEMRENDER_DEBAYER_JOB(QemRenderJobDebayerPreProcessing, PreProcessing)
QEMRENDER_DEBAYER_JOB(QemRenderJobDebayerPDS, PDS)
QEMRENDER_DEBAYER_JOB(QemRenderJobDebayerPDSFilterHorizontal, PDSFilterHorizontal)
QEMRENDER_DEBAYER_JOB(QemRenderJobDebayerPDSFilterVertical, PDSFilterVertical)
QEMRENDER_DEBAYER_JOB(QemRenderJobDebayerDelta, Delta)
QEMRENDER_DEBAYER_JOB(QemRenderJobDebayerDeltaStep2, DeltaStep2)
QEMRENDER_DEBAYER_JOB(QemRenderJobDebayerRecoverRGB, RecoverRGB)
#undef QEMRENDER_DEBAYER_JOB

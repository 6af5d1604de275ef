// Deinterlacing of float RGBA frames: line doubling, field interpolation
// with a polyphase windowed-sinc filter, and motion-adaptive blending of
// the two.
//
// A QemRenderDeinterlaceContext holds the settings of one stream and the
// filter designed once for its frame size. A QemRenderDeinterlace work
// renders one output frame from a table of the stream's frames: build it,
// call SetFields until it answers false (it has started), then queue and
// collect it like any work.
//
// Modes: 0 repeats the kept field's line of each line pair; 2 rebuilds the
// missing lines from the kept field; 1 blends, per pixel, the other field's
// line of the same frame with that interpolation, weighted by the motion
// between the current frame and the next one.
#pragma once

#include "render/QemRenderWork.h"

#include <cstdint>
#include <vector>

// One polyphase bank: resamples a field to the frame height.
struct QemRenderPolyphaseBank {
    std::vector<std::vector<float>> phases;  // taps of each phase, increasing input position
    std::int32_t halfPhases = 0;             // L / 2
    std::int32_t phaseCount = 0;             // L
    std::int32_t startOffset = 0;            // int(M * shift) + M / 2
    std::int32_t step = 0;                   // M
    std::int32_t tapCount = 0;               // length of the prototype, odd
};

class QemRenderDeinterlaceFilter {
public:
    // Designs both banks for the frame size; IsValid tells whether that
    // worked (frames need at least 2 lines, and memory).
    QemRenderDeinterlaceFilter(std::int32_t width, std::int32_t height, std::int32_t lobes, float bandwidth);

    bool IsValid() const { return mValid; }

    // Renders lines [first, end) of destination from source: kept lines are
    // copied, missing lines interpolated and, with weights (one float per
    // pixel), blended with the source's own line. False, nothing written,
    // without source or destination.
    bool Apply(const float* source, float* destination, const float* weights, int parity, int first,
               int end) const;

    // The bank of a field parity (0 even lines kept, 1 odd).
    const QemRenderPolyphaseBank& Bank(int parity) const { return mBanks[parity & 1]; }

    // Designs the bank that resamples a lines to b lines with the shift.
    bool DesignBank(std::int32_t a, std::int32_t b, float shift, QemRenderPolyphaseBank* bank) const;
    // The sinc window spanning -1.5 to +1.5 over taps values.
    static std::vector<float> MakeWindow(std::int32_t taps);
    // The cycle of phases that consecutive output lines use, and the input
    // position of output line 0 (*start).
    static std::vector<std::int32_t> PhaseOrder(const QemRenderPolyphaseBank& bank, float* start);
    // One interpolated R, G, B triple at a column from the taps starting at
    // field position ceil(position).
    void InterpolateField(const float* frame, const std::vector<float>& taps, int column, float position,
                          int parity, float rgb[3]) const;

private:
    std::int32_t mWidth;
    std::int32_t mHeight;
    std::int32_t mLobes;
    float mBandwidth;
    bool mValid = false;
    QemRenderPolyphaseBank mBanks[2];
};

// Per-stream state. Algorithm 0 is the only one that renders (1 is not
// implemented, others are parameter errors).
class QemRenderDeinterlaceContext {
public:
    QemRenderDeinterlaceContext(QemRenderContext* context, std::int32_t algorithm, std::int32_t mode,
                                std::int32_t width, std::int32_t height);
    virtual ~QemRenderDeinterlaceContext();
    QemRenderDeinterlaceContext(const QemRenderDeinterlaceContext&) = delete;
    QemRenderDeinterlaceContext& operator=(const QemRenderDeinterlaceContext&) = delete;

    std::int32_t Algorithm() const { return mAlgorithm; }
    std::int32_t Mode() const { return mMode; }
    std::int32_t Width() const { return mWidth; }
    std::int32_t Height() const { return mHeight; }
    QemRenderContext* RenderContext() const { return mContext; }
    // Null for mode 0, and when the filter could not be built.
    const QemRenderDeinterlaceFilter* Filter() const { return mFilter; }

private:
    std::int32_t mAlgorithm;
    std::int32_t mMode;
    std::int32_t mWidth;
    std::int32_t mHeight;
    QemRenderContext* mContext;
    QemRenderDeinterlaceFilter* mFilter = nullptr;
};

// Motion between two frames, one weight in [0, 1] per pixel.
class QemRenderMotionMap {
public:
    QemRenderMotionMap(std::int32_t width, std::int32_t height);
    bool IsValid() const { return !mValues.empty() || mWidth == 0 || mHeight == 0; }
    // Fills the map's lines [first, end) from the even lines of the two
    // frames. False when the line scratch cannot be allocated (the lines
    // are then not written).
    bool Detect(const float* current, const float* next, float low, float high, int first, int end);
    const float* Values() const { return mValues.data(); }

private:
    std::int32_t mWidth;
    std::int32_t mHeight;
    std::vector<float> mValues;
};

class QemRenderDeinterlace : public QemRenderWorkByLines {
public:
    enum : std::int32_t {
        kMaxFields = 64,
        kFlagLastField = 1,   // no motion detection: do not wait for a next frame
        kFlagFieldOrder = 2,  // kept parity = bit 1 XOR bit 2
        kFlagFrameType = 4,
    };

    QemRenderDeinterlace(QemRenderContext* context, QemRenderDeinterlaceContext* deinterlace);
    ~QemRenderDeinterlace() override;

    // Hands the frames over. True when the work was not started: on an
    // error (recorded in the result) or while mode 1 with motion detection
    // waits for the frame after the current one. False once it has been
    // cut into bands.
    bool SetFields(float* destination, float* const* frames, std::int32_t count, std::int32_t index,
                   std::int32_t flags);
    void RenderLines(int first, int end) override;

    int Parity() const { return ((mFlags >> 1) ^ (mFlags >> 2)) & 1; }

private:
    QemRenderDeinterlaceContext* mDeinterlace;
    float* mDestination = nullptr;
    float* mFrames[kMaxFields] = {};
    std::int32_t mIndex = 0;
    std::int32_t mCount = 0;
    std::int32_t mFlags = 0;
    QemRenderMotionMap* mMotion = nullptr;
    bool mStarted = false;
};

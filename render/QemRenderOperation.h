// Per-pixel works on float RGBA images, in line bands: a set of simple
// operations chosen by a code, and a colour matrix followed by optional
// per-channel tone curves.
#pragma once

#include "render/QemRenderWork.h"

#include <cstdint>

// Operation codes of QemRenderOperation.
enum {
    QemRenderOpAlphaToGrey = 0,  // (A, A, A, 1)
    QemRenderOpPower = 1,        // pow(x, p1)
    QemRenderOpFlipFlop = 2,     // p2 != 0 flips vertically, p1 != 0 flops horizontally
    QemRenderOpInversePower = 3, // pow(x, 1 / p1)
    QemRenderOpClamp = 4,        // each component limited to [0, 1]
    QemRenderOpColorMatrix = 5,  // the operation's colour matrix
    QemRenderOpRangeCheck = 6,   // RGB compressed to [0.25, 0.75], alpha marks out-of-range
    QemRenderOpPowerPair = 7,    // pow(pow(x, p1), 1 / p2)
    QemRenderOpQuantise = 8,     // p1 levels
};

class QemRenderOperation : public QemRenderWorkByLines {
public:
    // Destination and source have the same size; they may be one image,
    // except for the flip and flop. Code 5 needs the 14-float colour matrix
    // (copied); without one it is refused. Refused codes and parameters
    // record QEMRENDER_PARAMETER_ERROR and write nothing, except p1 = 0 for
    // code 3 and p2 = 0 for code 7, which record it and use exponent 1.
    QemRenderOperation(QemRenderContext* context, std::int32_t code, float* destination, const float* source,
                       std::int32_t width, std::int32_t height, float p1, float p2,
                       const float* colorMatrix = nullptr);
    ~QemRenderOperation() override;
    void RenderLines(int first, int last) override;

private:
    std::int32_t mCode;
    float* mDestination;
    const float* mSource;
    std::int32_t mWidth, mHeight;
    float mP1, mP2;
    float mMatrix[14] = {};
    bool mWrite = true;
};

// The caller's curve description of QemRenderOperationCC.
struct QemRenderCurves {
    const float* table;        // R, G, B and A curve of `entries` floats each; null for none
    std::int32_t entries;      // per curve
    std::int32_t tableBytes;   // must be entries * 16
    std::int32_t reserved;
    std::int32_t huePreserving;  // non-zero: the first curve on max and min, the middle value follows
};

class QemRenderOperationCC : public QemRenderWorkByLines {
public:
    // The colour matrix (14 floats) and the curve description are copied;
    // the curve table itself must live until the work has run. A missing
    // matrix or a curve table of the wrong size, or too short for its
    // mode, records QEMRENDER_PARAMETER_ERROR and writes nothing.
    QemRenderOperationCC(QemRenderContext* context, float* destination, const float* source, std::int32_t width,
                         std::int32_t height, const float* colorMatrix, const QemRenderCurves* curves);
    ~QemRenderOperationCC() override;
    void RenderLines(int first, int last) override;

    // A value through one curve of n entries (n >= 2), each end extended
    // along its segment.
    static float Curve(const float* q, std::int32_t n, float v);
    // A value through the hue-preserving look-up of the first 1024
    // entries of a curve.
    static float HueCurve(const float* q, float v);

private:
    float* mDestination;
    const float* mSource;
    std::int32_t mWidth, mHeight;
    float mMatrix[14] = {};
    const float* mTable = nullptr;
    std::int32_t mEntries = 0;
    bool mHuePreserving = false;
    bool mWrite = true;
};

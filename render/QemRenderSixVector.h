// Six-vector colour correction of float RGBA frames: a secondary
// correction that changes only the pixels in which one of six colour
// vectors dominates (red, green, blue; cyan, magenta, yellow), plus a group
// for near-neutral pixels (white).
#pragma once

#include "render/QemRenderColorKernels.h"
#include "render/QemRenderWork.h"

#include <cstdint>

// The ten controls of one group; all 0 leaves the group inactive (the two
// thresholds alone do not activate it).
struct QemRenderSixVectorGroup {
    double gain;        // own-channel change proportional to the colour amount
    double lift;        // own-channel change proportional to one minus the amount
    double hue;         // degrees (not used by white)
    double sat;         // added to 1 (not used by white)
    double lumahigh;    // luma term weighted by the pixel's luma
    double lumalow;     // luma term weighted by one minus the luma
    double contrast;    // own-channel contrast around an amount of 0.5
    double brightness;  // constant luma term
    double thresholdhigh;  // amount above which the correction fades out towards 1
    double thresholdlow;   // amount below which the correction fades in from 0
};

// Group order of the record.
enum QemRenderSixVectorGroupIndex {
    QemRenderSixVectorRed,
    QemRenderSixVectorGreen,
    QemRenderSixVectorBlue,
    QemRenderSixVectorCyan,
    QemRenderSixVectorMagenta,
    QemRenderSixVectorYellow,
    QemRenderSixVectorWhite,
    QemRenderSixVectorGroups
};

struct QemRenderSixVectorParams {
    QemRenderSixVectorGroup group[QemRenderSixVectorGroups];
};
static_assert(sizeof(QemRenderSixVectorParams) == 560, "seven groups of ten doubles");

class QemRenderSixVectorCC : public QemRenderWorkByLines {
public:
    // Destination and source are float RGBA images of width x height and may
    // be one image; the record is copied. Missing images or record record
    // QEMRENDER_PARAMETER_ERROR and nothing is written.
    QemRenderSixVectorCC(QemRenderContext* context, float* destination, const float* source, std::int32_t width,
                         std::int32_t height, const QemRenderSixVectorParams* params);
    ~QemRenderSixVectorCC() override;
    void RenderLines(int first, int last) override;

    // The hue direction (R, G, B) of a colour group (0 to 5) for its hue
    // control: a colour with the luma of the group's pure colour.
    static void Direction(int group, double hue, double direction[3]);

    // One pixel through the correction.
    void Correct(const float* in, float* out) const;

private:
    using Group = qemrender::SixVectorKernel::Group;

    // Adds the faded changes of a group picked with the amount; returns its
    // luma term.
    static double ApplyGroup(const Group& group, double amount, double y, double change[3]);

    float* mDestination;
    const float* mSource;
    std::int32_t mWidth, mHeight;
    bool mWrite = true;
    QemRenderSixVectorParams mParams{};
    qemrender::SixVectorKernel mModel;
};

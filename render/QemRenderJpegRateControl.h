// Rate control of hardware-coded frames: the raw code-block streams of each
// field are parsed, every code-block is truncated to the byte budgets and
// the decoder buffer windows, and a codestream is built from the kept
// passes.
#pragma once

#include "render/Jp2kRawImage.h"
#include "render/QemRenderJpegKakadu.h"

#include <vector>

// Where the codestreams of a frame go.
struct Jp2kCodestreamWriter {
    std::uint8_t* destination = nullptr;
    std::int64_t capacity = 0;
    std::int64_t used = 0;
    bool Ready() const { return destination != nullptr && capacity > 0; }
};

// Truncation of one parsed field; returns the bytes kept (0 = failure).
std::int64_t Jp2kRateControl(Jp2kRawImage& image, const int budgets[3], int flags);

// The threshold that keeps the passes of the blocks within target bytes,
// found on 64-bin histograms of their slopes.
int Jp2kFindThreshold(const std::vector<Jp2kRawCodeBlock*>& blocks, int low, int high, std::int64_t target);
// Moves each block's truncation point back to its last record above the
// threshold (never forward).
void Jp2kTruncate(const std::vector<Jp2kRawCodeBlock*>& blocks, int threshold);

// Builds the codestream of a parsed and truncated field into the writer's
// remaining space; returns its bytes, 0 on failure.
std::int64_t Jp2kBuildCodestream(QemRenderContext* context, Jp2kRawImage& image,
                                 const qemrender_jpeg2000_codestream_param& param, Jp2kCodestreamWriter& writer);

class QemRenderJpegRateControl : public QemRenderJpegWork {
public:
    QemRenderJpegRateControl(QemRenderContext* context, void* destination, int capacity, int width, int height,
                             const qemrender_jpeg2000_ratecontrol_record* record);
    void RenderSlice(int index, int count) override;
    void Outputs(int out[4]) const override;

private:
    bool Run();

    std::uint8_t* mpDest;
    int mDestsize;
    int mWidth;
    int mHeight;
    qemrender_jpeg2000_ratecontrol_record mRecord;
};

// Preparing stored JPEG 2000 frames for a board's hardware decoder without
// decoding them (one single-component codestream per component behind a
// "QEM" table header), and copying a frame's codestreams as they are.
#pragma once

#include "render/QemRenderJpegKakadu.h"

class QemRenderJpegKakaduPreproc : public QemRenderJpegWork {
public:
    QemRenderJpegKakaduPreproc(QemRenderContext* context, void* destination, int capacity, const void* source,
                               int sourceSize, int width, int height, const qemrender_jpeg2000_preproc_record* record);
    void RenderSlice(int index, int count) override;
    void Outputs(int out[4]) const override;

private:
    // Prepares one field at the destination offset; returns its bytes.
    std::int64_t PrepareField(const std::uint8_t* codestream, std::int64_t size, std::int64_t offset);

    std::uint8_t* mpDest;
    int mDestsize;
    const std::uint8_t* mpSource;
    int mSourcesize;
    int mWidth;
    int mHeight;
    qemrender_jpeg2000_preproc_record mRecord;
};

class QemRenderJpegKakaduTranscode : public QemRenderJpegWork {
public:
    QemRenderJpegKakaduTranscode(QemRenderContext* context, void* destination, int capacity, const void* source,
                                 int sourceSize, int width, int height,
                                 const qemrender_jpeg2000_transcode_record* record);
    void RenderSlice(int index, int count) override;
    void Outputs(int out[4]) const override;

private:
    std::uint8_t* mpDest;
    int mDestsize;
    const std::uint8_t* mpSource;
    int mSourcesize;
    int mWidth;
    int mHeight;
    qemrender_jpeg2000_transcode_record mRecord;
};

// Copies one code-block of an input codestream into a block of an output
// codestream: passes and bytes as they are when both have the same size,
// else decoded, widened with zero columns and coded again. Kit errors for
// blocks that cannot be copied.
void QemRenderJpegCopyBlock(const kdu_subband& inBand, const kdu_block& in, const kdu_subband& outBand,
                            kdu_block& out);

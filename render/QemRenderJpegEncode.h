// Host JPEG 2000 encoding of one frame of interleaved 16-bit samples into
// one codestream, or two field codestreams with a gap between them.
#pragma once

#include "render/QemRenderJpegKakadu.h"

class QemRenderJpegKakaduEncode : public QemRenderJpegWork {
public:
    QemRenderJpegKakaduEncode(QemRenderContext* context, void* destination, int capacity, const void* source,
                              int sourceSize, int width, int height, const qemrender_jpeg2000_encode_record* record);
    void RenderSlice(int index, int count) override;
    void Outputs(int out[4]) const override;
    const qemrender_jpeg2000_encode_record& Record() const { return mRecord; }

private:
    bool EncodeFrame();

    std::uint8_t* mpDest;
    int mDestsize;
    const std::uint16_t* mpSource;
    int mSourcesize;
    int mWidth;
    int mHeight;
    qemrender_jpeg2000_encode_record mRecord;
};

// Host JPEG 2000 decoding: frames of one codestream or two field
// codestreams into interleaved 16-bit samples, and raw camera frames (a
// Bayer mosaic coded as four components, alone or in up to three strips)
// into a 16-bit mosaic.
#pragma once

#include "render/QemRenderJpegKakadu.h"

struct QemRenderContext;

// Decodes one codestream into interleaved 16-bit samples: 4:4:4 as three
// samples per pixel, 4:2:2 as Cb Y Cr Y, four Bayer components as a mosaic
// of twice the width and height. With the interlaced flag every second
// line is written.
class KakaduDecoder {
public:
    KakaduDecoder(QemRenderContext* context, bool interlaced, bool bayer, int discardLevels);
    bool Decode(std::uint8_t* destination, std::int64_t capacity, const std::uint8_t* codestream, std::int64_t size);

    bool Ok() const { return mOk; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int BytesPerPixel() const { return mBytesPerPixel; }
    std::int64_t LinePitch() const { return mLinePitch; }
    std::int64_t LineBytes() const { return mLineBytes; }
    std::int64_t TotalBytes() const { return mTotalBytes; }

private:
    bool DecodeCodestream(std::uint8_t* destination, std::int64_t capacity, const std::uint8_t* codestream,
                          std::int64_t size);

    QemRenderContext* mContext;
    bool mOk;
    int mWidth = 0;
    int mHeight = 0;
    int mBytesPerPixel = 0;
    std::int64_t mLinePitch = 0;
    std::int64_t mLineBytes = 0;
    std::int64_t mTotalBytes = 0;
    bool mInterlaced;
    bool mBayer;
    int mDiscardLevels;
};

class QemRenderJpegKakaduDecode : public QemRenderJpegWork {
public:
    QemRenderJpegKakaduDecode(QemRenderContext* context, void* destination, int capacity, const void* source,
                              int sourceSize, const qemrender_jpeg2000_decode_record* record);
    void RenderSlice(int index, int count) override;
    void Outputs(int out[4]) const override;

private:
    std::uint8_t* mpDest;
    int mDestsize;
    const std::uint8_t* mpSource;
    int mSourcesize;
    qemrender_jpeg2000_decode_record mRecord;
    std::int64_t mDecodedSize = 0;
};

class QemRenderJpegKakaduDecodeRed : public QemRenderJpegWork {
public:
    QemRenderJpegKakaduDecodeRed(QemRenderContext* context, void* destination, int capacity, const void* source,
                                 int sourceSize, const qemrender_jpeg2000_red_decode_record* record);
    void RenderSlice(int index, int count) override;
    void Outputs(int out[4]) const override;

private:
    bool DecodeStrips(int& width, int& height);

    std::uint8_t* mpDest;
    int mDestsize;
    const std::uint8_t* mpSource;
    int mSourcesize;
    qemrender_jpeg2000_red_decode_record mRecord;
    std::int64_t mDecodedSize = 0;
};

// Post-processing of a raw camera mosaic of W x H 16-bit samples.
void QemRenderJpegGreenRestore(std::uint16_t* mosaic, int width, int height);
void QemRenderJpegSquare(std::uint16_t* mosaic, std::int64_t samples);

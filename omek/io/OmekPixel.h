// OmekPixel and OmekImageProps: the pixel and image property records of the
// frame exchange. OmekPixel describes a pixel type with its own small table
// (types 0 to 95, 113 to 120, 130 to 132, 139 and 205), which differs from
// the pixel-type catalogue of OmekIo for several types.
#pragma once

class OmekPixel {
public:
    explicit OmekPixel(int type = 0);
    virtual ~OmekPixel() = default;

    int mType = 0;
    int mSampling = 444;  // 400, 411, 420, 422, 444, 4224, 4444
    int mBits = 0;        // colour bits per component
    int mAlphaBits = 0;
    bool mIsYuv = false;  // Y'CbCr
};

class OmekImageProps : public OmekPixel {
public:
    explicit OmekImageProps(int type = 0) : OmekPixel(type) {}

    int mWidth = -1;
    int mHeight = -1;
    int mReservedA = -1;
    int mReservedB = -1;
    int mFieldMode = 0;  // 1 progressive, 2 interlaced, 0 unknown
    int mReservedWords[4] = {};
};

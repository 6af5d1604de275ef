// Crop and resize of float RGBA images, in line bands.
#pragma once

#include "render/QemRenderRect.h"
#include "render/QemRenderWork.h"

#include <cstdint>

// Keeps a rectangle of the image and clears the rest; destination and
// source have the same size and may be one image.
class QemRenderCrop : public QemRenderWorkByLines {
public:
    QemRenderCrop(QemRenderContext* context, float* destination, const float* source, std::int32_t width,
                  std::int32_t height, const QemRenderRect* rect);
    ~QemRenderCrop() override;
    void RenderLines(int first, int last) override;

private:
    float* mDestination;
    const float* mSource;
    std::int32_t mWidth, mHeight;
    QemRenderRect mRect;
};

// Places the source centred on a destination canvas of another size,
// cropping or padding with black; pixels outside the clip rectangle (in
// destination pixels) are black as well.
class QemRenderResize : public QemRenderWorkByLines {
public:
    QemRenderResize(QemRenderContext* context, float* destination, std::int32_t destinationWidth,
                    std::int32_t destinationHeight, const float* source, std::int32_t sourceWidth,
                    std::int32_t sourceHeight, const QemRenderRect* clip);
    ~QemRenderResize() override;
    void RenderLines(int first, int last) override;

private:
    float* mDestination;
    std::int32_t mDestinationWidth, mDestinationHeight;
    const float* mSource;
    std::int32_t mSourceWidth, mSourceHeight;
    // The covered area: destination rows [mRowFirst, mRowEnd), columns
    // [mColumnFirst, mColumnEnd); destination (y, x) shows source
    // (y - mOffsetY, x - mOffsetX).
    std::int32_t mOffsetX = 0, mOffsetY = 0;
    std::int32_t mRowFirst = 0, mRowEnd = 0, mColumnFirst = 0, mColumnEnd = 0;
};

// The import and export works: a stored frame into a float RGBA image and
// back, band by band on the render threads through the import and export
// dispatchers.
//
// The format is a media-library pixel type when flags bit 1 (0x2) is set,
// else a board video-mode word (qemrender_format_code). The colour standard
// is an external colour-standard code; the float image works in RGB full
// range, or in RGB video range when flags bit 5 (0x20) is set. When the two
// are the same standard the work adds 0x200 to its flags, so that the
// kernels take no matrix step.
//
// Results after Execute: 0, or "NotImplemented" (1) for a format without a
// kernel (nothing written), or "MallocError" (2) when an export kernel could
// not obtain its line buffer (its band not written).
#pragma once

#include "render/QemRenderWork.h"

#include <cstdint>

class QemRenderImport : public QemRenderWorkByLines {
public:
    QemRenderImport(QemRenderContext* context, float* destination, const std::uint8_t* source, int width,
                    int height, int pitch, std::int32_t format, int colorStandard, std::uint32_t flags);
    void RenderLines(int first, int end) override;

    std::int32_t Code() const { return mCode; }
    std::uint32_t Flags() const { return mFlags; }
    const float* Matrix() const { return mMatrix; }

private:
    float* mDestination;
    const std::uint8_t* mSource;
    std::int32_t mCode;
    std::uint32_t mFlags;
    int mWidth;
    int mHeight;
    int mPitch;
    const float* mMatrix;
};

class QemRenderExport : public QemRenderWorkByLines {
public:
    QemRenderExport(QemRenderContext* context, std::uint8_t* destination, const float* source, int width,
                    int height, int pitch, std::int32_t format, int colorStandard, std::uint32_t flags);
    void RenderLines(int first, int end) override;

    std::int32_t Code() const { return mCode; }
    std::uint32_t Flags() const { return mFlags; }
    const float* Matrix() const { return mMatrix; }

private:
    const float* mSource;
    std::uint8_t* mDestination;
    std::int32_t mCode;
    std::uint32_t mFlags;
    int mWidth;
    int mHeight;
    int mPitch;
    const float* mMatrix;
};

// 3D LUT of float RGBA frames with tetrahedral interpolation, optionally
// limited per pixel by a 16-bit mask (secondary colour correction).
#pragma once

#include "render/QemRenderColorKernels.h"
#include "render/QemRenderWork.h"

#include <cstddef>
#include <cstdint>

// Mask modes: the mask shown in place of the image, or the table applied
// through a blend.
enum { QemRender3dLutShowMask = 1, QemRender3dLutBlend = 2 };
// Blends of the table's value L with the source by the mask value k.
enum {
    QemRender3dLutBlendSource = 1,    // (L - src) k + src
    QemRender3dLutBlendGrey = 2,      // (L - 0.5) k + 0.5
    QemRender3dLutBlendMultiply = 3,  // L k
};

class QemRender3dLut : public QemRenderWorkByLines {
public:
    // The table holds n x n x n entries of three floats (R, G, B), n one of
    // 9, 17, 33 or 65; the order type (0 to 5) says which axis runs fastest
    // (see Strides). The mask, when given, is width x height unsigned
    // 16-bit values, line-major. Table and mask are not copied: they must
    // live until the work has run. Destination and source may be one image.
    // Another n, order type or a missing image or table records
    // QEMRENDER_PARAMETER_ERROR and nothing is written.
    QemRender3dLut(QemRenderContext* context, float* destination, const float* source, std::int32_t width,
                   std::int32_t height, const float* table, std::int32_t n, std::int32_t orderType,
                   const std::uint16_t* mask, std::int32_t maskmode, std::int32_t blendmode);
    ~QemRender3dLut() override;
    void RenderLines(int first, int last) override;

    // The strides (in entries) of the R, G and B grid index for an order
    // type: 0 (1, n, n²), 1 (1, n², n), 2 (n, 1, n²), 3 (n², 1, n),
    // 4 (n, n², 1), 5 (n², n, 1). False for another type.
    static bool Strides(std::int32_t orderType, std::int32_t n, std::int32_t strides[3]);

    // The table's value at one source colour (before any blend).
    void Lookup(const float* in, float out[3]) const;

private:
    float* mDestination;
    const float* mSource;
    std::int32_t mWidth, mHeight;
    std::int32_t mStrides[3] = {1, 0, 0};
    qemrender::Lut3dKernel mLut;
    const std::uint16_t* mMask;
    std::int32_t mMaskMode, mBlendMode;
    bool mWrite = true;
};

// Wipes and two-image mixes of float RGBA images A and B of one size into a
// destination: dissolve, key wipe, alpha keying, split-screen and
// interleave layouts, a difference view and colour anaglyphs.
#pragma once

#include "render/QemRenderWork.h"

#include <cstdint>

// Mix modes.
enum {
    QemRenderWipeDissolve = 0,      // mix B + (1 - mix) A
    QemRenderWipeKey = 1,           // through a 16-bit key plane
    QemRenderWipeAOverB = 3,        // A keyed over B by A's alpha
    QemRenderWipeBOverA = 4,        // B keyed over A by B's alpha
    QemRenderWipeSideBySide = 5,    // A squeezed left, B right
    QemRenderWipeTopBottom = 6,     // A squeezed on top, B below
    QemRenderWipeQuarter = 7,       // dissolve with mix 0.25
    QemRenderWipeLines = 8,         // even lines A, odd lines B
    QemRenderWipeDifference = 9,    // luma difference around mid-grey
    QemRenderWipeCheckerboard = 10, // squares of A and B
    QemRenderWipeAnaglyph = 11,     // R of A, G and B of B
    QemRenderWipeAnaglyphGrey = 12, // luma of A in R, of B in G and B
    QemRenderWipeAnaglyphHalf = 13, // R of A, G of B, B the mean of both
    QemRenderWipeAnaglyphOptimised = 14,  // luma of A in R, of B in G, their mean in B
};

class QemRenderWipe : public QemRenderWorkByLines {
public:
    // Key wipe (mode 1): the key is width x height unsigned 16-bit values.
    // A missing key records QEMRENDER_PARAMETER_ERROR.
    QemRenderWipe(QemRenderContext* context, float* destination, std::int32_t width, std::int32_t height,
                  const float* a, const float* b, const std::uint16_t* key, float keyoffset, float keysoftness);
    // Any mode without a key; tilesize is the checkerboard's square size as
    // a fraction of the width. Mode 1 (it needs a key) records
    // QEMRENDER_PARAMETER_ERROR, a mode outside the list
    // QEMRENDER_INTERNAL_ERROR; neither writes anything.
    QemRenderWipe(QemRenderContext* context, float* destination, std::int32_t width, std::int32_t height,
                  const float* a, const float* b, std::int32_t mode, float tilesize);
    // Dissolve (mode 0).
    QemRenderWipe(QemRenderContext* context, float* destination, std::int32_t width, std::int32_t height,
                  const float* a, const float* b, float mix);
    ~QemRenderWipe() override;
    void RenderLines(int first, int last) override;

    // The checkerboard's square size in pixels for a width and a tile size.
    static std::int32_t TileSize(std::int32_t width, float tilesize);

private:
    void Check();

    std::int32_t mMode;
    float* mDestination;
    const float* mA;
    const float* mB;
    std::int32_t mWidth, mHeight;
    const std::uint16_t* mKey = nullptr;
    float mMix = 0.0f;
    float mKeyOffset = 0.0f;
    float mKeySoftness = 0.0f;
    float mTileSize = 0.0f;
    bool mWrite = true;
};

// The per-pixel body of one scaler pass, shared by the CPU pass and the CUDA
// kernel: map an output pixel to its source position, read the filter's taps
// along the pass's direction (one field only for interlaced pictures),
// weigh them with one line of the polyphase table and optionally clamp the
// result to its neighbourhood. The pass writes transposed: output (x, y)
// goes to destination line x, column y.
#pragma once

#include "pcf/pcf/pcf_operation_scaler_utils.h"

#include <cmath>
#include <cstdint>

#if defined(__CUDACC__)
#define QEM_SCALER_HD __host__ __device__ inline
#else
#define QEM_SCALER_HD inline
#endif

namespace ProcessingCoreFramework {
namespace Scaler {

struct ScalerPixel {
    float c[4];
};

// Folds an index into 0 .. size - 1: -1 reads 1 and size reads size - 1.
// Beyond the image the fold repeats (period 2 size - 1), so any reach of the
// filter stays inside the buffer.
QEM_SCALER_HD std::int64_t scaler_mirror_index(std::int64_t index, std::int64_t size)
{
    if (index >= 0 && index < size)
        return index;
    if (size <= 1)
        return 0;
    const std::int64_t period = 2 * size - 1;
    const std::int64_t folded = (index < 0 ? -index : index) % period;
    return folded < size ? folded : period - folded;
}

QEM_SCALER_HD ScalerPixel qemcuda_scaler_read_value(const ScalerPixel* pSource, std::uint64_t pitch,
                                                    std::int32_t boundaryMode, const float* pDefaultPixel,
                                                    std::int64_t width, std::int64_t height, std::int64_t column,
                                                    std::int64_t line)
{
    if (boundaryMode == FilterBoundaryMirror) {
        column = scaler_mirror_index(column, width);
        line = scaler_mirror_index(line, height);
        return pSource[static_cast<std::uint64_t>(line) * pitch + static_cast<std::uint64_t>(column)];
    }
    if (column >= 0 && column < width && line >= 0 && line < height)
        return pSource[static_cast<std::uint64_t>(line) * pitch + static_cast<std::uint64_t>(column)];
    ScalerPixel value;
    for (int k = 0; k < 4; ++k)
        value.c[k] = pDefaultPixel[k];
    return value;
}

// floor without the library call, which costs more than the rest of the
// pixel's mapping. Floats beyond 2^62 are whole numbers already.
QEM_SCALER_HD float scaler_floor(float value)
{
    if (!(value > -4.6e18f && value < 4.6e18f))
        return value;
    const float truncated = static_cast<float>(static_cast<std::int64_t>(value));
    return truncated > value ? truncated - 1.0f : truncated;
}

QEM_SCALER_HD float scaler_min(float a, float b) { return a < b ? a : b; }
QEM_SCALER_HD float scaler_max(float a, float b) { return a > b ? a : b; }

// Clamps the filtered value to the range of the four nearest samples and
// their interpolations at the phase fraction t.
QEM_SCALER_HD ScalerPixel qemcuda_scaler_limit(const ScalerPixel& rSum, const ScalerPixel& rQ0, const ScalerPixel& rQ1,
                                               const ScalerPixel& rQ2, const ScalerPixel& rQ3, float t)
{
    ScalerPixel result;
    for (int k = 0; k < 4; ++k) {
        const float a = rQ0.c[k] * (1.0f - t) + rQ1.c[k] * t;
        const float b = rQ2.c[k] * (1.0f - t) + rQ3.c[k] * t;
        const float lo = scaler_min(scaler_min(a, rQ1.c[k]), scaler_min(rQ2.c[k], b));
        const float hi = scaler_max(scaler_max(a, rQ1.c[k]), scaler_max(rQ2.c[k], b));
        result.c[k] = scaler_min(scaler_max(rSum.c[k], lo), hi);
    }
    return result;
}

// One output pixel of a pass.
QEM_SCALER_HD void scaler_processing_pixel(const ScalerPixel* pSource, std::uint64_t sourcePitch, ScalerPixel* pDest,
                                           std::uint64_t destPitch, const float* pFilter, std::uint64_t filterPitch,
                                           std::uint64_t xIndex, std::uint64_t yIndex,
                                           const ProcessingParametersScalerQEMSW& rP)
{
    ScalerPixel result;
    for (int k = 0; k < 4; ++k)
        result.c[k] = rP.mDefaultPixel[k];

    const float x = static_cast<float>(xIndex);
    const float y = static_cast<float>(yIndex);
    const std::int64_t dx = rP.mbFilterAlongX;
    const std::int64_t dy = rP.mbFilterAlongY;
    const float fdx = static_cast<float>(dx);
    const float fdy = static_cast<float>(dy);
    const std::int64_t s = rP.mbSeparateFields + 1;
    const std::int64_t n = rP.mTapOffset;
    const std::int64_t width = rP.mInputSizeX;
    const std::int64_t height = rP.mInputSizeY;

    const float u = x * rP.mNormalizeX - rP.mCenterOutput.x;
    const float v = y * rP.mNormalizeY - rP.mCenterOutput.y;
    const float w = (u * rP.mScale.x - rP.mPan.x) * rP.mInvertedRotation.m[0][0] +
                    (v * rP.mScale.y - rP.mPan.y) * rP.mInvertedRotation.m[0][1];
    const float src_x =
        (rP.mInvertedRotation90.m[0][0] * w + rP.mInvertedRotation90.m[0][1] * v + rP.mCenterInput.x) * rP.mDenormalizeX;
    const float src_y =
        (rP.mInvertedRotation90.m[1][0] * w + rP.mInvertedRotation90.m[1][1] * v + rP.mCenterInput.y) * rP.mDenormalizeY;

    const bool inside_output = xIndex >= rP.mOutputArea.xStart && xIndex <= rP.mOutputArea.xEnd &&
                               yIndex >= rP.mOutputArea.yStart && yIndex <= rP.mOutputArea.yEnd;
    const bool mirror = rP.mFilterBoundaryMode == FilterBoundaryMirror;
    const std::int32_t b = mirror ? 1 : static_cast<std::int32_t>(n + 1);
    const std::int32_t a = mirror ? 1 : static_cast<std::int32_t>(n);
    const std::int32_t x_lo = static_cast<std::int32_t>(rP.mInputArea.xStart) - b * static_cast<std::int32_t>(dx);
    const std::int32_t x_hi = static_cast<std::int32_t>(rP.mInputArea.xEnd) + a * static_cast<std::int32_t>(dx);
    const std::int32_t y_lo = static_cast<std::int32_t>(rP.mInputArea.yStart) - b * static_cast<std::int32_t>(dy);
    const std::int32_t y_hi = static_cast<std::int32_t>(rP.mInputArea.yEnd) + a * static_cast<std::int32_t>(dy);
    // Across the filter the nearest line is read: the position counts as
    // reached when that line is, so the last line is not lost when float
    // rounding puts its position a hair beyond it.
    const bool reached_x_hi = dy ? src_x + 0.5f < static_cast<float>(x_hi) + 1.0f : src_x <= static_cast<float>(x_hi);
    const bool reached_y_hi = dx ? src_y + 0.5f < static_cast<float>(y_hi) + 1.0f : src_y <= static_cast<float>(y_hi);
    const bool reached = src_x + 0.5f * fdy >= static_cast<float>(x_lo) && reached_x_hi &&
                         src_y + 0.5f * fdx >= static_cast<float>(y_lo) && reached_y_hi;

    if (inside_output && reached) {
        const std::int64_t ix = static_cast<std::int64_t>(scaler_floor(src_x + 0.5f * fdy));
        const std::int64_t iy = static_cast<std::int64_t>(scaler_floor(src_y + 0.5f * fdx));
        const std::int64_t l = (dx && (xIndex & 1u) ? 1 : 0) + (dy && (yIndex & 1u) ? 1 : 0);
        const std::int64_t parity = (ix * dx + iy * dy) & 1;
        const std::int64_t m = (parity == 1 ? 1 - l : l) * rP.mbSeparateFields;
        const std::int64_t first = s * n + m;
        const std::int64_t sx0 = ix - first * dx;
        const std::int64_t sy0 = iy - first * dy;
        const float pos = fdx * src_x + fdy * src_y;
        const float t = (pos - scaler_floor(pos) + static_cast<float>(m)) / static_cast<float>(s);
        const std::uint64_t phase = static_cast<std::uint64_t>(t * rP.mPhases + 0.5f);
        const float* p_line = pFilter + phase * filterPitch;

        ScalerPixel sum;
        for (int k = 0; k < 4; ++k)
            sum.c[k] = 0.0f;
        // Taps that all lie inside the image are read straight from memory;
        // only those near an edge need the boundary rule.
        const std::int64_t last = rP.mTaps > 0 ? rP.mTaps - 1 : 0;
        const std::int64_t ex = sx0 + last * s * dx;
        const std::int64_t ey = sy0 + last * s * dy;
        if (sx0 >= 0 && sy0 >= 0 && ex < width && ey < height) {
            const std::uint64_t stride = static_cast<std::uint64_t>(s) * (dx ? 1u : sourcePitch);
            const ScalerPixel* p_tap =
                pSource + static_cast<std::uint64_t>(sy0) * sourcePitch + static_cast<std::uint64_t>(sx0);
            for (std::int64_t tap = 0; tap < rP.mTaps; ++tap, p_tap += stride) {
                const float weight = p_line[tap];
                for (int k = 0; k < 4; ++k)
                    sum.c[k] += p_tap->c[k] * weight;
            }
        } else {
            for (std::int64_t tap = 0; tap < rP.mTaps; ++tap) {
                const ScalerPixel value =
                    qemcuda_scaler_read_value(pSource, sourcePitch, rP.mFilterBoundaryMode, rP.mDefaultPixel, width,
                                              height, sx0 + tap * s * dx, sy0 + tap * s * dy);
                const float weight = p_line[tap];
                for (int k = 0; k < 4; ++k)
                    sum.c[k] += value.c[k] * weight;
            }
        }
        if (rP.mFilterLimitingMode == FilterLimitNone) {
            result = sum;
        } else {
            const std::int64_t rx = sx0 + n * s * dx;
            const std::int64_t ry = sy0 + n * s * dy;
            const auto read = [&](std::int64_t step) {
                return qemcuda_scaler_read_value(pSource, sourcePitch, rP.mFilterBoundaryMode, rP.mDefaultPixel,
                                                 width, height, rx + step * s * dx, ry + step * s * dy);
            };
            result = qemcuda_scaler_limit(sum, read(-1), read(0), read(1), read(2), t);
        }
    }
    pDest[xIndex * destPitch + yIndex] = result;
}

// The CPU pass over an area: y outer, x inner, both inclusive.
inline void scaler_processing_step(const ScalerPixel* pSource, std::uint64_t sourcePitch, ScalerPixel* pDest,
                                   std::uint64_t destPitch, const float* pFilter, std::uint64_t filterPitch,
                                   DataTypes::Area area, ProcessingParametersScalerQEMSW params)
{
    for (std::uint64_t y = area.yStart; y <= area.yEnd; ++y)
        for (std::uint64_t x = area.xStart; x <= area.xEnd; ++x)
            scaler_processing_pixel(pSource, sourcePitch, pDest, destPitch, pFilter, filterPitch, x, y, params);
}

}  // namespace Scaler
}  // namespace ProcessingCoreFramework

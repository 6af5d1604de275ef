// The line mapping of DataTypes::ImageFormatConversionRenderParameters over
// one processing area, resolved once per line for the CPU kernels: the
// destination and source memory rows and the run of columns whose pixels
// pass the window tests. Every pixel of a line outside that run receives the
// default pixel. Rows and offsets are 64-bit, so row x pitch may pass 2^31
// pixels.
#pragma once

#include "pcf/pcf/ConversionStepRenderParameters.h"
#include "pcf/pcf/ImageFormat.h"

#include <algorithm>
#include <cstdint>

namespace ProcessingCoreFramework {
namespace CEC {

// The low 32 bits of an area bound as a signed coordinate.
inline std::int64_t RenderCoordinate(std::uint64_t bound)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bound));
}

class RenderLineMapping {
public:
    struct Line {
        std::int64_t dstRow = 0;
        std::int64_t srcRow = 0;  // only meaningful when the run is not empty
        // Columns whose pixels pass; first > last when none does.
        std::int64_t first = 0;
        std::int64_t last = -1;
    };

    RenderLineMapping(const DataTypes::ImageFormatConversionRenderParameters& rHead, const DataTypes::Area& rArea)
        : mHead(rHead),
          mFirstColumn(RenderCoordinate(rArea.xStart)),
          mLastColumn(RenderCoordinate(rArea.xEnd)),
          mFirstLine(RenderCoordinate(rArea.yStart)),
          mLastLine(RenderCoordinate(rArea.yEnd))
    {
        // The column tests do not depend on the line.
        mFirstPassing = std::max<std::int64_t>(
            mFirstColumn, std::max<std::int64_t>(rHead.mActiveAreaSrc.xStart, rHead.mActiveAreaDst.xStart));
        mLastPassing = std::min<std::int64_t>(
            mLastColumn, std::min<std::int64_t>(rHead.mActiveAreaSrc.xEnd, rHead.mActiveAreaDst.xEnd));
    }

    std::int64_t FirstColumn() const { return mFirstColumn; }
    std::int64_t LastColumn() const { return mLastColumn; }
    std::int64_t FirstLine() const { return mFirstLine; }
    std::int64_t LastLine() const { return mLastLine; }

    Line Map(std::int64_t y) const
    {
        const std::int64_t height = mHead.mYsize;
        Line line;
        line.dstRow = mHead.mIsBottomUpDst != 0 ? height - 1 - y : y;
        const std::int64_t s = y - mHead.mLineOffset;
        const bool rowPasses = s >= mHead.mActiveAreaSrc.yStart && s <= mHead.mActiveAreaSrc.yEnd &&
                               y >= mHead.mActiveAreaDst.yStart && y <= mHead.mActiveAreaDst.yEnd;
        if (rowPasses && mFirstPassing <= mLastPassing) {
            line.srcRow = mHead.mIsBottomUpSrc != 0 ? height - 1 - s : s;
            line.first = mFirstPassing;
            line.last = mLastPassing;
        }
        return line;
    }

private:
    const DataTypes::ImageFormatConversionRenderParameters& mHead;
    std::int64_t mFirstColumn;
    std::int64_t mLastColumn;
    std::int64_t mFirstLine;
    std::int64_t mLastLine;
    std::int64_t mFirstPassing = 0;
    std::int64_t mLastPassing = -1;
};

// Line row of an image whose lines are pitch pixels apart.
template <typename Pixel>
inline Pixel* RenderRow(Pixel* pImage, std::int64_t row, std::uint64_t pitch)
{
    return pImage + row * static_cast<std::int64_t>(pitch);
}

}  // namespace CEC
}  // namespace ProcessingCoreFramework

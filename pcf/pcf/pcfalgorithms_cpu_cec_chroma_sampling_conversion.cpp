// The chroma-sampling kernel: the half-band filter of components 1 and 2.
//
// The passing run of a line is filtered in chunks. For each chunk the
// differences c - o of components 1 and 2 are laid out once, for every column
// the chunk's filters reach (the default pixel's where a column lies outside
// the source active area), as (c1, c2) pairs side by side. Two neighbouring
// centres then share each vector operation: lanes (c1, c2) of centre x and of
// centre x + 1, whose neighbours at distance d are adjacent pairs in the
// layout. Each lane sees exactly the operations of the plain filter, in its
// order: the centre product, then per tap the left product added before the
// right one.
#include "pcf/pcf/pcfalgorithms_cpu_cec.h"

#include "pcf/pcf/PixelVector.h"
#include "pcf/pcf/RenderLineMapping.h"

#include <algorithm>

namespace {

using namespace ProcessingCoreFramework;
using CEC::LoadPixel;
using CEC::PixelVector;
using CEC::StorePixel;

constexpr std::int64_t kMaxTaps = 15;
constexpr std::int64_t kChunk = 256;
// The farthest neighbour of 15 taps lies 2 x 15 - 3 columns from the centre.
constexpr std::int64_t kMaxReach = 2 * kMaxTaps - 3;

struct ChromaFilter {
    std::int64_t numTaps = 1;
    std::int64_t reach = 0;
    float offset = 0.0f;
    PixelVector taps[kMaxTaps] = {};
    std::int64_t windowFirst = 0;
    std::int64_t windowLast = -1;
    float defaultDifference[2] = {0.0f, 0.0f};
};

// Filters centres first to last of one source line into the destination
// line; every centre lies in the source window.
void FilterRun(const ChromaFilter& f, const DataTypes::PixelFloat* pSrcLine, DataTypes::PixelFloat* pDstLine,
               std::int64_t first, std::int64_t last)
{
    // (c1 - o, c2 - o) of columns chunkFirst - reach .. chunkLast + reach + 1;
    // the extra column lets a lone last centre load a whole vector.
    alignas(16) float differences[2 * (kChunk + 2 * kMaxReach + 1)];
    const PixelVector offset = {f.offset, f.offset, f.offset, f.offset};
    for (std::int64_t chunkFirst = first; chunkFirst <= last; chunkFirst += kChunk) {
        const std::int64_t chunkLast = std::min(last, chunkFirst + kChunk - 1);
        const std::int64_t base = chunkFirst - f.reach;
        const std::int64_t end = chunkLast + f.reach + 1;
        for (std::int64_t i = base; i <= end; ++i) {
            float* const pPair = differences + 2 * (i - base);
            if (i >= f.windowFirst && i <= f.windowLast) {
                pPair[0] = pSrcLine[i].mComponents[1] - f.offset;
                pPair[1] = pSrcLine[i].mComponents[2] - f.offset;
            } else {
                pPair[0] = f.defaultDifference[0];
                pPair[1] = f.defaultDifference[1];
            }
        }
        // The pairs of centres x and x + 1 (the second unused for a lone last
        // centre).
        for (std::int64_t x = chunkFirst; x <= chunkLast; x += 2) {
            const float* const pCentre = differences + 2 * (x - base);
            PixelVector acc = LoadPixel(pCentre) * f.taps[0];
            for (std::int64_t k = 1; k < f.numTaps; ++k) {
                const std::int64_t distance = 2 * k - 1;
                acc = acc + LoadPixel(pCentre - 2 * distance) * f.taps[k];
                acc = acc + LoadPixel(pCentre + 2 * distance) * f.taps[k];
            }
            const PixelVector result = acc + offset;
            const PixelVector p0 = LoadPixel(pSrcLine + x);
            StorePixel(pDstLine + x, __builtin_shufflevector(p0, result, 0, 4, 5, 3));
            if (x + 1 <= chunkLast) {
                const PixelVector p1 = LoadPixel(pSrcLine + x + 1);
                StorePixel(pDstLine + x + 1, __builtin_shufflevector(p1, result, 0, 6, 7, 3));
            }
        }
    }
}

}  // namespace

void pcfalgorithms_cpu_cec_chroma_sampling_conversion(const DataTypes::PixelFloat* pSrc, std::uint64_t srcPitch,
                                                      DataTypes::PixelFloat* pDst, std::uint64_t dstPitch,
                                                      const DataTypes::Area& rArea,
                                                      const DataTypes::ChromaSamplingConversionRenderParameters& rParams)
{
    const DataTypes::ImageFormatConversionRenderParameters& head = rParams.mImageFormatConversionParameters;
    ChromaFilter filter;
    // No tap beyond the 15 carried is read, whatever the count says.
    filter.numTaps = std::max<std::int64_t>(1, std::min<std::int64_t>(rParams.mNumTaps, kMaxTaps));
    filter.reach = filter.numTaps > 1 ? 2 * filter.numTaps - 3 : 0;
    filter.offset = rParams.mOffset;
    for (std::int64_t k = 0; k < filter.numTaps; ++k)
        filter.taps[k] = PixelVector{rParams.mTaps[k], rParams.mTaps[k], rParams.mTaps[k], rParams.mTaps[k]};
    filter.windowFirst = head.mActiveAreaSrc.xStart;
    filter.windowLast = head.mActiveAreaSrc.xEnd;
    filter.defaultDifference[0] = head.mDefaultPixel[1] - filter.offset;
    filter.defaultDifference[1] = head.mDefaultPixel[2] - filter.offset;

    const PixelVector defaultPixel = LoadPixel(head.mDefaultPixel);
    const CEC::RenderLineMapping mapping(head, rArea);
    for (std::int64_t y = mapping.FirstLine(); y <= mapping.LastLine(); ++y) {
        const CEC::RenderLineMapping::Line line = mapping.Map(y);
        DataTypes::PixelFloat* const pDstLine = CEC::RenderRow(pDst, line.dstRow, dstPitch);
        const std::int64_t runFirst = line.first <= line.last ? line.first : mapping.LastColumn() + 1;
        for (std::int64_t x = mapping.FirstColumn(); x < runFirst && x <= mapping.LastColumn(); ++x)
            StorePixel(pDstLine + x, defaultPixel);
        if (line.first > line.last)
            continue;
        FilterRun(filter, CEC::RenderRow(pSrc, line.srcRow, srcPitch), pDstLine, line.first, line.last);
        for (std::int64_t x = line.last + 1; x <= mapping.LastColumn(); ++x)
            StorePixel(pDstLine + x, defaultPixel);
    }
}

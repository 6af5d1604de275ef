// The chroma-sampling kernel: the half-band filter of components 1 and 2.
//
// The passing run of a line is filtered in chunks. For each chunk the
// differences c - o of components 1 and 2 are laid out once, for every column
// the chunk's filters reach (the default pixel's where a column lies outside
// the source active area), as (c1, c2) pairs side by side. Two neighbouring
// centres then share each vector operation: lanes (c1, c2) of centre x and of
// centre x + 1, whose neighbours at distance d are adjacent pairs in the
// layout; eight such pairs are filtered side by side, so that eight
// independent sums are under way. Each lane sees exactly the operations of
// the plain filter, in its order: the centre product, then per tap the left
// product added before the right one.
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
constexpr int kPairsPerBlock = 8;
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

// Filters kPairs pairs of centres, the first at pCentre in the layout of
// differences; writes count pixels (2 kPairs, or 1 for a lone centre).
template <int kPairs>
inline void FilterPairs(const ChromaFilter& f, const float* pCentre, const DataTypes::PixelFloat* pSrc,
                        DataTypes::PixelFloat* pDst, std::int64_t count)
{
    PixelVector acc[kPairs];
    for (int j = 0; j < kPairs; ++j)
        acc[j] = LoadPixel(pCentre + 4 * j) * f.taps[0];
    for (std::int64_t k = 1; k < f.numTaps; ++k) {
        const std::int64_t reach = 2 * (2 * k - 1);
        for (int j = 0; j < kPairs; ++j) {
            acc[j] = acc[j] + LoadPixel(pCentre + 4 * j - reach) * f.taps[k];
            acc[j] = acc[j] + LoadPixel(pCentre + 4 * j + reach) * f.taps[k];
        }
    }
    const PixelVector offset = {f.offset, f.offset, f.offset, f.offset};
    for (int j = 0; j < kPairs; ++j) {
        const PixelVector result = acc[j] + offset;
        const PixelVector p0 = LoadPixel(pSrc + 2 * j);
        StorePixel(pDst + 2 * j, __builtin_shufflevector(p0, result, 0, 4, 5, 3));
        if (2 * j + 1 < count) {
            const PixelVector p1 = LoadPixel(pSrc + 2 * j + 1);
            StorePixel(pDst + 2 * j + 1, __builtin_shufflevector(p1, result, 0, 6, 7, 3));
        }
    }
}

// Filters centres first to last of one source line into the destination
// line; every centre lies in the source window.
void FilterRun(const ChromaFilter& f, const DataTypes::PixelFloat* pSrcLine, DataTypes::PixelFloat* pDstLine,
               std::int64_t first, std::int64_t last)
{
    // (c1 - o, c2 - o) of columns chunkFirst - reach .. chunkLast + reach + 1;
    // the extra column lets a lone last centre load a whole vector.
    alignas(16) float differences[2 * (kChunk + 2 * kMaxReach + 1)];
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
        // Eight pairs of centres at a time, so that eight independent sums
        // are under way; then pair by pair, the second centre of a lone
        // last one unused.
        std::int64_t x = chunkFirst;
        for (; x + 2 * kPairsPerBlock - 1 <= chunkLast; x += 2 * kPairsPerBlock)
            FilterPairs<kPairsPerBlock>(f, differences + 2 * (x - base), pSrcLine + x, pDstLine + x, 2 * kPairsPerBlock);
        for (; x <= chunkLast; x += 2)
            FilterPairs<1>(f, differences + 2 * (x - base), pSrcLine + x, pDstLine + x, chunkLast - x + 1);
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

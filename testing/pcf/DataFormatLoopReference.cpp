#include "testing/pcf/DataFormatLoopReference.h"

#include <cstring>

namespace loopref {
namespace {

using namespace ProcessingCoreFramework;

std::int64_t C(std::uint64_t bound) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bound)); }

std::uint32_t Shift(std::uint32_t v, unsigned s, bool left)
{
    if (s >= 32)
        return 0;
    return left ? v << s : v >> s;
}

struct Lines {
    std::int64_t dst, src;
    bool data;
};

Lines Map(const DataTypes::ImageFormatConversionRenderParameters& h, std::int64_t y)
{
    Lines l;
    l.dst = h.mIsBottomUpDst ? h.mYsize - 1 - y : y;
    const std::int64_t s = y - h.mLineOffset;
    l.src = h.mIsBottomUpSrc ? h.mYsize - 1 - s : s;
    l.data = h.mActiveAreaSrc.yStart <= s && s <= h.mActiveAreaSrc.yEnd && h.mActiveAreaDst.yStart <= y &&
             y <= h.mActiveAreaDst.yEnd;
    return l;
}

}  // namespace

void Import(const std::uint8_t* pSrc, std::int32_t srcPitch, float* pWrk, std::int32_t wrkPitch,
            const DataTypes::Area& area, const DataTypes::DataFormatConversionRenderParametersImport& r)
{
    const auto& g = r.mGeneralParameters;
    const auto& d = r.mBytePatternData;
    const std::int64_t U = static_cast<std::int64_t>(g.mNumComponentsInUnrollPattern);
    for (std::int64_t y = C(area.yStart); y <= C(area.yEnd); ++y) {
        const Lines l = Map(r.mImageFormatConversionParameters, y);
        const std::uint8_t* src = pSrc + l.src * static_cast<std::int64_t>(srcPitch);
        float* out = pWrk + l.dst * static_cast<std::int64_t>(wrkPitch);
        for (std::int64_t u = C(area.xStart) < 0 ? 0 : C(area.xStart); u <= C(area.xEnd); ++u) {
            for (std::int64_t k = 0; k < U; ++k) {
                const std::uint64_t idx = static_cast<std::uint64_t>(U * u + k);
                if (idx >= g.mNumComponentsInLineWrk)
                    break;
                const std::uint64_t cw = idx % g.mNumComponentsInCellWrk;
                float value = r.mImageFormatConversionParameters.mDefaultPixel[cw % 4];
                if (l.data) {
                    const std::int32_t o = r.mComponentIndexes[cw];
                    if (o < 0) {
                        value = g.mDefaultCell[cw];
                    } else {
                        const std::uint64_t t = (idx / g.mNumComponentsInCellWrk) * g.mNumComponentsInCellSrc + o;
                        const std::uint64_t c = t % g.mNumComponentsInBytePattern;
                        const std::uint64_t pattern = t / g.mNumComponentsInBytePattern;
                        std::uint32_t v = 0;
                        for (unsigned j = 0; j < d.mNumBytesInComponent[c] && j < 4; ++j) {
                            const std::int64_t b = d.mByteIndex[c][j];
                            std::int64_t p = static_cast<std::int64_t>(pattern * g.mNumBytesInBytePattern) +
                                             (g.mIsPatternByteSwap ? g.mNumBytesInBytePattern - 1 - b : b);
                            std::uint32_t byte = 0;
                            if (p >= 0) {
                                if (g.mIsWordByteSwap)
                                    p = (p / g.mWordSize) * g.mWordSize + (g.mWordSize - 1 - p % g.mWordSize);
                                if (static_cast<std::uint64_t>(p) < g.mNumBytesInLineSrc)
                                    byte = src[p];
                            }
                            v |= Shift(byte & d.mMask[c][j], d.mShiftValue[c][j], d.mIsShiftLeft[c][j]);
                        }
                        if (g.mDataFormatType == CEC::DataFormatCastTypeFLOAT)
                            std::memcpy(&value, &v, sizeof value);
                        else
                            value = static_cast<float>(v);
                    }
                }
                out[idx] = value;
            }
        }
    }
}

void Export(const float* pWrk, std::int32_t wrkPitch, std::uint8_t* pDst, std::int32_t dstPitch,
            const DataTypes::Area& area, const DataTypes::DataFormatConversionRenderParametersExport& r)
{
    const auto& g = r.mGeneralParameters;
    const auto& d = r.mBytePatternData;
    const std::int64_t U = static_cast<std::int64_t>(g.mNumBytesInUnrollPattern);
    for (std::int64_t y = C(area.yStart); y <= C(area.yEnd); ++y) {
        const Lines l = Map(r.mImageFormatConversionParameters, y);
        const float* wrk = pWrk + l.src * static_cast<std::int64_t>(wrkPitch);
        std::uint8_t* out = pDst + l.dst * static_cast<std::int64_t>(dstPitch);
        for (std::int64_t u = C(area.xStart) < 0 ? 0 : C(area.xStart); u <= C(area.xEnd); ++u) {
            for (std::int64_t k = 0; k < U; ++k) {
                const std::uint64_t pos = static_cast<std::uint64_t>(U * u + k);
                if (pos >= g.mNumBytesInLineDst)
                    break;
                const std::uint64_t h =
                    g.mIsWordByteSwap ? (pos / g.mWordSize) * g.mWordSize + (g.mWordSize - 1 - pos % g.mWordSize) : pos;
                const std::uint64_t b = g.mIsPatternByteSwap ? g.mNumBytesInBytePattern - 1 - h % g.mNumBytesInBytePattern
                                                             : h % g.mNumBytesInBytePattern;
                const std::uint64_t first = (h / g.mNumBytesInBytePattern) * g.mNumComponentsInBytePattern;
                std::uint32_t byte = 0;
                for (unsigned e = 0; e < d.mNumComponentsInByte[b] && e < 3; ++e) {
                    const std::uint64_t w = first + d.mSortedComponentIndex[b][e];
                    std::int32_t a = r.mComponentIndexes[w % g.mNumComponentsInCellDst];
                    if (a < 0)
                        a = 0;
                    const std::uint64_t x = g.mNumComponentsInCellWrk * (w / g.mNumComponentsInCellDst) + a;
                    float value = r.mImageFormatConversionParameters.mDefaultPixel[a % 4];
                    if (x < g.mNumComponentsInLineWrk && l.data)
                        value = wrk[x];
                    std::uint32_t n;
                    if (g.mDataFormatType == CEC::DataFormatCastTypeFLOAT) {
                        std::memcpy(&n, &value, sizeof n);
                    } else {
                        float s = value + 0.5f;
                        s = s < g.mIntegerMax ? s : g.mIntegerMax;
                        s = s > 0.0f ? s : 0.0f;
                        n = s < 4294967296.0f ? static_cast<std::uint32_t>(s) : 0xFFFFFFFFu;
                    }
                    byte |= Shift(n & d.mMask[b][e], d.mShiftValue[b][e], d.mIsShiftLeft[b][e]);
                }
                out[pos] = static_cast<std::uint8_t>(byte);
            }
        }
    }
}

}  // namespace loopref

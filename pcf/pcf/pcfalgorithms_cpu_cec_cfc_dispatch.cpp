// The entry of the colour-format kernels: picks the kernel instance of the
// call's cell (group of the five bypass flags, decode mode, encode mode) in
// three levels and returns its result. Nothing here allocates or logs.
#include "pcf/pcf/pcfalgorithms_cpu_cec.h"
#include "pcf/pcf/pcfalgorithms_cpu_cec_cfc_kernel.h"

#include <array>
#include <utility>

namespace {

using ProcessingCoreFramework::DataTypes::Area;
using ProcessingCoreFramework::DataTypes::ColorFormatConversionRenderParameters;
using ProcessingCoreFramework::DataTypes::PixelFloat;
using ProcessingCoreFramework::DataTypes::TransferFunctionRenderParametersContainer;

using SelectFunction = bool (*)(const PixelFloat*, std::uint64_t, PixelFloat*, std::uint64_t, const Area&,
                                const ColorFormatConversionRenderParameters&);

constexpr int kModes = 7;
constexpr int kGroups = 32;

// The mode that colour components 0 to 2 of a set share, or 0 when they
// differ or it lies outside 1 to 7.
int SharedColourMode(const TransferFunctionRenderParametersContainer& rSet)
{
    const std::int32_t mode = rSet.mParameters[0].mTransferFunctionMode;
    if (rSet.mParameters[1].mTransferFunctionMode != mode || rSet.mParameters[2].mTransferFunctionMode != mode)
        return 0;
    return mode >= 1 && mode <= kModes ? mode : 0;
}

// The cell (group, decode mode, encode mode) runs the instance of what it
// computes: the matrices whose bits are clear, and the modes of the transfer
// stages left in (a stage left out behaves as mode 1).
template <int kGroup, int kDecodeMode, int kEncodeMode>
bool RunCell(const PixelFloat* pSrc, std::uint64_t srcPitch, PixelFloat* pDst, std::uint64_t dstPitch,
             const Area& rArea, const ColorFormatConversionRenderParameters& rParams)
{
    // The instance takes its own copies of the area and the record.
    return pcfalgorithms_cpu_cec_cfc_kernel<(kGroup & 1) == 0, (kGroup & 2) != 0 ? 1 : kDecodeMode, (kGroup & 4) == 0,
                                            (kGroup & 8) != 0 ? 1 : kEncodeMode, (kGroup & 16) == 0>(
        pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
}

template <int kGroup, int kDecodeMode>
bool pcfalgorithms_cpu_cec_cfc_select_encode(const PixelFloat* pSrc, std::uint64_t srcPitch, PixelFloat* pDst,
                                             std::uint64_t dstPitch, const Area& rArea,
                                             const ColorFormatConversionRenderParameters& rParams)
{
    switch (SharedColourMode(rParams.mTransferFunctionsEncode)) {
    case 1: return RunCell<kGroup, kDecodeMode, 1>(pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
    case 2: return RunCell<kGroup, kDecodeMode, 2>(pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
    case 3: return RunCell<kGroup, kDecodeMode, 3>(pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
    case 4: return RunCell<kGroup, kDecodeMode, 4>(pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
    case 5: return RunCell<kGroup, kDecodeMode, 5>(pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
    case 6: return RunCell<kGroup, kDecodeMode, 6>(pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
    case 7: return RunCell<kGroup, kDecodeMode, 7>(pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
    default: return false;
    }
}

template <int kGroup>
bool pcfalgorithms_cpu_cec_cfc_select_decode(const PixelFloat* pSrc, std::uint64_t srcPitch, PixelFloat* pDst,
                                             std::uint64_t dstPitch, const Area& rArea,
                                             const ColorFormatConversionRenderParameters& rParams)
{
    // Tested in every group, also where the decode stage is left out.
    switch (SharedColourMode(rParams.mTransferFunctionsDecode)) {
    case 1: return pcfalgorithms_cpu_cec_cfc_select_encode<kGroup, 1>(pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
    case 2: return pcfalgorithms_cpu_cec_cfc_select_encode<kGroup, 2>(pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
    case 3: return pcfalgorithms_cpu_cec_cfc_select_encode<kGroup, 3>(pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
    case 4: return pcfalgorithms_cpu_cec_cfc_select_encode<kGroup, 4>(pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
    case 5: return pcfalgorithms_cpu_cec_cfc_select_encode<kGroup, 5>(pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
    case 6: return pcfalgorithms_cpu_cec_cfc_select_encode<kGroup, 6>(pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
    case 7: return pcfalgorithms_cpu_cec_cfc_select_encode<kGroup, 7>(pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
    default: return false;
    }
}

template <std::size_t... kGroup>
constexpr std::array<SelectFunction, sizeof...(kGroup)> MakeGroupTable(std::index_sequence<kGroup...>)
{
    return {{&pcfalgorithms_cpu_cec_cfc_select_decode<static_cast<int>(kGroup)>...}};
}

constexpr std::array<SelectFunction, kGroups> kGroupTable = MakeGroupTable(std::make_index_sequence<kGroups>());

}  // namespace

bool pcfalgorithms_cpu_cec_color_format_conversion(const PixelFloat* pSrc, std::uint64_t srcPitch, PixelFloat* pDst,
                                                   std::uint64_t dstPitch, const Area& rArea,
                                                   const ColorFormatConversionRenderParameters& rParams)
{
    // Each flag byte counts as set when it is not 0, so no byte value can
    // form a group beyond 31 or select another group's instance.
    const unsigned group = (rParams.mIsBypassMatrixDecode != 0 ? 1u : 0u) |
                           (rParams.mIsBypassTransferFunctionsDecode != 0 ? 2u : 0u) |
                           (rParams.mIsBypassMatrixColorSpace != 0 ? 4u : 0u) |
                           (rParams.mIsBypassTransferFunctionsEncode != 0 ? 8u : 0u) |
                           (rParams.mIsBypassMatrixEncode != 0 ? 16u : 0u);
    return kGroupTable[group](pSrc, srcPitch, pDst, dstPitch, rArea, rParams);
}

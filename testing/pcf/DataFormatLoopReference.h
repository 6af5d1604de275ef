// A plain model of the data-format import and export loops, written from
// their description one unroll pattern and one component (or byte) at a
// time, with every division and table look-up spelled out, for the loop
// tests and the fuzz target to compare the library's loops against. It
// shares the loops' conventions for degenerate records: a byte position
// outside the line reads 0 and a shift of 32 or more gives 0. Records the
// loops refuse are not handed to it.
#pragma once

#include "pcf/pcf/ConversionStepRenderParameters.h"
#include "pcf/pcf/ImageFormat.h"

#include <cstdint>

namespace loopref {

void Import(const std::uint8_t* pSrc, std::int32_t srcPitch, float* pWrk, std::int32_t wrkPitch,
            const ProcessingCoreFramework::DataTypes::Area& area,
            const ProcessingCoreFramework::DataTypes::DataFormatConversionRenderParametersImport& r);

void Export(const float* pWrk, std::int32_t wrkPitch, std::uint8_t* pDst, std::int32_t dstPitch,
            const ProcessingCoreFramework::DataTypes::Area& area,
            const ProcessingCoreFramework::DataTypes::DataFormatConversionRenderParametersExport& r);

}  // namespace loopref

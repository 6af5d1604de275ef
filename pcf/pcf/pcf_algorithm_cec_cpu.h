// The CPU render algorithms of a colour-encoding conversion, one per step of
// the chain: data copy, data-format import, chroma sampling (decode and
// encode), colour-format conversion and data-format export. Each checks its
// buffers once, when constructed, and records the outcome in its error
// status; Render then runs the step's loop or kernel over any part of the
// total processing area. Render keeps no state and writes only inside the
// area it is given, so disjoint areas may render on several threads at once.
#pragma once

#include "pcf/pcf/BufferData.h"
#include "pcf/pcf/ConversionStepParameters.h"
#include "pcf/pcf/pcf_algorithm_basic.h"

#include <memory>

namespace ProcessingCoreFramework {
namespace CEC {

// The frame the five algorithms share: the two cloned buffer descriptions
// and the copy of the step record.
template <typename Params>
class RenderAlgorithmCPUCec : public RenderAlgorithmCPU {
public:
    bool IsValid() const { return GetErrorStatus() == StatusSuccess; }
    const Params& GetParams() const { return mParams; }

protected:
    RenderAlgorithmCPUCec(const DataTypes::Area& rTotalProcessingArea, const RenderResourceCPU& rRenderResourceCPU,
                          const BufferData& rBufferDataIn, const BufferData& rBufferDataOut, const Params& rParams)
        : RenderAlgorithmCPU(rTotalProcessingArea, rRenderResourceCPU),
          mpBufferDataIn(rBufferDataIn.Clone()),
          mpBufferDataOut(rBufferDataOut.Clone()),
          mParams(rParams)
    {
    }
    // The checks of Render before the work: a successful construction and
    // an area inside the total processing area.
    bool CheckRender(const DataTypes::Area& rProcessingArea) const;

    std::unique_ptr<BufferData> mpBufferDataIn;
    std::unique_ptr<BufferData> mpBufferDataOut;
    Params mParams;
};

class RenderAlgorithmCPUDataCopy final : public RenderAlgorithmCPUCec<DataCopyParameters> {
public:
    RenderAlgorithmCPUDataCopy(const DataTypes::Area& rTotalProcessingArea, const RenderResourceCPU& rRenderResourceCPU,
                               const BufferData& rBufferDataSrc, const BufferData& rBufferDataDst,
                               const DataCopyParameters& rParams);
    bool Render(const DataTypes::Area& rProcessingArea) const override;
};

class RenderAlgorithmCPUDataFormatConversionImport final
    : public RenderAlgorithmCPUCec<DataFormatConversionParametersImport> {
public:
    RenderAlgorithmCPUDataFormatConversionImport(const DataTypes::Area& rTotalProcessingArea,
                                                 const RenderResourceCPU& rRenderResourceCPU,
                                                 const BufferData& rBufferDataSrc, const BufferData& rBufferDataWrk,
                                                 const DataFormatConversionParametersImport& rParams);
    bool Render(const DataTypes::Area& rProcessingArea) const override;
};

class RenderAlgorithmCPUChromaSamplingConversion final
    : public RenderAlgorithmCPUCec<ChromaSamplingConversionParameters> {
public:
    RenderAlgorithmCPUChromaSamplingConversion(const DataTypes::Area& rTotalProcessingArea,
                                               const RenderResourceCPU& rRenderResourceCPU,
                                               const BufferData& rBufferDataSrc, const BufferData& rBufferDataDst,
                                               const ChromaSamplingConversionParameters& rParams);
    bool Render(const DataTypes::Area& rProcessingArea) const override;
};

class RenderAlgorithmCPUColorFormatConversion final : public RenderAlgorithmCPUCec<ColorFormatConversionParameters> {
public:
    RenderAlgorithmCPUColorFormatConversion(const DataTypes::Area& rTotalProcessingArea,
                                            const RenderResourceCPU& rRenderResourceCPU,
                                            const BufferData& rBufferDataSrc, const BufferData& rBufferDataDst,
                                            const ColorFormatConversionParameters& rParams);
    bool Render(const DataTypes::Area& rProcessingArea) const override;
};

class RenderAlgorithmCPUDataFormatConversionExport final
    : public RenderAlgorithmCPUCec<DataFormatConversionParametersExport> {
public:
    RenderAlgorithmCPUDataFormatConversionExport(const DataTypes::Area& rTotalProcessingArea,
                                                 const RenderResourceCPU& rRenderResourceCPU,
                                                 const BufferData& rBufferDataWrk, const BufferData& rBufferDataDst,
                                                 const DataFormatConversionParametersExport& rParams);
    bool Render(const DataTypes::Area& rProcessingArea) const override;
};

}  // namespace CEC
}  // namespace ProcessingCoreFramework

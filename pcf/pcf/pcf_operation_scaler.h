// The scaler's render algorithms: one pass of the two-pass polyphase scaler
// on the CPU. Each pass resamples its source along one direction with a
// filter table and writes its output transposed.
#pragma once

#include "pcf/pcf/BufferData.h"
#include "pcf/pcf/pcf_algorithm_basic.h"
#include "pcf/pcf/pcf_operation_scaler_utils.h"

#include <memory>

namespace ProcessingCoreFramework {
namespace Scaler {

class RenderAlgorithmCPUScaler final : public RenderAlgorithmCPU {
public:
    // Total processing area: x 0 .. mOutputSizeY - 1 (output lines), y 0 ..
    // mOutputSizeX - 1 (output columns). The status is StatusSuccess or
    // StatusError with the first failed check logged.
    RenderAlgorithmCPUScaler(const RenderResourceCPU& rRenderResource, const BufferData* pSourceBuffer,
                             const BufferData* pDestBuffer, const BufferData& rFilterLut,
                             const ProcessingParametersScalerQEMSW& rParams);
    ~RenderAlgorithmCPUScaler() override;

    bool IsValid() const { return GetErrorStatus() == StatusSuccess; }
    // Computes exactly the destination pixels of the area; takes no lock.
    bool Render(const DataTypes::Area& rProcessingArea) const override;

private:
    ErrorStatus Setup();

    std::unique_ptr<BufferData> mpSourceBuffer;
    std::unique_ptr<BufferData> mpDestBuffer;
    std::unique_ptr<BufferData> mpFilterLut;
    ProcessingParametersScalerQEMSW mParams;
};

}  // namespace Scaler
}  // namespace ProcessingCoreFramework

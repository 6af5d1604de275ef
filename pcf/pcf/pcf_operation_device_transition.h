// ProcessingCoreFramework device transitions: moving an image between host
// memory and the memory of a GPU (an asynchronous 2D copy on the render
// resource's stream), or between host memory and a board render buffer (a
// DMA transfer, or nothing for board buffers that lie in host memory).
// Source and destination carry equal image parameters; the transition runs
// on the device of the non-host side.
#pragma once

#include "pcf/pcf/pcf_operation_basic.h"

#include <memory>

namespace ProcessingCoreFramework {

class OperationParametersDeviceTransition final : public OperationParameters {
public:
    bool IsValid() const override { return true; }
    std::unique_ptr<OperationParameters> Clone() const override;
    std::unique_ptr<RenderOperation> CreateRenderOperation(const RenderResource& rRenderResource,
                                                           std::vector<std::shared_ptr<BufferContext>> sourceContexts,
                                                           std::shared_ptr<BufferContext> destContext,
                                                           const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                                                           const ImageParameters& rWorkingFormat) const override;
    // A transition derives nothing: false.
    bool GetImageParameters(const std::vector<ImageParameters>& rSrcParametersList,
                            const std::optional<ImageParameters>& rSinkParameters,
                            const ImageParameters& rWorkingFormat,
                            std::vector<ImageParameters>& rSrcParametersResultList,
                            ImageParameters& rSinkParametersResult) const override;
    // The GPU and the board.
    bool GetSupportedDevices(std::vector<int>& rDeviceTypeVector) const override;
    bool IsEqual(const OperationParameters& rOther) const override;
};

class RenderOperationDeviceTransition final : public RenderOperation {
public:
    RenderOperationDeviceTransition(const RenderResource& rRenderResource,
                                    const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                                    const std::shared_ptr<BufferContext>& rDestContext,
                                    const OperationParametersDeviceTransition& rParameters);
    ~RenderOperationDeviceTransition() override;

protected:
    bool IsValidInternal() const override;
    ErrorStatus SetupRenderAlgorithmsGPU(const RenderResourceGPU& rRenderResource,
                                         std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms) override;
    ErrorStatus SetupRenderAlgorithmsQEMHW(const RenderResourceQEMHW& rRenderResource,
                                           std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms) override;

private:
    OperationParametersDeviceTransition mOperationParameters;
    std::shared_ptr<BufferImage> mpBufferImageSrc;
    std::shared_ptr<BufferImage> mpBufferImageDst;
};

namespace DeviceTransition {

// Host to GPU, GPU to host, and within the host or the resource's GPU.
class RenderAlgorithmGPUDeviceTransition final : public RenderAlgorithmGPU {
public:
    RenderAlgorithmGPUDeviceTransition(const RenderResourceGPU& rRenderResource, const BufferData& rSourceBuffer,
                                       const BufferData& rDestBuffer);
    bool Render(const DataTypes::Area& rProcessingArea) const override;
    cudaMemcpyKind GetMemcpyKind() const { return mMemcpyKind; }

private:
    std::unique_ptr<BufferData> mpSourceBuffer;
    std::unique_ptr<BufferData> mpDestBuffer;
    cudaMemcpyKind mMemcpyKind = cudaMemcpyDefault;
};

// Host to board and board to host.
class RenderAlgorithmQEMHWDeviceTransition final : public RenderAlgorithmQEMHW {
public:
    RenderAlgorithmQEMHWDeviceTransition(const RenderResourceQEMHW& rRenderResource, const BufferData& rSourceBuffer,
                                         const BufferData& rDestBuffer);
    bool Render(const DataTypes::Area& rProcessingArea) const override;
    // DMA between host and board memory; Dummy when the board buffer lies
    // in host memory; Unknown (logged) for any other pair.
    static std::int32_t GetProcessingType(const BufferData& rSourceBuffer, const BufferData& rDestBuffer);

private:
    std::unique_ptr<BufferData> mpSourceBuffer;
    std::unique_ptr<BufferData> mpDestBuffer;
    const BufferData* mpBufferDataHost = nullptr;
    std::shared_ptr<QEMHWRenderImage> mpRenderImageDevice;
    bool mHostToBoard = false;
};

}  // namespace DeviceTransition
}  // namespace ProcessingCoreFramework

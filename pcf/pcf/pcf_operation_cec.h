// The colour-encoding conversion operation: converts one source image into
// one destination image of another colour encoding on the CPU. Set-up runs
// the conversion analyser on the two buffer images, allocates the working
// buffers it asks for and creates one CPU render algorithm per step of the
// chain, in chain order.
#pragma once

#include "pcf/pcf/pcf_algorithm_cec_cpu.h"
#include "pcf/pcf/pcf_operation_basic.h"
#include "pcf/pcf/pcf_operation_cec_analyzer.h"

#include <memory>
#include <vector>

namespace ProcessingCoreFramework {

class OperationParametersCEC final : public OperationParameters {
public:
    // The working float data format.
    OperationParametersCEC();

    // A valid working data format; nothing is logged.
    bool IsValid() const override;
    std::unique_ptr<OperationParameters> Clone() const override;
    std::unique_ptr<RenderOperation> CreateRenderOperation(const RenderResource& rRenderResource,
                                                           std::vector<std::shared_ptr<BufferContext>> sourceContexts,
                                                           std::shared_ptr<BufferContext> destContext,
                                                           const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                                           const ImageParameters& rWorkingFormat) const override;
    // The conversion derives no image parameters: false.
    bool GetImageParameters(const std::vector<ImageParameters>& rSrcParametersList,
                            const std::optional<ImageParameters>& rSinkParameters,
                            const ImageParameters& rWorkingFormat,
                            std::vector<ImageParameters>& rSrcParametersResultList,
                            ImageParameters& rSinkParametersResult) const override;
    std::uint32_t GetNumberOfRequiredSources() const override { return 1; }
    // The CPU; the vector must come in empty.
    bool GetSupportedDevices(std::vector<int>& rDeviceTypeVector) const override;
    // Equal working data formats; base members are not compared.
    bool IsEqual(const OperationParameters& rRhs) const override;

    DataFormat mDataFormatWrk;
};

class RenderOperationCEC final : public RenderOperation {
public:
    RenderOperationCEC(const RenderResource& rRenderResource,
                       const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                       const std::shared_ptr<BufferContext>& rDestContext,
                       const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC, const OperationParametersCEC& rParams);
    ~RenderOperationCEC() override;

    // 1 source, 2 WrkDecode, 3 Wrk, 4 Wrk2, 5 WrkEncode, 6 destination;
    // another identifier is logged and gives an empty pointer.
    std::shared_ptr<BufferImage> GetBuffer(std::uint32_t buf) const;
    const CEC::Analyzer& GetAnalyzer() const { return mAnalyzer; }

protected:
    bool IsValidInternal() const override;
    ErrorStatus SetupRenderAlgorithmsCPU(const RenderResourceCPU& rRenderResourceCPU,
                                         std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms) override;

private:
    ErrorStatus SetupOperation(const RenderResource& rRenderResource);
    ErrorStatus AllocateInternalBuffers(const DeviceHandle& rDeviceHandle, const ImageParameters& rImageParameters);
    ErrorStatus AllocateInternalBuffer(bool isNeeded, std::shared_ptr<BufferImage>& rpBufferImage,
                                       const DeviceHandle& rDeviceHandle, const ImageParameters& rImageParameters);
    template <typename Algorithm, typename Parameters>
    ErrorStatus AddAlgorithm(bool isActive, const DataTypes::Area& rArea, const RenderResourceCPU& rRenderResource,
                             std::uint32_t bufferSrc, std::uint32_t bufferDst, const Parameters& rParams,
                             std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms);

    boost::shared_ptr<DataSetCEC const> mpDataSetCEC;
    OperationParametersCEC mOperationParameters;
    std::shared_ptr<BufferImage> mpBufferImageSrc;
    std::shared_ptr<BufferImage> mpBufferImageDst;
    std::shared_ptr<BufferImage> mpBufferImageWrkDecode;
    std::shared_ptr<BufferImage> mpBufferImageWrk;
    std::shared_ptr<BufferImage> mpBufferImageWrk2;
    std::shared_ptr<BufferImage> mpBufferImageWrkEncode;
    CEC::Analyzer mAnalyzer;
};

}  // namespace ProcessingCoreFramework

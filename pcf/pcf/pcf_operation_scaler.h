// The scaler: its render algorithms, one pass of the two-pass polyphase
// scaler on the CPU or the GPU (each pass resamples its source along one
// direction with a filter table and writes its output transposed), the
// operation parameters that describe a scaler and the render operation that
// joins two passes through an intermediate buffer.
#pragma once

#include "pcf/pcf/BufferData.h"
#include "pcf/pcf/pcf_algorithm_basic.h"
#include "pcf/pcf/pcf_operation_basic.h"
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

// One pass on a CUDA GPU: source and destination in the device's memory,
// the filter table in host memory, copied to the algorithm's own device
// table at every Render on the resource's stream before the kernel runs.
class RenderAlgorithmGPUScaler final : public RenderAlgorithmGPU {
public:
    // The status is StatusSuccess, StatusError with the first failed check
    // logged, or the status of the failed device table allocation.
    RenderAlgorithmGPUScaler(const RenderResourceGPU& rRenderResource, const BufferData* pSourceBuffer,
                             const BufferData* pDestBuffer, const BufferData& rFilterLut,
                             const ProcessingParametersScalerQEMSW& rParams);
    ~RenderAlgorithmGPUScaler() override;

    bool IsValid() const { return GetErrorStatus() == StatusSuccess; }
    // Queues the table copy and the kernel for the area on the stream; does
    // not wait for the GPU.
    bool Render(const DataTypes::Area& rProcessingArea) const override;

private:
    ErrorStatus Setup();

    std::unique_ptr<BufferData> mpSourceBuffer;
    std::unique_ptr<BufferData> mpDestBuffer;
    std::unique_ptr<BufferData> mpFilterLutCPU;
    BufferDataQemMemory mFilterLutGPU;
    ProcessingParametersScalerQEMSW mParams;
};

}  // namespace Scaler
}  // namespace ProcessingCoreFramework

namespace ProcessingCoreFramework {

class OperationParametersScaler final : public OperationParameters {
public:
    OperationParametersScaler(double scaleX, double scaleY, double panX, double panY, bool flipHorizontal,
                              bool flipVertical, double rotationAngle, std::uint32_t filterTaps,
                              std::uint32_t filterPhases, double aperture, std::int32_t filterFunction,
                              std::int32_t filterWindow, std::int32_t scalerFitMode, std::int32_t filterBoundaryMode,
                              std::int32_t filterLimitingMode, std::int32_t filterMode, bool useActiveArea);
    OperationParametersScaler(const OperationParametersScaler&) = default;
    OperationParametersScaler& operator=(const OperationParametersScaler&) = default;

    // Checks the settings in table order; nothing is logged.
    bool IsValid() const override;
    std::unique_ptr<OperationParameters> Clone() const override;
    // A RenderOperationScaler for the CPU and the GPU; on the board the
    // combined board process operation with this scaler on its input side.
    std::unique_ptr<RenderOperation> CreateRenderOperation(const RenderResource& rRenderResource,
                                                           std::vector<std::shared_ptr<BufferContext>> sourceContexts,
                                                           std::shared_ptr<BufferContext> destContext,
                                                           const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                                                           const ImageParameters& rWorkingFormat) const override;
    bool GetImageParameters(const std::vector<ImageParameters>& rSrcParametersList,
                            const std::optional<ImageParameters>& rSinkParameters,
                            const ImageParameters& rWorkingFormat,
                            std::vector<ImageParameters>& rSrcParametersResultList,
                            ImageParameters& rSinkParametersResult) const override;
    std::uint32_t GetNumberOfRequiredSources() const override { return 1; }
    // CPU, GPU and board.
    bool GetSupportedDevices(std::vector<int>& rDeviceTypeVector) const override;
    // Every setting compared exactly, also whether the active areas are
    // fitted: scalers of different geometry never count as equal.
    bool IsEqual(const OperationParameters& rOther) const override;

    double GetScaleX() const { return mScaleX; }
    double GetScaleY() const { return mScaleY; }
    double GetPanX() const { return mPanX; }
    double GetPanY() const { return mPanY; }
    bool GetFlipHorizontal() const { return mbFlipHorizontal; }
    bool GetFlipVertical() const { return mbFlipVertical; }
    double GetRotationAngle() const { return mRotationAngle; }
    std::uint32_t GetFilterTaps() const { return mFilterTaps; }
    std::uint32_t GetFilterPhases() const { return mFilterPhases; }
    double GetAperture() const { return mAperture; }
    std::int32_t GetFilterFunction() const { return mFilterFunction; }
    std::int32_t GetFilterWindow() const { return mFilterWindow; }
    std::int32_t GetScalerFitMode() const { return mScalerFitMode; }
    std::int32_t GetFilterBoundaryMode() const { return mFilterBoundaryMode; }
    std::int32_t GetFilterLimitingMode() const { return mFilterLimitingMode; }
    std::int32_t GetFilterMode() const { return mFilterMode; }
    bool GetUseActiveArea() const { return mbUseActiveArea; }

private:
    double mScaleX;
    double mScaleY;
    double mPanX;
    double mPanY;
    bool mbFlipHorizontal;
    bool mbFlipVertical;
    double mRotationAngle;
    std::uint32_t mFilterTaps;
    std::uint32_t mFilterPhases;
    double mAperture;
    std::int32_t mFilterFunction;
    std::int32_t mFilterWindow;
    std::int32_t mScalerFitMode;
    std::int32_t mFilterBoundaryMode;
    std::int32_t mFilterLimitingMode;
    std::int32_t mFilterMode;
    bool mbUseActiveArea;
};

// The scaler on the CPU or the GPU: two passes, step 1 into an intermediate
// buffer on the resource's device, step 2 from it into the destination.
// The render steps hand out step 2's jobs only after every job of step 1
// has come back, so step 2 reads a complete intermediate image.
class RenderOperationScaler final : public RenderOperation {
public:
    RenderOperationScaler(const RenderResource& rRenderResource,
                          const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                          const std::shared_ptr<BufferContext>& rDestContext,
                          const OperationParametersScaler& rParameters);
    ~RenderOperationScaler() override;

    // Both passes' records and filter tables (in host memory of the handle).
    ErrorStatus SetupScalerGeneral(const DeviceHandle& rDeviceHandleCPU,
                                   Scaler::ProcessingParametersScalerQEMSW& rParamsStep1,
                                   Scaler::ProcessingParametersScalerQEMSW& rParamsStep2,
                                   BufferDataQemMemory& rFilterLutHorizontal,
                                   BufferDataQemMemory& rFilterLutVertical) const;
    ErrorStatus SetupScalerParameters(std::int32_t step,
                                      Scaler::ProcessingParametersScalerQEMSW& rProcessingParams) const;
    ErrorStatus SetupScalerFilter(std::int32_t step, double scale, bool flip, const DeviceHandle& rDeviceHandleCPU,
                                  BufferDataQemMemory& rFilterLut) const;
    // Float RGBA, the only pixels the scaler takes.
    static DataFormat GetSupportedDataFormat();

protected:
    bool IsValidInternal() const override;
    ErrorStatus SetupRenderAlgorithmsCPU(const RenderResourceCPU& rRenderResourceCPU,
                                         std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms) override;
    ErrorStatus SetupRenderAlgorithmsGPU(const RenderResourceGPU& rRenderResourceGPU,
                                         std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms) override;

private:
    OperationParametersScaler mOperationParameters;
    std::shared_ptr<BufferImage> mpBufferImageSrc;
    std::shared_ptr<BufferImage> mpBufferImageDst;
};

}  // namespace ProcessingCoreFramework

// ProcessingCoreFramework operations. OperationParameters describe one image
// processing step of a render tree: what it does, which devices it supports
// and on which one it runs, and the image parameters it needs at its sources
// and produces at its sink. A RenderOperation is one executable instance of
// it, bound to a render resource and to its source and destination buffer
// contexts: at construction it builds its render algorithms and one render
// step per algorithm, and then hands out the steps' jobs strictly one step
// after the other and reports whether it is issued, ready or failed.
#pragma once

#include "pcf/pcf/BufferImage.h"
#include "pcf/pcf/ImageParameters.h"
#include "pcf/pcf/RenderResource.h"
#include "pcf/pcf/pcf_dataset_cec.h"
#include "pcf/pcf/pcf_step.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ProcessingCoreFramework {

class RenderOperation;

class OperationParameters {
public:
    virtual ~OperationParameters() = default;

    virtual bool IsValid() const = 0;
    virtual std::unique_ptr<OperationParameters> Clone() const = 0;
    // The concrete render operation for the resource and buffer contexts;
    // the data set and working format serve the operations that need them.
    virtual std::unique_ptr<RenderOperation> CreateRenderOperation(
        const RenderResource& rRenderResource, std::vector<std::shared_ptr<BufferContext>> sourceContexts,
        std::shared_ptr<BufferContext> destContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
        const ImageParameters& rWorkingFormat) const = 0;
    // The image parameters needed at the sources and produced at the sink,
    // from what the sources deliver, the sink wanted (if any) and the
    // working format.
    virtual bool GetImageParameters(const std::vector<ImageParameters>& rSrcParametersList,
                                    const std::optional<ImageParameters>& rSinkParameters,
                                    const ImageParameters& rWorkingFormat,
                                    std::vector<ImageParameters>& rSrcParametersResultList,
                                    ImageParameters& rSinkParametersResult) const = 0;
    virtual std::uint32_t GetNumberOfRequiredSources() const { return 1; }
    virtual bool GetSupportedDevices(std::vector<int>& rDeviceTypeVector) const = 0;
    virtual bool IsEqual(const OperationParameters& rOther) const = 0;

    // The requested device when supported, else the fallback (the CPU);
    // mDeviceType changes only on success.
    bool SetDeviceType(int deviceType);
    std::int32_t GetDeviceType() const { return mDeviceType; }

    // The output geometry a client asks of the operation: the image area,
    // the active area inside it and the pixel aspect ratio.
    void SetOutputSetting(const DataTypes::Area& rImageArea, const DataTypes::Area& rActiveArea,
                          double pixelAspectRatio)
    {
        mOutputSettingAvailable = true;
        mOutputImageArea = rImageArea;
        mOutputActiveArea = rActiveArea;
        mOutputPixelAspectRatio = pixelAspectRatio;
    }
    bool GetOutputSettingAvailable() const { return mOutputSettingAvailable; }
    const DataTypes::Area& GetOutputImageArea() const { return mOutputImageArea; }
    const DataTypes::Area& GetOutputActiveArea() const { return mOutputActiveArea; }
    double GetOutputPixelAspectRatio() const { return mOutputPixelAspectRatio; }

    // Host rendering (CPU, GPU): every source and the sink in the working
    // format as float RGBA, full-range RGB.
    bool SetupImageParametersQemSw(const std::vector<ImageParameters>& rSrcParametersList,
                                   const std::optional<ImageParameters>& rSinkParameters,
                                   const ImageParameters& rWorkingFormat,
                                   std::vector<ImageParameters>& rSrcParametersResultList,
                                   ImageParameters& rSinkParametersResult) const;
    // The board: at most three sources, integer formats kept, floating-point
    // ones stored as 16-bit integers.
    bool SetupImageParametersQemHw(const std::vector<ImageParameters>& rSrcParametersList,
                                   const std::optional<ImageParameters>& rSinkParameters,
                                   const ImageParameters& rWorkingFormat,
                                   std::vector<ImageParameters>& rSrcParametersResultList,
                                   ImageParameters& rSinkParametersResult) const;

protected:
    OperationParameters() = default;
    OperationParameters(const OperationParameters&) = default;
    OperationParameters& operator=(const OperationParameters&) = default;

    std::int32_t mFallbackDeviceType = Resource::DeviceCPU;
    bool mOutputSettingAvailable = false;
    DataTypes::Area mOutputImageArea;
    DataTypes::Area mOutputActiveArea;
    double mOutputPixelAspectRatio = 0.0;
    std::int32_t mDeviceType = Resource::DeviceUnknown;

private:
    // Checks 5 to 11 shared by both derivations; fills the patched working
    // format.
    bool CheckCommon(const std::optional<ImageParameters>& rSinkParameters, const ImageParameters& rWorkingFormat,
                     bool board, ImageParameters& rPatchedWorkingFormat) const;
    void ImposeOutputSetting(ImageFormat& rFormat) const;
};

class RenderOperation {
public:
    using NotifyCallback = std::function<void()>;

    virtual ~RenderOperation();
    RenderOperation(const RenderOperation&) = delete;
    RenderOperation& operator=(const RenderOperation&) = delete;

    bool IsValid() const;
    ErrorStatus GetErrorStatus() const;
    const RenderResource* GetRenderResource() const { return mpRenderResource.get(); }

    bool IsIssued() const;
    bool IsReady() const;
    // Every step ready and one of them failed.
    bool IsFailed() const;
    // Waits for every step in order; the callback runs once per step and
    // once more at the end.
    bool WaitForReady(const NotifyCallback& rNotifyCallback);
    // The next job of the first step not yet issued, or null.
    RenderJob* GetRenderJob();
    // Shuts every step down: no more jobs, and waits end.
    void Shutdown();

protected:
    RenderOperation(const RenderResource& rRenderResource,
                    const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                    const std::shared_ptr<BufferContext>& rDestContext);

    // The common set-up; every derived constructor calls it last.
    ErrorStatus SetupRenderOperationBase();

    virtual bool IsValidInternal() const { return true; }
    virtual ErrorStatus SetupRenderAlgorithmsCPU(const RenderResourceCPU& rRenderResource,
                                                 std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms);
    virtual ErrorStatus SetupRenderAlgorithmsGPU(const RenderResourceGPU& rRenderResource,
                                                 std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms);
    virtual ErrorStatus SetupRenderAlgorithmsQEMHW(const RenderResourceQEMHW& rRenderResource,
                                                   std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms);

    std::unique_ptr<RenderResource> mpRenderResource;
    std::vector<std::shared_ptr<BufferContext>> mSourceContexts;
    std::shared_ptr<BufferContext> mDestContext;

private:
    ErrorStatus SetupRenderAlgorithms(std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms);
    ErrorStatus SetupRenderSteps(const std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms);

    ErrorStatus mErrorStatus = StatusUnknown;
    std::vector<std::shared_ptr<RenderStep>> mSteps;
};

}  // namespace ProcessingCoreFramework

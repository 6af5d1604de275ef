// ProcessingCoreFramework::RenderAlgorithm: the device-specific computation
// of a render operation, bound to a render resource and to a total
// processing area; Render processes any part of that area. The three device
// bases keep a copy of their device's render resource; the board base also
// begins a board render context or makes a DMA record for its kind of work.
#pragma once

#include "pcf/pcf/ErrorStatus.h"
#include "pcf/pcf/ImageFormat.h"
#include "pcf/pcf/RenderResource.h"
#include "pcf/pcf/pcf_device_qemhw_wrapper.h"

#include <cstdint>
#include <memory>

namespace ProcessingCoreFramework {

class RenderAlgorithm {
public:
    virtual ~RenderAlgorithm() = default;
    RenderAlgorithm(const RenderAlgorithm&) = delete;
    RenderAlgorithm& operator=(const RenderAlgorithm&) = delete;

    virtual const RenderResource& GetRenderResource() const = 0;
    // Processes the area, a part of the total processing area. Called
    // concurrently for disjoint areas on the CPU.
    virtual bool Render(const DataTypes::Area& rProcessingArea) const = 0;

    ErrorStatus GetErrorStatus() const { return mErrorStatus; }
    const DataTypes::Area& GetTotalProcessingArea() const { return mTotalProcessingArea; }

protected:
    // StatusUnknown for a valid area (ready for the derived set-up), else
    // StatusError.
    explicit RenderAlgorithm(const DataTypes::Area& rTotalProcessingArea);
    // Takes the status while none or success is recorded; the first error
    // stays. True when the status now equals the given one.
    bool SetErrorStatus(ErrorStatus status);

private:
    DataTypes::Area mTotalProcessingArea;
    ErrorStatus mErrorStatus;
};

class RenderAlgorithmCPU : public RenderAlgorithm {
public:
    const RenderResource& GetRenderResource() const override { return mRenderResource; }
    const RenderResourceCPU& GetRenderResourceCPU() const { return mRenderResource; }

protected:
    RenderAlgorithmCPU(const DataTypes::Area& rTotalProcessingArea, const RenderResourceCPU& rRenderResource);

private:
    RenderResourceCPU mRenderResource;
};

class RenderAlgorithmGPU : public RenderAlgorithm {
public:
    const RenderResource& GetRenderResource() const override { return mRenderResource; }
    const RenderResourceGPU& GetRenderResourceGPU() const { return mRenderResource; }

protected:
    RenderAlgorithmGPU(const DataTypes::Area& rTotalProcessingArea, const RenderResourceGPU& rRenderResource);

private:
    RenderResourceGPU mRenderResource;
};

class RenderAlgorithmQEMHW : public RenderAlgorithm {
public:
    const RenderResource& GetRenderResource() const override { return mRenderResource; }
    const RenderResourceQEMHW& GetRenderResourceQEMHW() const { return mRenderResource; }
    std::int32_t GetProcessingType() const { return mProcessingType; }
    // The board render context (render kind) or DMA object (DMA kind).
    const std::shared_ptr<QEMHWRenderContext>& GetRenderContext() const { return mpRenderContext; }
    const std::shared_ptr<QEMHWRenderDMA>& GetRenderDMA() const { return mpRenderDMA; }

protected:
    RenderAlgorithmQEMHW(const DataTypes::Area& rTotalProcessingArea, const RenderResourceQEMHW& rRenderResource,
                         std::int32_t processingType);

private:
    RenderResourceQEMHW mRenderResource;
    std::int32_t mProcessingType;
    std::shared_ptr<QEMHWRenderContext> mpRenderContext;
    std::shared_ptr<QEMHWRenderDMA> mpRenderDMA;
};

}  // namespace ProcessingCoreFramework

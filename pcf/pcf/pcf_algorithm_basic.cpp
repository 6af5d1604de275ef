/*
 * Sets up the common part of a render algorithm and runs the error status that derived
 * constructors build on. A valid area leaves the status at unknown, meaning that set-up is still
 * open; a device base then tests its own resource member and records an error if that is
 * inconsistent. Success is not recorded here, so a derived constructor has to report it once its
 * own checks pass. Since an error stays, that late report cannot hide an earlier failure.
 */
#include "pcf/pcf/pcf_algorithm_basic.h"

#include "pcf/pcf/PcfLog.h"

#include <new>

namespace ProcessingCoreFramework {

RenderAlgorithm::RenderAlgorithm(const DataTypes::Area& rTotalProcessingArea)
    : mTotalProcessingArea(rTotalProcessingArea),
      mErrorStatus(rTotalProcessingArea.IsValid() ? StatusUnknown : StatusError)
{
    if (mErrorStatus != StatusUnknown)
        PCF_FAILED("!mTotalProcessingArea.IsValid( )");
}

bool RenderAlgorithm::SetErrorStatus(ErrorStatus status)
{
    // Unknown may become success or an error, and success may still become an error. After
    // StatusError a call with StatusSuccess changes nothing and returns false.
    if (mErrorStatus == StatusUnknown || mErrorStatus == StatusSuccess)
        mErrorStatus = status;
    return mErrorStatus == status;
}

RenderAlgorithmCPU::RenderAlgorithmCPU(const DataTypes::Area& rTotalProcessingArea,
                                       const RenderResourceCPU& rRenderResource)
    : RenderAlgorithm(rTotalProcessingArea), mRenderResource(rRenderResource)
{
    if (!mRenderResource.IsConsistent()) {
        PCF_FAILED("!mRenderResource.IsValid( )");
        SetErrorStatus(StatusError);
    }
}

RenderAlgorithmGPU::RenderAlgorithmGPU(const DataTypes::Area& rTotalProcessingArea,
                                       const RenderResourceGPU& rRenderResource)
    : RenderAlgorithm(rTotalProcessingArea), mRenderResource(rRenderResource)
{
    if (!mRenderResource.IsConsistent()) {
        PCF_FAILED("!mRenderResource.IsValid( )");
        SetErrorStatus(StatusError);
    }
}

RenderAlgorithmQEMHW::RenderAlgorithmQEMHW(const DataTypes::Area& rTotalProcessingArea,
                                           const RenderResourceQEMHW& rRenderResource, std::int32_t processingType)
    : RenderAlgorithm(rTotalProcessingArea), mRenderResource(rRenderResource), mProcessingType(processingType)
{
    const QEMHWRenderHandle* handle = mRenderResource.GetDeviceHandleQEMHW().GetQemHwHandle();
    // A missing handle is replaced by a default one, so the objects below can be built before the
    // resource has been checked.
    const QEMHWRenderHandle render_handle = handle ? *handle : QEMHWRenderHandle();
    if (mProcessingType == Resource::QEMHWProcessingRender)
        mpRenderContext.reset(new (std::nothrow) QEMHWRenderContext(render_handle));
    else if (mProcessingType == Resource::QEMHWProcessingDMA)
        mpRenderDMA.reset(new (std::nothrow) QEMHWRenderDMA(render_handle));

    // The status is settled after the object is made. A failed nothrow allocation leaves a null
    // pointer, which the kind's branch tests before it calls IsValid.
    if (!mRenderResource.IsConsistent()) {
        PCF_FAILED("!mRenderResource.IsValid( )");
        SetErrorStatus(StatusError);
    } else if (mProcessingType == Resource::QEMHWProcessingUnknown) {
        PCF_FAILED("mProcessingType == Resource::QEMHWProcessingUnknown");
        SetErrorStatus(StatusError);
    } else if (mProcessingType == Resource::QEMHWProcessingRender && (!mpRenderContext || !mpRenderContext->IsValid())) {
        PCF_FAILED("!mpRenderContext || !mpRenderContext->IsValid( )");
        SetErrorStatus(StatusError);
    } else if (mProcessingType == Resource::QEMHWProcessingDMA && (!mpRenderDMA || !mpRenderDMA->IsValid())) {
        PCF_FAILED("!mpRenderDMA || !mpRenderDMA->IsValid( )");
        SetErrorStatus(StatusError);
    }
}

}  // namespace ProcessingCoreFramework

#include "pcf/pcf/pcf_operation_scaler.h"

#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_scaler_processing_step.h"

namespace ProcessingCoreFramework {
namespace Scaler {

namespace {

DataTypes::Area PassArea(const ProcessingParametersScalerQEMSW& rParams)
{
    if (rParams.mOutputSizeX < 1 || rParams.mOutputSizeY < 1)
        return DataTypes::Area();
    return DataTypes::Area(0, static_cast<std::uint64_t>(rParams.mOutputSizeY) - 1, 0,
                           static_cast<std::uint64_t>(rParams.mOutputSizeX) - 1);
}

bool OnDevice(const BufferData& rBuffer, const RenderResource& rResource)
{
    const DeviceHandle* p_handle = rBuffer.GetDeviceHandle();
    return p_handle && p_handle->GetDeviceType() == rResource.GetDeviceHandle().GetDeviceType() &&
           p_handle->IsEqual(rResource.GetDeviceHandle());
}

bool Aligned(const BufferData& rBuffer, std::uint64_t alignment)
{
    return reinterpret_cast<std::uintptr_t>(rBuffer.GetDataAddress()) % alignment == 0 &&
           rBuffer.GetBufferLinePitch() % alignment == 0;
}

}  // namespace

RenderAlgorithmCPUScaler::RenderAlgorithmCPUScaler(const RenderResourceCPU& rRenderResource,
                                                   const BufferData* pSourceBuffer, const BufferData* pDestBuffer,
                                                   const BufferData& rFilterLut,
                                                   const ProcessingParametersScalerQEMSW& rParams)
    : RenderAlgorithmCPU(PassArea(rParams), rRenderResource),
      mpSourceBuffer(pSourceBuffer ? pSourceBuffer->Clone() : nullptr),
      mpDestBuffer(pDestBuffer ? pDestBuffer->Clone() : nullptr), mpFilterLut(rFilterLut.Clone()), mParams(rParams)
{
    SetErrorStatus(Setup());
}

RenderAlgorithmCPUScaler::~RenderAlgorithmCPUScaler() = default;

ErrorStatus RenderAlgorithmCPUScaler::Setup()
{
    const auto fail = [](const char* text) {
        PCF_FAILED(text);
        return StatusError;
    };
    if (GetErrorStatus() != StatusUnknown)
        return fail("( GetErrorStatus( ) != ErrorStatus::StatusUnknown )");
    if (!GetTotalProcessingArea().IsValid())
        return fail("!mTotalProcessingArea.IsValid( )");
    const RenderResource& resource = GetRenderResource();
    if (!resource.IsConsistent())
        return fail("!mRenderResource.IsValid( )");
    if (!mpSourceBuffer)
        return fail("!mpSourceBuffer.get( )");
    if (!mpSourceBuffer->IsValid())
        return fail("!mpSourceBuffer.IsValid( )");
    if (!OnDevice(*mpSourceBuffer, resource))
        return fail("!mpSourceBuffer->GetDeviceHandle( ) || ( *mpSourceBuffer->GetDeviceHandle( ) != "
                    "mRenderResource.GetDeviceHandle( ) )");
    if (!Aligned(*mpSourceBuffer, 16))
        return fail("mpSourceBuffer is misaligned");
    if (!mpDestBuffer)
        return fail("!mpDestBuffer.get( )");
    if (!mpDestBuffer->IsValid())
        return fail("!mDestBuffer->IsValid( )");
    if (!OnDevice(*mpDestBuffer, resource))
        return fail("!mpDestBuffer->GetDeviceHandle( ) || ( *mpDestBuffer->GetDeviceHandle( ) != "
                    "mRenderResource.GetDeviceHandle( ) )");
    if (!Aligned(*mpDestBuffer, 16))
        return fail("mpDestBuffer is misaligned");
    if (!mpFilterLut || !mpFilterLut->IsValid())
        return fail("!mFilterLut.IsValid( )");
    if (!OnDevice(*mpFilterLut, resource))
        return fail("!mFilterLut.GetDeviceHandle( ) || ( *mFilterLut.GetDeviceHandle( ) != "
                    "mRenderResource.GetDeviceHandle( ) )");
    if (!Aligned(*mpFilterLut, 4))
        return fail("mFilterLut is misaligned");
    if (!mParams.IsValid())
        return fail("!mParams.IsValid( )");
    const std::uint64_t pixel = sizeof(DataTypes::PixelFloat);
    if (mpSourceBuffer->GetBufferLinePitch() < static_cast<std::uint64_t>(mParams.mInputSizeX) * pixel)
        return fail("mpSourceBuffer->GetBufferLinePitch( ) < mParams.mInputSizeX * sizeof(DataTypes::PixelFloat)");
    if (mpSourceBuffer->GetBufferLines() < static_cast<std::uint64_t>(mParams.mInputSizeY))
        return fail("mpSourceBuffer->GetBufferLines( ) < mParams.mInputSizeY");
    if (mpDestBuffer->GetBufferLinePitch() < static_cast<std::uint64_t>(mParams.mOutputSizeX) * pixel)
        return fail("mpDestBuffer->GetBufferLinePitch( ) < mParams.mOutputSizeX * sizeof(DataTypes::PixelFloat)");
    if (mpDestBuffer->GetBufferLines() < static_cast<std::uint64_t>(mParams.mOutputSizeY))
        return fail("mpDestBuffer->GetBufferLines( ) < mParams.mOutputSizeY");
    if (mpDestBuffer->GetBufferLinePitch() < GetTotalProcessingArea().GetSizeY() * pixel)
        return fail("mpDestBuffer->GetBufferLinePitch( ) < mTotalProcessingArea.GetSizeY( ) * "
                    "sizeof(DataTypes::PixelFloat)");
    if (mpDestBuffer->GetBufferLines() < GetTotalProcessingArea().GetSizeX())
        return fail("mpDestBuffer->GetBufferLines( ) < mTotalProcessingArea.GetSizeX( )");
    if (mpFilterLut->GetBufferLinePitch() < static_cast<std::uint64_t>(mParams.mTaps) * sizeof(float))
        return fail("mFilterLut.GetBufferLinePitch( ) < ( mParams.mTaps ) * sizeof(float)");
    if (static_cast<float>(mpFilterLut->GetBufferLines()) < mParams.mPhases + 1.0f)
        return fail("mFilterLut.GetBufferLines( ) < ( mParams.mPhases + 1u )");
    return StatusSuccess;
}

bool RenderAlgorithmCPUScaler::Render(const DataTypes::Area& rProcessingArea) const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    if (!rProcessingArea.IsValid()) {
        PCF_FAILED("!rProcessingArea.IsValid( )");
        return false;
    }
    if (!rProcessingArea.IsInside(GetTotalProcessingArea())) {
        PCF_FAILED("!rProcessingArea.IsInside( mTotalProcessingArea )");
        return false;
    }
    scaler_processing_step(static_cast<const ScalerPixel*>(mpSourceBuffer->GetDataAddress()),
                           mpSourceBuffer->GetBufferLinePitch() / 16,
                           static_cast<ScalerPixel*>(mpDestBuffer->GetDataAddress()),
                           mpDestBuffer->GetBufferLinePitch() / 16,
                           static_cast<const float*>(mpFilterLut->GetDataAddress()),
                           mpFilterLut->GetBufferLinePitch() / 4, rProcessingArea, mParams);
    return true;
}

}  // namespace Scaler
}  // namespace ProcessingCoreFramework

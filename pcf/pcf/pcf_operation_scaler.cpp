/*
 * Resizes an image in two filter passes that run on the CPU or the GPU, or hands the request to
 * the board process. The operation parameters check the settings, settle the image formats for the
 * selected device and create the render operation. That operation derives a parameter set and a
 * coefficient table for each pass and links the passes through an intermediate buffer. A pass
 * clones its buffers, checks them at construction and tests its validity again before rendering.
 * The device type has to be selected before formats are requested, and step 1 has to run before
 * step 2.
 */
#include "pcf/pcf/pcf_operation_scaler.h"

#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"
#include "pcf/pcf/pcf_scaler_cuda.h"
#include "pcf/pcf/pcf_scaler_processing_step.h"

#include <algorithm>

namespace ProcessingCoreFramework {
namespace Scaler {

namespace {

// Gives the full output of one pass with inclusive bounds, rows first and columns second: 1920
// wide by 1080 high becomes Area(0, 1079, 0, 1919). It runs in the constructors' initialiser
// lists, before the parameters are validated, so it has to cope with bad sizes.
DataTypes::Area PassArea(const ProcessingParametersScalerQEMSW& rParams)
{
    // Subtracting 1 from an unsigned 0 would wrap to the largest 64-bit value, and a negative size
    // would turn huge in the cast. Such sizes yield a default Area instead.
    if (rParams.mOutputSizeX < 1 || rParams.mOutputSizeY < 1)
        return DataTypes::Area();
    return DataTypes::Area(0, static_cast<std::uint64_t>(rParams.mOutputSizeY) - 1, 0,
                           static_cast<std::uint64_t>(rParams.mOutputSizeX) - 1);
}

// A buffer without a device handle counts as not on the device. The types are compared first, so
// IsEqual is reached only for two handles of the same type.
bool OnDevice(const BufferData& rBuffer, const RenderResource& rResource)
{
    const DeviceHandle* p_handle = rBuffer.GetDeviceHandle();
    return p_handle && p_handle->GetDeviceType() == rResource.GetDeviceHandle().GetDeviceType() &&
           p_handle->IsEqual(rResource.GetDeviceHandle());
}

// Start address and pitch together decide the alignment of each row, since row n begins at address
// + n * pitch. A pitch of 1000 fails for 16, because 1000 % 16 is 8.
bool Aligned(const BufferData& rBuffer, std::uint64_t alignment)
{
    return reinterpret_cast<std::uintptr_t>(rBuffer.GetDataAddress()) % alignment == 0 &&
           rBuffer.GetBufferLinePitch() % alignment == 0;
}

// The checks both passes make at construction, in order; the first failure
// is logged. The GPU pass takes its table from host memory.
ErrorStatus CheckPass(const RenderAlgorithm& rAlgorithm, const BufferData* pSource, const BufferData* pDest,
                      const BufferData* pFilterLut, const ProcessingParametersScalerQEMSW& rParams, bool lutOnHost)
{
    const auto fail = [](const char* text) {
        PCF_FAILED(text);
        return StatusError;
    };
    // The status must still be unset, which ties the check to construction. Once a constructor has
    // stored a result, running Setup again would end here with StatusError.
    if (rAlgorithm.GetErrorStatus() != StatusUnknown)
        return fail("( GetErrorStatus( ) != ErrorStatus::StatusUnknown )");
    if (!rAlgorithm.GetTotalProcessingArea().IsValid())
        return fail("!mTotalProcessingArea.IsValid( )");
    const RenderResource& resource = rAlgorithm.GetRenderResource();
    if (!resource.IsConsistent())
        return fail("!mRenderResource.IsValid( )");
    // The constructors turn a null buffer argument into a null clone, so a missing buffer surfaces
    // here as an error status. This test has to precede the calls through the pointer.
    if (!pSource)
        return fail("!mpSourceBuffer.get( )");
    if (!pSource->IsValid())
        return fail("!mpSourceBuffer.IsValid( )");
    if (!OnDevice(*pSource, resource))
        return fail("!mpSourceBuffer->GetDeviceHandle( ) || ( *mpSourceBuffer->GetDeviceHandle( ) != "
                    "mRenderResource.GetDeviceHandle( ) )");
    // Render divides the pitch by 16 to get the row distance in pixels. A remainder would be lost
    // in the integer division, and each further row would start at a wrong position.
    if (!Aligned(*pSource, 16))
        return fail("mpSourceBuffer is misaligned");
    if (!pDest)
        return fail("!mpDestBuffer.get( )");
    if (!pDest->IsValid())
        return fail("!mDestBuffer->IsValid( )");
    if (!OnDevice(*pDest, resource))
        return fail("!mpDestBuffer->GetDeviceHandle( ) || ( *mpDestBuffer->GetDeviceHandle( ) != "
                    "mRenderResource.GetDeviceHandle( ) )");
    if (!Aligned(*pDest, 16))
        return fail("mpDestBuffer is misaligned");
    if (!pFilterLut || !pFilterLut->IsValid())
        return fail("!mFilterLut.IsValid( )");
    // The CPU pass reads its table directly from the resource's device. The GPU pass uploads its
    // table from the host when it renders, so that table must carry a CPU handle instead.
    if (lutOnHost) {
        const DeviceHandle* p_handle = pFilterLut->GetDeviceHandle();
        if (!p_handle || p_handle->GetDeviceType() != Resource::DeviceCPU)
            return fail("!mFilterLutCPU.GetDeviceHandle( ) || ( mFilterLutCPU.GetDeviceHandle( )->GetDeviceType( ) "
                        "!= Resource::DeviceCPU )");
    } else if (!OnDevice(*pFilterLut, resource)) {
        return fail("!mFilterLut.GetDeviceHandle( ) || ( *mFilterLut.GetDeviceHandle( ) != "
                    "mRenderResource.GetDeviceHandle( ) )");
    }
    if (!Aligned(*pFilterLut, 4))
        return fail("mFilterLut is misaligned");
    // The parameters have to pass before the size tests below, which cast sizes to unsigned 64-bit
    // values; a negative size would turn into a huge one there.
    if (!rParams.IsValid())
        return fail("!mParams.IsValid( )");
    const std::uint64_t pixel = sizeof(DataTypes::PixelFloat);
    // For step 1 the source is the input image, for step 2 it is the intermediate buffer. This is
    // where step 2's input size is held against the memory that was allocated from step 1's output
    // size.
    if (pSource->GetBufferLinePitch() < static_cast<std::uint64_t>(rParams.mInputSizeX) * pixel)
        return fail("mpSourceBuffer->GetBufferLinePitch( ) < mParams.mInputSizeX * sizeof(DataTypes::PixelFloat)");
    if (pSource->GetBufferLines() < static_cast<std::uint64_t>(rParams.mInputSizeY))
        return fail("mpSourceBuffer->GetBufferLines( ) < mParams.mInputSizeY");
    if (pDest->GetBufferLinePitch() < static_cast<std::uint64_t>(rParams.mOutputSizeX) * pixel)
        return fail("mpDestBuffer->GetBufferLinePitch( ) < mParams.mOutputSizeX * sizeof(DataTypes::PixelFloat)");
    if (pDest->GetBufferLines() < static_cast<std::uint64_t>(rParams.mOutputSizeY))
        return fail("mpDestBuffer->GetBufferLines( ) < mParams.mOutputSizeY");
    // The area counts rows in X and columns in Y, as PassArea lays it out. For a 1920 x 1080
    // output the pitch must therefore hold 1920 pixels and the buffer 1080 lines.
    if (pDest->GetBufferLinePitch() < rAlgorithm.GetTotalProcessingArea().GetSizeY() * pixel)
        return fail("mpDestBuffer->GetBufferLinePitch( ) < mTotalProcessingArea.GetSizeY( ) * "
                    "sizeof(DataTypes::PixelFloat)");
    if (pDest->GetBufferLines() < rAlgorithm.GetTotalProcessingArea().GetSizeX())
        return fail("mpDestBuffer->GetBufferLines( ) < mTotalProcessingArea.GetSizeX( )");
    if (pFilterLut->GetBufferLinePitch() < static_cast<std::uint64_t>(rParams.mTaps) * sizeof(float))
        return fail("mFilterLut.GetBufferLinePitch( ) < ( mParams.mTaps ) * sizeof(float)");
    // The table has one row more than there are phases, matching what SetupScalerFilter allocates:
    // 64 phases need 65 rows. The sum is a float, hence the converted line count.
    if (static_cast<float>(pFilterLut->GetBufferLines()) < rParams.mPhases + 1.0f)
        return fail("mFilterLut.GetBufferLines( ) < ( mParams.mPhases + 1u )");
    return StatusSuccess;
}

}  // namespace

// Holds clones rather than the caller's pointers: in SetupPasses the intermediate buffer and the
// tables are locals that are gone by the time Render runs.
RenderAlgorithmCPUScaler::RenderAlgorithmCPUScaler(const RenderResourceCPU& rRenderResource,
                                                   const BufferData* pSourceBuffer, const BufferData* pDestBuffer,
                                                   const BufferData& rFilterLut,
                                                   const ProcessingParametersScalerQEMSW& rParams)
    : RenderAlgorithmCPU(PassArea(rParams), rRenderResource),
      mpSourceBuffer(pSourceBuffer ? pSourceBuffer->Clone() : nullptr),
      mpDestBuffer(pDestBuffer ? pDestBuffer->Clone() : nullptr), mpFilterLut(rFilterLut.Clone()), mParams(rParams)
{
    // Has to come after the members are set, since Setup reads the clones and mParams. SetupPasses
    // reads the stored status to decide whether the pass can be used.
    SetErrorStatus(Setup());
}

RenderAlgorithmCPUScaler::~RenderAlgorithmCPUScaler() = default;

ErrorStatus RenderAlgorithmCPUScaler::Setup()
{
    return CheckPass(*this, mpSourceBuffer.get(), mpDestBuffer.get(), mpFilterLut.get(), mParams, false);
}

// Filters the given part of the output, which may be the whole area or a piece of it. Failures are
// logged and return false before the processing step is called.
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
    // CheckPass matched the total area with the destination's pitch and lines. An area inside it
    // stays within that buffer, while one reaching beyond could write past the end.
    if (!rProcessingArea.IsInside(GetTotalProcessingArea())) {
        PCF_FAILED("!rProcessingArea.IsInside( mTotalProcessingArea )");
        return false;
    }
    // Distances are passed in elements, not bytes: 16 bytes for a ScalerPixel, 4 for a
    // coefficient. A destination pitch of 7680 bytes becomes 480 pixels per row.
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

namespace ProcessingCoreFramework {
namespace Scaler {

// Keeps the coefficients as a host clone. The device table is allocated in Setup and receives its
// content in Render, so a newly constructed pass has no coefficients on the GPU yet.
RenderAlgorithmGPUScaler::RenderAlgorithmGPUScaler(const RenderResourceGPU& rRenderResource,
                                                   const BufferData* pSourceBuffer, const BufferData* pDestBuffer,
                                                   const BufferData& rFilterLut,
                                                   const ProcessingParametersScalerQEMSW& rParams)
    : RenderAlgorithmGPU(PassArea(rParams), rRenderResource),
      mpSourceBuffer(pSourceBuffer ? pSourceBuffer->Clone() : nullptr),
      mpDestBuffer(pDestBuffer ? pDestBuffer->Clone() : nullptr), mpFilterLutCPU(rFilterLut.Clone()),
      mParams(rParams)
{
    SetErrorStatus(Setup());
}

RenderAlgorithmGPUScaler::~RenderAlgorithmGPUScaler() = default;

ErrorStatus RenderAlgorithmGPUScaler::Setup()
{
    // The shared checks run first because the allocation takes its size from mTaps and from the
    // host table's line count. If they fail, no device memory is requested.
    const ErrorStatus checked =
        CheckPass(*this, mpSourceBuffer.get(), mpDestBuffer.get(), mpFilterLutCPU.get(), mParams, true);
    if (checked != StatusSuccess)
        return checked;
    const DeviceHandle& device = GetRenderResource().GetDeviceHandle();
    // The coefficients of one phase without padding: 8 taps take 32 bytes. The allocated pitch may
    // be wider, so the check below only demands that it is not smaller.
    const std::uint64_t row_bytes = sizeof(float) * static_cast<std::uint64_t>(mParams.mTaps);
    const ErrorStatus allocated =
        BufferMemory::AllocateMemory(mFilterLutGPU, device, row_bytes, mpFilterLutCPU->GetBufferLines(), 1);
    if (allocated != StatusSuccess) {
        PCF_FAILED("BufferMemory::AllocateMemory() call for rFilterLut failed");
        return allocated;
    }
    const auto fail = [](const char* text) {
        PCF_FAILED(text);
        return StatusError;
    };
    if (!mFilterLutGPU.IsValid())
        return fail("!mFilterLutGPU.IsValid( )");
    if (!OnDevice(mFilterLutGPU, GetRenderResource()))
        return fail("!mFilterLutGPU.GetDeviceHandle( ) || ( *mFilterLutGPU.GetDeviceHandle( ) != "
                    "mRenderResource.GetDeviceHandle( ) )");
    if (!Aligned(mFilterLutGPU, 4))
        return fail("mFilterLutGPU is misaligned");
    if (mFilterLutGPU.GetBufferLinePitch() < row_bytes)
        return fail("mFilterLutGPU.GetBufferLinePitch( ) < ( sizeof(float) * mParams.mTaps )");
    if (static_cast<float>(mFilterLutGPU.GetBufferLines()) < mParams.mPhases + 1.0f)
        return fail("mFilterLutGPU.GetBufferLines < ( mParams.mPhases + 1u )");
    return StatusSuccess;
}

// Issues the table upload and then the pass on the same CUDA stream. A stream runs its work in the
// order issued, so the coefficients arrive before the pass reads them; using two streams would
// need explicit synchronisation. The method does not itself wait for the stream, so true means
// that both calls reported success.
bool RenderAlgorithmGPUScaler::Render(const DataTypes::Area& rProcessingArea) const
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
    const cudaStream_t stream = GetRenderResourceGPU().GetDeviceContextGPU().GetStream();
    // The copy width must not exceed either pitch, or cudaMemcpy2DAsync rejects it. A host pitch
    // of 32 and a device pitch of 512 give 32 bytes per row. The smaller value still covers the
    // coefficients, as both pitches were checked against mTaps floats.
    const std::uint64_t width = std::min(mFilterLutGPU.GetBufferLinePitch(), mpFilterLutCPU->GetBufferLinePitch());
    const std::uint64_t rows = std::min(mFilterLutGPU.GetBufferLines(), mpFilterLutCPU->GetBufferLines());
    // The upload is repeated on each call, so an output rendered in several areas copies the table
    // several times. The host table has to stay alive and unchanged until the copy has been
    // carried out.
    if (cudaMemcpy2DAsync(mFilterLutGPU.GetDataAddress(), mFilterLutGPU.GetBufferLinePitch(),
                          mpFilterLutCPU->GetDataAddress(), mpFilterLutCPU->GetBufferLinePitch(), width, rows,
                          cudaMemcpyHostToDevice, stream) != cudaSuccess) {
        PCF_FAILED("mFilterLutCPU copy to mFilterLutGPU failed");
        return false;
    }
    if (qemcuda_scaler_processing_step(static_cast<const ScalerPixel*>(mpSourceBuffer->GetDataAddress()),
                                       mpSourceBuffer->GetBufferLinePitch() / 16,
                                       static_cast<ScalerPixel*>(mpDestBuffer->GetDataAddress()),
                                       mpDestBuffer->GetBufferLinePitch() / 16,
                                       static_cast<const float*>(mFilterLutGPU.GetDataAddress()),
                                       mFilterLutGPU.GetBufferLinePitch() / 4, rProcessingArea, mParams,
                                       stream) != cudaSuccess) {
        PCF_FAILED("qemcuda_scaler_processing_step() call failed");
        return false;
    }
    return true;
}

}  // namespace Scaler

namespace {

// value & (value - 1) clears the lowest set bit: 64 & 63 is 0, while 96 & 95 leaves 64. Zero has
// no bit to clear and would pass without its own test.
bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Reports a conflict only when both formats are in field mode with different orders. If either one
// is in another mode the result is false, whatever the orders say.
bool FieldDominanceDiffers(const ImageFormat& rA, const ImageFormat& rB)
{
    return rA.GetFieldType().mFieldMode == ImageFormats::ModeFields &&
           rB.GetFieldType().mFieldMode == ImageFormats::ModeFields &&
           rA.GetFieldType().mFieldOrder != rB.GetFieldType().mFieldOrder;
}

bool DeviceMatches(const BufferData& rBuffer, const RenderResource& rResource)
{
    const DeviceHandle* p_handle = rBuffer.GetDeviceHandle();
    return p_handle && p_handle->GetDeviceType() == rResource.GetDeviceHandle().GetDeviceType() &&
           p_handle->IsEqual(rResource.GetDeviceHandle());
}

}  // namespace

OperationParametersScaler::OperationParametersScaler(double scaleX, double scaleY, double panX, double panY,
                                                     bool flipHorizontal, bool flipVertical, double rotationAngle,
                                                     std::uint32_t filterTaps, std::uint32_t filterPhases,
                                                     double aperture, std::int32_t filterFunction,
                                                     std::int32_t filterWindow, std::int32_t scalerFitMode,
                                                     std::int32_t filterBoundaryMode, std::int32_t filterLimitingMode,
                                                     std::int32_t filterMode, bool useActiveArea)
    : mScaleX(scaleX), mScaleY(scaleY), mPanX(panX), mPanY(panY), mbFlipHorizontal(flipHorizontal),
      mbFlipVertical(flipVertical), mRotationAngle(rotationAngle), mFilterTaps(filterTaps),
      mFilterPhases(filterPhases), mAperture(aperture), mFilterFunction(filterFunction), mFilterWindow(filterWindow),
      mScalerFitMode(scalerFitMode), mFilterBoundaryMode(filterBoundaryMode), mFilterLimitingMode(filterLimitingMode),
      mFilterMode(filterMode), mbUseActiveArea(useActiveArea)
{
}

// Checks the settings one by one and without logging; callers log the failure. The table size in
// SetupScalerFilter is computed from the taps and phases that are limited here.
bool OperationParametersScaler::IsValid() const
{
    // Comparisons written so that a NaN fails its rule.
    if (!(mScaleX > 0.0) || !(mScaleY > 0.0))
        return false;
    // The limits themselves are allowed: -360 and 360 pass, 360.5 fails.
    if (!(mRotationAngle <= 360.0 && mRotationAngle >= -360.0))
        return false;
    // The count must be even and at least 2, so 5 taps fail.
    if (mFilterTaps > Scaler::FilterMaxTaps || mFilterTaps < 2 || mFilterTaps % 2 != 0)
        return false;
    if (mFilterPhases > Scaler::FilterMaxPhases || mFilterPhases < Scaler::FilterMinPhases ||
        !IsPowerOfTwo(mFilterPhases))
        return false;
    if (!(mAperture >= -1.0 && mAperture <= 1.0))
        return false;
    if (mFilterFunction == Scaler::FilterFunctionUnknown)
        return false;
    // The conditional yields the reason to reject. A sinc filter must name a window, and another
    // function must leave it unknown, so setting a window for a non-sinc function fails just as
    // omitting it for sinc does.
    if (mFilterFunction == Scaler::FilterFunctionSinc ? mFilterWindow == Scaler::FilterWindowUnknown
                                                      : mFilterWindow != Scaler::FilterWindowUnknown)
        return false;
    return mScalerFitMode != Scaler::ScalerFitModeUnknown && mFilterBoundaryMode != Scaler::FilterBoundaryUnknown &&
           mFilterLimitingMode != Scaler::FilterLimitUnknown && mFilterMode != Scaler::FilterModeUnknown;
}

std::unique_ptr<OperationParameters> OperationParametersScaler::Clone() const
{
    return std::make_unique<OperationParametersScaler>(*this);
}

// dynamic_cast gives null for another operation type, which ends the comparison before a field is
// read. Floating-point settings are compared exactly, so 0.1 + 0.2 and 0.3 count as different. The
// selected device type is not compared.
bool OperationParametersScaler::IsEqual(const OperationParameters& rOther) const
{
    const auto* p = dynamic_cast<const OperationParametersScaler*>(&rOther);
    return p && mScaleX == p->mScaleX && mScaleY == p->mScaleY && mPanX == p->mPanX && mPanY == p->mPanY &&
           mbFlipHorizontal == p->mbFlipHorizontal && mbFlipVertical == p->mbFlipVertical &&
           mRotationAngle == p->mRotationAngle && mFilterTaps == p->mFilterTaps &&
           mFilterPhases == p->mFilterPhases && mAperture == p->mAperture && mFilterFunction == p->mFilterFunction &&
           mFilterWindow == p->mFilterWindow && mScalerFitMode == p->mScalerFitMode &&
           mFilterBoundaryMode == p->mFilterBoundaryMode && mFilterLimitingMode == p->mFilterLimitingMode &&
           mFilterMode == p->mFilterMode && mbUseActiveArea == p->mbUseActiveArea;
}

// Replaces the caller's list instead of extending it. If an append throws, the list is emptied
// again, so the caller gets the complete set or nothing.
bool OperationParametersScaler::GetSupportedDevices(std::vector<int>& rDeviceTypeVector) const
{
    rDeviceTypeVector.clear();
    try {
        rDeviceTypeVector.push_back(Resource::DeviceCPU);
        rDeviceTypeVector.push_back(Resource::DeviceGPU);
        rDeviceTypeVector.push_back(Resource::DeviceQEMHW);
    } catch (...) {
        PCF_FAILED("rDeviceTypeVector.push_back( ) call failed");
        rDeviceTypeVector.clear();
        return false;
    }
    return true;
}

// Derives the source and sink formats the scaler will work with on the selected device, then
// checks the derived formats before reporting success. The caller may use the two results only if
// this returns true.
bool OperationParametersScaler::GetImageParameters(const std::vector<ImageParameters>& rSrcParametersList,
                                                   const std::optional<ImageParameters>& rSinkParameters,
                                                   const ImageParameters& rWorkingFormat,
                                                   std::vector<ImageParameters>& rSrcParametersResultList,
                                                   ImageParameters& rSinkParametersResult) const
{
    // Each failure goes through here, so a half-filled result from the setup calls does not reach
    // the caller: the source list is emptied and the sink is reset to a default.
    const auto fail = [&](const char* text) {
        PCF_FAILED(text);
        rSrcParametersResultList.clear();
        rSinkParametersResult = ImageParameters();
        return false;
    };
    if (!IsValid())
        return fail("!IsValid( )");
    if (rSrcParametersList.empty())
        return fail("rSrcParametersList.empty( )");
    if (rSrcParametersList.size() != GetNumberOfRequiredSources())
        return fail("rSrcParametersList.size() != GetNumberOfRequiredSources( )");
    if (!rSrcParametersList.front().IsValid())
        return fail("!rSrcParametersList.front().IsValid( )");
    if (!rWorkingFormat.IsValid())
        return fail("!rWorkingFormat.IsValid( )");
    // The choice between board and software formats depends on the device type, so SetDeviceType
    // has to be called first.
    if (mDeviceType == Resource::DeviceUnknown)
        return fail("Currently selected device is invalid for ImageParameters Creation - call SetDeviceType( ) first");
    const bool board = mDeviceType == Resource::DeviceQEMHW;
    if (board) {
        if (!SetupImageParametersQemHw(rSrcParametersList, rSinkParameters, rWorkingFormat, rSrcParametersResultList,
                                       rSinkParametersResult))
            return fail("OperationParameters::SetupImageParametersQemHw( ... ) call failed");
    } else if (!SetupImageParametersQemSw(rSrcParametersList, rSinkParameters, rWorkingFormat,
                                          rSrcParametersResultList, rSinkParametersResult)) {
        return fail("OperationParameters::SetupImageParametersQemSw( ... ) call failed");
    }
    // The count is tested before front() is used, because calling front() on an empty vector is
    // undefined.
    if (rSrcParametersResultList.size() != GetNumberOfRequiredSources())
        return fail("rSrcParametersResultList.size( ) != GetNumberOfRequiredSources( )");
    if (!rSrcParametersResultList.front().IsValid())
        return fail("!rSrcParametersResultList.front( ).IsValid( )");
    if (!rSinkParametersResult.IsValid())
        return fail("!rSinkParametersResult.IsValid( )");
    // The software passes neither swap the field order nor reorient the image, so such requests
    // are refused here. IsValidInternal repeats these rules on the real buffers. For the board
    // they are not applied.
    if (!board) {
        const ImageFormat& source = rSrcParametersResultList.front().GetImageFormat();
        const ImageFormat& sink = rSinkParametersResult.GetImageFormat();
        if (FieldDominanceDiffers(source, sink))
            return fail("Field dominance conversion is not supported by the software based operation");
        if (source.GetOrientation() != ImageFormats::ImageOrientation())
            return fail(" rSrcParametersResultList.front( ).GetImageFormat( ).GetOrientation( ) != "
                        "ImageFormats::ImageOrientation( )");
        if (sink.GetOrientation() != ImageFormats::ImageOrientation())
            return fail("rSinkParametersResult.GetImageParameters( ).GetImageFormat( ).GetOrientation( ) != "
                        "ImageFormats::ImageOrientation( )");
    }
    return true;
}

// The board path wraps this scaler in a board process with a single source and lets that create
// the operation; the other devices get a RenderOperationScaler. The data set and the working
// format are used on the board path only. A null result means that the board path failed.
std::unique_ptr<RenderOperation> OperationParametersScaler::CreateRenderOperation(
    const RenderResource& rRenderResource, std::vector<std::shared_ptr<BufferContext>> sourceContexts,
    std::shared_ptr<BufferContext> destContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
    const ImageParameters& rWorkingFormat) const
{
    std::unique_ptr<RenderOperation> result;
    if (mDeviceType == Resource::DeviceQEMHW) {
        OperationParametersQEMHWProcess qemhw_parameters;
        // The scaler becomes input 0 of the board process. The combined parameters are checked
        // afterwards, as the append alone does not show that they are complete.
        if (!qemhw_parameters.AppendOperationParametersInput(*this, 0)) {
            PCF_FAILED("!qemhw_parameters.AppendOperationParametersInput( *this )");
        } else if (!qemhw_parameters.IsValid()) {
            PCF_FAILED("!qemhw_parameters.IsValid( )");
        } else {
            result = qemhw_parameters.CreateRenderOperation(rRenderResource, sourceContexts, destContext, rpDataSet,
                                                            rWorkingFormat);
        }
    } else {
        result = std::make_unique<RenderOperationScaler>(rRenderResource, sourceContexts, destContext, *this);
    }
    // The contexts were taken by value, so this drops only the references held by this call. It
    // has to follow the creation above, which still reads them.
    sourceContexts.clear();
    destContext.reset();
    return result;
}

// Takes image 0 of the first source context and of the destination context. Missing contexts are
// tolerated here: the image pointers stay null and IsValidInternal rejects them later.
RenderOperationScaler::RenderOperationScaler(const RenderResource& rRenderResource,
                                             const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                                             const std::shared_ptr<BufferContext>& rDestContext,
                                             const OperationParametersScaler& rParameters)
    : RenderOperation(rRenderResource, rSourceContexts, rDestContext), mOperationParameters(rParameters)
{
    if (!mSourceContexts.empty() && mSourceContexts.front())
        mpBufferImageSrc = mSourceContexts.front()->GetBufferImage(0);
    if (mDestContext)
        mpBufferImageDst = mDestContext->GetBufferImage(0);
    // Has to stay last. The setup methods below go through IsValidInternal, which reads both image
    // pointers and mOperationParameters.
    SetupRenderOperationBase();
}

// The image references are released explicitly, ahead of the base class that was given the
// contexts they came from.
RenderOperationScaler::~RenderOperationScaler()
{
    mpBufferImageDst.reset();
    mpBufferImageSrc.reset();
}

DataFormat RenderOperationScaler::GetSupportedDataFormat() { return DataFormat::CreateDataFormatWorkingFloat(); }

// The common gate of the setup methods below. Pointers are tested before they are followed, so the
// order matters: the resource first, then each image, its memory buffer and its device handle, and
// only then the formats of both images.
bool RenderOperationScaler::IsValidInternal() const
{
    const auto fail = [](const char* text) {
        PCF_FAILED(text);
        return false;
    };
    if (!mpRenderResource || !mpRenderResource->IsConsistent())
        return fail("!mpRenderResource || !mpRenderResource->IsValid( )");
    if (!mOperationParameters.IsValid())
        return fail("!mOperationParameters.IsValid( )");
    if (mSourceContexts.size() != 1u)
        return fail("mSourceContexts.size( ) != 1u");
    if (!(mpBufferImageSrc && mpBufferImageSrc->IsValid()))
        return fail("!( mpBufferImageSrc.get( ) && mpBufferImageSrc->IsValid( ) )");
    if (!(mpBufferImageSrc->GetMemoryBuffer() && mpBufferImageSrc->GetMemoryBuffer()->GetDeviceHandle()))
        return fail("!( mpBufferImageSrc->GetMemoryBuffer( ) && mpBufferImageSrc->GetMemoryBuffer( )->GetDeviceHandle( "
                    ") )");
    // Both images must lie on the resource's own device, because the passes access them in place
    // and do not copy them over first.
    if (!DeviceMatches(*mpBufferImageSrc->GetMemoryBuffer(), *mpRenderResource))
        return fail("mpBufferImageSrc is incompatible to used RenderResource");
    if (!(mpBufferImageDst && mpBufferImageDst->IsValid()))
        return fail("!( mpBufferImageDst.get( ) && mpBufferImageDst->IsValid( ) )");
    if (!(mpBufferImageDst->GetMemoryBuffer() && mpBufferImageDst->GetMemoryBuffer()->GetDeviceHandle()))
        return fail("!( mpBufferImageDst->GetMemoryBuffer( ) && mpBufferImageDst->GetMemoryBuffer( )->GetDeviceHandle( "
                    ") )");
    if (!DeviceMatches(*mpBufferImageDst->GetMemoryBuffer(), *mpRenderResource))
        return fail("mpBufferImageDst is incompatible to used RenderResource");
    const ImageParameters& src = mpBufferImageSrc->GetImageParameters();
    const ImageParameters& dst = mpBufferImageDst->GetImageParameters();
    // The passes scale but do not convert colours, so both encodings must match. Together with the
    // next test this also fixes the source's data format, although only the destination's is
    // compared.
    if (src.GetColorEncoding() != dst.GetColorEncoding())
        return fail("mpBufferImageSrc->GetImageParameters( ).GetColorEncoding( ) != "
                    "mpBufferImageDst->GetImageParameters( ).GetColorEncoding( )");
    if (dst.GetColorEncoding().GetDataFormat() != GetSupportedDataFormat())
        return fail("mpBufferImageDst->GetImageParameters( ).GetColorEncoding( ).GetDataFormat( ) != "
                    "RenderOperationScaler::GetSupportedDataFormat( )");
    if (FieldDominanceDiffers(src.GetImageFormat(), dst.GetImageFormat()))
        return fail("Can't convert the field dominance.");
    if (src.GetImageFormat().GetOrientation() != ImageFormats::ImageOrientation())
        return fail("mpBufferImageSrc->GetImageParameters().GetImageFormat().GetOrientation() != "
                    "ImageFormats::ImageOrientation()");
    if (dst.GetImageFormat().GetOrientation() != ImageFormats::ImageOrientation())
        return fail("mpBufferImageDst->GetImageParameters( ).GetImageFormat( ).GetOrientation( ) != "
                    "ImageFormats::ImageOrientation( )");
    return true;
}

// Builds the parameters of one pass. Both steps get the same full source and destination formats
// and the same settings; only the step code differs, and the constructor of the parameter class
// derives the sizes of that pass from it.
ErrorStatus RenderOperationScaler::SetupScalerParameters(std::int32_t step,
                                                         Scaler::ProcessingParametersScalerQEMSW& rProcessingParams) const
{
    if (!IsValidInternal()) {
        PCF_FAILED("!IsValidInternal( )");
        return StatusError;
    }
    if (step == Scaler::ScalerStepUnknown) {
        PCF_FAILED("step == Scaler::ScalerStepUnknown");
        return StatusError;
    }
    const ImageFormat& src = mpBufferImageSrc->GetImageParameters().GetImageFormat();
    const ImageParameters& dst_parameters = mpBufferImageDst->GetImageParameters();
    const ImageFormat& dst = dst_parameters.GetImageFormat();
    const OperationParametersScaler& o = mOperationParameters;
    rProcessingParams = Scaler::ProcessingParametersScalerQEMSW(
        step, src.GetXSize(), src.GetYSize(), src.GetActiveArea(), dst.GetXSize(), dst.GetYSize(),
        dst.GetActiveArea(), src.GetPixelAspectRatio(), dst.GetPixelAspectRatio(),
        dst_parameters.GetColorEncoding().GetDefaultPixel(), dst.GetFieldType().mFieldMode, o.GetScaleX(),
        o.GetScaleY(), o.GetPanX(), o.GetPanY(), o.GetFlipHorizontal(), o.GetFlipVertical(), o.GetRotationAngle(),
        o.GetFilterTaps(), o.GetFilterPhases(), o.GetScalerFitMode(), o.GetFilterBoundaryMode(),
        o.GetFilterLimitingMode(), o.GetUseActiveArea());
    // Settings that are valid alone can still give an unusable pass with these image sizes, so the
    // derived set is checked again. On this failure rProcessingParams keeps the rejected values,
    // and callers must go by the status.
    if (!rProcessingParams.IsValid()) {
        PCF_FAILED("!rProcessingParams.IsValid( )");
        return StatusError;
    }
    return StatusSuccess;
}

// Allocates and fills the coefficient table of one pass, with one row per phase plus one and one
// float per tap. For 8 taps and 64 phases that is 65 rows of at least 32 bytes. The memory belongs
// to the given CPU handle, since the coefficients are written through a plain pointer.
ErrorStatus RenderOperationScaler::SetupScalerFilter(std::int32_t step, double scale, bool flip,
                                                     const DeviceHandle& rDeviceHandleCPU,
                                                     BufferDataQemMemory& rFilterLut) const
{
    // Clears the output first, so an early return cannot leave an older table in it.
    rFilterLut = BufferDataQemMemory();
    if (!IsValidInternal()) {
        PCF_FAILED("!IsValidInternal( )");
        return StatusError;
    }
    if (step == Scaler::ScalerStepUnknown) {
        PCF_FAILED("step == Scaler::ScalerStepUnknown");
        return StatusError;
    }
    const std::uint64_t taps = mOperationParameters.GetFilterTaps();
    const std::uint64_t phases = mOperationParameters.GetFilterPhases();
    const ErrorStatus allocated = BufferMemory::AllocateMemory(rFilterLut, rDeviceHandleCPU, sizeof(float) * taps,
                                                               phases + 1, 1);
    if (allocated != StatusSuccess)
        return allocated;
    // From here on memory has been allocated, so a failure also resets the table; a table with
    // missing or partial coefficients is not handed out.
    const auto fail = [&](const char* text) {
        PCF_FAILED(text);
        rFilterLut = BufferDataQemMemory();
        return StatusError;
    };
    if (!rFilterLut.IsValid())
        return fail("!rFilterLut.IsValid( )");
    if (!rFilterLut.GetBufferPointer())
        return fail("!rFilterLut.GetBufferPointer( )");
    if (rFilterLut.GetBufferLinePitch() < sizeof(float) * taps)
        return fail("rFilterLut.GetBufferLinePitch( ) < ( sizeof(float) * mOperationParameters.GetFilterTaps( ) )");
    if (rFilterLut.GetBufferLines() < phases + 1)
        return fail("rFilterLut.GetBufferLines < ( mOperationParameters.GetFilterPhases( ) + 1u )");
    // The source flip is the first pass's business only.
    const bool step_flip = step == Scaler::ScalerStep1 ? flip : false;
    // The aperture applies to a pass if the mode is FilterModeBoth or equals the step code,
    // otherwise 0.0 is used. Because mode and step are compared directly, the codes for
    // single-pass modes must keep the same values as the step codes.
    const std::int32_t mode = mOperationParameters.GetFilterMode();
    const double aperture =
        (mode == Scaler::FilterModeBoth || mode == step) ? mOperationParameters.GetAperture() : 0.0;
    // The real pitch and line count of the buffer are passed along, since the allocated rows can
    // be wider than the coefficients they hold.
    if (!Scaler::ParameterCreationUtilsScaler::CreateFilterCoefficients(
            static_cast<float*>(rFilterLut.GetDataAddress()), rFilterLut.GetBufferLinePitch(),
            rFilterLut.GetBufferLines(), step_flip, taps, phases, aperture, scale,
            mOperationParameters.GetFilterFunction(), mOperationParameters.GetFilterWindow()))
        return fail("ParameterCreationUtilsScaler::CreateFilterCoefficients() call failed");
    return StatusSuccess;
}

// Prepares both passes: first the two parameter sets, then the two tables. The order is needed
// because the scale and the flip for the tables are read from step 1's finished parameters. The
// first failing status is returned, and the outputs are complete only on success.
ErrorStatus RenderOperationScaler::SetupScalerGeneral(const DeviceHandle& rDeviceHandleCPU,
                                                      Scaler::ProcessingParametersScalerQEMSW& rParamsStep1,
                                                      Scaler::ProcessingParametersScalerQEMSW& rParamsStep2,
                                                      BufferDataQemMemory& rFilterLutHorizontal,
                                                      BufferDataQemMemory& rFilterLutVertical) const
{
    if (!IsValidInternal()) {
        PCF_FAILED("!IsValidInternal( )");
        return StatusError;
    }
    ErrorStatus result = SetupScalerParameters(Scaler::ScalerStep1, rParamsStep1);
    if (result != StatusSuccess) {
        PCF_FAILED("ErrorStatus::StatusSuccess != SetupScalerParameters( Scaler::ScalerStep1 , rParamsStep1 )");
        return result;
    }
    if (!rParamsStep1.IsValid()) {
        PCF_FAILED("!rParamsStep1.IsValid( )");
        return StatusError;
    }
    result = SetupScalerParameters(Scaler::ScalerStep2, rParamsStep2);
    if (result != StatusSuccess) {
        PCF_FAILED("ErrorStatus::StatusSuccess != SetupScalerParameters( Scaler::ScalerStep2 , rParamsStep2 )");
        return result;
    }
    if (!rParamsStep2.IsValid()) {
        PCF_FAILED("!rParamsStep2.IsValid( )");
        return StatusError;
    }
    // Both tables are designed for step 1's scale.
    const double scale = 1.0 / static_cast<double>(rParamsStep1.mScale.x);
    result = SetupScalerFilter(Scaler::ScalerStep1, scale, rParamsStep1.mbFilterFlip != 0, rDeviceHandleCPU,
                               rFilterLutHorizontal);
    if (result != StatusSuccess) {
        PCF_FAILED("ErrorStatus::StatusSuccess != SetupScalerFilter( Scaler::ScalerStep1 , 1.0 / "
                   "static_cast<double>( rParamsStep1.mScale.x ) , static_cast<bool>( rParamsStep1.mbFilterFlip ) , "
                   "rDeviceHandleCPU , rFilterLutHorizontal )");
        return result;
    }
    if (!rFilterLutHorizontal.IsValid()) {
        PCF_FAILED("!rFilterLutHorizontal.IsValid( )");
        return StatusError;
    }
    result = SetupScalerFilter(Scaler::ScalerStep2, scale, false, rDeviceHandleCPU, rFilterLutVertical);
    if (result != StatusSuccess) {
        PCF_FAILED("ErrorStatus::StatusSuccess != SetupScalerFilter( Scaler::ScalerStep2 , 1.0 / "
                   "static_cast<double>( rParamsStep1.mScale.x ) , false , rDeviceHandleCPU , rFilterLutVertical )");
        return result;
    }
    if (!rFilterLutVertical.IsValid()) {
        PCF_FAILED("!rFilterLutVertical.IsValid( )");
        return StatusError;
    }
    return StatusSuccess;
}

namespace {

// The two passes joined by an intermediate buffer on the resource's device;
// Pass is the CPU or the GPU algorithm. On failure the list stays empty and
// closing is logged.
template <typename Pass, typename Resource>
ErrorStatus SetupPasses(const RenderOperationScaler& rOperation, const Resource& rResource,
                        const DeviceHandle& rTableDevice, const BufferImage* pSource, const BufferImage* pDest,
                        const char* intermediateFailure,
                        std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms)
{
    // Starts from an empty list, so passes from an earlier setup cannot mix with the new ones.
    rRenderAlgorithms.clear();
    Scaler::ProcessingParametersScalerQEMSW params_step1;
    Scaler::ProcessingParametersScalerQEMSW params_step2;
    BufferDataQemMemory filter_horizontal;
    BufferDataQemMemory filter_vertical;
    ErrorStatus result =
        rOperation.SetupScalerGeneral(rTableDevice, params_step1, params_step2, filter_horizontal, filter_vertical);
    if (result != StatusSuccess) {
        PCF_FAILED("ErrorStatus::StatusSuccess != SetupScalerGeneral( )");
        return result;
    }
    BufferDataQemMemory intermediate;
    // Sized by step 1's output and kept in the destination's data format, which IsValidInternal
    // has limited to the working float format. It lies on the rendering device because step 1
    // writes it and step 2 reads it there.
    result = BufferMemory::AllocateMemory(intermediate, rResource.GetDeviceHandle(),
                                          pDest->GetImageParameters().GetColorEncoding().GetDataFormat(),
                                          static_cast<std::uint64_t>(params_step1.mOutputSizeX),
                                          static_cast<std::uint64_t>(params_step1.mOutputSizeY), 1, 0);
    if (result != StatusSuccess) {
        if (intermediateFailure)
            PCF_FAILED(intermediateFailure);
        return result;
    }
    std::shared_ptr<Pass> p_algorithm_step1;
    std::shared_ptr<Pass> p_algorithm_step2;
    try {
        // Step 1 reads the image and writes the intermediate buffer. An exception, such as a
        // failed allocation, is swallowed and leaves the pointer null, which the next test turns
        // into StatusError.
        p_algorithm_step1 = std::make_shared<Pass>(rResource, pSource->GetMemoryBuffer(), &intermediate,
                                                   filter_horizontal, params_step1);
    } catch (...) {
    }
    if (!p_algorithm_step1.get()) {
        PCF_FAILED("!p_algorithm_step1.get( )");
        return StatusError;
    }
    // A constructor cannot return a status, so a pass with unusable buffers still exists as an
    // object. Its stored status has to be read before it is accepted.
    if ((result = p_algorithm_step1->GetErrorStatus()) != StatusSuccess) {
        PCF_FAILED("ErrorStatus::StatusSuccess != ( result = p_algorithm_step1->GetErrorStatus( ) )");
        return result;
    }
    try {
        // Step 2 reads the buffer that step 1 writes, so both must be given the same intermediate
        // object; a second allocation would break the link between them.
        p_algorithm_step2 = std::make_shared<Pass>(rResource, &intermediate, pDest->GetMemoryBuffer(),
                                                   filter_vertical, params_step2);
    } catch (...) {
    }
    if (!p_algorithm_step2.get()) {
        PCF_FAILED("!p_algorithm_step2.get( )");
        return StatusError;
    }
    if ((result = p_algorithm_step2->GetErrorStatus()) != StatusSuccess) {
        PCF_FAILED("ErrorStatus::StatusSuccess != ( result = p_algorithm_step2->GetErrorStatus( ) )");
        return result;
    }
    try {
        // The list order is the processing order: step 2 needs the finished output of step 1.
        rRenderAlgorithms.push_back(p_algorithm_step1);
        rRenderAlgorithms.push_back(p_algorithm_step2);
    } catch (...) {
        // If the second append throws, step 1 is already in the list. Both callers clear the list
        // on any status other than StatusSuccess.
        PCF_FAILED("Failed to append RenderAlgorithms");
        return StatusError;
    }
    return StatusSuccess;
}

}  // namespace

// The tables are allocated on the resource's own CPU handle, because the CPU pass requires its
// table on the device it renders with.
ErrorStatus RenderOperationScaler::SetupRenderAlgorithmsCPU(
    const RenderResourceCPU& rRenderResourceCPU, std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms)
{
    // Starts as an error, so the branches that only log still end in the shared cleanup below.
    ErrorStatus result = StatusError;
    if (!IsValidInternal()) {
        PCF_FAILED("!IsValidInternal( )");
    } else if (!rRenderResourceCPU.IsConsistent()) {
        PCF_FAILED("!rRenderResourceCPU.IsValid( )");
    } else if (!mpBufferImageSrc->GetMemoryBuffer()) {
        PCF_FAILED("!p_source_buffer");
    } else if (!mpBufferImageDst->GetMemoryBuffer()) {
        PCF_FAILED("!p_dest_buffer");
    } else {
        result = SetupPasses<Scaler::RenderAlgorithmCPUScaler>(*this, rRenderResourceCPU,
                                                               rRenderResourceCPU.GetDeviceHandle(),
                                                               mpBufferImageSrc.get(), mpBufferImageDst.get(),
                                                               nullptr, rRenderAlgorithms);
    }
    if (result != StatusSuccess) {
        PCF_FAILED("SetupRenderAlgorithmsCPU( ) failed");
        rRenderAlgorithms.clear();
    }
    return result;
}

// Differs from the CPU setup in where the tables live: they are built on a separate CPU handle, as
// the GPU pass insists on a host table and uploads it itself. Image and intermediate buffers stay
// on the GPU.
ErrorStatus RenderOperationScaler::SetupRenderAlgorithmsGPU(
    const RenderResourceGPU& rRenderResourceGPU, std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms)
{
    ErrorStatus result = StatusError;
    const DeviceHandleCPU device_cpu(-1);
    if (!IsValidInternal()) {
        PCF_FAILED("!IsValidInternal( )");
    } else if (!rRenderResourceGPU.IsConsistent()) {
        PCF_FAILED("!rRenderResourceGPU.IsValid( )");
    } else if (!mpBufferImageSrc->GetMemoryBuffer()) {
        PCF_FAILED("!p_source_buffer");
    } else if (!mpBufferImageDst->GetMemoryBuffer()) {
        PCF_FAILED("!p_dest_buffer");
    } else if (!device_cpu.IsValid()) {
        PCF_FAILED("!device_cpu.IsValid( )");
    } else {
        result = SetupPasses<Scaler::RenderAlgorithmGPUScaler>(
            *this, rRenderResourceGPU, device_cpu, mpBufferImageSrc.get(), mpBufferImageDst.get(),
            "BufferMemory::AllocateMemory() call for mTempBufferData failed", rRenderAlgorithms);
    }
    // A caller finds either both passes in the list or none, whichever step failed.
    if (result != StatusSuccess) {
        PCF_FAILED("SetupRenderAlgorithmsGPU( ) failed");
        rRenderAlgorithms.clear();
    }
    return result;
}

}  // namespace ProcessingCoreFramework

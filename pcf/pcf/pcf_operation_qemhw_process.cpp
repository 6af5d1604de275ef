#include "pcf/pcf/pcf_operation_qemhw_process.h"

#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_operation_cc_custom.h"
#include "pcf/pcf/pcf_operation_cc_lut3d.h"
#include "pcf/pcf/pcf_operation_cc_primary.h"
#include "pcf/pcf/pcf_operation_scaler.h"

#include <typeinfo>

namespace ProcessingCoreFramework {

namespace {

bool IsInputKind(const OperationParameters& rParameters)
{
    return dynamic_cast<const OperationParametersScaler*>(&rParameters) != nullptr ||
           dynamic_cast<const OperationParametersCCPrimary*>(&rParameters) != nullptr ||
           dynamic_cast<const OperationParametersCCCustom*>(&rParameters) != nullptr;
}

bool IsOutputKind(const OperationParameters& rParameters)
{
    return dynamic_cast<const OperationParametersMixer*>(&rParameters) != nullptr ||
           dynamic_cast<const OperationParametersCCLut3d*>(&rParameters) != nullptr;
}

bool HoldsKind(const std::vector<std::unique_ptr<OperationParameters>>& rList, const OperationParameters& rParameters)
{
    for (const auto& p_held : rList)
        if (p_held && typeid(*p_held) == typeid(rParameters))
            return true;
    return false;
}

std::vector<std::unique_ptr<OperationParameters>> CloneList(
    const std::vector<std::unique_ptr<OperationParameters>>& rList)
{
    std::vector<std::unique_ptr<OperationParameters>> copy;
    copy.reserve(rList.size());
    for (const auto& p_held : rList)
        copy.push_back(p_held ? p_held->Clone() : nullptr);
    return copy;
}

bool EqualLists(const std::vector<std::unique_ptr<OperationParameters>>& rA,
                const std::vector<std::unique_ptr<OperationParameters>>& rB)
{
    if (rA.size() != rB.size())
        return false;
    for (std::size_t index = 0; index < rA.size(); ++index)
        if (!rA[index] || !rB[index] || !rA[index]->IsEqual(*rB[index]))
            return false;
    return true;
}

// Appends a clone after the common refusals; the caller checked the kind.
bool AppendClone(std::vector<std::unique_ptr<OperationParameters>>& rList, const OperationParameters& rParameters)
{
    if (HoldsKind(rList, rParameters)) {
        PCF_FAILED("The parameters for the given type are already set");
        return false;
    }
    std::unique_ptr<OperationParameters> p_clone;
    try {
        p_clone = rParameters.Clone();
        if (p_clone) {
            rList.push_back(std::move(p_clone));
            return true;
        }
    } catch (...) {
    }
    PCF_FAILED("!rOperationParamters.Clone( )");
    return false;
}

}  // namespace

OperationParametersQEMHWProcess::OperationParametersQEMHWProcess()
{
    mFallbackDeviceType = Resource::DeviceQEMHW;
    mDeviceType = Resource::DeviceQEMHW;
}

OperationParametersQEMHWProcess::OperationParametersQEMHWProcess(const OperationParametersQEMHWProcess& rOther)
    : OperationParameters(rOther), mOutput(CloneList(rOther.mOutput))
{
    mInput[0] = CloneList(rOther.mInput[0]);
    mInput[1] = CloneList(rOther.mInput[1]);
}

OperationParametersQEMHWProcess& OperationParametersQEMHWProcess::operator=(
    const OperationParametersQEMHWProcess& rOther)
{
    if (this != &rOther) {
        OperationParameters::operator=(rOther);
        mInput[0] = CloneList(rOther.mInput[0]);
        mInput[1] = CloneList(rOther.mInput[1]);
        mOutput = CloneList(rOther.mOutput);
    }
    return *this;
}

bool OperationParametersQEMHWProcess::AppendOperationParametersInput(const OperationParameters& rOperationParamters,
                                                                     std::int32_t srcIndex)
{
    if (!rOperationParamters.IsValid()) {
        PCF_FAILED("!rOperationParamters.IsValid( )");
        return false;
    }
    if ((srcIndex < 0) || (srcIndex > 1)) {
        PCF_FAILED("( srcIndex < 0 ) || ( srcIndex > 1 )");
        return false;
    }
    std::vector<std::unique_ptr<OperationParameters>>& list = mInput[srcIndex];
    if (list.size() >= kMaxInputKinds) {
        PCF_FAILED("All input parameters are set - Additional parameters can not be added!");
        return false;
    }
    if (!IsInputKind(rOperationParamters)) {
        PCF_FAILED("Unsupported OperationParameters! - Can not be added to this OperationParametersQEMHWProcess");
        return false;
    }
    return AppendClone(list, rOperationParamters);
}

bool OperationParametersQEMHWProcess::AppendOperationParametersOutput(const OperationParameters& rOperationParamters)
{
    if (!rOperationParamters.IsValid()) {
        PCF_FAILED("!rOperationParamters.IsValid( )");
        return false;
    }
    if (mOutput.size() >= 2) {
        PCF_FAILED("All input parameters are set - Additional parameters can not be added!");
        return false;
    }
    if (!IsOutputKind(rOperationParamters)) {
        PCF_FAILED("Unsupported OperationParameters! - Can not be added to this OperationParametersQEMHWProcess");
        return false;
    }
    return AppendClone(mOutput, rOperationParamters);
}

const std::vector<std::unique_ptr<OperationParameters>>& OperationParametersQEMHWProcess::GetInputOperations(
    std::int32_t srcIndex) const
{
    return mInput[srcIndex == 1 ? 1 : 0];
}

bool OperationParametersQEMHWProcess::IsValid() const
{
    if (mInput[0].empty() && mInput[1].empty() && mOutput.empty())
        return false;
    for (const auto* p_list : {&mInput[0], &mInput[1], &mOutput})
        for (const auto& p_held : *p_list)
            if (!p_held || !p_held->IsValid())
                return false;
    return true;
}

std::unique_ptr<OperationParameters> OperationParametersQEMHWProcess::Clone() const
{
    return std::make_unique<OperationParametersQEMHWProcess>(*this);
}

std::uint32_t OperationParametersQEMHWProcess::GetNumberOfRequiredSources() const
{
    for (const auto& p_held : mOutput)
        if (dynamic_cast<const OperationParametersMixer*>(p_held.get()))
            return p_held->GetNumberOfRequiredSources();
    return mInput[1].empty() ? 1u : 2u;
}

bool OperationParametersQEMHWProcess::GetSupportedDevices(std::vector<int>& rDeviceTypeVector) const
{
    rDeviceTypeVector = {Resource::DeviceQEMHW};
    return true;
}

bool OperationParametersQEMHWProcess::IsEqual(const OperationParameters& rOther) const
{
    const auto* p_other = dynamic_cast<const OperationParametersQEMHWProcess*>(&rOther);
    return p_other && EqualLists(mInput[0], p_other->mInput[0]) && EqualLists(mInput[1], p_other->mInput[1]) &&
           EqualLists(mOutput, p_other->mOutput);
}

bool OperationParametersQEMHWProcess::GetImageParameters(const std::vector<ImageParameters>& rSrcParametersList,
                                                         const std::optional<ImageParameters>& rSinkParameters,
                                                         const ImageParameters& rWorkingFormat,
                                                         std::vector<ImageParameters>& rSrcParametersResultList,
                                                         ImageParameters& rSinkParametersResult) const
{
    const auto fail = [&](const char* text) {
        PCF_FAILED(text);
        rSrcParametersResultList.clear();
        rSinkParametersResult = ImageParameters();
        return false;
    };
    if (!IsValid())
        return fail("!IsValid( )");
    if (rSrcParametersList.size() != GetNumberOfRequiredSources())
        return fail("rSrcParametersList.size() != GetNumberOfRequiredSources( )");
    if (!SetupImageParametersQemHw(rSrcParametersList, rSinkParameters, rWorkingFormat, rSrcParametersResultList,
                                   rSinkParametersResult))
        return fail("OperationParameters::SetupImageParametersQemHw( ... ) call failed");
    return true;
}

std::unique_ptr<RenderOperation> OperationParametersQEMHWProcess::CreateRenderOperation(
    const RenderResource& rRenderResource, std::vector<std::shared_ptr<BufferContext>> sourceContexts,
    std::shared_ptr<BufferContext> destContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
    const ImageParameters& rWorkingFormat) const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return nullptr;
    }
    return std::make_unique<RenderOperationQEMHWProcess>(
        rRenderResource, sourceContexts, destContext, *this, rpDataSet,
        rWorkingFormat.GetColorEncoding().GetColorFormat().GetColorSpaceID());
}

RenderOperationQEMHWProcess::RenderOperationQEMHWProcess(
    const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
    const std::shared_ptr<BufferContext>& rDestContext, const OperationParametersQEMHWProcess& rParameters,
    const boost::shared_ptr<DataSetCEC const>& rpDataSet, const DataIDs::DataIDInteger& rColorSpaceWrk)
    : RenderOperation(rRenderResource, rSourceContexts, rDestContext), mOperationParameters(rParameters),
      mpDataSet(rpDataSet), mColorSpaceWrk(rColorSpaceWrk)
{
    SetupRenderOperationBase();
}

RenderOperationQEMHWProcess::~RenderOperationQEMHWProcess() = default;

ErrorStatus RenderOperationQEMHWProcess::SetupRenderParametersScaler(const OperationParametersScaler& rParameters,
                                                                    const ImageParameters& rSource,
                                                                    const ImageParameters& rDest,
                                                                    Scaler::ProcessingParametersScalerQEMHW& rRecord)
{
    const ImageFormat& src = rSource.GetImageFormat();
    const ImageFormat& dst = rDest.GetImageFormat();
    const Scaler::ProcessingParametersScalerQEMHW processing_params(
        src.GetXSize(), src.GetYSize(), src.GetActiveArea(), dst.GetXSize(), dst.GetYSize(), dst.GetActiveArea(),
        src.GetPixelAspectRatio(), dst.GetPixelAspectRatio(), rDest.GetColorEncoding().GetDefaultPixel(),
        rParameters.GetScaleX(), rParameters.GetScaleY(), rParameters.GetPanX(), rParameters.GetPanY(),
        rParameters.GetFlipHorizontal(), rParameters.GetFlipVertical(), rParameters.GetRotationAngle(),
        rParameters.GetFilterTaps(), rParameters.GetFilterPhases(), rParameters.GetAperture(),
        rParameters.GetFilterFunction(), rParameters.GetFilterWindow(), rParameters.GetScalerFitMode(),
        rParameters.GetFilterBoundaryMode(), rParameters.GetFilterLimitingMode(), rParameters.GetFilterMode(),
        rParameters.GetUseActiveArea());
    if (!processing_params.IsValid()) {
        PCF_FAILED("!processing_params.IsValid( )");
        return StatusError;
    }
    rRecord = processing_params;
    return StatusSuccess;
}

ErrorStatus RenderOperationQEMHWProcess::SetupRenderParametersMixer(const OperationParametersMixer& rParameters,
                                                                   Mixer::ProcessingParametersMixerQEMHW& rRecord)
{
    const Mixer::ProcessingParametersMixerQEMHW processing_params(
        rParameters.GetMixerMode(), rParameters.GetMixLevel(), rParameters.GetKeySoftness(),
        rParameters.GetNumberOfRequiredSources());
    if (!processing_params.IsValid()) {
        PCF_FAILED("!processing_params.IsValid( )");
        return StatusError;
    }
    rRecord = processing_params;
    return StatusSuccess;
}

ErrorStatus RenderOperationQEMHWProcess::SetupRenderParameters3DLut(
    const OperationParametersCCLut3d& rParameters, const DeviceHandle& rDeviceHandle,
    const boost::shared_ptr<DataSetCEC const>& rpDataSet, ColorCorrection::CCLut3d::ParametersQemHw& rRecord)
{
    const ColorCorrection::CCLut3d::Analyzer analyze(rParameters.GetInputParameters(), rDeviceHandle, rpDataSet,
                                                     DataTypes::PixelFloat(), DataTypes::Area(0, 0, 0, 0),
                                                     DataTypes::Area(0, 0, 0, 0));
    if (!analyze.IsValid()) {
        const ErrorStatus status = analyze.GetErrorStatus();
        if (status != StatusErrorBufferAllocation)
            PCF_FAILED("!analyze.IsValid( )");
        // A failed analysis never reports success.
        return status == StatusSuccess || status == StatusUnknown ? StatusError : status;
    }
    rRecord = analyze.GetParametersQemHw();
    return StatusSuccess;
}

namespace {

// The analyser's board record, or its failure: a failed analysis never
// reports success, and running out of memory is passed on unlogged.
template <typename Analyzer, typename Record>
ErrorStatus TakeBoardRecord(const Analyzer& rAnalyze, Record& rRecord)
{
    if (!rAnalyze.IsValid()) {
        const ErrorStatus status = rAnalyze.GetErrorStatus();
        if (status != StatusErrorBufferAllocation)
            PCF_FAILED("!analyze.IsValid( )");
        return status == StatusSuccess || status == StatusUnknown ? StatusError : status;
    }
    rRecord = rAnalyze.GetParametersQemHw();
    return StatusSuccess;
}

}  // namespace

ErrorStatus RenderOperationQEMHWProcess::SetupRenderParametersPCC(
    const OperationParametersCCPrimary& rParameters, const DeviceHandle& rDeviceHandle,
    const boost::shared_ptr<DataSetCEC const>& rpDataSet, const DataIDs::DataIDInteger& rColorSpaceWrk,
    ColorCorrection::CCPrimary::ParametersQemHw& rRecord)
{
    const ColorCorrection::CCPrimary::Analyzer analyze(rColorSpaceWrk, rParameters.GetInputParameters(),
                                                       rDeviceHandle, rpDataSet, DataTypes::PixelFloat(),
                                                       DataTypes::Area(0, 0, 0, 0), DataTypes::Area(0, 0, 0, 0));
    return TakeBoardRecord(analyze, rRecord);
}

ErrorStatus RenderOperationQEMHWProcess::SetupRenderParametersCCC(
    const OperationParametersCCCustom& rParameters, const DeviceHandle& rDeviceHandle,
    const boost::shared_ptr<DataSetCEC const>& rpDataSet, ColorCorrection::CCPrimary::ParametersQemHw& rRecord)
{
    const ColorCorrection::CCCustom::Analyzer analyze(rParameters.GetInputParameters(), rDeviceHandle, rpDataSet,
                                                      DataTypes::PixelFloat(), DataTypes::Area(0, 0, 0, 0),
                                                      DataTypes::Area(0, 0, 0, 0));
    return TakeBoardRecord(analyze, rRecord);
}

bool RenderOperationQEMHWProcess::IsValidInternal() const
{
    if (!mpRenderResource || !mpRenderResource->IsConsistent()) {
        PCF_FAILED("!mpRenderResource || !mpRenderResource->IsValid( )");
        return false;
    }
    if (!mOperationParameters.IsValid()) {
        PCF_FAILED("!mOperationParameters.IsValid( )");
        return false;
    }
    if (mSourceContexts.size() != mOperationParameters.GetNumberOfRequiredSources()) {
        PCF_FAILED("mSourceContexts.size( ) != mOperationParameters.GetNumberOfRequiredSources( )");
        return false;
    }
    for (const auto& p_context : mSourceContexts) {
        if (!p_context || !p_context->GetBufferImage(0)) {
            PCF_FAILED("!mSourceContexts[index] || !mSourceContexts[index]->GetBufferImage( 0 )");
            return false;
        }
    }
    if (!mDestContext || !mDestContext->GetBufferImage(0)) {
        PCF_FAILED("!mDestContext || !mDestContext->GetBufferImage( 0 )");
        return false;
    }
    return true;
}

ErrorStatus RenderOperationQEMHWProcess::SetupRenderAlgorithmsQEMHW(
    const RenderResourceQEMHW&, std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms)
{
    rRenderAlgorithms.clear();
    if (!IsValidInternal()) {
        PCF_FAILED("!IsValidInternal( )");
        return StatusError;
    }
    const ImageParameters& dest = mDestContext->GetBufferImage(0)->GetImageParameters();
    for (std::int32_t index = 0; index < 2; ++index) {
        for (const auto& p_held : mOperationParameters.GetInputOperations(index)) {
            if (const auto* p_primary = dynamic_cast<const OperationParametersCCPrimary*>(p_held.get())) {
                // The grade works in the working colour space, else in that
                // of the destination image.
                const DataIDs::DataIDInteger color_space =
                    mColorSpaceWrk.IsValid() ? mColorSpaceWrk
                                             : dest.GetColorEncoding().GetColorFormat().GetColorSpaceID();
                ColorCorrection::CCPrimary::ParametersQemHw record;
                const ErrorStatus result = SetupRenderParametersPCC(*p_primary, mpRenderResource->GetDeviceHandle(),
                                                                    mpDataSet, color_space, record);
                if (result != StatusSuccess)
                    return result;
                mColorCorrectionRecords[index].push_back(record);
                continue;
            }
            if (const auto* p_custom = dynamic_cast<const OperationParametersCCCustom*>(p_held.get())) {
                ColorCorrection::CCPrimary::ParametersQemHw record;
                const ErrorStatus result =
                    SetupRenderParametersCCC(*p_custom, mpRenderResource->GetDeviceHandle(), mpDataSet, record);
                if (result != StatusSuccess)
                    return result;
                mColorCorrectionRecords[index].push_back(record);
                continue;
            }
            const auto* p_scaler = dynamic_cast<const OperationParametersScaler*>(p_held.get());
            if (!p_scaler)
                continue;
            const std::size_t source = std::min<std::size_t>(static_cast<std::size_t>(index),
                                                             mSourceContexts.size() - 1);
            Scaler::ProcessingParametersScalerQEMHW record;
            const ErrorStatus result = SetupRenderParametersScaler(
                *p_scaler, mSourceContexts[source]->GetBufferImage(0)->GetImageParameters(), dest, record);
            if (result != StatusSuccess)
                return result;
            mScalerRecords.push_back(record);
        }
    }
    for (const auto& p_held : mOperationParameters.GetOutputOperations()) {
        if (const auto* p_lut3d = dynamic_cast<const OperationParametersCCLut3d*>(p_held.get())) {
            ColorCorrection::CCLut3d::ParametersQemHw record;
            const ErrorStatus result =
                SetupRenderParameters3DLut(*p_lut3d, mpRenderResource->GetDeviceHandle(), mpDataSet, record);
            if (result != StatusSuccess)
                return result;
            mLut3dRecords.push_back(record);
            continue;
        }
        const auto* p_mixer = dynamic_cast<const OperationParametersMixer*>(p_held.get());
        if (!p_mixer)
            continue;
        Mixer::ProcessingParametersMixerQEMHW record(0, 0.0, 0.0, 0);
        const ErrorStatus result = SetupRenderParametersMixer(*p_mixer, record);
        if (result != StatusSuccess)
            return result;
        mMixerRecords.push_back(record);
    }
    // The board's render algorithm (RenderAlgorithmQEMHWProcess) takes these
    // records together with the colour-encoding conversions into and out of
    // the board's working format, which this operation does not set up yet.
    PCF_FAILED("The board process render parameters (colour-encoding conversions into and out of the board's "
               "working format) are not set up yet - RenderOperationQEMHWProcess can not render its records");
    return StatusError;
}

}  // namespace ProcessingCoreFramework

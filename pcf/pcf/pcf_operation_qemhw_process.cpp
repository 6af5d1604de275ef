/*
 * Collects scaler, grade, mixer and 3D LUT parameters for one combined board pass and turns them
 * into a single render algorithm. Parameters are filed as clones, per source or on the output
 * side, and filing also updates how many source images the pass needs. The render operation checks
 * that count against its buffer contexts, together with the images, the data set and the working
 * format. SetupRenderAlgorithmsQEMHW then gathers the board buffers, builds one parameter record
 * from the filed parameters and hands both to the algorithm. A failing step clears what was
 * gathered and returns an error status.
 */
#include "pcf/pcf/pcf_operation_qemhw_process.h"

#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_operation_cc_custom.h"
#include "pcf/pcf/pcf_operation_cc_lut3d.h"
#include "pcf/pcf/pcf_operation_cc_primary.h"
#include "pcf/pcf/pcf_operation_qemhw.h"
#include "pcf/pcf/pcf_operation_scaler.h"

#include <typeinfo>

namespace ProcessingCoreFramework {

namespace {

// Exact types only: a class derived from one of the kinds is refused.
bool IsInputKind(const OperationParameters& rParameters)
{
    // On a reference to a polymorphic class, typeid yields the type of the object itself, so
    // parameters passed as the base class are still told apart.
    const std::type_info& type = typeid(rParameters);
    return type == typeid(OperationParametersScaler) || type == typeid(OperationParametersCCPrimary) ||
           type == typeid(OperationParametersCCCustom);
}

// Same exact-type rule for the output side. A mixer and a 3D LUT may be filed together, since
// neither HoldsKind nor IsOtherGrade matches that pair.
bool IsOutputKind(const OperationParameters& rParameters)
{
    const std::type_info& type = typeid(rParameters);
    return type == typeid(OperationParametersMixer) || type == typeid(OperationParametersCCLut3d);
}

// The two grades exclude each other on one source.
bool IsOtherGrade(const std::vector<std::unique_ptr<OperationParameters>>& rList,
                  const OperationParameters& rParameters)
{
    const std::type_info& type = typeid(rParameters);
    for (const auto& p_held : rList) {
        if (!p_held)
            continue;
        // Null slots have to be skipped first, because typeid needs a real object to look up the
        // dynamic type.
        const std::type_info& held = typeid(*p_held);
        if ((type == typeid(OperationParametersCCPrimary) && held == typeid(OperationParametersCCCustom)) ||
            (type == typeid(OperationParametersCCCustom) && held == typeid(OperationParametersCCPrimary)))
            return true;
    }
    return false;
}

// True when an object of exactly the same type is already filed. Values play no part: a second
// scaler is refused even if its settings differ.
bool HoldsKind(const std::vector<std::unique_ptr<OperationParameters>>& rList, const OperationParameters& rParameters)
{
    for (const auto& p_held : rList)
        if (p_held && typeid(*p_held) == typeid(rParameters))
            return true;
    return false;
}

// Deep copy that keeps the order and the null slots, so an index means the same entry in both
// lists. The entries are owned through unique_ptr, which is why the lists can't simply be copied.
std::vector<std::unique_ptr<OperationParameters>> CloneList(
    const std::vector<std::unique_ptr<OperationParameters>>& rList)
{
    std::vector<std::unique_ptr<OperationParameters>> copy;
    copy.reserve(rList.size());
    for (const auto& p_held : rList)
        copy.push_back(p_held ? p_held->Clone() : nullptr);
    return copy;
}

// Compares position by position, so the same parameters filed in another order count as different.
// A null slot on either side also makes the lists unequal.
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
    if (HoldsKind(rList, rParameters) || IsOtherGrade(rList, rParameters)) {
        PCF_FAILED("The parameters for the given type are already set");
        return false;
    }
    // Null from Clone, an exception from Clone and an exception from push_back all fall through to
    // the one failure line below. The list is unchanged in each of these cases, and a clone that
    // was not stored is freed by p_clone.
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

// The lists are cloned, so the copy shares no entry with its source and later filings in one don't
// show in the other. The image count is copied as it stands and not derived again from the lists.
OperationParametersQEMHWProcess::OperationParametersQEMHWProcess(const OperationParametersQEMHWProcess& rOther)
    : OperationParameters(rOther), mOutput(CloneList(rOther.mOutput)), mInputImageCount(rOther.mInputImageCount)
{
    mInput[0] = CloneList(rOther.mInput[0]);
    mInput[1] = CloneList(rOther.mInput[1]);
}

// Replaces the lists with clones, as the copy constructor does. Pointers obtained earlier from the
// getters of the assigned object dangle afterwards, because its former entries are destroyed.
OperationParametersQEMHWProcess& OperationParametersQEMHWProcess::operator=(
    const OperationParametersQEMHWProcess& rOther)
{
    if (this != &rOther) {
        OperationParameters::operator=(rOther);
        mInput[0] = CloneList(rOther.mInput[0]);
        mInput[1] = CloneList(rOther.mInput[1]);
        mOutput = CloneList(rOther.mOutput);
        mInputImageCount = rOther.mInputImageCount;
    }
    return *this;
}

// Files a clone for source 0 or 1; the caller keeps its own object. The checks run from cheap to
// costly, and a refusal at any of them leaves both the list and the image count unchanged.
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
    // Tested before the kind, so a full list refuses with this message whatever is passed in.
    if (list.size() >= kMaxInputKinds) {
        PCF_FAILED("All input parameters are set - Additional parameters can not be added!");
        return false;
    }
    if (!IsInputKind(rOperationParamters)) {
        PCF_FAILED("Unsupported OperationParameters! - Can not be added to this OperationParametersQEMHWProcess");
        return false;
    }
    if (!AppendClone(list, rOperationParamters))
        return false;
    // The count climbs one step at a time: the first filing for source 0 takes it from 0 to 1, the
    // first for source 1 from 1 to 2. Source 0 therefore has to be filed before source 1 for the
    // count to reach 2 this way. Further filings, such as a grade after a scaler, leave it alone.
    if (srcIndex == 0 && mInputImageCount == 0)
        mInputImageCount = 1;
    else if (srcIndex == 1 && mInputImageCount == 1)
        mInputImageCount = 2;
    return true;
}

// Files a clone of a mixer or a 3D LUT, at most one of each. Unlike the input side, the image
// count comes from the filed parameters and not from a slot index.
bool OperationParametersQEMHWProcess::AppendOperationParametersOutput(const OperationParameters& rOperationParamters)
{
    if (!rOperationParamters.IsValid()) {
        PCF_FAILED("!rOperationParamters.IsValid( )");
        return false;
    }
    if (mOutput.size() >= 2) {
        PCF_FAILED("All output parameters are set - Additional parameters can not be added!");
        return false;
    }
    if (!IsOutputKind(rOperationParamters)) {
        PCF_FAILED("Unsupported OperationParameters! - Can not be added to this OperationParametersQEMHWProcess");
        return false;
    }
    if (!AppendClone(mOutput, rOperationParamters))
        return false;
    // A mixer brings its own number of sources; a 3D LUT alone makes a
    // one-source pass.
    const std::uint32_t count = rOperationParamters.GetNumberOfRequiredSources();
    // A count of 1 never lowers what the inputs have set up: with two sources filed, a 3D LUT that
    // requires one source leaves the count at 2. A mixer that requires 2 sets the count to 2 even
    // when no input parameters are filed.
    if (count > 1 || mInputImageCount == 0)
        mInputImageCount = static_cast<std::int32_t>(count);
    return true;
}

// Looks up the parameters of type T filed for a source. The pointer belongs to this object and
// lasts only as long as the entry does. Null stands for a bad index, nothing filed or an invalid
// entry, so callers can't tell these apart by the result.
template <typename T>
const T* OperationParametersQEMHWProcess::GetInputOperationParameters(std::int32_t srcIndex) const
{
    if (srcIndex < 0 || srcIndex > 1 || mInput[srcIndex].empty())
        return nullptr;
    // Checked after the empty list, so asking for an unused source stays silent; the log line
    // appears only when a slot holds parameters that the image count doesn't reach.
    if (srcIndex >= mInputImageCount) {
        PCF_FAILED("srcIndex >= mInputImageCount");
        return nullptr;
    }
    // AppendClone admits one entry per exact type, so the first match is the only one and the
    // search can stop there, even if that match turns out invalid.
    for (const auto& p_held : mInput[srcIndex]) {
        const auto* p_operation_parameters = dynamic_cast<const T*>(p_held.get());
        if (!p_operation_parameters)
            continue;
        if (!p_operation_parameters->IsValid()) {
            PCF_FAILED("!p_operation_parameters->IsValid( ) -- Operation Parameters invalid");
            return nullptr;
        }
        return p_operation_parameters;
    }
    return nullptr;
}

// Output-side twin of the input lookup, with the same ownership and the same null result for
// missing and invalid entries. It needs no index or count check, because the pass has a single
// output list.
template <typename T>
const T* OperationParametersQEMHWProcess::GetOutputOperationParameters() const
{
    for (const auto& p_held : mOutput) {
        const auto* p_operation_parameters = dynamic_cast<const T*>(p_held.get());
        if (!p_operation_parameters)
            continue;
        if (!p_operation_parameters->IsValid()) {
            PCF_FAILED("!p_operation_parameters->IsValid( ) -- Operations Parameters invalid");
            return nullptr;
        }
        return p_operation_parameters;
    }
    return nullptr;
}

// The template bodies live in this source file, so other translation units can link only against
// the instantiations listed from this point on. A new parameter kind needs a line here as well as
// an entry in IsInputKind or IsOutputKind.
template const OperationParametersScaler*
OperationParametersQEMHWProcess::GetInputOperationParameters<OperationParametersScaler>(std::int32_t) const;
template const OperationParametersCCPrimary*
OperationParametersQEMHWProcess::GetInputOperationParameters<OperationParametersCCPrimary>(std::int32_t) const;
template const OperationParametersCCCustom*
OperationParametersQEMHWProcess::GetInputOperationParameters<OperationParametersCCCustom>(std::int32_t) const;
template const OperationParametersMixer*
OperationParametersQEMHWProcess::GetOutputOperationParameters<OperationParametersMixer>() const;
template const OperationParametersCCLut3d*
OperationParametersQEMHWProcess::GetOutputOperationParameters<OperationParametersCCLut3d>() const;

// Gives the raw list, null slots and invalid entries included. An index other than 1 selects
// source 0, negative values and 2 among them, so the access stays within the array.
const std::vector<std::unique_ptr<OperationParameters>>& OperationParametersQEMHWProcess::GetInputOperations(
    std::int32_t srcIndex) const
{
    return mInput[srcIndex == 1 ? 1 : 0];
}

// Checks only how the parts fit together: at least one source image, and something on the output
// side once there are two. A pass with one source is valid with an empty output list, for which
// SetupRenderParameters uses a default mixer.
bool OperationParametersQEMHWProcess::IsValid() const
{
    // Every entry was checked when it was filed.
    if (mInputImageCount == 0) {
        PCF_FAILED("Invalid input image count");
        return false;
    }
    if (mInputImageCount >= 2 && mOutput.empty()) {
        PCF_FAILED("Output effects are nessary for mixing!");
        return false;
    }
    return true;
}

std::unique_ptr<OperationParameters> OperationParametersQEMHWProcess::Clone() const
{
    return std::make_unique<OperationParametersQEMHWProcess>(*this);
}

std::uint32_t OperationParametersQEMHWProcess::GetNumberOfRequiredSources() const
{
    return static_cast<std::uint32_t>(mInputImageCount);
}

// Replaces the caller's list with the single board type. It is cleared again if storing fails, so
// a false result comes with an empty list.
bool OperationParametersQEMHWProcess::GetSupportedDevices(std::vector<int>& rDeviceTypeVector) const
{
    rDeviceTypeVector.clear();
    try {
        rDeviceTypeVector.push_back(Resource::DeviceQEMHW);
    } catch (...) {
        PCF_FAILED("rDeviceTypeVector.push_back( ) call failed");
        rDeviceTypeVector.clear();
        return false;
    }
    return true;
}

// Equal means the same image count and equal lists, in order. The device types set in the
// constructor are not compared.
bool OperationParametersQEMHWProcess::IsEqual(const OperationParameters& rOther) const
{
    const auto* p_other = dynamic_cast<const OperationParametersQEMHWProcess*>(&rOther);
    return p_other && mInputImageCount == p_other->mInputImageCount && EqualLists(mInput[0], p_other->mInput[0]) &&
           EqualLists(mInput[1], p_other->mInput[1]) && EqualLists(mOutput, p_other->mOutput);
}

// Works out the image parameters for the sources and the sink. It needs one entry per required
// source, and after a failure both results are back in their empty state, so nothing half-computed
// reaches the caller.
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

// Returns null only when the parameters themselves are invalid. Problems with contexts, images or
// the data set don't show in the pointer; the operation's own checks find those.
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
        rWorkingFormat.GetColorEncoding().GetColorFormat().GetColorSpaceID(), rWorkingFormat);
}

// Resolves the contexts to images and fixes the pass's working format. Nothing is refused at this
// point: null contexts, missing images or an unusable format are stored as they are, and
// IsValidInternal rejects them later.
RenderOperationQEMHWProcess::RenderOperationQEMHWProcess(
    const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
    const std::shared_ptr<BufferContext>& rDestContext, const OperationParametersQEMHWProcess& rParameters,
    const boost::shared_ptr<DataSetCEC const>& rpDataSet, const DataIDs::DataIDInteger& rColorSpaceWrk,
    const ImageParameters& rWorkingFormat)
    : RenderOperation(rRenderResource, rSourceContexts, rDestContext), mOperationParameters(rParameters),
      mpDataSet(rpDataSet), mColorSpaceWrk(rColorSpaceWrk)
{
    for (const auto& p_context : mSourceContexts) {
        try {
            // A null context still adds a null image, which keeps the image index equal to the
            // source index. If push_back throws, the list ends up shorter than mSourceContexts,
            // and the size comparison in IsValidInternal catches that.
            mSourceImages.push_back(p_context ? p_context->GetBufferImage(0) : std::shared_ptr<BufferImage>());
        } catch (...) {
            PCF_FAILED("mSourceImages.push_back() call failed");
        }
    }
    if (mDestContext)
        mpDestImage = mDestContext->GetBufferImage(0);
    // The pass works in the board's working data format with the colour
    // format of the working image parameters; without them, in the colour
    // format of the destination image (or of the colour space given).
    ImageFormat image_format = rWorkingFormat.GetImageFormat();
    ColorFormat color_format = rWorkingFormat.GetColorEncoding().GetColorFormat();
    // Used when the given working encoding is invalid but a destination image exists: the image
    // format then comes from that image and the colour format from the working float RGBA
    // encoding. Without a destination image the given values are kept.
    if (!rWorkingFormat.GetColorEncoding().IsValid() && mpDestImage) {
        image_format = mpDestImage->GetImageParameters().GetImageFormat();
        color_format = ColorEncoding::CreateColorEncodingWorkingFloatRGBA().GetColorFormat();
    }
    // Only the image format and the colour format vary. The data format is the board's own
    // whatever the caller passed, and IsValidInternal insists on it.
    mWorkingFormatInternal = ImageParameters(
        image_format, ColorEncoding(DataFormat::CreateDataFormatWorkingQemHW(), color_format, DataSetCEC::GetInstance()));
    // Has to come last, since the validity check reads the images and the working format assigned
    // above.
    SetupRenderOperationBase();
}

RenderOperationQEMHWProcess::~RenderOperationQEMHWProcess() = default;

// Joins the operation's settings with the geometry of the two images: sizes, active areas and
// pixel aspect ratios come from both, the default pixel from the destination's encoding.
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
    // Written only after validation, so a refused setup leaves the caller's record as it was.
    rRecord = processing_params;
    return StatusSuccess;
}

// Checks the two mix factors against the board's range and then builds the record, which is
// written only on success.
ErrorStatus RenderOperationQEMHWProcess::SetupRenderParametersMixer(const OperationParametersMixer& rParameters,
                                                                   Mixer::ProcessingParametersMixerQEMHW& rRecord)
{
    if (!rParameters.IsValid()) {
        PCF_FAILED("!rOperationParameters.IsValid( ) ");
        return StatusError;
    }
    // The board takes the factors in 16.16 fixed point: a factor outside what
    // that holds (or NaN) is refused before it is converted.
    constexpr double kMaxFactor = 32767.0;
    // The limit for factor B follows from 16.16 arithmetic: 32767 * 65536 = 2147418112 still fits
    // a signed 32-bit word, while 32768 * 65536 = 2147483648 is one too many.
    const double factor_a = rParameters.GetMixLevel();
    const double factor_b = rParameters.GetKeySoftness();
    // Written as a negated range test so that NaN is refused: its comparisons are all false, which
    // the negation turns into true. A mix level of 0.5 passes; 1.5 and -0.1 don't. Testing for
    // "below 0 or above 1" would let NaN through.
    if (!(factor_a >= 0.0 && factor_a <= 1.0) || !(factor_b >= 0.0 && factor_b <= kMaxFactor)) {
        PCF_FAILED("Mix factor out of the board's range - factor A must be 0 to 1, factor B 0 to 32767");
        return StatusError;
    }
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

// Runs the 3D LUT analyser with a default pixel and empty areas and takes over its board record.
// The record is untouched on failure, and running out of memory is returned without a log line.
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
    // Example: an analyser that is invalid yet still reports StatusSuccess or StatusUnknown gives
    // StatusError, while StatusErrorBufferAllocation comes back unchanged. Without this mapping
    // the caller, which compares with StatusSuccess only, could go on with an empty record.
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

// This grade's analysis depends on the working colour space, which the caller passes in from the
// internal working format.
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

// Produces the same record type as the primary grade, which lets SetupRenderParameters store
// either one in the same field. No colour space is passed for this kind.
ErrorStatus RenderOperationQEMHWProcess::SetupRenderParametersCCC(
    const OperationParametersCCCustom& rParameters, const DeviceHandle& rDeviceHandle,
    const boost::shared_ptr<DataSetCEC const>& rpDataSet, ColorCorrection::CCPrimary::ParametersQemHw& rRecord)
{
    const ColorCorrection::CCCustom::Analyzer analyze(rParameters.GetInputParameters(), rDeviceHandle, rpDataSet,
                                                      DataTypes::PixelFloat(), DataTypes::Area(0, 0, 0, 0),
                                                      DataTypes::Area(0, 0, 0, 0));
    return TakeBoardRecord(analyze, rRecord);
}

// Gatekeeper for the setup methods: it logs the first failing condition and stops. The order
// matters, because later checks rely on earlier ones; the resource, for instance, is known to be
// non-null before its device type is read.
bool RenderOperationQEMHWProcess::IsValidInternal() const
{
    if (!mpRenderResource || !mpRenderResource->IsConsistent()) {
        PCF_FAILED("!mpRenderResource || !mpRenderResource->IsValid( )");
        return false;
    }
    if (mpRenderResource->GetDeviceType() != Resource::DeviceQEMHW) {
        PCF_FAILED("mpRenderResource->GetDeviceType( ) != Resource::DeviceQEMHW");
        return false;
    }
    if (!mOperationParameters.IsValid()) {
        PCF_FAILED("!mOperationParameters.IsValid( )");
        return false;
    }
    if (!mpDataSet.get() || !mpDataSet->IsValid()) {
        PCF_FAILED("!mpDataSetCEC.get( ) || !mpDataSetCEC->IsValid( )");
        return false;
    }
    if (!mWorkingFormatInternal.IsValid()) {
        PCF_FAILED("!mWorkingFormatInternal.IsValid( )");
        return false;
    }
    if (mWorkingFormatInternal.GetColorEncoding().GetDataFormat() != DataFormat::CreateDataFormatWorkingQemHW()) {
        PCF_FAILED("mWorkingFormatInternal.GetColorEncoding( ).GetDataFormat( ) != "
                   "DataFormat::CreateDataFormatWorkingQemHW( )");
        return false;
    }
    // The contexts must match the count settled while filing: a pass with two sources needs
    // exactly two contexts, not one and not three.
    if (mSourceContexts.size() != mOperationParameters.GetNumberOfRequiredSources()) {
        PCF_FAILED("mSourceContexts.size( ) != NumberOfRequiredSources");
        return false;
    }
    // Differs when the constructor could not store an image. Without this check the source index
    // would no longer lead to the right image.
    if (mSourceImages.size() != mSourceContexts.size()) {
        PCF_FAILED("mSourceImages.size( ) != mSourceContexts.size( )");
        return false;
    }
    if (!mDestContext.get() || !mDestContext->IsValid()) {
        PCF_FAILED("!mDestContext.get( ) || !mDestContext->IsValid( )");
        return false;
    }
    if (!mpDestImage.get() || !mpDestImage->IsValid()) {
        PCF_FAILED("!mpDestImage.get( ) || !mpDestImage->IsValid( )");
        return false;
    }
    // A null source context is caught here as well, because the constructor stored a null image
    // for it.
    for (const auto& p_image : mSourceImages) {
        if (!p_image.get()) {
            PCF_FAILED("!mSourceImages[index].get( )");
            return false;
        }
        if (!p_image->IsValid()) {
            PCF_FAILED("!mSourceImages[index]->IsValid( )");
            return false;
        }
    }
    return true;
}

// Collects the board buffer behind each image, sources in index order and then the destination.
// Buffers are handed over as shared pointers, so the caller holds a share in them. On failure both
// outputs are empty, including buffers that had already been collected.
ErrorStatus RenderOperationQEMHWProcess::SetupRenderBuffers(
    const RenderResourceQEMHW& rRenderResourceQEMHW, std::vector<std::shared_ptr<QEMHWRenderBuffer>>& rSourceBuffers,
    std::shared_ptr<QEMHWRenderBuffer>& rpDestBuffer) const
{
    rSourceBuffers.clear();
    rpDestBuffer.reset();
    const auto fail = [&](const char* text) {
        PCF_FAILED(text);
        rSourceBuffers.clear();
        rpDestBuffer.reset();
        return StatusError;
    };
    if (!IsValidInternal())
        return fail("!IsValidInternal( )");
    if (!rRenderResourceQEMHW.IsConsistent())
        return fail("!rRenderResourceQEMHW.IsValid( )");
    const DeviceHandle& resource_handle = rRenderResourceQEMHW.GetDeviceHandle();
    // The board render buffer behind one image, or null (logged).
    const auto render_buffer = [&](const std::shared_ptr<BufferImage>& p_buffer_image) {
        // A typed empty pointer is needed because all returns of the lambda must deduce the same
        // type; a plain nullptr would not compile next to the shared_ptr returned at the end.
        std::shared_ptr<QEMHWRenderBuffer> none;
        if (!p_buffer_image.get() || !p_buffer_image->IsValid()) {
            PCF_FAILED("!p_buffer_image.get( ) || !p_buffer_image->IsValid( )");
            return none;
        }
        const BufferData* p_memory = p_buffer_image->GetMemoryBuffer();
        if (!(p_memory && p_memory->GetDeviceHandle())) {
            PCF_FAILED("!( p_buffer_image->GetMemoryBuffer( ) && p_buffer_image->GetMemoryBuffer( )->GetDeviceHandle( ) )");
            return none;
        }
        const DeviceHandle& handle = *p_memory->GetDeviceHandle();
        // The memory has to belong to the very device that renders. A buffer of the same device
        // type but from another board fails the IsEqual part.
        if (handle.GetDeviceType() != resource_handle.GetDeviceType() || !handle.IsEqual(resource_handle)) {
            PCF_FAILED("p_buffer_image is incompatible to used RenderResource");
            return none;
        }
        // The device type alone doesn't prove the class of the buffer, so the cast is checked
        // before the board render buffer is taken from it.
        const auto* p_buffer_qemhw = dynamic_cast<const BufferDataQEMHW*>(p_memory);
        if (!p_buffer_qemhw || !p_buffer_qemhw->IsValid()) {
            PCF_FAILED("!p_buffer_qemhw || !p_buffer_qemhw->IsValid( )");
            return none;
        }
        const std::shared_ptr<QEMHWRenderBuffer>& p_render_buffer = p_buffer_qemhw->GetQemHwRenderBuffer();
        if (!p_render_buffer.get()) {
            PCF_FAILED("!p_buffer_qemhw->GetQemHwRenderBuffer( ) ).get( )");
            return none;
        }
        if (!p_render_buffer->IsValid()) {
            PCF_FAILED("!p_buffer_qemhw->GetQemHwRenderBuffer( )->IsValid( )");
            return none;
        }
        if (!p_render_buffer->GetQEMHWRenderImage() || !p_render_buffer->GetQEMHWRenderImage()->IsValid()) {
            PCF_FAILED("!p_buffer_qemhw->GetQemHwRenderBuffer( )->GetQEMHWRenderImage( ) || "
                       "!p_buffer_qemhw->GetQemHwRenderBuffer( )->GetQEMHWRenderImage( )->IsValid( )");
            return none;
        }
        return p_render_buffer;
    };
    // The order must follow mSourceImages, because SetupRenderParameters walks the same list and
    // the algorithm receives buffers and parameters side by side.
    for (const auto& p_image : mSourceImages) {
        std::shared_ptr<QEMHWRenderBuffer> p_render_buffer = render_buffer(p_image);
        if (!p_render_buffer)
            return fail("Failed to setup buffers");
        try {
            rSourceBuffers.push_back(std::move(p_render_buffer));
        } catch (...) {
            PCF_FAILED("rSourceBuffers.push_back() call failed");
            return fail("Failed to setup buffers");
        }
    }
    rpDestBuffer = render_buffer(mpDestImage);
    if (!rpDestBuffer)
        return fail("Failed to setup buffers");
    if (rSourceBuffers.size() != mSourceContexts.size())
        return fail("Invalid count of source buffers created");
    if (!rpDestBuffer || !rpDestBuffer->IsValid())
        return fail("!rpDestBuffer || !rpDestBuffer->IsValid( )");
    return StatusSuccess;
}

// Builds the complete parameter record: for each source the colour conversion, an optional grade
// and a scaler, then for the output a mixer, an optional 3D LUT and the conversion to the
// destination. Everything goes into a local record first, which is copied out at the very end.
ErrorStatus RenderOperationQEMHWProcess::SetupRenderParameters(
    const RenderResourceQEMHW& rRenderResourceQEMHW, QEMHWProcessing::ProcessingParametersQEMHW& rRenderParameters)
{
    // The caller's record and the records kept for inspection start over and
    // stay in their initial state unless every step succeeds.
    rRenderParameters = QEMHWProcessing::ProcessingParametersQEMHW();
    mScalerRecords.clear();
    mLut3dRecords.clear();
    mMixerRecords.clear();
    mColorCorrectionRecords[0].clear();
    mColorCorrectionRecords[1].clear();
    // Each exit on error goes through this lambda. It also drops the records kept from sources
    // that had already succeeded, so a failure on source 1 leaves no trace of source 0.
    const auto failed = [&](ErrorStatus status) {
        rRenderParameters = QEMHWProcessing::ProcessingParametersQEMHW();
        mScalerRecords.clear();
        mLut3dRecords.clear();
        mMixerRecords.clear();
        mColorCorrectionRecords[0].clear();
        mColorCorrectionRecords[1].clear();
        return status;
    };
    if (!IsValidInternal()) {
        PCF_FAILED("!IsValidInternal( )");
        return failed(StatusError);
    }
    // Defaults for a source without a scaler and an output without a mixer. They are declared at
    // function level because p_scaler and p_mixer may point to them until the parameters are
    // built.
    const OperationParametersScaler default_scaler(1.0, 1.0, 0.0, 0.0, false, false, 0.0, 4, 64, 0.0, 1, 3, 1, 1, 1,
                                                   3, false);
    const OperationParametersMixer default_mixer(1, 0.0, 0.0);
    const DeviceHandle& device_handle = rRenderResourceQEMHW.GetDeviceHandle();
    // The grades work in the pass's working colour space.
    const DataIDs::DataIDInteger color_space =
        mWorkingFormatInternal.GetColorEncoding().GetColorFormat().GetColorSpaceID();
    QEMHWProcessing::ProcessingParametersQEMHW local_parameters;
    ErrorStatus result = StatusSuccess;
    // The bound of 2 matches the two input slots and keeps mColorCorrectionRecords[index] in
    // range.
    for (std::size_t index = 0; index < mSourceImages.size() && index < 2; ++index) {
        QEMHWProcessing::ParametersInput input_parameters;
        const std::int32_t src = static_cast<std::int32_t>(index);
        const OperationParametersScaler* p_scaler =
            mOperationParameters.GetInputOperationParameters<OperationParametersScaler>(src);
        if (!p_scaler)
            p_scaler = &default_scaler;
        const auto* p_pcc = mOperationParameters.GetInputOperationParameters<OperationParametersCCPrimary>(src);
        const auto* p_ccc = mOperationParameters.GetInputOperationParameters<OperationParametersCCCustom>(src);
        const std::shared_ptr<BufferImage>& p_buffer_image_src = mSourceImages[index];
        if (!p_buffer_image_src.get() || !p_buffer_image_src->IsValid()) {
            PCF_FAILED("!p_buffer_image_src.get( ) || !p_buffer_image_src->IsValid( )");
            return failed(StatusError);
        }
        if (!mpDestImage.get() || !mpDestImage->IsValid()) {
            PCF_FAILED("!mpDestImage.get( ) || !mpDestImage->IsValid( )");
            return failed(StatusError);
        }
        // Filing already refuses this pair on one source. The check guards the single
        // mCcParameters field below, which can hold only one grade.
        if (p_pcc && p_ccc) {
            PCF_FAILED("p_pcc_parameters && p_ccc_parameters");
            return failed(StatusError);
        }
        // Input direction: from the source image's parameters to the working format. The output
        // call further down goes the other way, from the working format to the destination image.
        if ((result = SetupRenderParametersCEC(rRenderResourceQEMHW, p_buffer_image_src->GetImageParameters(),
                                               mWorkingFormatInternal, mpDataSet, input_parameters)) !=
            StatusSuccess) {
            if (result != StatusErrorBufferAllocation)
                PCF_FAILED("SetupRenderParametersCEC() call failed");
            return failed(result);
        }
        // A source without a grade keeps the initial mCcParameters and gets no entry in
        // mColorCorrectionRecords. Memory shortage is passed up without a log line, as in the
        // helpers.
        if (p_pcc || p_ccc) {
            ColorCorrection::CCPrimary::ParametersQemHw record;
            result = p_pcc ? SetupRenderParametersPCC(*p_pcc, device_handle, mpDataSet, color_space, record)
                           : SetupRenderParametersCCC(*p_ccc, device_handle, mpDataSet, record);
            if (result != StatusSuccess) {
                if (result != StatusErrorBufferAllocation)
                    PCF_FAILED(p_pcc ? "SetupRenderParametersPCC() call failed"
                                     : "SetupRenderParametersCCC() call failed");
                return failed(result);
            }
            input_parameters.mCcParameters = record;
            if (!input_parameters.mCcParameters.IsValid()) {
                PCF_FAILED("!rRenderParameters.mCcParameters.IsValid( )");
                return failed(StatusError);
            }
            mColorCorrectionRecords[index].push_back(record);
        }
        // Covers the default scaler as well, which has not been through the check in the getter.
        if (!p_scaler->IsValid()) {
            PCF_FAILED("!rOperationParameters.IsValid( ) ");
            return failed(StatusError);
        }
        // Each source is scaled to the destination image's geometry. With sources of 1920x1080 and
        // 1280x720 and a 3840x2160 destination, both records name 3840x2160 as their target size.
        if ((result = SetupRenderParametersScaler(*p_scaler, p_buffer_image_src->GetImageParameters(),
                                                  mpDestImage->GetImageParameters(),
                                                  input_parameters.mScalerParameters)) != StatusSuccess) {
            PCF_FAILED("SetupRenderParametersScaler() call failed");
            return failed(result);
        }
        mScalerRecords.push_back(input_parameters.mScalerParameters);
        // Appended in source order, so input 0 of the finished record belongs to source image 0
        // and to source buffer 0.
        if (!local_parameters.AppendParametersInput(input_parameters)) {
            PCF_FAILED("!rRenderParameters.AppendParametersInput( input_parameters )");
            return failed(StatusError);
        }
    }

    QEMHWProcessing::ParametersOutput output_parameters;
    const OperationParametersMixer* p_mixer =
        mOperationParameters.GetOutputOperationParameters<OperationParametersMixer>();
    // The mixer step is present in every pass, also with one source, so a successful setup leaves
    // exactly one entry in mMixerRecords. The 3D LUT record exists only if a LUT was filed.
    if (!p_mixer)
        p_mixer = &default_mixer;
    const auto* p_lut3d = mOperationParameters.GetOutputOperationParameters<OperationParametersCCLut3d>();
    if (mSourceImages.empty()) {
        PCF_FAILED("mSourceImages.empty( )");
        return failed(StatusError);
    }
    if (!mpDestImage.get() || !mpDestImage->IsValid()) {
        PCF_FAILED("!mpDestImage.get( ) || !mpDestImage->IsValid( )");
        return failed(StatusError);
    }
    if ((result = SetupRenderParametersMixer(*p_mixer, output_parameters.mMixerParameters)) != StatusSuccess) {
        PCF_FAILED("SetupRenderParametersMixer() call failed");
        return failed(result);
    }
    mMixerRecords.push_back(output_parameters.mMixerParameters);
    if (p_lut3d) {
        ColorCorrection::CCLut3d::ParametersQemHw record;
        if ((result = SetupRenderParameters3DLut(*p_lut3d, device_handle, mpDataSet, record)) != StatusSuccess) {
            if (result != StatusErrorBufferAllocation)
                PCF_FAILED("SetupRenderParameters3DLut() call failed");
            return failed(result);
        }
        // Stored and then validated in place, because the algorithm will read this field and not
        // the local record.
        output_parameters.m3DLutParameters = record;
        if (!output_parameters.m3DLutParameters.IsValid()) {
            PCF_FAILED("!rRenderParameters.m3DLutParameters.IsValid( )");
            return failed(StatusError);
        }
        mLut3dRecords.push_back(record);
    }
    if ((result = SetupRenderParametersCEC(rRenderResourceQEMHW, mWorkingFormatInternal,
                                           mpDestImage->GetImageParameters(), mpDataSet, output_parameters)) !=
        StatusSuccess) {
        if (result != StatusErrorBufferAllocation)
            PCF_FAILED("SetupRenderParametersCEC() call failed");
        return failed(result);
    }
    if (!local_parameters.SetParametersOutput(output_parameters)) {
        PCF_FAILED("!local_parameters.SetParametersOutput( output_parameters )");
        return failed(StatusError);
    }
    // The only point where the caller's record receives content; up to this line it is still in
    // the initial state set at the top.
    rRenderParameters = local_parameters;
    return StatusSuccess;
}

// Builds the one algorithm of this operation: checks, then board buffers, then parameters, then
// the algorithm itself. On success the list holds exactly that algorithm, whatever it held before;
// on failure it is empty and mRenderParameters is back in its initial state.
ErrorStatus RenderOperationQEMHWProcess::SetupRenderAlgorithmsQEMHW(
    const RenderResourceQEMHW& rRenderResourceQEMHW, std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms)
{
    std::vector<std::shared_ptr<QEMHWRenderBuffer>> source_buffers;
    std::shared_ptr<QEMHWRenderBuffer> p_dest_buffer;
    mRenderParameters = QEMHWProcessing::ProcessingParametersQEMHW();
    QEMHWProcessing::ProcessingParametersQEMHW render_parameters;
    // A null text suppresses the specific line, but the general failure line is still logged. The
    // caller's list is cleared too, so no algorithm from an earlier setup stays behind.
    const auto fail = [&](const char* text, ErrorStatus status) {
        if (text)
            PCF_FAILED(text);
        PCF_FAILED("SetupRenderAlgorithmsQEMHW( ) failed");
        rRenderAlgorithms.clear();
        mRenderParameters = QEMHWProcessing::ProcessingParametersQEMHW();
        return status;
    };
    if (!IsValidInternal())
        return fail("!IsValidInternal( )", StatusError);
    if (!rRenderResourceQEMHW.IsConsistent())
        return fail("!rRenderResourceQEMHW.IsValid( )", StatusError);
    const QEMHWRenderHandle* p_handle = rRenderResourceQEMHW.GetDeviceHandleQEMHW().GetQemHwHandle();
    if (!p_handle)
        return fail("!mRenderResource.GetDeviceHandle( ).GetQemHwHandle( )", StatusError);
    // Accepts device types 28 to 31, both ends included; 27 and 32 are refused before a buffer or
    // LUT is touched.
    if (p_handle->GetDevType() < 28 || p_handle->GetDevType() > 31)
        return fail("Unsupported SV_DEVTYPE - Given DeviceHandle can not be used to execute this QEMHW "
                    "RenderOperation!",
                    StatusError);
    // Buffers come before parameters, so images that aren't on this board are refused before the
    // analysers do their work.
    ErrorStatus result = SetupRenderBuffers(rRenderResourceQEMHW, source_buffers, p_dest_buffer);
    if (result != StatusSuccess)
        return fail("SetupRenderBuffers() call failed", result);
    result = SetupRenderParameters(rRenderResourceQEMHW, render_parameters);
    if (result != StatusSuccess)
        // Running out of memory is passed on without a line of its own.
        return fail(result == StatusErrorBufferAllocation ? nullptr : "SetupRenderParameters() call failed", result);
    // Emptied only once the inputs are ready, so that the push below leaves a single entry.
    rRenderAlgorithms.clear();
    std::shared_ptr<QEMHWProcessing::RenderAlgorithmQEMHWProcess> p_algorithm;
    // The exception is swallowed on purpose: p_algorithm then stays null, and the check below
    // turns that into an error status for the caller.
    try {
        p_algorithm = std::make_shared<QEMHWProcessing::RenderAlgorithmQEMHWProcess>(
            rRenderResourceQEMHW, source_buffers, p_dest_buffer, render_parameters);
    } catch (...) {
    }
    if (!p_algorithm.get())
        return fail("!p_algorithm.get( )", StatusError);
    // A constructed object is not yet a usable one. The algorithm creates its board objects while
    // it is being built and reports trouble through its status, so that has to be read before the
    // algorithm is handed out.
    if ((result = p_algorithm->GetErrorStatus()) != StatusSuccess)
        return fail(result == StatusErrorBufferAllocation
                        ? nullptr
                        : "ErrorStatus::StatusSuccess != ( result = p_algorithm->GetErrorStatus( ) )",
                    result);
    try {
        rRenderAlgorithms.push_back(p_algorithm);
    } catch (...) {
        return fail("Failed to append RenderAlgorithms", StatusError);
    }
    // Kept last, so mRenderParameters describes an algorithm that was really handed out.
    mRenderParameters = render_parameters;
    return StatusSuccess;
}

}  // namespace ProcessingCoreFramework

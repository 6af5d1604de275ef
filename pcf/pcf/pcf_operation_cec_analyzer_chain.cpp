// The conversion analyser as an object: the host chain of at most six steps
// with its image-format handling, default pixels, working buffers and
// processing areas, and the board's matrices and LUTs.
#include "pcf/pcf/DataItemsCEC.h"
#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_operation_cec_analyzer.h"
#include "pcf/pcf/pcfalgorithms_cpu_cec.h"

#include <cmath>
#include <memory>
#include <new>

namespace ProcessingCoreFramework {
namespace CEC {
namespace {

// A null pointer and a data set that reports itself invalid are treated alike, and the short
// circuit keeps IsValid() from being called on null. The chroma and board analyses test this
// before they fetch any item.
bool IsDataSetUsable(const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC)
{
    return rpDataSetCEC && rpDataSetCEC->IsValid();
}

// S(x): x on the diagonal and as alpha scale, no offsets.
Color::Matrix ScaleMatrix(double x)
{
    return Color::Matrix(x, 0.0, 0.0, 0.0, x, 0.0, 0.0, 0.0, x, 0.0, 0.0, 0.0, x, 0.0);
}

// Working encoding for the board path. The constructor pairs it with the destination image format,
// while CPU and GPU take the floating-point RGBA encoding from ColorEncoding instead.
ColorEncoding CreateColorEncodingWorkingQemHWRGBA()
{
    return ColorEncoding(DataFormat::CreateDataFormatWorkingQemHW(), ColorFormat::CreateColorFormatWorkingRGBA());
}

}  // namespace

// Builds the set of active steps from the bypass state of the five parameter blocks, one bit per
// step that has real work. A result of 0 means no step is needed and a plain data copy does the
// job. The value is computed afresh on each call, so it can change while the analysis is still
// filling in parameters; AnalyzeImageFormatConversions() relies on that when it compares flags at
// its end.
std::uint32_t CecParametersQemSw::GetFlags() const
{
    std::uint32_t flags = 0;
    if (!mDataFormatConversionParametersImport.mIsBypassable)
        flags |= StepFlagImport;
    if (!mChromaSamplingConversionParametersDecode.mFiltertaps.IsBypassable())
        flags |= StepFlagChromaDecode;
    if (!mColorFormatConversionParameters.IsBypassable())
        flags |= StepFlagColor;
    if (!mChromaSamplingConversionParametersEncode.mFiltertaps.IsBypassable())
        flags |= StepFlagChromaEncode;
    if (!mDataFormatConversionParametersExport.mIsBypassable)
        flags |= StepFlagExport;
    return flags;
}

// Final gate for the board parameters, run at the end of AnalyzeQemHw(). Section counts are tested
// before the LUTs' own board checks, so the log tells a wrong layout from bad contents. The
// matrices are not examined here.
bool CecParametersQemHw::IsValid() const
{
    // The decode LUT must consist of exactly one section, whereas the encode LUT below may have
    // one or two.
    if (mLutDecode.GetParams().mSections.size() != 1u) {
        PCF_FAILED("mLutDecode.GetParams().mSections.size() != 1u");
        return false;
    }
    if (!(mLutEncode.GetParams().mSections.size() == 1u || mLutEncode.GetParams().mSections.size() == 2u)) {
        PCF_FAILED("!(mLutEncode.GetParams().mSections.size() == 1u || mLutEncode.GetParams().mSections.size() == 2u)");
        return false;
    }
    if (!mLutDecode.IsValidQemHw()) {
        PCF_FAILED("!mLutDecode.IsValidQemHw()");
        return false;
    }
    if (!mLutEncode.IsValidQemHw()) {
        PCF_FAILED("!mLutEncode.IsValidQemHw()");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
Analyzer::Analyzer() = default;
Analyzer::~Analyzer() = default;

// Copies the finished analysis instead of running it again, so the copy is as valid or invalid as
// its source. The device handle is cloned, which gives each analyser its own, while the data set
// is shared through its const pointer. A new member has to be added here and in operator= as well,
// or copies will lose it.
Analyzer::Analyzer(const Analyzer& other)
    : mImageParametersSrc(other.mImageParametersSrc),
      mImageParametersWrk(other.mImageParametersWrk),
      mImageParametersDst(other.mImageParametersDst),
      mpDeviceHandle(other.mpDeviceHandle ? other.mpDeviceHandle->Clone() : nullptr),
      mpDataSetCEC(other.mpDataSetCEC),
      mIsParametersValid(other.mIsParametersValid),
      mCecParametersQemSw(other.mCecParametersQemSw),
      mCecParametersQemHw(other.mCecParametersQemHw),
      mErrorStatus(other.mErrorStatus),
      mIsSuccessAnalyze(other.mIsSuccessAnalyze)
{
}

// Same ownership rules as the copy constructor: a fresh clone of the device handle, a shared data
// set and results taken over unchanged. A source without a handle leaves this object without one
// too.
Analyzer& Analyzer::operator=(const Analyzer& other)
{
    // Self-assignment returns early, which avoids replacing the handle with a clone of itself.
    if (this == &other)
        return *this;
    mImageParametersSrc = other.mImageParametersSrc;
    mImageParametersWrk = other.mImageParametersWrk;
    mImageParametersDst = other.mImageParametersDst;
    mpDeviceHandle = other.mpDeviceHandle ? other.mpDeviceHandle->Clone() : nullptr;
    mpDataSetCEC = other.mpDataSetCEC;
    mIsParametersValid = other.mIsParametersValid;
    mCecParametersQemSw = other.mCecParametersQemSw;
    mCecParametersQemHw = other.mCecParametersQemHw;
    mErrorStatus = other.mErrorStatus;
    mIsSuccessAnalyze = other.mIsSuccessAnalyze;
    return *this;
}

// Validates the inputs, derives the working image parameters and runs the whole analysis. A failed
// check is logged and ends construction early without an exception, leaving mIsParametersValid
// unset, so callers have to ask IsValid() before using any result. The device handle is cloned, so
// the caller's handle need not outlive this object.
Analyzer::Analyzer(const ImageParameters& rImageParametersSrc, const ImageParameters& rImageParametersDst,
                   const DeviceHandle& rDeviceHandle, const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC)
    : mImageParametersSrc(rImageParametersSrc),
      mImageParametersDst(rImageParametersDst),
      mpDeviceHandle(rDeviceHandle.Clone()),
      mpDataSetCEC(rpDataSetCEC)
{
    if (!mImageParametersSrc.IsValid()) {
        PCF_FAILED("!mImageParametersSrc.IsValid()");
        return;
    }
    if (!mImageParametersSrc.GetColorEncoding().GetColorFormat().IsCompatible(GetSupportedColorFormatSrc())) {
        PCF_FAILED("!mImageParametersSrc.GetColorEncoding().GetColorFormat().IsCompatible(GetSupportedColorFormatSrc())");
        return;
    }
    if (!mImageParametersDst.IsValid()) {
        PCF_FAILED("!mImageParametersDst.IsValid()");
        return;
    }
    if (!mImageParametersDst.GetColorEncoding().GetColorFormat().IsCompatible(GetSupportedColorFormatDst())) {
        PCF_FAILED("!mImageParametersDst.GetColorEncoding().GetColorFormat().IsCompatible(GetSupportedColorFormatDst())");
        return;
    }
    // The handle is tested for null before its own validity check and before the switch below
    // dereferences it.
    if (!mpDeviceHandle.get()) {
        PCF_FAILED("!mpDeviceHandle.get()");
        return;
    }
    if (!mpDeviceHandle->IsValid()) {
        PCF_FAILED("!mpDeviceHandle->IsValid()");
        return;
    }
    if (!mpDataSetCEC) {
        PCF_FAILED("!mpDataSetCEC");
        return;
    }
    if (!mpDataSetCEC->IsValid()) {
        PCF_FAILED("!mpDataSetCEC->IsValid()");
        return;
    }
    // The working image takes the destination's image format and differs from it in encoding
    // alone. AnalyzeImageFormatConversions() insists on this equality, so any change from source
    // to destination geometry must happen inside one of the steps.
    switch (mpDeviceHandle->GetDeviceType()) {
    case Resource::DeviceCPU:
    case Resource::DeviceGPU:
        mImageParametersWrk = ImageParameters(mImageParametersDst.GetImageFormat(),
                                              ColorEncoding::CreateColorEncodingWorkingFloatRGBA());
        break;
    case Resource::DeviceQEMHW:
        mImageParametersWrk =
            ImageParameters(mImageParametersDst.GetImageFormat(), CreateColorEncodingWorkingQemHWRGBA());
        break;
    // Other device types leave the working parameters at their member default. Should those pass
    // the next check, Analyze() still refuses the device type.
    default:
        break;
    }
    if (!mImageParametersWrk.IsValid()) {
        PCF_FAILED("!mImageParametersWrk.IsValid()");
        return;
    }
    // Set before Analyze() runs, so that IsValid() can log bad inputs and a failed analysis as two
    // different causes.
    mIsParametersValid = true;
    // The assignment inside the condition is intended: it stores the outcome for IsValid() and
    // tests it in one go.
    if (!(mIsSuccessAnalyze = Analyze()))
        PCF_FAILED("!(mIsSuccessAnalyze = Analyze())");
}

// Needs three things to hold: accepted inputs, a completed analysis and a success status. The
// first one that fails is logged, in the order in which construction sets them.
bool Analyzer::IsValid() const
{
    if (!mIsParametersValid) {
        PCF_FAILED("!mIsParametersValid");
        return false;
    }
    if (!mIsSuccessAnalyze) {
        PCF_FAILED("!mIsSuccessAnalyze");
        return false;
    }
    if (mErrorStatus != ErrorStatus::StatusSuccess) {
        PCF_FAILED("mErrorStatus != ErrorStatus::StatusSuccess");
        return false;
    }
    return true;
}

// Checks the caller's source and destination buffers against the analysed images. Each line pitch
// must reach the minimum of its own image parameters, and a larger pitch is accepted as padding.
// Line counts are compared with zero and nothing else.
bool Analyzer::IsValidIOBuffers(std::uint64_t linepitchSrc, std::uint64_t linesSrc, std::uint64_t linepitchDst,
                                std::uint64_t linesDst) const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return false;
    }
    if (linepitchSrc == 0 || linesSrc == 0 || linepitchDst == 0 || linesDst == 0) {
        PCF_FAILED("Buffer parameters (lines, linepitch) of I/O buffers can't be zero.");
        return false;
    }
    if (linepitchSrc < mImageParametersSrc.GetMinLinepitch()) {
        PCF_FAILED("linepitchSrc < mImageParametersSrc.GetMinLinepitch()");
        return false;
    }
    if (linepitchDst < mImageParametersDst.GetMinLinepitch()) {
        PCF_FAILED("linepitchDst < mImageParametersDst.GetMinLinepitch()");
        return false;
    }
    return true;
}

// Like IsValidIOBuffers(), but for an intermediate buffer, with the added rule that the pitch is a
// whole number of floating-point pixels. This lets code step from line to line in units of pixels.
bool Analyzer::IsValidWorkingBuffer(std::uint64_t linepitchWrk, std::uint64_t linesWrk) const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return false;
    }
    if (linepitchWrk == 0 || linesWrk == 0) {
        PCF_FAILED("Buffer parameters (lines, linepitch) of working buffer can't be zero.");
        return false;
    }
    // With a pixel of 16 bytes, for example, a pitch of 30720 passes (1920 pixels) and 30728
    // fails, because the next line would start in the middle of a pixel.
    if (linepitchWrk % (sizeof(DataTypes::PixelFloat)) != 0) {
        PCF_FAILED("linepitchWrk % (sizeof(DataTypes::PixelFloat)) != 0");
        return false;
    }
    if (linepitchWrk < mImageParametersWrk.GetMinLinepitch()) {
        PCF_FAILED("linepitchWrk < mImageParametersWrk.GetMinLinepitch()");
        return false;
    }
    return true;
}

// Chooses the analysis by device type. CPU and GPU share the step chain and get their status from
// AnalyzeQemSw(), while the board path fills mCecParametersQemHw and has its status stored here.
// The parameters of the path not taken are left as they were.
bool Analyzer::Analyze()
{
    if (!(mpDeviceHandle.get() && mpDeviceHandle->IsValid())) {
        PCF_FAILED("!(mpDeviceHandle.get() && mpDeviceHandle->IsValid())");
        return false;
    }
    switch (mpDeviceHandle->GetDeviceType()) {
    case Resource::DeviceCPU:
    case Resource::DeviceGPU:
        if (!AnalyzeQemSw()) {
            PCF_FAILED("!AnalyzeQemSw()");
            return false;
        }
        return true;
    case Resource::DeviceQEMHW:
        // The status is kept as returned, so a failed LUT allocation remains distinguishable in
        // mErrorStatus from a general error, although both make this method return false.
        if (ErrorStatus::StatusSuccess !=
            (mErrorStatus = AnalyzeQemHw(mImageParametersSrc.GetColorEncoding(), mImageParametersDst.GetColorEncoding(),
                                         mpDataSetCEC, mCecParametersQemHw))) {
            PCF_FAILED("ErrorStatus::StatusSuccess != (mErrorStatus = AnalyzeQemHw(mImageParametersSrc.GetColorEncoding(), "
                       "mImageParametersDst.GetColorEncoding(), mpDataSetCEC, mCecParametersQemHw))");
            return false;
        }
        return true;
    default:
        PCF_FAILED("switch(mpDeviceHandle->GetDeviceType())");
        return false;
    }
}

// Runs the three stages of the software chain in a fixed order. The render steps come first
// because their bypass states and per-line counts feed the other two; the image formats and
// buffers follow; the areas come last.
bool Analyzer::AnalyzeQemSw()
{
    // The status starts as an error and turns to success on the last line, so each early return
    // below leaves the object marked as failed. The parameters are reset too, so no value of an
    // earlier run survives.
    mErrorStatus = ErrorStatus::StatusError;
    mCecParametersQemSw = CecParametersQemSw();
    if (mImageParametersWrk.GetColorEncoding() != ColorEncoding::CreateColorEncodingWorkingFloatRGBA()) {
        PCF_FAILED("Currently only one working color encoding is allowed! mImageParametersWrk.GetColorEncoding() != "
                   "ColorEncoding::CreateColorEncodingWorkingFloatRGBA()");
        return false;
    }
    if (!AnalyzeRenderSteps()) {
        PCF_FAILED("!AnalyzeRenderSteps()");
        return false;
    }
    if (!AnalyzeImageFormatConversions()) {
        PCF_FAILED("!AnalyzeImageFormatConversions()");
        return false;
    }
    SetRenderAreas();
    mErrorStatus = ErrorStatus::StatusSuccess;
    return true;
}

// Fills the parameters of the five conversion steps. Import and chroma decode go from the source
// to the working format, chroma encode and export from the working to the destination format.
// Which steps are really needed falls out of the bypass state that each analysis leaves behind,
// and GetFlags() collects it.
bool Analyzer::AnalyzeRenderSteps()
{
    const ColorEncoding& src = mImageParametersSrc.GetColorEncoding();
    const ColorEncoding& wrk = mImageParametersWrk.GetColorEncoding();
    const ColorEncoding& dst = mImageParametersDst.GetColorEncoding();
    CecParametersQemSw& r = mCecParametersQemSw;
    if (!AnalyzeDataFormatConversionImport(src.GetDataFormat(), mImageParametersSrc.GetImageFormat().GetXSize(),
                                           wrk.GetDataFormat(), mImageParametersWrk.GetImageFormat().GetXSize(),
                                           r.mDataFormatConversionParametersImport, 4)) {
        PCF_FAILED("!AnalyzeDataFormatConversionImport(...)");
        return false;
    }
    if (!AnalyzeDataFormatConversionExport(wrk.GetDataFormat(), mImageParametersWrk.GetImageFormat().GetXSize(),
                                           dst.GetDataFormat(), mImageParametersDst.GetImageFormat().GetXSize(),
                                           r.mDataFormatConversionParametersExport, 4)) {
        PCF_FAILED("!AnalyzeDataFormatConversionExport(...)");
        return false;
    }
    // Decoding takes range, numeral system and bit depth from the source, since those describe the
    // samples being read. The encode call below takes them from the destination for the same
    // reason. Swapping them would put the chroma offset at the wrong level.
    if (!AnalyzeChromaSamplingConversion(src.GetDataFormat().GetComponentFormat(),
                                         wrk.GetDataFormat().GetComponentFormat(),
                                         src.GetColorFormat().GetEncodingRangeID(),
                                         src.GetDataFormat().GetBitFormat().GetNumeralSystem(),
                                         src.GetDataFormat().GetBitFormat().GetBitDepth(), mpDataSetCEC, false,
                                         r.mChromaSamplingConversionParametersDecode)) {
        PCF_FAILED("chroma decode: !AnalyzeChromaSamplingConversion(...)");
        return false;
    }
    if (!AnalyzeChromaSamplingConversion(wrk.GetDataFormat().GetComponentFormat(),
                                         dst.GetDataFormat().GetComponentFormat(),
                                         dst.GetColorFormat().GetEncodingRangeID(),
                                         dst.GetDataFormat().GetBitFormat().GetNumeralSystem(),
                                         dst.GetDataFormat().GetBitFormat().GetBitDepth(), mpDataSetCEC, true,
                                         r.mChromaSamplingConversionParametersEncode)) {
        PCF_FAILED("chroma encode: !AnalyzeChromaSamplingConversion(...)");
        return false;
    }
    // The colour step is set up straight from source to destination encoding, because import and
    // export deal with the storage formats around it.
    if (!AnalyzeColorFormatConversions(src, dst, mpDataSetCEC, r.mColorFormatConversionParameters, false)) {
        PCF_FAILED("!AnalyzeColorFormatConversions(...)");
        return false;
    }
    return true;
}

// Chooses the chroma filter taps for one direction and, if the filter is active, the offset that
// goes with them. The method is used for both directions: isEncode selects the encode or decode
// taps of the same data item. rResult is reset first and is complete only when true is returned.
bool Analyzer::AnalyzeChromaSamplingConversion(const DataFormats::ComponentFormat& rComponentFormatSrc,
                                               const DataFormats::ComponentFormat& rComponentFormatDst,
                                               const data_item_id_t& rEncodingRangeID, std::int32_t numeralSystem,
                                               std::int32_t bitDepth,
                                               const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC, bool isEncode,
                                               ChromaSamplingConversionParameters& rResult)
{
    rResult = ChromaSamplingConversionParameters();
    if (!rComponentFormatSrc.IsValid()) {
        PCF_FAILED("!rComponentFormatSrc.IsValid()");
        return false;
    }
    if (!rComponentFormatDst.IsValid()) {
        PCF_FAILED("!rComponentFormatDst.IsValid()");
        return false;
    }
    // A conversion always runs to or from the working buffer, so at least one side must have one
    // of these two component orders. A direct conversion between two other layouts is refused.
    auto is_working = [](const DataFormats::ComponentFormat& f) {
        return f.GetComponentOrder() == 4 || f.GetComponentOrder() == 10;
    };
    if (!is_working(rComponentFormatSrc) && !is_working(rComponentFormatDst)) {
        PCF_FAILED("One side has to be the working buffer.");
        return false;
    }
    // Range, numeral system and bit depth are required here even if the step turns out to be
    // bypassable, because these checks run before that is known.
    if (!rEncodingRangeID.IsValid()) {
        PCF_FAILED("!rEncodingRangeID.IsValid()");
        return false;
    }
    if (rEncodingRangeID == data_item_id_t::Bypass()) {
        PCF_FAILED("rEncodingRangeID == data_item_id_t::Bypass()");
        return false;
    }
    if (numeralSystem == DataFormats::NumeralUnknown) {
        PCF_FAILED("numeralSystem == DataFormats::NumeralUnknown");
        return false;
    }
    if (bitDepth == DataFormats::BitDepthUnknown) {
        PCF_FAILED("bitDepth == DataFormats::BitDepthUnknown");
        return false;
    }
    if (!IsDataSetUsable(rpDataSetCEC)) {
        PCF_FAILED("!(rpDataSetCEC && rpDataSetCEC->IsValid())");
        return false;
    }
    // Resampling is needed when exactly one side has cells of two pixels. Two pixels per cell
    // against one gives true == false, so the filter is active. Two against two, or one against
    // one, leaves the chroma layout alone and the step is bypassable.
    const bool is_bypassable =
        (rComponentFormatSrc.GetNumPixelsInCell() == 2u) == (rComponentFormatDst.GetNumPixelsInCell() == 2u);
    // The bypass case also fetches a data item, namely the one for no filtering, so the data set
    // must contain it even when no chroma step will run.
    const data_item_id_t& filter_id = is_bypassable ? DataItemsCEC::IDChromaSamplingFiltertaps422_None
                                                    : DataItemsCEC::IDChromaSamplingFiltertaps422_Default;
    const boost::shared_ptr<DataItemChromaSamplingFilter const> p_data_item_chroma =
        rpDataSetCEC->GetItem<DataItemChromaSamplingFilter>(filter_id);
    if (!p_data_item_chroma) {
        PCF_FAILED("!p_data_item_chroma");
        return false;
    }
    if (!p_data_item_chroma->IsValid()) {
        PCF_FAILED("!p_data_item_chroma->IsValid()");
        return false;
    }
    const ChromaSamplingConversionFilterTaps& r_taps =
        isEncode ? p_data_item_chroma->mFiltertapsEncode : p_data_item_chroma->mFiltertapsDecode;
    // The taps come from data, so they are checked against the decision above: active taps on a
    // bypassed step, or the reverse, would make GetFlags() report the wrong chain. If the default
    // filter is itself the item for no filtering, the comparison is skipped, as the default taps
    // would then be bypassable in the active case as well.
    if (DataItemsCEC::IDChromaSamplingFiltertaps422_Default != DataItemsCEC::IDChromaSamplingFiltertaps422_None &&
        is_bypassable != r_taps.IsBypassable()) {
        PCF_FAILED("DataItemsCEC::IDChromaSamplingFiltertaps422_Default != DataItemsCEC::IDChromaSamplingFiltertaps422_None "
                   "&& is_bypassable != r_taps.IsBypassable()");
        return false;
    }
    rResult.mFiltertaps = r_taps;
    // The encoding range is looked up just for an active filter. A bypassed step keeps the default
    // offset.
    if (!is_bypassable) {
        const boost::shared_ptr<DataItemEncodingRange const> p_data_item_range =
            rpDataSetCEC->GetItem<DataItemEncodingRange>(rEncodingRangeID);
        if (!p_data_item_range) {
            PCF_FAILED("!p_data_item_range");
            return false;
        }
        if (!p_data_item_range->IsValid()) {
            PCF_FAILED("!p_data_item_range->IsValid()");
            return false;
        }
        ComponentRangesItem ranges;
        if (!p_data_item_range->GetComponentRanges(false, numeralSystem, bitDepth, ranges)) {
            PCF_FAILED("!p_data_item_range->GetComponentRanges(false, numeralSystem, bitDepth, ranges)");
            return false;
        }
        // The offset is the middle of the range of component 1. A range from 64 to 960 gives 64 +
        // 896 * 0.5 = 512.
        rResult.mOffset = ranges.GetMin(1) + (ranges.GetMax(1) - ranges.GetMin(1)) * 0.5;
    }
    if (!rResult.IsValid(true)) {
        PCF_FAILED("!rResult.IsValid(true)");
        return false;
    }
    return true;
}

// Decides which step carries the change from source to destination image format. The results 2 to
// 6 stand for the steps from import to export in chain order, and 1 means the plain data copy.
// Normally the first active step takes it, so all later steps already work in the destination
// format. Chroma encode plus export, for instance, gives 5.
std::uint32_t Analyzer::GetImageFormatConversionPosition(std::uint32_t flags, bool isActiveAreaConversion)
{
    // A partial active width overrides the order and goes to the colour step, even when that step
    // has no colour work to do. The caller then has to switch the step on.
    if (isActiveAreaConversion)
        return 4;
    if (flags & StepFlagImport)
        return 2;
    if (flags & StepFlagChromaDecode)
        return 3;
    if (flags & StepFlagColor)
        return 4;
    if (flags & StepFlagChromaEncode)
        return 5;
    if (flags & StepFlagExport)
        return 6;
    return 1;
}

// Places the change of image format in the chain, sets the fill values and derives the buffers
// from the final set of steps. It needs the results of AnalyzeRenderSteps(), because both the
// position and the buffers depend on the active steps.
bool Analyzer::AnalyzeImageFormatConversions()
{
    CecParametersQemSw& r = mCecParametersQemSw;
    // All six blocks are reset before the flags are read and before the default pixels are set. A
    // later reset would wipe those pixels again.
    r.mDataCopyParameters.mImageFormatConversionParameters = ImageFormatConversionParameters();
    r.mDataFormatConversionParametersImport.mImageFormatConversionParameters = ImageFormatConversionParameters();
    r.mChromaSamplingConversionParametersDecode.mImageFormatConversionParameters = ImageFormatConversionParameters();
    r.mColorFormatConversionParameters.mImageFormatConversionParameters = ImageFormatConversionParameters();
    r.mChromaSamplingConversionParametersEncode.mImageFormatConversionParameters = ImageFormatConversionParameters();
    r.mDataFormatConversionParametersExport.mImageFormatConversionParameters = ImageFormatConversionParameters();

    const ImageFormat& rSrc = mImageParametersSrc.GetImageFormat();
    const ImageFormat& rDst = mImageParametersDst.GetImageFormat();
    // The buffers between the steps are laid out in the working format. Were it to differ from the
    // destination's, the steps after the format change would use the wrong geometry.
    if (mImageParametersWrk.GetImageFormat() != mImageParametersDst.GetImageFormat()) {
        PCF_FAILED("mImageParametersWrk.GetImageFormat() != mImageParametersDst.GetImageFormat()");
        return false;
    }
    // Source and destination must agree in size and horizontal orientation, as no step scales or
    // mirrors a line. Other differences, such as the active area, are still accepted and handled
    // by the chosen step.
    if (rSrc.GetXSize() != rDst.GetXSize() || rSrc.GetYSize() != rDst.GetYSize()) {
        PCF_FAILED("Resize not supported yet: rSrc.GetXSize() != rDst.GetXSize() || rSrc.GetYSize() != rDst.GetYSize()");
        return false;
    }
    if (rSrc.GetOrientation().GetHorizontalOrientation() != rDst.GetOrientation().GetHorizontalOrientation()) {
        PCF_FAILED("Horizontal orientation conversion not supported yet: "
                   "rSrc.GetOrientation().GetHorizontalOrientation() != rDst.GetOrientation().GetHorizontalOrientation()");
        return false;
    }
    // xEnd is inclusive. At a width of 1920, an area from 0 to 1919 is full because 1919 + 1
    // equals the width, while one starting at 8 or ending at 1911 is partial.
    auto is_partial_width = [](const ImageFormat& f) {
        return f.GetActiveArea().xStart != 0 || f.GetActiveArea().xEnd + 1 != f.GetXSize();
    };
    // One partial side is enough, and two equal partial areas count as well, since the pixels
    // outside the area need the default pixel in either case.
    const bool isActiveAreaConversion = is_partial_width(rSrc) || is_partial_width(rDst);
    const std::uint32_t image_format_conversion_position =
        GetImageFormatConversionPosition(r.GetFlags(), isActiveAreaConversion);
    std::uint32_t flags = r.GetFlags();
    // The colour step has to run when it carries the format change, even if its colour conversion
    // could be bypassed. If the step was active anyway, this changes nothing.
    if (image_format_conversion_position == 4)
        flags |= StepFlagColor;
    ImageFormatConversionParameters change;
    change.mImageFormatSrc = rSrc;
    change.mImageFormatDst = rDst;
    // The colour step may work in place unless it also moves lines or handles a partial width.
    // With a line offset, an output line lands on a different input line and could overwrite data
    // not yet read. If an earlier step carries the format change, the pixels are already in their
    // final place and working in place stays possible.
    const bool is_inplace_cfc_allowed =
        !(image_format_conversion_position == 4 && (change.GetLineOffset() != 0 || isActiveAreaConversion));

    // Pixels, cells and pattern are set before the formats. SetImageFormats() writes the two
    // format members and leaves the default pixels alone.
    SetDefaultPixels();
    if (!SetDefaultCells()) {
        PCF_FAILED("!SetDefaultCells()");
        return false;
    }
    if (!SetDefaultPixelPattern()) {
        PCF_FAILED("!SetDefaultPixelPattern()");
        return false;
    }
    // The local flags are passed here, not GetFlags(), because a forced colour step does not show
    // up in the parameters until the formats are set further down. Both buffer methods must get
    // the same flags and in-place setting, or their results will not fit together.
    if (!AnalyzeNeededBuffers(flags, is_inplace_cfc_allowed, r.mNeededBuffers)) {
        PCF_FAILED("!AnalyzeNeededBuffers(flags, is_inplace_cfc_allowed, mCecParametersQemSw.mNeededBuffers)");
        return false;
    }
    if (!AnalyzeBufferAssigment(flags, is_inplace_cfc_allowed, r.mNeededBuffers, r.mBufferAssignments)) {
        PCF_FAILED("!AnalyzeBufferAssigment(flags, is_inplace_cfc_allowed, mCecParametersQemSw.mNeededBuffers, "
                   "mCecParametersQemSw.mBufferAssignments)");
        return false;
    }
    if (!SetImageFormats(image_format_conversion_position, rSrc, rDst)) {
        PCF_FAILED("!SetImageFormats(image_format_conversion_position, rSrc, rDst)");
        return false;
    }
    // Cross-check after the formats are in place: the parameters must now report exactly the steps
    // the buffers were planned for. In particular, a colour step that was forced on has to report
    // itself as not bypassable. A mismatch would leave a step without buffers or a buffer without
    // a step.
    if (r.GetFlags() != flags) {
        PCF_FAILED("mCecParametersQemSw.GetFlags() != flags");
        return false;
    }
    return true;
}

// Gives each step its input and output format for the position chosen earlier. Steps before it
// stay in the source format, the step itself goes from source to destination, and later ones stay
// in the destination format. At position 4, import and chroma decode get source/source, colour
// gets source/destination, chroma encode and export get destination/destination.
bool Analyzer::SetImageFormats(std::uint32_t imageFormatConversionPosition, const ImageFormat& rSrc,
                               const ImageFormat& rDst)
{
    if (imageFormatConversionPosition < 1 || imageFormatConversionPosition > 6) {
        PCF_FAILED("switch(imageFormatConversionPosition)");
        return false;
    }
    CecParametersQemSw& r = mCecParametersQemSw;
    // The copy step gets the full change in any case, although it is used solely when no other
    // step is active.
    r.mDataCopyParameters.mImageFormatConversionParameters.mImageFormatSrc = rSrc;
    r.mDataCopyParameters.mImageFormatConversionParameters.mImageFormatDst = rDst;
    // The array must keep the chain order, because index i stands for position i + 2 in the
    // numbering of GetImageFormatConversionPosition(). At position 1 none of the five matches, so
    // all of them get the destination format on both sides.
    ImageFormatConversionParameters* steps[5] = {
        &r.mDataFormatConversionParametersImport.mImageFormatConversionParameters,
        &r.mChromaSamplingConversionParametersDecode.mImageFormatConversionParameters,
        &r.mColorFormatConversionParameters.mImageFormatConversionParameters,
        &r.mChromaSamplingConversionParametersEncode.mImageFormatConversionParameters,
        &r.mDataFormatConversionParametersExport.mImageFormatConversionParameters,
    };
    for (std::uint32_t i = 0; i < 5; ++i) {
        const std::uint32_t position = i + 2;
        if (imageFormatConversionPosition != 1 && position < imageFormatConversionPosition) {
            steps[i]->mImageFormatSrc = rSrc;
            steps[i]->mImageFormatDst = rSrc;
        } else if (position == imageFormatConversionPosition) {
            steps[i]->mImageFormatSrc = rSrc;
            steps[i]->mImageFormatDst = rDst;
        } else {
            steps[i]->mImageFormatSrc = rDst;
            steps[i]->mImageFormatDst = rDst;
        }
    }
    return true;
}

// Sets the fill pixel of each step in the encoding that its output has. Import and chroma decode
// come before the colour conversion, so whatever they fill is still converted and has to be the
// source's default pixel. From the colour step on, the pixels are in the destination encoding, and
// the copy writes destination data directly.
void Analyzer::SetDefaultPixels()
{
    CecParametersQemSw& r = mCecParametersQemSw;
    const DataTypes::PixelFloat& src = mImageParametersSrc.GetColorEncoding().GetDefaultPixel();
    const DataTypes::PixelFloat& dst = mImageParametersDst.GetColorEncoding().GetDefaultPixel();
    r.mDataFormatConversionParametersImport.mImageFormatConversionParameters.mDefaultPixel = src;
    r.mChromaSamplingConversionParametersDecode.mImageFormatConversionParameters.mDefaultPixel = src;
    r.mColorFormatConversionParameters.mImageFormatConversionParameters.mDefaultPixel = dst;
    r.mChromaSamplingConversionParametersEncode.mImageFormatConversionParameters.mDefaultPixel = dst;
    r.mDataFormatConversionParametersExport.mImageFormatConversionParameters.mDefaultPixel = dst;
    r.mDataCopyParameters.mImageFormatConversionParameters.mDefaultPixel = dst;
}

// Prepares the default cells of import and export from the data set, using the range,
// representation and bit format of the matching side. Both pixels are created before anything is
// stored, so a failure leaves the cells untouched.
bool Analyzer::SetDefaultCells()
{
    const ColorEncoding& src = mImageParametersSrc.GetColorEncoding();
    const ColorEncoding& dst = mImageParametersDst.GetColorEncoding();
    DataTypes::PixelFloat pixel_for_default_cell_src;
    if (!ColorEncoding::CreateDefaultPixel(src.GetColorFormat().GetEncodingRangeID(),
                                           src.GetColorFormat().GetColorRepresentationID(),
                                           src.GetDataFormat().GetBitFormat(), mpDataSetCEC,
                                           pixel_for_default_cell_src, false)) {
        PCF_FAILED("pixel_for_default_cell_src: !CreateDefaultPixel(...)");
        return false;
    }
    DataTypes::PixelFloat pixel_for_default_cell_dst;
    if (!ColorEncoding::CreateDefaultPixel(dst.GetColorFormat().GetEncodingRangeID(),
                                           dst.GetColorFormat().GetColorRepresentationID(),
                                           dst.GetDataFormat().GetBitFormat(), mpDataSetCEC,
                                           pixel_for_default_cell_dst, false)) {
        PCF_FAILED("pixel_for_default_cell_dst: !CreateDefaultPixel(...)");
        return false;
    }
    // A default cell has eight entries: the four components are written to 0 to 3 and again to 4
    // to 7, so both halves hold the same pixel.
    for (unsigned i = 0; i < 4; ++i) {
        mCecParametersQemSw.mDataFormatConversionParametersImport.mGeneralParameters.mDefaultCell[i] =
            pixel_for_default_cell_src[i];
        mCecParametersQemSw.mDataFormatConversionParametersImport.mGeneralParameters.mDefaultCell[i + 4] =
            pixel_for_default_cell_src[i];
        mCecParametersQemSw.mDataFormatConversionParametersExport.mGeneralParameters.mDefaultCell[i] =
            pixel_for_default_cell_dst[i];
        mCecParametersQemSw.mDataFormatConversionParametersExport.mGeneralParameters.mDefaultCell[i + 4] =
            pixel_for_default_cell_dst[i];
    }
    return true;
}

// Produces the destination's default pixel as packed bytes for the data copy, which has no
// conversion of its own. It builds a one-line image of default pixels and sends it through the
// real CPU export, so the bytes match what an export step would write for the same pixel.
bool Analyzer::SetDefaultPixelPattern()
{
    CecParametersQemSw& r = mCecParametersQemSw;
    const ColorEncoding& dst = mImageParametersDst.GetColorEncoding();
    std::uint64_t num_bytes = 0;
    std::uint64_t num_pixels = 0;
    // The sizes describe the shortest run used as a pattern. A format that packs 6 pixels into 16
    // bytes, for example, would need a line of 6 pixels and 16 bytes of pattern.
    if (!dst.GetDataFormat().GetPixelPatternSizes(num_bytes, num_pixels)) {
        PCF_FAILED("!mImageParametersDst.GetColorEncoding().GetDataFormat().GetPixelPatternSizes(num_bytes, num_pixels)");
        return false;
    }
    if (num_bytes <= 0) {
        PCF_FAILED("num_bytes <= 0");
        return false;
    }
    // The export below writes straight into this fixed-size member, so the size has to be checked
    // first. The pattern must also be a whole number of 4-byte words.
    if (num_bytes > r.mDataCopyParameters.mDefaultPixelPattern.size()) {
        PCF_FAILED("num_bytes > mCecParametersQemSw.mDataCopyParameters.mDefaultPixelPattern.size()");
        return false;
    }
    if (num_bytes % 4u != 0u) {
        PCF_FAILED("num_bytes % 4u != 0u");
        return false;
    }
    if (num_pixels <= 0) {
        PCF_FAILED("num_pixels <= 0");
        return false;
    }
    // One line of num_pixels with a full active area, used for both sides, so that the export sees
    // no change of format. Area ends are inclusive, hence num_pixels - 1.
    const ImageFormat pattern_format(num_pixels, 1, ImageFormats::ImageFieldType(2, 1), ImageFormats::ImageOrientation(1, 1),
                                     1.0, DataTypes::Area(0, num_pixels - 1, 0, 0));
    const ImageParameters image_params_src(pattern_format, ColorEncoding::CreateColorEncodingWorkingFloatRGBA());
    const ImageParameters image_params_dst(pattern_format, dst);
    if (!image_params_src.IsValid()) {
        PCF_FAILED("!image_params_src.IsValid()");
        return false;
    }
    if (!image_params_dst.IsValid()) {
        PCF_FAILED("!image_params_dst.IsValid()");
        return false;
    }
    // The non-throwing form returns null when memory runs out, so this failure is logged and
    // returned like the others instead of leaving as an exception.
    std::unique_ptr<DataTypes::PixelFloat[]> p_image_src(new (std::nothrow) DataTypes::PixelFloat[num_pixels]);
    if (!p_image_src.get()) {
        PCF_FAILED("!p_image_src.get()");
        return false;
    }
    for (std::uint64_t i = 0; i < num_pixels; ++i)
        p_image_src[i] = dst.GetDefaultPixel();
    // A local parameter block is used because the one in mCecParametersQemSw is set up for the
    // full image width and must not be replaced by that of the short pattern line.
    DataFormatConversionParametersExport export_params;
    if (!AnalyzeDataFormatConversionExport(image_params_src.GetColorEncoding().GetDataFormat(), num_pixels,
                                           image_params_dst.GetColorEncoding().GetDataFormat(), num_pixels,
                                           export_params)) {
        PCF_FAILED("!AnalyzeDataFormatConversionExport(image_params_src.GetColorEncoding().GetDataFormat(), num_pixels, "
                   "image_params_dst.GetColorEncoding().GetDataFormat(), num_pixels, export_params)");
        return false;
    }
    // The formats must be in place before the render parameters are built from this block below,
    // since those are a separate object that later changes would not reach.
    export_params.mImageFormatConversionParameters.mImageFormatSrc = pattern_format;
    export_params.mImageFormatConversionParameters.mImageFormatDst = pattern_format;
    // The export area counts unroll patterns along a line, not pixels, and covers a single line
    // here.
    const DataTypes::Area total_area(0, export_params.mGeneralParameters.mNumUnrollPatternsInLine - 1, 0, 0);
    if (!total_area.IsValid()) {
        PCF_FAILED("!total_area.IsValid()");
        return false;
    }
    const DataTypes::DataFormatConversionRenderParametersExport render_params = export_params;
    // The source pitch is passed in floats and the destination pitch in bytes. With 16-byte
    // pixels, 6 of them give 6 * 16 / 4 = 24 floats.
    if (!pcfalgorithms_cpu_cec_data_format_conversion_export(
            reinterpret_cast<const float*>(p_image_src.get()),
            static_cast<std::int32_t>(num_pixels * sizeof(DataTypes::PixelFloat) / sizeof(float)),
            r.mDataCopyParameters.mDefaultPixelPattern.data(), static_cast<std::int32_t>(num_bytes), total_area,
            render_params)) {
        PCF_FAILED("!pcfalgorithms_cpu_cec_data_format_conversion_export(reinterpret_cast<float*>(p_image_src.get()), "
                   "num_pixels * sizeof(DataTypes::Pixel) / sizeof(float), "
                   "mCecParametersQemSw.mDataCopyParameters.mDefaultPixelPattern.data, num_bytes, total_area, "
                   "export_params)");
        return false;
    }
    // The length is recorded after the export has succeeded, so it is not set for a pattern that
    // was never written.
    r.mDataCopyParameters.mNumBytesInPixelPattern = num_bytes;
    return true;
}

// Works out which intermediate buffers the active steps need; a single step goes straight from
// source to destination and needs none. Import plus chroma decode needs the decode buffer, and
// chroma encode plus export the encode buffer. The main working buffer is needed when an
// encode-side step follows anything on the decode side or the colour step.
bool Analyzer::AnalyzeNeededBuffers(std::uint32_t flags, bool is_inplace_cfc_allowed, NeededBuffers& rNeededBuffers)
{
    rNeededBuffers = NeededBuffers();
    // Five steps give five bits, so 31 is the largest possible set.
    if (flags > 31u) {
        PCF_FAILED("flags > 31u");
        PCF_FAILED("!basic_needed_buffers_worked");
        return false;
    }
    const bool import = (flags & StepFlagImport) != 0;
    const bool chroma_decode = (flags & StepFlagChromaDecode) != 0;
    const bool color = (flags & StepFlagColor) != 0;
    const bool chroma_encode = (flags & StepFlagChromaEncode) != 0;
    const bool export_ = (flags & StepFlagExport) != 0;
    const bool decode_side = import || chroma_decode;
    const bool encode_side = chroma_encode || export_;
    const int num_steps = int(import) + int(chroma_decode) + int(color) + int(chroma_encode) + int(export_);
    if (num_steps >= 2) {
        rNeededBuffers.mBufWrkDecode = import && chroma_decode;
        rNeededBuffers.mBufWrkEncode = chroma_encode && export_;
        rNeededBuffers.mBufWrk = encode_side && (decode_side || color);
    }
    // A colour step that may not work in place needs separate input and output if an earlier step
    // feeds it; without one it reads the source buffer and has separate output anyway. Import,
    // colour and export already use the main buffer, so a second one is added. Import and colour
    // alone would have met in the destination, so the main buffer is added instead.
    if (color && decode_side && !is_inplace_cfc_allowed) {
        if (rNeededBuffers.mBufWrk)
            rNeededBuffers.mBufWrk2 = true;
        else
            rNeededBuffers.mBufWrk = true;
    }
    return true;
}

// Turns the needed buffers into a source and destination for each active step. The rule to keep is
// that each step reads what the previous active one wrote. With all five steps and colour in
// place, the path is Src, WrkDecode, Wrk, Wrk, WrkEncode, Dst. Inactive steps keep their empty
// entry, so callers must go by the flags before using one.
bool Analyzer::AnalyzeBufferAssigment(std::uint32_t flags, bool is_inplace_cfc_allowed,
                                      const NeededBuffers& rNeededBuffers, BufferAssignments& rBufferAssignments)
{
    rBufferAssignments = BufferAssignments{};
    if (flags > 31u) {
        PCF_FAILED("flags > 31u");
        return false;
    }
    const NeededBuffers& n = rNeededBuffers;
    const bool decode_side = (flags & (StepFlagImport | StepFlagChromaDecode)) != 0;
    const bool encode_side = (flags & (StepFlagChromaEncode | StepFlagExport)) != 0;
    // The copy is used only when no other step is active.
    if (flags == 0)
        rBufferAssignments[StepDataCopy] = {BufferSrc, BufferDst};
    // Import writes to the first buffer that exists further down the chain. If there is none, it
    // writes directly to the destination, where an in-place colour step may pick the pixels up.
    if (flags & StepFlagImport)
        rBufferAssignments[StepImport] = {BufferSrc, n.mBufWrkDecode ? BufferWrkDecode : n.mBufWrk ? BufferWrk : BufferDst};
    if (flags & StepFlagChromaDecode)
        rBufferAssignments[StepChromaDecode] = {n.mBufWrkDecode ? BufferWrkDecode : BufferSrc,
                                                n.mBufWrk ? BufferWrk : BufferDst};
    if (flags & StepFlagColor) {
        // The input depends on what came before. After a decode-side step with no encode-side
        // step, the pixels already lie in the destination and are converted there, if that is
        // allowed. Otherwise they lie in the main buffer. With no decode-side step, the colour
        // step reads the source itself.
        const std::uint32_t src = (decode_side && !encode_side && is_inplace_cfc_allowed) ? BufferDst
                                  : decode_side                                             ? BufferWrk
                                                                                            : BufferSrc;
        // With a second buffer, colour goes from Wrk to Wrk2. Without one, it writes to Wrk if an
        // encode-side step follows, which is in place when a decode-side step filled Wrk, and else
        // to the destination.
        const std::uint32_t dst = n.mBufWrk2 ? BufferWrk2 : encode_side ? BufferWrk : BufferDst;
        rBufferAssignments[StepColor] = {src, dst};
    }
    if (flags & StepFlagChromaEncode)
        rBufferAssignments[StepChromaEncode] = {n.mBufWrk2 ? BufferWrk2 : n.mBufWrk ? BufferWrk : BufferSrc,
                                                n.mBufWrkEncode ? BufferWrkEncode : BufferDst};
    // Export reads from the latest buffer in the chain, so the tests run from back to front.
    // Testing Wrk before Wrk2 would pick up pixels from before the colour conversion.
    if (flags & StepFlagExport)
        rBufferAssignments[StepExport] = {
            n.mBufWrkEncode ? BufferWrkEncode : n.mBufWrk2 ? BufferWrk2 : n.mBufWrk ? BufferWrk : BufferSrc, BufferDst};
    return true;
}

// Sets the full processing area of each step, with inclusive ends: 1920 by 1080 pixels give 0 to
// 1919 and 0 to 1079. The unit along a line differs: bytes for the copy, unroll patterns for
// import and export, pixels for the rest. It has to run after AnalyzeRenderSteps(), which supplies
// the counts.
void Analyzer::SetRenderAreas()
{
    CecParametersQemSw& r = mCecParametersQemSw;
    const std::uint64_t ySizeDst = mImageParametersDst.GetImageFormat().GetYSize();
    const std::uint64_t xSizeWrk = mImageParametersWrk.GetImageFormat().GetXSize();
    const std::uint64_t ySizeWrk = mImageParametersWrk.GetImageFormat().GetYSize();
    // The byte count comes from the export parameters, so these must be filled even when export is
    // bypassed, which is exactly when the copy can run.
    r.mAreaDataCopy =
        DataTypes::Area(0, r.mDataFormatConversionParametersExport.mGeneralParameters.mNumBytesInLineDst - 1, 0,
                        ySizeDst - 1);
    r.mAreaDataFormatConversionImport = DataTypes::Area(
        0, r.mDataFormatConversionParametersImport.mGeneralParameters.mNumUnrollPatternsInLine - 1, 0, ySizeWrk - 1);
    r.mAreaChromaSamplingConversionDecode = DataTypes::Area(0, xSizeWrk - 1, 0, ySizeWrk - 1);
    r.mAreaColorFormatConversion = DataTypes::Area(0, xSizeWrk - 1, 0, ySizeWrk - 1);
    r.mAreaChromaSamplingConversionEncode = DataTypes::Area(0, xSizeWrk - 1, 0, ySizeWrk - 1);
    r.mAreaDataFormatConversionExport = DataTypes::Area(
        0, r.mDataFormatConversionParametersExport.mGeneralParameters.mNumUnrollPatternsInLine - 1, 0, ySizeDst - 1);
}

// Returns the factor 2^(16 - bitDepth) between a sample of the given depth and a 16-bit word with
// the sample in its top bits: 256 for 8 bits, 64 for 10, 16 for 12 and 1 for 16. Other depths fail
// and leave the factor at 1.
bool Analyzer::GetBitShiftFactorFromBitdepth(std::int32_t bitDepth, double& rFactor)
{
    rFactor = 1.0;
    switch (bitDepth) {
    case 8:
    case 10:
    case 12:
    case 16:
        rFactor = std::ldexp(1.0, 16 - bitDepth);
        return true;
    default:
        PCF_FAILED("switch(bitDepth)");
        return false;
    }
}

// Reduces the conversion to what the board takes: three matrices, two LUTs and two RGB marks. It
// works on its arguments and leaves storing the status to the caller. rResult is reset first and
// may be partly filled on failure, so it may be used only after StatusSuccess.
ErrorStatus Analyzer::AnalyzeQemHw(const ColorEncoding& rColorEncodingSrc, const ColorEncoding& rColorEncodingDst,
                                   const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC, CecParametersQemHw& rResult)
{
    rResult = CecParametersQemHw();
    ColorFormatConversionParameters cfc_params;
    if (!rColorEncodingSrc.IsValid()) {
        PCF_FAILED("!rColorEncodingSrc.IsValid()");
        return ErrorStatus::StatusError;
    }
    // Both sides must be integer formats, because the bit shift factors below are defined by
    // integer bit depths.
    if (rColorEncodingSrc.GetDataFormat().GetBitFormat().GetNumeralSystem() != DataFormats::NumeralINT) {
        PCF_FAILED("rColorEncodingSrc.GetDataFormat().GetBitFormat().GetNumeralSystem() != NumeralINT");
        return ErrorStatus::StatusError;
    }
    if (!rColorEncodingDst.IsValid()) {
        PCF_FAILED("!rColorEncodingDst.IsValid()");
        return ErrorStatus::StatusError;
    }
    if (rColorEncodingDst.GetDataFormat().GetBitFormat().GetNumeralSystem() != DataFormats::NumeralINT) {
        PCF_FAILED("rColorEncodingDst.GetDataFormat().GetBitFormat().GetNumeralSystem() != NumeralINT");
        return ErrorStatus::StatusError;
    }
    if (!IsDataSetUsable(rpDataSetCEC)) {
        PCF_FAILED("!(rpDataSetCEC && rpDataSetCEC->IsValid())");
        return ErrorStatus::StatusError;
    }
    if (!AnalyzeColorFormatConversions(rColorEncodingSrc, rColorEncodingDst, rpDataSetCEC, cfc_params, true)) {
        PCF_FAILED("!AnalyzeColorFormatConversions(...)");
        return ErrorStatus::StatusError;
    }
    double factor_bitshift_decode = 1.0;
    if (!GetBitShiftFactorFromBitdepth(rColorEncodingSrc.GetDataFormat().GetBitFormat().GetBitDepth(),
                                       factor_bitshift_decode)) {
        PCF_FAILED("!GetBitShiftFactorFromBitdepth(rColorEncodingSrc.GetDataFormat().GetBitFormat().GetBitDepth(), "
                   "factor_bitshift_decode)");
        return ErrorStatus::StatusError;
    }
    double factor_bitshift_encode = 1.0;
    if (!GetBitShiftFactorFromBitdepth(rColorEncodingDst.GetDataFormat().GetBitFormat().GetBitDepth(),
                                       factor_bitshift_encode)) {
        PCF_FAILED("!GetBitShiftFactorFromBitdepth(rColorEncodingDst.GetDataFormat().GetBitFormat().GetBitDepth(), "
                   "factor_bitshift_encode)");
        return ErrorStatus::StatusError;
    }
    // The product reads from right to left. The sample is first shifted down to its own depth,
    // then the encoding range and the colour representation are undone, and the result is scaled
    // to 65535 for the LUT stage. A 10-bit 940 held as 60160 becomes 60160 / 64 = 940 in the first
    // factor.
    rResult.mMatDecode = ScaleMatrix(65535.0) * cfc_params.mMatrixColorRepresentationDecode *
                         cfc_params.mMatrixEncodingRangeDecode * ScaleMatrix(1.0 / factor_bitshift_decode);
    // Mirror image of the decode matrix: from the 65535 scale back to 1.0, then representation,
    // range and finally the shift up into the 16-bit word. Matrix products do not commute, so the
    // order of the factors matters.
    rResult.mMatEncode = ScaleMatrix(factor_bitshift_encode) * cfc_params.mMatrixEncodingRangeEncode *
                         cfc_params.mMatrixColorRepresentationEncode * ScaleMatrix(1.0 / 65535.0);
    rResult.mMatColorSpace = cfc_params.mMatrixColorSpace;
    // A bypassed colour representation counts as RGB too, here and for the destination.
    rResult.mIsRGBSrc = rColorEncodingSrc.GetColorFormat().GetColorRepresentationID().IsEqualOrBypass(
        DataItemsCEC::IDColorRepresentationRGB);
    rResult.mIsRGBDst = rColorEncodingDst.GetColorFormat().GetColorRepresentationID().IsEqualOrBypass(
        DataItemsCEC::IDColorRepresentationRGB);
    ErrorStatus error_status_tmp = ErrorStatus::StatusUnknown;
    if (ErrorStatus::StatusSuccess !=
        (error_status_tmp = cfc_params.mTransferFunctionsDecode.CreateLut1dQemHw<false, false>(rResult.mLutDecode))) {
        // A failed allocation is passed on without a message at this point. Other errors are
        // logged, and in both cases the caller receives the original status.
        if (error_status_tmp != ErrorStatus::StatusErrorBufferAllocation)
            PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = "
                       "cfc_params.mTransferFunctionsDecode.CreateLut1dQemHw<false, false>(rResult.mLutDecode))");
        return error_status_tmp;
    }
    // The encode LUT is built with its own extended parameter set, whereas the decode LUT uses the
    // defaults of the call.
    if (ErrorStatus::StatusSuccess !=
        (error_status_tmp = cfc_params.mTransferFunctionsEncode.CreateLut1dQemHw<true, false>(
             rResult.mLutEncode, Color::LutParameters1d::CreateQemHwParametersExtendedFirstImplementation()))) {
        if (error_status_tmp != ErrorStatus::StatusErrorBufferAllocation)
            PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = "
                       "cfc_params.mTransferFunctionsEncode.CreateLut1dQemHw<true, false>(rResult.mLutEncode, "
                       "Color::LutParameters1d::CreateQemHwParametersExtendedFirstImplementation()))");
        return error_status_tmp;
    }
    // Must come after both LUTs have been created, as it examines their sections and contents.
    if (!rResult.IsValid()) {
        PCF_FAILED("!rResult.IsValid()");
        return ErrorStatus::StatusError;
    }
    return ErrorStatus::StatusSuccess;
}

}  // namespace CEC
}  // namespace ProcessingCoreFramework

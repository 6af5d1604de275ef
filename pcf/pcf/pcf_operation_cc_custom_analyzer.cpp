/*
 * Turns a colour matrix and a 1D LUT into render parameters, along one path for the host and one
 * for the board. Constructing an Analyzer runs the analysis at once and keeps the outcome in
 * mIsSuccessAnalyze, while the results go to mParametersQemSw or mParametersQemHw. Both paths
 * accept only a LUT with a normalized section range, take it over as it is when the layout fits,
 * and otherwise allocate new memory and resample the planes through ConvertPlanes. mErrorStatus
 * starts as StatusError and becomes StatusSuccess only at the very end, so an early return always
 * leaves a failure behind.
 */
#include "pcf/pcf/pcf_operation_cc_custom_analyzer.h"

#include <memory>
#include <new>

namespace ProcessingCoreFramework {
namespace ColorCorrection {
namespace CCCustom {

namespace {

// The line pitch of a LUT's planes as its memory holds them.
std::size_t SourceLinePitch(const Color::Lut1d& rLut)
{
    const Color::LutParameters1d& params = rLut.GetParams();
    // Linear memory has the pitch its parameters give; for any other alignment the buffer itself
    // is asked. Callers find plane i at i times this pitch, so a wrong value would leave plane 0
    // right and shift every plane after it.
    if (params.mMemoryAlignment == Color::LutMemoryAlignLinear)
        return params.GetLinearLinePitch();
    return rLut.GetLutFront().GetBufferLinePitch();
}

// The ConvertLut1d instance for the source's node type, over the planes
// given as byte addresses.
template <typename TDst>
bool ConvertPlanes(Color::LutNodeType nodeType, const std::vector<const char*>& rSrc, const std::vector<char*>& rDst,
                   std::size_t numNodesSrc, std::size_t numNodesDst, bool isMono,
                   const Color::LutSectionParameters& rSectionSrc, const Color::LutSectionParameters& rSectionDst)
{
    // The destination type is fixed by the template argument, so these pointers are typed once.
    // The source type is known only at run time and is handled in the lambda below.
    std::vector<TDst*> dst;
    for (char* p : rDst)
        dst.push_back(reinterpret_cast<TDst*>(p));
    // Only the type of the argument matters, its value is never read: convert(std::uint16_t())
    // makes TSrc uint16_t and so calls ConvertLut1d<uint16_t, TDst>.
    const auto convert = [&](auto typed) {
        using TSrc = decltype(typed);
        std::vector<const TSrc*> src;
        for (const char* p : rSrc)
            src.push_back(reinterpret_cast<const TSrc*>(p));
        return Analyzer::ConvertLut1d<TSrc, TDst>(src, dst, numNodesSrc, numNodesDst, isMono, rSectionSrc, rSectionDst);
    };
    // Starts as false so that a node type without a case below ends in the same failure return as
    // a conversion that went wrong.
    bool conversion_worked = false;
    switch (nodeType) {
    case Color::LutNodeTypeFloat32:
        conversion_worked = convert(float());
        break;
    case Color::LutNodeTypeUInt16:
        conversion_worked = convert(std::uint16_t());
        break;
    case Color::LutNodeTypeUInt32:
        conversion_worked = convert(std::uint32_t());
        break;
    default:
        PCF_FAILED("switch(r_input_lut.GetParams().mNodeType)");
        break;
    }
    if (!conversion_worked) {
        PCF_FAILED("!conversion_worked");
        return false;
    }
    return true;
}

} // namespace

// A constructor has no status to return, so a failure to create the default LUT does not reach the
// caller from here. A failed buffer allocation is not even logged. Callers therefore need to ask
// IsValid() before they use the object.
InputParameters::InputParameters()
{
    ErrorStatus error_status_tmp = StatusUnknown;
    if (StatusSuccess != (error_status_tmp = Color::Lut1d::CreateDefault(mLut1d)) &&
        error_status_tmp != StatusErrorBufferAllocation)
        PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = Color::Lut1d::CreateDefault(mLut1d))");
}

bool InputParameters::IsValid() const
{
    if (!mLut1d.IsValid()) {
        PCF_FAILED("!mLut1d.IsValid()");
        return false;
    }
    return true;
}

// Goes from cheap to costly: the identity state first, then the matrix entries, and the LUT last.
// Matrices that disagree on IsIdentity() are unequal whatever their entries hold. The entries are
// compared exactly, without a tolerance, so a tiny rounding difference already counts as a change.
bool InputParameters::IsEqual(const InputParameters& rOther) const
{
    if (mMatColor.IsIdentity() != rOther.mMatColor.IsIdentity())
        return false;
    const Color::MatrixData& a = mMatColor.GetMatrixData();
    const Color::MatrixData& b = rOther.mMatColor.GetMatrixData();
    for (unsigned i = 0; i < Color::MatrixData::Count; ++i)
        if (!(a[i] == b[i]))
            return false;
    return mLut1d == rOther.mLut1d;
}

// The order matters: the curve container is checked as a whole before its four transfer functions
// are read one by one. Indexes 0 to 2 are the colour components and index 3 is alpha.
bool ParametersQemSw::IsValid() const
{
    if (!mActiveAreaSrc.IsValid()) {
        PCF_FAILED("!mActiveAreaSrc.IsValid()");
        return false;
    }
    if (!mActiveAreaDst.IsValid()) {
        PCF_FAILED("!mActiveAreaDst.IsValid()");
        return false;
    }
    if (!mCurves.IsValid()) {
        PCF_FAILED("!mCurves.IsValid()");
        return false;
    }
    const CEC::TransferFunctionParameters* curves = mCurves.mTransferFunctions;
    for (unsigned i = 0; i < 3; ++i)
        if (curves[i].GetTransferFunctionMode() != ColorFormats::TransferFunctionModeLut1d) {
            PCF_FAILED("All color component transfer function modes must be set to 'Lut1d'.");
            return false;
        }
    // Linear is allowed for alpha because a mono LUT has no alpha curve; AnalyzeQemSw then puts a
    // linear function in its place.
    if (curves[3].GetTransferFunctionMode() != ColorFormats::TransferFunctionModeLut1d &&
        curves[3].GetTransferFunctionMode() != ColorFormats::TransferFunctionModeLinear) {
        PCF_FAILED("The alpha component transfer function mode must be set to 'Lut1d' or 'Linear'.");
        return false;
    }
    return true;
}

// The conversion is implicit and cannot report an error through its type. Parameters that are not
// valid give a default-constructed record and a log entry, so code that converts has to check the
// record before rendering with it.
ParametersQemSw::operator DataTypes::CCPrimaryRenderParametersQemSw() const
{
    DataTypes::CCPrimaryRenderParametersQemSw result;
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return result;
    }
    result.mDefaultPixelDst = mDefaultPixelDst;
    result.mActiveAreaSrc = DataTypes::AreaInt32(mActiveAreaSrc);
    result.mActiveAreaDst = DataTypes::AreaInt32(mActiveAreaDst);
    result.mMatColor = mMatColor.ConvertToMatrixFloat();
    result.mMatCurvesPost = DataTypes::MatrixFloat();
    result.mCurves = mCurves;
    // Turns off the matrix set to its default above, so the curves are the last step of the
    // record.
    result.mApplyMatCurvesPost = false;
    return result;
}

// Analyze() is called from this body because the overrides of this class can be reached only once
// the base class is built; the same call in the base constructor would not find them. A failed
// analysis does not throw, it is logged and kept in mIsSuccessAnalyze.
Analyzer::Analyzer(const InputParameters& rInputParams, const DeviceHandle& rDeviceHandle,
                   const boost::shared_ptr<DataSetCEC const>& rpDataSet, const DataTypes::PixelFloat& rDefaultPixelDst,
                   const DataTypes::Area& rActiveAreaSrc, const DataTypes::Area& rActiveAreaDst)
    : AnalyzerBase(rInputParams, rDeviceHandle, rpDataSet, rDefaultPixelDst, rActiveAreaSrc, rActiveAreaDst)
{
    if (!(mIsSuccessAnalyze = this->Analyze()))
        PCF_FAILED("!(mIsSuccessAnalyze = this->Analyze())");
}

// Builds the host's float curves. The result is replaced by a fresh one first, so a second
// analysis that fails halfway cannot leave curves from the first one in it.
bool Analyzer::AnalyzeQemSw()
{
    mErrorStatus = StatusError;
    mParametersQemSw = ParametersQemSw();
    mParametersQemSw.mDefaultPixelDst = mDefaultPixelDst;
    mParametersQemSw.mActiveAreaSrc = mActiveAreaSrc;
    mParametersQemSw.mActiveAreaDst = mActiveAreaDst;
    mParametersQemSw.mMatColor = mInputParams.mMatColor;

    const Color::Lut1d& r_input_lut = mInputParams.GetLut1d();
    if (!r_input_lut.IsValid()) {
        PCF_FAILED("!mInputParams.GetLut1d().IsValid()");
        return false;
    }
    const Color::LutParameters1d& params = r_input_lut.GetParams();
    // The resampling maps nodes to inputs on the assumption of a normalized section, so another
    // range is refused before any plane is touched.
    if (params.mSectionRange != Color::LutSectionRangeNormalized) {
        PCF_FAILED("mInputParams.GetLut1d().GetParams().mSectionRange != Color::LutSectionRangeNormalized");
        return false;
    }
    const std::size_t linepitch_src = SourceLinePitch(r_input_lut);
    const bool is_mono = params.mComponentOrder == Color::LutComponentOrderMono;

    // The pitch must be a whole number of 4-byte floats, or the planes after the first would not
    // start on a float. A pitch of 4100 bytes is 1025 floats and passes; 4098 leaves a remainder
    // of 2, so even a planar float LUT is then converted.
    if (params.mNodeType == Color::LutNodeTypeFloat32 && params.mComponentPacking == Color::LutComponentPackingPlanar &&
        (is_mono || params.mComponentOrder == Color::LutComponentOrderRGBA) && linepitch_src % 4u == 0u) {
        // Already the host's layout: the curves address the input's nodes.
        if (!CEC::TransferFunctionParametersContainer::CreateFromLut1d(r_input_lut, mParametersQemSw.mCurves)) {
            PCF_FAILED("!CEC::TransferFunctionParametersContainer::CreateFromLut1d(mInputParams.GetLut1d(), "
                       "mParametersQemSw.mCurves)");
            return false;
        }
    } else {
        const Color::LutSectionParameters& section_src = params.mSections.front();
        // One mono LUT is made per component. It keeps the source's node count and input range, so
        // destination node j lies at the same input as source node j and only the storage changes:
        // a 1024-node LUT of 16-bit codes becomes 1024 floats, with code 65535 turning into 1.0.
        const Color::LutParameters1d params_dst(
            1, params.mNumNodes, Color::LutNodeTypeFloat32, Color::LutComponentOrderMono,
            Color::LutComponentPackingPlanar, Color::LutMemoryAlignNormal, Color::LutSectionRangeNormalized,
            Color::LutSectionParameters({section_src.mLo.mX, 0.0}, {section_src.mHi.mX, 1.0}));
        const std::size_t num_components = params.GetNumComponents();
        std::vector<Color::LutMemory> lut_memorys_dst;
        std::vector<const char*> mem_pointers_src;
        std::vector<char*> mem_pointers_dst;
        for (std::size_t i = 0; i < num_components; ++i) {
            // The code relies on copies of a LutMemory sharing one buffer: this temporary ends
            // with each pass, while the pointer taken from it is written through after the loop.
            // The copy in lut_memorys_dst is what remains to hold the buffer.
            Color::LutMemory lut_memory_dst_tmp;
            ErrorStatus error_status_tmp = StatusUnknown;
            if (StatusSuccess != (error_status_tmp = params_dst.AllocateLutMemory(lut_memory_dst_tmp))) {
                // Passes the allocation's own status on, so that a caller can tell a lack of
                // memory from other failures.
                mErrorStatus = error_status_tmp;
                if (error_status_tmp != StatusErrorBufferAllocation)
                    PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = "
                               "params_dst.AllocateLutMemory(lut_memory_dst_tmp))");
                // Skipping a component does not hide the failure. The lists stay shorter than
                // num_components, for example 3 instead of 4, and the size checks after the loop
                // return false.
                continue;
            }
            const char* p_buf_src = static_cast<const char*>(r_input_lut.GetLutFront().GetBufferPointer());
            // The pitch counts bytes, hence the char pointer: with a pitch of 4096, plane 2 starts
            // at byte 8192. A missing buffer gives null before any offset is added.
            const char* p_mem_src_tmp = p_buf_src ? p_buf_src + i * linepitch_src : nullptr;
            if (!p_mem_src_tmp) {
                PCF_FAILED("!(p_mem_src_tmp = (char*)mInputParams.GetLut1d().GetLutFront().GetBufferPointer() + i * "
                           "linepitch_src)");
                continue;
            }
            char* p_mem_dst_tmp = static_cast<char*>(lut_memory_dst_tmp.GetBufferPointer());
            if (!p_mem_dst_tmp) {
                PCF_FAILED("!(p_mem_dst_tmp = (char*)lut_memory_dst_tmp.GetBufferPointer())");
                continue;
            }
            try {
                lut_memorys_dst.push_back(lut_memory_dst_tmp);
                mem_pointers_src.push_back(p_mem_src_tmp);
                mem_pointers_dst.push_back(p_mem_dst_tmp);
            } catch (...) {
                PCF_FAILED("lut_memorys_dst.push_back");
                break;
            }
        }
        // Each list is checked on its own because a push_back can throw between the three calls
        // and leave them with different lengths. The conversion needs entry i of all of them to
        // mean the same component.
        if (lut_memorys_dst.size() != num_components) {
            PCF_FAILED("lut_memorys_dst.size() != num_components");
            return false;
        }
        if (mem_pointers_src.size() != num_components) {
            PCF_FAILED("mem_pointers_src.size() != num_components");
            return false;
        }
        if (mem_pointers_dst.size() != num_components) {
            PCF_FAILED("mem_pointers_dst.size() != num_components");
            return false;
        }
        // For a mono LUT only one plane is passed, so there is no plane 3 for the alpha flag to
        // act on; alpha gets its linear curve further down.
        if (!ConvertPlanes<float>(params.mNodeType, mem_pointers_src, mem_pointers_dst, params.mNumNodes,
                                  params_dst.mNumNodes, is_mono, section_src, params_dst.mSections.front()))
            return false;
        try {
            if (params.mComponentOrder == Color::LutComponentOrderRGBA) {
                // Guards the loop below, which reads lut_memorys_dst up to index 3.
                if (num_components != 4u) {
                    PCF_FAILED("num_components != 4u");
                    return false;
                }
                CEC::TransferFunctionParameters curves[4];
                for (unsigned i = 0; i < 4; ++i)
                    curves[i] = CEC::TransferFunctionParameters(
                        std::make_shared<const Color::Lut1d>(params_dst, lut_memorys_dst[i]));
                mParametersQemSw.mCurves =
                    CEC::TransferFunctionParametersContainer(curves[0], curves[1], curves[2], curves[3]);
            } else {
                if (num_components != 1u) {
                    PCF_FAILED("num_components != 1u");
                    return false;
                }
                // Red, green and blue get copies of one curve around the same LUT object, while
                // alpha passes through a linear function. Nothing is resampled three times for a
                // mono LUT.
                const CEC::TransferFunctionParameters curve(
                    std::make_shared<const Color::Lut1d>(params_dst, lut_memorys_dst[0]));
                mParametersQemSw.mCurves = CEC::TransferFunctionParametersContainer(
                    curve, curve, curve, CEC::TransferFunctionParameters::CreateLinear());
            }
        } catch (...) {
            PCF_FAILED("std::make_shared<const Color::Lut1d>");
            return false;
        }
    }
    // Checks the outcome of both branches, so shared and converted curves have to meet the same
    // rules before success is reported.
    if (!mParametersQemSw.IsValid()) {
        PCF_FAILED("!mParametersQemSw.IsValid()");
        return false;
    }
    mErrorStatus = StatusSuccess;
    return true;
}

// Builds the board's parameters. In contrast to the host path, all four components go into one LUT
// with one block of memory, and the matrix travels beside it unchanged.
bool Analyzer::AnalyzeQemHw()
{
    mErrorStatus = StatusError;
    mParametersQemHw = CCPrimary::ParametersQemHw();
    mParametersQemHw.mMatColor = mInputParams.mMatColor;

    const Color::Lut1d& r_input_lut = mInputParams.GetLut1d();
    if (!r_input_lut.IsValid()) {
        PCF_FAILED("!r_input_lut.IsValid()");
        return false;
    }
    const Color::LutParameters1d& params = r_input_lut.GetParams();
    if (params.mSectionRange != Color::LutSectionRangeNormalized) {
        PCF_FAILED("r_input_lut.GetParams().mSectionRange != Color::LutSectionRangeNormalized");
        return false;
    }
    const Color::LutParameters1d params_dst = Color::LutParameters1d::CreateQemHwParameters();
    // The whole parameter sets are compared, so one difference, be it in node count, node type or
    // memory alignment, sends the LUT through the conversion.
    if (params == params_dst) {
        // Already the board's layout: shared, not copied.
        mParametersQemHw.mLut = r_input_lut;
    } else {
        Color::LutMemory lut_memory_dst;
        ErrorStatus error_status_tmp = StatusUnknown;
        if (StatusSuccess != (error_status_tmp = params_dst.AllocateLutMemory(lut_memory_dst))) {
            mErrorStatus = error_status_tmp;
            if (error_status_tmp != StatusErrorBufferAllocation)
                PCF_FAILED(
                    "ErrorStatus::StatusSuccess != (error_status_tmp = params_dst.AllocateLutMemory(lut_memory_dst))");
            return false;
        }
        const std::size_t linepitch_src = SourceLinePitch(r_input_lut);
        const std::size_t linepitch_dst = params_dst.GetLinearLinePitch();
        // Any order other than RGBA counts as mono here, so only plane 0 of such a source is read.
        const bool is_mono = params.mComponentOrder != Color::LutComponentOrderRGBA;
        static const std::size_t rgba_indexes[4] = {0, 1, 2, 3};
        static const std::size_t mono_indexes[4] = {0, 0, 0, 0};
        // Maps each destination plane to its source plane. For a mono LUT, destination plane 2 is
        // written at 2 times the destination pitch but read from offset 0, so one curve fills all
        // the colour planes.
        const std::size_t* component_indexes = is_mono ? mono_indexes : rgba_indexes;
        const char* p_buf_src = static_cast<const char*>(r_input_lut.GetLutFront().GetBufferPointer());
        char* p_buf_dst = static_cast<char*>(lut_memory_dst.GetBufferPointer());
        std::vector<const char*> mem_pointers_src;
        std::vector<char*> mem_pointers_dst;
        for (std::size_t i = 0; i < 4; ++i) {
            const char* p_mem_src_tmp = p_buf_src ? p_buf_src + component_indexes[i] * linepitch_src : nullptr;
            if (!p_mem_src_tmp) {
                PCF_FAILED("!(p_mem_src_tmp = p_buf_src + component_indexes[i] * linepitch_src)");
                continue;
            }
            char* p_mem_dst_tmp = p_buf_dst ? p_buf_dst + i * linepitch_dst : nullptr;
            if (!p_mem_dst_tmp) {
                PCF_FAILED("!(p_mem_dst_tmp = p_buf_dst + i * linepitch_dst)");
                continue;
            }
            try {
                mem_pointers_src.push_back(p_mem_src_tmp);
                mem_pointers_dst.push_back(p_mem_dst_tmp);
            } catch (...) {
                PCF_FAILED("mem_pointers_src.push_back(p_mem_src_tmp)");
                break;
            }
        }
        // A null buffer or a failed push_back above leaves fewer than four entries, and this is
        // where it ends the analysis.
        if (mem_pointers_src.size() != 4u || mem_pointers_dst.size() != 4u) {
            PCF_FAILED("mem_pointers_src.size() != 4u || mem_pointers_dst.size() != 4u");
            return false;
        }
        // With a mono source the flag makes plane 3 an identity ramp, so alpha does not pick up
        // the colour curve although its source pointer also leads to plane 0. Node counts may
        // differ here: for 1025 source nodes, 4097 destination nodes and equal sections,
        // destination node 2 falls at 2 / 4096 x 1024 = 0.5, halfway between source nodes 0 and 1.
        if (!ConvertPlanes<std::uint32_t>(params.mNodeType, mem_pointers_src, mem_pointers_dst, params.mNumNodes,
                                          params_dst.mNumNodes, is_mono, params.mSections.front(),
                                          params_dst.mSections.front()))
            return false;
        // The LUT object is formed only after its memory has been filled, so a failed conversion
        // never gets into the result.
        mParametersQemHw.mLut = Color::Lut1d(params_dst, lut_memory_dst);
    }
    if (!mParametersQemHw.IsValid()) {
        PCF_FAILED("!mParametersQemHw.IsValid()");
        return false;
    }
    mErrorStatus = StatusSuccess;
    return true;
}

} // namespace CCCustom
} // namespace ColorCorrection
} // namespace ProcessingCoreFramework

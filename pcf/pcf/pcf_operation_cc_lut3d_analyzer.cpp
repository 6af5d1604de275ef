/*
 * Checks a 3D LUT and lays it out for the device that will render with it. The Analyzer
 * constructor runs the analysis at once; AnalyzeQemSw and AnalyzeQemHw each reset their result,
 * then either share the input LUT when its layout already fits or copy it node by node through
 * ConvertLut3dSimple, using the pitches SourceLayout reports. Both report through mErrorStatus,
 * which starts as StatusError and turns to StatusSuccess only once the finished result has passed
 * its IsValid. The conversion operators then turn a valid result into render parameters.
 */
#include "pcf/pcf/pcf_operation_cc_lut3d_analyzer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ProcessingCoreFramework {
namespace ColorCorrection {
namespace CCLut3d {

// The constructor keeps no status, so a caller finds out about a failed default LUT by asking
// IsValid. Running out of memory is not logged here, any other failure is.
InputParameters::InputParameters()
{
    ErrorStatus error_status_tmp = StatusUnknown;
    if (StatusSuccess != (error_status_tmp = Color::Lut3d::CreateDefault(mLut3d)) &&
        error_status_tmp != StatusErrorBufferAllocation)
        PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = Color::Lut3d::CreateDefault(mLut3d))");
}

bool InputParameters::IsValid() const
{
    if (!mLut3d.IsValid()) {
        PCF_FAILED("!mLut3d.IsValid()");
        return false;
    }
    return true;
}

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
    if (!mCurvesPre.IsValid()) {
        PCF_FAILED("!mCurvesPre.IsValid()");
        return false;
    }
    if (!mCurvesPost.IsValid()) {
        PCF_FAILED("!mCurvesPost.IsValid()");
        return false;
    }
    if (!mLut3d.IsValidQemSw()) {
        PCF_FAILED("!mLut3d.IsValidQemSw()");
        return false;
    }
    return true;
}

// An invalid source yields a default-constructed record instead of an error code, so the receiver
// has to check what it gets. Nothing is copied before the check, so a failed conversion never
// hands over a half-filled record.
ParametersQemSw::operator DataTypes::CCLut3dRenderParametersQemSw() const
{
    DataTypes::CCLut3dRenderParametersQemSw result;
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return result;
    }
    result.mDefaultPixelDst = mDefaultPixelDst;
    result.mActiveAreaSrc = DataTypes::AreaInt32(mActiveAreaSrc);
    result.mActiveAreaDst = DataTypes::AreaInt32(mActiveAreaDst);
    result.mCurvesPre = mCurvesPre;
    result.mCurvesPost = mCurvesPost;
    result.mLut3d = mLut3d;
    return result;
}

bool RenderParametersQemHw::IsValid() const
{
    if (!mCurvesPre.IsValid()) {
        PCF_FAILED("!mCurvesPre.IsValid()");
        return false;
    }
    if (!mCurvesPost.IsValid()) {
        PCF_FAILED("!mCurvesPost.IsValid()");
        return false;
    }
    if (!mLut3d.IsValid()) {
        PCF_FAILED("!mLut3d.IsValid()");
        return false;
    }
    return true;
}

bool ParametersQemHw::IsValid() const
{
    if (!mCurvesPre.IsValidQemHw()) {
        PCF_FAILED("!mCurvesPre.IsValidQemHw()");
        return false;
    }
    if (!mCurvesPost.IsValidQemHw()) {
        PCF_FAILED("!mCurvesPost.IsValidQemHw()");
        return false;
    }
    if (!mLut3d.IsValidQemHw()) {
        PCF_FAILED("!mLut3d.IsValidQemHw()");
        return false;
    }
    return true;
}

ParametersQemHw::operator RenderParametersQemHw() const
{
    RenderParametersQemHw result;
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return result;
    }
    result.mLut3d = mLut3d;
    result.mCurvesPost = mCurvesPost;
    result.mCurvesPre = mCurvesPre;
    return result;
}

Analyzer::Analyzer(const InputParameters& rInputParams, const DeviceHandle& rDeviceHandle,
                   const boost::shared_ptr<DataSetCEC const>& rpDataSet, const DataTypes::PixelFloat& rDefaultPixelDst,
                   const DataTypes::Area& rActiveAreaSrc, const DataTypes::Area& rActiveAreaDst)
    : AnalyzerBase(rInputParams, rDeviceHandle, rpDataSet, rDefaultPixelDst, rActiveAreaSrc, rActiveAreaDst)
{
    // The analysis has to run in this body and not in the base constructor: only now is the object
    // an Analyzer, so that virtual calls reach the AnalyzeQemSw and AnalyzeQemHw below. The
    // outcome is kept in mIsSuccessAnalyze, since a constructor cannot return it.
    if (!(mIsSuccessAnalyze = this->Analyze()))
        PCF_FAILED("!(mIsSuccessAnalyze = this->Analyze())");
}

namespace {

// There is no general body, so a type pair without a specialisation below fails to build instead
// of being converted by a plain cast.
template <typename TSrc, typename TDst>
TDst ConvertValue(TSrc v);

template <>
float ConvertValue<float, float>(float v)
{
    return v;
}
template <>
float ConvertValue<std::uint16_t, float>(std::uint16_t v)
{
    // The full 16-bit range maps onto 0 to 1: 65535 gives exactly 1.0 and 32768 gives about
    // 0.500008.
    return static_cast<float>(v) / 65535.0f;
}
template <>
std::uint16_t ConvertValue<float, std::uint16_t>(float v)
{
    // Adding 0.5 makes the truncating cast round to nearest: 0.5 gives 32767.5 + 0.5 = 32768. A
    // value that came from 16 bits returns unchanged, as the float error stays far below half a
    // step.
    float s = v * 65535.0f + 0.5f;
    // A NaN takes the lower bound.
    if (!(s > 0.0f))
        s = 0.0f;
    // 1.0 gives 65535.5 and is brought back to 65535 here, as are larger values and infinity. The
    // clamp has to come before the cast, because casting a float outside the target's range is
    // undefined in C++.
    if (s > 65535.0f)
        s = 65535.0f;
    return static_cast<std::uint16_t>(s);
}
template <>
std::uint16_t ConvertValue<std::uint16_t, std::uint16_t>(std::uint16_t v)
{
    return v;
}

// Line pitch and lines of a LUT's nodes as its memory holds them.
void SourceLayout(const Color::Lut3d& rLut, std::size_t& rLinePitch, std::size_t& rLines)
{
    const Color::LutParameters3d& params = rLut.GetParams();
    // Linear alignment takes both figures from the parameters, any other alignment takes both from
    // the buffer. Callers multiply the two to get the plane size, so they must come from the same
    // source.
    if (params.mMemoryAlignment == Color::LutMemoryAlignLinear) {
        rLinePitch = params.GetLinearLinePitch();
        rLines = params.GetLinearLines();
    } else {
        rLinePitch = rLut.GetLutFront().GetBufferLinePitch();
        rLines = rLut.GetLutFront().GetBufferLines();
    }
}

}  // namespace

// The argument checks all run before the first write, so a false return leaves the destination
// untouched. Pitches and plane sizes are tested only for zero: the caller must supply buffers that
// hold numNodes planes of numNodes lines with numNodes nodes each.
template <typename TSrc, typename TDst>
bool Analyzer::ConvertLut3dSimple(const void* pBufSrc, std::size_t linePitchSrc, std::size_t planeSizeSrc,
                                  void* pBufDst, std::size_t linePitchDst, std::size_t planeSizeDst,
                                  const std::size_t (&componentIndexes)[3], std::size_t numNodes)
{
    if (!pBufSrc) {
        PCF_FAILED("!pBufSrc");
        return false;
    }
    if (!linePitchSrc) {
        PCF_FAILED("!linePitchSrc");
        return false;
    }
    if (!planeSizeSrc) {
        PCF_FAILED("!planeSizeSrc");
        return false;
    }
    if (!pBufDst) {
        PCF_FAILED("!pBufDst");
        return false;
    }
    if (!linePitchDst) {
        PCF_FAILED("!linePitchDst");
        return false;
    }
    if (!planeSizeDst) {
        PCF_FAILED("!planeSizeDst");
        return false;
    }
    if (numNodes < Color::LutLimitMinNumNodes) {
        PCF_FAILED("numNodes < Color::LutLimitMinNumNodes");
        return false;
    }
    for (std::size_t j = 0; j < 3; ++j) {
        if (componentIndexes[j] > 2) {
            PCF_FAILED("componentIndexes[j] > 2");
            return false;
        }
    }
    const unsigned char* p_src = static_cast<const unsigned char*>(pBufSrc);
    unsigned char* p_dst = static_cast<unsigned char*>(pBufDst);
    for (std::size_t p = 0; p < numNodes; ++p) {
        for (std::size_t l = 0; l < numNodes; ++l) {
            // Example for 17 tightly packed nodes from float to 16 bits: the source pitch is 17 x
            // 12 = 204 and the plane 3468 bytes, so p = 1, l = 2, n = 3 is read at 3468 + 408 + 36
            // = 3912 and written at 1734 + 204 + 18 = 1956.
            const unsigned char* src_line = p_src + p * planeSizeSrc + l * linePitchSrc;
            unsigned char* dst_line = p_dst + p * planeSizeDst + l * linePitchDst;
            for (std::size_t n = 0; n < numNodes; ++n) {
                TSrc src[3];
                // memcpy works at any byte address, so a pitch that is no multiple of the
                // component size does no harm here. The node is read as a whole because a
                // destination component may come from any of the three source components.
                std::memcpy(src, src_line + n * sizeof(src), sizeof(src));
                TDst dst[3];
                for (std::size_t j = 0; j < 3; ++j)
                    dst[j] = ConvertValue<TSrc, TDst>(src[componentIndexes[j]]);
                std::memcpy(dst_line + n * sizeof(dst), dst, sizeof(dst));
            }
        }
    }
    return true;
}

// The body lives in this source file, so code elsewhere can link only against the pairs
// instantiated here. A new pair needs its own line and a ConvertValue specialisation ahead of it.
template bool Analyzer::ConvertLut3dSimple<float, float>(const void*, std::size_t, std::size_t, void*, std::size_t,
                                                         std::size_t, const std::size_t (&)[3], std::size_t);
template bool Analyzer::ConvertLut3dSimple<std::uint16_t, float>(const void*, std::size_t, std::size_t, void*,
                                                                 std::size_t, std::size_t, const std::size_t (&)[3],
                                                                 std::size_t);
template bool Analyzer::ConvertLut3dSimple<float, std::uint16_t>(const void*, std::size_t, std::size_t, void*,
                                                                 std::size_t, std::size_t, const std::size_t (&)[3],
                                                                 std::size_t);
template bool Analyzer::ConvertLut3dSimple<std::uint16_t, std::uint16_t>(const void*, std::size_t, std::size_t, void*,
                                                                         std::size_t, std::size_t,
                                                                         const std::size_t (&)[3], std::size_t);

bool Analyzer::AnalyzeQemSw()
{
    mErrorStatus = StatusError;
    mParametersQemSw = ParametersQemSw();
    const Color::Lut3d& r_input_lut = mInputParams.mLut3d;
    if (!r_input_lut.IsValid()) {
        PCF_FAILED("!r_input_lut.IsValid()");
        return false;
    }
    const Color::LutParameters3d& params = r_input_lut.GetParams();
    // Any other section range is refused, not rescaled, since the copy below touches node values
    // and never section bounds.
    if (params.mSectionRange != Color::LutSectionRangeNormalized) {
        PCF_FAILED("r_input_lut.GetParams().mSectionRange != Color::LutSectionRangeNormalized");
        return false;
    }
    mParametersQemSw.mDefaultPixelDst = mDefaultPixelDst;
    mParametersQemSw.mActiveAreaSrc = mActiveAreaSrc;
    mParametersQemSw.mActiveAreaDst = mActiveAreaDst;
    mParametersQemSw.mCurvesPre = CEC::TransferFunctionParametersContainer();
    mParametersQemSw.mCurvesPost = CEC::TransferFunctionParametersContainer();

    std::size_t line_pitch_src = 0;
    std::size_t lines_src = 0;
    SourceLayout(r_input_lut, line_pitch_src, lines_src);
    // Sharing needs float nodes in R, G, B order and lines that start on whole floats. A tight
    // line of 17 nodes has 204 bytes and qualifies; with a pitch of 206 the LUT is copied although
    // its values need no conversion.
    if (params.mNodeType == Color::LutNodeTypeFloat32 && params.mComponentOrder == Color::LutComponentOrderRGB &&
        line_pitch_src % 4u == 0) {
        mParametersQemSw.mLut3d = r_input_lut;
    } else {
        // Starts as a copy so that node count, sections and section range carry over; only the
        // four layout fields are replaced. The node loop walks both LUTs with one node count and
        // depends on that.
        Color::LutParameters3d params_dst = params;
        params_dst.mNodeType = Color::LutNodeTypeFloat32;
        params_dst.mComponentOrder = Color::LutComponentOrderRGB;
        params_dst.mComponentPacking = Color::LutComponentPackingInterleaved;
        params_dst.mMemoryAlignment = Color::LutMemoryAlignNormal;
        Color::LutMemory lut_memory_dst;
        ErrorStatus error_status_tmp = StatusUnknown;
        // The status is passed on through mErrorStatus, so the caller can tell lack of memory from
        // a bad LUT.
        if (StatusSuccess != (error_status_tmp = params_dst.AllocateLutMemory(lut_memory_dst))) {
            mErrorStatus = error_status_tmp;
            if (error_status_tmp != StatusErrorBufferAllocation)
                PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = params_dst.AllocateLutMemory(lut_memory_dst))");
            return false;
        }
        const std::size_t plane_size_src = line_pitch_src * lines_src;
        const std::size_t line_pitch_dst = lut_memory_dst.GetBufferLinePitch();
        const std::size_t plane_size_dst = line_pitch_dst * lut_memory_dst.GetBufferLines();
        const std::size_t rgb[3] = {0, 1, 2};
        // Each entry names the source index of a destination component. A G, B, R node holds R at
        // index 2, so a stored (0.2, 0.3, 0.9) becomes (0.9, 0.2, 0.3). Any order other than GBR
        // is treated as RGB.
        const std::size_t gbr[3] = {2, 0, 1};
        const std::size_t(&indexes)[3] = params.mComponentOrder == Color::LutComponentOrderGBR ? gbr : rgb;
        const void* p_src = r_input_lut.GetLutFront().GetBufferPointer();
        void* p_dst = lut_memory_dst.GetBufferPointer();
        bool conversion_worked = false;
        switch (params.mNodeType) {
        case Color::LutNodeTypeFloat32:
            conversion_worked = ConvertLut3dSimple<float, float>(p_src, line_pitch_src, plane_size_src, p_dst,
                                                                 line_pitch_dst, plane_size_dst, indexes,
                                                                 params.mNumNodes);
            break;
        case Color::LutNodeTypeUInt16:
            conversion_worked = ConvertLut3dSimple<std::uint16_t, float>(p_src, line_pitch_src, plane_size_src, p_dst,
                                                                         line_pitch_dst, plane_size_dst, indexes,
                                                                         params.mNumNodes);
            break;
        // A node type without a conversion leaves conversion_worked false and so ends in the same
        // error return as a failed copy.
        default:
            PCF_FAILED("switch(r_input_lut.GetParams().mNodeType)");
            break;
        }
        if (!conversion_worked) {
            PCF_FAILED("!conversion_worked");
            return false;
        }
        mParametersQemSw.mLut3d = Color::Lut3d(params_dst, lut_memory_dst);
    }
    if (!mParametersQemSw.IsValid()) {
        PCF_FAILED("!mParametersQemSw.IsValid()");
        return false;
    }
    mErrorStatus = StatusSuccess;
    return true;
}

bool Analyzer::AnalyzeQemHw()
{
    mErrorStatus = StatusError;
    mParametersQemHw = ParametersQemHw();
    const CEC::TransferFunctionParametersContainer container;
    const Color::Lut3d& r_input_lut = mInputParams.mLut3d;
    if (!r_input_lut.IsValid()) {
        PCF_FAILED("!r_input_lut.IsValid()");
        return false;
    }
    const Color::LutParameters3d& params = r_input_lut.GetParams();
    if (params.mSectionRange != Color::LutSectionRangeNormalized) {
        PCF_FAILED("r_input_lut.GetParams().mSectionRange != Color::LutSectionRangeNormalized");
        return false;
    }
    ErrorStatus error_status_tmp = StatusUnknown;
    if (StatusSuccess != (error_status_tmp = container.CreateLut1dQemHw<false, false>(mParametersQemHw.mCurvesPre))) {
        mErrorStatus = error_status_tmp;
        if (error_status_tmp != StatusErrorBufferAllocation)
            PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = container.CreateLut1dQemHw<false, false>(mParametersQemHw.mCurvesPre))");
        return false;
    }
    if (StatusSuccess != (error_status_tmp = container.CreateLut1dQemHw<true, false>(mParametersQemHw.mCurvesPost))) {
        mErrorStatus = error_status_tmp;
        if (error_status_tmp != StatusErrorBufferAllocation)
            PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = container.CreateLut1dQemHw<true,  false>(mParametersQemHw.mCurvesPost))");
        return false;
    }
    const Color::LutParameters3d params_dst = Color::LutParameters3d::CreateQemHwParameters();
    // Only a match with the board's parameters allows sharing. A LUT that differs merely in node
    // type or component order is still accepted, but copied.
    if (params == params_dst) {
        mParametersQemHw.mLut3d = r_input_lut;
    } else {
        // The copy pairs nodes one to one, so the grids must agree: a 33-node LUT is refused for
        // the board's 17 nodes. This and the section check come before the allocation, so a
        // refused LUT costs no memory.
        if (params.mNumNodes != params_dst.mNumNodes) {
            PCF_FAILED("Resampling of 3D-LUTs for QEM-HW has been disabled because it is considered (potentially) harmful: r_input_lut.GetParams().mNumNodes != params_dst.mNumNodes");
            return false;
        }
        // Comparing the sizes first keeps the index valid for both lists; the loop ends at the
        // first difference.
        bool same_sections = params.mSections.size() == params_dst.mSections.size();
        for (std::size_t i = 0; same_sections && i < params.mSections.size(); ++i)
            same_sections = params.mSections[i] == params_dst.mSections[i];
        if (!same_sections) {
            PCF_FAILED("Reference range conversion of 3D-LUTs has been disabled: r_input_lut.GetParams().mSections != params_dst.mSections");
            return false;
        }
        Color::LutMemory lut_memory_dst;
        if (StatusSuccess != (error_status_tmp = params_dst.AllocateLutMemory(lut_memory_dst))) {
            mErrorStatus = error_status_tmp;
            if (error_status_tmp != StatusErrorBufferAllocation)
                PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = params_dst.AllocateLutMemory(lut_memory_dst))");
            return false;
        }
        std::size_t line_pitch_src = 0;
        std::size_t lines_src = 0;
        SourceLayout(r_input_lut, line_pitch_src, lines_src);
        const std::size_t line_pitch_dst = params_dst.GetLinearLinePitch();
        const std::size_t plane_size_dst = line_pitch_dst * params_dst.GetLinearLines();
        const std::size_t plane_size_src = line_pitch_src * lines_src;
        const std::size_t same[3] = {0, 1, 2};
        // The reverse of the table in AnalyzeQemSw: an R, G, B node (0.9, 0.2, 0.3) is stored as
        // (0.2, 0.3, 0.9). A source already in G, B, R order keeps its order.
        const std::size_t to_gbr[3] = {1, 2, 0};
        const std::size_t(&indexes)[3] = params.mComponentOrder == Color::LutComponentOrderGBR ? same : to_gbr;
        const void* p_src = r_input_lut.GetLutFront().GetBufferPointer();
        void* p_dst = lut_memory_dst.GetBufferPointer();
        bool conversion_worked = false;
        switch (params.mNodeType) {
        case Color::LutNodeTypeFloat32:
            // Float nodes are clamped on the way, so 1.2 and -0.1 reach the board as 65535 and 0.
            conversion_worked = ConvertLut3dSimple<float, std::uint16_t>(p_src, line_pitch_src, plane_size_src, p_dst,
                                                                         line_pitch_dst, plane_size_dst, indexes,
                                                                         params.mNumNodes);
            break;
        case Color::LutNodeTypeUInt16:
            conversion_worked = ConvertLut3dSimple<std::uint16_t, std::uint16_t>(
                p_src, line_pitch_src, plane_size_src, p_dst, line_pitch_dst, plane_size_dst, indexes,
                params.mNumNodes);
            break;
        default:
            PCF_FAILED("switch(r_input_lut.GetParams().mNodeType)");
            break;
        }
        if (!conversion_worked) {
            PCF_FAILED("!conversion_worked");
            return false;
        }
        mParametersQemHw.mLut3d = Color::Lut3d(params_dst, lut_memory_dst);
    }
    if (!mParametersQemHw.IsValid()) {
        PCF_FAILED("!mParametersQemHw.IsValid()");
        return false;
    }
    mErrorStatus = StatusSuccess;
    return true;
}

}  // namespace CCLut3d
}  // namespace ColorCorrection
}  // namespace ProcessingCoreFramework

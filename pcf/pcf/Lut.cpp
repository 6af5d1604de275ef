/*
 * Pairs LUT parameters with node memory, judges the pair once at construction, and turns a valid
 * LUT into the form for the CPU kernels or for the board. The constructor stores the memory and
 * sets its flag last; the later checks read that flag before asking the parameters whether the
 * layout suits one target. The software conversions hand out a raw node pointer, so the LUT's
 * memory must outlive their result, while the board conversions carry a copy of the memory object.
 * The identity builders allocate, construct and then fill, writing nodes into memory that the LUT
 * already holds.
 */
#include "pcf/pcf/Lut.h"

#include "pcf/pcf/PcfLog.h"

namespace ProcessingCoreFramework {
namespace Color {

// The range is tested first because IsValidQemHw also accepts normalized parameters, and this form
// must already be in board units.
bool Lut1dRenderParametersQemHw::IsValid() const
{
    if (mParams.mSectionRange != LutSectionRangeQemHw) {
        PCF_FAILED("mParams.mSectionRange != LutSectionRangeQemHw");
        return false;
    }
    if (!mParams.IsValidQemHw(mLutData)) {
        PCF_FAILED("!mParams.IsValidQemHw(mLutData)");
        return false;
    }
    return true;
}

// As in the 1D form, the range test refuses normalized parameters that IsValidQemHw alone would
// let through.
bool Lut3dRenderParametersQemHw::IsValid() const
{
    if (mParams.mSectionRange != LutSectionRangeQemHw) {
        PCF_FAILED("mParams.mSectionRange != LutSectionRangeQemHw");
        return false;
    }
    if (!mParams.IsValidQemHw(mLutData)) {
        PCF_FAILED("!mParams.IsValidQemHw(mLutData)");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
template <typename P>
LutBase<P>::LutBase(const P& rParams, const LutMemory& rLut) : mParams(rParams)
{
    // The parameters come first, since the minimum sizes used to judge the memory are computed
    // from them and are 0 for invalid ones.
    if (!mParams.IsValid()) {
        PCF_FAILED("!mParams.IsValid()");
        return;
    }
    if (!mParams.IsValidLutMemoryGeneral(rLut)) {
        PCF_FAILED("!mParams.IsValidLutMemoryGeneral(rLut)");
        return;
    }
    // Storing the memory copies it and may throw; a failure is logged and leaves the LUT not
    // valid.
    try {
        mLuts.push_back(rLut);
    } catch (...) {
        PCF_FAILED("mLuts.push_back(rLut);");
        return;
    }
    // Set last, so each early return above leaves the flag false. IsValid later reports this
    // stored verdict and does not repeat the checks.
    mIsValidLutBase = true;
}

template <typename P>
bool LutBase<P>::IsValid() const
{
    if (!mIsValidLutBase) {
        PCF_FAILED("!mIsValidLutBase");
        return false;
    }
    return true;
}

template <typename P>
const LutMemory& LutBase<P>::GetLutFront() const
{
    // A static object, because the method returns a reference that must stay usable after the call
    // even when the LUT holds no memory.
    static const LutMemory empty;
    return mLuts.empty() ? empty : mLuts.front();
}

template <typename P>
bool LutBase<P>::IsValidQemSw() const
{
    // The stored flag guards the target check: past it, GetLutFront refers to the memory that the
    // constructor accepted.
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return false;
    }
    if (!GetParams().IsValidQemSw(GetLutFront())) {
        PCF_FAILED("!GetParams().IsValidQemSw(GetLutFront())");
        return false;
    }
    return true;
}

template <typename P>
bool LutBase<P>::IsValidQemHw() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return false;
    }
    if (!GetParams().IsValidQemHw(GetLutFront())) {
        PCF_FAILED("!GetParams().IsValidQemHw(GetLutFront())");
        return false;
    }
    return true;
}

template <typename P>
bool LutBase<P>::operator==(const LutBase& other) const
{
    // Validity is part of equality, so two empty LUTs compare unequal, and an empty LUT is unequal
    // even to itself.
    return mParams == other.mParams && mIsLinear == other.mIsLinear && mIsValidLutBase && other.mIsValidLutBase &&
           GetLutFront() == other.GetLutFront();
}

// The member templates are defined in this source file, so another parameter type needs its own
// instantiation here or its users will not link.
template class LutBase<LutParameters1d>;
template class LutBase<LutParameters3d>;

// ---------------------------------------------------------------------------
namespace {

// The scale and offset that map the single software section's input interval
// onto its node interval.
bool SoftwareIndexMapping(const LutParametersBase& rParams, float& rScale, float& rOffset)
{
    // The conversion to software units turns normalized node positions into node indices. It fails
    // unless the parameters are in the normalized range.
    LutParametersBase sw_params;
    if (!rParams.GetQemSwParams(sw_params)) {
        PCF_FAILED("!GetParams().GetQemSwParams(sw_params)");
        return false;
    }
    if (sw_params.mSections.size() != 1u) {
        PCF_FAILED("sw_params.mSections.size() != 1u");
        return false;
    }
    const LutSectionParameters& section = sw_params.mSections.front();
    // Example: 3 nodes and a normalized section (-1, 0) - (1, 1) give the software section (-1, 0)
    // - (1, 2), so scale is 1 and offset is 1; input -1 maps to node 0 and input 1 to node 2. The
    // divisor is not zero because a valid section has mLo.mX below mHi.mX.
    const double scale = (section.mHi.mY - section.mLo.mY) / (section.mHi.mX - section.mLo.mX);
    const double offset = section.mLo.mY - scale * section.mLo.mX;
    rScale = static_cast<float>(scale);
    rOffset = static_cast<float>(offset);
    return true;
}

}  // namespace

Lut1d::operator DataTypes::Lut1dRenderParametersQemSw() const
{
    DataTypes::Lut1dRenderParametersQemSw result;
    if (!IsValidQemSw()) {
        PCF_FAILED("!IsValidQemSw()");
        return result;
    }
    float scale = 0.0f;
    float offset = 0.0f;
    if (!SoftwareIndexMapping(GetParams(), scale, offset))
        return result;
    // Borrowed, not owned: the result must not be used after the memory behind this LUT is
    // released. One mono line is contiguous, so no pitch is passed on.
    result.mpLut = static_cast<const float*>(GetLutFront().GetBufferPointer());
    result.mMaxIndex = static_cast<float>(GetParams().mNumNodes - 1u);
    result.mScale = scale;
    result.mOffset = offset;
    return result;
}

Lut1d::operator Lut1dRenderParametersQemHw() const
{
    Lut1dRenderParametersQemHw result;
    // Failure is signalled by returning the default form, so a caller has to check the result's
    // IsValid.
    if (!this->IsValidQemHw()) {
        PCF_FAILED("!this->IsValidQemHw()");
        return result;
    }
    LutParametersBase hw_params;
    if (!GetParams().GetQemHwParams(hw_params)) {
        PCF_FAILED("!GetParams().GetQemHwParams(hw_params)");
        return result;
    }
    // Parameters and memory are set together only after both checks, so a half-filled form is not
    // returned.
    result.mParams = hw_params;
    result.mLutData = GetLutFront();
    return result;
}

ErrorStatus Lut1d::CreateDefault(Lut1d& rResult)
{
    // Clears the caller's LUT first, so a failed allocation does not leave an earlier LUT in
    // place.
    rResult = Lut1d();
    const LutParameters1d params(1, 3, LutNodeTypeFloat32, LutComponentOrderMono, LutComponentPackingPlanar,
                                 LutMemoryAlignNormal, LutSectionRangeNormalized,
                                 LutSectionParameters({0.0, 0.0}, {1.0, 1.0}));
    if (!params.IsValid()) {
        PCF_FAILED("!params.IsValid()");
        return StatusError;
    }
    LutMemory lut_memory;
    ErrorStatus error_status_tmp = StatusUnknown;
    if (StatusSuccess != (error_status_tmp = params.AllocateLutMemory(lut_memory))) {
        // A failed buffer allocation is passed up without a log entry here; other errors are
        // logged at this level too.
        if (error_status_tmp != StatusErrorBufferAllocation)
            PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = params.AllocateLutMemory(lut_memory))");
        return error_status_tmp;
    }
    if (!(rResult = Lut1d(params, lut_memory)).IsValid()) {
        PCF_FAILED("!(rResult = Lut1d(params, lut_memory)).IsValid()");
        return StatusError;
    }
    float* p_lut = nullptr;
    if (!(p_lut = static_cast<float*>(rResult.GetLutFront().GetBufferPointer()))) {
        PCF_FAILED("!(p_lut = (float *)rResult.GetLutFront().GetBufferPointer())");
        return StatusError;
    }
    const std::size_t nodes = rResult.GetParams().mNumNodes;
    // The loop below divides by nodes - 1, which needs at least two nodes.
    if (nodes < 2u) {
        PCF_FAILED("rResult.GetParams().mNumNodes < 2u");
        return StatusError;
    }
    for (std::size_t i = 0; i < nodes; ++i)
        p_lut[i] = static_cast<float>(static_cast<double>(i) / static_cast<double>(nodes - 1u));
    return StatusSuccess;
}

// ---------------------------------------------------------------------------
namespace {

// The logical line pitch P and line count L of a 3D LUT's memory.
void LogicalLayout3d(const LutParametersBase& rParams, const LutMemory& rMemory, std::size_t& rPitch,
                     std::size_t& rLines)
{
    // Linear memory is described as one line holding the whole cube, so its row pitch must be
    // computed. For 17 float RGB nodes it is 17 * 12 = 204 bytes with 17 lines. Normal memory
    // reports its own pitch and lines, which may include padding.
    if (rParams.mMemoryAlignment == LutMemoryAlignLinear) {
        rPitch = rParams.GetLinearLinePitch();
        rLines = rParams.GetLinearLines();
    } else {
        rPitch = rMemory.GetBufferLinePitch();
        rLines = rMemory.GetBufferLines();
    }
}

}  // namespace

Lut3d::operator DataTypes::Lut3dRenderParametersQemSw() const
{
    DataTypes::Lut3dRenderParametersQemSw result;
    if (!this->IsValidQemSw()) {
        PCF_FAILED("!this->IsValidQemSw()");
        return result;
    }
    float scale = 0.0f;
    float offset = 0.0f;
    if (!SoftwareIndexMapping(GetParams(), scale, offset))
        return result;
    std::size_t pitch = 0;
    std::size_t lines = 0;
    LogicalLayout3d(GetParams(), GetLutFront(), pitch, lines);
    result.mpLut = static_cast<const float*>(GetLutFront().GetBufferPointer());
    result.mMaxIndex = static_cast<float>(GetParams().mNumNodes - 1u);
    // Steps count floats, not bytes: a pitch of 204 gives a line step of 51 and, with 17 lines, a
    // plane step of 867. The division is exact because IsValidQemSw refuses a pitch that is not a
    // multiple of 4.
    result.mLineStep = pitch / sizeof(float);
    result.mPlaneStep = lines * (pitch / sizeof(float));
    result.mScale = scale;
    result.mOffset = offset;
    return result;
}

Lut3d::operator Lut3dRenderParametersQemHw() const
{
    Lut3dRenderParametersQemHw result;
    if (!this->IsValidQemHw()) {
        PCF_FAILED("!this->IsValidQemHw()");
        return result;
    }
    LutParametersBase hw_params;
    if (!GetParams().GetQemHwParams(hw_params)) {
        PCF_FAILED("!GetParams().GetQemHwParams(hw_params)");
        return result;
    }
    result.mParams = hw_params;
    result.mLutData = GetLutFront();
    return result;
}

ErrorStatus Lut3d::CreateDefault(Lut3d& rResult)
{
    // Same sequence as the 1D builder, with the result cleared before anything can fail.
    rResult = Lut3d();
    const LutParameters3d params(3, 3, LutNodeTypeFloat32, LutComponentOrderRGB, LutComponentPackingInterleaved,
                                 LutMemoryAlignNormal, LutSectionRangeNormalized,
                                 LutSectionParameters({0.0, 0.0}, {1.0, 1.0}));
    if (!params.IsValid()) {
        PCF_FAILED("!params.IsValid()");
        return StatusError;
    }
    LutMemory lut_memory;
    ErrorStatus error_status_tmp = StatusUnknown;
    if (StatusSuccess != (error_status_tmp = params.AllocateLutMemory(lut_memory))) {
        if (error_status_tmp != StatusErrorBufferAllocation)
            PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = params.AllocateLutMemory(lut_memory))");
        return error_status_tmp;
    }
    if (!(rResult = Lut3d(params, lut_memory)).IsValid()) {
        PCF_FAILED("!(rResult = Lut3d(params, lut_memory)).IsValid()");
        return StatusError;
    }
    char* p_lut = nullptr;
    if (!(p_lut = static_cast<char*>(rResult.GetLutFront().GetBufferPointer()))) {
        PCF_FAILED("!(p_lut = (char *)rResult.GetLutFront().GetBufferPointer())");
        return StatusError;
    }
    const std::size_t nodes = rResult.GetParams().mNumNodes;
    if (nodes < 2u) {
        PCF_FAILED("rResult.GetParams().mNumNodes < 2u");
        return StatusError;
    }
    // The pitch and lines are read back from the memory rather than taken from the minimum sizes,
    // since the buffer may be larger.
    const std::size_t pitch = rResult.GetLutFront().GetBufferLinePitch();
    const std::size_t lines = rResult.GetLutFront().GetBufferLines();
    const std::size_t nodeSize = 3 * sizeof(float);
    const double last = static_cast<double>(nodes - 1u);
    for (std::size_t i2 = 0; i2 < nodes; ++i2) {
        for (std::size_t i1 = 0; i1 < nodes; ++i1) {
            for (std::size_t i0 = 0; i0 < nodes; ++i0) {
                // The first component varies fastest. With a pitch of 36 and 3 lines, node i0 = 1,
                // i1 = 2, i2 = 0 lies at byte 72 + 12 = 84 and holds (0.5, 1, 0).
                float* node = reinterpret_cast<float*>(p_lut + i2 * lines * pitch + i1 * pitch + i0 * nodeSize);
                node[0] = static_cast<float>(static_cast<double>(i0) / last);
                node[1] = static_cast<float>(static_cast<double>(i1) / last);
                node[2] = static_cast<float>(static_cast<double>(i2) / last);
            }
        }
    }
    return StatusSuccess;
}

}  // namespace Color
}  // namespace ProcessingCoreFramework

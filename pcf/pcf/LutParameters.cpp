/*
 * Describes how LUT nodes are laid out and which input interval each section covers, and decides
 * whether parameters and memory suit the CPU kernels or the board. Sections map an input x to a
 * node position y, in normalized, software or board units. IsValid is the base of it all: the size
 * getters return 0 when it fails, and the memory checks and allocation rest on those sizes.
 * GetParamsForRendering converts normalized parameters into one target's units and validates the
 * result. For the board, parameters are compared with the fixed layouts from the factory methods
 * at the end.
 */
#include "pcf/pcf/LutParameters.h"

#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/PCFUtilsMath.h"
#include "pcf/pcf/PcfLog.h"

#include <limits>

namespace ProcessingCoreFramework {
namespace Color {
namespace {

using PCFUtilsMath::IsEqualAsInt16;

// The input of the board's last node (65536) and of the end of the first
// extended section (2048), in normalized units.
const double BoardInputEnd = 65536.0 / 65535.0;
// Divided by 65535, the x factor used for the board, so that scaling brings it back to 2048.
const double BoardInputExtendedEnd = 2048.0 / 65535.0;

// A value just under the bound still passes when IsEqualAsInt16 takes the two as equal, so
// rounding in a scaled bound does not reject a section.
bool NotBelow(double value, double bound) { return value > bound || IsEqualAsInt16(value, bound); }
bool NotAbove(double value, double bound) { return value < bound || IsEqualAsInt16(value, bound); }

// a * b, 0 on overflow.
std::size_t Product(std::size_t a, std::size_t b)
{
    // Dividing first detects the overflow without performing it; a zero factor skips the division.
    if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a)
        return 0;
    return a * b;
}

}  // namespace

// ---------------------------------------------------------------------------
bool LutSectionParameters::Point::operator==(const Point& other) const
{
    // Equality goes through IsEqualAsInt16 rather than exact comparison, because points pass
    // through scaling with 65535 and similar factors.
    return IsEqualAsInt16(mX, other.mX) && IsEqualAsInt16(mY, other.mY);
}

bool LutSectionParameters::Point::operator<(const Point& other) const
{
    // Both coordinates must be smaller, so this is not a total order: of (0, 1) and (1, 0) neither
    // is less. For a section, mLo < mHi thus means a positive width and a positive height.
    return !(*this == other) && mX < other.mX && mY < other.mY;
}

bool LutSectionParameters::Point::operator>=(const Point& other) const
{
    // Holds when neither coordinate falls below the other point's, equality included, so it is not
    // the negation of operator<.
    return NotBelow(mX, other.mX) && NotBelow(mY, other.mY);
}

bool LutSectionParameters::Point::operator<=(const Point& other) const
{
    return NotAbove(mX, other.mX) && NotAbove(mY, other.mY);
}

bool LutSectionParameters::Point::IsValid(LutSectionRange sectionRange) const
{
    switch (sectionRange) {
    // Normalized inputs may run below 0 and far above 1, from -1 to 500, while node positions stay
    // within 0 to 1.
    case LutSectionRangeNormalized:
        if (!operator>=(Point(-1.0, 0.0))) {
            PCF_FAILED("!operator>=(Point(-1.0, 0.0))");
            return false;
        }
        if (!operator<=(Point(500.0, 1.0))) {
            PCF_FAILED("!operator<=(Point(500.0, 1.0))");
            return false;
        }
        return true;
    case LutSectionRangeQemSw:
        if (!operator>=(Point(-1.0, 0.0))) {
            PCF_FAILED("!operator>=(Point(-1.0, 0.0))");
            return false;
        }
        // A point does not know its LUT's node count, so the limit is the largest 1D index for
        // every LUT. IsValidQemSw compares with the real last index.
        if (!operator<=(Point(500.0, static_cast<double>(LutLimit1dMaxNumNodes - 1)))) {
            PCF_FAILED("!operator<=(Point(500.0, static_cast<double>(LutLimit1dMaxNumNodes - 1)))");
            return false;
        }
        return true;
    // Board units admit no negative input, so a normalized section starting at -1 cannot be
    // converted for the board.
    case LutSectionRangeQemHw:
        if (!operator>=(Point(0.0, 0.0))) {
            PCF_FAILED("!operator>=(Point(0.0, 0.0))");
            return false;
        }
        if (!operator<=(Point(65536.0, 65536.0))) {
            PCF_FAILED("!operator<=(Point(65536.0, 65536.0))");
            return false;
        }
        return true;
    default:
        PCF_FAILED("switch(sectionRange)");
        return false;
    }
}

// ---------------------------------------------------------------------------
bool LutSectionParameters::IsValid(LutSectionRange sectionRange) const
{
    if (!mLo.IsValid(sectionRange)) {
        PCF_FAILED("!mLo.IsValid(sectionRange)");
        return false;
    }
    if (!mHi.IsValid(sectionRange)) {
        PCF_FAILED("!mHi.IsValid(sectionRange)");
        return false;
    }
    // Rules out empty and falling sections. SoftwareIndexMapping relies on this when it divides by
    // the section's width.
    if (!(mLo < mHi)) {
        PCF_FAILED("!(mLo < mHi)");
        return false;
    }
    // The smallest LUT has 3 nodes: its last index is 2.
    const double last_index_min = static_cast<double>(LutLimitMinNumNodes - 1);
    // In software units y is a node index, so a section ending at 1 would describe a LUT of two
    // nodes and is refused; an end at 2 passes.
    if (sectionRange == LutSectionRangeQemSw && mHi.mY < last_index_min && !IsEqualAsInt16(mHi.mY, last_index_min)) {
        PCF_FAILED("sectionRange == LutSectionRangeQemSw && mHi.mY < last_index_min && "
                   "!PCFUtilsMath::IsEqualAsInt16(mHi.mY, last_index_min)");
        return false;
    }
    return true;
}

// Normalized positions run from 0 to 1, so the software check with a last index of 1 tests just
// that.
bool LutSectionParameters::IsValidNormalized() const { return IsValidQemSw(1.0); }

// One section must cover the whole node range: for 17 nodes, mLo.mY is 0 and mHi.mY is 16. The x
// interval is left free, since the kernels receive it as scale and offset.
bool LutSectionParameters::IsValidQemSw(double lastIndex) const
{
    if (!IsEqualAsInt16(mLo.mY, 0.0)) {
        PCF_FAILED("!IsEqualAsInt16(mLo.mY, 0.0)");
        return false;
    }
    if (!IsEqualAsInt16(mHi.mY, lastIndex)) {
        PCF_FAILED("!IsEqualAsInt16(mHi.mY, lastIndex)");
        return false;
    }
    return true;
}

// The board's single section is fixed in both coordinates, unlike the software one: the full input
// range over the full node range.
bool LutSectionParameters::IsValidQemHwBasic() const
{
    if (mLo != Point(0.0, 0.0)) {
        PCF_FAILED("mLo != Point(0.0, 0.0)");
        return false;
    }
    if (mHi != Point(65536.0, 65536.0)) {
        PCF_FAILED("mHi != Point(65536.0, 65536.0)");
        return false;
    }
    return true;
}

// Half of the node range is spent on the low inputs 0 to 2048, which gives dark-end inputs a finer
// node spacing than the second section has.
bool LutSectionParameters::IsValidQemHwExtendedFirstImplementationSection0() const
{
    if (mLo != Point(0.0, 0.0)) {
        PCF_FAILED("mLo != Point(0.0, 0.0)");
        return false;
    }
    if (mHi != Point(2048.0, 32768.0)) {
        PCF_FAILED("mHi != Point(2048.0, 32768.0)");
        return false;
    }
    return true;
}

// Continues in y where section 0 ends but starts again at x = 0. Its x interval therefore overlaps
// section 0's, and just the node positions join up.
bool LutSectionParameters::IsValidQemHwExtendedFirstImplementationSection1() const
{
    if (mLo != Point(0.0, 32768.0)) {
        PCF_FAILED("mLo != Point(0.0, 32768.0)");
        return false;
    }
    if (mHi != Point(65536.0, 65536.0)) {
        PCF_FAILED("mHi != Point(65536.0, 65536.0)");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
LutParametersBase::LutParametersBase(std::size_t numDimensions, std::size_t numNodes, LutNodeType nodeType,
                                     LutComponentOrder componentOrder, LutComponentPacking componentPacking,
                                     LutMemoryAlignment memoryAlignment, LutSectionRange sectionRange,
                                     const LutSectionParameters& section0)
    : mNumDimensions(numDimensions),
      mNumNodes(numNodes),
      mNodeType(nodeType),
      mComponentOrder(componentOrder),
      mComponentPacking(componentPacking),
      mMemoryAlignment(memoryAlignment),
      mSectionRange(sectionRange)
{
    // A failed push_back leaves the section list empty, and IsValidSections then refuses the
    // parameters, so the failure is not lost.
    try {
        mSections.push_back(section0);
    } catch (...) {
        PCF_FAILED("Exception caught: mSections.push_back(section0)");
    }
}

bool LutParametersBase::IsValidSections() const
{
    // The emptiness test also protects the later uses of front() and back(), which need at least
    // one section.
    if (mSections.empty()) {
        PCF_FAILED("mSections.empty()");
        return false;
    }
    if (mNumDimensions == 1u && !(mSections.size() == 1u || mSections.size() == 2u)) {
        PCF_FAILED("Only one or two sections supported for 1D-LUTs so far: mNumDimensions == 1u && "
                   "!(mSections.size() == 1u || mSections.size() == 2u)");
        return false;
    }
    if (mNumDimensions == 3u && !(mSections.size() == 1u)) {
        PCF_FAILED("Only one section supported for 3D-LUTs so far: mNumDimensions == 3u && !(mSections.size() == 1u)");
        return false;
    }
    // Starting at 0 forces the first section to begin at the first node.
    double last_section_y_value = 0.0;
    for (auto section = mSections.begin(); section != mSections.end(); ++section) {
        if (!section->IsValid(mSectionRange)) {
            PCF_FAILED("!section->IsValid(mSectionRange)");
            return false;
        }
        const double this_section_y_value = section->mLo.mY;
        // Sections must join without gap or overlap in y: 0 to 0.5 may be followed by 0.5 to 1,
        // not by 0.4 to 1. The x intervals are not compared, and the end of the last section is
        // left to the target checks.
        if (!IsEqualAsInt16(this_section_y_value, last_section_y_value)) {
            PCF_FAILED("!IsEqualAsInt16(this_section_y_value, last_section_y_value)");
            return false;
        }
        last_section_y_value = section->mHi.mY;
    }
    return true;
}

// The size getters call this method, so it must not call them in turn or the two would recurse
// without end.
bool LutParametersBase::IsValid() const
{
    // The lower limit also keeps mNumNodes - 1, used as last index and divisor elsewhere, from
    // wrapping around or being 0.
    if (mNumNodes < LutLimitMinNumNodes) {
        PCF_FAILED("mNumNodes < Color::LutLimitMinNumNodes");
        return false;
    }
    if (mNumDimensions == 1u && mNumNodes > LutLimit1dMaxNumNodes) {
        PCF_FAILED("mNumDimensions == 1u && mNumNodes > LutLimit1dMaxNumNodes");
        return false;
    }
    if (mNumDimensions == 3u && mNumNodes > LutLimit3dMaxNumNodes) {
        PCF_FAILED("mNumDimensions == 3u && mNumNodes > LutLimit3dMaxNumNodes");
        return false;
    }
    if (mNodeType == LutNodeTypeUnknown) {
        PCF_FAILED("mNodeType == LutNodeTypeUnknown");
        return false;
    }
    if (mComponentOrder == LutComponentOrderUnknown) {
        PCF_FAILED("mComponentOrder == LutComponentOrderUnknown");
        return false;
    }
    if (mComponentPacking == LutComponentPackingUnknown) {
        PCF_FAILED("mComponentPacking == LutComponentPackingUnknown");
        return false;
    }
    if (mMemoryAlignment == LutMemoryAlignUnknown) {
        PCF_FAILED("mMemoryAlignment == LutMemoryAlignUnknown");
        return false;
    }
    if (mSectionRange == LutSectionRangeUnknown) {
        PCF_FAILED("mSectionRange == LutSectionRangeUnknown");
        return false;
    }
    // Runs after the range is known not to be unknown, because each section is judged in the units
    // of that range.
    if (!IsValidSections()) {
        PCF_FAILED("!IsValidSections()");
        return false;
    }
    // Computed once for both dimension cases below.
    const bool alignmentOk = mMemoryAlignment == LutMemoryAlignLinear || mMemoryAlignment == LutMemoryAlignNormal;
    switch (mNumDimensions) {
    case 1:
        // A 1D LUT keeps each component in a run of its own, so with RGBA there are four separate
        // curves of mNumNodes entries.
        if (mComponentPacking != LutComponentPackingPlanar) {
            PCF_FAILED("switch(mComponentPacking)");
            return false;
        }
        if (mComponentOrder != LutComponentOrderMono && mComponentOrder != LutComponentOrderRGBA) {
            PCF_FAILED("switch(mComponentOrder)");
            return false;
        }
        if (mNodeType != LutNodeTypeFloat32 && mNodeType != LutNodeTypeUInt16 && mNodeType != LutNodeTypeUInt32) {
            PCF_FAILED("switch(mNodeType)");
            return false;
        }
        if (!alignmentOk) {
            PCF_FAILED("switch(mMemoryAlignment)");
            return false;
        }
        return true;
    case 3:
        // A 3D LUT keeps the three components of a node side by side. 32-bit integer nodes,
        // allowed in 1D, are refused here.
        if (mComponentPacking != LutComponentPackingInterleaved) {
            PCF_FAILED("switch(mComponentPacking)");
            return false;
        }
        if (mComponentOrder != LutComponentOrderRGB && mComponentOrder != LutComponentOrderGBR) {
            PCF_FAILED("switch(mComponentOrder)");
            return false;
        }
        if (mNodeType != LutNodeTypeFloat32 && mNodeType != LutNodeTypeUInt16) {
            PCF_FAILED("switch(mNodeType)");
            return false;
        }
        if (!alignmentOk) {
            PCF_FAILED("switch(mMemoryAlignment)");
            return false;
        }
        return true;
    // Catches dimension counts such as 2, which pass the node and section limits above because
    // those test for 1 and 3.
    default:
        PCF_FAILED("switch(mNumDimensions)");
        return false;
    }
}

// ---------------------------------------------------------------------------
std::size_t LutParametersBase::GetComponentSize() const
{
    // Validating first means that 0 stands for invalid parameters, and the 0 carries through the
    // products built on it.
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return 0;
    }
    switch (mNodeType) {
    case LutNodeTypeFloat32: return 4;
    case LutNodeTypeUInt16: return 2;
    case LutNodeTypeUInt32: return 4;
    default: PCF_FAILED("switch(mNodeType)"); return 0;
    }
}

std::size_t LutParametersBase::GetNumComponents() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return 0;
    }
    // This counts components, not lines: planar packing turns them into lines or runs, interleaved
    // packing into a wider node.
    switch (mComponentOrder) {
    case LutComponentOrderMono: return 1;
    case LutComponentOrderRGB: return 3;
    case LutComponentOrderGBR: return 3;
    case LutComponentOrderRGBA: return 4;
    default: PCF_FAILED("switch(mComponentOrder)"); return 0;
    }
}

std::size_t LutParametersBase::GetNodeSize() const
{
    // The stride between neighbouring nodes in bytes. Float RGB interleaved gives 3 * 4 = 12,
    // while planar RGBA with 32-bit nodes gives 4, as each plane holds one component. Invalid
    // parameters give 0 through the getters.
    switch (mComponentPacking) {
    case LutComponentPackingInterleaved: return GetNumComponents() * GetComponentSize();
    case LutComponentPackingPlanar: return GetComponentSize();
    default: PCF_FAILED("switch(mComponentPacking)"); return 0;
    }
}

std::size_t LutParametersBase::GetMinLinePitch() const
{
    // Also filters out invalid parameters, for which GetNodeSize returns 0.
    const std::size_t nodeSize = GetNodeSize();
    if (nodeSize == 0)
        return 0;
    switch (mMemoryAlignment) {
    case LutMemoryAlignLinear:
        // Linear memory counts as a single line, so the whole cube is its pitch: 17 nodes per axis
        // at 6 bytes give 4913 * 6 = 29478.
        if (mNumDimensions == 3u)
            return Product(Product(Product(mNumNodes, mNumNodes), mNumNodes), nodeSize);
        if (mComponentPacking != LutComponentPackingPlanar) {
            PCF_FAILED("switch(mComponentPacking)");
            return 0;
        }
        // The component runs follow each other in the one line: 4 components * 4 bytes * 4097
        // nodes = 65552.
        return Product(Product(GetNumComponents(), nodeSize), mNumNodes);
    case LutMemoryAlignNormal:
        // With normal alignment a line holds one row of nodes; rows and planes are counted by
        // GetMinLines and GetMinDepth. Three float RGB nodes need 36 bytes.
        return Product(nodeSize, mNumNodes);
    default:
        PCF_FAILED("switch(mMemoryAlignment)");
        return 0;
    }
}

std::size_t LutParametersBase::GetMinLines() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return 0;
    }
    switch (mMemoryAlignment) {
    case LutMemoryAlignLinear: return 1;
    // A 1D LUT uses one line per component, a 3D LUT one line per node of the second axis.
    case LutMemoryAlignNormal: return mNumDimensions == 1u ? GetNumComponents() : mNumNodes;
    default: PCF_FAILED("switch(mMemoryAlignment)"); return 0;
    }
}

std::size_t LutParametersBase::GetMinDepth() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return 0;
    }
    switch (mMemoryAlignment) {
    case LutMemoryAlignLinear: return 1;
    // The third axis of a 3D LUT becomes the depth, so 3 nodes per axis need a depth of 3; a 1D
    // LUT has a single plane.
    case LutMemoryAlignNormal: return mNumDimensions == 1u ? 1 : mNumNodes;
    default: PCF_FAILED("switch(mMemoryAlignment)"); return 0;
    }
}

std::size_t LutParametersBase::GetMinBufferSize() const
{
    // The three minimums multiply to the full size in either alignment. Three float RGB nodes per
    // axis with normal alignment give 36 * 3 * 3 = 324 bytes.
    return Product(Product(GetMinLinePitch(), GetMinLines()), GetMinDepth());
}

std::size_t LutParametersBase::GetLinearLinePitch() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return 0;
    }
    // The length of one row inside linear memory, where GetMinLinePitch covers everything. For the
    // board's 3D layout a row is 6 * 17 = 102 bytes, and 102 * 17 * 17 is again 29478.
    return Product(GetNodeSize(), mNumNodes);
}

std::size_t LutParametersBase::GetLinearLines() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return 0;
    }
    // Goes with GetLinearLinePitch: the number of such rows before the next plane, or the number
    // of component runs in 1D.
    return mNumDimensions == 1u ? GetNumComponents() : mNumNodes;
}

// ---------------------------------------------------------------------------
bool LutParametersBase::IsValidLutMemoryGeneral(const LutMemory& rLutMemory) const
{
    // Must pass first, as invalid memory reports zero geometry and no device handle.
    if (!rLutMemory.IsValid()) {
        PCF_FAILED("!rLutMemory.IsValid()");
        return false;
    }
    // Each extent has to reach its minimum separately. Larger values are accepted, so readers of
    // normal memory must step by the memory's own pitch and lines.
    if (rLutMemory.GetBufferLinePitch() < GetMinLinePitch()) {
        PCF_FAILED("rLutMemory.GetBufferLinePitch() < GetMinLinePitch()");
        return false;
    }
    if (rLutMemory.GetBufferLines() < GetMinLines()) {
        PCF_FAILED("rLutMemory.GetBufferLines() < GetMinLines()");
        return false;
    }
    if (rLutMemory.GetBufferDepth() < GetMinDepth()) {
        PCF_FAILED("rLutMemory.GetBufferDepth() < GetMinDepth()");
        return false;
    }
    if (rLutMemory.GetBufferSize() < GetMinBufferSize()) {
        PCF_FAILED("rLutMemory.GetBufferSize() < GetMinBufferSize()");
        return false;
    }
    const DeviceHandle* handle = rLutMemory.GetDeviceHandle();
    // The nodes are accessed directly by the CPU, so memory on another device type is refused
    // whatever its size.
    if (!handle || handle->GetDeviceType() != Resource::DeviceCPU) {
        PCF_FAILED("rLutMemory.GetDeviceHandle()->GetDeviceType() != Resource::DeviceCPU");
        return false;
    }
    return true;
}

ErrorStatus LutParametersBase::AllocateLutMemory(LutMemory& rLutMemory) const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return StatusError;
    }
    // Taken after the validity check, since invalid parameters would turn these requests into 0.
    const std::size_t min_linepitch = GetMinLinePitch();
    const std::size_t min_lines = GetMinLines();
    const std::size_t min_depth = GetMinDepth();
    const std::size_t min_buffersize = GetMinBufferSize();
    BufferDataQemMemory buffer_data;
    ErrorStatus error_status_tmp = StatusUnknown;
    if (StatusSuccess != (error_status_tmp = BufferMemory::AllocateMemory(buffer_data, DeviceHandleCPU(), min_linepitch,
                                                                          min_lines, min_depth))) {
        // An allocation failure is returned without a log entry of this level, and rLutMemory
        // keeps its earlier content in that case.
        if (error_status_tmp != StatusErrorBufferAllocation)
            PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = BufferMemory::AllocateMemory(buffer_data, "
                       "DeviceHandleCPU(), min_linepitch, min_lines, min_depth))");
        return error_status_tmp;
    }
    if (!buffer_data.IsValid()) {
        PCF_FAILED("!buffer_data.IsValid()");
        return StatusError;
    }
    // LutMemory clones the buffer object, so the result does not depend on the local buffer_data.
    // From here on the caller's object is replaced, even if a check below fails.
    if (!(rLutMemory = LutMemory(buffer_data)).IsValid()) {
        PCF_FAILED("!(rLutMemory = LutMemory(buffer_data)).IsValid()");
        return StatusError;
    }
    // Confirms that the memory as reported back still holds all the nodes, whatever geometry the
    // allocation chose.
    if (rLutMemory.GetBufferSize() < min_buffersize) {
        PCF_FAILED("rLutMemory.GetBufferSize() < min_buffersize");
        return StatusError;
    }
    return StatusSuccess;
}

// ---------------------------------------------------------------------------
bool LutParametersBase::GetParamsForRendering(LutParametersBase& rResult, LutSectionRange section_range) const
{
    // Clears the result before reading the source, so rResult must not be the object this is
    // called on.
    rResult = LutParametersBase();
    // The factors below assume normalized sections; scaling parameters already in target units
    // would apply them twice.
    if (mSectionRange != LutSectionRangeNormalized) {
        if (section_range == LutSectionRangeQemSw)
            PCF_FAILED("Can only create the QEM-SW params from the normalized parameters: "
                       "mSectionRange != LutSectionRangeNormalized");
        else
            PCF_FAILED("Can only create the QEM-HW params from the normalized parameters: "
                       "mSectionRange != LutSectionRangeNormalized");
        return false;
    }
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return false;
    }
    // Layout fields pass through unchanged, because the conversion changes the units of the
    // sections and leaves the nodes where they are.
    rResult.mNumDimensions = mNumDimensions;
    rResult.mNumNodes = mNumNodes;
    rResult.mNodeType = mNodeType;
    rResult.mComponentOrder = mComponentOrder;
    rResult.mComponentPacking = mComponentPacking;
    rResult.mMemoryAlignment = mMemoryAlignment;
    rResult.mSectionRange = section_range;

    // For software, inputs stay as they are and y becomes a node index: with 33 nodes, 1.0 becomes
    // 32.
    double scaleX = 1.0;
    double scaleY = static_cast<double>(mNumNodes - 1u);
    if (section_range == LutSectionRangeQemHw) {
        // For the board, input 1.0 becomes 65535 while node position 1.0 becomes 65536. The board
        // layouts therefore end at x = 65536 / 65535, which scales to 65536.
        scaleX = 65535.0;
        scaleY = 65536.0;
    }
    bool is_ok_sectionsetup = true;
    for (const LutSectionParameters& section : mSections) {
        const LutSectionParameters new_section(
            LutSectionParameters::Point(section.mLo.mX * scaleX, section.mLo.mY * scaleY),
            LutSectionParameters::Point(section.mHi.mX * scaleX, section.mHi.mY * scaleY));
        // A valid normalized section can still fail here: x = -1 is allowed in normalized units
        // but becomes -65535 for the board, below its minimum of 0.
        if (!new_section.IsValid(section_range)) {
            PCF_FAILED("!new_section.IsValid(section_range)");
            is_ok_sectionsetup = false;
            break;
        }
        try {
            rResult.mSections.push_back(new_section);
        } catch (...) {
            PCF_FAILED("result.mSections.push_back(new_section)");
            is_ok_sectionsetup = false;
            break;
        }
    }
    // On failure rResult may hold the sections converted so far, so callers must go by the return
    // value.
    if (!is_ok_sectionsetup) {
        PCF_FAILED("!is_ok_sectionsetup");
        return false;
    }
    // Checks the result as a whole, including that the scaled sections still join in y.
    if (!rResult.IsValid()) {
        PCF_FAILED("!rResult.IsValid()");
        return false;
    }
    return true;
}

bool LutParametersBase::GetQemSwParams(LutParametersBase& rResult) const
{
    return GetParamsForRendering(rResult, LutSectionRangeQemSw);
}

bool LutParametersBase::GetQemHwParams(LutParametersBase& rResult) const
{
    return GetParamsForRendering(rResult, LutSectionRangeQemHw);
}

// ---------------------------------------------------------------------------
bool LutParametersBase::IsValidQemSw(const LutMemory& rLutMemory) const
{
    // General validity and memory come first; the tests after them narrow the allowed layouts to
    // what the CPU kernels read.
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return false;
    }
    if (!IsValidLutMemoryGeneral(rLutMemory)) {
        PCF_FAILED("!IsValidLutMemoryGeneral(rLutMemory)");
        return false;
    }
    // The software form hands the nodes out as a float pointer, so integer nodes cannot be used
    // without conversion.
    if (mNodeType != LutNodeTypeFloat32) {
        PCF_FAILED("mNodeType != LutNodeTypeFloat32");
        return false;
    }
    // Together with the 3D test below this fixes one component order per dimension, as the
    // software form has no field to tell the kernels another.
    if (mNumDimensions == 1u && mComponentOrder != LutComponentOrderMono) {
        PCF_FAILED("mComponentOrder != LutComponentOrderMono");
        return false;
    }
    if (mNumDimensions == 3u && mComponentOrder != LutComponentOrderRGB) {
        PCF_FAILED("mComponentOrder != LutComponentOrderRGB");
        return false;
    }
    // Linear memory reports one line for the entire LUT, so the row pitch comes from the
    // parameters there and from the memory otherwise.
    const std::size_t linepitch =
        mMemoryAlignment == LutMemoryAlignLinear ? GetLinearLinePitch() : rLutMemory.GetBufferLinePitch();
    if (!linepitch) {
        PCF_FAILED("!linepitch");
        return false;
    }
    // Lut3d divides the pitch by sizeof(float) to get its steps: 36 bytes make 9 floats, while 38
    // bytes would lose the remainder and shift each following row.
    if (linepitch % sizeof(float) != 0u) {
        PCF_FAILED("linepitch % sizeof(float) != 0u");
        return false;
    }
    // The software form carries one scale and one offset, which can describe a single section.
    // Extended two-section LUTs are therefore refused.
    if (mSections.size() != 1u) {
        PCF_FAILED("switch(mSections.size())");
        return false;
    }
    // Accepts parameters before and after conversion: y must span 0 to 1 in the first case and 0
    // to mNumNodes - 1 in the second.
    switch (mSectionRange) {
    case LutSectionRangeNormalized:
        if (!mSections.front().IsValidNormalized()) {
            PCF_FAILED("!mSections.front().IsValidNormalized()");
            return false;
        }
        return true;
    case LutSectionRangeQemSw:
        if (!mSections.front().IsValidQemSw(static_cast<double>(mNumNodes - 1u))) {
            PCF_FAILED("!mSections.front().IsValidQemSw(static_cast<double>(mNumNodes - 1u))");
            return false;
        }
        return true;
    default:
        PCF_FAILED("switch(mSectionRange)");
        return false;
    }
}

bool LutParametersBase::IsValidQemHw(const LutMemory& rLutMemory) const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return false;
    }
    if (!IsValidLutMemoryGeneral(rLutMemory)) {
        PCF_FAILED("!IsValidLutMemoryGeneral(rLutMemory)");
        return false;
    }
    LutParametersBase hw_params;
    // The dimension and section counts choose the reference layout, so these two already match it.
    // Assigning to the base type keeps the part that the comparison below reads.
    if (mNumDimensions == 1u && mSections.size() == 1u) {
        hw_params = LutParameters1d::CreateQemHwParameters();
    } else if (mNumDimensions == 1u && mSections.size() == 2u) {
        hw_params = LutParameters1d::CreateQemHwParametersExtendedFirstImplementation();
    } else if (mNumDimensions == 3u && mSections.size() == 1u) {
        hw_params = LutParameters3d::CreateQemHwParameters();
    } else {
        PCF_FAILED("switch(mSections.size())");
        return false;
    }
    switch (mSectionRange) {
    case LutSectionRangeNormalized:
        // The references are normalized too, so the whole set, sections included, can be compared
        // in one step.
        if (operator!=(hw_params)) {
            PCF_FAILED("operator!=(hw_params)");
            return false;
        }
        return true;
    case LutSectionRangeQemHw:
        // The reference is normalized and would differ in range and sections, so the layout fields
        // are compared one by one and the sections are tested against board units below.
        if (mNumNodes != hw_params.mNumNodes) {
            PCF_FAILED("mNumNodes != hw_params.mNumNodes");
            return false;
        }
        if (mNodeType != hw_params.mNodeType) {
            PCF_FAILED("mNodeType != hw_params.mNodeType");
            return false;
        }
        if (mComponentOrder != hw_params.mComponentOrder) {
            PCF_FAILED("mComponentOrder != hw_params.mComponentOrder");
            return false;
        }
        if (mComponentPacking != hw_params.mComponentPacking) {
            PCF_FAILED("mComponentPacking != hw_params.mComponentPacking");
            return false;
        }
        if (mMemoryAlignment != hw_params.mMemoryAlignment) {
            PCF_FAILED("mMemoryAlignment != hw_params.mMemoryAlignment");
            return false;
        }
        // One section means the basic layout. Otherwise there are two, since the branches above
        // refuse other counts, and front and back are sections 0 and 1.
        if (mSections.size() == 1u) {
            if (!mSections.front().IsValidQemHwBasic()) {
                PCF_FAILED("!mSections.front().IsValidQemHwBasic()");
                return false;
            }
            return true;
        }
        if (!mSections.front().IsValidQemHwExtendedFirstImplementationSection0()) {
            PCF_FAILED("!mSections.front().IsValidQemHwExtendedFirstImplementationSection0()");
            return false;
        }
        if (!mSections.back().IsValidQemHwExtendedFirstImplementationSection1()) {
            PCF_FAILED("!mSections.back().IsValidQemHwExtendedFirstImplementationSection1()");
            return false;
        }
        return true;
    default:
        PCF_FAILED("switch(mSectionRange)");
        return false;
    }
}

bool LutParametersBase::operator==(const LutParametersBase& other) const
{
    // The section counts are compared here so that the loop can index both lists with one bound.
    if (mNumDimensions != other.mNumDimensions || mNumNodes != other.mNumNodes || mNodeType != other.mNodeType ||
        mComponentOrder != other.mComponentOrder || mComponentPacking != other.mComponentPacking ||
        mMemoryAlignment != other.mMemoryAlignment || mSectionRange != other.mSectionRange ||
        mSections.size() != other.mSections.size())
        return false;
    for (std::size_t i = 0; i < mSections.size(); ++i) {
        // Sections are compared in order, so the same sections listed differently make unequal
        // parameters.
        if (mSections[i] != other.mSections[i])
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
LutParameters1d LutParameters1d::CreateQemHwParameters()
{
    // 4097 nodes make 4096 intervals, so over inputs 0 to 65536 the nodes lie 16 input steps
    // apart. The range is normalized, which lets GetQemHwParams convert the result.
    return LutParameters1d(1, 4097, LutNodeTypeUInt32, LutComponentOrderRGBA, LutComponentPackingPlanar,
                           LutMemoryAlignLinear, LutSectionRangeNormalized,
                           LutSectionParameters({0.0, 0.0}, {BoardInputEnd, 1.0}));
}

LutParameters1d LutParameters1d::CreateQemHwParametersExtendedFirstImplementation()
{
    // Section 0 takes the first 2048 node intervals for inputs up to 2048, one node per input
    // step.
    LutParameters1d result(1, 4097, LutNodeTypeUInt32, LutComponentOrderRGBA, LutComponentPackingPlanar,
                           LutMemoryAlignLinear, LutSectionRangeNormalized,
                           LutSectionParameters({0.0, 0.0}, {BoardInputExtendedEnd, 0.5}));
    try {
        // Section 1 spreads the other 2048 intervals over 0 to 65536, 32 input steps apart. If the
        // push fails, one section remains, and a normalized LUT with two sections no longer
        // compares equal to this reference.
        result.mSections.push_back(LutSectionParameters({0.0, 0.5}, {BoardInputEnd, 1.0}));
    } catch (...) {
        PCF_FAILED("Exception caught: result.mSections.push_back(section0)");
    }
    return result;
}

LutParameters3d LutParameters3d::CreateQemHwParameters()
{
    // 17 nodes per axis make 16 intervals of 4096 input steps. Each node takes three 16-bit
    // components in GBR order, 6 bytes; the software check demands float RGB, so one LUT cannot
    // serve both targets.
    return LutParameters3d(3, 17, LutNodeTypeUInt16, LutComponentOrderGBR, LutComponentPackingInterleaved,
                           LutMemoryAlignLinear, LutSectionRangeNormalized,
                           LutSectionParameters({0.0, 0.0}, {BoardInputEnd, 1.0}));
}

}  // namespace Color
}  // namespace ProcessingCoreFramework

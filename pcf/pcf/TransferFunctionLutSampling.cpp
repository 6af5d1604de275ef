// The two bridges between transfer-function containers and 1D LUTs:
// CreateFromLut1d makes LUT curves of a float LUT's planes, and
// CreateLut1dQemHw samples a container's curves into the board's LUT.
#include "pcf/pcf/TransferFunction.h"

#include "pcf/pcf/PcfLog.h"

#include <cstdint>
#include <memory>
#include <new>

namespace ProcessingCoreFramework {
namespace CEC {

// Works in three stages: refuse LUTs whose layout cannot be split, describe each plane as a mono
// LUT over the source's memory, then wrap those LUTs in records. No node is copied, so the planes
// show whatever the source memory holds.
bool TransferFunctionParametersContainer::CreateFromLut1d(
    const Color::Lut1d& rLut1d, TransferFunctionParametersContainer& rTransferFunctionParametersContainer)
{
    // This one reset serves all failure returns below; the finished container replaces it just
    // before the successful return.
    rTransferFunctionParametersContainer = TransferFunctionParametersContainer();

    if (!rLut1d.IsValid()) {
        PCF_FAILED("!rLut1d.IsValid()");
        return false;
    }
    const Color::LutParameters1d& params = rLut1d.GetParams();
    if (params.mNodeType != Color::LutNodeTypeFloat32) {
        PCF_FAILED("Transfer function parameters shall always hold the QEM-SW rendering parameters, so the 1D-LUT "
                   "has to be floating point: rLut1d.GetParams().mNodeType != LUT::LutNodeTypeFloat32");
        return false;
    }
    if (params.mComponentPacking != Color::LutComponentPackingPlanar) {
        PCF_FAILED("This method assumes that the 1D-LUT can be split up into different planes for each component: "
                   "rLut1d.GetParams().mComponentPacking != LUT::LutComponentPackingPlanar");
        return false;
    }
    const bool isRGBA = params.mComponentOrder == Color::LutComponentOrderRGBA;
    if (!isRGBA && params.mComponentOrder != Color::LutComponentOrderMono) {
        PCF_FAILED("This method assumes a RGBA or Mono input LUT: rLut1d.GetParams().mComponentOrder != "
                   "LUT::LutComponentOrderRGBA && rLut1d.GetParams().mComponentOrder != LUT::LutComponentOrderMono");
        return false;
    }
    if (params.mSections.size() != 1u) {
        PCF_FAILED("rLut1d.GetParams().mSections.size() != 1u");
        return false;
    }
    if (params.mSectionRange != Color::LutSectionRangeNormalized) {
        PCF_FAILED("rLut1d.GetParams().mSectionRange != Color::LutSectionRangeNormalized");
        return false;
    }
    // The source's own device handle is needed to describe the plane pointers further down, so the
    // call ends here without one.
    const Color::LutMemory& front = rLut1d.GetLutFront();
    const DeviceHandle* p_device_handle = front.GetDeviceHandle();
    if (!p_device_handle) {
        PCF_FAILED("!rLut1d.GetLutFront().GetDeviceHandle()");
        return false;
    }

    // Node type, node count and section are kept from the source. Order and alignment change, so
    // that one plane on its own reads as a complete mono LUT.
    Color::LutParameters1d plane_params = params;
    plane_params.mComponentOrder = Color::LutComponentOrderMono;
    plane_params.mMemoryAlignment = Color::LutMemoryAlignNormal;
    if (!plane_params.IsValid()) {
        PCF_FAILED("!lut_params_plane.IsValid()");
        return false;
    }
    // Distance in bytes from one plane to the next: the packed line length for a linearly aligned
    // LUT, else the line pitch of the buffer.
    const std::size_t linear_line_pitch = params.GetLinearLinePitch();
    const std::size_t plane_stride =
        params.mMemoryAlignment == Color::LutMemoryAlignLinear ? linear_line_pitch : front.GetBufferLinePitch();
    // The pitch declared for a plane comes from its own parameters, not from the source buffer. It
    // must cover at least the packed line, or the plane's nodes would not fit in the line
    // described.
    const std::size_t plane_line_pitch = plane_params.GetMinLinePitch();
    if (plane_line_pitch < linear_line_pitch) {
        PCF_FAILED("lut_params_plane.GetMinLinePitch() < rLut1d.GetParams().GetLinearLinePitch()");
        return false;
    }

    // The plane LUTs point into the source's memory; a copy of that memory
    // (which shares a pool block, or carries its own owner) rides along with
    // every plane, so a curve never outlives its nodes.
    std::shared_ptr<const Color::LutMemory> p_owner;
    // make_shared throws when memory runs out. The exception is turned into a logged false, the
    // way this method reports its other failures.
    try {
        p_owner = std::make_shared<const Color::LutMemory>(front);
    } catch (...) {
        PCF_FAILED("std::make_shared<const Color::LutMemory>(rLut1d.GetLutFront())");
        return false;
    }
    // A null base leaves planes_valid false, so the loop is skipped and no offset is added to a
    // null pointer.
    unsigned char* const p_base = static_cast<unsigned char*>(front.GetBufferPointer());
    Color::LutMemory planes[4];
    bool planes_valid = p_base != nullptr;
    for (unsigned k = 0; k < 4 && planes_valid; ++k) {
        // With RGBA and a stride of 4096 bytes the planes start at 0, 4096, 8192 and 12288. With
        // mono all four start at 0, and the fourth goes unused because alpha becomes linear below.
        unsigned char* const p_plane = p_base + (isRGBA ? k * plane_stride : 0u);
        planes[k] = Color::LutMemory(Color::LutDataPointer(p_plane, *p_device_handle, plane_line_pitch, 1, 1, p_owner));
        planes_valid = planes[k].IsValid();
    }
    if (!planes_valid) {
        PCF_FAILED("BufferDataPointers are not valid.");
        return false;
    }

    TransferFunctionParameters records[4];
    try {
        for (unsigned k = 0; k < 4; ++k) {
            if (k == 3 && !isRGBA) {
                records[k] = TransferFunctionParameters::CreateLinear();
                continue;
            }
            records[k] = TransferFunctionParameters(std::make_shared<const Color::Lut1d>(plane_params, planes[k]));
        }
    } catch (...) {
        PCF_FAILED("std::make_shared<const Color::Lut1d>(lut_params_plane, lut_memory_plane)");
        return false;
    }
    // Assembled and tested in a local object, so the caller's container does not receive a set in
    // which one plane was refused.
    TransferFunctionParametersContainer result(records[0], records[1], records[2], records[3]);
    if (!result.IsValid()) {
        PCF_FAILED("!rTransferFunctionParametersContainer.IsValid()");
        return false;
    }
    rTransferFunctionParametersContainer = result;
    return true;
}

// Converts the container to its render form once, then fills the board LUT component by component
// and section by section. Both flags are compile-time constants, so an instance evaluates one
// direction and either applies the matrix gains and offsets or leaves them out.
template <bool isEncode, bool withMatrices>
ErrorStatus TransferFunctionParametersContainer::CreateLut1dQemHw(Color::Lut1d& rLut,
                                                                  const Color::LutParameters1d& rHwParams,
                                                                  const Color::Matrix& rMatrixPre,
                                                                  const Color::Matrix& rMatrixPost) const
{
    rLut = Color::Lut1d();
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return StatusError;
    }
    if (!rHwParams.IsValid()) {
        PCF_FAILED("!rHwParams.IsValid()");
        return StatusError;
    }
    if (rHwParams.mSectionRange != Color::LutSectionRangeNormalized) {
        PCF_FAILED("rHwParams.mSectionRange != Color::LutSectionRangeNormalized");
        return StatusError;
    }
    // The loops below assume four packed planes of 32-bit nodes and do not read packing, order or
    // node type from rHwParams. Accepting just these two sets is what upholds that assumption.
    if (!(rHwParams == Color::LutParameters1d::CreateQemHwParametersExtendedFirstImplementation() ||
          rHwParams == Color::LutParameters1d::CreateQemHwParameters())) {
        PCF_FAILED("!(rHwParams == Color::LutParameters1d::CreateQemHwParametersExtendedFirstImplementation() || "
                   "rHwParams == Color::LutParameters1d::CreateQemHwParameters())");
        return StatusError;
    }

    Color::LutMemory lut_memory;
    ErrorStatus error_status_tmp = StatusUnknown;
    if (StatusSuccess != (error_status_tmp = rHwParams.AllocateLutMemory(lut_memory))) {
        if (error_status_tmp != StatusErrorBufferAllocation)
            PCF_FAILED("ErrorStatus::StatusSuccess != (error_status_tmp = rHwParams.AllocateLutMemory(lut_memory))");
        return error_status_tmp;
    }
    std::uint32_t* const p_nodes = static_cast<std::uint32_t*>(lut_memory.GetBufferPointer());
    if (!p_nodes) {
        PCF_FAILED("!p_lut_nodes");
        return StatusError;
    }

    // The IsValid test above matters here: an invalid record would turn into default render
    // parameters and be sampled as such.
    const DataTypes::TransferFunctionRenderParametersContainer render = *this;
    const std::size_t num_nodes = rHwParams.mNumNodes;
    // Section bounds in mY are fractions of the last node index, not of the node count. With 1025
    // nodes, a bound of 0.5 falls on node 512 and a bound of 1.0 on node 1024.
    const double last_index = static_cast<double>(num_nodes - 1u);
    for (unsigned l = 0; l < 4; ++l) {
        std::uint32_t* const p_plane = p_nodes + l * num_nodes;
        const DataTypes::TransferFunctionRenderParameters& record = render.mParameters[l];
        const double pre_scale = rMatrixPre.GetComponentScale(l);
        const double pre_offset = rMatrixPre.GetComponentOffset(l);
        const double post_scale = rMatrixPost.GetComponentScale(l);
        const double post_offset = rMatrixPost.GetComponentOffset(l);
        for (const Color::LutSectionParameters& section : rHwParams.mSections) {
            const double x0 = section.mLo.mX;
            const double x1 = section.mHi.mX;
            const double s = last_index * section.mLo.mY;
            const double w = last_index * section.mHi.mY - s;
            const std::size_t first = static_cast<std::size_t>(s);
            const std::size_t steps = static_cast<std::size_t>(w);
            // The last node written is first + steps, so that index itself must lie inside the
            // plane. The test comes before the writes; a larger value would reach into the next
            // component or past the buffer.
            if (first + steps >= num_nodes) {
                PCF_FAILED("first_node + num_steps >= rHwParams.mNumNodes");
                return StatusError;
            }
            // Both ends are included, so steps + 1 nodes are written. Where a section starts on
            // the node at which an earlier one ended, the later section's value stays.
            for (std::size_t j = 0; j <= steps; ++j) {
                const double t = static_cast<double>(j) / w;
                double x = (x1 - x0) * t + x0;
                if (withMatrices)
                    x = x * pre_scale + pre_offset;
                // The curve is evaluated in float, while the position before it and the scaling
                // after it are computed in double.
                const float xf = static_cast<float>(x);
                const float y = isEncode ? TransferFunctionEncode(xf, record) : TransferFunctionDecode(xf, record);
                // Adding 0.5 makes the truncating cast below round to nearest: y = 0.5 gives
                // 32767.5 + 0.5 = 32768, and y = 1.0 gives 65535.5, which is cut to 65535.
                double v = withMatrices ? (static_cast<double>(y) * post_scale + post_offset) * 65535.0 + 0.5
                                        : static_cast<double>(y) * 65535.0 + 0.5;
                // The comparison is negated so that a NaN is caught here. With the lower bound
                // tested first, a NaN would become 0 instead. Both cuts must precede the cast,
                // since converting a double outside the range of the integer type is undefined.
                if (!(v < 65535.0))
                    v = 65535.0;
                if (!(v > 0.0))
                    v = 0.0;
                p_plane[first + j] = static_cast<std::uint32_t>(v);
            }
        }
    }

    Color::Lut1d lut(rHwParams, lut_memory);
    // The flag is set on the local LUT before its validity test, so rLut receives a finished LUT
    // or stays empty.
    lut.SetIsLinear(rMatrixPre.IsIdentity() && rMatrixPost.IsIdentity() && IsLinear());
    if (!lut.IsValid()) {
        PCF_FAILED("!rLut.IsValid()");
        return StatusError;
    }
    rLut = lut;
    return StatusSuccess;
}

// The template's body is in this source file, so other files can link just the combinations
// instantiated here. Using <false, true> elsewhere would need a further line.
template ErrorStatus TransferFunctionParametersContainer::CreateLut1dQemHw<false, false>(
    Color::Lut1d&, const Color::LutParameters1d&, const Color::Matrix&, const Color::Matrix&) const;
template ErrorStatus TransferFunctionParametersContainer::CreateLut1dQemHw<true, false>(
    Color::Lut1d&, const Color::LutParameters1d&, const Color::Matrix&, const Color::Matrix&) const;
template ErrorStatus TransferFunctionParametersContainer::CreateLut1dQemHw<true, true>(
    Color::Lut1d&, const Color::LutParameters1d&, const Color::Matrix&, const Color::Matrix&) const;

}  // namespace CEC
}  // namespace ProcessingCoreFramework

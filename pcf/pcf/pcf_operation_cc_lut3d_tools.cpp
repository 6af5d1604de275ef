/*
 * Renders one area on the CPU: the converted parameters must pass CheckRender before the kernel
 * gets the source and destination buffers.
 */
#include "pcf/pcf/pcf_operation_cc_lut3d_tools.h"

namespace ProcessingCoreFramework {
namespace ColorCorrection {
namespace CCLut3d {

bool RenderAlgorithmCPUCCLut3d::Render(const DataTypes::Area& rProcessingArea) const
{
    // This conversion yields a default record if mParams is invalid, so CheckRender has to follow
    // it.
    const DataTypes::CCLut3dRenderParametersQemSw render_params = mParams;
    if (!CheckRender(rProcessingArea, render_params))
        return false;
    if (!pcfalgorithms_cpu_cc_lut3d(Src(), SrcPitch(), Dst(), DstPitch(), DataTypes::AreaInt32(rProcessingArea),
                                    render_params)) {
        PCF_FAILED("!pcfalgorithms_cpu_cc_lut3d(...)");
        return false;
    }
    return true;
}

}  // namespace CCLut3d
}  // namespace ColorCorrection
}  // namespace ProcessingCoreFramework

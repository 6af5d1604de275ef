/*
 * Renders one area on the CPU by converting the analysed parameters into the kernel's record,
 * checking area and record, and then calling the kernel.
 */
#include "pcf/pcf/pcf_operation_cc_custom_tools.h"

namespace ProcessingCoreFramework {
namespace ColorCorrection {
namespace CCCustom {

bool RenderAlgorithmCPUCCCustom::Render(const DataTypes::Area& rProcessingArea) const
{
    // Invalid parameters convert to a default record, so CheckRender has to see the converted
    // record before the kernel does.
    const DataTypes::CCPrimaryRenderParametersQemSw render_params = mParams;
    if (!CheckRender(rProcessingArea, render_params))
        return false;
    if (!pcfalgorithms_cpu_cc_render(Src(), SrcPitch(), Dst(), DstPitch(), DataTypes::AreaInt32(rProcessingArea),
                                     render_params)) {
        PCF_FAILED("!pcfalgorithms_cpu_cc_render(...)");
        return false;
    }
    return true;
}

} // namespace CCCustom
} // namespace ColorCorrection
} // namespace ProcessingCoreFramework

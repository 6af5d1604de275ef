// The CPU algorithm of the 3D LUT grade: the trilinear 3D LUT kernel over
// the areas the render steps hand it.
#pragma once

#include "pcf/pcf/pcf_operation_cc_lut3d_analyzer.h"
#include "pcf/pcf/pcf_operation_cc_tools.h"

namespace ProcessingCoreFramework {
namespace ColorCorrection {
namespace CCLut3d {

class RenderAlgorithmCPUCCLut3d final : public RenderAlgorithmCPUCC<ParametersQemSw> {
public:
    using RenderAlgorithmCPUCC<ParametersQemSw>::RenderAlgorithmCPUCC;
    ~RenderAlgorithmCPUCCLut3d() override = default;

    // Renders the area, which must lie inside the total area; writes nothing
    // when it fails.
    bool Render(const DataTypes::Area& rProcessingArea) const override;
};

}  // namespace CCLut3d
}  // namespace ColorCorrection
}  // namespace ProcessingCoreFramework

// The CPU algorithm of the custom curves: the matrix-and-curves kernel over
// the areas the render steps hand it.
#pragma once

#include "pcf/pcf/pcf_operation_cc_custom_analyzer.h"
#include "pcf/pcf/pcf_operation_cc_tools.h"

namespace ProcessingCoreFramework {
namespace ColorCorrection {
namespace CCCustom {

class RenderAlgorithmCPUCCCustom final : public RenderAlgorithmCPUCC<ParametersQemSw> {
public:
    using RenderAlgorithmCPUCC<ParametersQemSw>::RenderAlgorithmCPUCC;
    ~RenderAlgorithmCPUCCCustom() override = default;

    // Renders the area, which must lie inside the total area; writes nothing
    // when it fails.
    bool Render(const DataTypes::Area& rProcessingArea) const override;
};

} // namespace CCCustom
} // namespace ColorCorrection
} // namespace ProcessingCoreFramework

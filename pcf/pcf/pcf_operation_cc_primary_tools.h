// The CPU algorithm of the primary grade: the matrix-and-curves kernel over
// the areas the render steps hand it.
#pragma once

#include "pcf/pcf/pcf_operation_cc_primary_analyzer.h"
#include "pcf/pcf/pcf_operation_cc_tools.h"

namespace ProcessingCoreFramework {
namespace ColorCorrection {
namespace CCPrimary {

class RenderAlgorithmCPUCCPrimary final : public RenderAlgorithmCPUCC<ParametersQemSw> {
public:
    using RenderAlgorithmCPUCC<ParametersQemSw>::RenderAlgorithmCPUCC;
    ~RenderAlgorithmCPUCCPrimary() override = default;

    // Renders the area, which must lie inside the total area; writes nothing
    // when it fails.
    bool Render(const DataTypes::Area& rProcessingArea) const override;
};

} // namespace CCPrimary
} // namespace ColorCorrection
} // namespace ProcessingCoreFramework

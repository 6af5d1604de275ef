// The primary grade's operation parameters and host render operation. On
// the board the grade runs on the input side of the board process, for
// source 0.
#pragma once

#include "pcf/pcf/pcf_operation_cc.h"
#include "pcf/pcf/pcf_operation_cc_primary_analyzer.h"
#include "pcf/pcf/pcf_operation_cc_primary_tools.h"

namespace ProcessingCoreFramework {

// Holds the settings of one grade and acts as a factory: the two create methods turn the same
// input parameters into an operation for the host or for the board. Clone makes a full copy for
// callers that know only the base type.
class OperationParametersCCPrimary final : public OperationParametersCC<ColorCorrection::CCPrimary::InputParameters> {
public:
    explicit OperationParametersCCPrimary(const ColorCorrection::CCPrimary::InputParameters& rInputParams)
        : OperationParametersCC(rInputParams)
    {
    }
    OperationParametersCCPrimary(const OperationParametersCCPrimary&) = default;
    OperationParametersCCPrimary& operator=(const OperationParametersCCPrimary&) = default;
    ~OperationParametersCCPrimary() override = default;

    std::unique_ptr<OperationParameters> Clone() const override;
    // The render operation grades in the colour space of the working image
    // parameters.
    std::unique_ptr<RenderOperation> CreateRenderOperationQemSw(
        const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
        const std::shared_ptr<BufferContext>& rDestContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
        const ImageParameters& rWorkingFormat) const override;

protected:
    // Unlike the host variant this returns the operation of a board process, not a
    // RenderOperationCCPrimary. The pointer is empty if the process rejects the grade.
    std::unique_ptr<RenderOperation> CreateRenderOperationQemHw(
        const RenderResource& rRenderResource, const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
        const std::shared_ptr<BufferContext>& rDestContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
        const ImageParameters& rWorkingFormat) const override;
};

// Runs the grade on the host, in the one colour space given at construction; the class has no
// setter to change it later.
class RenderOperationCCPrimary final
    : public RenderOperationCC<OperationParametersCCPrimary, ColorCorrection::CCPrimary::Analyzer> {
public:
    RenderOperationCCPrimary(const RenderResource& rRenderResource,
                             const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                             const std::shared_ptr<BufferContext>& rDestContext,
                             const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                             const OperationParametersCCPrimary& rOperationParameters,
                             const DataIDs::DataIDInteger& rColorSpaceWrk);
    ~RenderOperationCCPrimary() override;

    const DataIDs::DataIDInteger& GetColorSpaceWrk() const { return mColorSpaceWrk; }

protected:
    bool IsValidInternal() const override;
    // Rebuilds the analyser for the resource's device. False means that the resource was refused
    // or that the analysis failed.
    bool SetupOperation(const RenderResource& rRenderResource) override;
    ErrorStatus SetupRenderAlgorithmsCPU(const RenderResourceCPU& rRenderResourceCPU,
                                         std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms) override;

private:
    // Takes precedence over the colour space inside the input parameters. An invalid ID makes
    // IsValidInternal fail.
    DataIDs::DataIDInteger mColorSpaceWrk;
};

} // namespace ProcessingCoreFramework

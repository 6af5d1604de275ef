// The combined board process's render algorithm: turns the board process
// render parameters into board objects once (uploading its LUTs into the
// board's LUT cache), then per frame pushes the whole processing into its
// board render context and issues it. Completion is observed through an
// event message over the render context.
#pragma once

#include "pcf/pcf/BufferData.h"
#include "pcf/pcf/pcf_algorithm_basic.h"
#include "pcf/pcf/pcf_device_qemhw_records.h"
#include "pcf/pcf/pcf_operation_qemhw_utils.h"

#include <array>
#include <memory>
#include <vector>

namespace ProcessingCoreFramework {
namespace QEMHWProcessing {

class RenderAlgorithmQEMHWProcess final : public RenderAlgorithmQEMHW {
public:
    RenderAlgorithmQEMHWProcess(const RenderResourceQEMHW& rRenderResource,
                                const std::vector<std::shared_ptr<QEMHWRenderBuffer>>& rSourceRenderBuffers,
                                const std::shared_ptr<QEMHWRenderBuffer>& rpDestRenderBuffer,
                                const ProcessingParametersQEMHW& rRenderParameters);
    ~RenderAlgorithmQEMHWProcess() override;

    // Pushes one frame and issues it; true once the board has it (it may
    // still be working). Refused while the last render is in flight and
    // after a render whose pushes failed.
    bool Render(const DataTypes::Area& rProcessingArea) const override;

    // Board objects of an input slot (0, 1); the LUTs are shared with the
    // render context that reads them until the board has finished.
    struct InputData {
        std::unique_ptr<QEMHWMatrix> mpRRCMatrix;
        std::shared_ptr<QEMHW1DLut> mpDegammaLut;
        std::unique_ptr<QEMHWMatrix> mpCSCMatrix;
        std::shared_ptr<QEMHW1DLut> mpGammaLut;
        std::unique_ptr<QEMHWMatrix> mpCCMatrix;
        std::shared_ptr<QEMHW1DLut> mpCCLut;
        std::unique_ptr<QEMHWScaler> mpScaler;
    };
    struct OutputData {
        std::unique_ptr<QEMHWMixer> mpMixer;
        std::shared_ptr<QEMHW1DLut> mpLut1dPre;
        std::shared_ptr<QEMHW3DLut> mpLut3d;
        std::unique_ptr<QEMHWMatrix> mpRRCMatrix;
        std::shared_ptr<QEMHW1DLut> mpDegammaLut;
        std::unique_ptr<QEMHWMatrix> mpCSCMatrix;
        std::shared_ptr<QEMHW1DLut> mpGammaLut;
    };
    const InputData& GetInputData(std::size_t index) const { return mInputData[index]; }
    const OutputData& GetOutputData() const { return mOutputData; }

private:
    bool IsValid() const { return GetErrorStatus() == StatusSuccess; }
    bool CheckSetup(bool withIndex, int srcindex) const;

    ErrorStatus Setup();
    ErrorStatus SetupInputs();
    ErrorStatus SetupOutput();
    ErrorStatus SetupCEC(bool inputSide, int srcindex = 0);
    ErrorStatus SetupCC(int srcindex);
    ErrorStatus SetupScaler(int srcindex);
    ErrorStatus SetupMixer();
    ErrorStatus Setup3DLut();

    bool RenderPushes() const;
    int RenderAPIPushCEC(bool inputSide, int srcindex = 0) const;
    int RenderAPIPushCC(int srcindex) const;
    int RenderAPIPushScaler(int srcindex) const;
    int RenderAPIPushMixer() const;
    int RenderAPIPush3DLut() const;
    int PushMatrix(const QEMHWMatrix* pMatrix, std::uint32_t target, const char* invalidText) const;
    int PushLut(const QEMHWCachedLut* pLut, std::uint32_t target, const char* invalidText) const;
    // Every LUT the algorithm holds, for the render context to keep.
    std::vector<std::shared_ptr<const void>> HeldLuts() const;

    std::vector<std::shared_ptr<QEMHWRenderBuffer>> mSourceRenderBuffers;
    std::shared_ptr<QEMHWRenderBuffer> mpDestRenderBuffer;
    ProcessingParametersQEMHW mRenderParameters;
    std::array<InputData, 2> mInputData;
    OutputData mOutputData;
    // The context holds a list that was issued, or a list whose pushes
    // failed part-way.
    mutable bool mbIssued = false;
    mutable bool mbBroken = false;
};

}  // namespace QEMHWProcessing
}  // namespace ProcessingCoreFramework

// The board's combined process operation: the operation parameters that the
// board renders in one pass, a scaler, a primary grade and custom curves per
// source on its input side and a mixer and a 3D LUT grade on its output
// side, each held as a clone. Its render operation turns them into the board's
// records (the scaler's fixed-point settings, the mixer's transition, the
// grades) and the board form of colour-encoding conversions, assembles them
// with the conversions into and out of the board's working format into the
// board process render parameters and creates the one board render algorithm
// that pushes them.
#pragma once

#include "pcf/pcf/BufferData.h"
#include "pcf/pcf/BufferImage.h"
#include "pcf/pcf/pcf_operation_basic.h"
#include "pcf/pcf/pcf_operation_cc_lut3d_analyzer.h"
#include "pcf/pcf/pcf_operation_cc_primary_analyzer.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_qemhw_utils.h"
#include "pcf/pcf/pcf_operation_scaler_utils.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ProcessingCoreFramework {

class OperationParametersScaler;
class OperationParametersCCLut3d;
class OperationParametersCCPrimary;
class OperationParametersCCCustom;
namespace CEC {
class CecParametersQemHw;
}

class OperationParametersQEMHWProcess final : public OperationParameters {
public:
    // Entries a side holds at most: a scaler and one grade per source; the
    // mixer and the 3D LUT grade on the output side.
    static constexpr std::size_t kMaxInputKinds = 2;

    OperationParametersQEMHWProcess();
    OperationParametersQEMHWProcess(const OperationParametersQEMHWProcess& rOther);
    OperationParametersQEMHWProcess& operator=(const OperationParametersQEMHWProcess& rOther);

    // A clone on the input side of source 0 or 1; only the scaler and the
    // primary or the custom grade (never both); one of each kind per source.
    // An entry for source 0 makes a one-source pass, one for source 1 then
    // a two-source pass.
    bool AppendOperationParametersInput(const OperationParameters& rOperationParamters, std::int32_t srcIndex);
    // A clone on the output side; only the mixer and the 3D LUT grade, one
    // of each. A mixer sets the number of sources to its own; a 3D LUT alone
    // makes a one-source pass.
    bool AppendOperationParametersOutput(const OperationParameters& rOperationParamters);

    // The entry of exactly type T filed for source 0 or 1 (scaler, primary or
    // custom grade), or null; null (logged) for a source the pass does not
    // take or an entry that is not valid.
    template <typename T>
    const T* GetInputOperationParameters(std::int32_t srcIndex) const;
    // The entry of exactly type T on the output side (mixer, 3D LUT grade).
    template <typename T>
    const T* GetOutputOperationParameters() const;

    // At least one source, and an output side when two or more are mixed.
    bool IsValid() const override;
    std::unique_ptr<OperationParameters> Clone() const override;
    std::unique_ptr<RenderOperation> CreateRenderOperation(const RenderResource& rRenderResource,
                                                           std::vector<std::shared_ptr<BufferContext>> sourceContexts,
                                                           std::shared_ptr<BufferContext> destContext,
                                                           const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                                                           const ImageParameters& rWorkingFormat) const override;
    bool GetImageParameters(const std::vector<ImageParameters>& rSrcParametersList,
                            const std::optional<ImageParameters>& rSinkParameters,
                            const ImageParameters& rWorkingFormat,
                            std::vector<ImageParameters>& rSrcParametersResultList,
                            ImageParameters& rSinkParametersResult) const override;
    // The number of sources the pass takes (see the two appends).
    std::uint32_t GetNumberOfRequiredSources() const override;
    // The board only.
    bool GetSupportedDevices(std::vector<int>& rDeviceTypeVector) const override;
    bool IsEqual(const OperationParameters& rOther) const override;

    const std::vector<std::unique_ptr<OperationParameters>>& GetInputOperations(std::int32_t srcIndex) const;
    const std::vector<std::unique_ptr<OperationParameters>>& GetOutputOperations() const { return mOutput; }

private:
    std::vector<std::unique_ptr<OperationParameters>> mInput[2];
    std::vector<std::unique_ptr<OperationParameters>> mOutput;
    std::int32_t mInputImageCount = 0;
};

class RenderOperationQEMHWProcess final : public RenderOperation {
public:
    RenderOperationQEMHWProcess(const RenderResource& rRenderResource,
                                const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                                const std::shared_ptr<BufferContext>& rDestContext,
                                const OperationParametersQEMHWProcess& rParameters,
                                const boost::shared_ptr<DataSetCEC const>& rpDataSet =
                                    boost::shared_ptr<DataSetCEC const>(),
                                const DataIDs::DataIDInteger& rColorSpaceWrk = DataIDs::DataIDInteger(),
                                const ImageParameters& rWorkingFormat = ImageParameters());
    ~RenderOperationQEMHWProcess() override;

    // The board render parameters of the last successful set-up; in their
    // initial state after a failed one.
    const QEMHWProcessing::ProcessingParametersQEMHW& GetRenderParameters() const { return mRenderParameters; }
    // The pass's working format: the working image format with the board's
    // working data format.
    const ImageParameters& GetWorkingFormat() const { return mWorkingFormatInternal; }

    // The board scaler's record for the source and destination images.
    static ErrorStatus SetupRenderParametersScaler(const OperationParametersScaler& rParameters,
                                                   const ImageParameters& rSource, const ImageParameters& rDest,
                                                   Scaler::ProcessingParametersScalerQEMHW& rRecord);
    // The board mixer's transition record.
    static ErrorStatus SetupRenderParametersMixer(const OperationParametersMixer& rParameters,
                                                  Mixer::ProcessingParametersMixerQEMHW& rRecord);

    // The 3D LUT grade's board LUTs, from its analysis for the board's
    // device handle (zero default pixel and active areas). The analyser's
    // status when it is not valid (StatusErrorBufferAllocation unlogged).
    static ErrorStatus SetupRenderParameters3DLut(const OperationParametersCCLut3d& rParameters,
                                                  const DeviceHandle& rDeviceHandle,
                                                  const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                                                  ColorCorrection::CCLut3d::ParametersQemHw& rRecord);

    // The primary grade's board record (colour matrix and board LUT), from
    // its analysis for the board's device handle in the working colour
    // space (zero default pixel and active areas). The analyser's status
    // when it is not valid, never success (StatusErrorBufferAllocation
    // unlogged).
    static ErrorStatus SetupRenderParametersPCC(const OperationParametersCCPrimary& rParameters,
                                                const DeviceHandle& rDeviceHandle,
                                                const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                                                const DataIDs::DataIDInteger& rColorSpaceWrk,
                                                ColorCorrection::CCPrimary::ParametersQemHw& rRecord);
    // The custom curves' board record, likewise.
    static ErrorStatus SetupRenderParametersCCC(const OperationParametersCCCustom& rParameters,
                                                const DeviceHandle& rDeviceHandle,
                                                const boost::shared_ptr<DataSetCEC const>& rpDataSet,
                                                ColorCorrection::CCPrimary::ParametersQemHw& rRecord);

    // The input side's colour-correction records of source 0 or 1, in the
    // order of its operations.
    const std::vector<ColorCorrection::CCPrimary::ParametersQemHw>& GetColorCorrectionRecords(
        std::int32_t srcIndex) const
    {
        return mColorCorrectionRecords[srcIndex == 1 ? 1 : 0];
    }
    // The colour-encoding conversion of one source into the working
    // encoding (input) or of the working encoding into the destination
    // (output), analysed for the board and put into the board's component
    // order. The analyser's own status when it fails (5 unlogged).
    static ErrorStatus SetupRenderParametersCEC(const RenderResource& rRenderResourceQEMHW,
                                                const ImageParameters& rImageParametersSrc,
                                                const ImageParameters& rImageParametersDst,
                                                const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                                QEMHWProcessing::ParametersInput& rRenderParameters);
    static ErrorStatus SetupRenderParametersCEC(const RenderResource& rRenderResourceQEMHW,
                                                const ImageParameters& rImageParametersSrc,
                                                const ImageParameters& rImageParametersDst,
                                                const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                                QEMHWProcessing::ParametersOutput& rRenderParameters);
    // The board form of an analysed conversion; 2 (logged) when the
    // analysis result does not suit the board.
    static ErrorStatus ConvertRenderParametersCEC(const CEC::CecParametersQemHw& rAnalyzeResult,
                                                  CEC::CecRenderParametersQemHw& rResult);
    // The checks of a converted input (output) conversion: needed LUTs
    // valid, no encode (decode) matrix.
    static ErrorStatus CheckRenderParametersCEC(const CEC::CecRenderParametersQemHw& rParameters, bool inputSide);

    const std::vector<Scaler::ProcessingParametersScalerQEMHW>& GetScalerRecords() const { return mScalerRecords; }
    const std::vector<ColorCorrection::CCLut3d::ParametersQemHw>& GetLut3dRecords() const { return mLut3dRecords; }
    const std::vector<Mixer::ProcessingParametersMixerQEMHW>& GetMixerRecords() const { return mMixerRecords; }

protected:
    bool IsValidInternal() const override;
    ErrorStatus SetupRenderAlgorithmsQEMHW(const RenderResourceQEMHW& rRenderResourceQEMHW,
                                           std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms) override;

private:
    // The board render buffers behind the source and destination images.
    ErrorStatus SetupRenderBuffers(const RenderResourceQEMHW& rRenderResourceQEMHW,
                                   std::vector<std::shared_ptr<QEMHWRenderBuffer>>& rSourceBuffers,
                                   std::shared_ptr<QEMHWRenderBuffer>& rpDestBuffer) const;
    // One input set per source (at most two) and the output set; the record
    // is left in its initial state on failure.
    ErrorStatus SetupRenderParameters(const RenderResourceQEMHW& rRenderResourceQEMHW,
                                      QEMHWProcessing::ProcessingParametersQEMHW& rRenderParameters);

    OperationParametersQEMHWProcess mOperationParameters;
    ImageParameters mWorkingFormatInternal;
    std::vector<std::shared_ptr<BufferImage>> mSourceImages;
    std::shared_ptr<BufferImage> mpDestImage;
    QEMHWProcessing::ProcessingParametersQEMHW mRenderParameters;
    boost::shared_ptr<DataSetCEC const> mpDataSet;
    std::vector<Scaler::ProcessingParametersScalerQEMHW> mScalerRecords;
    std::vector<ColorCorrection::CCLut3d::ParametersQemHw> mLut3dRecords;
    std::vector<Mixer::ProcessingParametersMixerQEMHW> mMixerRecords;
    DataIDs::DataIDInteger mColorSpaceWrk;
    std::vector<ColorCorrection::CCPrimary::ParametersQemHw> mColorCorrectionRecords[2];
};

}  // namespace ProcessingCoreFramework

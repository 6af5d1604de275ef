/*
 * Turns a set of render parameters into a command list for the board and issues it. Construction
 * checks handles, parameters and buffers, then Setup builds matrix, LUT, scaler and mixer objects
 * into two input slots and one output block. Render pushes the source images with their effects,
 * then the mixer, the 3D LUT and the output conversion, and issues the list without waiting for it
 * to end. Identity matrices and absent LUTs stay null and are skipped when pushing. The render
 * context holds one list at a time; mbIssued and mbBroken carry its state from one Render call to
 * the next.
 */
#include "pcf/pcf/pcf_operation_qemhw.h"

#include "pcf/pcf/DeviceHandle.h"
#include "pcf/pcf/PcfLog.h"

#include <new>
#include <string>

namespace ProcessingCoreFramework {
namespace QEMHWProcessing {

namespace {

// Record sizes told to the driver along with the record pointers. They are plain numbers, not
// sizeof expressions, so a change to a record's layout has to be carried over here. The last one,
// 8, is the two 32-bit words of kWorkingFormat.
constexpr int kMatrixBytes = 152;
constexpr int kLutBytes = 40;
constexpr int kScalerBytes = 24;
constexpr int kCropBytes = 16;
constexpr int kWipeBytes = 16;
constexpr int kWorkingFormatBytes = 8;
constexpr std::uint32_t kWorkingFormat[2] = {1u, 0x49010000u};

// Board processing stages of the input side and of the output side.
constexpr std::uint32_t kStageInRRC = 0, kStageInDegamma = 0, kStageInCSC = 1, kStageInGamma = 1;
// Matrices, 1D LUTs and the 3D LUT go through different driver calls, so one stage number may
// serve a matrix and a LUT together: on the output side the CSC matrix and the degamma LUT both
// use 13, the RRC matrix and the gamma LUT both use 12.
constexpr std::uint32_t kStageOutRRC = 12, kStageOutDegamma = 13, kStageOutCSC = 13, kStageOutGamma = 12;
constexpr std::uint32_t kStageCC = 2, kStageLut1dPre = 4, kStageLut3d = 0;

// Both ends count: 28 and 31 pass, 27 and 32 are refused.
bool IsSupportedDevType(std::int32_t devtype) { return devtype >= 28 && devtype <= 31; }

// The words of a barrier record: the driver takes the other context's id
// from word 6.
struct BarrierRecord {
    // The words start at zero and Render fills in word 6 alone, so the driver reads zeros in the
    // other seven.
    std::uint32_t words[8] = {};
};

// The text has to end with an opening parenthesis, because the driver's error text and the closing
// one are appended here: "sv_render_reset() call failed (" becomes a complete line.
void LogDriver(const char* text, int code)
{
    const std::string failed_line = std::string(text) + QEMHWErrorText(code) + ")";
    PCF_FAILED(failed_line.c_str());
}

}  // namespace

// The constructor doesn't report failure to its caller directly; the outcome is left in the error
// status. The checks form one else-if chain, so the first failing one is logged and the rest are
// skipped, and a pointer is tested before a later check or Setup goes through it.
RenderAlgorithmQEMHWProcess::RenderAlgorithmQEMHWProcess(
    const RenderResourceQEMHW& rRenderResource,
    const std::vector<std::shared_ptr<QEMHWRenderBuffer>>& rSourceRenderBuffers,
    const std::shared_ptr<QEMHWRenderBuffer>& rpDestRenderBuffer, const ProcessingParametersQEMHW& rRenderParameters)
    : RenderAlgorithmQEMHW(DataTypes::Area(0, 0, 0, 0), rRenderResource, Resource::QEMHWProcessingRender),
      mSourceRenderBuffers(rSourceRenderBuffers),
      mpDestRenderBuffer(rpDestRenderBuffer),
      mRenderParameters(rRenderParameters)
{
    // May be null here; the chain below tests it before its device type is read.
    const QEMHWRenderHandle* p_handle = GetRenderResourceQEMHW().GetDeviceHandleQEMHW().GetQemHwHandle();
    const std::size_t inputs = mRenderParameters.GetInputParamterContainer().size();
    auto fail = [this](const char* text) {
        PCF_FAILED(text);
        SetErrorStatus(StatusError);
    };
    // The base constructor must have left the status undecided. A status already set at this point
    // means construction ended there, and building on top of it would hide that result.
    if (GetErrorStatus() != StatusUnknown) {
        fail("( GetErrorStatus( ) != ErrorStatus::StatusUnknown )");
    } else if (GetProcessingType() != Resource::QEMHWProcessingRender) {
        fail("mProcessingType != Resource::QEMHWProcessingRender");
    } else if (!GetRenderContext() || !GetRenderContext()->IsValid()) {
        fail("!mpRenderContext.get( ) || !mpRenderContext->IsValid( )");
    } else if (!rRenderResource.IsConsistent()) {
        fail("!rRenderResource.IsValid( )");
    } else if (!p_handle || !p_handle->GetSvHandle() || !p_handle->GetSvRenderHandle()) {
        fail("!mRenderResource.GetDeviceHandle( ).GetQemHwHandle( ) || "
             "!mRenderResource.GetDeviceHandle( ).GetQemHwHandle( )->GetSvHandle( ) || "
             "!mRenderResource.GetDeviceHandle( ).GetQemHwHandle( )->GetSvRenderHandle( )");
    } else if (!IsSupportedDevType(p_handle->GetDevType())) {
        fail("Unsupported SV_DEVTYPE - Given DeviceHandle can not be used to execute this QEMHW RenderAlgorithm!");
    } else if (!GetTotalProcessingArea().IsValid()) {
        fail("!mTotalProcessingArea.IsValid( )");
    } else if (!mRenderParameters.IsValid()) {
        fail("!mRenderParameters.IsValid( )");
    } else if (!mpDestRenderBuffer || !mpDestRenderBuffer->IsValid()) {
        fail("!mpDestRenderBuffer.get( ) || !mpDestRenderBuffer->IsValid( )");
    } else if (mSourceRenderBuffers.empty()) {
        fail("mSourceRenderBuffers.empty( )");
    } else if (mSourceRenderBuffers.size() != inputs && mSourceRenderBuffers.size() != 3u && inputs != 2u) {
        fail("( mSourceRenderBuffers.size( ) != mRenderParameters.GetInputParamterContainer( ).size( ) ) && "
             "( mSourceRenderBuffers.size( ) != 3u ) && (  mRenderParameters.GetInputParamterContainer( ).size( ) "
             "!= 2u )");
    } else if (inputs > 2u) {
        // Input data lives in slots 0 and 1, so a third parameter set would have no slot to go to.
        fail("mRenderParameters.GetInputParamterContainer( ).size( ) > 2u");
    } else {
        // Render calls through these pointers without testing them for null again, so a single
        // null or invalid buffer ends construction before Setup.
        for (const auto& p_buffer : mSourceRenderBuffers) {
            if (!p_buffer || !p_buffer->IsValid()) {
                fail("!mSourceRenderBuffers[index].get( ) || !mSourceRenderBuffers[index]->IsValid( )");
                return;
            }
        }
        // Runs last because it relies on the handle and parameters tested above. Its status
        // becomes the object's status, so a StatusErrorBufferAllocation from a LUT can still be
        // told apart from a plain StatusError.
        SetErrorStatus(Setup());
    }
}

RenderAlgorithmQEMHWProcess::~RenderAlgorithmQEMHWProcess()
{
    // Output side first, then input slot 1, then slot 0. A LUT that an
    // issued list still reads stays with the render context until the
    // context has ended.
    mOutputData = OutputData();
    // Assigning an empty InputData drops the slot's objects at this very line, so the release
    // order is the one written here and doesn't depend on how the members are declared. It is the
    // reverse of the order in which Setup fills them.
    mInputData[1] = InputData();
    mInputData[0] = InputData();
}

// Shared precondition of the setup methods: once it returns true, they dereference the device
// handle and index the parameter container without further tests. srcindex counts only when
// withIndex is set; with one parameter set, index 0 passes and index 1 fails.
bool RenderAlgorithmQEMHWProcess::CheckSetup(bool withIndex, int srcindex) const
{
    if (!GetRenderResourceQEMHW().IsConsistent()) {
        PCF_FAILED("!mRenderResource.IsValid( )");
        return false;
    }
    if (!GetRenderResourceQEMHW().GetDeviceHandleQEMHW().GetQemHwHandle()) {
        PCF_FAILED("!mRenderResource.GetDeviceHandle( ).GetQemHwHandle( )");
        return false;
    }
    if (!mRenderParameters.IsValid()) {
        PCF_FAILED("!mRenderParameters.IsValid( )");
        return false;
    }
    const std::size_t inputs = mRenderParameters.GetInputParamterContainer().size();
    if (inputs > 2u) {
        PCF_FAILED("mRenderParameters.GetInputParamterContainer( ).size( ) > 2u");
        return false;
    }
    // The negative test has to come first, since a negative index cast to size_t would turn into a
    // huge value.
    if (withIndex && (srcindex < 0 || inputs <= static_cast<std::size_t>(srcindex))) {
        PCF_FAILED("mRenderParameters.GetInputParamterContainer( ).size( ) <= srcindex");
        return false;
    }
    return true;
}

// Fills the input slots, then the output block, and returns the first status that isn't success.
// Objects stored before a failure stay where they are until the destructor releases them.
ErrorStatus RenderAlgorithmQEMHWProcess::Setup()
{
    if (!CheckSetup(false, 0))
        return StatusError;
    ErrorStatus result = SetupInputs();
    if (result != StatusSuccess) {
        // A failed buffer allocation is handed up without a log line from this level; other
        // failures add one, which leaves a trace of the calls that led to them.
        if (result != StatusErrorBufferAllocation)
            PCF_FAILED("SetupInputs( ) call failed");
        return result;
    }
    result = SetupOutput();
    if (result != StatusSuccess && result != StatusErrorBufferAllocation)
        PCF_FAILED("SetupOutput( ) call failed");
    return result;
}

// Prepares conversion, colour correction and scaler for one input after the other and stops at the
// first failure. Result and text are replaced together at each step, so the logged text names the
// step that failed.
ErrorStatus RenderAlgorithmQEMHWProcess::SetupInputs()
{
    if (!CheckSetup(false, 0))
        return StatusError;
    for (std::size_t index = 0; index < mRenderParameters.GetInputParamterContainer().size(); ++index) {
        const int i = static_cast<int>(index);
        ErrorStatus result = SetupCEC(true, i);
        const char* text = "SetupCEC( true , static_cast<int const>( index ) ) call failed";
        if (result == StatusSuccess) {
            result = SetupCC(i);
            text = "SetupCC( static_cast<int const>( index ) ) call failed";
        }
        if (result == StatusSuccess) {
            result = SetupScaler(i);
            text = "SetupScaler( static_cast<int const>( index ) ) call failed";
        }
        if (result != StatusSuccess) {
            if (result != StatusErrorBufferAllocation)
                PCF_FAILED(text);
            return result;
        }
    }
    return StatusSuccess;
}

// Makes no check of its own, because the three methods it calls each start with CheckSetup. A step
// runs only if the one before it succeeded.
ErrorStatus RenderAlgorithmQEMHWProcess::SetupOutput()
{
    ErrorStatus result = SetupMixer();
    const char* text = "SetupMixer( ) call failed";
    if (result == StatusSuccess) {
        result = Setup3DLut();
        text = "Setup3DLut( ) call failed";
    }
    if (result == StatusSuccess) {
        result = SetupCEC(false);
        text = "SetupCEC( false ) call failed";
    }
    if (result != StatusSuccess && result != StatusErrorBufferAllocation)
        PCF_FAILED(text);
    return result;
}

// Builds the colour conversion of one input, or of the output when inputSide is false; srcindex is
// then ignored. New objects are held in locals and moved into their slot only after every check
// has passed, so a failed call leaves the slot unchanged.
ErrorStatus RenderAlgorithmQEMHWProcess::SetupCEC(bool inputSide, int srcindex)
{
    if (!CheckSetup(inputSide, srcindex))
        return StatusError;
    const QEMHWRenderHandle& handle = *GetRenderResourceQEMHW().GetDeviceHandleQEMHW().GetQemHwHandle();
    const CEC::CecRenderParametersQemHw& cec =
        inputSide ? mRenderParameters.GetInputParamterContainer()[static_cast<std::size_t>(srcindex)].mCecParameters
                  : mRenderParameters.mParametersOutput.mCecParameters;
    // True if either matrix differs from identity, although one side uses just one of them: the
    // input takes mMatDecode, the output mMatEncode. The matrix of the other side is tested
    // further down and makes the call fail if it isn't identity.
    const bool rrc_wanted = !(IsIdentityMatrix(cec.mMatDecode) && IsIdentityMatrix(cec.mMatEncode));
    const bool csc_wanted = !IsIdentityMatrix(cec.mMatConversion);
    const bool degamma_wanted = IsLutPresent(cec.mLutDecode.mParams);
    const bool gamma_wanted = IsLutPresent(cec.mLutEncode.mParams);

    std::unique_ptr<QEMHWMatrix> p_rrc_matrix;
    std::unique_ptr<QEMHWMatrix> p_csc_matrix;
    std::shared_ptr<QEMHW1DLut> p_degamma_lut;
    std::shared_ptr<QEMHW1DLut> p_gamma_lut;
    // The answer for failures that carry no status of their own, such as an invalid matrix. A
    // failing LUT replaces it with its own status.
    ErrorStatus result = StatusError;
    bool ok = true;
    if (ok && rrc_wanted) {
        // With nothrow, a failed allocation gives a null pointer instead of an exception, which is
        // what the test after it relies on.
        p_rrc_matrix.reset(new (std::nothrow) QEMHWMatrix(handle, inputSide ? cec.mMatDecode : cec.mMatEncode));
        if (!p_rrc_matrix) {
            PCF_FAILED("Creation of p_rrc_matrix failed");
            ok = false;
        } else if (!p_rrc_matrix->IsValid()) {
            PCF_FAILED("!p_rrc_matrix->IsValid( )");
            ok = false;
        }
    }
    if (ok && csc_wanted) {
        p_csc_matrix.reset(new (std::nothrow) QEMHWMatrix(handle, cec.mMatConversion));
        if (!p_csc_matrix) {
            PCF_FAILED("Creation of p_csc_matrix failed");
            ok = false;
        } else if (!p_csc_matrix->IsValid()) {
            PCF_FAILED("!p_csc_matrix->IsValid( )");
            ok = false;
        }
    }
    if (ok && degamma_wanted) {
        p_degamma_lut.reset(new (std::nothrow) QEMHW1DLut(handle, cec.mLutDecode));
        if (!p_degamma_lut) {
            PCF_FAILED("Creation of p_degamma_lut failed");
            ok = false;
        } else if (p_degamma_lut->GetErrorStatus() != StatusSuccess) {
            // The LUT's own status is kept, not just the fact that it is invalid, so that an
            // allocation failure reaches the creator of the algorithm as such.
            result = p_degamma_lut->GetErrorStatus();
            if (result != StatusErrorBufferAllocation)
                PCF_FAILED("!p_degamma_lut->IsValid( )");
            ok = false;
        }
    }
    if (ok && gamma_wanted) {
        p_gamma_lut.reset(new (std::nothrow) QEMHW1DLut(handle, cec.mLutEncode));
        if (!p_gamma_lut) {
            PCF_FAILED("Creation of p_gamma_lut failed");
            ok = false;
        } else if (p_gamma_lut->GetErrorStatus() != StatusSuccess) {
            result = p_gamma_lut->GetErrorStatus();
            if (result != StatusErrorBufferAllocation)
                PCF_FAILED("!p_gamma_lut->IsValid( )");
            ok = false;
        }
    }
    // An input slot has room for one RRC matrix, taken from mMatDecode. A real mMatEncode on this
    // side would be left out of the picture without notice, so the call fails instead. The next
    // test does the same for the output with the roles swapped.
    if (ok && inputSide && !IsIdentityMatrix(cec.mMatEncode)) {
        PCF_FAILED("Input CEC Parameters have a invalid mCecParameters.mMatEncode - Matrix has to be an identity "
                   "matrix");
        ok = false;
    }
    if (ok && !inputSide && !IsIdentityMatrix(cec.mMatDecode)) {
        PCF_FAILED("Output CEC Parameters have a invalid mCecParameters.mMatDecode - Matrix has to be an identity "
                   "matrix");
        ok = false;
    }
    if (!ok) {
        // What this call made goes (a LUT frees its cache slot); the slot
        // keeps what it had.
        PCF_FAILED("SetupCEC() failed");
        return result;
    }
    // All four pointers are replaced, including by null: a stage that isn't wanted now also clears
    // an object left from an earlier call, and the push methods then skip that stage.
    if (inputSide) {
        InputData& slot = mInputData[static_cast<std::size_t>(srcindex)];
        slot.mpRRCMatrix = std::move(p_rrc_matrix);
        slot.mpDegammaLut = std::move(p_degamma_lut);
        slot.mpCSCMatrix = std::move(p_csc_matrix);
        slot.mpGammaLut = std::move(p_gamma_lut);
    } else {
        mOutputData.mpRRCMatrix = std::move(p_rrc_matrix);
        mOutputData.mpDegammaLut = std::move(p_degamma_lut);
        mOutputData.mpCSCMatrix = std::move(p_csc_matrix);
        mOutputData.mpGammaLut = std::move(p_gamma_lut);
    }
    return StatusSuccess;
}

// Works like SetupCEC for the colour correction of one input: matrix and LUT are built in locals
// and stored together, or not at all.
ErrorStatus RenderAlgorithmQEMHWProcess::SetupCC(int srcindex)
{
    if (!CheckSetup(true, srcindex))
        return StatusError;
    const QEMHWRenderHandle& handle = *GetRenderResourceQEMHW().GetDeviceHandleQEMHW().GetQemHwHandle();
    const CcRenderParametersQemHw& cc =
        mRenderParameters.GetInputParamterContainer()[static_cast<std::size_t>(srcindex)].mCcParameters;
    std::unique_ptr<QEMHWMatrix> p_cc_matrix;
    std::shared_ptr<QEMHW1DLut> p_cc_lut;
    ErrorStatus result = StatusError;
    bool ok = true;
    // An identity matrix is left unbuilt. The null pointer is later read by PushMatrix as nothing
    // to push, which saves the board a stage without effect.
    if (!IsIdentityMatrix(cc.mMatColor)) {
        p_cc_matrix.reset(new (std::nothrow) QEMHWMatrix(handle, cc.mMatColor));
        if (!p_cc_matrix) {
            PCF_FAILED("Creation of p_cc_matrix failed");
            ok = false;
        } else if (!p_cc_matrix->IsValid()) {
            PCF_FAILED("!p_cc_matrix->IsValid( )");
            ok = false;
        }
    }
    if (ok && IsLutPresent(cc.mLut.mParams)) {
        p_cc_lut.reset(new (std::nothrow) QEMHW1DLut(handle, cc.mLut));
        if (!p_cc_lut) {
            PCF_FAILED("Creation of p_cc_lut failed");
            ok = false;
        } else if (p_cc_lut->GetErrorStatus() != StatusSuccess) {
            // Overrides the general StatusError, so the caller can see whether the LUT failed for
            // lack of a buffer.
            result = p_cc_lut->GetErrorStatus();
            if (result != StatusErrorBufferAllocation)
                PCF_FAILED("!p_cc_lut->IsValid( )");
            ok = false;
        }
    }
    if (!ok) {
        PCF_FAILED("SetupCC() failed");
        return result;
    }
    InputData& slot = mInputData[static_cast<std::size_t>(srcindex)];
    slot.mpCCMatrix = std::move(p_cc_matrix);
    slot.mpCCLut = std::move(p_cc_lut);
    return StatusSuccess;
}

// Unlike matrices and LUTs, the scaler is built for every input, even if it has nothing to scale,
// because RenderAPIPushScaler treats a missing one as an error.
ErrorStatus RenderAlgorithmQEMHWProcess::SetupScaler(int srcindex)
{
    if (!CheckSetup(true, srcindex))
        return StatusError;
    const QEMHWRenderHandle& handle = *GetRenderResourceQEMHW().GetDeviceHandleQEMHW().GetQemHwHandle();
    std::unique_ptr<QEMHWScaler> p_scaler(new (std::nothrow) QEMHWScaler(
        handle, mRenderParameters.GetInputParamterContainer()[static_cast<std::size_t>(srcindex)].mScalerParameters));
    if (!p_scaler) {
        PCF_FAILED("Creation of p_scaler failed");
        PCF_FAILED("SetupScaler() failed");
        return StatusError;
    }
    if (!p_scaler->IsValid()) {
        PCF_FAILED("!p_scaler->IsValid( )");
        PCF_FAILED("SetupScaler() failed");
        return StatusError;
    }
    mInputData[static_cast<std::size_t>(srcindex)].mpScaler = std::move(p_scaler);
    return StatusSuccess;
}

// The mixer object is made whatever the transition code is. RenderAPIPushMixer requires a valid
// one before it looks at the code, even when it then pushes nothing.
ErrorStatus RenderAlgorithmQEMHWProcess::SetupMixer()
{
    if (!CheckSetup(false, 0))
        return StatusError;
    const QEMHWRenderHandle& handle = *GetRenderResourceQEMHW().GetDeviceHandleQEMHW().GetQemHwHandle();
    std::unique_ptr<QEMHWMixer> p_mixer(
        new (std::nothrow) QEMHWMixer(handle, mRenderParameters.mParametersOutput.mMixerParameters));
    if (!p_mixer) {
        PCF_FAILED("Creation of p_mixer failed");
        return StatusError;
    }
    if (!p_mixer->IsValid()) {
        PCF_FAILED("!p_mixer->IsValid( )");
        return StatusError;
    }
    mOutputData.mpMixer = std::move(p_mixer);
    return StatusSuccess;
}

// Prepares the 1D LUT that goes ahead of the 3D LUT, and the 3D LUT itself. Either may be absent
// without the other, and its pointer then stays null; if building one of them fails, neither is
// stored.
ErrorStatus RenderAlgorithmQEMHWProcess::Setup3DLut()
{
    if (!CheckSetup(false, 0))
        return StatusError;
    const QEMHWRenderHandle& handle = *GetRenderResourceQEMHW().GetDeviceHandleQEMHW().GetQemHwHandle();
    const ColorCorrection::CCLut3d::RenderParametersQemHw& lut = mRenderParameters.mParametersOutput.m3DLutParameters;
    std::shared_ptr<QEMHW1DLut> p_lut1d_pre;
    std::shared_ptr<QEMHW3DLut> p_lut3d;
    ErrorStatus result = StatusError;
    bool ok = true;
    if (IsLutPresent(lut.mCurvesPre.mParams)) {
        p_lut1d_pre.reset(new (std::nothrow) QEMHW1DLut(handle, lut.mCurvesPre));
        if (!p_lut1d_pre) {
            PCF_FAILED("Creation of p_lut1d_pre failed");
            ok = false;
        } else if (p_lut1d_pre->GetErrorStatus() != StatusSuccess) {
            result = p_lut1d_pre->GetErrorStatus();
            if (result != StatusErrorBufferAllocation)
                PCF_FAILED("!p_lut1d_pre->IsValid( )");
            ok = false;
        }
    }
    if (ok && IsLutPresent(lut.mLut3d.mParams)) {
        p_lut3d.reset(new (std::nothrow) QEMHW3DLut(handle, lut.mLut3d));
        if (!p_lut3d) {
            PCF_FAILED("Creation of p_lut3d failed");
            ok = false;
        } else if (p_lut3d->GetErrorStatus() != StatusSuccess) {
            result = p_lut3d->GetErrorStatus();
            if (result != StatusErrorBufferAllocation)
                PCF_FAILED("!p_lut3d->IsValid( )");
            ok = false;
        }
    }
    if (!ok) {
        PCF_FAILED("Setup3DLut() failed");
        return result;
    }
    mOutputData.mpLut1dPre = std::move(p_lut1d_pre);
    mOutputData.mpLut3d = std::move(p_lut3d);
    return StatusSuccess;
}

// ---------------------------------------------------------------------------
int RenderAlgorithmQEMHWProcess::PushMatrix(const QEMHWMatrix* pMatrix, std::uint32_t target,
                                            const char* invalidText) const
{
    // Null means the stage isn't wanted, which counts as success, so callers can pass their
    // pointers on without testing them.
    if (!pMatrix)
        return SV_OK;
    if (!pMatrix->IsValid()) {
        PCF_FAILED(invalidText);
        // A code for failures found before the driver is called. The push methods compare results
        // with SV_OK, so this value stops the sequence just as a driver error does.
        return 1;
    }
    // A copy, because the target stage is written into it below while the stored matrix is const
    // and must stay as it was built.
    QEMHWBoardRecords::sv_render_matrix record = pMatrix->GetMatrixRecord();
    // Types 2 and 4 get the stage asked for by the caller; a record of another type goes to the
    // driver with the target it already had.
    if (pMatrix->GetMatrixType() == 2 || pMatrix->GetMatrixType() == 4)
        record.target = target;
    const QEMHWRenderHandle& handle = GetRenderContext()->GetRenderHandle();
    const int result = sv_render_push_matrixex(handle.GetSvHandle(), handle.GetSvRenderHandle(),
                                               GetRenderContext()->GetSvContextHandle(), pMatrix->GetMatrixType(),
                                               kMatrixBytes, &record);
    if (result != SV_OK)
        PCF_FAILED("sv_render_push_matrixex() call failed");
    return result;
}

int RenderAlgorithmQEMHWProcess::PushLut(const QEMHWCachedLut* pLut, std::uint32_t target,
                                         const char* invalidText) const
{
    // Same convention as in PushMatrix: a LUT that was never built is a skipped stage, not an
    // error.
    if (!pLut)
        return SV_OK;
    if (!pLut->IsValid()) {
        PCF_FAILED(invalidText);
        return 1;
    }
    // The cached LUT's descriptor stays untouched; only this local copy gets the target. Here the
    // target is set in every case, with no dependence on a type as for matrices.
    QEMHWBoardRecords::sv_render_lut descriptor = pLut->GetLutDescriptor();
    descriptor.target = target;
    const QEMHWRenderHandle& handle = GetRenderContext()->GetRenderHandle();
    const int result =
        sv_render_push_1dlutex(handle.GetSvHandle(), handle.GetSvRenderHandle(), GetRenderContext()->GetSvContextHandle(),
                               pLut->GetCacheMode(), kLutBytes, &descriptor);
    if (result != SV_OK)
        PCF_FAILED("sv_render_push_1dlutex() call failed");
    return result;
}

namespace {
// The render-side checks every push operation makes first.
bool CheckPush(bool valid, const QEMHWRenderContext* pContext)
{
    // The algorithm's validity comes in as a value, so a caller that has already tested it can
    // pass true and still get the handle checks below.
    if (!valid) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    // The pushes take their handles from the render context, not from the device handle that the
    // setup methods use, so these are the ones to test here.
    if (!pContext || !pContext->GetRenderHandle().GetSvHandle() || !pContext->GetRenderHandle().GetSvRenderHandle() ||
        !pContext->GetSvContextHandle()) {
        PCF_FAILED("!p_sv_handle || !p_sv_render_handle || !p_sv_render_context");
        return false;
    }
    return true;
}
}  // namespace

// Pushes the matrices first, then the LUTs, and stops at the first result other than SV_OK. What
// was pushed before that stays in the list, which is why Render won't use the context again after
// a driver or check failure.
int RenderAlgorithmQEMHWProcess::RenderAPIPushCEC(bool inputSide, int srcindex) const
{
    if (!CheckPush(IsValid(), GetRenderContext().get()))
        return 1;
    // Tested against the two slots, not against the number of parameter sets. A slot that was
    // never filled holds null pointers, so this method would push nothing for it.
    if (srcindex < 0 || srcindex > 1) {
        PCF_FAILED("Invalid index to address the input parameters");
        return 1;
    }
    // Null selects the output block for the four lookups below; srcindex has no effect then.
    const InputData* p_in = inputSide ? &mInputData[static_cast<std::size_t>(srcindex)] : nullptr;
    const QEMHWMatrix* p_rrc = p_in ? p_in->mpRRCMatrix.get() : mOutputData.mpRRCMatrix.get();
    const QEMHWMatrix* p_csc = p_in ? p_in->mpCSCMatrix.get() : mOutputData.mpCSCMatrix.get();
    const QEMHW1DLut* p_degamma = p_in ? p_in->mpDegammaLut.get() : mOutputData.mpDegammaLut.get();
    const QEMHW1DLut* p_gamma = p_in ? p_in->mpGammaLut.get() : mOutputData.mpGammaLut.get();
    int result = PushMatrix(p_rrc, inputSide ? kStageInRRC : kStageOutRRC, "p_rrc_matrix && !p_rrc_matrix->IsValid( )");
    if (result == SV_OK)
        result = PushMatrix(p_csc, inputSide ? kStageInCSC : kStageOutCSC, "p_csc_matrix && !p_csc_matrix->IsValid( )");
    if (result == SV_OK)
        result = PushLut(p_degamma, inputSide ? kStageInDegamma : kStageOutDegamma,
                         "p_degamma_lut && !p_degamma_lut->IsValid( )");
    if (result == SV_OK)
        result = PushLut(p_gamma, inputSide ? kStageInGamma : kStageOutGamma, "p_gamma_lut && !p_gamma_lut->IsValid( )");
    return result;
}

// Matrix and LUT share stage number 2 and are told apart by the driver call that takes them.
int RenderAlgorithmQEMHWProcess::RenderAPIPushCC(int srcindex) const
{
    if (!CheckPush(IsValid(), GetRenderContext().get()))
        return 1;
    if (srcindex < 0 || srcindex > 1) {
        PCF_FAILED("Invalid index to address the input parameters");
        return 1;
    }
    const InputData& slot = mInputData[static_cast<std::size_t>(srcindex)];
    int result = PushMatrix(slot.mpCCMatrix.get(), kStageCC, "p_cc_matrix && !p_cc_matrix->IsValid( )");
    if (result == SV_OK)
        result = PushLut(slot.mpCCLut.get(), kStageCC, "p_cc_lut && !p_cc_lut->IsValid( )");
    return result;
}

// Pushes the scaler record and then the crop record, both taken from the same QEMHWScaler so that
// they describe one geometry. The scaler call also needs the destination image, hence the extra
// check on it.
int RenderAlgorithmQEMHWProcess::RenderAPIPushScaler(int srcindex) const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return 1;
    }
    // A destination buffer without a render image gives null here instead of a call through a null
    // pointer; the test below turns that into an error.
    sv_render_image* p_sv_image_dst = mpDestRenderBuffer && mpDestRenderBuffer->GetQEMHWRenderImage()
                                          ? mpDestRenderBuffer->GetQEMHWRenderImage()->GetSvImageHandle()
                                          : nullptr;
    if (!p_sv_image_dst) {
        PCF_FAILED("!p_sv_image_dst");
        return 1;
    }
    // Passes true because IsValid was already tested at the top; what remains to check is the
    // context and its handles.
    if (!CheckPush(true, GetRenderContext().get()))
        return 1;
    if (srcindex < 0 || srcindex > 1) {
        PCF_FAILED("Invalid index to address the input parameters");
        return 1;
    }
    const QEMHWScaler* p_scaler = mInputData[static_cast<std::size_t>(srcindex)].mpScaler.get();
    // No skipping here, in contrast to the optional matrices and LUTs: SetupScaler fills the slot
    // for every parameter set, so a null pointer means that the index belongs to no input.
    if (!p_scaler || !p_scaler->IsValid()) {
        PCF_FAILED("mInputData[srcindex].mpScaler parameter set is invalid");
        return 1;
    }
    const QEMHWRenderHandle& handle = GetRenderContext()->GetRenderHandle();
    sv_render_context* p_context = GetRenderContext()->GetSvContextHandle();
    int result = sv_render_push_scaler(handle.GetSvHandle(), handle.GetSvRenderHandle(), p_context, p_sv_image_dst,
                                       p_scaler->GetScalerMode(), kScalerBytes, &p_scaler->GetScalerRecord());
    if (result != SV_OK) {
        PCF_FAILED("sv_render_push_scaler() call failed");
        return result;
    }
    result = sv_render_push_crop(handle.GetSvHandle(), handle.GetSvRenderHandle(), p_context, p_scaler->GetCropMode(),
                                 kCropBytes, &p_scaler->GetCropRecord());
    if (result != SV_OK)
        PCF_FAILED("sv_render_push_crop() call failed");
    return result;
}

int RenderAlgorithmQEMHWProcess::RenderAPIPushMixer() const
{
    if (!CheckPush(IsValid(), GetRenderContext().get()))
        return 1;
    const QEMHWMixer* p_mixer = mOutputData.mpMixer.get();
    if (!p_mixer || !p_mixer->IsValid()) {
        PCF_FAILED("!mOutputData.mpMixer pointer/object is invalid");
        return 1;
    }
    // Code 0 stands for no transition: nothing is pushed, and the call still succeeds so that
    // Render goes on with the 3D LUT.
    if (mRenderParameters.mParametersOutput.mMixerParameters.mTransitionCode == 0)
        return SV_OK;
    const QEMHWRenderHandle& handle = GetRenderContext()->GetRenderHandle();
    const int result = sv_render_push_wipe(handle.GetSvHandle(), handle.GetSvRenderHandle(),
                                           GetRenderContext()->GetSvContextHandle(), p_mixer->GetMode(), kWipeBytes,
                                           &p_mixer->GetWipeRecord());
    if (result != SV_OK)
        PCF_FAILED("sv_render_push_wipe() call failed");
    return result;
}

int RenderAlgorithmQEMHWProcess::RenderAPIPush3DLut() const
{
    if (!CheckPush(IsValid(), GetRenderContext().get()))
        return 1;
    int result = PushLut(mOutputData.mpLut1dPre.get(), kStageLut1dPre, "p_lut1d && !p_lut1d->IsValid( )");
    // Leaves with the error if the first push failed, or with SV_OK if there is no 3D LUT to
    // follow.
    if (result != SV_OK || !mOutputData.mpLut3d)
        return result;
    const QEMHW3DLut* p_lut3d = mOutputData.mpLut3d.get();
    if (!p_lut3d->IsValid()) {
        PCF_FAILED("p_lut3d && !p_lut3d->IsValid( )");
        return 1;
    }
    // Copied for the same reason as in PushLut. That helper can't be used here because the 3D LUT
    // has a driver call of its own.
    QEMHWBoardRecords::sv_render_lut descriptor = p_lut3d->GetLutDescriptor();
    descriptor.target = kStageLut3d;
    const QEMHWRenderHandle& handle = GetRenderContext()->GetRenderHandle();
    result = sv_render_push_3dlut(handle.GetSvHandle(), handle.GetSvRenderHandle(),
                                  GetRenderContext()->GetSvContextHandle(), p_lut3d->GetCacheMode(), kLutBytes,
                                  &descriptor);
    if (result != SV_OK)
        PCF_FAILED("sv_render_push_3dlut() call failed");
    return result;
}

// Collects shared ownership of the LUTs that were built, so that Render can hand it to the
// context. With both inputs fully used that makes 2 x 3 input LUTs, 3 output 1D LUTs and the 3D
// LUT, 10 pointers. A shared_ptr to const void still destroys the object through its real type.
std::vector<std::shared_ptr<const void>> RenderAlgorithmQEMHWProcess::HeldLuts() const
{
    std::vector<std::shared_ptr<const void>> held;
    for (const InputData& slot : mInputData) {
        for (const auto& p_lut : {slot.mpDegammaLut, slot.mpGammaLut, slot.mpCCLut}) {
            if (p_lut)
                held.push_back(p_lut);
        }
    }
    for (const auto& p_lut : {mOutputData.mpLut1dPre, mOutputData.mpDegammaLut, mOutputData.mpGammaLut}) {
        if (p_lut)
            held.push_back(p_lut);
    }
    // Kept out of the braced list above because its pointer has another type, and such a list
    // needs one common type.
    if (mOutputData.mpLut3d)
        held.push_back(mOutputData.mpLut3d);
    return held;
}

// Builds one command list and issues it. A return of true means that the driver took the list, not
// that the picture is finished. The handles are first gathered with null allowed at each step and
// tested afterwards, so each missing piece gets its own log line before anything is pushed.
bool RenderAlgorithmQEMHWProcess::Render(const DataTypes::Area& rProcessingArea) const
{
    const std::shared_ptr<QEMHWRenderContext>& p_context = GetRenderContext();
    const QEMHWRenderHandle* p_handle = GetRenderResourceQEMHW().GetDeviceHandleQEMHW().GetQemHwHandle();
    sv_handle* p_sv_handle = p_handle ? p_handle->GetSvHandle() : nullptr;
    sv_render_handle* p_sv_render_handle = p_handle ? p_handle->GetSvRenderHandle() : nullptr;
    sv_render_context* p_sv_render_context = p_context ? p_context->GetSvContextHandle() : nullptr;
    sv_render_issue_record* p_sv_overlaped = p_context ? p_context->GetRenderOverlaped().GetSvOverlapedHandle() : nullptr;
    sv_render_image* p_sv_image_dst = mpDestRenderBuffer && mpDestRenderBuffer->GetQEMHWRenderImage()
                                          ? mpDestRenderBuffer->GetQEMHWRenderImage()->GetSvImageHandle()
                                          : nullptr;
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    // An end coordinate of 65535 is accepted, 65536 is not.
    if (!rProcessingArea.IsValid() || rProcessingArea.xEnd > 65535 || rProcessingArea.yEnd > 65535) {
        PCF_FAILED("!rProcessingArea.IsValid( )");
        return false;
    }
    // The board renders the whole picture in one list; a part of the area, as a tiled caller might
    // pass, is refused.
    if (rProcessingArea != GetTotalProcessingArea()) {
        PCF_FAILED("rProcessingArea != mTotalProcessingArea");
        return false;
    }
    if (!p_sv_handle || !p_sv_render_handle) {
        PCF_FAILED("!p_sv_handle || !p_sv_render_handle");
        return false;
    }
    if (!p_sv_render_context || !p_sv_overlaped) {
        PCF_FAILED("!p_sv_render_context || !p_sv_overlaped");
        return false;
    }
    if (!p_sv_image_dst) {
        PCF_FAILED("!p_sv_image_dst");
        return false;
    }
    // The context holds one list at a time: a list the board still works on
    // or a list left half-pushed must not be appended to.
    if (mbBroken) {
        // Render sets this flag but doesn't clear it, so after such a failure this algorithm
        // object refuses further calls.
        PCF_FAILED("The render context holds a list whose pushes failed - Render is not possible again");
        return false;
    }
    // Skipped on the first call, when the context has no earlier list. Afterwards the order
    // matters: the board must have signalled the end of the old list before the context is reset,
    // and the reset must succeed before new pushes go in.
    if (mbIssued) {
        // Doesn't wait. The caller gets false, nothing has changed, and the same call can be made
        // again once the board has signalled.
        if (!p_context->GetRenderOverlaped().IsSignalled()) {
            PCF_FAILED("The last render is still in flight on the board - Render is not possible now");
            return false;
        }
        const int reset = sv_render_reset(p_sv_handle, p_sv_render_handle, p_sv_render_context);
        if (reset != SV_OK) {
            LogDriver("sv_render_reset() call failed (", reset);
            // The old list may still be in the context, so later calls have to stop at the test
            // above instead of appending to it.
            mbBroken = true;
            return false;
        }
        mbIssued = false;
    }

    int code = SV_OK;
    bool failed = false;
    const std::size_t inputs = mRenderParameters.GetInputParamterContainer().size();
    // Goes through the buffers, not the parameter sets, since there can be more images than sets.
    // The flag in the condition ends the loop after the first source that fails.
    for (std::size_t index = 0; index < mSourceRenderBuffers.size() && !failed; ++index) {
        const std::shared_ptr<QEMHWRenderBuffer>& p_buffer = mSourceRenderBuffers[index];
        sv_render_image* p_sv_image_src =
            p_buffer->GetQEMHWRenderImage() ? p_buffer->GetQEMHWRenderImage()->GetSvImageHandle() : nullptr;
        if (!p_sv_image_src) {
            PCF_FAILED("!p_sv_image_src");
            code = 1;
        } else if ((code = sv_render_push_image(p_sv_handle, p_sv_render_handle, p_sv_render_context,
                                                p_sv_image_src)) != SV_OK) {
            PCF_FAILED("sv_render_push_image() call failed");
        } else {
            // Set by the Render call that last wrote this buffer. If one algorithm renders into a
            // buffer and a second one reads it, the second puts a barrier with the first one's
            // context id into its own list, between the image and its effects.
            const std::shared_ptr<const QEMHWRenderContext> p_last = p_buffer->GetLastRenderContext();
            if (p_last && p_last->GetSvContextHandle()) {
                BarrierRecord barrier;
                barrier.words[6] = p_last->GetSvContextHandle()->id;
                code = sv_render_push_barrier(p_sv_handle, p_sv_render_handle, p_sv_render_context, &barrier);
                if (code != SV_OK)
                    PCF_FAILED("sv_render_push_barrier() call failed");
            }
            // A source beyond the parameter sets is pushed as a bare image. With three buffers and
            // two sets, indices 0 and 1 get conversion, colour correction and scaler, while index
            // 2, such as the alpha image of a keyed mix, gets none of them.
            if (code == SV_OK && index < inputs) {
                const int i = static_cast<int>(index);
                if ((code = RenderAPIPushCEC(true, i)) != SV_OK)
                    PCF_FAILED("RenderAPIPushCEC() call failed");
                else if ((code = RenderAPIPushCC(i)) != SV_OK)
                    PCF_FAILED("RenderAPIPushCC() call failed");
                else if ((code = RenderAPIPushScaler(i)) != SV_OK)
                    PCF_FAILED("RenderAPIPushScaler() call failed");
            }
        }
        if (code != SV_OK) {
            PCF_FAILED("sv_render_push_EFFECT calls failed");
            failed = true;
        }
    }
    // These effects belong to the list as a whole, so they are pushed once, after the last source.
    // The order is mixer, 3D LUT, output conversion, and the first failure skips the rest.
    if (!failed) {
        if ((code = RenderAPIPushMixer()) != SV_OK)
            PCF_FAILED("RenderAPIPushMixer() call failed");
        else if ((code = RenderAPIPush3DLut()) != SV_OK)
            PCF_FAILED("RenderAPIPush3DLut() call failed");
        else if ((code = RenderAPIPushCEC(false)) != SV_OK)
            PCF_FAILED("RenderAPIPushCEC() call failed");
        failed = code != SV_OK;
    }
    // The list is closed by the working format and then the render command with the destination
    // image; it is issued only if both were accepted.
    if (failed) {
        PCF_FAILED("sv_render_push_EFFECT calls failed");
    } else if ((code = sv_render_push_workingformat(p_sv_handle, p_sv_render_handle, p_sv_render_context, 1,
                                                    kWorkingFormatBytes, kWorkingFormat)) != SV_OK) {
        PCF_FAILED("sv_render_push_workingformat() call failed");
    } else if ((code = sv_render_push_render(p_sv_handle, p_sv_render_handle, p_sv_render_context, p_sv_image_dst)) !=
               SV_OK) {
        PCF_FAILED("sv_render_push_render() call failed");
    } else {
        // The board reads the cached LUTs until it has finished: the
        // context keeps them, also past the algorithm.
        p_context->KeepUntilEnded(HeldLuts());
        // Comes after the LUTs were handed to the context, so they are already held when the board
        // may start reading them. SV_ACTIVE counts as success like SV_OK; the end of the work is
        // read from the overlaped record on the next call.
        code = sv_render_issue(p_sv_handle, p_sv_render_handle, p_sv_render_context, p_sv_overlaped);
        if (code != SV_OK && code != SV_ACTIVE)
            PCF_FAILED("sv_render_issue() call failed");
        else
            mbIssued = true;
    }
    // Here the list was pushed in part or not issued. Marking it broken keeps a later call from
    // adding a second set of effects to what is left in the context.
    if (code != SV_OK && code != SV_ACTIVE) {
        LogDriver("sv_render_XXX() call failed (", code);
        if (!mbIssued)
            mbBroken = true;
        return false;
    }
    // Reached only past the failure return above, so a failed call leaves the buffer's earlier
    // context in place. A later algorithm that takes this buffer as a source finds the context
    // here and builds its barrier from it.
    mpDestRenderBuffer->SetLastRenderContext(p_context);
    return true;
}

}  // namespace QEMHWProcessing
}  // namespace ProcessingCoreFramework

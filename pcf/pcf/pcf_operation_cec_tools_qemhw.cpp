// The board's colour-encoding conversion parameters: the board component
// order of a matrix and the conversion of an analysed board conversion into
// the render form of the combined board process.
#include "pcf/pcf/CecParameters.h"
#include "pcf/pcf/Matrix.h"
#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_dataset_cec.h"
#include "pcf/pcf/pcf_operation_cec_analyzer.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"

namespace ProcessingCoreFramework {

namespace Color {

namespace {

// Board order to framework order, and its inverse.
const Matrix& BoardToFramework()
{
    // The first nine arguments are the coefficients row by row, then come three offsets, the alpha
    // scale and the alpha offset. Output 0 takes input 2, output 1 takes input 0 and output 2
    // takes input 1, so board (10, 20, 30) becomes framework (30, 10, 20).
    static const Matrix m(0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0);
    return m;
}
const Matrix& FrameworkToBoard()
{
    // Takes framework (30, 10, 20) back to board (10, 20, 30). The two matrices must stay exact
    // inverses: an identity reordered on both sides has to remain an identity for
    // CheckRenderParametersCEC.
    static const Matrix m(0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0);
    return m;
}

}  // namespace

// The right-hand factor acts on the input and the left-hand factor on the output. bothSides takes
// precedence over outputSideOnly; with both false, only the input side is reordered.
Matrix Matrix::ReorderForQemHw(bool bothSides, bool outputSideOnly, bool normalizeOffsets) const
{
    Matrix result;
    if (bothSides)
        result = FrameworkToBoard() * (*this) * BoardToFramework();
    else if (outputSideOnly)
        result = FrameworkToBoard() * (*this);
    else
        result = (*this) * BoardToFramework();
    if (normalizeOffsets) {
        // Only the offsets are divided by 65536, so an offset of 32768 becomes 0.5. The
        // coefficients and the alpha scale are plain factors and stay as they are.
        const double scale = 1.0 / 65536.0;
        const MatrixData& d = result.GetMatrixData();
        // The new matrix is built completely from d before result is overwritten, so every value
        // read through d is still the unscaled one.
        result = Matrix(d.m00, d.m01, d.m02, d.m10, d.m11, d.m12, d.m20, d.m21, d.m22, d.off0 * scale,
                        d.off1 * scale, d.off2 * scale, d.alpha_scale, d.alpha_offset * scale);
    }
    return result;
}

}  // namespace Color

namespace {

// The board form of a LUT; the empty record for an identity LUT.
Color::Lut1dRenderParametersQemHw BoardLut(const Color::Lut1d& rLut)
{
    // CheckRenderParametersCEC later applies IsLutPresent to the record chosen here to decide
    // whether a valid LUT is required.
    if (rLut.IsLinear())
        return Color::Lut1dRenderParametersQemHw();
    return static_cast<Color::Lut1dRenderParametersQemHw>(rLut);
}

// Validates the rendering resource, the images and the data set, then runs
// the board analysis and converts its result.
ErrorStatus SetupCommon(const RenderResource& rRenderResourceQEMHW, const ImageParameters& rImageParametersSrc,
                        const ImageParameters& rImageParametersDst,
                        const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC, CEC::CecRenderParametersQemHw& rResult)
{
    if (!rImageParametersSrc.IsValid()) {
        PCF_FAILED("!rImageParametersSrc.IsValid( )");
        return StatusError;
    }
    if (!rImageParametersDst.IsValid()) {
        PCF_FAILED("!rImageParametersDst.IsValid( )");
        return StatusError;
    }
    if (!rRenderResourceQEMHW.IsConsistent()) {
        PCF_FAILED("!rRenderResourceQEMHW.IsValid( )");
        return StatusError;
    }
    if (!rpDataSetCEC || !rpDataSetCEC->IsValid()) {
        PCF_FAILED("!rpDataSetCEC || !rpDataSetCEC->IsValid( )");
        return StatusError;
    }
    // The analyzer is reached only with valid images, a consistent resource and a non-null, valid
    // data set. On every early return rResult keeps its previous content.
    const CEC::Analyzer analyze(rImageParametersSrc, rImageParametersDst, rRenderResourceQEMHW.GetDeviceHandle(),
                                rpDataSetCEC);
    if (!analyze.IsValid()) {
        const ErrorStatus status = analyze.GetErrorStatus();
        // An allocation failure goes back to the caller with its own code and is not logged here;
        // other analysis failures are logged.
        if (status != StatusErrorBufferAllocation)
            PCF_FAILED("!analyze.IsValid( )");
        // A failed analysis never passes as success.
        return status == StatusSuccess || status == StatusUnknown ? StatusError : status;
    }
    return RenderOperationQEMHWProcess::ConvertRenderParametersCEC(analyze.GetResultQemHw(), rResult);
}

}  // namespace

ErrorStatus RenderOperationQEMHWProcess::ConvertRenderParametersCEC(const CEC::CecParametersQemHw& rAnalyzeResult,
                                                                   CEC::CecRenderParametersQemHw& rResult)
{
    const CEC::CecParametersQemHw analyze_result = rAnalyzeResult;
    // Tested before the first write, so an invalid analysis leaves rResult untouched.
    if (!analyze_result.IsValid()) {
        PCF_FAILED("!analyze_result.IsValid( )");
        return StatusError;
    }
    // The decode output is always put into board order, because the conversion matrix expects that
    // order at its input. The input side is reordered only for an RGB source; the components of
    // any other source stay in their own order.
    rResult.mMatDecode =
        analyze_result.mMatDecode.ReorderForQemHw(analyze_result.mIsRGBSrc, true, true).ConvertToMatrixFloat();
    rResult.mLutDecode = BoardLut(analyze_result.mLutDecode);
    // Both sides are in board order, which links the decode output to the encode input. Changing
    // the flags of one of the three matrices means changing its neighbours too.
    rResult.mMatConversion = analyze_result.mMatColorSpace.ReorderForQemHw(true, true, true).ConvertToMatrixFloat();
    rResult.mLutEncode = BoardLut(analyze_result.mLutEncode);
    // Mirror image of the decode matrix: the input side is always in board order, the output side
    // only for an RGB destination.
    rResult.mMatEncode =
        analyze_result.mMatEncode.ReorderForQemHw(analyze_result.mIsRGBDst, false, true).ConvertToMatrixFloat();
    return StatusSuccess;
}

ErrorStatus RenderOperationQEMHWProcess::CheckRenderParametersCEC(const CEC::CecRenderParametersQemHw& rParameters,
                                                                 bool inputSide)
{
    // A LUT that is absent is acceptable; one that is present must also be valid.
    const bool decode_lut_needed = QEMHWProcessing::IsLutPresent(rParameters.mLutDecode.mParams);
    const bool encode_lut_needed = QEMHWProcessing::IsLutPresent(rParameters.mLutEncode.mParams);
    if (decode_lut_needed && !rParameters.mLutDecode.IsValid()) {
        PCF_FAILED("decode_lut_needed && !rRenderParameters.mCecParameters.mLutDecode.IsValid()");
        return StatusError;
    }
    if (encode_lut_needed && !rParameters.mLutEncode.IsValid()) {
        PCF_FAILED("encode_lut_needed && !rRenderParameters.mCecParameters.mLutEncode.IsValid()");
        return StatusError;
    }
    // An input conversion has no encode matrix stage to use, so that matrix must have no effect.
    // An identity encode matrix passes for an RGB destination, where the two reorderings cancel;
    // for a non-RGB destination only BoardToFramework remains, which is a permutation and is
    // refused here.
    if (inputSide && !QEMHWProcessing::IsIdentityMatrix(rParameters.mMatEncode)) {
        PCF_FAILED("rRenderParameters.mCecParameters.mMatEncode is not an identy matrix for the input CEC");
        return StatusError;
    }
    if (!inputSide && !QEMHWProcessing::IsIdentityMatrix(rParameters.mMatDecode)) {
        PCF_FAILED("rRenderParameters.mCecParameters.mMatDecode is not an identy matrix for the output CEC");
        return StatusError;
    }
    return StatusSuccess;
}

ErrorStatus RenderOperationQEMHWProcess::SetupRenderParametersCEC(
    const RenderResource& rRenderResourceQEMHW, const ImageParameters& rImageParametersSrc,
    const ImageParameters& rImageParametersDst, const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
    QEMHWProcessing::ParametersInput& rRenderParameters)
{
    const ErrorStatus status = SetupCommon(rRenderResourceQEMHW, rImageParametersSrc, rImageParametersDst,
                                           rpDataSetCEC, rRenderParameters.mCecParameters);
    if (status != StatusSuccess)
        return status;
    // The parameters are already filled in when this check runs, so a failure here leaves
    // converted values in rRenderParameters; the caller has to go by the returned status.
    return CheckRenderParametersCEC(rRenderParameters.mCecParameters, true);
}

ErrorStatus RenderOperationQEMHWProcess::SetupRenderParametersCEC(
    const RenderResource& rRenderResourceQEMHW, const ImageParameters& rImageParametersSrc,
    const ImageParameters& rImageParametersDst, const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
    QEMHWProcessing::ParametersOutput& rRenderParameters)
{
    const ErrorStatus status = SetupCommon(rRenderResourceQEMHW, rImageParametersSrc, rImageParametersDst,
                                           rpDataSetCEC, rRenderParameters.mCecParameters);
    if (status != StatusSuccess)
        return status;
    return CheckRenderParametersCEC(rRenderParameters.mCecParameters, false);
}

}  // namespace ProcessingCoreFramework

/*
 * Builds checked pairs of encode and decode curves, and carries four curves, one per component,
 * into the form that the renderer evaluates. A pair is either given whole or completed from one
 * direction by TransferFunctionParameters::CalcOtherParameters; unless an earlier step fails, both
 * routes end in CheckRecords, whose result is stored. The container stores no such result: IsValid
 * and IsLinear walk its records at each call.
 */
#include "pcf/pcf/TransferFunction.h"

#include "pcf/pcf/PcfLog.h"

namespace ProcessingCoreFramework {
namespace CEC {

// Validity is set without a test, because a linear record that holds no LUT has nothing that
// CheckRecords could refuse.
TransferFunction::TransferFunction()
    : mTransferFunctionParametersEncode(TransferFunctionParameters::CreateLinear()),
      mTransferFunctionParametersDecode(TransferFunctionParameters::CreateLinear()),
      mIsValid(true)
{
}

TransferFunction::TransferFunction(const TransferFunctionParameters& rTransferFunctionParametersEncode,
                                   const TransferFunctionParameters& rTransferFunctionParametersDecode)
    : mTransferFunctionParametersEncode(rTransferFunctionParametersEncode),
      mTransferFunctionParametersDecode(rTransferFunctionParametersDecode)
{
    mIsValid = CheckRecords();
}

TransferFunction::TransferFunction(bool isEncode, const TransferFunctionParameters& rTransferFunctionParameters)
{
    // The two references choose the slots by direction, so the steps below read the same for
    // encode and decode. The given record is stored before it is tested and stays readable after a
    // refusal; mIsValid keeps its false default on each early return.
    TransferFunctionParameters& given = isEncode ? mTransferFunctionParametersEncode : mTransferFunctionParametersDecode;
    TransferFunctionParameters& other = isEncode ? mTransferFunctionParametersDecode : mTransferFunctionParametersEncode;
    given = rTransferFunctionParameters;
    if (!rTransferFunctionParameters.IsValid()) {
        PCF_FAILED("!rTransferFunctionParameters.IsValid()");
        return;
    }
    // CalcOtherParameters would refuse a LUT as well; testing the mode first logs the more
    // specific text.
    if (rTransferFunctionParameters.GetTransferFunctionMode() == ColorFormats::TransferFunctionModeLut1d) {
        PCF_FAILED("Use the Lut1d constructor! (rTransferFunctionParameters.GetTransferFunctionMode() == "
                   "ColorFormats::TransferFunctionModeLut1d)");
        return;
    }
    if (!TransferFunctionParameters::CalcOtherParameters(isEncode, rTransferFunctionParameters, other)) {
        PCF_FAILED("!TransferFunctionParameters::CalcOtherParameters(isEncode, rTransferFunctionParameters, "
                   "transfer_function_parameters_other)");
        return;
    }
    // A valid record can still have an invalid opposite, so the derived one is tested too. Encode
    // values of threshold 0.25, gamma 0.5, scale 1 and offset -0.5 give a decode threshold of 0.5
    // x 1 - 0.5 = 0, which IsValid refuses.
    mIsValid = CheckRecords();
}

bool TransferFunction::CheckRecords() const
{
    if (!mTransferFunctionParametersEncode.IsValid()) {
        PCF_FAILED("!mTransferFunctionParametersEncode.IsValid()");
        return false;
    }
    if (!mTransferFunctionParametersDecode.IsValid()) {
        PCF_FAILED("!mTransferFunctionParametersDecode.IsValid()");
        return false;
    }
    // Two records that are valid on their own may still describe different curves, such as a PQ
    // encode beside a linear decode; this test refuses that pair.
    if (mTransferFunctionParametersEncode.GetTransferFunctionMode() !=
        mTransferFunctionParametersDecode.GetTransferFunctionMode()) {
        PCF_FAILED("mTransferFunctionParametersEncode.GetTransferFunctionMode() != "
                   "mTransferFunctionParametersDecode.GetTransferFunctionMode()");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
TransferFunctionParametersContainer::TransferFunctionParametersContainer(
    const TransferFunctionParameters& rTransferFunctionParameters)
    : mTransferFunctions{rTransferFunctionParameters, rTransferFunctionParameters, rTransferFunctionParameters,
                         rTransferFunctionParameters}
{
}

TransferFunctionParametersContainer::TransferFunctionParametersContainer(const TransferFunctionParameters& r0,
                                                                         const TransferFunctionParameters& r1,
                                                                         const TransferFunctionParameters& r2,
                                                                         const TransferFunctionParameters& r3)
    : mTransferFunctions{r0, r1, r2, r3}
{
}

bool TransferFunctionParametersContainer::IsValid() const
{
    // Indexed by component, so the texts must stay in the order of the records.
    static const char* const texts[4] = {"!mTransferFunctions[0].IsValid()", "!mTransferFunctions[1].IsValid()",
                                         "!mTransferFunctions[2].IsValid()", "!mTransferFunctions[3].IsValid()"};
    for (int i = 0; i < 4; ++i) {
        if (!mTransferFunctions[i].IsValid()) {
            PCF_FAILED(texts[i]);
            return false;
        }
    }
    return true;
}

// Compares modes, not the shape of the curve: a plain gamma of 1.0 leaves its input unchanged but
// does not count as linear.
bool TransferFunctionParametersContainer::IsLinear() const
{
    for (const TransferFunctionParameters& record : mTransferFunctions) {
        if (record.GetTransferFunctionMode() != ColorFormats::TransferFunctionModeLinear)
            return false;
    }
    return true;
}

TransferFunctionParametersContainer::operator DataTypes::TransferFunctionRenderParametersContainer() const
{
    // The conversion has no failure result. An invalid record is logged and yields default render
    // parameters, so call IsValid beforehand where that matters.
    DataTypes::TransferFunctionRenderParametersContainer result;
    for (int i = 0; i < 4; ++i) {
        result.mIsLinear[i] =
            mTransferFunctions[i].GetTransferFunctionMode() == ColorFormats::TransferFunctionModeLinear ? 1 : 0;
        result.mParameters[i] = static_cast<DataTypes::TransferFunctionRenderParameters>(mTransferFunctions[i]);
    }
    return result;
}

}  // namespace CEC
}  // namespace ProcessingCoreFramework

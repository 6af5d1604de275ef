// ProcessingCoreFramework::CEC::TransferFunction: the encode and the decode
// record of one component's transfer function, with equal modes; immutable,
// its validity decided once by the constructor. The transfer-function data
// items own one per component.
#pragma once

#include "pcf/pcf/TransferFunctionParameters.h"

namespace ProcessingCoreFramework {
namespace CEC {

class TransferFunction {
public:
    // Linear both ways; valid.
    TransferFunction();
    // Valid when both records are and their modes are equal.
    TransferFunction(const TransferFunctionParameters& rTransferFunctionParametersEncode,
                     const TransferFunctionParameters& rTransferFunctionParametersDecode);
    // The given record (the encode record when isEncode) and the opposite
    // direction derived from it. A LUT curve cannot be derived: it is
    // refused.
    TransferFunction(bool isEncode, const TransferFunctionParameters& rTransferFunctionParameters);
    virtual ~TransferFunction() = default;

    virtual bool IsValid() const { return mIsValid; }

    const TransferFunctionParameters& GetTransferFunctionParametersEncode() const
    {
        return mTransferFunctionParametersEncode;
    }
    const TransferFunctionParameters& GetTransferFunctionParametersDecode() const
    {
        return mTransferFunctionParametersDecode;
    }

private:
    // The three tests that set mIsValid; the first failing one is logged.
    bool CheckRecords() const;

    TransferFunctionParameters mTransferFunctionParametersEncode;
    TransferFunctionParameters mTransferFunctionParametersDecode;
    bool mIsValid = false;
};

// One record per component, index 3 alpha: the form in which a colour-format
// conversion carries its decode and its encode stage.
class TransferFunctionParametersContainer {
public:
    // All four components take the record (linear by default).
    explicit TransferFunctionParametersContainer(
        const TransferFunctionParameters& rTransferFunctionParameters = TransferFunctionParameters::CreateLinear());
    TransferFunctionParametersContainer(const TransferFunctionParameters& r0, const TransferFunctionParameters& r1,
                                        const TransferFunctionParameters& r2, const TransferFunctionParameters& r3);

    // Records 0 to 3 in order; the first invalid one is logged with its
    // index.
    bool IsValid() const;
    // All four records are linear (mode 1).
    bool IsLinear() const;

    // Each record in its render form (see TransferFunctionParameters).
    operator DataTypes::TransferFunctionRenderParametersContainer() const;

    TransferFunctionParameters mTransferFunctions[4];
};

}  // namespace CEC
}  // namespace ProcessingCoreFramework

// ProcessingCoreFramework::CEC::TransferFunction: the encode and the decode
// record of one component's transfer function, with equal modes; immutable,
// its validity decided once by the constructor. The transfer-function data
// items own one per component.
#pragma once

#include "pcf/pcf/ErrorStatus.h"
#include "pcf/pcf/Lut.h"
#include "pcf/pcf/LutParameters.h"
#include "pcf/pcf/Matrix.h"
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

    // Turns a float, planar, mono or RGBA 1D LUT of one normalised section
    // into four mode-7 records, one per plane (mono: components 0 to 2 share
    // the plane and alpha stays linear). The plane LUTs address the source
    // LUT's nodes and hold a shared reference to its memory, so they stay
    // readable after the source LUT is gone. False (logged) with four linear
    // records in the container when the LUT does not qualify.
    static bool CreateFromLut1d(const Color::Lut1d& rLut1d,
                                TransferFunctionParametersContainer& rTransferFunctionParametersContainer);

    // Samples the four curves into a new board LUT of rHwParams (one of the
    // two board parameter sets): per plane and section, node k0 (N - 1) + j
    // takes the curve at x0 + (x1 - x0) j / w as a 16-bit code in 32 bits,
    // v = y x 65535 + 0.5 cut to 0..65535 (a NaN gives 65535). isEncode
    // evaluates the encode direction, else the decode direction;
    // withMatrices applies component l's gain and offset of rMatrixPre to
    // the input and of rMatrixPost to the output. The LUT's identity flag is
    // set when both matrices are identities and every record is linear.
    // StatusError (logged) for an invalid container or parameter set; an
    // allocation's own status (StatusErrorBufferAllocation unlogged). rLut
    // is empty unless StatusSuccess is returned. Instances: <false, false>,
    // <true, false>, <true, true>.
    template <bool isEncode, bool withMatrices>
    ErrorStatus CreateLut1dQemHw(Color::Lut1d& rLut,
                                 const Color::LutParameters1d& rHwParams = Color::LutParameters1d::CreateQemHwParameters(),
                                 const Color::Matrix& rMatrixPre = Color::Matrix(),
                                 const Color::Matrix& rMatrixPost = Color::Matrix()) const;

    TransferFunctionParameters mTransferFunctions[4];
};

}  // namespace CEC
}  // namespace ProcessingCoreFramework

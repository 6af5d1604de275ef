// The board process's render parameters: per processed source the board-
// ready input chain (colour-encoding conversion, colour correction, scaler)
// and once the mix and the output chain (3D LUT stage, colour-encoding
// conversion). Everything is in the board's numeric forms: float matrices,
// board-form LUTs, 16.16 fixed-point factors, the board's scaler and wipe
// codes. The render operation fills it, the render algorithm pushes it.
#pragma once

#include "pcf/pcf/Lut.h"
#include "pcf/pcf/MatrixFloat.h"
#include "pcf/pcf/pcf_operation_cc_lut3d_analyzer.h"
#include "pcf/pcf/pcf_operation_cc_primary_analyzer.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_scaler_utils.h"

#include <vector>

namespace ProcessingCoreFramework {

namespace CEC {

// A colour-encoding conversion in the board's render form, applied in
// member order. Between the decode and the encode matrix the board works in
// its own component order.
struct CecRenderParametersQemHw {
    DataTypes::MatrixFloat mMatDecode;
    Color::Lut1dRenderParametersQemHw mLutDecode;
    DataTypes::MatrixFloat mMatConversion;
    Color::Lut1dRenderParametersQemHw mLutEncode;
    DataTypes::MatrixFloat mMatEncode;
};

}  // namespace CEC

namespace QEMHWProcessing {

// All fourteen values equal as floats (a NaN equals nothing).
bool IsSameMatrix(const DataTypes::MatrixFloat& rA, const DataTypes::MatrixFloat& rB);
// Equal to the default (identity) matrix.
bool IsIdentityMatrix(const DataTypes::MatrixFloat& rMatrix);

// A primary or custom colour correction in board form: its matrix, then
// its 1D LUT. The identity and an empty LUT when the source has none.
using CcRenderParametersQemHw = ColorCorrection::CCPrimary::RenderParametersQemHw;

// A LUT record counts as present when it has nodes.
inline bool IsLutPresent(const Color::LutParametersBase& rParams) { return rParams.mNumNodes != 0; }

struct ParametersInput {
    CEC::CecRenderParametersQemHw mCecParameters;
    CcRenderParametersQemHw mCcParameters;
    Scaler::ProcessingParametersScalerQEMHW mScalerParameters;
};

struct ParametersOutput {
    ParametersOutput();
    Mixer::ProcessingParametersMixerQEMHW mMixerParameters;
    ColorCorrection::CCLut3d::RenderParametersQemHw m3DLutParameters;
    CEC::CecRenderParametersQemHw mCecParameters;
};

class ProcessingParametersQEMHW {
public:
    // A copy for the next source; false (logged) once two are held.
    bool AppendParametersInput(const ParametersInput& input_parameters);
    // Takes the mixer record, the 3D LUT stage and the output conversion.
    bool SetParametersOutput(const ParametersOutput& output_parameters);
    const std::vector<ParametersInput>& GetInputParamterContainer() const { return mInputParamtersContainer; }
    // One or two input sets.
    bool IsValid() const;

    ParametersOutput mParametersOutput;

private:
    std::vector<ParametersInput> mInputParamtersContainer;
};

}  // namespace QEMHWProcessing
}  // namespace ProcessingCoreFramework

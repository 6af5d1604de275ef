/*
 * Collects one or two input parameter sets and one output record for the board, and supplies exact
 * matrix comparison. Inputs are kept in the order they are appended and counted by IsValid, while
 * the output record is replaced whole and has no effect on validity.
 */
#include "pcf/pcf/pcf_operation_qemhw_utils.h"

#include "pcf/pcf/PcfLog.h"

namespace ProcessingCoreFramework {

namespace QEMHWProcessing {

bool IsSameMatrix(const DataTypes::MatrixFloat& rA, const DataTypes::MatrixFloat& rB)
{
    const float a[14] = {rA.m00, rA.m01, rA.m02, rA.m10, rA.m11, rA.m12, rA.m20,
                         rA.m21, rA.m22, rA.off0, rA.off1, rA.off2, rA.alpha_scale, rA.alpha_offset};
    const float b[14] = {rB.m00, rB.m01, rB.m02, rB.m10, rB.m11, rB.m12, rB.m20,
                         rB.m21, rB.m22, rB.off0, rB.off1, rB.off2, rB.alpha_scale, rB.alpha_offset};
    for (int i = 0; i < 14; ++i) {
        // -0.0 equals 0.0 here, while a NaN makes a matrix differ even from itself.
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}

bool IsIdentityMatrix(const DataTypes::MatrixFloat& rMatrix) { return IsSameMatrix(rMatrix, DataTypes::MatrixFloat()); }

ParametersOutput::ParametersOutput() : mMixerParameters(0, 0.0, 0.0, 0)
{
    // No wipe and no usable mixer until the render operation sets one.
    mMixerParameters.mTransitionCode = 0;
    mMixerParameters.mLevel = 0;
    mMixerParameters.mSoftness = 0;
    mMixerParameters.mNumberOfSources = 0;
}

bool ProcessingParametersQEMHW::AppendParametersInput(const ParametersInput& input_parameters)
{
    // The limit is tested before the append, so a third set leaves the first two untouched.
    if (mInputParamtersContainer.size() == 2u) {
        PCF_FAILED("mInputParamtersContainer.size() == 2u");
        return false;
    }
    try {
        mInputParamtersContainer.push_back(input_parameters);
    } catch (...) {
        // push_back can throw when it has to grow; the sets already held stay as they were.
        PCF_FAILED("mInputParamtersContainer.push_back() call failed");
        return false;
    }
    return true;
}

bool ProcessingParametersQEMHW::SetParametersOutput(const ParametersOutput& output_parameters)
{
    mParametersOutput = output_parameters;
    return true;
}

bool ProcessingParametersQEMHW::IsValid() const
{
    return !mInputParamtersContainer.empty() && mInputParamtersContainer.size() <= 2u;
}

}  // namespace QEMHWProcessing
}  // namespace ProcessingCoreFramework

// The operations of a board chain with the settings the board tests use: a
// primary and a custom grade with default inputs, a scaler (4-tap filters,
// the board's usual set-up) and a mixer at half opacity.
#pragma once

#include "pcf/pcf/pcf_operation_cc_custom.h"
#include "pcf/pcf/pcf_operation_cc_primary.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_scaler.h"

#include <cstdint>

namespace pcftest {

inline ProcessingCoreFramework::OperationParametersCCPrimary Primary()
{
    return ProcessingCoreFramework::OperationParametersCCPrimary(
        ProcessingCoreFramework::ColorCorrection::CCPrimary::InputParameters());
}
inline ProcessingCoreFramework::OperationParametersCCCustom Custom()
{
    return ProcessingCoreFramework::OperationParametersCCCustom(
        ProcessingCoreFramework::ColorCorrection::CCCustom::InputParameters());
}
inline ProcessingCoreFramework::OperationParametersScaler Scaler(double scale = 1.0)
{
    return ProcessingCoreFramework::OperationParametersScaler(scale, scale, 0.0, 0.0, false, false, 0.0, 4, 64, 0.0,
                                                              1, 3, 1, 1, 1, 3, false);
}
inline ProcessingCoreFramework::OperationParametersMixer Mixer(std::int32_t mode = 3)
{
    return ProcessingCoreFramework::OperationParametersMixer(mode, 0.5, 0.0);
}

}  // namespace pcftest

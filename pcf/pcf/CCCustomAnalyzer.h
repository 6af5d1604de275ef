// ProcessingCoreFramework::ColorCorrection::CCCustom::Analyzer, the analyser
// of the custom curves; this unit implements its 1D LUT plane resampling
// (ConvertLut1d).
#pragma once

#include "pcf/pcf/pcf_operation_cc_custom_analyzer.h"

// The JPEG 2000 quantization step of a QCD/QCC marker: the codestream
// module's log prefix, and the conversion of a step size into its 16-bit
// exponent/mantissa form, which the codestream module and the engine
// client's quantization command both use.
#pragma once

#include <cstdint>

#define JPC_PATH "vrel/omek/omek_jpc: "

// The step as exponent (bits 11-15) and mantissa (bits 0-10); see
// OmekJpc::ConvertQuantizationStepsize.
bool OmekJpcConvertQuantizationStepsize(double step, std::int32_t& out);

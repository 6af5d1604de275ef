// OmekJpc: JPEG 2000 codestreams (types "j2c", "j2k", "jpc"). Of the format
// only the quantization-step conversion exists yet; the engine client uses it
// to send JPEG 2000 coder settings.
#pragma once

#include <cstdint>

class OmekJpc {
public:
    // The 16-bit exponent-and-mantissa form of a quantization step as the
    // JPEG 2000 quantization marker stores it: (1023 - biased exponent of
    // the double) in bits 11 and up, the top 11 mantissa bits, rounded, in
    // bits 0-10. out is 0 first; a step of 0.0 succeeds with 0. A negative
    // step is logged and converted by its magnitude; a step below 2^-31 (an
    // exponent value of 32 or more) is logged and fails with 0.
    static bool ConvertQuantizationStepsize(double step, std::int32_t& out);
};

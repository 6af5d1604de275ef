// The JPEG 2000 quantization step conversion.
#include "omek/io/OmekJpcSteps.h"

#include "platform/qemlog/OmekLog.h"

#include <cstdint>
#include <cstring>

bool OmekJpcConvertQuantizationStepsize(double step, std::int32_t& out)
{
    out = 0;
    if (step == 0.0)
        return true;
    if (step < 0.0)
        GlobalOmekLog.Log(OmekLogError, __LINE__, JPC_PATH "OmekJpc::ConvertQuantizationStepsize - parameter is negative");
    std::uint64_t bits;
    std::memcpy(&bits, &step, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    int exponent = 1023 - biased;
    if (exponent >= 32) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, JPC_PATH "OmekJpc::ConvertQuantizationStepsize - exponent is too big");
        return false;
    }
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
    // The top 11 of the 52 fraction bits, rounded half up; a carry out of
    // them doubles the step, which is one exponent step less.
    std::int32_t mantissa = static_cast<std::int32_t>((fraction + (std::uint64_t(1) << 40)) >> 41);
    if (mantissa == 2048) {
        mantissa = 0;
        --exponent;
    }
    out = exponent * 2048 + mantissa;
    return true;
}

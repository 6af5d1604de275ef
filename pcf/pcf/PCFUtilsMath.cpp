/*
 * Compares doubles within tolerances, rounds integer division up and wraps angles given in
 * degrees. The comparisons return false when an operand is NaN, because NaN fails each test they
 * rely on. No state is kept between calls.
 */
#include "pcf/pcf/PCFUtilsMath.h"

#include "pcf/pcf/PcfLog.h"

#include <cmath>

namespace ProcessingCoreFramework {
namespace PCFUtilsMath {
namespace {

// The truncated code of one value; false when it has none.
bool Int16Code(double value, std::int64_t& rCode)
{
    // 0.5 gives 32768.0 and 0.50001 about 32768.66, so both truncate to code 32768 and compare
    // equal.
    const double scaled = value * 65535.0 + 0.5;
    // 2^63 bounds the range that converts without overflow.
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled <= -9223372036854775808.0)
        return false;
    rCode = static_cast<std::int64_t>(scaled);
    return true;
}

}  // namespace

bool IsEqualAsInt16(double a, double b)
{
    std::int64_t codeA = 0;
    std::int64_t codeB = 0;
    if (!Int16Code(a, codeA) || !Int16Code(b, codeB))
        return false;
    return codeA == codeB;
}

bool IsEqualRelativeOrAbsolute(double a, double b, double relativeTolerance, double absoluteTolerance)
{
    const double difference = std::fabs(a - b);
    // With a tolerance of zero or more, two zeros return here, before the division below would
    // become 0/0.
    if (difference <= absoluteTolerance)
        return true;
    const double largest = std::fmax(std::fabs(a), std::fabs(b));
    return difference / largest <= relativeTolerance;
}

bool IsEqualDecimalDigits(double a, double b, unsigned digits, double absoluteTolerance)
{
    // With digits = 4 the relative tolerance is 0.00005, so 1.0 and 1.00004 match.
    return IsEqualRelativeOrAbsolute(a, b, 0.5 * std::pow(10.0, -static_cast<double>(digits)), absoluteTolerance);
}

bool div_ceili(std::uint64_t numerator, std::uint64_t denominator, std::uint64_t& rOut)
{
    if (denominator == 0) {
        rOut = 0;
        PCF_FAILED("denominator == 0");
        return false;
    }
    // Adding the remainder test to the quotient cannot overflow, unlike numerator + denominator -
    // 1; 7 / 2 gives 3 + 1 = 4.
    rOut = numerator / denominator + (numerator % denominator != 0 ? 1 : 0);
    return true;
}

}  // namespace PCFUtilsMath

double NormalizeAngle(double angle, bool signedRange)
{
    // fmod keeps the sign of angle: -90 stays -90 and becomes 270 when unsigned, while 270 becomes
    // -90 when signed.
    double remainder = std::fmod(angle, 360.0);
    if (!signedRange) {
        if (remainder < 0.0)
            remainder += 360.0;
    } else if (remainder < -180.0) {
        remainder += 360.0;
    } else if (remainder > 180.0) {
        remainder -= 360.0;
    }
    return remainder;
}

double DegreesToRadians(double x)
{
    return x * 3.14159265358979323846 / 180.0;
}

}  // namespace ProcessingCoreFramework

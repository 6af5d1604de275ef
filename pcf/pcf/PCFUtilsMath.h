// ProcessingCoreFramework::PCFUtilsMath: the framework's tolerant number
// comparisons and integer helpers.
#pragma once

#include <cstdint>

namespace ProcessingCoreFramework {
namespace PCFUtilsMath {

// Both values times 65535, plus 0.5, truncated toward zero to a signed 64-bit
// integer; equal when the integers are. A value that is not finite or whose
// product leaves the 64-bit range equals nothing.
bool IsEqualAsInt16(double a, double b);

// |a - b| <= absolute tolerance, or |a - b| / max(|a|, |b|) <= relative
// tolerance.
bool IsEqualRelativeOrAbsolute(double a, double b, double relativeTolerance, double absoluteTolerance);

// IsEqualRelativeOrAbsolute with the relative tolerance 0.5 * 10^-digits.
bool IsEqualDecimalDigits(double a, double b, unsigned digits, double absoluteTolerance = 5e-10);

// rOut = numerator / denominator rounded up; denominator 0 gives 0, is logged
// ("denominator == 0") and returns false.
bool div_ceili(std::uint64_t numerator, std::uint64_t denominator, std::uint64_t& rOut);

}  // namespace PCFUtilsMath

// The same rounded-up division as PCFUtilsMath::div_ceili.
inline bool div_ceili_template_unsigned(std::uint64_t numerator, std::uint64_t denominator, std::uint64_t& rOut)
{
    return PCFUtilsMath::div_ceili(numerator, denominator, rOut);
}

// The remainder of angle (degrees) by 360, moved into [0, 360), or with
// signedRange into [-180, 180].
double NormalizeAngle(double angle, bool signedRange);

double DegreesToRadians(double x);
}  // namespace ProcessingCoreFramework

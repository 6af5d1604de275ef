// ProcessingCoreFramework::CEC::ChromaSamplingConversionFilterTaps: the
// taps of the horizontal filter of the two colour-difference components in a
// conversion between 4:4:4 and 4:2:2: the encode (downsampling) filter or the
// decode (upsampling) filter.
//
// A half-band symmetrical filter stores its centre tap first and then the
// taps at distance 1, 2, ... on each side, so n stored taps make a filter of
// 2n - 1 coefficients. An encode filter sums to 1, a decode filter to 2.
#pragma once

#include <cstdint>

namespace ProcessingCoreFramework {
namespace CEC {

enum ChromaSamplingConversionFilterMode : std::int32_t {
    ChromaSamplingConversionFilterMode_Unknown = 0,
    ChromaSamplingConversionFilterMode_HalfBand_Symmetrical = 1,
};

constexpr std::uint8_t ChromaSamplingConversionLimitMaxTaps = 15;

class ChromaSamplingConversionFilterTaps {
public:
    // Mode 0, no taps, an encode record: invalid.
    ChromaSamplingConversionFilterTaps() = default;
    // A half-band symmetrical encode filter of the first numTaps values; more
    // than 15 taps give a record with no taps, which is invalid.
    ChromaSamplingConversionFilterTaps(std::uint32_t numTaps, const double* pTaps);

    // The filter mode is known, 1 to 15 taps are stored and the filter sums
    // to 1 (encode) or 2 (decode) within 1 %; a single tap must be exactly
    // 1. The first failure is logged (for a wrong sum, followed by the sum).
    bool IsValid() const;
    // One tap equal to 1 within 0.1 %: the filter changes nothing. Validity
    // is not tested; an unknown mode is logged and gives false.
    bool IsBypassable() const;
    // rDecode = the decode filter of this encode filter: every tap divided
    // by the centre tap. False (logged) unless this record is a valid encode
    // filter other than rDecode, which is then left as it was; false too
    // when the derived filter is not valid, which then stays in rDecode.
    bool GetDecodeFiltertaps(ChromaSamplingConversionFilterTaps& rDecode) const;

    std::int32_t mFilterMode = ChromaSamplingConversionFilterMode_Unknown;
    std::uint8_t mNumTaps = 0;
    double mTaps[ChromaSamplingConversionLimitMaxTaps] = {};
    bool mIsEncode = true;
};

}  // namespace CEC
}  // namespace ProcessingCoreFramework

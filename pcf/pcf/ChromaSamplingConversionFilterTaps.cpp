#include "pcf/pcf/ChromaSamplingConversionFilterTaps.h"

#include "pcf/pcf/PCFUtilsMath.h"
#include "pcf/pcf/PcfLog.h"

namespace ProcessingCoreFramework {
namespace CEC {

ChromaSamplingConversionFilterTaps::ChromaSamplingConversionFilterTaps(std::uint32_t numTaps, const double* pTaps)
    : mFilterMode(ChromaSamplingConversionFilterMode_HalfBand_Symmetrical), mIsEncode(true)
{
    if (numTaps > ChromaSamplingConversionLimitMaxTaps) {
        PCF_FAILED("numTaps > ChromaSamplingConversionLimitMaxTaps");
        return;
    }
    if (numTaps > 0 && !pTaps) {
        PCF_FAILED("!pTaps");
        return;
    }
    mNumTaps = static_cast<std::uint8_t>(numTaps);
    for (std::uint32_t i = 0; i < numTaps; ++i)
        mTaps[i] = pTaps[i];
}

bool ChromaSamplingConversionFilterTaps::IsValid() const
{
    if (mFilterMode != ChromaSamplingConversionFilterMode_HalfBand_Symmetrical) {
        PCF_FAILED("Not supported filter mode: switch(mFilterMode)");
        return false;
    }
    if (mNumTaps == 0u) {
        PCF_FAILED("mNumTaps <= 0u");
        return false;
    }
    if (mNumTaps > ChromaSamplingConversionLimitMaxTaps) {
        PCF_FAILED("mNumTaps > ChromaSamplingConversionLimitMaxTaps");
        return false;
    }
    if (mNumTaps == 1u) {
        if (mTaps[0] != 1.0) {
            PCF_FAILED("mNumTaps == 1u && mTaps[0] != 1.0");
            return false;
        }
        return true;
    }
    double sides = 0.0;
    for (unsigned i = 1; i < mNumTaps; ++i)
        sides += mTaps[i];
    const double sum = mTaps[0] + 2.0 * sides;
    const double target = mIsEncode ? 1.0 : 2.0;
    if (!PCFUtilsMath::IsEqualRelativeOrAbsolute(sum, target, 0.01, 0.01)) {
        PCF_FAILED("!PCFUtilsMath::IsEqualRelativeOrAbsolute(sum, mIsEncode ? 1.0 : 2.0, 0.01, 0.01)");
        pcfLogMessage("sum: %f", sum);
        return false;
    }
    return true;
}

bool ChromaSamplingConversionFilterTaps::IsBypassable() const
{
    if (mFilterMode != ChromaSamplingConversionFilterMode_HalfBand_Symmetrical) {
        PCF_FAILED("switch(mFilterMode)");
        return false;
    }
    return mNumTaps == 1u && PCFUtilsMath::IsEqualRelativeOrAbsolute(mTaps[0], 1.0, 0.001, 0.001);
}

bool ChromaSamplingConversionFilterTaps::GetDecodeFiltertaps(ChromaSamplingConversionFilterTaps& rDecode) const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return false;
    }
    if (!mIsEncode) {
        PCF_FAILED("!mIsEncode");
        return false;
    }
    if (mFilterMode != ChromaSamplingConversionFilterMode_HalfBand_Symmetrical) {
        PCF_FAILED("Not supported yet: mFilterMode != CEC::ChromaSamplingConversionFilterMode_HalfBand_Symmetrical");
        return false;
    }
    if (this == &rDecode) {
        PCF_FAILED("this == &rDecode");
        return false;
    }
    rDecode = ChromaSamplingConversionFilterTaps();
    rDecode.mFilterMode = mFilterMode;
    rDecode.mNumTaps = mNumTaps;
    rDecode.mIsEncode = false;
    const double scale = 1.0 / mTaps[0];
    for (unsigned i = 0; i < mNumTaps; ++i)
        rDecode.mTaps[i] = scale * mTaps[i];
    if (!rDecode.IsValid()) {
        PCF_FAILED("!rDecode.IsValid()");
        return false;
    }
    return true;
}

}  // namespace CEC
}  // namespace ProcessingCoreFramework

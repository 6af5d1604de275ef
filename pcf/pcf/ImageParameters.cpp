/*
 * Checks that an image's geometry fits its colour encoding and derives the smallest line pitch
 * from the pair.
 */
#include "pcf/pcf/ImageParameters.h"

#include "pcf/pcf/PcfLog.h"

namespace ProcessingCoreFramework {

bool ImageParameters::IsValid() const
{
    if (!mImageFormat.IsValid()) {
        PCF_FAILED("!mImageFormat.IsValid()");
        return false;
    }
    if (!mColorEncoding.IsValid()) {
        PCF_FAILED("!mColorEncoding.IsValid()");
        return false;
    }
    // Both members have passed their own checks by now; a subsampled width of 1921 fails here,
    // 1920 passes.
    if (mColorEncoding.GetDataFormat().GetComponentFormat().IsChromaSubsampled() && mImageFormat.GetXSize() % 2 != 0) {
        PCF_FAILED("Chroma subsampled images with uneven widths are not supported");
        return false;
    }
    return true;
}

std::uint64_t ImageParameters::GetMinLinepitch() const
{
    if (!IsValid())
        return 0;
    return mColorEncoding.GetDataFormat().GetMinLinepitch(mImageFormat.GetXSize());
}

}  // namespace ProcessingCoreFramework

/*
 * Ties a buffer to the parameters of the image in it and tests that the two agree. BufferImage
 * checks its buffer and parameters separately before it compares their geometry.
 * BufferContextSimple hands out one shared image and takes its validity from it.
 */
#include "pcf/pcf/BufferImage.h"

#include "pcf/pcf/PcfLog.h"

namespace ProcessingCoreFramework {

// Clone can give null when memory runs out, which IsValid reports.
BufferImage::BufferImage(const BufferData& rBuffer, const ImageParameters& rImageParameters)
    : mpBuffer(rBuffer.Clone()), mImageParameters(rImageParameters)
{
}

bool BufferImage::IsValid() const
{
    if (!mpBuffer) {
        PCF_FAILED("!mpBuffer");
        return false;
    }
    if (!mpBuffer->IsValid()) {
        PCF_FAILED("!mpBuffer->IsValid( )");
        return false;
    }
    if (!mImageParameters.IsValid()) {
        PCF_FAILED("!mImageParameters.IsValid( )");
        return false;
    }
    // A longer pitch is accepted as padding at the line ends, while the line count must match
    // exactly.
    if (mpBuffer->GetBufferLinePitch() < mImageParameters.GetMinLinepitch()) {
        PCF_FAILED("mpBuffer->GetBufferLinePitch( ) < mImageParameters.GetMinLinepitch( )");
        return false;
    }
    if (mpBuffer->GetBufferLines() != mImageParameters.GetImageFormat().GetYSize()) {
        PCF_FAILED("mpBuffer->GetBufferLines( ) != mImageParameters.GetImageFormat( ).GetYSize( )");
        return false;
    }
    if (mpBuffer->GetBufferDepth() != 1) {
        PCF_FAILED("mpBuffer->GetBufferDepth( ) != 1");
        return false;
    }
    return true;
}

std::shared_ptr<BufferImage> BufferContextSimple::GetBufferImage(std::int32_t relativePosition) const
{
    if (relativePosition != 0) {
        PCF_FAILED("No relative position access for BufferContextSimple!");
        return nullptr;
    }
    // The image is returned untested and may be null.
    return mpImage;
}

bool BufferContextSimple::IsValid() const
{
    if (!mpImage || !mpImage->IsValid()) {
        PCF_FAILED("!mpImage || !mpImage->IsValid( )");
        return false;
    }
    return true;
}

}  // namespace ProcessingCoreFramework

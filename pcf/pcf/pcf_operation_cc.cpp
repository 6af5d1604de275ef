/*
 * Holds the non-template half of the colour-correction checks, so the templates in the header
 * share one compiled body whatever the kind. CheckImageParametersResult judges derived image
 * parameters before any buffer is involved, and CheckImages judges the two real images a render
 * operation was given. Both stop at the first failed test, log it and return false, so the order
 * of tests decides which message appears and lets later lines dereference what earlier ones
 * proved. Neither keeps state or changes its arguments.
 */
#include "pcf/pcf/pcf_operation_cc.h"

namespace ProcessingCoreFramework {
namespace CCDetail {

// Called by OperationParametersCC::GetImageParameters once the base setup has filled the result
// list and the sink; on false that caller resets both, so nothing is cleared here.
bool CheckImageParametersResult(bool board, std::uint32_t requiredSources,
                                const std::vector<ImageParameters>& rSrcParametersResultList,
                                const ImageParameters& rSinkParametersResult)
{
    // Must stay first: front() on an empty vector is undefined, and with one required source this
    // test also rules out the empty list.
    if (rSrcParametersResultList.size() != requiredSources) {
        PCF_FAILED("rSrcParametersResultList.size( ) != GetNumberOfRequiredSources( )");
        return false;
    }
    if (!rSrcParametersResultList.front().IsValid()) {
        PCF_FAILED("!rSrcParametersResultList.front( ).IsValid( )");
        return false;
    }
    if (!rSinkParametersResult.IsValid()) {
        PCF_FAILED("!rSinkParametersResult.IsValid( )");
        return false;
    }
    const ImageFormat& source = rSrcParametersResultList.front().GetImageFormat();
    const ImageFormat& sink = rSinkParametersResult.GetImageFormat();
    // The operation does not scale: a 1920x1080 source with a 1280x720 sink ends here, on the
    // board as well as on the CPU.
    if (source.GetImageArea() != sink.GetImageArea()) {
        PCF_FAILED("rSrcParametersResultList.front( ).GetImageFormat( ).GetImageArea( ) != "
                   "rSinkParametersResult.GetImageFormat( ).GetImageArea( )");
        return false;
    }
    if (!SameAspect(source.GetPixelAspectRatio(), sink.GetPixelAspectRatio())) {
        PCF_FAILED("!PCFUtilsMath::IsEqualDecimalDigits( rSrcParametersResultList.front( ).GetImageFormat( "
                   ").GetPixelAspectRatio( ) , rSinkParametersResult.GetImageFormat( ).GetPixelAspectRatio( ) , 6u )");
        return false;
    }
    // The board has passed once area and pixel aspect ratio match; the field order and orientation
    // tests below bind the CPU path alone.
    if (board)
        return true;
    if (FieldDominanceDiffers(source, sink)) {
        PCF_FAILED("Field dominance conversion is not supported by this operation");
        return false;
    }
    if (source.GetOrientation() != ImageFormats::ImageOrientation()) {
        PCF_FAILED(" rSrcParametersResultList.front( ).GetImageFormat( ).GetOrientation( ) != "
                   "ImageFormats::ImageOrientation( )");
        return false;
    }
    if (sink.GetOrientation() != ImageFormats::ImageOrientation()) {
        PCF_FAILED("rSinkParametersResult.GetImageParameters( ).GetImageFormat( ).GetOrientation( ) != "
                   "ImageFormats::ImageOrientation( )");
        return false;
    }
    return true;
}

bool CheckImages(const std::shared_ptr<BufferImage>& rpSrc, const std::shared_ptr<BufferImage>& rpDst,
                 const RenderResource& rResource)
{
    // Null and validity come before SameDevice, which takes a reference and so needs an existing
    // image.
    if (!(rpSrc && rpSrc->IsValid())) {
        PCF_FAILED("!(mpBufferImageSrc && mpBufferImageSrc->IsValid())");
        return false;
    }
    if (!SameDevice(*rpSrc, rResource)) {
        PCF_FAILED("mpBufferImageSrc is incompatible to used RenderResource: "
                   "*mpBufferImageSrc->GetMemoryBuffer()->GetDeviceHandle() != mpRenderResource->GetDeviceHandle()");
        return false;
    }
    if (!(rpDst && rpDst->IsValid())) {
        PCF_FAILED("!(mpBufferImageDst && mpBufferImageDst->IsValid())");
        return false;
    }
    if (!SameDevice(*rpDst, rResource)) {
        PCF_FAILED("mpBufferImageDst is incompatible to used RenderResource: "
                   "*mpBufferImageDst->GetMemoryBuffer()->GetDeviceHandle() != mpRenderResource->GetDeviceHandle()");
        return false;
    }
    const ImageParameters& src = rpSrc->GetImageParameters();
    const ImageParameters& dst = rpDst->GetImageParameters();
    if (src.GetColorEncoding().GetDataFormat() != DataFormat::CreateDataFormatWorkingFloat()) {
        PCF_FAILED("mpBufferImageSrc->GetImageParameters().GetColorEncoding().GetDataFormat() != "
                   "DataFormat::CreateDataFormatWorkingFloat()");
        return false;
    }
    // The destination is compared with the source's whole colour encoding instead of being tested
    // against the working format itself.
    if (src.GetColorEncoding() != dst.GetColorEncoding()) {
        PCF_FAILED("mpBufferImageSrc->GetImageParameters().GetColorEncoding() != "
                   "mpBufferImageDst->GetImageParameters().GetColorEncoding()");
        return false;
    }
    const ImageFormat& s = src.GetImageFormat();
    const ImageFormat& d = dst.GetImageFormat();
    if (s.GetImageArea() != d.GetImageArea()) {
        PCF_FAILED("mpBufferImageSrc->GetImageParameters().GetImageFormat().GetImageArea() != "
                   "mpBufferImageDst->GetImageParameters().GetImageFormat().GetImageArea()");
        return false;
    }
    // Two field-mode images with different field orders stop here, while a field-mode image paired
    // with one in another mode passes this test.
    if (FieldDominanceDiffers(s, d)) {
        PCF_FAILED("Can't convert the field dominance.");
        return false;
    }
    // Each image is compared with the default orientation, not with the other image, so two images
    // sharing some other orientation are still refused.
    if (s.GetOrientation() != ImageFormats::ImageOrientation()) {
        PCF_FAILED("mpBufferImageSrc->GetImageParameters().GetImageFormat().GetOrientation() != "
                   "ImageFormats::ImageOrientation()");
        return false;
    }
    if (d.GetOrientation() != ImageFormats::ImageOrientation()) {
        PCF_FAILED("mpBufferImageDst->GetImageParameters().GetImageFormat().GetOrientation() != "
                   "ImageFormats::ImageOrientation()");
        return false;
    }
    if (!SameAspect(s.GetPixelAspectRatio(), d.GetPixelAspectRatio())) {
        PCF_FAILED("!PCFUtilsMath::IsEqualDecimalDigits( mpBufferImageSrc->GetImageParameters().GetImageFormat()."
                   "GetPixelAspectRatio() , mpBufferImageDst->GetImageParameters().GetImageFormat()."
                   "GetPixelAspectRatio() , 6u )");
        return false;
    }
    return true;
}

}  // namespace CCDetail
}  // namespace ProcessingCoreFramework

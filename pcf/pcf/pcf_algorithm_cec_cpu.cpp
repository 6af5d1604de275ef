// The CPU render algorithms of a colour-encoding conversion.
#include "pcf/pcf/pcf_algorithm_cec_cpu.h"

#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcfalgorithms_cpu_cec.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace ProcessingCoreFramework {
namespace CEC {
namespace {

// Bytes of one four-component float pixel. It serves as the alignment that float buffers need in
// pitch and address, as the factor in minimal line pitches, and as the divisor that turns a byte
// pitch into a pixel pitch for the chroma and colour steps.
constexpr std::uint64_t kPixelSize = sizeof(DataTypes::PixelFloat);
// 2147483647 bytes. The copy, import and export steps hand their pitches to the loops as
// std::int32_t, and a larger pitch would change its value in that cast.
constexpr std::uint64_t kMaxLoopPitch = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

// Area ends are inclusive, so equal borders count as inside. With an outer area of x 0 to 1919, an
// inner xEnd of 1919 passes and 1920 fails.
bool IsInside(const DataTypes::Area& rInner, const DataTypes::Area& rOuter)
{
    return rInner.xStart >= rOuter.xStart && rInner.xEnd <= rOuter.xEnd && rInner.yStart >= rOuter.yStart &&
           rInner.yEnd <= rOuter.yEnd;
}

// A buffer without a device handle counts as being on no device. Handles are compared by IsEqual
// and not by pointer, so two handle objects can name the same device.
bool IsOnDevice(const BufferData& rBuffer, const RenderResourceCPU& rResource)
{
    return rBuffer.GetDeviceHandle() && rBuffer.GetDeviceHandle()->IsEqual(rResource.GetDeviceHandle());
}

// The checks every algorithm makes first: status, area, resource, and both
// buffers present, valid and on the resource's device; float buffers also
// 16-byte aligned in pitch and address.
bool CheckCommon(ErrorStatus status, const DataTypes::Area& rArea, const char* pAreaText,
                 const RenderResourceCPU& rResource, const BufferData* pIn, const char* pInName, bool isInFloat,
                 const BufferData* pOut, const char* pOutName, bool isOutFloat)
{
    // The base constructors have already run and recorded an error for an invalid area or
    // resource. Unknown is the one state from which set-up may go on.
    if (status != StatusUnknown) {
        PCF_FAILED("GetErrorStatus() != ErrorStatus::StatusUnknown");
        return false;
    }
    if (!rArea.IsValid()) {
        PCF_FAILED(pAreaText);
        return false;
    }
    if (!rResource.IsConsistent()) {
        PCF_FAILED("!mRenderResource.IsValid()");
        return false;
    }
    // Input and output go through the same tests, input first, so with two bad buffers the log
    // names the input. The null test has to come first in the loop, as the later ones dereference
    // the pointer.
    const BufferData* buffers[2] = {pIn, pOut};
    const char* names[2] = {pInName, pOutName};
    const bool floats[2] = {isInFloat, isOutFloat};
    for (int i = 0; i < 2; ++i) {
        const std::string name = names[i];
        if (!buffers[i]) {
            PCF_FAILED(("!" + name + ".get()").c_str());
            return false;
        }
        if (!buffers[i]->IsValid()) {
            PCF_FAILED(("!" + name + "->IsValid()").c_str());
            return false;
        }
        if (!IsOnDevice(*buffers[i], rResource)) {
            PCF_FAILED(("*(" + name + "->GetDeviceHandle()) != mRenderResource.GetDeviceHandle()").c_str());
            return false;
        }
        if (floats[i]) {
            // Render divides the byte pitch to get a pitch in pixels or floats. A pitch of 30720
            // gives exactly 1920 pixels; 30728 would also give 1920, and each further line would
            // then be addressed 8 bytes too early.
            if (buffers[i]->GetBufferLinePitch() % kPixelSize != 0) {
                PCF_FAILED((name + "->GetBufferLinePitch() % sizeof(DataTypes::PixelFloat) != 0").c_str());
                return false;
            }
            // The start address needs the same 16-byte alignment. Together with the pitch rule
            // this puts the first pixel of every line on a 16-byte boundary.
            if (reinterpret_cast<std::size_t>(buffers[i]->GetBufferPointer()) % kPixelSize != 0) {
                PCF_FAILED(("reinterpret_cast<size_t>(" + name +
                            "->GetBufferPointer()) % sizeof(DataTypes::PixelFloat) != 0")
                               .c_str());
                return false;
            }
        }
    }
    return true;
}

// The line mapping of a step addresses lines 0 .. image height - 1 of both
// buffers (flips count from the image's last line, the field-order offset
// moves by one line). A step is refused when its image is taller than a
// buffer, when the total area leaves the image, or when an active area lies
// outside it. checkX: the area counts pixels, so its width is checked too.
bool CheckImageFits(const ImageFormatConversionParameters& rImage, const DataTypes::Area& rTotalArea,
                    const BufferData& rIn, const BufferData& rOut, bool checkX)
{
    // The destination format supplies the reference size; the loop below demands the same height
    // of the source format. The source width is not compared with it, and each active area is
    // tested against the width of its own format.
    const std::uint64_t xSize = rImage.mImageFormatDst.GetXSize();
    const std::uint64_t ySize = rImage.mImageFormatDst.GetYSize();
    if (ySize > rIn.GetBufferLines() || ySize > rOut.GetBufferLines()) {
        PCF_FAILED("The image height exceeds the lines of a buffer");
        return false;
    }
    // Ends are inclusive, so for a height of 1080 the largest accepted yEnd is 1079. The x test
    // applies where x counts pixels; the copy, import and export steps count x in bytes or unroll
    // patterns, which cannot be compared with a width in pixels.
    if (rTotalArea.yEnd >= ySize || (checkX && rTotalArea.xEnd >= xSize)) {
        PCF_FAILED("The total processing area leaves the image");
        return false;
    }
    const ImageFormat* formats[2] = {&rImage.mImageFormatSrc, &rImage.mImageFormatDst};
    for (const ImageFormat* f : formats) {
        const DataTypes::Area& active = f->GetActiveArea();
        if (!active.IsValid() || active.xEnd >= f->GetXSize() || active.yEnd >= f->GetYSize() ||
            f->GetYSize() != ySize) {
            PCF_FAILED("An active area lies outside the image");
            return false;
        }
    }
    return true;
}

// Needed by the steps that narrow the pitch to 32 bits. The chroma and colour steps pass their
// pixel pitch without that cast and do not call this.
bool CheckPitchFitsLoop(const BufferData& rBuffer)
{
    if (rBuffer.GetBufferLinePitch() > kMaxLoopPitch) {
        PCF_FAILED("The line pitch exceeds the loops' 32-bit pitch");
        return false;
    }
    return true;
}

// Pitch and size checks of the float buffers of the chroma and colour steps.
bool CheckFloatBuffer(const BufferData& rBuffer, const char* pName, const DataTypes::Area& rTotalArea)
{
    const std::string name = pName;
    // An area ending at x 1919 and y 1079 needs 1920 * 16 = 30720 bytes per line and 1080 lines,
    // so at least 33177600 bytes. The 64-bit kPixelSize makes the product 64 bits wide.
    const std::uint64_t min_linepitch = (rTotalArea.xEnd + 1u) * kPixelSize;
    const std::uint64_t lines = rTotalArea.yEnd + 1u;
    if (rBuffer.GetBufferLinePitch() < min_linepitch) {
        PCF_FAILED((name + "->GetBufferLinePitch() < image_parameters_render_wrk.GetMinLinepitch()").c_str());
        return false;
    }
    // The size is measured with the minimal pitch, not with the buffer's own; the number of lines
    // that the buffer has is a separate test below.
    if (rBuffer.GetBufferSize() < min_linepitch * lines) {
        PCF_FAILED((name + "->GetBufferSize() < image_parameters_render_wrk.GetMinBufferSize()").c_str());
        return false;
    }
    if (rBuffer.GetBufferLines() < lines) {
        PCF_FAILED((name + "->GetBufferLines() < mTotalProcessingArea.yEnd + 1u").c_str());
        return false;
    }
    return true;
}

}  // namespace

// The gate that each Render passes before it touches a buffer. It changes no state, so a refused
// area returns false and leaves the algorithm ready for the next one, and concurrent calls do not
// disturb each other. The area must be valid before its borders are compared with the total area.
template <typename Params>
bool RenderAlgorithmCPUCec<Params>::CheckRender(const DataTypes::Area& rProcessingArea) const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid()");
        return false;
    }
    if (!rProcessingArea.IsValid()) {
        PCF_FAILED("!rProcessingArea.IsValid()");
        return false;
    }
    if (!IsInside(rProcessingArea, GetTotalProcessingArea())) {
        PCF_FAILED("!rProcessingArea.IsInside(mTotalProcessingArea)");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
RenderAlgorithmCPUDataCopy::RenderAlgorithmCPUDataCopy(const DataTypes::Area& rTotalProcessingArea,
                                                       const RenderResourceCPU& rRenderResourceCPU,
                                                       const BufferData& rBufferDataSrc,
                                                       const BufferData& rBufferDataDst,
                                                       const DataCopyParameters& rParams)
    : RenderAlgorithmCPUCec(rTotalProcessingArea, rRenderResourceCPU, rBufferDataSrc, rBufferDataDst, rParams)
{
    // This is the copy of the area held by the base class, the same one that CheckRender later
    // compares against, so the limits proved here hold for each area that Render accepts.
    const DataTypes::Area& area = GetTotalProcessingArea();
    // The checks sit in a lambda so that the first failure can return early and still reach the
    // single SetErrorStatus call after it. The other constructors here follow the same pattern.
    const bool ok = [&] {
        // Must stay first: it proves both buffer pointers non-null, and the checks after it
        // dereference them. Both buffers hold plain bytes in this step, so no pixel alignment is
        // asked for.
        if (!CheckCommon(GetErrorStatus(), area, "!mTotalImageRegion.IsValid()", GetRenderResourceCPU(),
                         mpBufferDataIn.get(), "mpBufferDataSrc", false, mpBufferDataOut.get(), "mpBufferDataDst",
                         false))
            return false;
        if (mpBufferDataIn->GetBufferPointer() == mpBufferDataOut->GetBufferPointer()) {
            PCF_FAILED("No in-place operation allowed! mpBufferDataSrc->GetBufferPointer() == "
                       "mpBufferDataDst->GetBufferPointer()");
            return false;
        }
        // x counts bytes in this step, so the inclusive end plus one is directly the number of
        // bytes needed per line: an xEnd of 5119 needs a pitch of at least 5120.
        if (mpBufferDataIn->GetBufferLinePitch() < area.xEnd + 1u) {
            PCF_FAILED("mpBufferDataSrc->GetBufferLinePitch() < mTotalProcessingArea.xEnd + 1u");
            return false;
        }
        if (mpBufferDataOut->GetBufferLinePitch() < area.xEnd + 1u) {
            PCF_FAILED("mpBufferDataDst->GetBufferLinePitch() < mTotalProcessingArea.xEnd + 1u");
            return false;
        }
        if (mpBufferDataIn->GetBufferLines() < area.yEnd + 1u) {
            PCF_FAILED("mpBufferDataSrc->GetBufferLines() < mTotalProcessingArea.yEnd + 1u");
            return false;
        }
        if (mpBufferDataOut->GetBufferLines() < area.yEnd + 1u) {
            PCF_FAILED("mpBufferDataDst->GetBufferLines() < mTotalProcessingArea.yEnd + 1u");
            return false;
        }
        // Render casts both pitches to std::int32_t without testing them again, so it relies on
        // this check.
        if (!CheckPitchFitsLoop(*mpBufferDataIn) || !CheckPitchFitsLoop(*mpBufferDataOut))
            return false;
        // The image check gets false for checkX because xEnd is a byte index here. For a
        // 1920-pixel image it may well be 5119, which a test against the width would refuse.
        if (!CheckImageFits(mParams.mImageFormatConversionParameters, area, *mpBufferDataIn, *mpBufferDataOut, false))
            return false;
        if (!mParams.IsValid(false)) {
            PCF_FAILED("!mParams.IsValid()");
            return false;
        }
        return true;
    }();
    // If a base class has already recorded an error, CheckCommon has failed as well, so success is
    // set only from the unknown state.
    SetErrorStatus(ok ? StatusSuccess : StatusError);
}

bool RenderAlgorithmCPUDataCopy::Render(const DataTypes::Area& rProcessingArea) const
{
    if (!CheckRender(rProcessingArea))
        return false;
    // The render form is made anew in each call and kept in a local, so calls running on disjoint
    // areas share no scratch data. The other Render methods do the same.
    const DataTypes::DataCopyRenderParameters render_params = mParams;
    // No result is taken from this call: once CheckRender has passed, the copy step reports true.
    pcfalgorithms_cpu_cec_data_copy(static_cast<const std::uint8_t*>(mpBufferDataIn->GetBufferPointer()),
                                    static_cast<std::int32_t>(mpBufferDataIn->GetBufferLinePitch()),
                                    static_cast<std::uint8_t*>(mpBufferDataOut->GetBufferPointer()),
                                    static_cast<std::int32_t>(mpBufferDataOut->GetBufferLinePitch()), rProcessingArea,
                                    render_params);
    return true;
}

// ---------------------------------------------------------------------------
RenderAlgorithmCPUDataFormatConversionImport::RenderAlgorithmCPUDataFormatConversionImport(
    const DataTypes::Area& rTotalProcessingArea, const RenderResourceCPU& rRenderResourceCPU,
    const BufferData& rBufferDataSrc, const BufferData& rBufferDataWrk,
    const DataFormatConversionParametersImport& rParams)
    : RenderAlgorithmCPUCec(rTotalProcessingArea, rRenderResourceCPU, rBufferDataSrc, rBufferDataWrk, rParams)
{
    const DataTypes::Area& area = GetTotalProcessingArea();
    const bool ok = [&] {
        // The source is read as bytes and needs no alignment; the work buffer is written as float
        // pixels and does.
        if (!CheckCommon(GetErrorStatus(), area, "!mTotalImageRegion.IsValid()", GetRenderResourceCPU(),
                         mpBufferDataIn.get(), "mpBufferDataSrc", false, mpBufferDataOut.get(), "mpBufferDataWrk",
                         true))
            return false;
        const BufferData& src = *mpBufferDataIn;
        const BufferData& wrk = *mpBufferDataOut;
        const DataTypes::DataFormatConversionGeneralParametersImport& g = mParams.mGeneralParameters;
        const std::uint64_t lines = area.yEnd + 1u;
        // x counts unroll patterns here. With 24 components per pattern and an xEnd of 319, a line
        // of the area fills 320 * 24 * 4 = 30720 bytes of the work buffer, which is 1920 float
        // pixels.
        const std::uint64_t wrk_bytes_in_area = (area.xEnd + 1u) * g.mNumComponentsInUnrollPattern * sizeof(float);
        // Four components make one pixel, so 7680 components per line give 1920 pixels and 30720
        // bytes. The integer division comes first and counts whole pixels only.
        const std::uint64_t wrk_min_linepitch = g.mNumComponentsInLineWrk / 4u * kPixelSize;
        if (area.xEnd + 1u > g.mNumUnrollPatternsInLine) {
            PCF_FAILED("mTotalProcessingArea.xEnd + 1u > mParams.mGeneralParameters.mNumUnrollPatternsInLine");
            return false;
        }
        // The work buffer has to satisfy two separate needs: the bytes that the area's patterns
        // fill, tested here, and the full line that the parameters describe, tested further down.
        // Neither is derived from the other, so both tests are needed.
        if (wrk_bytes_in_area > wrk.GetBufferLinePitch()) {
            PCF_FAILED("(mTotalProcessingArea.xEnd + 1u) * mParams.mNumComponentsInUnrollPattern * sizeof(float) > "
                       "mpBufferDataWrk->GetBufferLinePitch()");
            return false;
        }
        if (wrk_bytes_in_area * lines > wrk.GetBufferSize()) {
            PCF_FAILED("(mTotalProcessingArea.xEnd + 1u) * mParams.mGeneralParameters.mNumComponentsInUnrollPattern * "
                       "sizeof(float) * (mTotalProcessingArea.yEnd + 1u) > mpBufferDataWrk->GetBufferSize()");
            return false;
        }
        if (src.GetBufferPointer() == wrk.GetBufferPointer()) {
            PCF_FAILED("No in-place operation allowed! mpBufferDataSrc->GetBufferPointer() == "
                       "mpBufferDataWrk->GetBufferPointer()");
            return false;
        }
        // The source is measured by the full line from the parameters, even when the area covers
        // fewer patterns than the line has.
        if (src.GetBufferLinePitch() < g.mNumBytesInLineSrc) {
            PCF_FAILED("mpBufferDataSrc->GetBufferLinePitch() < mParams.mNumBytesInLineSrc");
            return false;
        }
        if (wrk.GetBufferLinePitch() < wrk_min_linepitch) {
            PCF_FAILED("mpBufferDataWrk->GetBufferLinePitch() < image_parameters_render_wrk.GetMinLinepitch()");
            return false;
        }
        if (src.GetBufferSize() < g.mNumBytesInLineSrc * lines) {
            PCF_FAILED("mpBufferDataSrc->GetBufferSize() < mParams.mNumBytesInLineSrc * (mTotalProcessingArea.yEnd + 1u)");
            return false;
        }
        if (wrk.GetBufferSize() < wrk_min_linepitch * lines) {
            PCF_FAILED("mpBufferDataWrk->GetBufferSize() < image_parameters_render_wrk.GetMinBufferSize()");
            return false;
        }
        if (src.GetBufferLines() < lines) {
            PCF_FAILED("mpBufferDataSrc->GetBufferLines() < mTotalProcessingArea.yEnd + 1u)");
            return false;
        }
        if (wrk.GetBufferLines() < lines) {
            PCF_FAILED("mpBufferDataWrk->GetBufferLines() < mTotalProcessingArea.yEnd + 1u)");
            return false;
        }
        // Both pitches are narrowed to 32 bits in Render, the one of the work buffer after
        // division by sizeof(float).
        if (!CheckPitchFitsLoop(src) || !CheckPitchFitsLoop(wrk))
            return false;
        // Height and active areas are checked, but not x, because xEnd is a pattern index and not
        // a pixel index.
        if (!CheckImageFits(mParams.mImageFormatConversionParameters, area, src, wrk, false))
            return false;
        if (!mParams.IsValid(false)) {
            PCF_FAILED("!mParams.IsValid()");
            return false;
        }
        return true;
    }();
    SetErrorStatus(ok ? StatusSuccess : StatusError);
}

bool RenderAlgorithmCPUDataFormatConversionImport::Render(const DataTypes::Area& rProcessingArea) const
{
    if (!CheckRender(rProcessingArea))
        return false;
    const DataTypes::DataFormatConversionRenderParametersImport render_params = mParams;
    // The source pitch is passed in bytes and the work pitch in floats: 30720 bytes become 7680.
    // That division leaves no remainder, because the constructor accepted only a work pitch that
    // is a multiple of 16.
    if (!pcfalgorithms_cpu_cec_data_format_conversion_import(
            static_cast<const std::uint8_t*>(mpBufferDataIn->GetBufferPointer()),
            static_cast<std::int32_t>(mpBufferDataIn->GetBufferLinePitch()),
            static_cast<float*>(mpBufferDataOut->GetBufferPointer()),
            static_cast<std::int32_t>(mpBufferDataOut->GetBufferLinePitch() / sizeof(float)), rProcessingArea,
            render_params)) {
        // A failure of the loop is logged and returned for this area alone. Render is const, so
        // the status recorded by the constructor stays as it was.
        PCF_FAILED("pcfalgorithms_cpu_cec_data_format_conversion_import(...)");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
RenderAlgorithmCPUChromaSamplingConversion::RenderAlgorithmCPUChromaSamplingConversion(
    const DataTypes::Area& rTotalProcessingArea, const RenderResourceCPU& rRenderResourceCPU,
    const BufferData& rBufferDataSrc, const BufferData& rBufferDataDst,
    const ChromaSamplingConversionParameters& rParams)
    : RenderAlgorithmCPUCec(rTotalProcessingArea, rRenderResourceCPU, rBufferDataSrc, rBufferDataDst, rParams)
{
    const DataTypes::Area& area = GetTotalProcessingArea();
    const bool ok = [&] {
        // Both buffers hold float pixels in this step, so both must meet the alignment rule. The
        // pitch divisions in Render depend on it.
        if (!CheckCommon(GetErrorStatus(), area, "!mTotalProcessingArea.IsValid()", GetRenderResourceCPU(),
                         mpBufferDataIn.get(), "mpBufferDataSrc", true, mpBufferDataOut.get(), "mpBufferDataDst",
                         true))
            return false;
        // In-place work is refused whatever the orientation, unlike in the colour step, which
        // allows it under conditions.
        if (mpBufferDataIn->GetBufferPointer() == mpBufferDataOut->GetBufferPointer()) {
            PCF_FAILED("No in-place operation allowed! mpBufferDataSrc->GetBufferPointer() == "
                       "mpBufferDataDst->GetBufferPointer()");
            return false;
        }
        // The source is tested first, and the destination only if the source passes, so a single
        // reason is logged.
        if (!CheckFloatBuffer(*mpBufferDataIn, "mpBufferDataSrc", area) ||
            !CheckFloatBuffer(*mpBufferDataOut, "mpBufferDataDst", area))
            return false;
        // x counts pixels from here on, so the width is checked as well: in a 1920-pixel image
        // xEnd may be at most 1919.
        if (!CheckImageFits(mParams.mImageFormatConversionParameters, area, *mpBufferDataIn, *mpBufferDataOut, true))
            return false;
        if (!mParams.IsValid(false)) {
            PCF_FAILED("!mParams.IsValid()");
            return false;
        }
        return true;
    }();
    SetErrorStatus(ok ? StatusSuccess : StatusError);
}

bool RenderAlgorithmCPUChromaSamplingConversion::Render(const DataTypes::Area& rProcessingArea) const
{
    if (!CheckRender(rProcessingArea))
        return false;
    const DataTypes::ChromaSamplingConversionRenderParameters render_params = mParams;
    // Both pitches are given in pixels, so the loop can step from line to line by pixel pointers.
    // No result is read from the call.
    pcfalgorithms_cpu_cec_chroma_sampling_conversion(
        static_cast<const DataTypes::PixelFloat*>(mpBufferDataIn->GetBufferPointer()),
        mpBufferDataIn->GetBufferLinePitch() / kPixelSize,
        static_cast<DataTypes::PixelFloat*>(mpBufferDataOut->GetBufferPointer()),
        mpBufferDataOut->GetBufferLinePitch() / kPixelSize, rProcessingArea, render_params);
    return true;
}

// ---------------------------------------------------------------------------
RenderAlgorithmCPUColorFormatConversion::RenderAlgorithmCPUColorFormatConversion(
    const DataTypes::Area& rTotalProcessingArea, const RenderResourceCPU& rRenderResourceCPU,
    const BufferData& rBufferDataSrc, const BufferData& rBufferDataDst, const ColorFormatConversionParameters& rParams)
    : RenderAlgorithmCPUCec(rTotalProcessingArea, rRenderResourceCPU, rBufferDataSrc, rBufferDataDst, rParams)
{
    const DataTypes::Area& area = GetTotalProcessingArea();
    const bool ok = [&] {
        if (!CheckCommon(GetErrorStatus(), area, "!mTotalProcessingArea.IsValid()", GetRenderResourceCPU(),
                         mpBufferDataIn.get(), "mpBufferDataSrc", true, mpBufferDataOut.get(), "mpBufferDataDst",
                         true))
            return false;
        // No general refusal of equal buffers precedes this, because the colour step may run in
        // place; the condition for that is tested further down.
        if (!CheckFloatBuffer(*mpBufferDataIn, "mpBufferDataSrc", area) ||
            !CheckFloatBuffer(*mpBufferDataOut, "mpBufferDataDst", area))
            return false;
        if (!CheckImageFits(mParams.mImageFormatConversionParameters, area, *mpBufferDataIn, *mpBufferDataOut, true))
            return false;
        // In place, a line may only be read where it is written: a flip or
        // field-order offset would read lines already converted.
        const ImageFormatConversionParameters& image = mParams.mImageFormatConversionParameters;
        if (mpBufferDataIn->GetBufferPointer() == mpBufferDataOut->GetBufferPointer() &&
            (image.mImageFormatSrc.GetOrientation().GetVerticalOrientation() !=
                 image.mImageFormatDst.GetOrientation().GetVerticalOrientation() ||
             image.GetLineOffset() != 0)) {
            PCF_FAILED("In-place colour conversion needs equal flips and no line offset");
            return false;
        }
        if (!mParams.IsValid(false)) {
            PCF_FAILED("!mParams.IsValid()");
            return false;
        }
        return true;
    }();
    SetErrorStatus(ok ? StatusSuccess : StatusError);
}

bool RenderAlgorithmCPUColorFormatConversion::Render(const DataTypes::Area& rProcessingArea) const
{
    if (!CheckRender(rProcessingArea))
        return false;
    const DataTypes::ColorFormatConversionRenderParameters render_params = mParams;
    // Here the derived render form is tested too, in addition to the parameters that the
    // constructor checked. A failure returns before the loop starts, so no pixel of the area is
    // written.
    if (!render_params.IsValid()) {
        PCF_FAILED("!render_params.IsValid()");
        return false;
    }
    // Pitches go in as whole pixels; the 16-byte pitch rule from the constructor makes both
    // divisions exact. When the buffers are the same, source and destination pointers are equal
    // here.
    if (!pcfalgorithms_cpu_cec_color_format_conversion(
            static_cast<const DataTypes::PixelFloat*>(mpBufferDataIn->GetBufferPointer()),
            mpBufferDataIn->GetBufferLinePitch() / kPixelSize,
            static_cast<DataTypes::PixelFloat*>(mpBufferDataOut->GetBufferPointer()),
            mpBufferDataOut->GetBufferLinePitch() / kPixelSize, rProcessingArea, render_params)) {
        PCF_FAILED("pcfalgorithms_cpu_cec_color_format_conversion(...)");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
RenderAlgorithmCPUDataFormatConversionExport::RenderAlgorithmCPUDataFormatConversionExport(
    const DataTypes::Area& rTotalProcessingArea, const RenderResourceCPU& rRenderResourceCPU,
    const BufferData& rBufferDataWrk, const BufferData& rBufferDataDst,
    const DataFormatConversionParametersExport& rParams)
    : RenderAlgorithmCPUCec(rTotalProcessingArea, rRenderResourceCPU, rBufferDataWrk, rBufferDataDst, rParams)
{
    const DataTypes::Area& area = GetTotalProcessingArea();
    const bool ok = [&] {
        // The roles are the reverse of the import step: the input is the aligned float work buffer
        // and the output is plain bytes.
        if (!CheckCommon(GetErrorStatus(), area, "!mTotalImageRegion.IsValid()", GetRenderResourceCPU(),
                         mpBufferDataIn.get(), "mpBufferDataWrk", true, mpBufferDataOut.get(), "mpBufferDataDst",
                         false))
            return false;
        const BufferData& wrk = *mpBufferDataIn;
        const BufferData& dst = *mpBufferDataOut;
        const DataTypes::DataFormatConversionGeneralParametersExport& g = mParams.mGeneralParameters;
        const std::uint64_t lines = area.yEnd + 1u;
        const std::uint64_t wrk_min_linepitch = g.mNumComponentsInLineWrk / 4u * kPixelSize;
        // x counts unroll patterns, as in the import step, and the area may not hold more of them
        // than a line has.
        if (area.xEnd + 1u > g.mNumUnrollPatternsInLine) {
            PCF_FAILED("mTotalProcessingArea.xEnd + 1u > mParams.mGeneralParameters.mNumUnrollPatternsInLine");
            return false;
        }
        // With 16 bytes per pattern and an xEnd of 319, a line takes 320 * 16 = 5120 bytes in the
        // destination. Over 1080 lines the size test that follows asks for 5529600 bytes.
        if ((area.xEnd + 1u) * g.mNumBytesInUnrollPattern > dst.GetBufferLinePitch()) {
            PCF_FAILED("(mTotalProcessingArea.xEnd + 1u) * mParams.mGeneralParameters.mNumBytesInUnrollPattern > "
                       "mpBufferDataDst->GetBufferLinePitch()");
            return false;
        }
        if ((area.xEnd + 1u) * g.mNumBytesInUnrollPattern * lines > dst.GetBufferSize()) {
            PCF_FAILED("(mTotalProcessingArea.xEnd + 1u) * mParams.mGeneralParameters.mNumBytesInUnrollPattern * "
                       "(mTotalProcessingArea.yEnd + 1u) > mpBufferDataDst->GetBufferSize()");
            return false;
        }
        if (wrk.GetBufferPointer() == dst.GetBufferPointer()) {
            PCF_FAILED("No in-place operation allowed! mpBufferDataWrk->GetBufferPointer() == "
                       "mpBufferDataDst->GetBufferPointer()");
            return false;
        }
        // The work buffer is the one read here, and it must hold the full line that the parameters
        // describe, even for a narrower area.
        if (wrk.GetBufferLinePitch() < wrk_min_linepitch) {
            PCF_FAILED("mpBufferDataWrk->GetBufferLinePitch() < image_parameters_render_wrk.GetMinLinepitch()");
            return false;
        }
        // The full destination line is required in addition to the bytes of the area's patterns,
        // since the two lengths come from different parameters and may differ.
        if (dst.GetBufferLinePitch() < g.mNumBytesInLineDst) {
            PCF_FAILED("mpBufferDataDst->GetBufferLinePitch() < mParams.mGeneralParameters.mNumBytesInLineDst");
            return false;
        }
        if (wrk.GetBufferSize() < wrk_min_linepitch * lines) {
            PCF_FAILED("mpBufferDataWrk->GetBufferSize() < image_parameters_render_wrk.GetMinBufferSize()");
            return false;
        }
        if (dst.GetBufferSize() < g.mNumBytesInLineDst * lines) {
            PCF_FAILED("mpBufferDataDst->GetBufferSize() < mParams.mGeneralParameters.mNumBytesInLineDst * "
                       "(mTotalProcessingArea.yEnd + 1u)");
            return false;
        }
        if (wrk.GetBufferLines() < lines) {
            PCF_FAILED("mpBufferDataWrk->GetBufferLines() < mTotalProcessingArea.yEnd + 1u");
            return false;
        }
        if (dst.GetBufferLines() < lines) {
            PCF_FAILED("mpBufferDataDst->GetBufferLines() < mTotalProcessingArea.yEnd + 1u");
            return false;
        }
        if (!CheckPitchFitsLoop(wrk) || !CheckPitchFitsLoop(dst))
            return false;
        // The buffers are passed in reading order, work buffer first. Both must have at least as
        // many lines as the image, even if the area ends earlier, because a flip counts from the
        // image's last line.
        if (!CheckImageFits(mParams.mImageFormatConversionParameters, area, wrk, dst, false))
            return false;
        if (!mParams.IsValid(false)) {
            PCF_FAILED("!mParams.IsValid()");
            return false;
        }
        return true;
    }();
    SetErrorStatus(ok ? StatusSuccess : StatusError);
}

bool RenderAlgorithmCPUDataFormatConversionExport::Render(const DataTypes::Area& rProcessingArea) const
{
    if (!CheckRender(rProcessingArea))
        return false;
    const DataTypes::DataFormatConversionRenderParametersExport render_params = mParams;
    // The units are swapped against the import: the work pitch, now the source, is in floats and
    // the destination pitch is in bytes. Both casts fit because the constructor limited the byte
    // pitches.
    if (!pcfalgorithms_cpu_cec_data_format_conversion_export(
            static_cast<const float*>(mpBufferDataIn->GetBufferPointer()),
            static_cast<std::int32_t>(mpBufferDataIn->GetBufferLinePitch() / sizeof(float)),
            static_cast<std::uint8_t*>(mpBufferDataOut->GetBufferPointer()),
            static_cast<std::int32_t>(mpBufferDataOut->GetBufferLinePitch()), rProcessingArea, render_params)) {
        PCF_FAILED("pcfalgorithms_cpu_cec_data_format_conversion_export(...)");
        return false;
    }
    return true;
}

// CheckRender is defined in this source file, so these instantiations emit it for the five
// parameter types and let other units link against it. They have to follow the definition; a new
// step with its own parameter type needs a line here too.
template class RenderAlgorithmCPUCec<DataCopyParameters>;
template class RenderAlgorithmCPUCec<DataFormatConversionParametersImport>;
template class RenderAlgorithmCPUCec<ChromaSamplingConversionParameters>;
template class RenderAlgorithmCPUCec<ColorFormatConversionParameters>;
template class RenderAlgorithmCPUCec<DataFormatConversionParametersExport>;

}  // namespace CEC
}  // namespace ProcessingCoreFramework

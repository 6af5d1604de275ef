/*
 * Blends two float images into a destination on the host, either by a cross fade or by a 16 bit
 * alpha key, and hands the same settings to the board's process operation when that device is
 * selected. OperationParametersMixer holds the settings, derives matching image parameters and
 * creates the operation. On the host, RenderOperationMixer checks the buffer images, condenses
 * them into ProcessingParametersMixer and builds one RenderAlgorithmCPUMixer, whose Render works
 * on a given area. Each stage checks its input again and reports failure through the log and a
 * status, a false or a null result.
 */
#include "pcf/pcf/pcf_operation_mixer.h"

#include "pcf/pcf/DataItemsCEC.h"
#include "pcf/pcf/PCFUtilsMath.h"
#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"

#include <algorithm>
#include <cmath>

namespace ProcessingCoreFramework {

namespace {

// Area ends are inclusive, so a 1920 pixel line allows xEnd up to 1919. Both sizes must be
// non-zero: they are unsigned, and 0 - 1 would wrap to a huge limit that accepts every end.
bool AreaInside(const DataTypes::Area& rArea, std::uint64_t xSize, std::uint64_t ySize)
{
    return rArea.IsValid() && rArea.xEnd <= xSize - 1 && rArea.yEnd <= ySize - 1;
}

// Pixel aspect ratios are floating point values that may come from different calculations, so they
// are compared with a tolerance and not with ==.
bool SameAspect(double a, double b)
{
    return PCFUtilsMath::IsEqualDecimalDigits(a, b, 6u, 5e-10);
}

// A buffer without a device handle counts as a mismatch. The device type has to agree as well as
// the handle itself.
bool DeviceMatches(const BufferData& rBuffer, const RenderResource& rResource)
{
    const DeviceHandle* p_handle = rBuffer.GetDeviceHandle();
    return p_handle && p_handle->GetDeviceType() == rResource.GetDeviceHandle().GetDeviceType() &&
           p_handle->IsEqual(rResource.GetDeviceHandle());
}

// Tests the start address and the buffer's internal alignment. A null address also gives remainder
// 0, so this cannot replace a validity check. The alignment must not be 0.
bool IsAligned(const BufferData& rBuffer, std::uint64_t alignment)
{
    const auto address = reinterpret_cast<std::uintptr_t>(rBuffer.GetBufferPointer());
    return address % alignment == 0 && rBuffer.GetInternalMemoryAlignment() % alignment == 0;
}

// Reports a difference when both formats are in field mode with opposite order. If either one is
// not in field mode the result is false, so such a pair passes the callers' checks.
bool FieldDominanceDiffers(const ImageFormat& rA, const ImageFormat& rB)
{
    return rA.GetFieldType().mFieldMode == ImageFormats::ModeFields &&
           rB.GetFieldType().mFieldMode == ImageFormats::ModeFields &&
           rA.GetFieldType().mFieldOrder != rB.GetFieldType().mFieldOrder;
}

}  // namespace

namespace Mixer {

bool ProcessingParametersMixer::IsValid() const
{
    // Has to come before the area tests, because AreaInside subtracts 1 from these sizes.
    if (mXSize == 0 || mYSize == 0)
        return false;
    if (!AreaInside(mDestArea, mXSize, mYSize) || !AreaInside(mSourceArea1, mXSize, mYSize) ||
        !AreaInside(mSourceArea2, mXSize, mYSize))
        return false;
    // Two sources go with an unkeyed mode and three with a keyed mode, the third being the alpha
    // image. A keyed mode with two sources is refused, so Key does not run without an alpha
    // source.
    const bool sources_fit = (mNumberOfSources == 2 && mMixerMode != MixerModeUnknown && !IsKeyedMode(mMixerMode)) ||
                             (mNumberOfSources == 3 && IsKeyedMode(mMixerMode));
    if (!sources_fit)
        return false;
    // Written as positive comparisons, so a NaN level or softness makes the result false.
    return mMixLevel >= 0.0f && mMixLevel <= 1.0f && mKeySoftness >= 0.0f;
}

// Converts to fixed point with 16 fractional bits, rounding halves away from zero: the cast
// truncates, so 0.5 is first added or subtracted. For example 0.5 becomes 32768, 1.0 becomes
// 65536, and 1.0 / 3 gives 21845.33 + 0.5, which is cut to 21845. The result fits 32 bits for
// magnitudes below 32768.
std::int32_t ToFixed16(double value)
{
    const double scaled = value * 65536.0;
    return static_cast<std::int32_t>(scaled > 0.0 ? scaled + 0.5 : scaled - 0.5);
}

namespace {

// Maps a mixer mode to the board's transition code by table position, so the table must keep one
// entry per mode, in mode order, up to MixerModeLast. Mode 2 gives 10 and mode 20 gives 2. Modes
// out of range give 0, which is also the code of mode 1, so the result alone does not tell whether
// the mode was known.
std::int32_t TransitionCode(std::int32_t mode)
{
    static const std::int32_t kCodes[21] = {0,  0,  10, 33, 34, 32, 47, 40, 39, 42, 41,
                                            43, 44, 35, 36, 37, 38, 4,  6,  8,  2};
    return (mode >= MixerModeFirst && mode <= MixerModeLast) ? kCodes[mode] : 0;
}

}  // namespace

// Converts the settings for the board without reporting errors. A mode that is unknown, or that
// does not fit the number of sources, is recorded as 0 sources, which IsValid then refuses. A
// keyed mode given 2 sources ends as 0, and so does a cross fade given 3.
ProcessingParametersMixerQEMHW::ProcessingParametersMixerQEMHW(std::int32_t mixerMode, double mixLevel,
                                                               double keySoftness, std::uint32_t numberOfSources)
{
    const bool known = mixerMode >= MixerModeFirst && mixerMode <= MixerModeLast;
    mTransitionCode = TransitionCode(mixerMode);
    mLevel = ToFixed16(mixLevel);
    mSoftness = ToFixed16(keySoftness);
    if (!known)
        mNumberOfSources = 0;
    else if (numberOfSources == 3)
        mNumberOfSources = IsKeyedMode(mixerMode) ? 3 : 0;
    else if (numberOfSources == 2)
        mNumberOfSources = IsKeyedMode(mixerMode) ? 0 : 2;
    else
        mNumberOfSources = 0;
}

// Must be asked after construction, since the constructor accepts any input. The level limit 65536
// is 1.0 in fixed point: a mix level of 1.5 becomes 98304 and is refused here.
bool ProcessingParametersMixerQEMHW::IsValid() const
{
    return (mNumberOfSources == 2 || mNumberOfSources == 3) && mLevel >= 0 && mLevel <= 65536 && mSoftness >= 0 &&
           mTransitionCode >= 0;
}

namespace {

// Limits a blend weight to 0 to 1. A NaN fails both comparisons and is returned unchanged.
float Clamp01(float value)
{
    if (value <= 0.0f)
        return 0.0f;
    if (value >= 1.0f)
        return 1.0f;
    return value;
}

// Computes (1 - w) * source 1 + w * source 2 for all four components, with w being the mix level.
// Level 0 gives source 1, level 1 gives source 2, and at 0.25 the values 0.8 and 0.4 give 0.6 +
// 0.1 = 0.7. Pitches count pixels, not bytes.
void CrossFade(const DataTypes::PixelFloat* pSrc1, std::uint64_t pitchSrc1, const DataTypes::PixelFloat* pSrc2,
               std::uint64_t pitchSrc2, DataTypes::PixelFloat* pDst, std::uint64_t pitchDst,
               const DataTypes::Area& rArea, const ProcessingParametersMixer& rParams)
{
    const float w = Clamp01(rParams.mMixLevel);
    const float v = 1.0f - w;
    // Both loops include the end position, matching the inclusive area ends.
    for (std::uint64_t y = rArea.yStart; y <= rArea.yEnd; ++y) {
        const DataTypes::PixelFloat* a = pSrc1 + y * pitchSrc1;
        const DataTypes::PixelFloat* b = pSrc2 + y * pitchSrc2;
        DataTypes::PixelFloat* d = pDst + y * pitchDst;
        for (std::uint64_t x = rArea.xStart; x <= rArea.xEnd; ++x) {
            d[x][0] = v * a[x][0] + w * b[x][0];
            d[x][1] = v * a[x][1] + w * b[x][1];
            d[x][2] = v * a[x][2] + w * b[x][2];
            d[x][3] = v * a[x][3] + w * b[x][3];
        }
    }
}

// Weights source 1 with k and source 2 with 1 - k, where k = (alpha / 65535 - mix level) /
// softness, limited to 0 to 1. The mix level thus acts as the threshold, and softness is the width
// of the ramp above it. With level 0.25 and softness 0.5, alpha 65535 gives 1.5, limited to 1, so
// source 1 shows; alpha 32768 gives about 0.5, an even blend; alpha 0 gives source 2.
void Key(const DataTypes::PixelFloat* pSrc1, std::uint64_t pitchSrc1, const DataTypes::PixelFloat* pSrc2,
         std::uint64_t pitchSrc2, const std::uint16_t* pAlpha, std::uint64_t pitchAlpha, DataTypes::PixelFloat* pDst,
         std::uint64_t pitchDst, const DataTypes::Area& rArea, const ProcessingParametersMixer& rParams)
{
    // Softness 0 means a hard edge. The tiny replacement avoids a division by zero while staying
    // far narrower than one alpha step: 1 / 65535 is about 1.5e-5, and divided by 1e-7 that is
    // about 152, which is limited to 1.
    const float softness = rParams.mKeySoftness <= 0.0f ? 1e-7f : rParams.mKeySoftness;
    const float inv_softness = 1.0f / softness;
    const float inv_max = 1.0f / 65535.0f;
    for (std::uint64_t y = rArea.yStart; y <= rArea.yEnd; ++y) {
        const DataTypes::PixelFloat* a = pSrc1 + y * pitchSrc1;
        const DataTypes::PixelFloat* b = pSrc2 + y * pitchSrc2;
        // The alpha line has its own pitch, counted in 16 bit samples, but shares the x and y
        // positions of the images.
        const std::uint16_t* k_line = pAlpha + y * pitchAlpha;
        DataTypes::PixelFloat* d = pDst + y * pitchDst;
        for (std::uint64_t x = rArea.xStart; x <= rArea.xEnd; ++x) {
            // The limit matters: without it, alpha outside the ramp would give weights below 0 or
            // above 1 and push the result beyond both sources.
            const float k = Clamp01((static_cast<float>(k_line[x]) * inv_max - rParams.mMixLevel) * inv_softness);
            const float l = 1.0f - k;
            d[x][0] = k * a[x][0] + l * b[x][0];
            d[x][1] = k * a[x][1] + l * b[x][1];
            d[x][2] = k * a[x][2] + l * b[x][2];
            d[x][3] = k * a[x][3] + l * b[x][3];
        }
    }
}

}  // namespace

// Performs no checks of its own; pointers, pitches in elements and the area must have been
// verified by the caller. The alpha pointer is read in keyed modes alone, so it may refer to an
// empty buffer otherwise. On the host, every unkeyed mode is rendered as the same cross fade.
bool RenderMixer(const DataTypes::PixelFloat* pSrc1, std::uint64_t pitchSrc1, const DataTypes::PixelFloat* pSrc2,
                 std::uint64_t pitchSrc2, const std::uint16_t* pAlpha, std::uint64_t pitchAlpha,
                 DataTypes::PixelFloat* pDst, std::uint64_t pitchDst, const DataTypes::Area& rArea,
                 const ProcessingParametersMixer& rParams)
{
    if (IsKeyedMode(rParams.mMixerMode))
        Key(pSrc1, pitchSrc1, pSrc2, pitchSrc2, pAlpha, pitchAlpha, pDst, pitchDst, rArea, rParams);
    else
        CrossFade(pSrc1, pitchSrc1, pSrc2, pitchSrc2, pDst, pitchDst, rArea, rParams);
    return true;
}

// Keeps its own clones of the buffer descriptions, so the caller's BufferData objects need not
// outlive the constructor. Null pointers are kept as null for Setup to refuse. The area covers the
// full image, for example 0 to 1919 and 0 to 1079. A size of 0 would wrap in the subtraction, but
// Setup refuses such parameters.
RenderAlgorithmCPUMixer::RenderAlgorithmCPUMixer(const RenderResourceCPU& rRenderResource,
                                                 const BufferData* pSourceBuffer1, const BufferData* pSourceBuffer2,
                                                 const BufferData* pSourceBufferAlpha, const BufferData* pDestBuffer,
                                                 const ProcessingParametersMixer& rParams)
    : RenderAlgorithmCPU(DataTypes::Area(0, rParams.mXSize - 1, 0, rParams.mYSize - 1), rRenderResource),
      mpSourceBuffer1(pSourceBuffer1 ? pSourceBuffer1->Clone() : nullptr),
      mpSourceBuffer2(pSourceBuffer2 ? pSourceBuffer2->Clone() : nullptr),
      mpSourceBufferAlpha(pSourceBufferAlpha ? pSourceBufferAlpha->Clone() : nullptr),
      mpDestBuffer(pDestBuffer ? pDestBuffer->Clone() : nullptr), mParams(rParams)
{
    // A constructor cannot return a status, so the outcome is stored. Callers have to ask IsValid
    // before using the object.
    SetErrorStatus(Setup());
}

// Releases the clones in the reverse of the order in which the constructor lists them.
RenderAlgorithmCPUMixer::~RenderAlgorithmCPUMixer()
{
    mpDestBuffer.reset();
    mpSourceBufferAlpha.reset();
    mpSourceBuffer2.reset();
    mpSourceBuffer1.reset();
}

// Shared test for the two sources and the destination. The null test has to come first, since the
// later ones dereference the buffer; the name serves the log text only.
bool RenderAlgorithmCPUMixer::CheckImageBuffer(const std::unique_ptr<BufferData>& rpBuffer, const char* name) const
{
    const std::string n(name);
    if (!rpBuffer) {
        PCF_FAILED(("!" + n + ".get( )").c_str());
        return false;
    }
    if (!rpBuffer->IsValid()) {
        PCF_FAILED(("!" + n + ".IsValid( )").c_str());
        return false;
    }
    // The pixels are accessed directly through the buffer pointer, so the memory must belong to
    // the device that renders.
    if (!DeviceMatches(*rpBuffer, GetRenderResource())) {
        PCF_FAILED(("!" + n + "->GetDeviceHandle( ) || ( *" + n + "->GetDeviceHandle( ) != mRenderResource.GetDeviceHandle( ) )").c_str());
        return false;
    }
    if (!IsAligned(*rpBuffer, 16)) {
        PCF_FAILED((n + " is misaligned").c_str());
        return false;
    }
    // The pitch is in bytes. Render counts 16 bytes per pixel, so a 1920 pixel line needs at least
    // 30720. Larger pitches are accepted, as padding at the line end is skipped.
    if (rpBuffer->GetBufferLinePitch() < mParams.mXSize * sizeof(DataTypes::PixelFloat)) {
        PCF_FAILED((n + "->GetBufferLinePitch( ) < mParams.mXSize * sizeof(DataTypes::PixelFloat)").c_str());
        return false;
    }
    if (rpBuffer->GetBufferLines() < mParams.mYSize) {
        PCF_FAILED((n + "->GetBufferLines( ) < mParams.mYSize").c_str());
        return false;
    }
    return true;
}

// Decides whether Render may later run. The parameters are checked before the buffers because the
// buffer limits are taken from them.
ErrorStatus RenderAlgorithmCPUMixer::Setup()
{
    // Any status other than StatusUnknown means that an outcome has already been recorded, so
    // setup is refused a second time.
    if (GetErrorStatus() != StatusUnknown) {
        PCF_FAILED("( GetErrorStatus( ) != ErrorStatus::StatusUnknown )");
        return StatusError;
    }
    if (!GetTotalProcessingArea().IsValid()) {
        PCF_FAILED("!mTotalProcessingArea.IsValid( )");
        return StatusError;
    }
    if (!GetRenderResource().IsConsistent()) {
        PCF_FAILED("!mRenderResource.IsValid( )");
        return StatusError;
    }
    if (!mParams.IsValid()) {
        PCF_FAILED("!mParams.IsValid( )");
        return StatusError;
    }
    if (!CheckImageBuffer(mpSourceBuffer1, "mpSourceBuffer1") || !CheckImageBuffer(mpSourceBuffer2, "mpSourceBuffer2"))
        return StatusError;
    // An alpha buffer object is required even for a cross fade, since Render dereferences it in
    // both cases. With two sources it may be empty, and its contents are not examined.
    if (!mpSourceBufferAlpha) {
        PCF_FAILED("!mpSourceBufferAlpha.get( )");
        return StatusError;
    }
    if (mParams.mNumberOfSources == 3) {
        if (!mpSourceBufferAlpha->IsValid()) {
            PCF_FAILED("!mpSourceBufferAlpha.IsValid( )");
            return StatusError;
        }
        if (!DeviceMatches(*mpSourceBufferAlpha, GetRenderResource())) {
            PCF_FAILED("!mpSourceBufferAlpha->GetDeviceHandle( ) || ( *mpSourceBufferAlpha->GetDeviceHandle( ) != "
                       "mRenderResource.GetDeviceHandle( ) )");
            return StatusError;
        }
        // Alpha samples are 16 bit, so 2 byte alignment is enough here, against 16 for the images.
        // Likewise a 1920 sample line needs a pitch of 3840 bytes.
        if (!IsAligned(*mpSourceBufferAlpha, 2)) {
            PCF_FAILED("mpSourceBufferAlpha is misaligned");
            return StatusError;
        }
        if (mpSourceBufferAlpha->GetBufferLinePitch() < mParams.mXSize * sizeof(std::uint16_t)) {
            PCF_FAILED("mpSourceBufferAlpha->GetBufferLinePitch( ) < mParams.mXSize * sizeof(std::uint16_t)");
            return StatusError;
        }
        if (mpSourceBufferAlpha->GetBufferLines() < mParams.mYSize) {
            PCF_FAILED("mpSourceBufferAlpha->GetBufferLines( ) < mParams.mYSize");
            return StatusError;
        }
    }
    if (!CheckImageBuffer(mpDestBuffer, "mpDestBuffer"))
        return StatusError;
    // Render accepts any area inside the total processing area, so the destination must be able to
    // hold all of it.
    if (mpDestBuffer->GetBufferLinePitch() < GetTotalProcessingArea().GetSizeX() * sizeof(DataTypes::PixelFloat)) {
        PCF_FAILED("mpDestBuffer->GetBufferLinePitch( ) < mTotalProcessingArea.GetSizeX( ) * sizeof(DataTypes::PixelFloat)");
        return StatusError;
    }
    if (mpDestBuffer->GetBufferLines() < GetTotalProcessingArea().GetSizeY()) {
        PCF_FAILED("mpDestBuffer->GetBufferLines( ) < mTotalProcessingArea.GetSizeY( )");
        return StatusError;
    }
    return StatusSuccess;
}

// Renders any part of the image. Positions are counted from the start of each buffer and not from
// the start of the area, so a partial call lands in its proper place and calls with separate areas
// write separate pixels.
bool RenderAlgorithmCPUMixer::Render(const DataTypes::Area& rProcessingArea) const
{
    // Stands before any buffer access: after a failed setup, the buffer members may be null.
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    if (!rProcessingArea.IsValid()) {
        PCF_FAILED("!rProcessingArea.IsValid( )");
        return false;
    }
    const DataTypes::Area& total = GetTotalProcessingArea();
    // The buffers were measured against the total area, so a larger request could run past their
    // ends.
    if (!rProcessingArea.IsInside(total)) {
        PCF_FAILED("!rProcessingArea.IsInside( mTotalProcessingArea )");
        return false;
    }
    // Turns a byte pitch into the element pitch that RenderMixer expects, for example 30720 / 16 =
    // 1920 pixels. An invalid buffer, such as the empty alpha buffer of a cross fade, gives 0. The
    // division is exact only if the pitch is a multiple of the element size.
    const auto pitch = [](const BufferData& rBuffer, std::uint64_t element) {
        return rBuffer.IsValid() ? rBuffer.GetBufferLinePitch() / element : 0;
    };
    return RenderMixer(static_cast<const DataTypes::PixelFloat*>(mpSourceBuffer1->GetBufferPointer()),
                       pitch(*mpSourceBuffer1, 16),
                       static_cast<const DataTypes::PixelFloat*>(mpSourceBuffer2->GetBufferPointer()),
                       pitch(*mpSourceBuffer2, 16),
                       static_cast<const std::uint16_t*>(mpSourceBufferAlpha->GetBufferPointer()),
                       pitch(*mpSourceBufferAlpha, 2), static_cast<DataTypes::PixelFloat*>(mpDestBuffer->GetBufferPointer()),
                       pitch(*mpDestBuffer, 16), rProcessingArea, mParams);
}

}  // namespace Mixer

// Accepts any values; IsValid has to be asked before they are used.
OperationParametersMixer::OperationParametersMixer(std::int32_t mixerMode, double mixLevel, double keySoftness)
    : mMixerMode(mixerMode), mMixLevel(mixLevel), mKeySoftness(keySoftness)
{
}

bool OperationParametersMixer::IsValid() const
{
    // Modes outside 1 to 20 have no board transition; the host refuses them
    // too, so that both devices accept the same settings.
    if (mMixerMode < Mixer::MixerModeFirst || mMixerMode > Mixer::MixerModeLast) {
        PCF_FAILED("( mMixerMode < Mixer::MixerModeFirst ) || ( mMixerMode > Mixer::MixerModeLast )");
        return false;
    }
    // The negated form also refuses NaN, for which a direct test of < 0.0 or > 1.0 would be false.
    if (!(mMixLevel >= 0.0 && mMixLevel <= 1.0)) {
        PCF_FAILED("( mMixLevel < 0.0 ) || ( mMixLevel > 1.0 )");
        return false;
    }
    if (!(mKeySoftness >= 0.0)) {
        PCF_FAILED("mKeySoftness < 0.0");
        return false;
    }
    return true;
}

std::unique_ptr<OperationParameters> OperationParametersMixer::Clone() const
{
    return std::make_unique<OperationParametersMixer>(*this);
}

// Keyed modes need the two images and, at index 2, the alpha image. The image parameter and
// operation checks rely on this count and order.
std::uint32_t OperationParametersMixer::GetNumberOfRequiredSources() const
{
    return Mixer::IsKeyedMode(mMixerMode) ? 3u : 2u;
}

bool OperationParametersMixer::GetSupportedDevices(std::vector<int>& rDeviceTypeVector) const
{
    rDeviceTypeVector = {Resource::DeviceCPU, Resource::DeviceQEMHW};
    return true;
}

// Compares the three mixer settings exactly, without tolerance. Another operation type gives
// false, and the selected device type plays no part.
bool OperationParametersMixer::IsEqual(const OperationParameters& rOther) const
{
    const auto* p_other = dynamic_cast<const OperationParametersMixer*>(&rOther);
    return p_other && p_other->mMixerMode == mMixerMode && p_other->mMixLevel == mMixLevel &&
           p_other->mKeySoftness == mKeySoftness;
}

// Single definition of the encoding that the alpha source must have. GetImageParameters assigns it
// to source 2 and IsValidInternal compares against it, so a change here affects both together, and
// it has to keep matching the 16 bit samples that Key reads.
ColorEncoding OperationParametersMixer::CreateAlphaChannelColorEncoding()
{
    DataFormats::BitFormat bit_format;
    DataFormats::BitFormat::SetSvMode(0x09000000u, bit_format);
    DataFormats::ComponentFormat component_format;
    DataFormats::ComponentFormat::SetSvMode(0x00020000u, component_format);
    const ColorFormat color_format(DataIDs::DataIDInteger::Bypass(), DataIDs::DataIDInteger::Bypass(),
                                   DataItemsCEC::IDColorRepresentationYPbPr709, DataItemsCEC::IDEncodingRangeFull,
                                   DataIDs::DataIDInteger::Bypass(), DataIDs::DataIDInteger::Bypass());
    return ColorEncoding(DataFormat(bit_format, component_format), color_format, DataSetCEC::GetInstance());
}

// Derives the parameters that the source and sink buffers must have on the selected device, then
// verifies that they fit together. The device type has to be set beforehand. The caller's lists
// are not changed; the results are in the two output arguments.
bool OperationParametersMixer::GetImageParameters(const std::vector<ImageParameters>& rSrcParametersList,
                                                  const std::optional<ImageParameters>& rSinkParameters,
                                                  const ImageParameters& rWorkingFormat,
                                                  std::vector<ImageParameters>& rSrcParametersResultList,
                                                  ImageParameters& rSinkParametersResult) const
{
    // Every failure goes through here, so a caller that gets false finds an empty list and a
    // default sink instead of partly filled results.
    const auto fail = [&](const char* text) {
        PCF_FAILED(text);
        rSrcParametersResultList.clear();
        rSinkParametersResult = ImageParameters();
        return false;
    };
    if (rSrcParametersList.empty())
        return fail("rSrcParametersList.empty( )");
    if (rSrcParametersList.size() != GetNumberOfRequiredSources())
        return fail("rSrcParametersList.size() != GetNumberOfRequiredSources( )");
    // The size test above admits 2 or 3 sources, so the index stays within these three texts.
    static const char* const kSourceTexts[3] = {"!rSrcParametersList[0].IsValid( )",
                                                "!rSrcParametersList[1].IsValid( )",
                                                "!rSrcParametersList[2].IsValid( )"};
    for (std::size_t index = 0; index < rSrcParametersList.size(); ++index)
        if (!rSrcParametersList[index].IsValid())
            return fail(kSourceTexts[index]);
    if (!rWorkingFormat.IsValid())
        return fail("!rWorkingFormat.IsValid( )");
    if (mDeviceType == Resource::DeviceUnknown)
        return fail("Currently selected device is invalid for ImageParameters Creation - call SetDeviceType( ) first");
    if (mOutputSettingAvailable)
        return fail("External output buffer settings are not allowed for this RenderOperation");
    const bool board = mDeviceType == Resource::DeviceQEMHW;
    if (!board) {
        if (!SetupImageParametersQemSw(rSrcParametersList, rSinkParameters, rWorkingFormat, rSrcParametersResultList,
                                       rSinkParametersResult))
            return fail("OperationParameters::SetupImageParametersQemSw( ... ) call failed");
    } else if (!SetupImageParametersQemHw(rSrcParametersList, rSinkParameters, rWorkingFormat,
                                          rSrcParametersResultList, rSinkParametersResult)) {
        return fail("OperationParameters::SetupImageParametersQemHw( ... ) call failed");
    }
    // The loop below treats index 2 as alpha, so the setup call must have delivered one result per
    // source, in source order.
    if (rSrcParametersResultList.size() != GetNumberOfRequiredSources())
        return fail("rSrcParametersResultList.size( ) != GetNumberOfRequiredSources( )");
    if (!rSinkParametersResult.IsValid())
        return fail("!rSinkParametersResult.IsValid( )");
    const ImageFormat& sink = rSinkParametersResult.GetImageFormat();
    // The host blend addresses all images by the same x and y and cannot flip or rotate, so it
    // needs the default orientation. The board path is exempt from this test.
    if (!board && sink.GetOrientation() != ImageFormats::ImageOrientation())
        return fail("rSinkParametersResult.GetImageParameters( ).GetImageFormat( ).GetOrientation( ) != "
                    "ImageFormats::ImageOrientation( )");
    for (std::size_t index = 0; index < rSrcParametersResultList.size(); ++index) {
        ImageParameters& result = rSrcParametersResultList[index];
        // The setup call does not decide the alpha encoding; it is replaced before the validity
        // test so that the final parameters are the ones tested.
        if (index == 2)
            result.mColorEncoding = CreateAlphaChannelColorEncoding();
        if (!result.IsValid())
            return fail("!rSrcParametersResultList[index].IsValid( )");
        const ImageFormat& source = result.GetImageFormat();
        // There is no scaling: a 1920 x 1080 source cannot be mixed into a 1280 x 720 sink. The
        // same holds for differing pixel aspect ratios.
        if (source.GetImageArea() != sink.GetImageArea())
            return fail("rSrcParametersResultList[index].GetImageFormat( ).GetImageArea( ) != "
                        "rSinkParametersResult.GetImageFormat( ).GetImageArea( )");
        if (!SameAspect(source.GetPixelAspectRatio(), sink.GetPixelAspectRatio()))
            return fail("!PCFUtilsMath::IsEqualDecimalDigits( rSrcParametersResultList[index].GetImageFormat( "
                        ").GetPixelAspectRatio( ) , rSinkParametersResult.GetImageFormat( ).GetPixelAspectRatio( ) , "
                        "6u )");
        // Field order and orientation are restricted for the host alone.
        if (!board) {
            if (FieldDominanceDiffers(source, sink))
                return fail("Field dominance conversion is not supported by this operation");
            if (source.GetOrientation() != ImageFormats::ImageOrientation())
                return fail("rSrcParametersResultList[index].GetImageFormat( ).GetOrientation( ) != "
                            "ImageFormats::ImageOrientation( )");
        }
    }
    return true;
}

// Returns null if the board operation refuses the settings. On the host path no validity is
// checked here, so the caller has to ask the returned operation.
std::unique_ptr<RenderOperation> OperationParametersMixer::CreateRenderOperation(
    const RenderResource& rRenderResource, std::vector<std::shared_ptr<BufferContext>> sourceContexts,
    std::shared_ptr<BufferContext> destContext, const boost::shared_ptr<DataSetCEC const>& rpDataSet,
    const ImageParameters& rWorkingFormat) const
{
    if (mDeviceType == Resource::DeviceQEMHW) {
        // The board renders the mixer as the output side of its combined
        // process operation.
        OperationParametersQEMHWProcess qemhw_parameters;
        // The process operation takes over the mixer settings first; its own validity can be
        // judged only afterwards.
        if (!qemhw_parameters.AppendOperationParametersOutput(*this)) {
            PCF_FAILED("!qemhw_parameters.AppendOperationParametersOutput( *this )");
            return nullptr;
        }
        if (!qemhw_parameters.IsValid()) {
            PCF_FAILED("!qemhw_parameters.IsValid( )");
            return nullptr;
        }
        return qemhw_parameters.CreateRenderOperation(rRenderResource, sourceContexts, destContext, rpDataSet,
                                                      rWorkingFormat);
    }
    return std::make_unique<RenderOperationMixer>(rRenderResource, sourceContexts, destContext, *this);
}

// Both image members are read by IsValidInternal, so they are filled before the base setup runs. A
// missing destination context leaves the destination null, which that check refuses.
RenderOperationMixer::RenderOperationMixer(const RenderResource& rRenderResource,
                                           const std::vector<std::shared_ptr<BufferContext>>& rSourceContexts,
                                           const std::shared_ptr<BufferContext>& rDestContext,
                                           const OperationParametersMixer& rParameters)
    : RenderOperation(rRenderResource, rSourceContexts, rDestContext), mOperationParameters(rParameters)
{
    mBufferImagesSrc = GetBufferImagesSrc();
    if (mDestContext)
        mpBufferImageDst = mDestContext->GetBufferImage(0);
    SetupRenderOperationBase();
}

RenderOperationMixer::~RenderOperationMixer()
{
    mpBufferImageDst.reset();
    mBufferImagesSrc.clear();
}

// Takes image 0 of each source context, keeping the source order. It is all or nothing: one
// missing or invalid image empties the whole list, so the indexes cannot shift and the count test
// in IsValidInternal fails.
std::vector<std::shared_ptr<BufferImage>> RenderOperationMixer::GetBufferImagesSrc() const
{
    std::vector<std::shared_ptr<BufferImage>> buffer_images_src;
    if (mSourceContexts.empty()) {
        PCF_FAILED("mSourceContexts.empty( )");
        return buffer_images_src;
    }
    for (std::size_t index = 0; index < mSourceContexts.size(); ++index) {
        if (!mSourceContexts[index].get()) {
            PCF_FAILED("!mSourceContexts[index].get( )");
            return {};
        }
        std::shared_ptr<BufferImage> p_buffer_image = mSourceContexts[index]->GetBufferImage(0);
        if (!p_buffer_image) {
            PCF_FAILED("!p_buffer_image");
            return {};
        }
        if (!p_buffer_image->IsValid()) {
            PCF_FAILED("!p_buffer_image->IsValid( )");
            return {};
        }
        buffer_images_src.push_back(p_buffer_image);
    }
    return buffer_images_src;
}

// Checks everything that the host blend takes for granted about its images. Tests are ordered so
// that each pointer is verified before it is used, and the destination is checked before the
// sources because they are compared with it.
bool RenderOperationMixer::IsValidInternal() const
{
    if (!mpRenderResource || !mpRenderResource->IsConsistent()) {
        PCF_FAILED("!mpRenderResource || !mpRenderResource->IsValid( )");
        return false;
    }
    if (!mOperationParameters.IsValid()) {
        PCF_FAILED("!mOperationParameters.IsValid( )");
        return false;
    }
    const std::uint32_t required = mOperationParameters.GetNumberOfRequiredSources();
    if (required < 2u) {
        PCF_FAILED("mOperationParameters.GetNumberOfRequiredSources( ) < 2u");
        return false;
    }
    if (mSourceContexts.size() != required) {
        PCF_FAILED("mSourceContexts.size( ) != mOperationParameters.GetNumberOfRequiredSources( )");
        return false;
    }
    // Differs from the context count when GetBufferImagesSrc met a bad image and returned an empty
    // list. Passing it makes indexes 0 and 1, and 2 for keyed modes, usable below and in the setup
    // methods.
    if (mBufferImagesSrc.size() != required) {
        PCF_FAILED("mBufferImagesSrc.size( ) != mOperationParameters.GetNumberOfRequiredSources( )");
        return false;
    }
    if (!(mpBufferImageDst && mpBufferImageDst->IsValid())) {
        PCF_FAILED("!( mpBufferImageDst.get( ) && mpBufferImageDst->IsValid( ) )");
        return false;
    }
    if (!(mpBufferImageDst->GetMemoryBuffer() && mpBufferImageDst->GetMemoryBuffer()->GetDeviceHandle())) {
        PCF_FAILED("!( mpBufferImageDst->GetMemoryBuffer( ) && mpBufferImageDst->GetMemoryBuffer( )->GetDeviceHandle( ) )");
        return false;
    }
    if (!DeviceMatches(*mpBufferImageDst->GetMemoryBuffer(), *mpRenderResource)) {
        PCF_FAILED("mpBufferImageDst is incompatible to used RenderResource");
        return false;
    }
    const ImageParameters& dst = mpBufferImageDst->GetImageParameters();
    // The algorithm treats the destination memory as float pixels, so any other data format would
    // be misread. The two image sources are tied to the same format by the encoding comparison
    // below.
    if (dst.GetColorEncoding().GetDataFormat() != DataFormat::CreateDataFormatWorkingFloat()) {
        PCF_FAILED("mpBufferImageDst->GetImageParameters( ).GetColorEncoding( ).GetDataFormat( ) != "
                   "DataFormat::CreateDataFormatWorkingFloat()");
        return false;
    }
    if (dst.GetImageFormat().GetOrientation() != ImageFormats::ImageOrientation()) {
        PCF_FAILED("mpBufferImageDst->GetImageParameters( ).GetImageFormat( ).GetOrientation( ) != "
                   "ImageFormats::ImageOrientation( )");
        return false;
    }
    for (std::size_t index = 0; index < mBufferImagesSrc.size(); ++index) {
        const std::shared_ptr<BufferImage>& p_src = mBufferImagesSrc[index];
        if (!(p_src && p_src->IsValid())) {
            PCF_FAILED("!( mBufferImagesSrc[index].get( ) && mBufferImagesSrc[index]->IsValid( ) )");
            return false;
        }
        if (!(p_src->GetMemoryBuffer() && p_src->GetMemoryBuffer()->GetDeviceHandle())) {
            PCF_FAILED("!( mBufferImagesSrc[index]->GetMemoryBuffer( ) && "
                       "mBufferImagesSrc[index]->GetMemoryBuffer( )->GetDeviceHandle( ) )");
            return false;
        }
        if (!DeviceMatches(*p_src->GetMemoryBuffer(), *mpRenderResource)) {
            PCF_FAILED("mBufferImagesSrc[index] is incompatible to used RenderResource");
            return false;
        }
        const ImageParameters& src = p_src->GetImageParameters();
        if (src.GetImageFormat().GetImageArea() != dst.GetImageFormat().GetImageArea()) {
            PCF_FAILED("mBufferImagesSrc[index]->GetImageParameters( ).GetImageFormat( ).GetImageArea( ) != "
                       "mpBufferImageDst->GetImageParameters( ).GetImageFormat( ).GetImageArea( )");
            return false;
        }
        if (!SameAspect(src.GetImageFormat().GetPixelAspectRatio(), dst.GetImageFormat().GetPixelAspectRatio())) {
            PCF_FAILED("!PCFUtilsMath::IsEqualDecimalDigits( mBufferImagesSrc[index]->GetImageParameters( "
                       ").GetImageFormat( ).GetPixelAspectRatio( ) , mpBufferImageDst->GetImageParameters( "
                       ").GetImageFormat( ).GetPixelAspectRatio( ) , 6u )");
            return false;
        }
        // The components are blended as they are, without colour conversion, so both images must
        // already have the destination's encoding. The alpha source at index 2 is exempt and has
        // its own test.
        if (index < 2 && src.GetColorEncoding() != dst.GetColorEncoding()) {
            PCF_FAILED("mBufferImagesSrc[index]->GetImageParameters( ).GetColorEncoding( ) != "
                       "mpBufferImageDst->GetImageParameters( ).GetColorEncoding( )");
            return false;
        }
        if (index == 2 && src.GetColorEncoding() != OperationParametersMixer::CreateAlphaChannelColorEncoding()) {
            PCF_FAILED("mBufferImagesSrc[index]->GetImageParameters( ).GetColorEncoding( ) != "
                       "OperationParametersMixer::CreateAlphaChannelColorEncoding( )");
            return false;
        }
        // Lines and columns are matched by position, so a flipped source would be blended with the
        // wrong pixels.
        if (src.GetImageFormat().GetOrientation() != ImageFormats::ImageOrientation()) {
            PCF_FAILED("mBufferImagesSrc[index]->GetImageParameters().GetImageFormat().GetOrientation() != "
                       "ImageFormats::ImageOrientation()");
            return false;
        }
        if (FieldDominanceDiffers(src.GetImageFormat(), dst.GetImageFormat())) {
            PCF_FAILED("Can't convert the field dominance.");
            return false;
        }
    }
    return true;
}

// Translates the checked images and settings into the plain values of the algorithm. The
// parameters are cleared first, so an early failure does not leave values of a former use behind.
ErrorStatus RenderOperationMixer::SetupMixerParameters(Mixer::ProcessingParametersMixer& rParams) const
{
    rParams.Clear();
    if (!IsValidInternal()) {
        PCF_FAILED("!IsValidInternal( )");
        return StatusError;
    }
    const ImageParameters& dst = mpBufferImageDst->GetImageParameters();
    rParams.mXSize = dst.GetImageFormat().GetXSize();
    rParams.mYSize = dst.GetImageFormat().GetYSize();
    rParams.mDestArea = dst.GetImageFormat().GetActiveArea();
    rParams.mDefaultPixel = dst.GetColorEncoding().GetDefaultPixel();
    rParams.mSourceArea1 = mBufferImagesSrc[0]->GetImageParameters().GetImageFormat().GetActiveArea();
    rParams.mSourceArea2 = mBufferImagesSrc[1]->GetImageParameters().GetImageFormat().GetActiveArea();
    rParams.mMixerMode = mOperationParameters.GetMixerMode();
    // The narrowing keeps the level within range, as 0 and 1 are exact in float. A very small
    // softness such as 1e-50 becomes 0, which Key then treats as a hard edge.
    rParams.mMixLevel = static_cast<float>(mOperationParameters.GetMixLevel());
    rParams.mKeySoftness = static_cast<float>(mOperationParameters.GetKeySoftness());
    rParams.mNumberOfSources = mOperationParameters.GetNumberOfRequiredSources();
    // Catches what the image checks do not cover, such as an active area that reaches beyond the
    // image size.
    if (!rParams.IsValid()) {
        PCF_FAILED("!rParams.IsValid( )");
        return StatusError;
    }
    return StatusSuccess;
}

// Adds exactly one algorithm on success. On failure the list is left as it was, because the
// algorithm is appended last.
ErrorStatus RenderOperationMixer::SetupRenderAlgorithmsCPU(
    const RenderResourceCPU& rRenderResourceCPU, std::vector<std::shared_ptr<RenderAlgorithm>>& rRenderAlgorithms)
{
    if (!IsValidInternal()) {
        PCF_FAILED("!IsValidInternal( )");
        return StatusError;
    }
    if (!rRenderResourceCPU.IsConsistent()) {
        PCF_FAILED("!rRenderResourceCPU.IsValid( )");
        return StatusError;
    }
    // The images were checked against the operation's own resource, so the algorithm must run on
    // that same one.
    if (rRenderResourceCPU != *mpRenderResource) {
        PCF_FAILED("rRenderResourceCPU != *mpRenderResource");
        return StatusError;
    }
    // The list must arrive empty; algorithms already in it would otherwise be mixed with this one.
    if (!rRenderAlgorithms.empty()) {
        PCF_FAILED("!rRenderAlgorithms.empty( )");
        return StatusError;
    }
    Mixer::ProcessingParametersMixer params;
    ErrorStatus result_tmp = SetupMixerParameters(params);
    if (result_tmp != StatusSuccess) {
        PCF_FAILED("ErrorStatus::StatusSuccess != ( result_tmp = SetupMixerParameters( params ) )");
        return StatusError;
    }
    BufferDataQemMemory no_alpha;
    const BufferData* p_alpha =
        mBufferImagesSrc.size() > 2 ? mBufferImagesSrc[2]->GetMemoryBuffer() : static_cast<const BufferData*>(&no_alpha);
    auto p_algorithm = std::make_shared<Mixer::RenderAlgorithmCPUMixer>(
        rRenderResourceCPU, mBufferImagesSrc[0]->GetMemoryBuffer(), mBufferImagesSrc[1]->GetMemoryBuffer(), p_alpha,
        mpBufferImageDst->GetMemoryBuffer(), params);
    // The constructor has already run Setup, so a bad buffer shows here. The algorithm's own
    // status is passed on, not a general StatusError.
    if (!p_algorithm->IsValid()) {
        PCF_FAILED("!p_algorithm->IsValid( )");
        return p_algorithm->GetErrorStatus();
    }
    rRenderAlgorithms.push_back(p_algorithm);
    return StatusSuccess;
}

}  // namespace ProcessingCoreFramework

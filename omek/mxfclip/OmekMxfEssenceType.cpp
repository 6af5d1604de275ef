/*
 * Fills picture and sound descriptors with items derived from the clip, and provides the aspect,
 * rate and position conversions behind them. The setters work on a descriptor made by their
 * caller: a generic setter writes the common items, and the CDCI, wave and AES3 setters add those
 * of one kind of essence. Optional items depend on the mWrite flags, which therefore have to be
 * set before the calls. The generic, CDCI and wave setters log and return false without a
 * descriptor or clip, while some narrower problems are logged or passed over and the rest is still
 * written.
 */
#include "omek/mxfclip/OmekMxfEssenceType.h"

#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxfWriter.h"
#include "omek/mxfclip/OmekMxfClipLog.h"
#include "platform/mxflib/PictureLayout.h"
#include "qemcore/QemCoreLog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <numeric>

// The text must be a string literal, as it is joined to the source prefix at compile time.
#define ESSENCE_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MXF_ESSENCE_SOURCE text)

namespace {

const char* const kBt601CodingLabel = "06.0e.2b.34.04.01.01.01.04.01.01.01.02.01.00.00";
const char* const kBt709CodingLabel = "06.0e.2b.34.04.01.01.01.04.01.01.01.02.02.00.00";
const char* const kBt470TransferLabel = "06.0e.2b.34.04.01.01.01.04.01.01.01.01.01.00.00";
const char* const kBt709TransferLabel = "06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00";
const char* const kPcmCompressionLabel = "06.0e.2b.34.04.01.01.01.04.02.02.01.7f.00.00.00";

// A property of the descriptor set to a number or a text; a property that
// cannot be made is skipped.
void SetU(const mxflib::MDObjectPtr& d, const char* name, mxflib::UInt32 value)
{
    d->SetUInt(name, value);
}
void SetI(const mxflib::MDObjectPtr& d, const char* name, mxflib::Int64 value)
{
    d->SetInt64(name, value);
}
void SetS(const mxflib::MDObjectPtr& d, const char* name, const std::string& value)
{
    d->SetString(name, value);
}

std::string RatioText(long long a, long long b)
{
    // Lowest terms let the caller recognise an aspect by its text: 1920 and 1080 share 120 and
    // give "16/9". For two zeros the divisor is 0, so the division is skipped and the text is
    // "0/0".
    const long long g = std::gcd(a, b);
    if (g > 0) {
        a /= g;
        b /= g;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%lld/%lld", a, b);
    return text;
}

} // namespace

void OmekClipDisplayAspect(OmekIo& clip, int streamN, int streamD, int* numerator, int* denominator)
{
    // Negative sizes count as zero. The 64-bit type also keeps the products below from
    // overflowing.
    const long long W = std::max(clip.GetX(), 0), H = std::max(clip.GetY(), 0);
    long long n = 0, d = 0;
    if (clip.GetAspectX() > 0 && clip.GetAspectY() > 0 && W > 0 && H > 0) {
        // The clip's own aspect comes first and is applied per pixel: 720x576 with 16:15 gives
        // 11520 to 8640, which reduces to 4:3. The stream's aspect and then a default for the
        // picture size are fallbacks.
        n = W * clip.GetAspectX();
        d = H * clip.GetAspectY();
    } else if (streamN > 0 && streamD > 0) {
        n = streamN;
        d = streamD;
    } else {
        int a = 0, b = 0;
        mxflib::DefaultDisplayAspect(static_cast<mxflib::UInt32>(W), static_cast<mxflib::UInt32>(H), &a, &b);
        n = a;
        d = b;
    }
    // After reduction, a term that still exceeds an int turns both results into 0, which
    // OmekIsWideAspect answers with false.
    const long long g = std::gcd(n, d);
    if (g > 1) {
        n /= g;
        d /= g;
    }
    *numerator = n > 0x7FFFFFFF || d > 0x7FFFFFFF ? 0 : static_cast<int>(n);
    *denominator = n > 0x7FFFFFFF || d > 0x7FFFFFFF ? 0 : static_cast<int>(d);
}

bool OmekIsWideAspect(int numerator, int denominator)
{
    // The limit is the midpoint between 4:3 and 16:9, about 1.556: 3:2 is not wide, 16:10 is.
    return numerator > 0 && denominator > 0 &&
           static_cast<double>(numerator) / denominator > (4.0 / 3.0 + 16.0 / 9.0) / 2;
}

std::string RateToText(double rate)
{
    // Equal values mean a fraction below one half, which is dropped: 25.0 gives "25/1". Otherwise
    // the rate is taken as the next whole number times 1000/1001, so 23.976 gives "24000/1001" and
    // 29.97 "30000/1001".
    const int truncated = static_cast<int>(rate);
    const int rounded = static_cast<int>(rate + 0.5);
    char text[64];
    if (truncated == rounded)
        std::snprintf(text, sizeof text, "%d/%d", truncated, 1);
    else
        std::snprintf(text, sizeof text, "%d/%d", rounded * 1000, 1001);
    return text;
}

mxflib::Int64 OmekMxfSamplesToEditUnits(mxflib::Int64 position, mxflib::Rational sampleRate,
                                        mxflib::Rational editRate)
{
    // Rates that would divide by zero or make no sense as a sample rate leave the position
    // unscaled.
    if (sampleRate.Numerator <= 0 || sampleRate.Denominator <= 0 || editRate.Denominator <= 0)
        return position;
    // Equal rates return the position exactly, without the trip through double that could round
    // very large values.
    if (sampleRate.Numerator == editRate.Numerator && sampleRate.Denominator == editRate.Denominator)
        return position;
    // Position times edit rate over sample rate: 96096 samples at 48000/1 with an edit rate of
    // 30000/1001 make 60 units.
    const double units = static_cast<double>(position) *
                         (static_cast<double>(sampleRate.Denominator) * editRate.Numerator) /
                         (static_cast<double>(sampleRate.Numerator) * editRate.Denominator);
    // Rounds to the nearest unit: 1000 samples at 48000/1 are 0.52 of a unit at 25/1 and count as
    // 1.
    return static_cast<mxflib::Int64>(units + 0.5);
}

// ---------------------------------------------------------------------------
// Picture descriptor items

bool OmekMxfEssenceTypeVideo::SetActiveFormatDescriptor(const mxflib::MDObjectPtr& pDescriptor, bool wide)
{
    // A negative mAfd means that no format is known; the item is left out and the call still
    // succeeds.
    if (mAfd >= 0 && pDescriptor) {
        // The low four bits of mAfd end up above the wide flag, and the final factor of 4 leaves
        // two zero bits below it. With mAfd 8 and a wide picture, 16 | 1 = 17 is written as 68.
        const int code = ((mAfd * 2) % 32) | (wide ? 1 : 0);
        SetU(pDescriptor, "ActiveFormatDescriptor", static_cast<mxflib::UInt32>(code * 4) & 0xFF);
    }
    return true;
}

bool OmekMxfEssenceTypeVideo::SetGenericDescriptorItems(const mxflib::MDObjectPtr& pDescriptor)
{
    if (!pDescriptor) {
        ESSENCE_ERROR("OmekMxfEssenceTypeVideo::SetGenericDescriptorItems - !pDescriptor");
        return false;
    }
    if (!mpClip) {
        ESSENCE_ERROR("OmekMxfEssenceTypeVideo::SetGenericDescriptorItems - !mpClip");
        return false;
    }
    const int W = mpClip->GetX();
    const int H = mpClip->GetY();
    const bool progressive = mpClip->GetFields() == OmekFieldsProgressive;

    SetS(pDescriptor, "SampleRate", RateToText(mpClip->GetFrameRate()));

    mxflib::PictureLayout layout;
    layout.width = static_cast<mxflib::UInt32>(W);
    layout.lines = static_cast<mxflib::UInt32>(H);
    // Anything other than progressive is laid out as fields.
    layout.fields = !progressive;
    layout.numbering = mxflib::LineNumbering::Generic;
    mxflib::SetPictureLayout(pDescriptor, layout);

    int aspectN = 0, aspectD = 0;
    OmekClipDisplayAspect(*mpClip, mStreamAspectN, mStreamAspectD, &aspectN, &aspectD);
    const std::string aspect = RatioText(aspectN, aspectD);
    SetS(pDescriptor, "AspectRatio", aspect);
    // Decided on the reduced text, so an aspect such as 3/2 gets no ActiveFormatDescriptor at all.
    if (aspect.find("16/9") != std::string::npos)
        SetActiveFormatDescriptor(pDescriptor, true);
    else if (aspect.find("4/3") != std::string::npos)
        SetActiveFormatDescriptor(pDescriptor, false);

    // The value -1 marks a duration that is not known yet.
    if (mUnknownDuration)
        SetI(pDescriptor, "ContainerDuration", -1);

    if (mWriteSignalStandard) {
        int standard;
        // Chosen by line count from the top down: 2160 lines give 0, 1080 give 4, 720 give 5, and
        // 576 give 2 when progressive, else 1. The order of the tests matters, since each relies
        // on the larger sizes being gone.
        if (H > 1125)
            standard = 0;
        else if (H > 750)
            standard = 4;
        else if (H > 625)
            standard = 5;
        else
            standard = progressive ? 2 : 1;
        SetU(pDescriptor, "SignalStandard", static_cast<mxflib::UInt32>(standard));
    }
    if (mWriteStoredF2Offset)
        SetI(pDescriptor, "StoredF2Offset", 0);
    if (mWriteDisplayF2Offset)
        SetI(pDescriptor, "DisplayF2Offset", 0);
    if (mWriteDisplayOffsets) {
        SetI(pDescriptor, "DisplayXOffset", 0);
        SetI(pDescriptor, "DisplayYOffset", 0);
    }
    if (mWriteSampledOffsets) {
        SetI(pDescriptor, "SampledXOffset", 0);
        SetI(pDescriptor, "SampledYOffset", 0);
    }
    if (mWriteImageStartEndOffset) {
        SetU(pDescriptor, "ImageStartOffset", 0);
        SetU(pDescriptor, "ImageEndOffset", 0);
    }

    const bool anyColour = mWriteTransferCharacteristic || mWriteCodingEquations || mWriteColorPrimaries;
    if (mpClip->GetColorformatIn().IsValid()) {
        // The evaluation is asked for when at least one of the three colour items is wanted. A
        // failure is logged but does not stop the descriptor.
        if (anyColour && !OmekFreeMxfWriter::EvaluateColorParameters(pDescriptor, mpClip->GetColorformatIn()))
            ESSENCE_ERROR("OmekMxfEssenceTypeVideo::SetGenericDescriptorItems - EvaluateColorParameters() failed");
        // Items whose flag is off are taken out again afterwards, including any that the
        // descriptor already had before this call.
        if (!mWriteTransferCharacteristic)
            pDescriptor->RemoveChild("TransferCharacteristic");
        if (!mWriteCodingEquations)
            pDescriptor->RemoveChild("CodingEquations");
        if (!mWriteColorPrimaries)
            pDescriptor->RemoveChild("ColorPrimaries");
    } else {
        // Without a valid colour format the labels are guessed from the picture. Coding equations
        // apply to YUV only: up to 576 lines BT.601, up to 1080 BT.709, and taller pictures get
        // none.
        if (mWriteCodingEquations && OmekIo::IsYuv(mpClip->GetPixel())) {
            if (H <= 576)
                SetS(pDescriptor, "CodingEquations", kBt601CodingLabel);
            else if (H <= 1080)
                SetS(pDescriptor, "CodingEquations", kBt709CodingLabel);
        }
        if (mWriteTransferCharacteristic) {
            // The rate has to be exactly 25.0: 576 lines at 25 take the BT.470 label, 480 lines at
            // 29.97 the BT.709 one.
            const bool pal = H <= 625 && mpClip->GetFrameRate() == 25.0;
            SetS(pDescriptor, "TransferCharacteristic", pal ? kBt470TransferLabel : kBt709TransferLabel);
        }
    }

    if (mWriteImageAlignmentOffset)
        SetU(pDescriptor, "ImageAlignmentOffset", 0);
    if (mWriteFieldDominance)
        SetU(pDescriptor, "FieldDominance", 1);
    return true;
}

bool OmekMxfEssenceTypeVideo::SetCDCIDescriptorItems(const mxflib::MDObjectPtr& pDescriptor)
{
    if (!pDescriptor) {
        ESSENCE_ERROR("OmekMxfEssenceTypeVideo::SetCDCIDescriptorItems - !pDescriptor");
        return false;
    }
    if (!mpClip) {
        ESSENCE_ERROR("OmekMxfEssenceTypeVideo::SetCDCIDescriptorItems - !mpClip");
        return false;
    }
    const int P = mpClip->GetPixel();
    // Zero stays in place for a sampling that the switch does not know. That case is logged, both
    // subsampling items are skipped, and the remaining items are still written.
    int horizontal = 0;
    int vertical = 0;
    switch (OmekIo::GetSampling(P)) {
    case 411: horizontal = 4, vertical = 1; break;
    case 420: horizontal = 2, vertical = 2; break;
    case 422:
    case 4224: horizontal = 2, vertical = 1; break;
    case 444:
    case 4444: horizontal = 1, vertical = 1; break;
    default:
        ESSENCE_ERROR("OmekMxfEssenceTypeVideo::SetCDCIDescriptorItems - Unsupported pixel sampling type");
        break;
    }
    if (horizontal > 0) {
        SetU(pDescriptor, "HorizontalSubsampling", static_cast<mxflib::UInt32>(horizontal));
        SetU(pDescriptor, "VerticalSubsampling", static_cast<mxflib::UInt32>(vertical));
    }
    int depth = 0;
    int alpha = 0;
    OmekIo::GetBitDepths(&depth, &alpha, P);
    // A depth that is not positive is written as 0, so it cannot wrap to a huge unsigned value.
    SetU(pDescriptor, "ComponentDepth", static_cast<mxflib::UInt32>(depth > 0 ? depth : 0));
    if (mWriteReversedByteOrder)
        SetU(pDescriptor, "ReversedByteOrder", 0);
    if (mWritePaddingBits)
        SetI(pDescriptor, "PaddingBits", 0);
    if (mWriteReferenceLevels) {
        // Video-range levels; the 10-bit ones are the 8-bit ones times four (16 to 64, 235 to
        // 940). Other depths get no levels.
        if (depth == 8) {
            SetU(pDescriptor, "BlackRefLevel", 16);
            SetU(pDescriptor, "WhiteReflevel", 235);
        } else if (depth == 10) {
            SetU(pDescriptor, "BlackRefLevel", 64);
            SetU(pDescriptor, "WhiteReflevel", 940);
        }
    }
    if (mWriteColorRange) {
        // The number of chroma codes, both ends included: 240 - 16 + 1 = 225 for 8 bits and 960 -
        // 64 + 1 = 897 for 10 bits.
        if (depth == 8)
            SetU(pDescriptor, "ColorRange", 225);
        else if (depth == 10)
            SetU(pDescriptor, "ColorRange", 897);
    }
    if (mWriteColorSiting)
        SetU(pDescriptor, "ColorSiting", 0);
    return true;
}

// ---------------------------------------------------------------------------
// Sound descriptor items

OmekMxfEssenceTypeAudio::OmekMxfEssenceTypeAudio(OmekIo* clip) : OmekMxfEssenceType(clip)
{
    // Without a clip or channels this is 0, which then carries through to ChannelCount, BlockAlign
    // and AvgBps.
    mChannelsPerSource = clip && clip->GetAudioChannels() > 0 ? clip->GetAudioChannels() : 0;
}

bool OmekMxfEssenceTypeAudio::SetGenericDescriptorItems(const mxflib::MDObjectPtr& pDescriptor)
{
    if (!pDescriptor || !mpClip) {
        ESSENCE_ERROR("OmekMxfEssenceTypeAudio::SetGenericDescriptorItems - !pDescriptor || !mpClip");
        return false;
    }
    const double frequency = mpClip->GetAudioFrequency();
    // For version 2009 the track is sampled at the audio frequency ("48000/1"), otherwise at the
    // clip's frame rate ("25/1"). AudioSamplingRate holds the frequency in both cases.
    SetS(pDescriptor, "SampleRate", RateToText(mMxfVersion == 2009 ? frequency : mpClip->GetFrameRate()));
    SetS(pDescriptor, "AudioSamplingRate", RateToText(frequency));
    SetU(pDescriptor, "ChannelCount", static_cast<mxflib::UInt32>(mChannelsPerSource));
    SetU(pDescriptor, "QuantizationBits", static_cast<mxflib::UInt32>(std::max(0, mpClip->GetAudioBits())));
    SetU(pDescriptor, "Locked", 1);
    SetI(pDescriptor, "AudioRefLevel", 0);
    if (mWriteSoundEssenceCompression)
        SetS(pDescriptor, "SoundEssenceCompression", kPcmCompressionLabel);
    return true;
}

bool OmekMxfEssenceTypeAudio::SetWaveDescriptorItems(const mxflib::MDObjectPtr& pDescriptor)
{
    if (!pDescriptor || !mpClip) {
        ESSENCE_ERROR("OmekMxfEssenceTypeAudio::SetWaveDescriptorItems - !pDescriptor || !mpClip");
        return false;
    }
    // Bits are rounded up to whole bytes: 20 bits take 3 bytes, so two channels make a block of 6.
    // At 48000 Hz AvgBps is then 288000.
    const int blockAlign = ((std::max(0, mpClip->GetAudioBits()) + 7) / 8) * mChannelsPerSource;
    SetU(pDescriptor, "BlockAlign", static_cast<mxflib::UInt32>(blockAlign));
    SetU(pDescriptor, "AvgBps", static_cast<mxflib::UInt32>(mpClip->GetAudioFrequency() * blockAlign));
    return true;
}

bool OmekMxfEssenceTypeAudio::SetAES3DescriptorItems(const mxflib::MDObjectPtr& pDescriptor)
{
    if (!pDescriptor) {
        ESSENCE_ERROR("OmekMxfEssenceTypeAudio::SetAES3DescriptorItems - !pDescriptor");
        return false;
    }
    mxflib::MDObjectPtr modes = pDescriptor->AddChild("ChannelStatusMode");
    if (!modes) {
        ESSENCE_ERROR("OmekMxfEssenceTypeAudio::SetAES3DescriptorItems - pDescriptor->AddChild( ChannelStatusMode_UL ) failed");
        return false;
    }
    // For other modes the list stays in the descriptor without entries, and no fixed status data
    // is written.
    if (mAes3ChannelStatusMode != 0 && mAes3ChannelStatusMode != 1)
        return true;
    mxflib::MDObjectPtr entry = modes->AddChild();
    if (entry)
        entry->SetUInt(mAes3ChannelStatusMode == 0 ? 1 : 2);
    // One block of 24 channel status bytes behind the batch header.
    mxflib::UInt8 status[32] = {0, 0, 0, 1, 0, 0, 0, 0x18, 0x85};
    // The header takes 8 bytes, so these indexes are status bytes 2 and 23, the last of the block.
    // Mode 0 keeps the initial values.
    if (mAes3ChannelStatusMode == 1) {
        status[10] = 0x04;
        status[31] = 0x60;
    }
    // The full 32 bytes are stored, 8 of header and 24 of status. If the item cannot be added it
    // is passed over and the call still succeeds.
    mxflib::MDObjectPtr fixed = pDescriptor->AddChild("FixedChannelStatusData");
    if (fixed)
        fixed->SetValue(status, sizeof status);
    return true;
}

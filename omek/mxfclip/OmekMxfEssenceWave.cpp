/*
 * Builds the sound sources and matching descriptors that an MXF writer needs for PCM, D10 and AAC
 * audio. Each CreateEssenceSource checks the clip, fills mEssenceSources, then calls
 * BuildEssenceDescriptor and stores the results in mDescriptors in the same order, so equal
 * indexes belong together. The PCM descriptor reads the wrapping that CreateEssenceSource stored
 * beforehand. That PCM path also turns the clip's option text into multichannel label
 * sub-descriptors. Failing to set single descriptor items is only logged, whereas a missing clip
 * or descriptor object ends the call with false or an empty pointer.
 */
#include "omek/mxfclip/OmekMxfEssenceWave.h"

#include "libqemmxf/MxfLog.h"
#include "omek/io/OmekType.h"
#include "omek/io/OmekPropertyContainer.h"
#include "omek/io/omek_io.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cstdio>
#include <vector>
#include <new>

namespace {

const char* const kSource = "vrel/libomek/omek_mxf_essence_wave";

#define WAVE_ERROR(function, text) QEMMXF_ERROR(function, text)

const char* const kAacContainer = "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.01.00";
const char* const kAacCompression = "06.0e.2b.34.04.01.01.03.04.02.02.02.03.03.01.00";
// Passed to SetUInt as the key of the property itself, where other calls give a property name; the
// two texts above are property values.
const mxflib::UInt8 kAacBitRateUl[16] = {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x0a,
                                         0x04, 0x02, 0x04, 0x03, 0x01, 0x02, 0x00, 0x00};

// The cast drops any fraction, as the result serves as the numerator of a sample rate over 1.
int FrequencyOf(OmekIo* clip)
{
    return static_cast<int>(clip->GetAudioFrequency());
}

} // namespace

// ---------------------------------------------------------------------------
// Sources

EssenceSourceWave::EssenceSourceWave(mxflib::Rational editRate, int wrapping, bool aes3)
    : QemMxf::MxfEssenceSource(mxflib::MDObjectPtr(), editRate), mWrapping(wrapping)
{
    // The element type numbers run WAVE frame 1, WAVE clip 2, AES3 frame 3, AES3 clip 4, the same
    // order as the container label in EssenceTypeWave::BuildEssenceDescriptor. Keep the two in
    // step.
    SetGCEssenceType(0x16);
    if (wrapping == 2) {
        SetGCElementType(aes3 ? 0x04 : 0x02);
        // Clip wrapping puts the whole sound into one KLV packet, so its length field must hold
        // far more than that of a single frame; 4 bytes are enough there.
        mBerSize = 8;
    } else {
        SetGCElementType(aes3 ? 0x03 : 0x01);
        mBerSize = 4;
    }
}

// mCurrentPosition counts samples, so SetSampleRate must have been called for the conversion to
// take effect. At 48000/1 and an edit rate of 25/1, sample 96000 becomes edit unit 50.
mxflib::Position EssenceSourceWave::GetCurrentPosition()
{
    return OmekMxfSamplesToEditUnits(mCurrentPosition, mSampleRate, mEditRate);
}

mxflib::UInt32 EssenceSourceWave::GetBytesPerEditUnit(mxflib::UInt32 kagSize)
{
    // With clip wrapping the key and length occur once for the whole clip, so an edit unit is its
    // sound data alone. A negative data size counts as 0.
    if (mWrapping == 2)
        return static_cast<mxflib::UInt32>(std::max(0, mDataSize));
    if (kagSize == 0)
        return 0;
    // The 20 bytes are the 16-byte KLV key plus the 4-byte length chosen in the constructor;
    // changing mBerSize there means changing this sum. A data size of 5760 gives 5780 before
    // kagSize is applied.
    return CalcNextMultiple(static_cast<mxflib::UInt32>(std::max(0, mDataSize)) + 20, kagSize);
}

EssenceSourceD10Audio::EssenceSourceD10Audio(mxflib::Rational editRate) : EssenceSourceWave(editRate, 1, true)
{
    // The base constructor has already set the values for frame-wrapped AES3, so these two calls
    // must follow it to replace them. The 4-byte length field is kept.
    SetGCEssenceType(0x06);
    SetGCElementType(0x10);
}

EssenceSourceAAC::EssenceSourceAAC(mxflib::Rational editRate)
    : QemMxf::MxfEssenceSource(mxflib::MDObjectPtr(), editRate)
{
    SetGCEssenceType(0x16);
    SetGCElementType(0x01);
}

// Same sample-to-edit-unit conversion as in EssenceSourceWave, again dependent on SetSampleRate.
mxflib::Position EssenceSourceAAC::GetCurrentPosition()
{
    return OmekMxfSamplesToEditUnits(mCurrentPosition, mSampleRate, mEditRate);
}

// ---------------------------------------------------------------------------
// WAVE and AES3 PCM

EssenceTypeWave::EssenceTypeWave(OmekIo* clip, bool perChannel, bool aes3, bool fixedSamplesPerEditUnit)
    : OmekMxfEssenceTypeAudio(clip), mPerChannel(perChannel), mHasVideo(clip && clip->HasVideo()), mAes3(aes3),
      mFixedSamplesPerEditUnit(fixedSamplesPerEditUnit)
{
    // A null clip is tolerated here and counts as no channels; CreateEssenceSource is where it is
    // refused.
    const int channels = clip && clip->GetAudioChannels() > 0 ? clip->GetAudioChannels() : 0;
    // Eight channels give eight tracks of one channel each, or one track of eight. Without
    // perChannel there is one track even when the channel count is 0.
    if (perChannel) {
        mChannelsPerSource = 1;
        mTrackCount = channels;
    } else {
        mChannelsPerSource = channels;
        mTrackCount = 1;
    }
    mName = aes3 ? "AES3 audio" : "Wave PCM essence";
    mIsCbr = true;
}

bool EssenceTypeWave::CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                                          mxflib::Int32 filledSize)
{
    static const char* const kFunction = "EssenceTypeWave::CreateEssenceSource";
    if (!mpClip) {
        WAVE_ERROR(kFunction, "!mpClip");
        return false;
    }
    // Must be stored before the descriptors are built, since BuildEssenceDescriptor derives the
    // container label from it.
    mWrapping = wrapType;
    const int frequency = FrequencyOf(mpClip);
    // Rounds up to whole bytes: 16 bits take 2, 20 and 24 bits both take 3.
    const int bytes = (std::max(0, mpClip->GetAudioBits()) + 7) / 8;
    const int channels = mPerChannel ? 1 : std::max(0, mpClip->GetAudioChannels());
    mxflib::Int32 dataSize = 0;
    // A constant size per edit unit exists only if the samples divide evenly or the caller asked
    // for a fixed count; otherwise dataSize stays 0. 30000/1001 leaves a remainder, so it gives 0
    // unless mFixedSamplesPerEditUnit is set. The checks for positive values also keep the
    // division below from dividing by zero.
    if (editRate.Numerator > 0 && editRate.Denominator > 0 &&
        (mFixedSamplesPerEditUnit || editRate.Numerator % editRate.Denominator == 0)) {
        // Multiplies in 64 bits before dividing, and truncates. At 48000 Hz, 25/1 gives 1920
        // samples, so 24-bit stereo takes 3 * 2 * 1920 = 11520 bytes; 30000/1001 gives 1601 from
        // 1601.6.
        const mxflib::Int64 samples = static_cast<mxflib::Int64>(editRate.Denominator) * frequency / editRate.Numerator;
        dataSize = static_cast<mxflib::Int32>(bytes * channels * samples);
    }
    for (int i = 0; i < mTrackCount; ++i) {
        // The source is frame-wrapped when the clip has video and clip-wrapped when it has none.
        // The nothrow form turns a failed allocation into the null tested below.
        std::shared_ptr<EssenceSourceWave> source(new (std::nothrow)
                                                      EssenceSourceWave(editRate, mHasVideo ? 1 : 2, mAes3));
        if (!source) {
            WAVE_ERROR(kFunction, "new EssenceSourceWave() failed!");
            return false;
        }
        source->SetDataSize(dataSize);
        source->SetSampleRate(mxflib::Rational(frequency, 1));
        mEssenceSources.push_back(source);
    }
    // One descriptor per source, pushed in source order.
    for (int i = 0; i < mTrackCount; ++i) {
        mxflib::MDObjectPtr descriptor = BuildEssenceDescriptor(editRate, buffer, filledSize);
        if (!descriptor) {
            WAVE_ERROR(kFunction, "BuildEssenceDescriptor() failed!");
            return false;
        }
        mDescriptors.push_back(descriptor);
    }
    return true;
}

// Takes nothing from its parameters: the clip, mWrapping and the constructor's flags decide the
// result. Call it after CreateEssenceSource has set mWrapping, which starts as 1.
mxflib::MDObjectPtr EssenceTypeWave::BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8*, mxflib::Int32)
{
    static const char* const kFunction = "EssenceTypeWave::BuildEssenceDescriptor";
    if (!mpClip) {
        WAVE_ERROR(kFunction, "!mpClip");
        return mxflib::MDObjectPtr();
    }
    if (mWrapping != 1 && mWrapping != 2) {
        WAVE_ERROR(kFunction, "Unknown wrapping type");
        return mxflib::MDObjectPtr();
    }
    mxflib::MDObjectPtr descriptor = std::make_shared<mxflib::MDObject>(mAes3 ? "AES3PCMDescriptor" : "WaveAudioDescriptor");
    // An object without a type counts as a failure too, since its properties could not be resolved
    // by name.
    if (!descriptor || !descriptor->GetType()) {
        WAVE_ERROR(kFunction, "new MDObject( AES3PCMDescriptor_UL/WaveAudioDescriptor_UL ) failed!");
        return mxflib::MDObjectPtr();
    }
    if (!SetGenericDescriptorItems(descriptor))
        WAVE_ERROR(kFunction, "SetGenericDescriptorItems() failed");
    if (mUnknownDuration)
        descriptor->SetInt64("ContainerDuration", -1);
    if (!SetWaveDescriptorItems(descriptor))
        WAVE_ERROR(kFunction, "SetGenericDescriptorItems() failed");
    // WAVE gives 1 for frame and 2 for clip wrapping, AES3 gives 3 and 4. Clip-wrapped AES3
    // therefore ends its label in 06.04.00.
    const int kind = (mAes3 ? 3 : 1) + (mWrapping == 2 ? 1 : 0);
    char container[64];
    std::snprintf(container, sizeof container, "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.06.%02x.00", kind);
    descriptor->SetString("EssenceContainer", container);
    // Labels are optional, so the result is ignored: a clip without option text still gets its
    // descriptor.
    AddMCALabeling(descriptor, mpClip->GetOptions());
    if (mAes3 && !SetAES3DescriptorItems(descriptor))
        WAVE_ERROR(kFunction, "SetGenericDescriptorItems() failed");
    return descriptor;
}

// ---------------------------------------------------------------------------
// Multichannel audio labels

namespace {

const char* const kChannelAssignmentMca = "06.0e.2b.34.04.01.01.0d.04.02.02.10.04.01.00.00";

// Label keys of a property list and the sub-descriptor property each sets,
// the two mandatory ones first.
const struct {
    // Looked up in the property list; an absent key leaves its property unset without a log entry.
    // Ul and Sym are not in this table because FillGenericMCAValues handles them itself and logs
    // their absence.
    const char* key;
    const char* property;
} kMcaOptionalItems[] = {
    {"Name", "MCATagName"},           {"Ch", "MCAChannelID"},
    {"Lang", "RFC5646SpokenLanguage"}, {"Ttl", "MCATitle"},
    {"TtlVer", "MCATitleVersion"},     {"TtlSubVer", "MCATitleSubVersion"},
    {"Episode", "MCAEpisode"},         {"PartKind", "MCAPartitionKind"},
    {"PartNum", "MCAPartitionNumber"}, {"ConKind", "MCAAudioContentKind"},
    {"ElemKind", "MCAAudioElementKind"},
};

// False both for an absent key and for a value that cannot be read as text; use value only after
// true.
bool PropertyText(const OmekPropertyContainer& container, const char* key, std::string& value)
{
    int index = 0;
    return container.Find(key, &index) && container.GetProperty(index, value);
}

// Stores the id as 16 raw bytes, so id must point to at least that many.
bool SetLinkId(const mxflib::MDObjectPtr& object, const char* name, const mxflib::UInt8* id)
{
    mxflib::MDObjectPtr child = object->AddChild(name);
    return child && child->SetValue(id, 16);
}

} // namespace

// The container is touched only once the text has been split, so a failed split leaves it as it
// was.
bool EssenceTypeWave::ConvertStringToOmekContainer(OmekPropertyContainer& rPropContainer, const std::string& rProps)
{
    static const char* const kFunction = "EssenceTypeWave::ConvertStringToOmekContainer";
    std::vector<std::string> list;
    if (!OmekPropertyContainer::StringToList(list, rProps.c_str())) {
        WAVE_ERROR(kFunction, "!rPropContainer.StringToList( rProps )");
        return false;
    }
    if (!rPropContainer.SetProperties(list)) {
        WAVE_ERROR(kFunction, "!rPropContainer.SetProperties( str_list )");
        return false;
    }
    return true;
}

// Returns false only without a descriptor. A missing Ul or Sym is logged, yet the remaining values
// are still written and the label is kept.
bool EssenceTypeWave::FillGenericMCAValues(const mxflib::MDObjectPtr& pDescriptor, const mxflib::UInt8* rLinkId,
                                           const OmekPropertyContainer& rPropContainer)
{
    static const char* const kFunction = "EssenceTypeWave::FillGenericMCAValues";
    if (!pDescriptor) {
        WAVE_ERROR(kFunction, "!pDescriptor");
        return false;
    }
    std::string value;
    if (PropertyText(rPropContainer, "Ul", value))
        pDescriptor->SetString("MCALabelDictionaryID", value);
    else
        WAVE_ERROR(kFunction, "Mandatory item MCALabelDictionaryID missing");
    SetLinkId(pDescriptor, "MCALinkID", rLinkId);
    if (PropertyText(rPropContainer, "Sym", value))
        pDescriptor->SetString("MCATagSymbol", value);
    else
        WAVE_ERROR(kFunction, "Mandatory item MCATagSymbol_UL missing");
    for (const auto& item : kMcaOptionalItems)
        if (PropertyText(rPropContainer, item.key, value))
            pDescriptor->SetString(item.property, value);
    return true;
}

// rLinkId must have room for 16 bytes. The caller keeps the id, which is how the channels later
// refer to their group.
mxflib::MDObjectPtr EssenceTypeWave::CreateMCADescriptor(const char* className, mxflib::UInt8* rLinkId,
                                                         const OmekPropertyContainer& rPropContainer)
{
    static const char* const kFunction = "EssenceTypeWave::CreateMCADescriptor";
    mxflib::MDObjectPtr p_channel_subdescriptor = std::make_shared<mxflib::MDObject>(className);
    if (!p_channel_subdescriptor || !p_channel_subdescriptor->GetType()) {
        WAVE_ERROR(kFunction, "!p_channel_subdescriptor");
        return mxflib::MDObjectPtr();
    }
    // The id has to exist before FillGenericMCAValues copies it into the descriptor.
    mxflib::MakeUUID(rLinkId);
    if (!FillGenericMCAValues(p_channel_subdescriptor, rLinkId, rPropContainer)) {
        WAVE_ERROR(kFunction, "!FillGenericMCAValues( p_channel_subdescriptor, rLinkId, rPropContainer )");
        return mxflib::MDObjectPtr();
    }
    return p_channel_subdescriptor;
}

bool EssenceTypeWave::AddMCALabeling(const mxflib::MDObjectPtr& pDescriptor, const char* pOption)
{
    static const char* const kFunction = "EssenceTypeWave::AddMCALabeling";
    if (!pDescriptor || !pOption) {
        WAVE_ERROR(kFunction, "!pDescriptor || !pOption ");
        return false;
    }
    char value[2048];

    // The soundfield group and the channels that belong to it.
    mxflib::MDObjectPtr group;
    mxflib::UInt8 groupLinkId[16] = {};
    std::vector<int> members;
    // The group is read before the channels because each member needs its link id, but it is
    // attached after them. If its text cannot be parsed, group stays empty and the channels are
    // written without a link.
    if (OmekOption("MCAGroup00", value, sizeof value, pOption)) {
        OmekPropertyContainer prop_container;
        if (!ConvertStringToOmekContainer(prop_container, value)) {
            WAVE_ERROR(kFunction, "!ConvertToOmekContainer( prop_container, prop )");
        } else {
            // Member keys run from Ch00 without gaps: with Ch00, Ch01 and Ch03 present, only the
            // first two are read. Their values are the numbers of the MCAChNN options below.
            for (int i = 0; i < 100; ++i) {
                char key[8];
                std::snprintf(key, sizeof key, "Ch%02d", i);
                int index = 0;
                std::int32_t channel = 0;
                if (!prop_container.Find(key, &index) || !prop_container.GetProperty(index, &channel))
                    break;
                members.push_back(channel);
            }
            group = CreateMCADescriptor("SoundfieldGroupLabelSubDescriptor", groupLinkId, prop_container);
        }
    }

    bool channelWritten = false;
    // Reading ends at the first absent number, so MCACh03 is not reached when MCACh02 is missing.
    // An entry that is present but fails is skipped, and the next one is tried.
    for (int i = 0; i < 100; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "MCACh%02d", i);
        if (!OmekOption(key, value, sizeof value, pOption))
            break;
        OmekPropertyContainer prop_container;
        if (!ConvertStringToOmekContainer(prop_container, value)) {
            WAVE_ERROR(kFunction, "!ConvertToOmekContainer( prop_container, prop )");
            continue;
        }
        mxflib::UInt8 linkId[16] = {};
        mxflib::MDObjectPtr p_channel_subdescriptor =
            CreateMCADescriptor("AudioChannelLabelSubDescriptor", linkId, prop_container);
        if (!p_channel_subdescriptor) {
            WAVE_ERROR(kFunction, "!CreateMCADescriptor()");
            continue;
        }
        // With members 0 and 1, MCACh00 and MCACh01 receive the group's id and MCACh02 gets no
        // link.
        if (group && std::find(members.begin(), members.end(), i) != members.end())
            SetLinkId(p_channel_subdescriptor, "SoundfieldGroupLinkID", groupLinkId);
        mxflib::MDObjectPtr subDescriptors = pDescriptor->AddChild("SubDescriptors");
        if (!subDescriptors || !subDescriptors->AddRef(p_channel_subdescriptor)) {
            WAVE_ERROR(kFunction, "!pDescriptor->AddRef( SubDescriptors_UL, p_channel_subdescriptor )");
            continue;
        }
        channelWritten = true;
    }
    // Needs the switch and at least one attached channel label; a group alone does not count.
    if (mWriteChannelAssignment && channelWritten)
        pDescriptor->SetString("ChannelAssignment", kChannelAssignmentMca);
    if (group) {
        mxflib::MDObjectPtr subDescriptors = pDescriptor->AddChild("SubDescriptors");
        if (!subDescriptors || !subDescriptors->AddRef(group))
            WAVE_ERROR(kFunction, "!pDescriptor->AddRef( SubDescriptors_UL, p_channel_subdescriptor )");
    }
    return true;
}

// ---------------------------------------------------------------------------
// D10 sound element

EssenceTypeD10Audio::EssenceTypeD10Audio(OmekIo* clip)
    : OmekMxfEssenceTypeAudio(clip), mFrameRate(clip ? clip->GetFrameRate() : 0)
{
    mName = "D10 audio essence";
    mIsCbr = true;
}

bool EssenceTypeD10Audio::CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                                              mxflib::Int32 filledSize)
{
    static const char* const kFunction = "EssenceTypeD10Audio::CreateEssenceSource";
    if (!mpClip) {
        WAVE_ERROR(kFunction, "!mpClip");
        return false;
    }
    mWrapping = wrapType;
    // One element carries all channels, so there is one source whatever the channel count.
    mTrackCount = 1;
    std::shared_ptr<EssenceSourceD10Audio> source(new (std::nothrow) EssenceSourceD10Audio(editRate));
    if (!source) {
        WAVE_ERROR(kFunction, "new EssenceSourceD10Audio( editRate ) failed!");
        return false;
    }
    // The size comes from the caller's filled buffer, unlike EssenceTypeWave, which computes it
    // from rate and format.
    source->SetDataSize(filledSize);
    source->SetSampleRate(mxflib::Rational(FrequencyOf(mpClip), 1));
    mEssenceSources.push_back(source);
    mxflib::MDObjectPtr descriptor = BuildEssenceDescriptor(editRate, buffer, filledSize);
    if (!descriptor) {
        WAVE_ERROR(kFunction, "BuildEssenceDescriptor() failed!");
        return false;
    }
    mDescriptors.push_back(descriptor);
    return true;
}

mxflib::MDObjectPtr EssenceTypeD10Audio::BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8*, mxflib::Int32)
{
    static const char* const kFunction = "EssenceTypeD10Audio::BuildEssenceDescriptor";
    if (!mpClip) {
        WAVE_ERROR(kFunction, "!mpClip");
        return mxflib::MDObjectPtr();
    }
    mxflib::MDObjectPtr descriptor = std::make_shared<mxflib::MDObject>("GenericSoundEssenceDescriptor");
    if (!descriptor || !descriptor->GetType()) {
        WAVE_ERROR(kFunction, "new MDObject( GenericSoundEssenceDescriptor_UL ) failed!");
        return mxflib::MDObjectPtr();
    }
    if (!SetGenericDescriptorItems(descriptor))
        WAVE_ERROR(kFunction, "SetGenericDescriptorItems() failed");
    int code;
    // The pixel type picks the odd code of a pair, and the frame rate step below may move it to
    // the even one. Any other type is refused, which makes CreateEssenceSource fail as well.
    switch (mpClip->GetPixel()) {
    case 122: code = 1; break;
    case 123: code = 3; break;
    case 124: code = 5; break;
    default:
        WAVE_ERROR(kFunction, "Unsupported pixel type");
        return mxflib::MDObjectPtr();
    }
    // Only exactly 25 keeps the odd code. Pixel type 123 gives 3 at 25 and 4 at 29.97, so the
    // label ends in 01.03.01 or 01.04.01.
    if (mFrameRate != 25.0)
        ++code;
    char container[64];
    std::snprintf(container, sizeof container, "06.0e.2b.34.04.01.01.01.0d.01.03.01.02.01.%02x.01", code);
    // Must come after SetGenericDescriptorItems, which also sets SampleRate; here the property has
    // to hold the frame rate, such as 25/1.
    descriptor->SetString("SampleRate", RateToText(mFrameRate));
    descriptor->SetString("EssenceContainer", container);
    return descriptor;
}

// ---------------------------------------------------------------------------
// AAC in stereo pairs

EssenceTypeAAC::EssenceTypeAAC(OmekIo* clip, int bitRate) : OmekMxfEssenceTypeAudio(clip), mBitRate(bitRate)
{
    mChannelsPerSource = 2;
    mName = "AAC audio essence";
    mIsCbr = false;
}

bool EssenceTypeAAC::CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                                         mxflib::Int32 filledSize)
{
    static const char* const kFunction = "EssenceTypeAAC::CreateEssenceSource";
    // The container label written by BuildEssenceDescriptor is a constant, so only the frame
    // wrapping value 1 is accepted.
    if (wrapType != 1) {
        WAVE_ERROR(kFunction, "wrappingType != WrappingOption::Frame");
        return false;
    }
    if (!mpClip) {
        WAVE_ERROR(kFunction, "!mpClip");
        return false;
    }
    // Whole pairs only: 6 channels give 3 tracks and 5 give 2. Below 2 channels no track is made
    // and the call still returns true.
    mTrackCount = std::max(0, mpClip->GetAudioChannels()) / 2;
    for (int i = 0; i < mTrackCount; ++i) {
        std::shared_ptr<EssenceSourceAAC> source(new (std::nothrow) EssenceSourceAAC(editRate));
        if (!source) {
            WAVE_ERROR(kFunction, "new EssenceSourceAAC() failed!");
            return false;
        }
        source->SetSampleRate(mxflib::Rational(FrequencyOf(mpClip), 1));
        mEssenceSources.push_back(source);
    }
    for (int i = 0; i < mTrackCount; ++i) {
        mxflib::MDObjectPtr descriptor = BuildEssenceDescriptor(editRate, buffer, filledSize);
        if (!descriptor) {
            WAVE_ERROR(kFunction, "BuildEssenceDescriptor() failed!");
            return false;
        }
        mDescriptors.push_back(descriptor);
    }
    return true;
}

mxflib::MDObjectPtr EssenceTypeAAC::BuildEssenceDescriptor(mxflib::Rational, const mxflib::UInt8*, mxflib::Int32)
{
    static const char* const kFunction = "EssenceTypeAAC::BuildEssenceDescriptor";
    mxflib::MDObjectPtr descriptor = std::make_shared<mxflib::MDObject>("MPEGAudioDescriptor");
    if (!descriptor || !descriptor->GetType()) {
        WAVE_ERROR(kFunction, "new MDObject( MPEGAudioDescriptor_UL ) failed!");
        return mxflib::MDObjectPtr();
    }
    if (!SetGenericDescriptorItems(descriptor))
        WAVE_ERROR(kFunction, "SetGenericDescriptorItems() failed");
    descriptor->SetString("EssenceContainer", kAacContainer);
    // Written here regardless of the compression switch, and after the generic items so that this
    // value is the one that stands.
    descriptor->SetString("SoundEssenceCompression", kAacCompression);
    // Clamped before the cast, since a negative rate would otherwise turn into a huge unsigned
    // number.
    descriptor->SetUInt(mxflib::UL(kAacBitRateUl), static_cast<mxflib::UInt32>(std::max(0, mBitRate)));
    return descriptor;
}

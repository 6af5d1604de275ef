/*
 * Boils the parsed header metadata behind a Preface down to plain facts about the file: essence
 * kind, rates, picture size, timecode and duration. The factory makes a MasterMetadata and runs
 * Build once; the getters then only return stored values. Build reads the tracks of the material
 * package first and the essence descriptors of the other packages second, and the order matters
 * because the descriptors' rate and length only fill in what the tracks left open. Absent objects
 * and properties travel as null pointers through the small helpers and end as zeros or defaults,
 * not as errors.
 */
#include "platform/sdk/smdk/Metadata.h"

#include "platform/qemlog/OmekLog.h"

#include <string>
#include <vector>

#define SMDK_METADATA_SOURCE "vrel/omek/omek_mxf_smdk: "

namespace smdk {

namespace {

using mxflib::MDObjectPtr;

// Used unchanged for one kind and with bytes 13 to 15 replaced for another, so those two labels
// agree up to byte 12 and byte 13 tells them apart.
const ElementKey kLabelBase = { 0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A,
                                0x04, 0x01, 0x02, 0x02, 0x01, 0x20, 0x01, 0x00 };

MDObjectPtr Prop(const MDObjectPtr& object, const char* name)
{
    return object ? object->Child(std::string(name)) : MDObjectPtr();
}

MDObjectPtr Linked(const MDObjectPtr& object, const char* name)
{
    MDObjectPtr p = Prop(object, name);
    return p ? p->GetLink() : MDObjectPtr();
}

// Leaves 0/0 when the property is absent, so a zero numerator means an unknown rate; test it
// before dividing.
SMDKRational RationalOf(const MDObjectPtr& object, const char* name)
{
    SMDKRational r;
    MDObjectPtr p = Prop(object, name);
    if (p) {
        r.numerator = p->GetInt("Numerator");
        r.denominator = p->GetInt("Denominator");
    }
    return r;
}

// Copies only when the property holds at least 16 bytes; on false, out is untouched and must not
// be read.
bool LabelBytes(const MDObjectPtr& object, const char* name, std::uint8_t out[16])
{
    MDObjectPtr p = Prop(object, name);
    if (!p || p->GetData().Size < 16 || !p->GetData().Data)
        return false;
    for (int i = 0; i < 16; ++i)
        out[i] = p->GetData().Data[i];
    return true;
}

// Compares bytes 0 to count - 1 without the version byte: count 14 leaves bytes 14 and 15 free,
// count 13 leaves byte 13 to the caller as well.
bool Matches(const std::uint8_t* label, const std::uint8_t* prefix, int count)
{
    for (int i = 0; i < count; ++i)
        if (i != 7 && label[i] != prefix[i])
            return false;
    return true;
}

class MasterMetadata : public SMDKMasterMetadata {
public:
    explicit MasterMetadata(const std::shared_ptr<Preface>& preface) : mPreface(preface) {}

    bool Build();

    int getEssenceKind() const override { return mKind; }
    SMDKRational getEditRate() const override { return mEditRate; }
    std::pair<std::uint32_t, std::uint32_t> getStoredSize() const override { return {mWidth, mHeight}; }
    bool isProgressive() const override { return mProgressive; }
    bool isRgb() const override { return mRgb; }
    std::uint16_t getRawBitstreamCode() const override { return mRawCode; }
    std::uint32_t getAudioChannelCount() const override { return mChannels; }
    std::uint32_t getAudioBits() const override { return mBits; }
    SMDKRational getAudioSampleRate(int track) const override
    {
        // track counts sound descriptors in the order Build met them, not channels; an index
        // outside the list gives 0/0.
        return track >= 0 && track < static_cast<int>(mSampleRates.size()) ? mSampleRates[track] : SMDKRational();
    }
    bool isDropFrame() const override { return mDropFrame; }
    std::int64_t getStartTimecode() const override { return mStartTimecode; }
    std::int64_t getDuration() const override { return mDuration; }

private:
    void TakePicture(const MDObjectPtr& descriptor);
    void TakeSound(const MDObjectPtr& descriptor);

    std::shared_ptr<Preface> mPreface;
    int mKind = EssenceKindNoPicture;
    SMDKRational mEditRate;
    std::uint32_t mWidth = 0;
    std::uint32_t mHeight = 0;
    bool mProgressive = true;
    bool mRgb = false;
    std::uint16_t mRawCode = 0;
    std::uint32_t mChannels = 0;
    std::uint32_t mBits = 0;
    std::vector<SMDKRational> mSampleRates;
    bool mDropFrame = false;
    std::int64_t mStartTimecode = 0;
    std::int64_t mDuration = 0;
    bool mPictureSeen = false;
    std::int64_t mContainerDuration = 0;
};

void MasterMetadata::TakePicture(const MDObjectPtr& descriptor)
{
    if (mPictureSeen)
        return;
    mPictureSeen = true;
    mWidth = descriptor->GetUInt(std::string("StoredWidth"));
    mHeight = descriptor->GetUInt(std::string("StoredHeight"));
    const int layout = static_cast<int>(descriptor->GetUInt(std::string("FrameLayout"), 0));
    // FrameLayout 0 is a full frame and 4 a segmented frame, both progressive; the default of 0
    // makes a descriptor without the property progressive too.
    mProgressive = layout == 0 || layout == 4;
    mRgb = descriptor->IsA("RGBAEssenceDescriptor");
    // Build has already tried the material package's tracks, so the descriptor's rate is only a
    // fallback.
    if (mEditRate.numerator == 0)
        mEditRate = RationalOf(descriptor, "SampleRate");
    mContainerDuration = descriptor->GetInt64(std::string("ContainerDuration"), 0);
    std::uint8_t label[16];
    // Set before the label is looked at, so that a picture with an absent or short label counts as
    // unknown, not as no picture.
    mKind = EssenceKindUnknown;
    if (!LabelBytes(descriptor, "PictureEssenceCoding", label))
        return;
    const ElementKey sr = HdcamSrCodingLabel();
    const ElementKey raw = SonyRawCodingLabel(0);
    const ElementKey xavc = XavcCodingLabel();
    if (Matches(label, sr.data(), 14)) {
        mKind = EssenceKindHdcamSr;
    } else if (Matches(label, raw.data(), 14)) {
        mKind = EssenceKindSonyRaw;
        mRawCode = static_cast<std::uint16_t>(label[14] << 8 | label[15]);
    } else if (Matches(label, xavc.data(), 13) && (label[13] == 0x31 || label[13] == 0x32)) {
        mKind = EssenceKindXavc;
    }
}

void MasterMetadata::TakeSound(const MDObjectPtr& descriptor)
{
    // A descriptor without ChannelCount counts as one channel; the counts add up, so four mono
    // descriptors give 4.
    const std::uint32_t channels = descriptor->GetUInt(std::string("ChannelCount"), 1);
    mChannels += channels;
    if (mBits == 0)
        mBits = descriptor->GetUInt(std::string("QuantizationBits"));
    mSampleRates.push_back(RationalOf(descriptor, "AudioSamplingRate"));
    // Sound gives the length only while no picture descriptor was met; a picture that comes later
    // overwrites it.
    if (mContainerDuration == 0 && !mPictureSeen)
        mContainerDuration = descriptor->GetInt64(std::string("ContainerDuration"), 0);
}

bool MasterMetadata::Build()
{
    // The conditional yields a copy of the pointer, and binding it to the const reference keeps
    // that copy alive to the end of Build.
    const mxflib::MetadataPtr& metadata = mPreface ? mPreface->metadata() : mxflib::MetadataPtr();
    if (!metadata)
        return false;
    mxflib::PackagePtr material;
    std::vector<MDObjectPtr> descriptors;
    for (const mxflib::PackagePtr& package : metadata->Packages) {
        if (!package)
            continue;
        if (package->IsA("MaterialPackage")) {
            if (!material)
                material = package;
            continue;
        }
        MDObjectPtr descriptor = Linked(package->Object, "Descriptor");
        if (!descriptor)
            continue;
        // A file with several essence streams can have one descriptor that lists the others; it is
        // replaced by the descriptors it links to, and links that do not resolve are dropped.
        if (descriptor->IsA("MultipleDescriptor")) {
            MDObjectPtr subs = Prop(descriptor, "FileDescriptors");
            if (subs)
                for (auto& child : *subs)
                    if (child.second && child.second->GetLink())
                        descriptors.push_back(child.second->GetLink());
        } else {
            descriptors.push_back(descriptor);
        }
    }
    if (!material && descriptors.empty())
        return false;
    // Tracks of the material package: edit rate and duration of the picture
    // (else the first essence) track, the start timecode.
    std::int64_t duration = -1;
    bool pictureTrack = false;
    if (material) {
        for (const mxflib::TrackPtr& track : material->Tracks) {
            if (!track)
                continue;
            const mxflib::TrackType type = track->GetType();
            if (type == mxflib::TrackTypeTimecode) {
                for (const mxflib::ComponentPtr& c : track->Components) {
                    if (c && c->IsA("TimecodeComponent")) {
                        mStartTimecode = c->Object->GetInt64(std::string("StartTimecode"));
                        mDropFrame = c->Object->GetUInt(std::string("DropFrame")) != 0;
                        break;
                    }
                }
                continue;
            }
            const bool picture = type == mxflib::TrackTypePictureEssence || type == mxflib::TrackTypeAvidPicture;
            const bool sound = type == mxflib::TrackTypeSoundEssence || type == mxflib::TrackTypeAvidSound;
            if (!picture && !sound)
                continue;
            // A picture track beats a sound track wherever it stands: with sound at 48000/1 first
            // and picture at 25/1 second, the rate ends as 25/1 and later essence tracks are
            // skipped.
            if (pictureTrack || (!picture && mEditRate.numerator != 0))
                continue;
            pictureTrack = picture;
            mEditRate = RationalOf(track->Object, "EditRate");
            MDObjectPtr sequence = track->GetSequence();
            MDObjectPtr length = sequence ? sequence->Child(std::string("ComponentLength")) : MDObjectPtr();
            // A distinguished value marks a length that is not known and must not be taken as a
            // number.
            duration = length && !length->IsDValue() ? length->GetInt64(-1) : -1;
        }
    }
    for (const MDObjectPtr& descriptor : descriptors) {
        if (descriptor->IsA("GenericPictureEssenceDescriptor"))
            TakePicture(descriptor);
        else if (descriptor->IsA("GenericSoundEssenceDescriptor"))
            TakeSound(descriptor);
    }
    // A track length of -1 or 0 is unusable, so the descriptor's length steps in, which may itself
    // be 0.
    mDuration = duration > 0 ? duration : mContainerDuration;
    return true;
}

}  // namespace

ElementKey HdcamSrCodingLabel()
{
    return kLabelBase;
}

ElementKey SonyRawCodingLabel(std::uint16_t code)
{
    return { 0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x0E, 0x06, 0x04, 0x01, 0x02, 0x04,
             static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF) };
}

ElementKey XavcCodingLabel()
{
    ElementKey k = kLabelBase;
    k[13] = 0x31;
    k[14] = 0x30;
    k[15] = 0x01;
    return k;
}

std::shared_ptr<SMDKMasterMetadata> createSMDKMasterMetadata(const std::shared_ptr<Preface>& preface)
{
    auto master = std::make_shared<MasterMetadata>(preface);
    if (!master->Build()) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          SMDK_METADATA_SOURCE "createSMDKMasterMetadata - the Preface has no packages");
        return nullptr;
    }
    return master;
}

}  // namespace smdk

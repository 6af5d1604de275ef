/*
 * Builds, closes and reads back the MXFLib source package that describes a file's essence. When
 * writing, the package's GenerateMxflibObjects creates the MXFLib package and joins the track
 * descriptors, while each track's Generate makes its own MXFLib track. FinalizeMxflibObjects must
 * run after the essence is written, because track lengths come from the essence sources'
 * positions. When reading, the Add...EssenceTrack methods make tracks without source or
 * descriptor, and Parse then hands them their descriptors. The descriptor objects are shared
 * state: tracks and package both change them through the same pointers. Failures are mostly logged
 * under the method's name and returned as false.
 */
#include "libqemmxf/MxfFilePackage.h"

#include "libqemmxf/MxfEssenceSource.h"
#include "libqemmxf/MxfLog.h"
#include "libqemmxf/MxfMetadata.h"
#include "libqemmxf/MxfTimecodeTrack.h"
#include "platform/mxflib/ULMap.h"

#include <algorithm>
#include <new>
#include <typeindex>

namespace QemMxf {

namespace {

constexpr const char* kSource = "vrel/libqemmxf/mxf_file_package";

// Chooses which MXFLib call Generate makes. It travels as a plain int because the header declares
// the parameter so and this enum is local to the source file.
enum Kind { Picture, Sound, Data };

} // namespace

// ---------------------------------------------------------------------------
// MxfFpSourceClip

bool MxfFpSourceClip::FinalizeMxflibObjects()
{
    // The length can only be stored in an existing MXFLib component, so a clip that has none fails
    // here.
    if (!mpMxflibComponent) {
        QEMMXF_ERROR("QemMxf::MxfFpSourceClip::FinalizeMxflibObjects", "!mpMxflibSourceClip");
        return false;
    }
    // For a track with an essence source, mLength was set just before by
    // MxfFpTrack::FinalizeMxflibObjects. A parsed clip writes back the length it holds.
    mpMxflibComponent->SetDuration(mLength);
    return true;
}

// ---------------------------------------------------------------------------
// MxfFpTrack

MxfFpTrack::MxfFpTrack(const std::string& name, const mxflib::EssenceSourcePtr& source,
                       const mxflib::MDObjectPtr& descriptor)
    : MxfTimeTrack(name), mpEssenceSource(source), mpDescriptor(descriptor)
{
    // The writing form starts with one source clip, so component 0 is there when finalizing sets
    // its length. The parse form adds none, or the clips read from the file would come after an
    // empty one.
    AddComponent(std::unique_ptr<MxfComponent>(new MxfFpSourceClip()));
}

// Source and descriptor stay null in this form. The null source is what tells
// FinalizeMxflibObjects to leave the clip length alone.
MxfFpTrack::MxfFpTrack(const std::string& name, MxfParseForm) : MxfTimeTrack(name) {}

MxfFpTrack::~MxfFpTrack() = default;

MxfEssenceSource* MxfFpTrack::GetMxfEssenceSource() const
{
    // A track without any source gives null too, since dynamic_cast passes a null pointer through.
    return dynamic_cast<MxfEssenceSource*>(mpEssenceSource.get());
}

// Creates the MXFLib track in the given package, runs the base class step on it and finally
// attaches the locator. The package must therefore have generated its own MXFLib object before any
// of its tracks gets here.
bool MxfFpTrack::Generate(MxfPackage* pPackage, const MxfParameterSet& rParameterSet, mxflib::Rational defaultRate,
                          int kind)
{
    static const char* const kFunction = "QemMxf::MxfFpTrack::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!pPackage || !pPackage->GetMxflibPackage()) {
            QEMMXF_ERROR(kFunction, "!pPackage || !pPackage->GetMxflibPackage()");
            return false;
        }
        // A rate set on the track beforehand wins; the default fills in only an unset one. With a
        // default of 25/1, an unset track gets 25/1 and a track already at 50/1 keeps 50/1.
        if (IsUnset(mEditRate))
            mEditRate = defaultRate;
        const mxflib::PackagePtr& package = pPackage->GetMxflibPackage();
        switch (kind) {
        case Picture:
            mpMxflibTrack = package->AddPictureTrack(mTrackNumber, mEditRate, "Picture Track", 0);
            break;
        case Sound:
            mpMxflibTrack = package->AddSoundTrack(mTrackNumber, mEditRate, "Sound Track", 0);
            break;
        default:
            mpMxflibTrack = package->AddDataTrack(mTrackNumber, mEditRate, "Data Track", 0);
            break;
        }
        if (!mpMxflibTrack) {
            QEMMXF_ERROR(kFunction, kind == Picture ? "pPackage->GetMxflibPackage()->AddPictureTrack() failed"
                                    : kind == Sound ? "pPackage->GetMxflibPackage()->AddSoundTrack() failed"
                                                    : "pPackage->GetMxflibPackage()->AddDataTrack() failed");
            return false;
        }
        if (!MxfTrack::GenerateMxflibObjects(pPackage, rParameterSet)) {
            QEMMXF_ERROR(kFunction, "MxfTrack::GenerateMxflibObjects() failed");
            return false;
        }
        // A locator is written only for a track with a URL. Its outcome does not change the result
        // of Generate, as AddLocatorToDescriptor returns nothing.
        if (!mLocatorUrl.empty())
            AddLocatorToDescriptor();
        return true;
    });
}

// Works from the inside out: the locator gets its URL, the batch gets a reference to the locator,
// and the descriptor gets the batch last. A failure on the way thus leaves the descriptor as it
// was.
void MxfFpTrack::AddLocatorToDescriptor()
{
    static const char* const kFunction = "QemMxf::MxfFpTrack::AddLocatorToDescriptor";
    Guarded(kSource, kFunction, [&] {
        if (!mpDescriptor) {
            QEMMXF_ERROR(kFunction, "!mpDescriptor");
            return false;
        }
        mxflib::MDObjectPtr locator(new (std::nothrow) mxflib::MDObject(mxflib::NetworkLocator_UL));
        // An object that was allocated but has no dictionary type is treated like a failed
        // allocation, because properties are set by type.
        if (!locator || !locator->GetType()) {
            QEMMXF_ERROR(kFunction, "new mxflib::MDObject( NetworkLocator_UL ) failed");
            return false;
        }
        locator->SetString(mxflib::URLString_UL, mLocatorUrl);
        mxflib::MDObjectPtr locators(new (std::nothrow) mxflib::MDObject(mxflib::Locators_UL));
        if (!locators || !locators->GetType()) {
            QEMMXF_ERROR(kFunction, "new mxflib::MDObject( Locators_UL ) failed");
            return false;
        }
        if (!locators->AddRef(locator)) {
            QEMMXF_ERROR(kFunction, "!p_locators->AddRef( p_locator )");
            return false;
        }
        return mpDescriptor->AddChild(locators);
    });
}

bool MxfFpTrack::ArrangeMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfFpTrack::ArrangeMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!MxfTrack::ArrangeMxflibObjects()) {
            QEMMXF_ERROR(kFunction, "MxfTrack::ArrangeMxflibObjects() failed");
            return false;
        }
        // Parse uses this ID to give each sub-descriptor back to its track, so it has to equal the
        // track's ID. It is written after the base step, and a track without a descriptor simply
        // skips it.
        if (mpDescriptor)
            mpDescriptor->SetUInt(mxflib::LinkedTrackID_UL, mTrackId);
        return true;
    });
}

// Sets the clip length and, where present, the descriptor's duration from what the source has
// delivered, then closes the clip. The package calls this for its tracks before it reads their
// lengths.
bool MxfFpTrack::FinalizeMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfFpTrack::FinalizeMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        MxfFpSourceClip* clip = GetComponent<MxfFpSourceClip>(0);
        // With its essence source the track's length is what the source
        // delivered; a parsed track keeps the lengths it was read with.
        if (mpEssenceSource) {
            mxflib::Int64 delivered = mpEssenceSource->GetCurrentPosition();
            const mxflib::Rational sourceRate = mpEssenceSource->GetEditRate();
            // The position counts units of the source's rate, but clip and descriptor count in the
            // track's. A source at 48000/1 that stands at 96000 covers two seconds, which is 50
            // units on a track at 25/1.
            if (sourceRate != mEditRate)
                delivered = ConvertEditUnits(delivered, sourceRate, mEditRate);
            if (clip)
                clip->SetLength(delivered);
            // The duration is updated only where the descriptor already carries the property; one
            // without it does not gain it here.
            if (DescriptorHas(mxflib::ContainerDuration_UL))
                mpDescriptor->SetInt64(mxflib::ContainerDuration_UL, delivered);
        }
        // A track without a clip is logged but does not stop the package from closing. Its length
        // then counts as 0 in GetComponentLength.
        if (!clip) {
            QEMMXF_ERROR(kFunction, "!p_source_clip");
            return true;
        }
        if (!clip->FinalizeMxflibObjects()) {
            QEMMXF_ERROR(kFunction, "p_source_clip->FinalizeMxflibObjects() failed");
            return false;
        }
        return true;
    });
}

mxflib::Int64 MxfFpTrack::GetComponentLength()
{
    MxfFpSourceClip* clip = GetComponent<MxfFpSourceClip>(0);
    if (!clip) {
        QEMMXF_ERROR("QemMxf::MxfFpTrack::GetComponentLength", "!p_source_clip");
        return 0;
    }
    return clip->GetLength();
}

bool MxfFpTrack::AddSourceClip(const mxflib::ComponentPtr& pComponent)
{
    std::unique_ptr<MxfFpSourceClip> clip(new (std::nothrow) MxfFpSourceClip());
    if (!clip) {
        QEMMXF_ERROR("QemMxf::MxfFpTrack::AddSourceClip", "new MxfFpSourceClip() failed");
        return false;
    }
    // The move below empties the unique_ptr, so the raw pointer is kept to parse the clip
    // afterwards. The track owns the clip from then on, whatever Parse returns.
    MxfFpSourceClip* added = clip.get();
    AddComponent(std::move(clip));
    return added->Parse(pComponent);
}

mxflib::ULPtr MxfFpTrack::GetEssenceContainerUl()
{
    static const char* const kFunction = "QemMxf::MxfFpTrack::GetEssenceContainerUl";
    if (!mpDescriptor) {
        QEMMXF_ERROR(kFunction, "!mpDescriptor");
        return mxflib::ULPtr();
    }
    mxflib::MDObjectPtr container = mpDescriptor->Child(mxflib::EssenceContainer_UL);
    // The UL is built from a bare data pointer with no length, so the size must be checked first:
    // a value shorter than 16 bytes would be read past its end.
    if (!container || container->GetData().Size != 16) {
        QEMMXF_ERROR(kFunction, "!essence_container || essence_container->GetData().Size != 16");
        return mxflib::ULPtr();
    }
    mxflib::ULPtr label(new (std::nothrow) mxflib::UL(container->GetData().Data));
    if (!label)
        QEMMXF_ERROR(kFunction, "new UL() failed");
    return label;
}

// Without a descriptor the answer is false, so callers can go on to use mpDescriptor after a true
// result without testing it again.
bool MxfFpTrack::DescriptorHas(const mxflib::UL& property)
{
    if (!mpDescriptor) {
        QEMMXF_ERROR("QemMxf::MxfFpTrack::DescriptorHas", "!mpDescriptor");
        return false;
    }
    return static_cast<bool>(mpDescriptor->Child(property));
}

MxfFpPictureEssenceTrack::MxfFpPictureEssenceTrack(const mxflib::EssenceSourcePtr& source,
                                                   const mxflib::MDObjectPtr& descriptor)
    : MxfFpTrack("FP Picture track", source, descriptor)
{
}
MxfFpPictureEssenceTrack::MxfFpPictureEssenceTrack(MxfParseForm form) : MxfFpTrack("FP Picture track (coarse)", form)
{
}
bool MxfFpPictureEssenceTrack::GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet)
{
    return Generate(pPackage, rParameterSet, rParameterSet.mEditRate, Picture);
}

MxfFpSoundEssenceTrack::MxfFpSoundEssenceTrack(const mxflib::EssenceSourcePtr& source,
                                               const mxflib::MDObjectPtr& descriptor)
    : MxfFpTrack("FP Sound track", source, descriptor)
{
}
MxfFpSoundEssenceTrack::MxfFpSoundEssenceTrack(MxfParseForm form) : MxfFpTrack("FP Sound track (coarse)", form) {}
bool MxfFpSoundEssenceTrack::GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet)
{
    // Sound takes its default from mSoundEditRate, whereas picture and data take mEditRate. The
    // two can differ within one file, and the package compares the resulting rates when it
    // finalizes.
    return Generate(pPackage, rParameterSet, rParameterSet.mSoundEditRate, Sound);
}

MxfFpDataEssenceTrack::MxfFpDataEssenceTrack(const mxflib::EssenceSourcePtr& source,
                                             const mxflib::MDObjectPtr& descriptor)
    : MxfFpTrack("FP Data track", source, descriptor)
{
}
MxfFpDataEssenceTrack::MxfFpDataEssenceTrack(MxfParseForm form) : MxfFpTrack("FP Data track (coarse)", form) {}
bool MxfFpDataEssenceTrack::GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet)
{
    return Generate(pPackage, rParameterSet, rParameterSet.mEditRate, Data);
}

// ---------------------------------------------------------------------------
// MxfFilePackage

MxfFilePackage::MxfFilePackage()
{
    mName.clear();
    // The concrete classes have to be listed one by one: the typeid of a picture track is not that
    // of its base MxfFpTrack. A new kind of track needs its own entry here.
    mTracks.SetClassOrder({typeid(MxfTimecodeTrack), typeid(MxfFpPictureEssenceTrack),
                           typeid(MxfFpSoundEssenceTrack), typeid(MxfFpDataEssenceTrack)});
}

MxfFilePackage::~MxfFilePackage() = default;

// Tracks that have no MXFLib track yet are passed over, so a search before Generate or Parse finds
// nothing. With duplicate IDs the first track wins.
MxfFpTrack* MxfFilePackage::GetFpTrackById(mxflib::UInt32 trackId) const
{
    // The TrackID of a track with its MXFLib track: read from the file when
    // parsed, taken over from MXFLib at Generate.
    for (MxfFpTrack* track : GetTracks<MxfFpTrack>())
        if (track->GetMxflibTrack() && track->GetWantedTrackId() == trackId)
            return track;
    return nullptr;
}

// One track with a URL is enough to make the whole package count as external:
// GenerateMxflibObjects then adds no essence container data for it.
bool MxfFilePackage::HasLocatorUrl() const
{
    for (MxfFpTrack* track : GetTracks<MxfFpTrack>())
        if (!track->GetLocatorUrl().empty())
            return true;
    return false;
}

// Creates the source package, has the base class do its part and then attaches the descriptor:
// directly for one FP track, joined under a MultipleDescriptor for several. With no FP track, no
// descriptor is attached.
bool MxfFilePackage::GenerateMxflibObjects(MxfMetadata* pMetadata, const MxfParameterSet& rParameterSet)
{
    static const char* const kFunction = "QemMxf::MxfFilePackage::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!pMetadata) {
            QEMMXF_ERROR(kFunction, "!pMetadata");
            return false;
        }
        const mxflib::MetadataPtr& metadata = pMetadata->GetMxflibMetadata();
        if (!metadata) {
            QEMMXF_ERROR(kFunction, "!p_mxflib_metadata");
            return false;
        }
        // A UMID set earlier is kept. It must exist by now, because the package and the essence
        // container data below are tied together by the same UMID.
        if (!mpUmid && !MakeUmid()) {
            QEMMXF_ERROR(kFunction, "MakeUmid() failed");
            return false;
        }
        mpMxflibPackage = metadata->AddSourcePackage(0, mName, mpUmid);
        if (!mpMxflibPackage)
            QEMMXF_ERROR(kFunction, "!mpMxflibPackage");
        // Essence in this file: its container of the body SID.
        if (!HasLocatorUrl())
            metadata->AddEssenceContainerData(mpUmid, rParameterSet.mBodySID, rParameterSet.mIndexSID);
        if (!MxfPackage::GenerateMxflibObjects(pMetadata, rParameterSet)) {
            QEMMXF_ERROR(kFunction, "MxfPackage::GenerateMxflibObjects() failed");
            return false;
        }
        // Starting empty keeps a repeated call from collecting the labels twice.
        mEssenceContainers.clear();
        const std::vector<MxfFpTrack*> tracks = GetTracks<MxfFpTrack>();
        // A single track needs no joining: the package refers straight to the track's own
        // descriptor. Parse expects the same shape and tells the two cases apart by the
        // descriptor's type.
        if (tracks.size() == 1) {
            mxflib::MDObjectPtr ref = mpMxflibPackage->AddChild(mxflib::Descriptor_UL);
            if (!ref || !ref->MakeRef(tracks[0]->GetDescriptor()))
                QEMMXF_ERROR(kFunction, "!mpMxflibPackage[Descriptor_UL]");
            mEssenceContainers.push_back(tracks[0]->GetEssenceContainerUl());
        } else if (tracks.size() > 1) {
            for (MxfFpTrack* track : tracks) {
                mxflib::ULPtr label = track->GetEssenceContainerUl();
                if (label)
                    mEssenceContainers.push_back(label);
            }
            // std::unique drops only neighbouring duplicates, so the sort has to come first. The
            // explicit comparers are needed because the elements are pointers, whose own operators
            // compare addresses and not labels. Tracks labelled B, A, B become A, B, B and then A,
            // B.
            std::sort(mEssenceContainers.begin(), mEssenceContainers.end(), ULLess);
            mEssenceContainers.erase(std::unique(mEssenceContainers.begin(), mEssenceContainers.end(), ULEqual),
                                     mEssenceContainers.end());
            mxflib::ULPtr packageLabel;
            // Different wrappings get the generic multiple-wrappings label on the joined
            // descriptor. Labels A and B leave the list as A, B and that label, three entries in
            // all, while two tracks both labelled A leave just A, which then also labels the
            // joined descriptor.
            if (mEssenceContainers.size() > 1) {
                packageLabel.reset(new (std::nothrow) mxflib::UL(mxflib::GenericEssenceContainerMultipleWrappings_UL));
                if (!packageLabel) {
                    QEMMXF_ERROR(kFunction, "!p_essence_container_ul");
                    return false;
                }
                // Appended after the sort, so it stands last and the list as a whole need not be
                // in order any more.
                mEssenceContainers.push_back(packageLabel);
            } else if (mEssenceContainers.size() == 1) {
                packageLabel = mEssenceContainers[0];
            }
            mxflib::MDObjectPtr multiple(new (std::nothrow) mxflib::MDObject(mxflib::MultipleDescriptor_UL));
            if (!multiple || !multiple->GetType()) {
                QEMMXF_ERROR(kFunction, "new mxflib::MDObject() failed");
                return false;
            }
            // The joined rate comes from the parameter set and not from a track, so a sound track
            // at 48000/1 does not affect it. With 25/1 the numerator is 25 and the denominator 1.
            mxflib::MDObjectPtr rate = multiple->AddChild(mxflib::SampleRate_UL);
            if (rate) {
                rate->SetInt("Numerator", rParameterSet.mEditRate.Numerator);
                rate->SetInt("Denominator", rParameterSet.mEditRate.Denominator);
            }
            // If no track yielded a label, packageLabel is still empty and the property is left
            // out.
            if (packageLabel) {
                mxflib::MDObjectPtr container = multiple->AddChild(mxflib::EssenceContainer_UL);
                if (container)
                    container->SetValue(packageLabel->GetValue(), 16);
            }
            // Adds the empty batch that the loop below fills with one reference per track
            // descriptor.
            multiple->AddChild(mxflib::FileDescriptors_UL);
            mxflib::MDObjectPtr ref = mpMxflibPackage->AddChild(mxflib::Descriptor_UL);
            if (!ref || !ref->MakeRef(multiple))
                QEMMXF_ERROR(kFunction, "!mpMxflibPackage[Descriptor_UL]");
            bool durationCopied = false;
            for (MxfFpTrack* track : tracks) {
                const mxflib::MDObjectPtr& descriptor = track->GetDescriptor();
                // A descriptor that is missing or cannot be added costs only its own entry; the
                // remaining tracks are still joined.
                if (!descriptor || !multiple->AddRef(mxflib::FileDescriptors_UL, descriptor)) {
                    QEMMXF_ERROR(kFunction, "!p_multiple_descriptor->AddRef( FileDescriptors_UL, descriptor )");
                    continue;
                }
                mxflib::MDObjectPtr duration = descriptor->Child(mxflib::ContainerDuration_UL);
                // Only the first duration found is taken: with 100 on one descriptor and 200 on
                // the next, the joined one gets 100. It is provisional, as FinalizeMxflibObjects
                // replaces it with the picture's final value if there is a picture track that has
                // one.
                if (duration && !durationCopied) {
                    multiple->SetInt64(mxflib::ContainerDuration_UL, duration->GetInt64());
                    durationCopied = true;
                }
            }
        }
        return true;
    });
}

// The order is fixed by where the lengths come from: first the essence tracks, then the joined
// descriptor, which copies from the picture's, and last the timecode track, whose length follows
// from the essence length.
bool MxfFilePackage::FinalizeMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfFilePackage::FinalizeMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        // -1 means that no track has been seen yet. 0 would not do, since it is a valid length for
        // a track that received no essence.
        mxflib::Int64 length = -1;
        mxflib::Rational rate;
        for (MxfFpTrack* track : GetTracks<MxfFpTrack>()) {
            if (!track->FinalizeMxflibObjects()) {
                QEMMXF_ERROR(kFunction, "tracks[i]->FinalizeMxflibObjects() failed");
                return false;
            }
            if (length == -1) {
                length = track->GetComponentLength();
                // The first track sets the reference for the others and for the timecode track.
                rate = track->GetEditRate();
            } else if (track->GetEditRate() != rate || track->GetComponentLength() != length) {
                // A mismatch is logged but does not fail the call. Rate and length are compared as
                // bare values: 50 units at 25/1 and 96000 at 48000/1 both last two seconds, yet
                // they count as different.
                QEMMXF_ERROR(kFunction, "edit rate & duration have to be equal within whole fp");
            }
        }
        mxflib::MDObjectPtr ref = mpMxflibPackage ? mpMxflibPackage->Child(mxflib::Descriptor_UL) : mxflib::MDObjectPtr();
        mxflib::MDObjectPtr descriptor = ref ? ref->GetLink() : mxflib::MDObjectPtr();
        MxfFpPictureEssenceTrack* picture = GetTrack<MxfFpPictureEssenceTrack>(0);
        // Only a joined descriptor needs this copy, because a single track has already updated the
        // very descriptor the package refers to. Without a picture track the value from
        // GenerateMxflibObjects stays.
        if (descriptor && descriptor->IsA(mxflib::MultipleDescriptor_UL) && picture &&
            picture->DescriptorHas(mxflib::ContainerDuration_UL)) {
            descriptor->SetInt64(mxflib::ContainerDuration_UL,
                                 picture->GetDescriptor()->GetInt64(mxflib::ContainerDuration_UL, 0));
        }
        MxfTimecodeTrack* timecode = GetTrack<MxfTimecodeTrack>(0);
        if (timecode) {
            timecode->SetComponentLength(TimecodeLengthFor(length, rate, timecode->GetEditRate()));
            if (!timecode->FinalizeMxflibObjects()) {
                QEMMXF_ERROR(kFunction, "p_timecode_track->FinalizeMxflibObjects() failed");
                return false;
            }
        }
        return true;
    });
}

bool MxfFilePackage::Parse(const mxflib::PackagePtr& pPackage)
{
    static const char* const kFunction = "QemMxf::MxfFilePackage::Parse";
    return Guarded(kSource, kFunction, [&] {
        if (!pPackage) {
            QEMMXF_ERROR(kFunction, "!pPackage");
            return false;
        }
        // The base step has to come first: the code below only looks up tracks and creates none.
        if (!MxfPackage::Parse(pPackage)) {
            QEMMXF_ERROR(kFunction, "MxfPackage::Parse() failed");
            return false;
        }
        mxflib::MDObjectPtr ref = pPackage->Child(mxflib::Descriptor_UL);
        if (!ref) {
            QEMMXF_ERROR(kFunction, "!pPackage[Descriptor_UL]");
            return false;
        }
        mxflib::MDObjectPtr descriptor = ref->GetLink();
        if (!descriptor) {
            QEMMXF_ERROR(kFunction, "pPackage[Descriptor_UL]->GetLink() failed");
            return false;
        }
        // A lone descriptor goes to the first FP track without a look at its LinkedTrackID.
        if (!descriptor->IsA(mxflib::MultipleDescriptor_UL)) {
            std::string url;
            mxflib::MDObjectPtr locators = descriptor->Child(mxflib::Locators_UL);
            // The test for an empty batch must precede begin(), which has no element to give
            // otherwise. Of several locators only the first is read.
            if (locators && !locators->empty()) {
                mxflib::MDObjectPtr first = locators->begin()->second;
                mxflib::MDObjectPtr locator = first ? first->GetLink() : mxflib::MDObjectPtr();
                if (locator && locator->Child(mxflib::URLString_UL))
                    url = locator->GetString(mxflib::URLString_UL);
            }
            // A package without an FP track still parses successfully; its descriptor then has no
            // taker.
            MxfFpTrack* track = GetTrack<MxfFpTrack>(0);
            if (track) {
                track->SetDescriptor(descriptor);
                track->SetLocatorUrl(url);
            }
            return true;
        }
        mxflib::MDObjectPtr subDescriptors = descriptor->Child(mxflib::FileDescriptors_UL);
        if (!subDescriptors) {
            QEMMXF_ERROR(kFunction, "!p_sub_descriptors");
            return false;
        }
        // One broken reference fails the whole parse, though tracks served before it keep their
        // descriptors.
        for (auto it = subDescriptors->begin(); it != subDescriptors->end(); ++it) {
            if (!it->second) {
                QEMMXF_ERROR(kFunction, "!(*sub_descriptor_it).second");
                return false;
            }
            mxflib::MDObjectPtr sub = it->second->GetLink();
            if (!sub) {
                QEMMXF_ERROR(kFunction, "!descriptor");
                return false;
            }
            // A missing LinkedTrackID reads as 0. A sub-descriptor whose ID matches no track is
            // passed over without an error.
            MxfFpTrack* track = GetFpTrackById(sub->GetUInt(mxflib::LinkedTrackID_UL, 0));
            if (track)
                track->SetDescriptor(sub);
        }
        return true;
    });
}

// Derives the type from which kinds of track exist and stores it in mMaterialType as well as
// returning it. Descriptors should be set first, as a lone sound track is judged by its channel
// count.
mxflib::UInt8 MxfFilePackage::UpdateMaterialType()
{
    const bool picture = GetTrack<MxfFpPictureEssenceTrack>(0) != nullptr;
    const bool data = GetTrack<MxfFpDataEssenceTrack>(0) != nullptr;
    const std::vector<MxfFpSoundEssenceTrack*> sounds = GetTracks<MxfFpSoundEssenceTrack>();
    mxflib::Int64 sound = 0;
    // Two or more sound tracks count one each, whatever their channels. A single track counts its
    // channels instead, or 1 if the count or the descriptor is missing.
    if (sounds.size() >= 2) {
        sound = static_cast<mxflib::Int64>(sounds.size());
    } else if (sounds.size() == 1) {
        const mxflib::MDObjectPtr& descriptor = sounds[0]->GetDescriptor();
        sound = descriptor ? descriptor->GetUInt(mxflib::ChannelCount_UL, 1) : 1;
    }
    // A picture alone gives 0x06, and with sound or data 0x0D. Without a picture, one sound track
    // of one channel gives 0x08, one of two channels 0x09, and sound with data 0x0D. Data alone
    // gives 0x0B and no essence 0x0F.
    if (picture)
        mMaterialType = (sound + (data ? 1 : 0) > 0) ? 0x0D : 0x06;
    else if (sound > 0)
        mMaterialType = data ? 0x0D : sound > 1 ? 0x09 : 0x08;
    else
        mMaterialType = data ? 0x0B : 0x0F;
    return mMaterialType;
}

bool MxfFilePackage::AddPictureEssenceTrack(const mxflib::TrackPtr& pTrack)
{
    static const char* const kFunction = "QemMxf::MxfFilePackage::AddPictureEssenceTrack";
    if (!pTrack) {
        QEMMXF_ERROR(kFunction, "!pTrack");
        return false;
    }
    // The parse form is used because clip and descriptor are still to come from the file. The
    // allocation result is not tested here but handed on, together with the function name and
    // message text.
    return AddParsedTrack(std::unique_ptr<MxfTrack>(new (std::nothrow) MxfFpPictureEssenceTrack(kMxfParseForm)),
                          pTrack, kFunction, "!new_track");
}

bool MxfFilePackage::AddSoundEssenceTrack(const mxflib::TrackPtr& pTrack)
{
    static const char* const kFunction = "QemMxf::MxfFilePackage::AddSoundEssenceTrack";
    if (!pTrack) {
        QEMMXF_ERROR(kFunction, "!pTrack");
        return false;
    }
    return AddParsedTrack(std::unique_ptr<MxfTrack>(new (std::nothrow) MxfFpSoundEssenceTrack(kMxfParseForm)), pTrack,
                          kFunction, "!new_track");
}

bool MxfFilePackage::AddDataEssenceTrack(const mxflib::TrackPtr& pTrack)
{
    static const char* const kFunction = "QemMxf::MxfFilePackage::AddDataEssenceTrack";
    if (!pTrack) {
        QEMMXF_ERROR(kFunction, "!pTrack");
        return false;
    }
    // Being of the data class, the track also counts as data in UpdateMaterialType.
    return AddParsedTrack(std::unique_ptr<MxfTrack>(new (std::nothrow) MxfFpDataEssenceTrack(kMxfParseForm)), pTrack,
                          kFunction, "!new_track");
}

} // namespace QemMxf

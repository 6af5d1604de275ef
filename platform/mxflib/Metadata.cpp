/*
 * Builds a tree of MXF header metadata sets and reads one back. Each wrapper (metadata, package,
 * track, component) holds one set plus a list of child wrappers beside the references stored in
 * that set, and both must be kept in step. Adding creates a set, fills it, links it into the
 * parent's set and only then enters the wrapper in the parent's list; parsing follows the same
 * links downwards and fills the lists. Component durations travel the other way, up into the
 * length of the track's sequence. The dictionary must be loaded first, since no set can be created
 * without its type.
 */
#include "platform/mxflib/Metadata.h"

#include "platform/mxflib/Identifiers.h"
#include "platform/mxflib/MxflibLog.h"
#include "platform/mxflib/ULMap.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <new>

namespace mxflib {

namespace {

// Only the first 11 bytes are compared, and byte 7 is passed over. The byte at index 11 selects
// the group and is examined separately, so its value here has no effect.
constexpr UInt8 kDataDefPrefix[12] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x00, 0x01, 0x03, 0x02, 0x00};
// These three labels do not share the prefix above, so they can only be recognised by comparing
// all 16 bytes.
constexpr UInt8 kAvidPicture[16] = {0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F,
                                    0x6F, 0x3C, 0x8C, 0xE1, 0x6C, 0xEF, 0x11, 0xD2};
constexpr UInt8 kAvidSound[16] = {0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F,
                                  0x78, 0xE1, 0xEB, 0xE1, 0x6C, 0xEF, 0x11, 0xD2};
constexpr UInt8 kAvidTimecode[16] = {0x80, 0x7F, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F,
                                     0x7F, 0x27, 0x5E, 0x81, 0x77, 0xE5, 0x11, 0xD2};

// Gives an empty pointer when memory runs out instead of throwing, so callers test the result
// before using it.
template <class T>
SmartPtr<T> Make(const MDObjectPtr& object)
{
    return SmartPtr<T>(new (std::nothrow) T(object));
}

// Empty both when memory runs out and when the dictionary has no type for the key; only the second
// case is logged. Callers need just one test for the two.
MDObjectPtr NewObject(const UL& key)
{
    MDObjectPtr object(new (std::nothrow) MDObject(key));
    if (object && !object->GetType()) {
        MxflibError("NewObject", key.GetString() + " is not in the dictionary (not loaded?)");
        return MDObjectPtr();
    }
    return object;
}

// Stops at the first part that cannot be set, so after a false result the set may already hold the
// child or its numerator.
bool SetRational(const MDObjectPtr& set, const UL& key, Rational value)
{
    MDObjectPtr r = set->AddChild(key);
    return r && r->SetInt("Numerator", value.Numerator) && r->SetInt("Denominator", value.Denominator);
}

// Stores the bytes as they are, with no conversion. The caller must pass the full size the item
// needs, such as 16 for a label or 32 for a UMID.
bool SetBytes(const MDObjectPtr& set, const UL& key, const UInt8* bytes, std::size_t size)
{
    MDObjectPtr c = set->AddChild(key);
    return c && c->SetValue(bytes, size);
}

// Treats the batch as a set of labels: one that is already there counts as success and is not
// added again. This relies on AddChild handing back the batch the set already has.
bool AddLabelOnce(const MDObjectPtr& set, const UL& key, const UL& label)
{
    MDObjectPtr batch = set ? set->AddChild(key) : MDObjectPtr();
    if (!batch)
        return false;
    for (const auto& e : *batch) {
        const DataChunk& d = e.second->GetData();
        // The size is tested first because building a UL reads 16 bytes from the pointer.
        if (d.Size == 16 && UL(d.Data) == label)
            return true;
    }
    MDObjectPtr element = batch->AddChild();
    return element && element->SetValue(label.GetValue(), 16);
}

} // namespace

// Bytes 11 and 12 decide the type once the rest of the label fits. For example 06 0E 2B 34 04 01
// 01 xx 01 03 02 02 02 00 00 00 has group 2 and item 2, which gives sound essence whatever xx is.
TrackType TrackTypeOfDataDefinition(const UL& label)
{
    const UInt8* b = label.GetValue();
    if (UL(kAvidPicture) == label)
        return TrackTypeAvidPicture;
    if (UL(kAvidSound) == label)
        return TrackTypeAvidSound;
    if (UL(kAvidTimecode) == label)
        return TrackTypeAvidTimecode;
    // Byte 7 is the registry version of a SMPTE label, so labels that differ only there must give
    // the same type. The last three bytes have to be zero, or a more specific label would be taken
    // for one of the types below.
    bool prefix = true;
    for (int i = 0; i < 11 && prefix; ++i)
        if (i != 7 && b[i] != kDataDefPrefix[i])
            prefix = false;
    if (!prefix || b[13] != 0 || b[14] != 0 || b[15] != 0)
        return TrackTypeUnknown;
    const UInt8 group = b[11];
    const UInt8 item = b[12];
    if (group == 0x01) {
        // Three timecode labels share one track type, so the caller cannot tell from the result
        // which of them the track carried.
        if (item == 0x01 || item == 0x02 || item == 0x03)
            return TrackTypeTimecode;
        if (item == 0x10)
            return TrackTypeDescriptiveMetadata;
    } else if (group == 0x02) {
        if (item == 0x01)
            return TrackTypePictureEssence;
        if (item == 0x02)
            return TrackTypeSoundEssence;
        if (item == 0x03)
            return TrackTypeDataEssence;
    }
    return TrackTypeUnknown;
}

// The text is in UTC with milliseconds; a clock value of 1500 gives "1970-01-01 00:00:01.500".
// Seconds and milliseconds come from one reading of the clock, so they cannot disagree when a
// second rolls over.
std::string Now2String()
{
    const Int64 ms = FileTimeMs();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    // The reentrant form writes into the local struct, so threads do not share a result buffer.
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

// ---------------------------------------------------------------------------
// Component

void Component::SetDuration(Length duration)
{
    if (!Object)
        return;
    MDObjectPtr length = Object->AddChild(ComponentLength_UL);
    if (length) {
        // A negative duration means unknown and is stored as the distinguished value, which
        // GetDuration turns back into -1.
        if (duration < 0)
            length->SetDValue();
        else
            length->SetInt64(duration);
    }
    // A component not yet added to a track has no parent and changes only itself. That is why the
    // Add methods of Track set the duration after AddComponent.
    if (mParent)
        mParent->UpdateDuration();
}

Length Component::GetDuration() const
{
    // A missing length, a distinguished value and a value that falls back to the default all come
    // out as -1, so callers have a single test for unknown.
    MDObjectPtr length = Object ? Object->Child(ComponentLength_UL) : MDObjectPtr();
    if (!length || length->IsDValue())
        return -1;
    return length->GetInt64(-1);
}

// Chooses the wrapper by the type of the set. Fillers, descriptive segments and other kinds get
// the plain Component, which still holds their set, so nothing in them is lost. The object must
// not be empty; callers check the link first.
ComponentPtr Component::Parse(const MDObjectPtr& object, Track* parent)
{
    ComponentPtr c;
    if (object->IsA(SourceClip_UL))
        c = Make<SourceClip>(object);
    else if (object->IsA(TimecodeComponent_UL))
        c = Make<TimecodeComponent>(object);
    else
        c = Make<Component>(object);
    if (c)
        c->mParent = parent;
    return c;
}

// The link is made by value, from the PackageUID and TrackID the source has now. Changing either
// of them afterwards does not update the clip, so give the source its final identifiers before
// calling this.
bool SourceClip::MakeLink(const TrackPtr& sourceTrack, Position startPosition)
{
    if (!sourceTrack || !sourceTrack->GetParent()) {
        MxflibError("SourceClip::MakeLink", "no track, or a track without a package");
        return false;
    }
    UMIDPtr umid = sourceTrack->GetParent()->GetUMID();
    if (!umid) {
        MxflibError("SourceClip::MakeLink", "the track's package has no PackageUID");
        return false;
    }
    return MakeLink(umid, sourceTrack->GetUInt(TrackID_UL), startPosition);
}

// The three values are written in turn and the first failure ends the chain, so a false result can
// leave the clip with a new package and the old track or start.
bool SourceClip::MakeLink(const UMIDPtr& packageId, UInt32 trackId, Position startPosition)
{
    if (!Object || !packageId)
        return false;
    return SetBytes(Object, SourcePackageID_UL, packageId->GetValue(), 32) &&
           Object->SetUInt(SourceTrackID_UL, trackId) && Object->SetInt64(StartPosition_UL, startPosition);
}

// ---------------------------------------------------------------------------
// Track

MDObjectPtr Track::GetSequence() const
{
    // The result may be a single component standing in place of a sequence, so callers that need
    // the list of components test it with IsA. It is empty when the reference is missing or leads
    // nowhere.
    MDObjectPtr ref = Object ? Object->Child(TrackSequence_UL) : MDObjectPtr();
    return ref ? ref->GetLink() : MDObjectPtr();
}

// Undetermined means there is no 16-byte label to look at; Unknown, from the lookup, means there
// is a label but none that it recognises.
TrackType Track::GetType() const
{
    MDObjectPtr sequence = GetSequence();
    MDObjectPtr dd = sequence ? sequence->Child(DataDefinition_UL) : MDObjectPtr();
    if (!dd || dd->GetData().Size != 16)
        return TrackTypeUndetermined;
    return TrackTypeOfDataDefinition(UL(dd->GetData().Data));
}

// Does not recalculate the track's length; the caller does that through SetDuration. The component
// and its set must not be empty. The parent and the list change only after the reference is in the
// sequence, so a failure leaves the track as it was.
bool Track::AddComponent(const ComponentPtr& component)
{
    MDObjectPtr sequence = GetSequence();
    if (!sequence || !sequence->IsA(Sequence_UL)) {
        MxflibError("Track::AddComponent", "the track has no sequence");
        return false;
    }
    MDObjectPtr dd = sequence->Child(DataDefinition_UL);
    // Components of a track have to carry the data definition of its sequence, so whatever the
    // component held before is replaced.
    if (dd && !SetBytes(component->Object, DataDefinition_UL, dd->GetData().Data, dd->GetData().Size))
        return false;
    if (!sequence->AddRef(StructuralComponents_UL, component->Object))
        return false;
    component->mParent = this;
    Components.push_back(component);
    return true;
}

// A negative duration or event start leaves that item out of the set altogether, rather than
// storing a distinguished value. The sequence's length is not touched, so the sequence of a static
// track stays without one.
ComponentPtr Track::AddDMSegment(Position eventStart, Length duration)
{
    MDObjectPtr object = NewObject(DMSegment_UL);
    ComponentPtr segment = object ? Make<Component>(object) : ComponentPtr();
    if (!segment)
        return ComponentPtr();
    // Added without a value to take its place at the front of the set; AddComponent then fills it
    // from the sequence.
    object->AddChild(DataDefinition_UL);
    if (duration >= 0 && !object->SetInt64(ComponentLength_UL, duration))
        return ComponentPtr();
    if (eventStart >= 0 && !object->SetInt64(EventStartPosition_UL, eventStart))
        return ComponentPtr();
    if (!AddComponent(segment))
        return ComponentPtr();
    return segment;
}

ComponentPtr Track::AddFiller(Length length)
{
    MDObjectPtr object = NewObject(Filler_UL);
    ComponentPtr filler = object ? Make<Component>(object) : ComponentPtr();
    if (!filler)
        return ComponentPtr();
    object->AddChild(DataDefinition_UL);
    object->AddChild(ComponentLength_UL);
    if (!AddComponent(filler))
        return ComponentPtr();
    // Has to follow AddComponent: only now does the filler have a parent whose total can include
    // it.
    filler->SetDuration(length);
    return filler;
}

SourceClipPtr Track::AddSourceClip(Length duration)
{
    MDObjectPtr object = NewObject(SourceClip_UL);
    SourceClipPtr clip = object ? Make<SourceClip>(object) : SourceClipPtr();
    if (!clip)
        return SourceClipPtr();
    // Start, package and track begin as zero so that the set has these items from the outset;
    // MakeLink puts in the real source.
    const UInt8 zero[32] = {};
    // DataDefinition first, as the sets are usually written.
    object->AddChild(DataDefinition_UL);
    object->AddChild(ComponentLength_UL);
    if (!object->SetInt64(StartPosition_UL, 0) || !SetBytes(object, SourcePackageID_UL, zero, 32) ||
        !object->SetUInt(SourceTrackID_UL, 0) || !AddComponent(clip))
        return SourceClipPtr();
    clip->SetDuration(duration);
    return clip;
}

// The start is a frame count, not a clock reading: 01:00:00:00 at 25 frames per second is 90000.
// The base is a whole number, so material at 29.97 passes 30 and shows drop-frame counting through
// the flag.
TimecodeComponentPtr Track::AddTimecodeComponent(UInt16 fps, bool dropFrame, Position start, Length duration)
{
    MDObjectPtr object = NewObject(TimecodeComponent_UL);
    TimecodeComponentPtr tc = object ? Make<TimecodeComponent>(object) : TimecodeComponentPtr();
    if (!tc)
        return TimecodeComponentPtr();
    object->AddChild(DataDefinition_UL);
    object->AddChild(ComponentLength_UL);
    if (!object->SetInt64(StartTimecode_UL, start) || !object->SetUInt(RoundedTimecodeBase_UL, fps) ||
        !object->SetUInt(DropFrame_UL, dropFrame ? 1 : 0) || !AddComponent(tc))
        return TimecodeComponentPtr();
    tc->SetDuration(duration);
    return tc;
}

// Adds up the wrappers in Components, not the references in the set, so a component missing from
// the list is not counted. With no components the sum is 0.
Length Track::UpdateDuration()
{
    MDObjectPtr sequence = GetSequence();
    Length sum = 0;
    for (const ComponentPtr& c : Components) {
        const Length d = c->GetDuration();
        // One unknown length makes the whole unknown, and the test of sum keeps it so: lengths
        // 100, -1 and 50 give 100, then -1, then -1 again instead of 49.
        if (d < 0 || sum < 0) {
            sum = -1;
        } else {
            sum += d;
        }
    }
    // A single component in place of the sequence already holds its own length, so it is left
    // alone here.
    if (sequence && sequence->IsA(Sequence_UL)) {
        MDObjectPtr length = sequence->AddChild(ComponentLength_UL);
        if (length) {
            if (sum < 0)
                length->SetDValue();
            else
                length->SetInt64(sum);
        }
    }
    return sum;
}

// Only reads: the stored sequence length is kept even if it differs from the sum of the
// components. A track whose sequence cannot be found is still returned, with no components.
TrackPtr Track::Parse(const MDObjectPtr& object, Package* parent)
{
    TrackPtr track = Make<Track>(object);
    if (!track)
        return track;
    track->mParent = parent;
    MDObjectPtr sequence = track->GetSequence();
    if (sequence && sequence->IsA(Sequence_UL)) {
        MDObjectPtr components = sequence->Child(StructuralComponents_UL);
        if (components) {
            for (const auto& e : *components) {
                // References that lead to no set are passed over, so an index into Components need
                // not match the index in the stored batch.
                MDObjectPtr link = e.second ? e.second->GetLink() : MDObjectPtr();
                if (!link)
                    continue;
                ComponentPtr c = Component::Parse(link, track.get());
                if (c)
                    track->Components.push_back(c);
            }
        }
    } else if (sequence && sequence->IsA(StructuralComponent_UL)) {
        // A single component standing in place of the sequence.
        ComponentPtr c = Component::Parse(sequence, track.get());
        if (c)
            track->Components.push_back(c);
    }
    return track;
}

// ---------------------------------------------------------------------------
// Package

UMIDPtr Package::GetUMID() const
{
    // The size is checked because the UMID is built from 32 bytes at the pointer.
    MDObjectPtr uid = Object ? Object->Child(PackageUID_UL) : MDObjectPtr();
    if (!uid || uid->GetData().Size != 32)
        return UMIDPtr();
    return UMIDPtr(new (std::nothrow) UMID(uid->GetData().Data));
}

// Builds the track and its sequence apart from the package and links them in as the last step, so
// a failure leaves the package's set and Tracks unchanged.
TrackPtr Package::AddTrack(const UL& dataDefinition, UInt32 trackNumber, Rational editRate,
                           const std::string& trackName, UInt32 trackId)
{
    MDObjectPtr object = NewObject(Track_UL);
    MDObjectPtr sequence = NewObject(Sequence_UL);
    TrackPtr track = object ? Make<Track>(object) : TrackPtr();
    if (!track || !sequence || !Object)
        return TrackPtr();
    // Zero asks for the next free ID, one above the highest in use: IDs 1, 2 and 5 give 6, and the
    // first track gets 1. Any other value is taken as given, so the caller must keep it unique
    // within the package.
    if (trackId == 0) {
        for (const TrackPtr& t : Tracks)
            trackId = std::max(trackId, t->GetUInt(TrackID_UL));
        ++trackId;
    }
    bool ok = object->SetUInt(TrackID_UL, trackId) && object->SetUInt(TrackNumber_UL, trackNumber);
    if (ok && !trackName.empty())
        ok = object->SetString(TrackName_UL, trackName);
    ok = ok && SetRational(object, EditRate_UL, editRate) && object->SetInt64(Origin_UL, 0);
    ok = ok && SetBytes(sequence, DataDefinition_UL, dataDefinition.GetValue(), 16);
    // The length starts as unknown and gets a number once a component's duration is set and the
    // track is summed.
    MDObjectPtr length = ok ? sequence->AddChild(ComponentLength_UL) : MDObjectPtr();
    ok = ok && length && length->SetDValue() && sequence->AddChild(StructuralComponents_UL);
    MDObjectPtr ref = ok ? object->AddChild(TrackSequence_UL) : MDObjectPtr();
    ok = ok && ref && ref->MakeRef(sequence) && Object->AddRef(Tracks_UL, object);
    if (!ok) {
        MxflibError("Package::AddTrack", "the track could not be built");
        return TrackPtr();
    }
    track->mParent = this;
    Tracks.push_back(track);
    return track;
}

// A timeline track is built like one from AddTrack. A static track has no time axis, so it gets no
// edit rate, no origin and no length in its sequence.
TrackPtr Package::AddDMTrack(const std::string& trackName, UInt32 trackId, bool timeline, Rational editRate,
                             const UL& dataDefinition)
{
    MDObjectPtr object = NewObject(timeline ? Track_UL : StaticTrack_UL);
    MDObjectPtr sequence = NewObject(Sequence_UL);
    TrackPtr track = object ? Make<Track>(object) : TrackPtr();
    if (!track || !sequence || !Object)
        return TrackPtr();
    if (trackId == 0) {
        for (const TrackPtr& t : Tracks)
            trackId = std::max(trackId, t->GetUInt(TrackID_UL));
        ++trackId;
    }
    // A default-constructed label stands for "not given" and selects the descriptive metadata
    // definition.
    const UL zero;
    const UL& dd = dataDefinition == zero ? DescriptiveMetadataDataDef_UL : dataDefinition;
    bool ok = object->SetUInt(TrackID_UL, trackId) && object->SetUInt(TrackNumber_UL, 0);
    if (ok && !trackName.empty())
        ok = object->SetString(TrackName_UL, trackName);
    if (ok && timeline)
        ok = SetRational(object, EditRate_UL, editRate) && object->SetInt64(Origin_UL, 0);
    ok = ok && SetBytes(sequence, DataDefinition_UL, dd.GetValue(), 16);
    if (ok && timeline) {
        MDObjectPtr length = sequence->AddChild(ComponentLength_UL);
        ok = length && length->SetDValue();
    }
    ok = ok && sequence->AddChild(StructuralComponents_UL);
    MDObjectPtr ref = ok ? object->AddChild(TrackSequence_UL) : MDObjectPtr();
    // The reference from the package comes last in the chain, so nothing half built can be reached
    // from it.
    ok = ok && ref && ref->MakeRef(sequence) && Object->AddRef(Tracks_UL, object);
    if (!ok) {
        MxflibError("Package::AddDMTrack", "the track could not be built");
        return TrackPtr();
    }
    track->mParent = this;
    Tracks.push_back(track);
    return track;
}

// The track number is 0 because timecode is held in the metadata itself and no essence element
// belongs to it.
TrackPtr Package::AddTimecodeTrack(Rational editRate, const std::string& trackName, UInt32 trackId)
{
    return AddTrack(TimecodeDataDef_UL, 0, editRate, trackName, trackId);
}

// The track number ties the track to its essence: it has to equal the last four bytes of the key
// of the essence element in the body.
TrackPtr Package::AddPictureTrack(UInt32 trackNumber, Rational editRate, const std::string& trackName,
                                  UInt32 trackId)
{
    return AddTrack(PictureDataDef_UL, trackNumber, editRate, trackName, trackId);
}

TrackPtr Package::AddSoundTrack(UInt32 trackNumber, Rational editRate, const std::string& trackName,
                                UInt32 trackId)
{
    return AddTrack(SoundDataDef_UL, trackNumber, editRate, trackName, trackId);
}

TrackPtr Package::AddDataTrack(UInt32 trackNumber, Rational editRate, const std::string& trackName, UInt32 trackId)
{
    return AddTrack(DataDataDef_UL, trackNumber, editRate, trackName, trackId);
}

// A package without a Tracks item is valid and gives an empty list; an empty result means only
// that memory ran out. The object itself must not be empty.
PackagePtr Package::Parse(const MDObjectPtr& object, Metadata* parent)
{
    PackagePtr package = Make<Package>(object);
    if (!package)
        return package;
    package->mParent = parent;
    MDObjectPtr tracks = object->Child(Tracks_UL);
    if (!tracks)
        return package;
    for (const auto& e : *tracks) {
        MDObjectPtr link = e.second ? e.second->GetLink() : MDObjectPtr();
        if (!link)
            continue;
        TrackPtr track = Track::Parse(link, package.get());
        if (track)
            package->Tracks.push_back(track);
    }
    return package;
}

// ---------------------------------------------------------------------------
// Metadata

Metadata::Metadata(const std::string& timeStamp, int mxfVersion)
    : ObjectInterface(NewObject(Preface_UL)), mModificationTime(timeStamp.empty() ? Now2String() : timeStamp)
{
    // A constructor cannot return failure, so a missing Preface leaves Object empty; methods that
    // change the metadata test for that and report false or an empty pointer.
    if (!Object)
        return;
    MDObjectPtr storage = NewObject(ContentStorage_UL);
    const UInt8 zero[16] = {};
    // The version is stored as a major and a minor byte: 2004 gives 0x0102, that is 1.2, and 2009
    // gives 0x0103, that is 1.3.
    bool ok = storage && Object->SetString(LastModifiedDate_UL, mModificationTime) &&
              Object->SetUInt(Version_UL, mxfVersion <= 2004 ? 0x0102 : 0x0103) &&
              Object->AddChild(Identifications_UL);
    MDObjectPtr ref = ok ? Object->AddChild(PrefaceContentStorage_UL) : MDObjectPtr();
    // The operational pattern is a placeholder until SetOP is called. The batches are created
    // empty so that they are present in the set even if no label or package is ever added.
    ok = ok && ref && ref->MakeRef(storage) && SetBytes(Object, OperationalPattern_UL, zero, 16) &&
         Object->AddChild(EssenceContainers_UL) && Object->AddChild(DMSchemes_UL) &&
         storage->AddChild(Packages_UL) && storage->AddChild(ContentStorageEssenceContainerData_UL);
    if (!ok)
        MxflibError("Metadata::Metadata", "the Preface could not be built");
}

// Only wraps the Preface: the package list and the modification time stay empty until Parse fills
// them.
Metadata::Metadata(const MDObjectPtr& preface) : ObjectInterface(preface) {}

// Fails only for a missing or wrong Preface or when memory runs out. Without content storage or
// packages the result is still usable, with an empty list.
MetadataPtr Metadata::Parse(const MDObjectPtr& preface)
{
    if (!preface || !preface->IsA(Preface_UL)) {
        MxflibError("Metadata::Parse", "no Preface");
        return MetadataPtr();
    }
    MetadataPtr metadata(new (std::nothrow) Metadata(preface));
    if (!metadata)
        return metadata;
    // Packages added later take their dates from this member, so they carry the date of the parsed
    // Preface until SetTime changes it.
    metadata->mModificationTime = preface->GetString(LastModifiedDate_UL);
    MDObjectPtr storage = metadata->ContentStorageSet();
    MDObjectPtr packages = storage ? storage->Child(Packages_UL) : MDObjectPtr();
    if (!packages)
        return metadata;
    for (const auto& e : *packages) {
        MDObjectPtr link = e.second ? e.second->GetLink() : MDObjectPtr();
        if (!link)
            continue;
        PackagePtr package = Package::Parse(link, metadata.get());
        if (package)
            metadata->Packages.push_back(package);
    }
    return metadata;
}

MDObjectPtr Metadata::ContentStorageSet() const
{
    MDObjectPtr ref = Object ? Object->Child(PrefaceContentStorage_UL) : MDObjectPtr();
    return ref ? ref->GetLink() : MDObjectPtr();
}

// Gives the identification a fresh generation UID before linking it, so a failure to set the UID
// leaves the Preface as it was. The time is set last, and only on success. No other set is marked
// with the new UID here.
bool Metadata::UpdateGenerations(const MDObjectPtr& identification, const std::string& timeStamp)
{
    if (!Object || !identification)
        return false;
    UInt8 generation[16];
    MakeUUID(generation);
    if (!identification->SetValue(ThisGenerationUID_UL, DataChunk(16, generation)) ||
        !Object->AddRef(Identifications_UL, identification))
        return false;
    SetTime(timeStamp);
    return true;
}

// Member and Preface are changed together because AddPackage reads the member. Packages that exist
// already keep their dates. An empty text is stored as it is, not replaced by the current time as
// in the constructor.
void Metadata::SetTime(const std::string& timeStamp)
{
    mModificationTime = timeStamp;
    if (Object)
        Object->SetString(LastModifiedDate_UL, timeStamp);
}

bool Metadata::SetOP(const UL& operationalPattern)
{
    return Object && SetBytes(Object, OperationalPattern_UL, operationalPattern.GetValue(), 16);
}

// Can be called once per track without first checking for repeats, since a label already listed is
// not entered twice.
bool Metadata::AddEssenceType(const UL& essenceContainer)
{
    return AddLabelOnce(Object, EssenceContainers_UL, essenceContainer);
}

bool Metadata::AddDMScheme(const UL& scheme)
{
    return AddLabelOnce(Object, DMSchemes_UL, scheme);
}

// The key decides between a material and a source package. The content storage must exist, as it
// holds the reference. That reference is made last, so a package that could not be completed is
// neither stored nor listed.
PackagePtr Metadata::AddPackage(const UL& key, const std::string& packageName, const UMIDPtr& packageUmid)
{
    MDObjectPtr storage = ContentStorageSet();
    MDObjectPtr object = NewObject(key);
    PackagePtr package = object ? Make<Package>(object) : PackagePtr();
    // Without a UMID from the caller the package gets a new one; pass one in when other files
    // already refer to the package by it.
    UMIDPtr umid = packageUmid ? packageUmid : MakeUMID(0x0F);
    if (!storage || !package || !umid)
        return PackagePtr();
    bool ok = SetBytes(object, PackageUID_UL, umid->GetValue(), 32);
    if (ok && !packageName.empty())
        ok = object->SetString(PackageName_UL, packageName);
    ok = ok && object->SetString(PackageCreationDate_UL, mModificationTime) &&
         object->SetString(PackageModifiedDate_UL, mModificationTime) && object->AddChild(Tracks_UL) &&
         storage->AddRef(Packages_UL, object);
    if (!ok) {
        MxflibError("Metadata::AddPackage", "the package could not be built");
        return PackagePtr();
    }
    package->mParent = this;
    Packages.push_back(package);
    return package;
}

PackagePtr Metadata::AddMaterialPackage(const std::string& packageName, const UMIDPtr& packageUmid)
{
    return AddPackage(MaterialPackage_UL, packageName, packageUmid);
}

// A bodySid of 0 means that the package has no essence stream in this file, so no container data
// set is made for it.
PackagePtr Metadata::AddSourcePackage(UInt32 bodySid, const std::string& packageName, const UMIDPtr& packageUmid)
{
    PackagePtr package = AddPackage(SourcePackage_UL, packageName, packageUmid);
    if (package && bodySid && !AddEssenceContainerData(package->GetUMID(), bodySid))
        return PackagePtr();
    return package;
}

// Ties a package to the streams of the file: the body partitions with this bodySid hold its
// essence, and indexSid names its index tables, with 0 for none. The set is linked into the
// storage only when complete.
MDObjectPtr Metadata::AddEssenceContainerData(const UMIDPtr& packageUmid, UInt32 bodySid, UInt32 indexSid)
{
    MDObjectPtr storage = ContentStorageSet();
    MDObjectPtr object = NewObject(EssenceContainerData_UL);
    if (!storage || !object || !packageUmid)
        return MDObjectPtr();
    bool ok = SetBytes(object, LinkedPackageUID_UL, packageUmid->GetValue(), 32) &&
              object->SetUInt(IndexSID_UL, indexSid) && object->SetUInt(BodySID_UL, bodySid) &&
              storage->AddRef(ContentStorageEssenceContainerData_UL, object);
    if (!ok) {
        MxflibError("Metadata::AddEssenceContainerData", "the set could not be built");
        return MDObjectPtr();
    }
    return object;
}

// The Preface refers to the package's own set rather than a copy. Pass a package of this same
// metadata, so that the set is also reachable through the content storage.
bool Metadata::SetPrimaryPackage(const PackagePtr& package)
{
    MDObjectPtr ref = (Object && package) ? Object->AddChild(PrimaryPackage_UL) : MDObjectPtr();
    return ref && ref->MakeRef(package->Object);
}

} // namespace mxflib

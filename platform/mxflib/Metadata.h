// Builders and readers of header metadata: the Preface with its content
// storage (Metadata), packages, tracks and their structural components.
// Each wraps its set; building goes through these classes, reading an
// existing Preface through Metadata::Parse.
#pragma once

#include "platform/mxflib/MDObject.h"

#include <list>
#include <string>

namespace mxflib {

class Metadata;
class Package;
class Track;
class Component;
class SourceClip;
class TimecodeComponent;
using MetadataPtr = SmartPtr<Metadata>;
using PackagePtr = SmartPtr<Package>;
using TrackPtr = SmartPtr<Track>;
using ComponentPtr = SmartPtr<Component>;
using SourceClipPtr = SmartPtr<SourceClip>;
using TimecodeComponentPtr = SmartPtr<TimecodeComponent>;
using PackageList = std::list<PackagePtr>;
using TrackList = std::list<TrackPtr>;
using ComponentList = std::list<ComponentPtr>;

// Kind of a track, from the DataDefinition of its sequence.
enum TrackType {
    TrackTypeUndetermined = -1,
    TrackTypeUnknown = 0,
    TrackTypeTimecode = 1,             // SMPTE 12M (also with user bits) or 309M
    TrackTypeDescriptiveMetadata = 2,
    TrackTypePictureEssence = 3,
    TrackTypeSoundEssence = 4,
    TrackTypeDataEssence = 5,
    TrackTypeAvidPicture = 8,          // the picture data definition of Avid's legacy files
    TrackTypeAvidSound = 9,
    TrackTypeAvidTimecode = 10,
};

// The track type of a DataDefinition label.
TrackType TrackTypeOfDataDefinition(const UL& label);

// Current UTC time as "YYYY-MM-DD hh:mm:ss.mmm".
std::string Now2String();

// A structural component of a track's sequence.
class Component : public ObjectInterface {
public:
    explicit Component(const MDObjectPtr& object) : ObjectInterface(object) {}

    // Duration (ComponentLength); a negative duration writes the
    // distinguished value. The track's sequence duration follows.
    void SetDuration(Length duration);
    Length GetDuration() const;
    Track* GetParent() const { return mParent; }

    static ComponentPtr Parse(const MDObjectPtr& object, Track* parent);

private:
    friend class Track;
    Track* mParent = nullptr;
};

class SourceClip : public Component {
public:
    explicit SourceClip(const MDObjectPtr& object) : Component(object) {}

    // Points the clip at a track: SourcePackageID = the PackageUID of the
    // track's package, SourceTrackID = its TrackID, StartPosition = start.
    bool MakeLink(const TrackPtr& sourceTrack, Position startPosition = 0);
    bool MakeLink(const UMIDPtr& packageId, UInt32 trackId, Position startPosition = 0);
};

class TimecodeComponent : public Component {
public:
    explicit TimecodeComponent(const MDObjectPtr& object) : Component(object) {}
};

class Track : public ObjectInterface {
public:
    ComponentList Components;

    explicit Track(const MDObjectPtr& object) : ObjectInterface(object) {}

    // A SourceClip at the end of the sequence (SourcePackageID zero,
    // SourceTrackID 0, StartPosition 0); empty on failure.
    SourceClipPtr AddSourceClip(Length duration = -1);
    // A TimecodeComponent at the end of the sequence.
    TimecodeComponentPtr AddTimecodeComponent(UInt16 fps, bool dropFrame, Position start = 0,
                                              Length duration = -1);
    // A DMSegment at the end of the sequence, with EventStartPosition and
    // Duration when they are not negative; empty on failure.
    ComponentPtr AddDMSegment(Position eventStart = -1, Length duration = -1);
    // A Filler of that length at the end of the sequence.
    ComponentPtr AddFiller(Length length);
    // Sets the sequence's duration to the sum of its components' durations
    // (the distinguished value when one of them is unknown) and returns it.
    Length UpdateDuration();
    TrackType GetType() const;
    // The sequence set (or the single component standing in its place).
    MDObjectPtr GetSequence() const;
    Package* GetParent() const { return mParent; }

    static TrackPtr Parse(const MDObjectPtr& object, Package* parent);

private:
    friend class Package;
    bool AddComponent(const ComponentPtr& component);
    Package* mParent = nullptr;
};

class Package : public ObjectInterface {
public:
    TrackList Tracks;

    explicit Package(const MDObjectPtr& object) : ObjectInterface(object) {}

    // A track with its sequence. trackId 0 takes the next free TrackID: one
    // above the highest TrackID the package's tracks carry. Empty on failure.
    TrackPtr AddTimecodeTrack(Rational editRate, const std::string& trackName = "Timecode Track",
                              UInt32 trackId = 0);
    TrackPtr AddPictureTrack(UInt32 trackNumber, Rational editRate, const std::string& trackName = "Picture Track",
                             UInt32 trackId = 0);
    TrackPtr AddSoundTrack(UInt32 trackNumber, Rational editRate, const std::string& trackName = "Sound Track",
                           UInt32 trackId = 0);
    TrackPtr AddDataTrack(UInt32 trackNumber, Rational editRate, const std::string& trackName = "Data Track",
                          UInt32 trackId = 0);
    // A descriptive-metadata track: a StaticTrack (timeline false, no edit
    // rate or origin) or a timeline Track of that edit rate, with a
    // sequence of the data definition (the descriptive-metadata one when
    // empty).
    TrackPtr AddDMTrack(const std::string& trackName, UInt32 trackId, bool timeline, Rational editRate = Rational(),
                        const UL& dataDefinition = UL());
    // The PackageUID.
    UMIDPtr GetUMID() const;
    Metadata* GetParent() const { return mParent; }

    static PackagePtr Parse(const MDObjectPtr& object, Metadata* parent);

private:
    friend class Metadata;
    TrackPtr AddTrack(const UL& dataDefinition, UInt32 trackNumber, Rational editRate, const std::string& trackName,
                      UInt32 trackId);
    Metadata* mParent = nullptr;
};

class Metadata : public ObjectInterface {
public:
    PackageList Packages;

    // A new Preface with its ContentStorage, modified at timeStamp
    // ("YYYY-MM-DD hh:mm:ss.mmm"; empty: now), of the given MXF version
    // (2004: Version 1.2; later: 1.3).
    explicit Metadata(const std::string& timeStamp = std::string(), int mxfVersion = 2009);
    explicit Metadata(const MDObjectPtr& preface);

    // The Preface read from a file, with its packages, tracks and
    // components; empty when preface is not a Preface.
    static MetadataPtr Parse(const MDObjectPtr& preface);

    void SetTime(const std::string& timeStamp);
    bool SetOP(const UL& operationalPattern);
    // Adds a label to EssenceContainers (DMSchemes) unless it is there.
    bool AddEssenceType(const UL& essenceContainer);
    bool AddDMScheme(const UL& scheme);
    PackagePtr AddMaterialPackage(const std::string& packageName, const UMIDPtr& packageUmid);
    // A SourcePackage; with a body SID other than 0 also its
    // EssenceContainerData.
    PackagePtr AddSourcePackage(UInt32 bodySid, const std::string& packageName, const UMIDPtr& packageUmid);
    PackagePtr AddFilePackage(UInt32 bodySid, const std::string& packageName, const UMIDPtr& packageUmid)
    {
        return AddSourcePackage(bodySid, packageName, packageUmid);
    }
    MDObjectPtr AddEssenceContainerData(const UMIDPtr& packageUmid, UInt32 bodySid, UInt32 indexSid = 0);
    // PrimaryPackage refers to the package (by its InstanceUID).
    bool SetPrimaryPackage(const PackagePtr& package);

    const std::string& GetTime() const { return mModificationTime; }
    // A new generation: the identification gets a new ThisGenerationUID
    // and joins the Preface's Identifications, the Preface's
    // LastModifiedDate becomes timeStamp. False without a Preface or an
    // identification.
    bool UpdateGenerations(const MDObjectPtr& identification, const std::string& timeStamp);

private:
    PackagePtr AddPackage(const UL& key, const std::string& packageName, const UMIDPtr& packageUmid);
    MDObjectPtr ContentStorageSet() const;
    std::string mModificationTime;
};

} // namespace mxflib

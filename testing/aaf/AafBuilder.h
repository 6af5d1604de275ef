// Builds AAF files in the KLV encoding for tests, from the public
// definitions (SMPTE 336M keys, SMPTE 377M partition, primer and local sets,
// the AAF object model's classes and property IDs), not from the
// AAF layer under test: every object is a handle; the helpers make the
// usual classes, Bytes() writes a header partition pack, the primer and one
// local set per object, the header and the content storage listing the mobs
// in the order they were made first. Failure
// injection: objects left out (dangling references), properties removed,
// and the structured-storage signature.
#pragma once

#include "platform/sdk/aaf/AafSdk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace aaftest {

// Data kinds; the legacy ones carry the data definition AUIDs of older AAF
// files.
enum class Kind { Picture, Sound, Timecode, Other, LegacyPicture, LegacySound, Edgecode, DescriptiveMetadata };

// Usage codes of composition mobs (the last variable byte of the label).
constexpr int kUsageSubClip = 0x01, kUsageAdjustedClip = 0x02, kUsageTopLevel = 0x03, kUsageLowerLevel = 0x04,
              kUsageTemplate = 0x05;

// A mob ID whose last byte is n (and byte 30 hi), the rest a fixed UMID prefix.
aafsdk::aafMobID_t MobId(std::uint8_t n, std::uint8_t hi = 0);

class AafBuilder {
public:
    using Id = int;
    static constexpr Id kNone = -1;

    Id Object(std::uint8_t classByte);
    void Set(Id id, std::uint16_t tag, std::vector<std::uint8_t> value);
    void SetU32(Id id, std::uint16_t tag, std::uint32_t v);
    void SetI64(Id id, std::uint16_t tag, std::int64_t v);
    void SetRef(Id id, std::uint16_t tag, Id target);
    void SetRefs(Id id, std::uint16_t tag, const std::vector<Id>& targets);
    void Remove(Id id, std::uint16_t tag);
    // The object is not written: references to it dangle.
    void Drop(Id id);

    Id Component(std::uint8_t classByte, Kind kind, std::int64_t length);
    Id Sequence(Kind kind, const std::vector<Id>& components, std::int64_t length = -1);
    Id SourceClip(Kind kind, std::int64_t length, const aafsdk::aafMobID_t& ref, std::int32_t slot,
                  std::int64_t start = 0);
    Id Filler(Kind kind, std::int64_t length);
    Id ScopeReference(Kind kind, std::int64_t length);
    Id Effect(Kind kind, std::int64_t length, Id rendering, const std::vector<Id>& inputs = {});
    // A transition; its cut point the middle unless given.
    Id Transition(Kind kind, std::int64_t length, Id operationGroup, std::int64_t cutPoint = -1);
    Id NestedScope(Kind kind, std::int64_t length, const std::vector<Id>& layers);
    Id Timecode(std::int64_t startFrame, std::int64_t length = 0);
    Id Slot(std::int32_t slotId, Id segment, std::uint32_t physical = 0, bool timeline = true);
    // An event slot (its segment a sequence of events, at an edit rate of 25).
    Id EventSlot(std::int32_t slotId, Id segment);
    // The segments editors write beside the picture and the timecode: a
    // pulldown of its input segment, a film edge code, a comment or
    // descriptive marker at a position (classByte 0x08 or 0x41), a selector
    // of one segment among alternates, media in several forms.
    Id Pulldown(Kind kind, std::int64_t length, Id input);
    Id EdgeCode(std::int64_t length, std::int64_t start);
    Id Marker(std::uint8_t classByte, Kind kind, std::int64_t position, const std::string& comment);
    Id Selector(Kind kind, std::int64_t length, Id selected, const std::vector<Id>& alternates = {});
    Id EssenceGroup(Kind kind, std::int64_t length, const std::vector<Id>& choices);

    // An operation's definition in the file's dictionary (the header's
    // Dictionary, its OperationDefinitions): its identification auid (the
    // 16 bytes of the AUID as it reads, Data1 first; written in label
    // form), name, data kind, whether it changes the timing of its input
    // and its number of inputs. SetOperation makes an effect name it.
    Id OperationDefinition(const std::vector<std::uint8_t>& auid, const std::string& name, Kind kind,
                           bool timeWarp = false, std::int32_t inputs = 1);
    void SetOperation(Id effect, Id definition);
    // The label form of an AUID that is no SMPTE label: its halves swapped.
    static std::vector<std::uint8_t> AuidLabel(const std::vector<std::uint8_t>& auid);

    // A class the file defines in its dictionary: a class definition of
    // that class ID (label form) naming its parent by the instance UID of
    // the parent's class definition (parentDefinition) or, with kNone, by
    // the parent's label; returns the definition. An object of such a class
    // is made with ObjectOfClass, its set keyed with the class ID (a SMPTE
    // label's byte 5 becomes 0x53).
    Id DefineClass(const std::vector<std::uint8_t>& label, const std::string& name, Id parentDefinition,
                   const std::vector<std::uint8_t>& parentLabel = {});
    Id ObjectOfClass(const std::vector<std::uint8_t>& label);
    // The label of a class of the AAF object model by its class byte
    // (06 0E 2B 34 02 06 01 01 0D 01 01 01 01 01 cc 00).
    static std::vector<std::uint8_t> ClassLabel(std::uint8_t classByte);

    // Mobs are listed in the content storage in the order made.
    Id CompositionMob(const aafsdk::aafMobID_t& id, const std::vector<Id>& slots, int usage = 0);
    Id MasterMob(const aafsdk::aafMobID_t& id, const std::vector<Id>& slots);
    Id SourceMob(const aafsdk::aafMobID_t& id, Id descriptor, const std::vector<Id>& slots = {});

    Id Locator(const std::string& path);
    // A picture descriptor (CDCI when resolutionId is not negative). Its
    // compression label is DNxHD for compressionByte 1, else the DV label
    // 06 0E 2B 34 04 01 01 0A 04 01 02 02 02 02 <compressionByte> 00.
    Id PictureDescriptor(aafsdk::aafRational_t rate, std::uint32_t width, std::uint32_t height, std::uint8_t layout,
                         std::uint8_t compressionByte, std::int32_t resolutionId, const std::vector<Id>& locators);
    Id SoundDescriptor(aafsdk::aafRational_t rate, const std::vector<Id>& locators);

    std::vector<std::uint8_t> Bytes() const;
    bool Write(const std::string& path) const;
    // A file that starts with the structured-storage signature.
    static std::vector<std::uint8_t> StructuredStorage();

private:
    struct Obj {
        std::uint8_t cls;
        std::vector<std::uint8_t> key;  // a key of its own (a class the file defines); else by cls
        std::uint8_t uid[16];
        std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> props;
        bool dropped = false;
    };
    std::vector<Obj> mObjects;
    std::vector<Id> mMobs;
    std::vector<Id> mDefinitions;
};

}  // namespace aaftest

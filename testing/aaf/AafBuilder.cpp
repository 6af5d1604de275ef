#include "testing/aaf/AafBuilder.h"

#include <cstring>
#include <fstream>
#include <set>

// Everything here is written from the public definitions, not from the AAF
// layer under test: the key space of SMPTE 336M, the partition, primer and
// local-set coding of SMPTE 377M, and the classes, property IDs and labels
// of the AAF object model (whose classes the MXF header metadata
// shares).
namespace aaftest {

using aafsdk::aafMobID_t;
using aafsdk::aafRational_t;

namespace {

// Class IDs 06 0E 2B 34 02 53 01 01 0D 01 01 01 01 01 cc 00: cc per class.
namespace klass {
constexpr std::uint8_t Pulldown = 0x0C, EdgeCode = 0x04, Selector = 0x0E, EssenceGroup = 0x05, EventMobSlot = 0x39,
                       Sequence = 0x0F, Filler = 0x09, OperationGroup = 0x0A, NestedScope = 0x0B,
                       ScopeReference = 0x0D, SourceClip = 0x11, Timecode = 0x14, Transition = 0x17,
                       ContentStorage = 0x18, CDCIDescriptor = 0x28, RGBADescriptor = 0x29, Header = 0x2F,
                       NetworkLocator = 0x32, CompositionMob = 0x35, MasterMob = 0x36, SourceMob = 0x37,
                       MobSlot = 0x38, TimelineMobSlot = 0x3B, SoundDescriptor = 0x42,
                       OperationDefinition = 0x1C, Dictionary = 0x22;
}  // namespace klass

// Property IDs (the static local tags).
namespace pid {
constexpr std::uint16_t InstanceUID = 0x3C0A, ContentStorage = 0x3B03, Mobs = 0x1901, MobID = 0x4401, Name = 0x4402,
                        Slots = 0x4403, UsageCode = 0x4408, EssenceDescription = 0x4701, SlotID = 0x4801,
                        Segment = 0x4803, PhysicalTrackNumber = 0x4804, EditRate = 0x4B01, Origin = 0x4B02,
                        DataDefinition = 0x0201, Length = 0x0202, Components = 0x1001, SourceID = 0x1101,
                        SourceMobSlotID = 0x1102, StartTime = 0x1201, TimecodeStart = 0x1501, TimecodeFPS = 0x1502,
                        TimecodeDrop = 0x1503, TransitionOperationGroup = 0x1801, CutPoint = 0x1802,
                        InputSegments = 0x0B02, Rendering = 0x0B05, NestedScopeSlots = 0x0C01,
                        RelativeScope = 0x0E01, RelativeSlot = 0x0E02, Locators = 0x2F01, SampleRate = 0x3001,
                        Compression = 0x3201, StoredHeight = 0x3202, StoredWidth = 0x3203, DisplayHeight = 0x3208,
                        DisplayWidth = 0x3209, FrameLayout = 0x320C, URLString = 0x4001, InputSegment = 0x0D01,
                        PulldownKind = 0x0D02, PulldownDirection = 0x0D03, PhaseFrame = 0x0D04, EdgeStart = 0x0401,
                        FilmKind = 0x0402, CodeFormat = 0x0403, Position = 0x0601, Comment = 0x0602,
                        Selected = 0x0F01, Alternates = 0x0F02, Choices = 0x0501, EventEditRate = 0x4901,
                        MetaIdentification = 0x0005, MetaName = 0x0006, ParentClass = 0x0008, IsConcrete = 0x000A,
                        Operation = 0x0B01, Identification = 0x1B01, DefinitionName = 0x1B02,
                        OperationDataDefinition = 0x1E01, IsTimeWarp = 0x1E02, NumberInputs = 0x1E07,
                        OperationDefinitions = 0x2603, Dictionary = 0x3B04;
}  // namespace pid

// The header partition pack (closed, complete) and the primer pack.
constexpr std::uint8_t kPartitionKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                            0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
constexpr std::uint8_t kPrimerPackKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                             0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
constexpr std::uint8_t kSetKeyHead[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01,
                                          0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01};
// OP1a, external essence, non-stream, multi-track.
constexpr std::uint8_t kOp1a[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                    0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x0F, 0x00};
// The Avid resolution ID property of CDCI descriptors,
// {CE2ACA4D-51AB-11D3-A024-006094EB75CB}, as a primer holds it: an AUID
// that is no UL is written with its two halves swapped.
constexpr std::uint8_t kResolutionIdKey[16] = {0xA0, 0x24, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB,
                                               0xCE, 0x2A, 0xCA, 0x4D, 0x51, 0xAB, 0x11, 0xD3};
constexpr std::uint16_t kResolutionIdTag = 0xFFFF;  // a dynamic tag

// The item labels of the properties (the AAF object model's
// property IDs, the labels of SMPTE RP 210; InstanceUID is ST 377-1's), as
// the primer names them: 06 0E 2B 34 01 01 01 <version>, then 8 bytes.
struct PropertyLabel {
    std::uint16_t tag;
    std::uint8_t version;
    std::uint8_t item[8];
};
constexpr PropertyLabel kPropertyLabels[] = {
    {pid::InstanceUID, 0x01, {0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00}},
    {pid::ContentStorage, 0x02, {0x06, 0x01, 0x01, 0x04, 0x02, 0x01, 0x00, 0x00}},
    {pid::Mobs, 0x02, {0x06, 0x01, 0x01, 0x04, 0x05, 0x01, 0x00, 0x00}},
    {pid::MobID, 0x01, {0x01, 0x01, 0x15, 0x10, 0x00, 0x00, 0x00, 0x00}},
    {pid::Name, 0x01, {0x01, 0x03, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00}},
    {pid::Slots, 0x02, {0x06, 0x01, 0x01, 0x04, 0x06, 0x05, 0x00, 0x00}},
    {pid::UsageCode, 0x07, {0x05, 0x01, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {pid::EssenceDescription, 0x02, {0x06, 0x01, 0x01, 0x04, 0x02, 0x03, 0x00, 0x00}},
    {pid::SlotID, 0x02, {0x01, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {pid::Segment, 0x02, {0x06, 0x01, 0x01, 0x04, 0x02, 0x04, 0x00, 0x00}},
    {pid::PhysicalTrackNumber, 0x02, {0x01, 0x04, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00}},
    {pid::EditRate, 0x02, {0x05, 0x30, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00}},
    {pid::Origin, 0x02, {0x07, 0x02, 0x01, 0x03, 0x01, 0x03, 0x00, 0x00}},
    {pid::DataDefinition, 0x02, {0x04, 0x07, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {pid::Length, 0x02, {0x07, 0x02, 0x02, 0x01, 0x01, 0x03, 0x00, 0x00}},
    {pid::Components, 0x02, {0x06, 0x01, 0x01, 0x04, 0x06, 0x09, 0x00, 0x00}},
    {pid::SourceID, 0x02, {0x06, 0x01, 0x01, 0x03, 0x01, 0x00, 0x00, 0x00}},
    {pid::SourceMobSlotID, 0x02, {0x06, 0x01, 0x01, 0x03, 0x02, 0x00, 0x00, 0x00}},
    {pid::StartTime, 0x02, {0x07, 0x02, 0x01, 0x03, 0x01, 0x04, 0x00, 0x00}},
    {pid::TimecodeStart, 0x02, {0x07, 0x02, 0x01, 0x03, 0x01, 0x05, 0x00, 0x00}},
    {pid::TimecodeFPS, 0x02, {0x04, 0x04, 0x01, 0x01, 0x02, 0x06, 0x00, 0x00}},
    {pid::TimecodeDrop, 0x01, {0x04, 0x04, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00}},
    {pid::TransitionOperationGroup, 0x02, {0x06, 0x01, 0x01, 0x04, 0x02, 0x05, 0x00, 0x00}},
    {pid::CutPoint, 0x02, {0x07, 0x02, 0x01, 0x03, 0x01, 0x06, 0x00, 0x00}},
    {pid::InputSegments, 0x02, {0x06, 0x01, 0x01, 0x04, 0x06, 0x02, 0x00, 0x00}},
    {pid::Rendering, 0x02, {0x06, 0x01, 0x01, 0x04, 0x02, 0x06, 0x00, 0x00}},
    {pid::NestedScopeSlots, 0x02, {0x06, 0x01, 0x01, 0x04, 0x06, 0x07, 0x00, 0x00}},
    {pid::RelativeScope, 0x02, {0x06, 0x01, 0x01, 0x03, 0x03, 0x00, 0x00, 0x00}},
    {pid::RelativeSlot, 0x02, {0x06, 0x01, 0x01, 0x03, 0x04, 0x00, 0x00, 0x00}},
    {pid::Locators, 0x02, {0x06, 0x01, 0x01, 0x04, 0x06, 0x03, 0x00, 0x00}},
    {pid::SampleRate, 0x01, {0x04, 0x06, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {pid::Compression, 0x02, {0x04, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {pid::StoredHeight, 0x01, {0x04, 0x01, 0x05, 0x02, 0x01, 0x00, 0x00, 0x00}},
    {pid::StoredWidth, 0x01, {0x04, 0x01, 0x05, 0x02, 0x02, 0x00, 0x00, 0x00}},
    {pid::DisplayHeight, 0x01, {0x04, 0x01, 0x05, 0x01, 0x0B, 0x00, 0x00, 0x00}},
    {pid::DisplayWidth, 0x01, {0x04, 0x01, 0x05, 0x01, 0x0C, 0x00, 0x00, 0x00}},
    {pid::FrameLayout, 0x01, {0x04, 0x01, 0x03, 0x01, 0x04, 0x00, 0x00, 0x00}},
    {pid::URLString, 0x01, {0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00}},
    {pid::InputSegment, 0x02, {0x06, 0x01, 0x01, 0x04, 0x02, 0x07, 0x00, 0x00}},
    {pid::PulldownKind, 0x02, {0x05, 0x40, 0x10, 0x01, 0x02, 0x00, 0x00, 0x00}},
    {pid::PulldownDirection, 0x02, {0x05, 0x40, 0x10, 0x01, 0x01, 0x00, 0x00, 0x00}},
    {pid::PhaseFrame, 0x02, {0x05, 0x40, 0x10, 0x01, 0x03, 0x00, 0x00, 0x00}},
    {pid::EdgeStart, 0x02, {0x01, 0x04, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {pid::FilmKind, 0x02, {0x04, 0x10, 0x01, 0x03, 0x01, 0x09, 0x00, 0x00}},
    {pid::CodeFormat, 0x01, {0x04, 0x10, 0x01, 0x03, 0x01, 0x02, 0x00, 0x00}},
    {pid::Position, 0x02, {0x07, 0x02, 0x01, 0x03, 0x03, 0x03, 0x00, 0x00}},
    {pid::Comment, 0x02, {0x05, 0x30, 0x04, 0x04, 0x01, 0x00, 0x00, 0x00}},
    {pid::Selected, 0x02, {0x06, 0x01, 0x01, 0x04, 0x02, 0x09, 0x00, 0x00}},
    {pid::Alternates, 0x02, {0x06, 0x01, 0x01, 0x04, 0x06, 0x08, 0x00, 0x00}},
    {pid::Choices, 0x02, {0x06, 0x01, 0x01, 0x04, 0x06, 0x01, 0x00, 0x00}},
    {pid::EventEditRate, 0x02, {0x05, 0x30, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}},
    {pid::MetaIdentification, 0x02, {0x06, 0x01, 0x01, 0x07, 0x13, 0x00, 0x00, 0x00}},
    {pid::MetaName, 0x02, {0x03, 0x02, 0x04, 0x01, 0x02, 0x01, 0x00, 0x00}},
    {pid::ParentClass, 0x02, {0x06, 0x01, 0x01, 0x07, 0x01, 0x00, 0x00, 0x00}},
    {pid::IsConcrete, 0x02, {0x06, 0x01, 0x01, 0x07, 0x03, 0x00, 0x00, 0x00}},
    {pid::Operation, 0x02, {0x05, 0x30, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00}},
    {pid::Identification, 0x02, {0x01, 0x01, 0x15, 0x03, 0x00, 0x00, 0x00, 0x00}},
    {pid::DefinitionName, 0x02, {0x01, 0x07, 0x01, 0x02, 0x03, 0x01, 0x00, 0x00}},
    {pid::OperationDataDefinition, 0x02, {0x05, 0x30, 0x05, 0x09, 0x00, 0x00, 0x00, 0x00}},
    {pid::IsTimeWarp, 0x01, {0x05, 0x30, 0x05, 0x03, 0x00, 0x00, 0x00, 0x00}},
    {pid::NumberInputs, 0x01, {0x05, 0x30, 0x05, 0x04, 0x00, 0x00, 0x00, 0x00}},
    {pid::OperationDefinitions, 0x02, {0x06, 0x01, 0x01, 0x04, 0x05, 0x03, 0x00, 0x00}},
    {pid::Dictionary, 0x02, {0x06, 0x01, 0x01, 0x04, 0x02, 0x02, 0x00, 0x00}},
};

// The primer entry of a tag: its label, or false for a tag without one.
bool PrimerLabel(std::uint16_t tag, std::uint8_t label[16])
{
    if (tag == kResolutionIdTag) {
        std::memcpy(label, kResolutionIdKey, 16);
        return true;
    }
    for (const PropertyLabel& p : kPropertyLabels)
        if (p.tag == tag) {
            const std::uint8_t head[8] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, p.version};
            std::memcpy(label, head, 8);
            std::memcpy(label + 8, p.item, 8);
            return true;
        }
    return false;
}

void PutBE(std::vector<std::uint8_t>& out, std::uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutKlv(std::vector<std::uint8_t>& out, const std::uint8_t* key, const std::vector<std::uint8_t>& value)
{
    out.insert(out.end(), key, key + 16);
    out.push_back(0x83);
    PutBE(out, value.size(), 3);
    out.insert(out.end(), value.begin(), value.end());
}

// Data definitions: the labels 06 0E 2B 34 04 01 01 01 01 03 02 xx yy 00 00 00
// (picture 02 01, sound 02 02, timecode 01 01; another kind: data 03 01),
// or the legacy AUIDs of older AAF files, halves swapped.
std::vector<std::uint8_t> DataDef(Kind kind)
{
    switch (kind) {
    case Kind::Edgecode:  // {D2BB2AF0-D234-11D2-89EE-006097116212}, halves swapped
        return {0x89, 0xEE, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12, 0xD2, 0xBB, 0x2A, 0xF0, 0xD2, 0x34, 0x11, 0xD2};
    case Kind::DescriptiveMetadata:
        return {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x01, 0x10, 0x00, 0x00, 0x00};
    case Kind::LegacyPicture:
        return {0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F, 0x6F, 0x3C, 0x8C, 0xE1, 0x6C, 0xEF, 0x11, 0xD2};
    case Kind::LegacySound:
        return {0x80, 0x7D, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F, 0x78, 0xE1, 0xEB, 0xE1, 0x6C, 0xEF, 0x11, 0xD2};
    default:
        break;
    }
    std::vector<std::uint8_t> v = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02,
                                   0x00, 0x00, 0x00, 0x00, 0x00};
    const std::uint8_t tail[][2] = {{0x02, 0x01}, {0x02, 0x02}, {0x01, 0x01}, {0x03, 0x01}};
    const int k = kind == Kind::Picture ? 0 : kind == Kind::Sound ? 1 : kind == Kind::Timecode ? 2 : 3;
    v[11] = tail[k][0];
    v[12] = tail[k][1];
    return v;
}

// UTF-16 big-endian, zero-terminated, of UTF-8 text.
std::vector<std::uint8_t> Utf16BE(const std::string& s)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        std::uint32_t cp = extra ? c & (0x3F >> extra) : c;
        for (int k = 1; k <= extra && i + k < s.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += 1 + extra;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            PutBE(out, 0xD800 + (cp >> 10), 2);
            PutBE(out, 0xDC00 + (cp & 0x3FF), 2);
        } else {
            PutBE(out, cp, 2);
        }
    }
    PutBE(out, 0, 2);
    return out;
}

}  // namespace

aafMobID_t MobId(std::uint8_t n, std::uint8_t hi)
{
    aafMobID_t id;
    const std::uint8_t prefix[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x13};
    std::memcpy(id.bytes, prefix, 12);
    id.bytes[30] = hi;
    id.bytes[31] = n;
    return id;
}

AafBuilder::Id AafBuilder::Object(std::uint8_t classByte)
{
    Obj o;
    o.cls = classByte;
    Id id = static_cast<Id>(mObjects.size());
    for (int i = 0; i < 16; ++i)
        o.uid[i] = static_cast<std::uint8_t>(i < 12 ? 0xA0 + i : (id >> (8 * (15 - i))) & 0xFF);
    mObjects.push_back(o);
    return id;
}

void AafBuilder::Set(Id id, std::uint16_t t, std::vector<std::uint8_t> value)
{
    auto& props = mObjects.at(id).props;
    for (auto& p : props)
        if (p.first == t) {
            p.second = std::move(value);
            return;
        }
    props.emplace_back(t, std::move(value));
}

void AafBuilder::SetU32(Id id, std::uint16_t t, std::uint32_t v)
{
    std::vector<std::uint8_t> b;
    PutBE(b, v, 4);
    Set(id, t, b);
}

void AafBuilder::SetI64(Id id, std::uint16_t t, std::int64_t v)
{
    std::vector<std::uint8_t> b;
    PutBE(b, static_cast<std::uint64_t>(v), 8);
    Set(id, t, b);
}

void AafBuilder::SetRef(Id id, std::uint16_t t, Id target)
{
    const auto& u = mObjects.at(target).uid;
    Set(id, t, std::vector<std::uint8_t>(u, u + 16));
}

void AafBuilder::SetRefs(Id id, std::uint16_t t, const std::vector<Id>& targets)
{
    std::vector<std::uint8_t> b;
    PutBE(b, targets.size(), 4);
    PutBE(b, 16, 4);
    for (Id target : targets) {
        const auto& u = mObjects.at(target).uid;
        b.insert(b.end(), u, u + 16);
    }
    Set(id, t, b);
}

void AafBuilder::Remove(Id id, std::uint16_t t)
{
    auto& props = mObjects.at(id).props;
    for (auto it = props.begin(); it != props.end(); ++it)
        if (it->first == t) {
            props.erase(it);
            return;
        }
}

void AafBuilder::Drop(Id id) { mObjects.at(id).dropped = true; }

AafBuilder::Id AafBuilder::Component(std::uint8_t classByte, Kind kind, std::int64_t length)
{
    Id id = Object(classByte);
    Set(id, pid::DataDefinition, DataDef(kind));
    if (length >= 0)
        SetI64(id, pid::Length, length);
    return id;
}

AafBuilder::Id AafBuilder::Sequence(Kind kind, const std::vector<Id>& components, std::int64_t length)
{
    if (length < 0) {
        length = 0;
        for (Id c : components)
            for (const auto& p : mObjects.at(c).props)
                if (p.first == pid::Length) {
                    std::int64_t l = 0;
                    for (auto b : p.second)
                        l = (l << 8) | b;
                    length += mObjects[c].cls == klass::Transition ? -l : l;
                }
    }
    Id id = Component(klass::Sequence, kind, length);
    SetRefs(id, pid::Components, components);
    return id;
}

AafBuilder::Id AafBuilder::SourceClip(Kind kind, std::int64_t length, const aafMobID_t& ref, std::int32_t slot,
                                      std::int64_t start)
{
    Id id = Component(klass::SourceClip, kind, length);
    Set(id, pid::SourceID, std::vector<std::uint8_t>(ref.bytes, ref.bytes + 32));
    SetU32(id, pid::SourceMobSlotID, static_cast<std::uint32_t>(slot));
    SetI64(id, pid::StartTime, start);
    return id;
}

AafBuilder::Id AafBuilder::Filler(Kind kind, std::int64_t length) { return Component(klass::Filler, kind, length); }

AafBuilder::Id AafBuilder::ScopeReference(Kind kind, std::int64_t length)
{
    Id id = Component(klass::ScopeReference, kind, length);
    SetU32(id, pid::RelativeScope, 0);
    SetU32(id, pid::RelativeSlot, 1);
    return id;
}

AafBuilder::Id AafBuilder::Effect(Kind kind, std::int64_t length, Id rendering, const std::vector<Id>& inputs)
{
    Id id = Component(klass::OperationGroup, kind, length);
    if (rendering != kNone)
        SetRef(id, pid::Rendering, rendering);
    if (!inputs.empty())
        SetRefs(id, pid::InputSegments, inputs);
    return id;
}

AafBuilder::Id AafBuilder::Transition(Kind kind, std::int64_t length, Id operationGroup, std::int64_t cutPoint)
{
    Id id = Component(klass::Transition, kind, length);
    if (operationGroup != kNone)
        SetRef(id, pid::TransitionOperationGroup, operationGroup);
    SetI64(id, pid::CutPoint, cutPoint < 0 ? length / 2 : cutPoint);
    return id;
}

AafBuilder::Id AafBuilder::NestedScope(Kind kind, std::int64_t length, const std::vector<Id>& layers)
{
    Id id = Component(klass::NestedScope, kind, length);
    SetRefs(id, pid::NestedScopeSlots, layers);
    return id;
}

AafBuilder::Id AafBuilder::Timecode(std::int64_t startFrame, std::int64_t length)
{
    Id id = Component(klass::Timecode, Kind::Timecode, length);
    SetI64(id, pid::TimecodeStart, startFrame);
    Set(id, pid::TimecodeFPS, {0x00, 0x19});
    Set(id, pid::TimecodeDrop, {0x00});
    return id;
}

AafBuilder::Id AafBuilder::Slot(std::int32_t slotId, Id segment, std::uint32_t physical, bool timeline)
{
    Id id = Object(timeline ? klass::TimelineMobSlot : klass::MobSlot);
    SetU32(id, pid::SlotID, static_cast<std::uint32_t>(slotId));
    SetRef(id, pid::Segment, segment);
    SetU32(id, pid::PhysicalTrackNumber, physical);
    if (timeline) {
        Set(id, pid::EditRate, {0, 0, 0, 25, 0, 0, 0, 1});
        SetI64(id, pid::Origin, 0);
    }
    return id;
}

AafBuilder::Id AafBuilder::CompositionMob(const aafMobID_t& mobId, const std::vector<Id>& slots, int usage)
{
    Id id = Object(klass::CompositionMob);
    Set(id, pid::MobID, std::vector<std::uint8_t>(mobId.bytes, mobId.bytes + 32));
    Set(id, pid::Name, Utf16BE("composition"));
    SetRefs(id, pid::Slots, slots);
    if (usage) {
        // Usage codes: 06 0E 2B 34 04 01 01 05 0D 01 12 01 uu 00 00 00.
        std::vector<std::uint8_t> u = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x05,
                                       0x0D, 0x01, 0x12, 0x01, static_cast<std::uint8_t>(usage), 0x00, 0x00, 0x00};
        Set(id, pid::UsageCode, u);
    }
    mMobs.push_back(id);
    return id;
}

AafBuilder::Id AafBuilder::MasterMob(const aafMobID_t& mobId, const std::vector<Id>& slots)
{
    Id id = Object(klass::MasterMob);
    Set(id, pid::MobID, std::vector<std::uint8_t>(mobId.bytes, mobId.bytes + 32));
    SetRefs(id, pid::Slots, slots);
    mMobs.push_back(id);
    return id;
}

AafBuilder::Id AafBuilder::SourceMob(const aafMobID_t& mobId, Id descriptor, const std::vector<Id>& slots)
{
    Id id = Object(klass::SourceMob);
    Set(id, pid::MobID, std::vector<std::uint8_t>(mobId.bytes, mobId.bytes + 32));
    SetRefs(id, pid::Slots, slots);
    if (descriptor != kNone)
        SetRef(id, pid::EssenceDescription, descriptor);
    mMobs.push_back(id);
    return id;
}

AafBuilder::Id AafBuilder::Locator(const std::string& path)
{
    Id id = Object(klass::NetworkLocator);
    Set(id, pid::URLString, Utf16BE(path));
    return id;
}

AafBuilder::Id AafBuilder::PictureDescriptor(aafRational_t rate, std::uint32_t width, std::uint32_t height,
                                             std::uint8_t layout, std::uint8_t compressionByte,
                                             std::int32_t resolutionId, const std::vector<Id>& locators)
{
    Id id = Object(resolutionId >= 0 ? klass::CDCIDescriptor : klass::RGBADescriptor);
    std::vector<std::uint8_t> r;
    PutBE(r, static_cast<std::uint32_t>(rate.numerator), 4);
    PutBE(r, static_cast<std::uint32_t>(rate.denominator), 4);
    Set(id, pid::SampleRate, r);
    SetU32(id, pid::StoredWidth, width);
    SetU32(id, pid::StoredHeight, height);
    SetU32(id, pid::DisplayWidth, width);
    SetU32(id, pid::DisplayHeight, height);
    Set(id, pid::FrameLayout, {layout});
    if (compressionByte == 0x01)
        Set(id, pid::Compression, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x04,
                                   0x01, 0x00});
    else
        Set(id, pid::Compression, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02,
                                   compressionByte, 0x00});
    if (resolutionId >= 0)
        SetU32(id, kResolutionIdTag, static_cast<std::uint32_t>(resolutionId));  // named in the primer
    if (!locators.empty())
        SetRefs(id, pid::Locators, locators);
    return id;
}

AafBuilder::Id AafBuilder::SoundDescriptor(aafRational_t rate, const std::vector<Id>& locators)
{
    Id id = Object(klass::SoundDescriptor);
    std::vector<std::uint8_t> r;
    PutBE(r, static_cast<std::uint32_t>(rate.numerator), 4);
    PutBE(r, static_cast<std::uint32_t>(rate.denominator), 4);
    Set(id, pid::SampleRate, r);
    if (!locators.empty())
        SetRefs(id, pid::Locators, locators);
    return id;
}

AafBuilder::Id AafBuilder::EventSlot(std::int32_t slotId, Id segment)
{
    Id id = Object(klass::EventMobSlot);
    SetU32(id, pid::SlotID, static_cast<std::uint32_t>(slotId));
    SetRef(id, pid::Segment, segment);
    Set(id, pid::EventEditRate, {0, 0, 0, 25, 0, 0, 0, 1});
    return id;
}

AafBuilder::Id AafBuilder::Pulldown(Kind kind, std::int64_t length, Id input)
{
    Id id = Component(klass::Pulldown, kind, length);
    SetRef(id, pid::InputSegment, input);
    Set(id, pid::PulldownKind, {0x00});       // 2:3 pulldown
    Set(id, pid::PulldownDirection, {0x00});  // tape to film speed
    SetU32(id, pid::PhaseFrame, 0);
    return id;
}

AafBuilder::Id AafBuilder::EdgeCode(std::int64_t length, std::int64_t start)
{
    Id id = Component(klass::EdgeCode, Kind::Edgecode, length);
    SetI64(id, pid::EdgeStart, start);
    Set(id, pid::FilmKind, {0x01});    // 35 mm
    Set(id, pid::CodeFormat, {0x01});  // keycode
    return id;
}

AafBuilder::Id AafBuilder::Marker(std::uint8_t classByte, Kind kind, std::int64_t position, const std::string& comment)
{
    Id id = Component(classByte, kind, -1);  // an event at a position has no length
    SetI64(id, pid::Position, position);
    Set(id, pid::Comment, Utf16BE(comment));
    return id;
}

AafBuilder::Id AafBuilder::Selector(Kind kind, std::int64_t length, Id selected, const std::vector<Id>& alternates)
{
    Id id = Component(klass::Selector, kind, length);
    SetRef(id, pid::Selected, selected);
    if (!alternates.empty())
        SetRefs(id, pid::Alternates, alternates);
    return id;
}

AafBuilder::Id AafBuilder::EssenceGroup(Kind kind, std::int64_t length, const std::vector<Id>& choices)
{
    Id id = Component(klass::EssenceGroup, kind, length);
    SetRefs(id, pid::Choices, choices);
    return id;
}

std::vector<std::uint8_t> AafBuilder::AuidLabel(const std::vector<std::uint8_t>& auid)
{
    // An AUID that is no SMPTE label is held with its two halves swapped.
    std::vector<std::uint8_t> label(auid.begin() + 8, auid.end());
    label.insert(label.end(), auid.begin(), auid.begin() + 8);
    return label;
}

AafBuilder::Id AafBuilder::OperationDefinition(const std::vector<std::uint8_t>& auid, const std::string& name,
                                               Kind kind, bool timeWarp, std::int32_t inputs)
{
    Id id = Object(klass::OperationDefinition);
    Set(id, pid::Identification, AuidLabel(auid));
    Set(id, pid::DefinitionName, Utf16BE(name));
    Set(id, pid::OperationDataDefinition, DataDef(kind));
    Set(id, pid::IsTimeWarp, {static_cast<std::uint8_t>(timeWarp ? 1 : 0)});
    SetU32(id, pid::NumberInputs, static_cast<std::uint32_t>(inputs));
    mDefinitions.push_back(id);
    return id;
}

void AafBuilder::SetOperation(Id effect, Id definition)
{
    for (const auto& p : mObjects.at(definition).props)
        if (p.first == pid::Identification)
            Set(effect, pid::Operation, p.second);
}

std::vector<std::uint8_t> AafBuilder::ClassLabel(std::uint8_t classByte)
{
    return {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, classByte, 0x00};
}

AafBuilder::Id AafBuilder::DefineClass(const std::vector<std::uint8_t>& label, const std::string& name,
                                       Id parentDefinition, const std::vector<std::uint8_t>& parentLabel)
{
    // ClassDefinition: 06 0E 2B 34 02 53 01 01 0D 01 01 01 02 01 00 00.
    Id id = ObjectOfClass({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x06, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x02, 0x01, 0x00,
                           0x00});
    Set(id, pid::MetaIdentification, label);
    Set(id, pid::MetaName, Utf16BE(name));
    if (parentDefinition != kNone) {
        const auto& u = mObjects.at(parentDefinition).uid;
        Set(id, pid::ParentClass, std::vector<std::uint8_t>(u, u + 16));
    } else if (!parentLabel.empty()) {
        Set(id, pid::ParentClass, parentLabel);
    }
    Set(id, pid::IsConcrete, {0x01});
    return id;
}

AafBuilder::Id AafBuilder::ObjectOfClass(const std::vector<std::uint8_t>& label)
{
    Id id = Object(0);
    std::vector<std::uint8_t> key = label;
    if (key.size() == 16 && key[0] == 0x06 && key[1] == 0x0E && key[2] == 0x2B && key[3] == 0x34)
        key[5] = 0x53;  // a local set of 2-byte tags and lengths
    mObjects.at(id).key = key;
    return id;
}

std::vector<std::uint8_t> AafBuilder::Bytes() const
{
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> sets;
    std::set<std::uint16_t> tags{pid::InstanceUID};  // every local tag of the sets, for the primer
    auto writeSet = [&sets, &tags](std::uint8_t c, const std::uint8_t* uid,
                                   const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& props,
                                   const std::vector<std::uint8_t>& ownKey = {}) {
        std::vector<std::uint8_t> v;
        PutBE(v, pid::InstanceUID, 2);
        PutBE(v, 16, 2);
        v.insert(v.end(), uid, uid + 16);
        for (const auto& p : props) {
            tags.insert(p.first);
            PutBE(v, p.first, 2);
            PutBE(v, p.second.size(), 2);
            v.insert(v.end(), p.second.begin(), p.second.end());
        }
        std::uint8_t key[16];
        std::memcpy(key, kSetKeyHead, 14);
        key[14] = c;
        key[15] = 0;
        if (ownKey.size() == 16)
            std::memcpy(key, ownKey.data(), 16);
        PutKlv(sets, key, v);
    };
    // Header and content storage first, then every object.
    std::uint8_t headerUid[16], storageUid[16], dictionaryUid[16];
    std::memset(headerUid, 0xE1, 16);
    std::memset(storageUid, 0xE2, 16);
    std::memset(dictionaryUid, 0xE3, 16);
    const auto refs = [this](const std::vector<Id>& ids) {
        std::vector<std::uint8_t> b;
        PutBE(b, ids.size(), 4);
        PutBE(b, 16, 4);
        for (Id m : ids)
            b.insert(b.end(), mObjects[m].uid, mObjects[m].uid + 16);
        return b;
    };
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> header = {
        {pid::ContentStorage, std::vector<std::uint8_t>(storageUid, storageUid + 16)}};
    // The dictionary holds the operation definitions, when there are any.
    if (!mDefinitions.empty())
        header.emplace_back(pid::Dictionary, std::vector<std::uint8_t>(dictionaryUid, dictionaryUid + 16));
    writeSet(klass::Header, headerUid, header);
    writeSet(klass::ContentStorage, storageUid, {{pid::Mobs, refs(mMobs)}});
    if (!mDefinitions.empty())
        writeSet(klass::Dictionary, dictionaryUid, {{pid::OperationDefinitions, refs(mDefinitions)}});
    for (const auto& o : mObjects)
        if (!o.dropped)
            writeSet(o.cls, o.uid, o.props, o.key);
    // The primer first: every local tag the sets use, with its label.
    std::vector<std::uint8_t> primer;
    std::uint32_t count = 0;
    for (std::uint16_t t : tags) {
        std::uint8_t label[16];
        if (!PrimerLabel(t, label))
            continue;
        PutBE(primer, t, 2);
        primer.insert(primer.end(), label, label + 16);
        ++count;
    }
    std::vector<std::uint8_t> primerValue;
    PutBE(primerValue, count, 4);
    PutBE(primerValue, 18, 4);
    primerValue.insert(primerValue.end(), primer.begin(), primer.end());
    PutKlv(out, kPrimerPackKey, primerValue);
    out.insert(out.end(), sets.begin(), sets.end());
    // The header partition pack in front: version 1.2, KAG 1, a single
    // partition of header metadata only.
    std::vector<std::uint8_t> pack;
    PutBE(pack, 1, 2);
    PutBE(pack, 2, 2);
    PutBE(pack, 1, 4);
    PutBE(pack, 0, 8);  // this partition
    PutBE(pack, 0, 8);  // previous partition
    PutBE(pack, 0, 8);  // footer partition
    PutBE(pack, out.size(), 8);  // header byte count
    PutBE(pack, 0, 8);  // index byte count
    PutBE(pack, 0, 4);  // index SID
    PutBE(pack, 0, 8);  // body offset
    PutBE(pack, 0, 4);  // body SID
    pack.insert(pack.end(), kOp1a, kOp1a + 16);
    PutBE(pack, 0, 4);
    PutBE(pack, 16, 4);
    std::vector<std::uint8_t> file;
    PutKlv(file, kPartitionKey, pack);
    file.insert(file.end(), out.begin(), out.end());
    return file;
}

bool AafBuilder::Write(const std::string& path) const
{
    auto bytes = Bytes();
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

std::vector<std::uint8_t> AafBuilder::StructuredStorage()
{
    // The compound-file signature of the structured-storage encoding.
    std::vector<std::uint8_t> v = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    v.resize(512, 0);
    return v;
}

}  // namespace aaftest

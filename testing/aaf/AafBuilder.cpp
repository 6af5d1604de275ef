#include "testing/aaf/AafBuilder.h"

#include "platform/sdk/aaf/AafKlv.h"

#include <fstream>

namespace aaftest {

using namespace aafsdk;

namespace {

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

std::vector<std::uint8_t> DataDef(Kind kind)
{
    std::vector<std::uint8_t> v(kDataDefPrefix, kDataDefPrefix + 8);
    const std::uint8_t* tail = kind == Kind::Picture ? kDataDefPicture
                               : kind == Kind::Sound ? kDataDefSound
                                                     : kDataDefTimecode;
    v.insert(v.end(), tail, tail + 8);
    if (kind == Kind::Other)
        v[12] = 0x09;
    return v;
}

std::vector<std::uint8_t> Utf16BE(const std::string& s)
{
    std::vector<std::uint8_t> out;
    for (wchar_t c : AafWidenPath(s)) {
        std::uint32_t cp = static_cast<std::uint32_t>(c);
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
    Set(id, tag::DataDefinition, DataDef(kind));
    if (length >= 0)
        SetI64(id, tag::Length, length);
    return id;
}

AafBuilder::Id AafBuilder::Sequence(Kind kind, const std::vector<Id>& components, std::int64_t length)
{
    if (length < 0) {
        length = 0;
        for (Id c : components)
            for (const auto& p : mObjects.at(c).props)
                if (p.first == tag::Length) {
                    std::int64_t l = 0;
                    for (auto b : p.second)
                        l = (l << 8) | b;
                    length += mObjects[c].cls == cls::Transition ? -l : l;
                }
    }
    Id id = Component(cls::Sequence, kind, length);
    SetRefs(id, tag::Components, components);
    return id;
}

AafBuilder::Id AafBuilder::SourceClip(Kind kind, std::int64_t length, const aafMobID_t& ref, std::int32_t slot,
                                      std::int64_t start)
{
    Id id = Component(cls::SourceClip, kind, length);
    Set(id, tag::SourceID, std::vector<std::uint8_t>(ref.bytes, ref.bytes + 32));
    SetU32(id, tag::SourceMobSlotID, static_cast<std::uint32_t>(slot));
    SetI64(id, tag::StartTime, start);
    return id;
}

AafBuilder::Id AafBuilder::Filler(Kind kind, std::int64_t length) { return Component(cls::Filler, kind, length); }

AafBuilder::Id AafBuilder::ScopeReference(Kind kind, std::int64_t length)
{
    Id id = Component(cls::ScopeReference, kind, length);
    SetU32(id, tag::RelativeScope, 0);
    SetU32(id, tag::RelativeSlot, 1);
    return id;
}

AafBuilder::Id AafBuilder::Effect(Kind kind, std::int64_t length, Id rendering, const std::vector<Id>& inputs)
{
    Id id = Component(cls::OperationGroup, kind, length);
    if (rendering != kNone)
        SetRef(id, tag::Rendering, rendering);
    if (!inputs.empty())
        SetRefs(id, tag::InputSegments, inputs);
    return id;
}

AafBuilder::Id AafBuilder::Transition(Kind kind, std::int64_t length, Id operationGroup)
{
    Id id = Component(cls::Transition, kind, length);
    if (operationGroup != kNone)
        SetRef(id, tag::TransitionOperationGroup, operationGroup);
    SetI64(id, tag::CutPoint, length / 2);
    return id;
}

AafBuilder::Id AafBuilder::NestedScope(Kind kind, std::int64_t length, const std::vector<Id>& layers)
{
    Id id = Component(cls::NestedScope, kind, length);
    SetRefs(id, tag::NestedScopeSlots, layers);
    return id;
}

AafBuilder::Id AafBuilder::Timecode(std::int64_t startFrame, std::int64_t length)
{
    Id id = Component(cls::Timecode, Kind::Timecode, length);
    SetI64(id, tag::TimecodeStart, startFrame);
    Set(id, tag::TimecodeFPS, {0x00, 0x19});
    Set(id, tag::TimecodeDrop, {0x00});
    return id;
}

AafBuilder::Id AafBuilder::Slot(std::int32_t slotId, Id segment, std::uint32_t physical, bool timeline)
{
    Id id = Object(timeline ? cls::TimelineMobSlot : cls::MobSlot);
    SetU32(id, tag::SlotID, static_cast<std::uint32_t>(slotId));
    SetRef(id, tag::SlotSegment, segment);
    SetU32(id, tag::PhysicalTrackNumber, physical);
    if (timeline) {
        Set(id, tag::EditRate, {0, 0, 0, 25, 0, 0, 0, 1});
        SetI64(id, tag::Origin, 0);
    }
    return id;
}

AafBuilder::Id AafBuilder::CompositionMob(const aafMobID_t& mobId, const std::vector<Id>& slots, int usage)
{
    Id id = Object(cls::CompositionMob);
    Set(id, tag::MobID, std::vector<std::uint8_t>(mobId.bytes, mobId.bytes + 32));
    Set(id, tag::MobName, Utf16BE("composition"));
    SetRefs(id, tag::Slots, slots);
    if (usage) {
        std::vector<std::uint8_t> u(kUsagePrefix, kUsagePrefix + 12);
        u.push_back(static_cast<std::uint8_t>(usage));
        u.resize(16, 0);
        Set(id, tag::UsageCode, u);
    }
    mMobs.push_back(id);
    return id;
}

AafBuilder::Id AafBuilder::MasterMob(const aafMobID_t& mobId, const std::vector<Id>& slots)
{
    Id id = Object(cls::MasterMob);
    Set(id, tag::MobID, std::vector<std::uint8_t>(mobId.bytes, mobId.bytes + 32));
    SetRefs(id, tag::Slots, slots);
    mMobs.push_back(id);
    return id;
}

AafBuilder::Id AafBuilder::SourceMob(const aafMobID_t& mobId, Id descriptor, const std::vector<Id>& slots)
{
    Id id = Object(cls::SourceMob);
    Set(id, tag::MobID, std::vector<std::uint8_t>(mobId.bytes, mobId.bytes + 32));
    SetRefs(id, tag::Slots, slots);
    if (descriptor != kNone)
        SetRef(id, tag::EssenceDescription, descriptor);
    mMobs.push_back(id);
    return id;
}

AafBuilder::Id AafBuilder::Locator(const std::string& path)
{
    Id id = Object(cls::NetworkLocator);
    Set(id, tag::URLString, Utf16BE(path));
    return id;
}

AafBuilder::Id AafBuilder::PictureDescriptor(aafRational_t rate, std::uint32_t width, std::uint32_t height,
                                             std::uint8_t layout, std::uint8_t compressionByte,
                                             std::int32_t resolutionId, const std::vector<Id>& locators)
{
    Id id = Object(resolutionId >= 0 ? cls::CDCIDescriptor : cls::RGBADescriptor);
    std::vector<std::uint8_t> r;
    PutBE(r, static_cast<std::uint32_t>(rate.numerator), 4);
    PutBE(r, static_cast<std::uint32_t>(rate.denominator), 4);
    Set(id, tag::SampleRate, r);
    SetU32(id, tag::StoredWidth, width);
    SetU32(id, tag::StoredHeight, height);
    SetU32(id, tag::DisplayWidth, width);
    SetU32(id, tag::DisplayHeight, height);
    Set(id, tag::FrameLayout, {layout});
    if (compressionByte == 0x01)
        Set(id, tag::Compression, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x04,
                                   0x01, 0x00});
    else
        Set(id, tag::Compression, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02,
                                   compressionByte, 0x00});
    if (resolutionId >= 0)
        SetU32(id, 0xFFFF, static_cast<std::uint32_t>(resolutionId));  // dynamic tag, named in the primer
    if (!locators.empty())
        SetRefs(id, tag::Locators, locators);
    return id;
}

AafBuilder::Id AafBuilder::SoundDescriptor(aafRational_t rate, const std::vector<Id>& locators)
{
    Id id = Object(cls::SoundDescriptor);
    std::vector<std::uint8_t> r;
    PutBE(r, static_cast<std::uint32_t>(rate.numerator), 4);
    PutBE(r, static_cast<std::uint32_t>(rate.denominator), 4);
    Set(id, tag::SampleRate, r);
    if (!locators.empty())
        SetRefs(id, tag::Locators, locators);
    return id;
}

std::vector<std::uint8_t> AafBuilder::Bytes() const
{
    std::vector<std::uint8_t> out;
    // Header partition pack (closed, complete), its value not read back.
    const std::uint8_t partition[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                        0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
    PutKlv(out, partition, std::vector<std::uint8_t>(88, 0));
    // Primer: the resolution ID property under its dynamic tag.
    std::vector<std::uint8_t> primer;
    PutBE(primer, 1, 4);
    PutBE(primer, 18, 4);
    PutBE(primer, 0xFFFF, 2);
    std::uint8_t label[16];
    AuidToLabel(kResolutionIdAuid, label);
    primer.insert(primer.end(), label, label + 16);
    PutKlv(out, kPrimerKey, primer);

    auto writeSet = [&out](std::uint8_t c, const std::uint8_t* uid,
                           const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& props) {
        std::vector<std::uint8_t> v;
        PutBE(v, tag::InstanceUID, 2);
        PutBE(v, 16, 2);
        v.insert(v.end(), uid, uid + 16);
        for (const auto& p : props) {
            PutBE(v, p.first, 2);
            PutBE(v, p.second.size(), 2);
            v.insert(v.end(), p.second.begin(), p.second.end());
        }
        std::uint8_t key[16];
        std::memcpy(key, kSetKeyPrefix, 13);
        key[13] = c;
        key[14] = key[15] = 0;
        PutKlv(out, key, v);
    };
    // Header and content storage first, then every object.
    std::uint8_t headerUid[16], storageUid[16];
    std::memset(headerUid, 0xE1, 16);
    std::memset(storageUid, 0xE2, 16);
    std::vector<std::uint8_t> mobs;
    PutBE(mobs, mMobs.size(), 4);
    PutBE(mobs, 16, 4);
    for (Id m : mMobs)
        mobs.insert(mobs.end(), mObjects[m].uid, mObjects[m].uid + 16);
    writeSet(cls::Header, headerUid, {{tag::ContentStorage, std::vector<std::uint8_t>(storageUid, storageUid + 16)}});
    writeSet(cls::ContentStorage, storageUid, {{tag::Mobs, mobs}});
    for (const auto& o : mObjects)
        if (!o.dropped)
            writeSet(o.cls, o.uid, o.props);
    return out;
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
    std::vector<std::uint8_t> v(kStructuredStorageMagic, kStructuredStorageMagic + 8);
    v.resize(512, 0);
    return v;
}

}  // namespace aaftest

/*
 * Builds a metadata-only AAF file in the KLV encoding, wholly in memory. Objects are added first
 * and get a random instance UID at once, so references can be put in whatever order suits the
 * caller; the Put methods then turn typed values into big-endian bytes stored by local tag.
 * Bytes() comes last: it needs a header object to be set, gathers the labels of the tags in use
 * into the primer, and lays out header partition, sets, footer and random index. The label table
 * and the writer's list of dynamic tags are what tie putting to writing, because a tag found in
 * neither makes the whole output empty.
 */
#include "platform/sdk/aaf/AafWrite.h"

#include "platform/sdk/aaf/AafKlv.h"
#include "platform/qemlog/QemLog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

namespace aafsdk {

namespace {

// Appends the low n bytes of v, most significant first: 0x1234 with n = 2 gives 12 34. Bits above
// those n bytes are dropped without notice, so the caller picks a width that holds the value.
void PutBE(std::vector<std::uint8_t>& out, std::uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Guards the generator in RandomBytes, which threads share: each draw changes its state, and the
// standard engines do no locking of their own.
std::mutex gRandomLock;

void RandomBytes(std::uint8_t* out, std::size_t n)
{
    // Seeded once, on the first call. The language makes the initialisation of a local static
    // thread-safe, so it can stand before the lock is taken.
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(gRandomLock);
    // One 64-bit draw fills up to eight bytes, so the 16 bytes of a UID take two draws. The test
    // on i + k stops the last draw at n when n is no multiple of eight.
    for (std::size_t i = 0; i < n; i += 8) {
        const std::uint64_t v = generator();
        for (std::size_t k = 0; k < 8 && i + k < n; ++k)
            out[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
}

// The registered item labels (SMPTE RP 210, ST 377-1 and the AAF object
// model's property labels) of the static local tags the writer
// puts: the last ten bytes after 06 0E 2B 34 01 01 01, version byte first.
struct PropertyLabel {
    std::uint16_t tag;
    // What follows the common seven-byte prefix, which AafPropertyLabel puts in front: 7 + 9 = 16
    // bytes, a full label.
    std::uint8_t rest[9];
};

// A static tag needs a row here before the writer can put it, since Bytes() gives up on a tag
// without a label. The order of the rows has no effect, as they are looked up through a map; were
// a tag listed twice, the first row would win.
const PropertyLabel kPropertyLabels[] = {
    {0x3C0A, {0x01, 0x01, 0x01, 0x15, 0x02, 0x00, 0x00, 0x00, 0x00}},  // InstanceUID
    // Header (Preface)
    {0x3B01, {0x01, 0x03, 0x01, 0x02, 0x01, 0x02, 0x00, 0x00, 0x00}},  // ByteOrder
    {0x3B02, {0x02, 0x07, 0x02, 0x01, 0x10, 0x02, 0x04, 0x00, 0x00}},  // LastModifiedDate
    {0x3B03, {0x02, 0x06, 0x01, 0x01, 0x04, 0x02, 0x01, 0x00, 0x00}},  // ContentStorage
    {0x3B05, {0x02, 0x03, 0x01, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00}},  // Version
    {0x3B06, {0x02, 0x06, 0x01, 0x01, 0x04, 0x06, 0x04, 0x00, 0x00}},  // Identifications
    {0x3B07, {0x02, 0x03, 0x01, 0x02, 0x01, 0x04, 0x00, 0x00, 0x00}},  // ObjectModelVersion
    {0x3B09, {0x05, 0x01, 0x02, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00}},  // OperationalPattern
    {0x3B0A, {0x05, 0x01, 0x02, 0x02, 0x10, 0x02, 0x01, 0x00, 0x00}},  // EssenceContainers
    {0x3B0B, {0x05, 0x01, 0x02, 0x02, 0x10, 0x02, 0x02, 0x00, 0x00}},  // DMSchemes
    // Identification
    {0x3C01, {0x02, 0x05, 0x20, 0x07, 0x01, 0x02, 0x01, 0x00, 0x00}},  // CompanyName
    {0x3C02, {0x02, 0x05, 0x20, 0x07, 0x01, 0x03, 0x01, 0x00, 0x00}},  // ProductName
    {0x3C03, {0x02, 0x05, 0x20, 0x07, 0x01, 0x04, 0x00, 0x00, 0x00}},  // ProductVersion
    {0x3C04, {0x02, 0x05, 0x20, 0x07, 0x01, 0x05, 0x01, 0x00, 0x00}},  // VersionString
    {0x3C05, {0x02, 0x05, 0x20, 0x07, 0x01, 0x07, 0x00, 0x00, 0x00}},  // ProductUID
    {0x3C06, {0x02, 0x07, 0x02, 0x01, 0x10, 0x02, 0x03, 0x00, 0x00}},  // ModificationDate
    {0x3C08, {0x02, 0x05, 0x20, 0x07, 0x01, 0x06, 0x01, 0x00, 0x00}},  // Platform
    {0x3C09, {0x02, 0x05, 0x20, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00}},  // ThisGenerationUID
    {0x1901, {0x02, 0x06, 0x01, 0x01, 0x04, 0x05, 0x01, 0x00, 0x00}},  // ContentStorage Mobs
    // Mob
    {0x4401, {0x01, 0x01, 0x01, 0x15, 0x10, 0x00, 0x00, 0x00, 0x00}},  // MobID
    {0x4402, {0x01, 0x01, 0x03, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00}},  // Name
    {0x4403, {0x02, 0x06, 0x01, 0x01, 0x04, 0x06, 0x05, 0x00, 0x00}},  // Slots
    {0x4404, {0x02, 0x07, 0x02, 0x01, 0x10, 0x02, 0x05, 0x00, 0x00}},  // LastModified
    {0x4405, {0x02, 0x07, 0x02, 0x01, 0x10, 0x01, 0x03, 0x00, 0x00}},  // CreationTime
    {0x4406, {0x02, 0x03, 0x02, 0x01, 0x02, 0x0C, 0x00, 0x00, 0x00}},  // UserComments
    {0x4701, {0x02, 0x06, 0x01, 0x01, 0x04, 0x02, 0x03, 0x00, 0x00}},  // SourceMob EssenceDescription
    // MobSlot and TimelineMobSlot
    {0x4801, {0x02, 0x01, 0x07, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},  // SlotID
    {0x4802, {0x02, 0x01, 0x07, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00}},  // SlotName
    {0x4803, {0x02, 0x06, 0x01, 0x01, 0x04, 0x02, 0x04, 0x00, 0x00}},  // Segment
    {0x4804, {0x02, 0x01, 0x04, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00}},  // PhysicalTrackNumber
    {0x4B01, {0x02, 0x05, 0x30, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00}},  // EditRate
    {0x4B02, {0x02, 0x07, 0x02, 0x01, 0x03, 0x01, 0x03, 0x00, 0x00}},  // Origin
    // Component, Sequence, SourceClip, Timecode
    {0x0201, {0x02, 0x04, 0x07, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},  // DataDefinition
    {0x0202, {0x02, 0x07, 0x02, 0x02, 0x01, 0x01, 0x03, 0x00, 0x00}},  // Length
    {0x1001, {0x02, 0x06, 0x01, 0x01, 0x04, 0x06, 0x09, 0x00, 0x00}},  // Components
    {0x1101, {0x02, 0x06, 0x01, 0x01, 0x03, 0x01, 0x00, 0x00, 0x00}},  // SourceID
    {0x1102, {0x02, 0x06, 0x01, 0x01, 0x03, 0x02, 0x00, 0x00, 0x00}},  // SourceMobSlotID
    {0x1201, {0x02, 0x07, 0x02, 0x01, 0x03, 0x01, 0x04, 0x00, 0x00}},  // StartTime
    {0x1501, {0x02, 0x07, 0x02, 0x01, 0x03, 0x01, 0x05, 0x00, 0x00}},  // Timecode Start
    {0x1502, {0x02, 0x04, 0x04, 0x01, 0x01, 0x02, 0x06, 0x00, 0x00}},  // Timecode FPS
    {0x1503, {0x01, 0x04, 0x04, 0x01, 0x01, 0x05, 0x00, 0x00, 0x00}},  // Timecode Drop
    // EssenceDescriptor, FileDescriptor
    {0x2F01, {0x02, 0x06, 0x01, 0x01, 0x04, 0x06, 0x03, 0x00, 0x00}},  // Locators
    {0x3001, {0x01, 0x04, 0x06, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},  // SampleRate
    {0x3002, {0x01, 0x04, 0x06, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00}},  // Length (ContainerDuration)
    // DigitalImageDescriptor, CDCIDescriptor
    {0x3201, {0x02, 0x04, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00}},  // Compression
    {0x3202, {0x01, 0x04, 0x01, 0x05, 0x02, 0x01, 0x00, 0x00, 0x00}},  // StoredHeight
    {0x3203, {0x01, 0x04, 0x01, 0x05, 0x02, 0x02, 0x00, 0x00, 0x00}},  // StoredWidth
    {0x3208, {0x01, 0x04, 0x01, 0x05, 0x01, 0x0B, 0x00, 0x00, 0x00}},  // DisplayHeight
    {0x3209, {0x01, 0x04, 0x01, 0x05, 0x01, 0x0C, 0x00, 0x00, 0x00}},  // DisplayWidth
    {0x320A, {0x01, 0x04, 0x01, 0x05, 0x01, 0x0D, 0x00, 0x00, 0x00}},  // DisplayXOffset
    {0x320B, {0x01, 0x04, 0x01, 0x05, 0x01, 0x0E, 0x00, 0x00, 0x00}},  // DisplayYOffset
    {0x320C, {0x01, 0x04, 0x01, 0x03, 0x01, 0x04, 0x00, 0x00, 0x00}},  // FrameLayout
    {0x320D, {0x02, 0x04, 0x01, 0x03, 0x02, 0x05, 0x00, 0x00, 0x00}},  // VideoLineMap
    {0x320E, {0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00}},  // ImageAspectRatio
    {0x3301, {0x02, 0x04, 0x01, 0x05, 0x03, 0x0A, 0x00, 0x00, 0x00}},  // ComponentWidth
    {0x3302, {0x01, 0x04, 0x01, 0x05, 0x01, 0x05, 0x00, 0x00, 0x00}},  // HorizontalSubsampling
    // SoundDescriptor, PCMDescriptor
    {0x3D01, {0x04, 0x04, 0x02, 0x03, 0x03, 0x04, 0x00, 0x00, 0x00}},  // QuantizationBits
    {0x3D02, {0x04, 0x04, 0x02, 0x03, 0x01, 0x04, 0x00, 0x00, 0x00}},  // Locked
    {0x3D03, {0x05, 0x04, 0x02, 0x03, 0x01, 0x01, 0x01, 0x00, 0x00}},  // AudioSamplingRate
    {0x3D07, {0x05, 0x04, 0x02, 0x01, 0x01, 0x04, 0x00, 0x00, 0x00}},  // Channels
    {0x3D09, {0x05, 0x04, 0x02, 0x03, 0x03, 0x05, 0x00, 0x00, 0x00}},  // AverageBPS
    {0x3D0A, {0x05, 0x04, 0x02, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00}},  // BlockAlign
    // Locators and tagged values
    {0x4001, {0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00}},  // URLString
    {0x4101, {0x02, 0x01, 0x04, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00}},  // TextLocator Name
    {0x5001, {0x02, 0x03, 0x02, 0x01, 0x02, 0x09, 0x01, 0x00, 0x00}},  // TaggedValue Name
    {0x5003, {0x02, 0x03, 0x02, 0x01, 0x02, 0x0A, 0x01, 0x00, 0x00}},  // TaggedValue Value
};

// The operational pattern of the files: OP1a (item complexity 1, package
// complexity a) with external essence, non-stream, multi-track.
const std::uint8_t kOp1aExternal[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                        0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x0F, 0x00};

// A key, the BER form 0x88 with eight length bytes, and the value.
void PutSet(std::vector<std::uint8_t>& out, const std::uint8_t key[16], const std::vector<std::uint8_t>& value)
{
    out.insert(out.end(), key, key + 16);
    // 0x88 says that eight length bytes follow, so the head of a set is a constant 16 + 1 + 8 = 25
    // bytes whatever the value's size. A 28-byte value is announced as 88 00 00 00 00 00 00 00 1C.
    out.push_back(0x88);
    PutBE(out, value.size(), 8);
    out.insert(out.end(), value.begin(), value.end());
}

}  // namespace

// Gives UTF-16 big-endian with a two-byte zero terminator, so empty text still yields 00 00. Where
// wchar_t is 16 bits wide the units are already UTF-16 and pass through the second branch
// unchanged.
std::vector<std::uint8_t> AafUtf16BE(const std::wstring& text)
{
    std::vector<std::uint8_t> out;
    for (wchar_t c : text) {
        std::uint32_t cp = static_cast<std::uint32_t>(c);
        // Code points beyond 16 bits become a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
        // upper bits give 0xD800 + 0x3D and its low ten bits 0xDC00 + 0x200, hence the bytes D8 3D
        // DE 00.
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

// Gives the 16-byte label of a static tag, or null for a tag outside the table. Tags handed out by
// PutDynamicU32 are not known here; Bytes() finds those in the writer's own list. The pointer
// leads into a map that is built once and never changed, so callers may keep it without copying.
const std::uint8_t* AafPropertyLabel(std::uint16_t tag)
{
    static const auto labels = [] {
        std::map<std::uint16_t, std::vector<std::uint8_t>> m;
        for (const PropertyLabel& p : kPropertyLabels) {
            std::vector<std::uint8_t> label = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01};
            label.insert(label.end(), p.rest, p.rest + 9);
            m.emplace(p.tag, std::move(label));
        }
        return m;
    }();
    const auto it = labels.find(tag);
    return it == labels.end() ? nullptr : it->second.data();
}

// The time is UTC, not local time. The C library counts years from 1900 and months from 0, hence
// the two offsets: a tm_year of 124 and tm_mon of 0 mean January 2024. The ticks are not set here,
// as the clock is read in whole seconds.
AafTimeStamp AafTimeStamp::Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    AafTimeStamp s;
    s.year = t.tm_year + 1900;
    s.month = t.tm_mon + 1;
    s.day = t.tm_mday;
    s.hour = t.tm_hour;
    s.minute = t.tm_min;
    s.second = t.tm_sec;
    return s;
}

// No register of issued IDs is kept: two mobs differ through the 16 random bytes of the material
// number alone, while the first 13 bytes are the same in each new ID.
aafMobID_t AafNewMobID()
{
    // A basic UMID: the UMID label with material type "not identified" and
    // a material number made by the random method, instance number 0.
    static const std::uint8_t label[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x20};
    aafMobID_t id;
    std::memcpy(id.bytes, label, 12);
    // The UMID's length byte: 0x13 is 19, the number of bytes that follow it in the 32 (3 of
    // instance number and 16 of material number).
    id.bytes[12] = 0x13;
    RandomBytes(id.bytes + 16, 16);
    // The material number is a UUID (version 4, variant 1).
    id.bytes[16 + 6] = static_cast<std::uint8_t>((id.bytes[16 + 6] & 0x0F) | 0x40);
    // The mask keeps the random low six bits and sets the top two to 10, the UUID variant: a
    // random F3 becomes 33 and then B3.
    id.bytes[16 + 8] = static_cast<std::uint8_t>((id.bytes[16 + 8] & 0x3F) | 0x80);
    return id;
}

// The returned Ref is the object's index in mObjects. Objects are only appended here, so earlier
// Refs keep their meaning when more are added. The UID is made now rather than in Bytes() so that
// PutRef and PutRefs can copy it before the target has its properties.
AafKlvWriter::Ref AafKlvWriter::Add(std::uint8_t classByte)
{
    Object o;
    o.cls = classByte;
    RandomBytes(o.uid, 16);
    // Version and variant bits as in AafNewMobID, here at the UID's own bytes 6 and 8.
    o.uid[6] = static_cast<std::uint8_t>((o.uid[6] & 0x0F) | 0x40);
    o.uid[8] = static_cast<std::uint8_t>((o.uid[8] & 0x3F) | 0x80);
    mObjects.push_back(o);
    return static_cast<Ref>(mObjects.size() - 1);
}

// Keeps one value per tag: a second put replaces the first in place, so a property stays where it
// was first put, and that is its place in the written set. An object that was never added, a
// negative Ref included, makes at() throw std::out_of_range.
void AafKlvWriter::Put(Ref object, std::uint16_t tag, std::vector<std::uint8_t> value)
{
    auto& props = mObjects.at(static_cast<std::size_t>(object)).props;
    for (auto& p : props) {
        if (p.first == tag) {
            p.second = std::move(value);
            return;
        }
    }
    props.emplace_back(tag, std::move(value));
}

void AafKlvWriter::PutU8(Ref object, std::uint16_t tag, std::uint8_t value) { Put(object, tag, {value}); }

// The method chosen fixes the stored width, and nothing compares it with the tag's type. The
// caller must pick the one that matches the property: a 16-bit value put with PutU32 would be
// stored as four bytes.
void AafKlvWriter::PutU16(Ref object, std::uint16_t tag, std::uint16_t value)
{
    std::vector<std::uint8_t> b;
    PutBE(b, value, 2);
    Put(object, tag, b);
}

void AafKlvWriter::PutU32(Ref object, std::uint16_t tag, std::uint32_t value)
{
    std::vector<std::uint8_t> b;
    PutBE(b, value, 4);
    Put(object, tag, b);
}

// Negative values go out in two's complement over the full eight bytes, so -1 is eight times FF.
void AafKlvWriter::PutI64(Ref object, std::uint16_t tag, std::int64_t value)
{
    std::vector<std::uint8_t> b;
    PutBE(b, static_cast<std::uint64_t>(value), 8);
    Put(object, tag, b);
}

// Eight bytes, numerator first: 25/1 is stored as 00 00 00 19 00 00 00 01. The fraction is neither
// reduced nor checked for a zero denominator.
void AafKlvWriter::PutRational(Ref object, std::uint16_t tag, aafRational_t value)
{
    std::vector<std::uint8_t> b;
    PutBE(b, static_cast<std::uint32_t>(value.numerator), 4);
    PutBE(b, static_cast<std::uint32_t>(value.denominator), 4);
    Put(object, tag, b);
}

void AafKlvWriter::PutLabel(Ref object, std::uint16_t tag, const std::uint8_t label[16])
{
    Put(object, tag, std::vector<std::uint8_t>(label, label + 16));
}

// The 32 bytes are copied without reordering, so the ID must already be in the order the KLV
// encoding stores.
void AafKlvWriter::PutMobID(Ref object, std::uint16_t tag, const aafMobID_t& id)
{
    Put(object, tag, std::vector<std::uint8_t>(id.bytes, id.bytes + 32));
}

void AafKlvWriter::PutText(Ref object, std::uint16_t tag, const std::wstring& text)
{
    Put(object, tag, AafUtf16BE(text));
}

// An indirect value carries its own type, so the prefix has to come before the text, and it must
// agree with the UTF-16 big-endian form that AafUtf16BE makes.
void AafKlvWriter::PutIndirectText(Ref object, std::uint16_t tag, const std::wstring& text)
{
    std::vector<std::uint8_t> b(kIndirectUtf16BE, kIndirectUtf16BE + sizeof kIndirectUtf16BE);
    const std::vector<std::uint8_t> t = AafUtf16BE(text);
    b.insert(b.end(), t.begin(), t.end());
    Put(object, tag, b);
}

// A reference is stored as a copy of the target's UID, not as its index, since the index means
// nothing in the file. The target must have been added already; its properties may still follow.
void AafKlvWriter::PutRef(Ref object, std::uint16_t tag, Ref target)
{
    const auto& u = mObjects.at(static_cast<std::size_t>(target)).uid;
    Put(object, tag, std::vector<std::uint8_t>(u, u + 16));
}

// An array has a count and an element size ahead of its UIDs, in the order of targets: two targets
// give 00 00 00 02 00 00 00 10 and then 32 bytes. No targets leave just the eight-byte head with a
// count of 0, a valid empty array.
void AafKlvWriter::PutRefs(Ref object, std::uint16_t tag, const std::vector<Ref>& targets)
{
    std::vector<std::uint8_t> b;
    PutBE(b, targets.size(), 4);
    PutBE(b, 16, 4);
    for (Ref target : targets) {
        const auto& u = mObjects.at(static_cast<std::size_t>(target)).uid;
        b.insert(b.end(), u, u + 16);
    }
    Put(object, tag, b);
}

// For properties without a fixed local tag. A label gets one tag for the whole file, shared by the
// objects that carry it, because the primer pairs a tag with one label.
void AafKlvWriter::PutDynamicU32(Ref object, const std::uint8_t label[16], std::uint32_t value)
{
    std::uint16_t tag = 0;
    for (const auto& d : mDynamic)
        if (std::memcmp(d.second.data(), label, 16) == 0)
            tag = d.first;
    // 0 stands for "label not met yet", as dynamic tags are handed out from the top. The first
    // label gets 0xFFFF and the second 0xFFFE, far above the table's highest static tag, 0x5003.
    if (tag == 0) {
        tag = static_cast<std::uint16_t>(0xFFFF - mDynamic.size());
        mDynamic.emplace_back(tag, std::vector<std::uint8_t>(label, label + 16));
    }
    PutU32(object, tag, value);
}

// Eight bytes: the year in two, then month, day, hour, minute, second and ticks in one each. 5
// March 2024 starts 07 E8 03 05.
void AafKlvWriter::PutTimeStamp(Ref object, std::uint16_t tag, const AafTimeStamp& when)
{
    std::vector<std::uint8_t> b;
    PutBE(b, static_cast<std::uint16_t>(when.year), 2);
    for (int v : {when.month, when.day, when.hour, when.minute, when.second, when.ticks})
        b.push_back(static_cast<std::uint8_t>(v));
    Put(object, tag, b);
}

// Works on a copy of the header object, so the defaults added below never reach the writer and a
// repeated call gives the same bytes. An empty result means failure: either no valid header object
// is set, or a tag has no label.
std::vector<std::uint8_t> AafKlvWriter::Bytes() const
{
    if (mHeader < 0 || static_cast<std::size_t>(mHeader) >= mObjects.size())
        return {};
    // The header names the pattern and the (no) essence containers of the
    // partition pack, and no descriptive schemes, unless they were put.
    Object header = mObjects[static_cast<std::size_t>(mHeader)];
    const auto has = [&header](std::uint16_t tag) {
        return std::any_of(header.props.begin(), header.props.end(),
                           [tag](const auto& p) { return p.first == tag; });
    };
    // An array head with nothing after it: count 0, element size 16, the same form PutRefs gives
    // for no targets.
    const std::vector<std::uint8_t> emptyBatch = {0, 0, 0, 0, 0, 0, 0, 16};
    if (!has(tag::OperationalPattern))
        header.props.emplace_back(tag::OperationalPattern,
                                  std::vector<std::uint8_t>(kOp1aExternal, kOp1aExternal + 16));
    if (!has(tag::EssenceContainers))
        header.props.emplace_back(tag::EssenceContainers, emptyBatch);
    if (!has(tag::DMSchemes))
        header.props.emplace_back(tag::DMSchemes, emptyBatch);

    // The primer: every tag of every set, with its item label.
    std::map<std::uint16_t, const std::uint8_t*> used;
    // Records a tag's label once and returns false if there is none. The dynamic list is searched
    // after the table, so its label would take precedence. The pointers in the map are borrowed
    // from the static table and from mDynamic, neither of which changes while this runs.
    const auto note = [&used, this](std::uint16_t tag) {
        if (used.count(tag))
            return true;
        const std::uint8_t* label = AafPropertyLabel(tag);
        for (const auto& d : mDynamic)
            if (d.first == tag)
                label = d.second.data();
        // One unnamed tag fails the whole file rather than being left out, since a reader would
        // have no way to tell which property it stands for.
        if (!label) {
            char text[96];
            std::snprintf(text, sizeof text, "local tag %04X has no item label: the primer cannot name it",
                          static_cast<unsigned>(tag));
            QemCore::Log(QemCore::LogError, tag, "aafsdk", text, "platform/sdk/aaf", 0, "AafKlvWriter::Bytes");
            return false;
        }
        used.emplace(tag, label);
        return true;
    };
    // The instance UID is kept in the object's uid and written by writeSet, so the loop over the
    // properties would not meet its tag.
    if (!note(tag::InstanceUID))
        return {};
    // The header's properties are taken from the completed copy; with the stored object, the tags
    // of the defaults added above would be missing from the primer.
    for (std::size_t i = 0; i < mObjects.size(); ++i)
        for (const auto& p : (static_cast<Ref>(i) == mHeader ? header : mObjects[i]).props)
            if (!note(p.first))
                return {};
    // The header metadata: the primer pack, then the sets.
    std::vector<std::uint8_t> metadata;
    std::vector<std::uint8_t> primer;
    // The pack opens with the number of entries and the size of one: 18 bytes, 2 of tag and 16 of
    // label. The map yields the tags in ascending order, each once.
    PutBE(primer, used.size(), 4);
    PutBE(primer, 18, 4);
    for (const auto& u : used) {
        PutBE(primer, u.first, 2);
        primer.insert(primer.end(), u.second, u.second + 16);
    }
    PutSet(metadata, kPrimerKey, primer);
    // Writes one object as a local set: the instance UID first, then each property as a two-byte
    // tag, a two-byte length and the value. An object with a single 32-bit property has a value of
    // 20 + 8 = 28 bytes and takes 53 with its key and length.
    auto writeSet = [&metadata](const Object& o) {
        std::vector<std::uint8_t> v;
        PutBE(v, tag::InstanceUID, 2);
        PutBE(v, 16, 2);
        v.insert(v.end(), o.uid, o.uid + 16);
        for (const auto& p : o.props) {
            PutBE(v, p.first, 2);
            PutBE(v, p.second.size(), 2);
            v.insert(v.end(), p.second.begin(), p.second.end());
        }
        std::uint8_t key[16];
        std::memcpy(key, kSetKeyPrefix, sizeof kSetKeyPrefix);
        // The class byte is what tells a reader which kind of object the set holds; the sets' keys
        // are otherwise alike.
        key[kSetKeyClassByte] = o.cls;
        key[15] = 0x00;
        PutSet(metadata, key, v);
    };
    // The header's set goes straight after the primer, from the completed copy. The loop then
    // skips its index, or the object would be written twice, the second time without the defaults.
    writeSet(header);
    for (std::size_t i = 0; i < mObjects.size(); ++i)
        if (static_cast<Ref>(i) != mHeader)
            writeSet(mObjects[i]);

    // The partition packs (SMPTE 377M): version 1.2, KAG 1, operational
    // pattern OP1a with its essence outside the file (the header's
    // pattern), no essence containers; the header partition holds the
    // header metadata, a footer partition without metadata follows it, and
    // the random index pack names both.
    std::vector<std::uint8_t> op;
    // The packs repeat the pattern that the header's set carries, so one put by the caller shows
    // up in both places.
    for (const auto& p : header.props)
        if (p.first == tag::OperationalPattern && p.second.size() == 16)
            op = p.second;
    // The fields have fixed widths, so the pack's size does not depend on the numbers passed in.
    // With a 16-byte pattern it is 64 + 16 + 8 = 88 bytes.
    const auto packOf = [&op](std::uint64_t self, std::uint64_t footer, std::uint64_t headerBytes) {
        std::vector<std::uint8_t> pack;
        PutBE(pack, 1, 2);            // major version
        PutBE(pack, 2, 2);            // minor version
        PutBE(pack, 1, 4);            // KAG size
        PutBE(pack, self, 8);         // this partition
        PutBE(pack, 0, 8);            // previous partition
        PutBE(pack, footer, 8);       // footer partition
        PutBE(pack, headerBytes, 8);  // header byte count
        PutBE(pack, 0, 8);            // index byte count
        PutBE(pack, 0, 4);            // index SID
        PutBE(pack, 0, 8);            // body offset
        PutBE(pack, 0, 4);            // body SID
        pack.insert(pack.end(), op.begin(), op.end());
        PutBE(pack, 0, 4);            // essence containers: none
        PutBE(pack, 16, 4);
        return pack;
    };
    const auto putPack = [](std::vector<std::uint8_t>& out, const std::uint8_t* key,
                            const std::vector<std::uint8_t>& pack) {
        out.insert(out.end(), key, key + 16);
        // 0x83 announces three length bytes, so key and length take 20 bytes; an 88-byte pack is
        // headed 83 00 00 58. The footer's offset and the random index pack's length both count on
        // those 20.
        out.push_back(0x83);
        PutBE(out, pack.size(), 3);
        out.insert(out.end(), pack.begin(), pack.end());
    };
    // The header pack must name the footer's offset before the footer exists, so a trial pack of
    // zeros supplies the size. With 1,000 bytes of metadata the footer starts at 20 + 88 + 1,000 =
    // 1,108. Bytes put between the header pack and the footer later on would have to be added here
    // too.
    const std::uint64_t footer = 20 + packOf(0, 0, 0).size() + metadata.size();
    std::vector<std::uint8_t> out;
    putPack(out, kHeaderPartitionKey, packOf(0, footer, metadata.size()));
    out.insert(out.end(), metadata.begin(), metadata.end());
    // The footer names itself as the footer partition and has a header byte count of 0, as the
    // metadata is not repeated in it.
    putPack(out, kFooterPartitionKey, packOf(footer, footer, 0));
    // The random index pack: (body SID, offset) of each partition, then
    // the pack's whole length.
    std::vector<std::uint8_t> rip;
    // Offsets count from the start of the file, where the header partition lies. The body SID is 0
    // for both, since neither partition holds essence.
    for (std::uint64_t at : {std::uint64_t(0), footer}) {
        PutBE(rip, 0, 4);
        PutBE(rip, at, 8);
    }
    // The length covers the key, the four length bytes, the pairs and this field itself: 16 + 4 +
    // 24 + 4 = 48. It closes the file so that a reader can find the pack's start by going back
    // from the end.
    PutBE(rip, 16 + 4 + rip.size() + 4, 4);
    putPack(out, kRandomIndexKey, rip);
    return out;
}

}  // namespace aafsdk

// MXF files built byte by byte from the MXF standard's own definitions
// (SMPTE ST 377-1: KLV with 4-byte BER lengths, partition packs, the
// primer pack, local sets with their static tags and labels; ST 379 and
// ST 383 for the DV generic container; ST 2067-5 for the AS-02 version
// file's locators), in the structures other makers write:
//
// - OP-Atom pictures or sound with the lower package the file package names (a tape
//   package with a tape descriptor, as Avid and bmx write it with a tape
//   name: the tape's timecode starts at 0 and the file package's clip
//   names the position of its start; or an import package with an import
//   descriptor), or with the start timecode only in the material package
//   (bmx's OP-Atom without a tape);
// - an AS-02 version file (OP1b, no essence) whose file packages name
//   their component files through network locators under libMXF's label
//   of the URL string.
//
// Nothing here uses the product's MXF library. The essence is DV (IEC
// 61834, 625 lines, 144000 bytes a frame) as ffmpeg codes it, or 16-bit
// PCM.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace klvfixture {

using Bytes = std::vector<std::uint8_t>;

struct Label {
    std::uint8_t b[16];
};

inline Label L(std::initializer_list<int> bytes)
{
    Label l{};
    int i = 0;
    for (int v : bytes)
        l.b[i++] = static_cast<std::uint8_t>(v);
    return l;
}

// SMPTE ST 377-1 labels: a set key (06.0E.2B.34.02.53.01.01.0D.01.01.01.01.01.xx.00),
// a property (element) label of a given version byte.
inline Label SetKey(int b14) { return L({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, b14, 0x00}); }
inline Label El(int v, int a, int b, int c, int d, int e, int f, int g, int h)
{
    return L({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, v, a, b, c, d, e, f, g, h});
}

inline void Put(Bytes& out, std::uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void Put(Bytes& out, const Label& l) { out.insert(out.end(), l.b, l.b + 16); }
inline void Put(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

inline Bytes U8(std::uint64_t v) { Bytes b; Put(b, v, 1); return b; }
inline Bytes U16(std::uint64_t v) { Bytes b; Put(b, v, 2); return b; }
inline Bytes U32(std::uint64_t v) { Bytes b; Put(b, v, 4); return b; }
inline Bytes U64(std::uint64_t v) { Bytes b; Put(b, v, 8); return b; }
inline Bytes Rational(std::uint32_t n, std::uint32_t d) { Bytes b; Put(b, n, 4); Put(b, d, 4); return b; }
inline Bytes Ul(const Label& l) { Bytes b; Put(b, l); return b; }
inline Bytes Utf16(const std::string& text)
{
    Bytes b;
    for (char c : text)
        Put(b, static_cast<unsigned char>(c), 2);
    return b;
}
// A batch or array: element count, element size, the elements.
inline Bytes Batch(const std::vector<Bytes>& items, std::uint32_t size)
{
    Bytes b;
    Put(b, items.size(), 4);
    Put(b, size, 4);
    for (const Bytes& i : items)
        Put(b, i);
    return b;
}
// 2 January 2027 10:00:00.000 as a timestamp (year, month, day, hour,
// minute, second, quarter-milliseconds).
inline Bytes Timestamp()
{
    Bytes b;
    Put(b, 2027, 2);
    for (int v : {1, 2, 10, 0, 0, 0})
        Put(b, v, 1);
    return b;
}

// Identifiers of the file's sets (InstanceUIDs) and packages (basic UMIDs,
// SMPTE ST 330): made from a seed, so that a file is the same every time.
inline Bytes Uid(int n)
{
    Bytes b = {0x5A, 0x1D, 0x00, 0x00, 0x4B, 0x1C, 0x40, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    b[2] = static_cast<std::uint8_t>(n >> 8);
    b[3] = static_cast<std::uint8_t>(n);
    return b;
}
// A batch of the instance UIDs Uid(n) gives, in order.
inline Bytes UidBatch(const std::vector<int>& ids)
{
    std::vector<Bytes> items;
    for (int id : ids)
        items.push_back(Uid(id));
    return Batch(items, 16);
}
inline Bytes Umid(int n)
{
    Bytes b = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x20, 0x13, 0x00, 0x00, 0x00};
    Put(b, Uid(1000 + n));
    return b;
}
inline Bytes ZeroUmid() { return Bytes(32, 0); }

inline void Klv(Bytes& out, const Label& key, const Bytes& value)
{
    Put(out, key);
    out.push_back(0x83);
    Put(out, value.size(), 3);
    Put(out, value);
}
// A KLV whose value is longer than 2^24 - 1 bytes takes an 8-byte BER length.
inline void KlvLong(Bytes& out, const Label& key, const Bytes& value)
{
    Put(out, key);
    out.push_back(0x88);
    Put(out, value.size(), 8);
    Put(out, value);
}

// One property of a local set: its static local tag, its label (listed in
// the primer) and its value.
struct Property {
    std::uint16_t tag;
    Label label;
    Bytes value;
};

// The header metadata: the sets in order, and the primer of their tags.
class Metadata {
public:
    void Set(const Label& key, int instance, const std::vector<Property>& properties)
    {
        Bytes value;
        Add(value, {0x3C0A, El(0x01, 0x01, 0x01, 0x15, 0x02, 0, 0, 0, 0), Uid(instance)});
        for (const Property& p : properties)
            Add(value, p);
        Klv(mSets, key, value);
    }
    // Primer pack and sets.
    Bytes Bytes_() const
    {
        Bytes primer;
        Put(primer, mPrimer.size(), 4);
        Put(primer, 18, 4);
        for (const auto& e : mPrimer) {
            Put(primer, e.first, 2);
            Put(primer, e.second);
        }
        Bytes out;
        Klv(out, L({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00}),
            primer);
        Put(out, mSets);
        return out;
    }

private:
    void Add(Bytes& value, const Property& p)
    {
        bool listed = false;
        for (const auto& e : mPrimer)
            listed = listed || e.first == p.tag;
        if (!listed)
            mPrimer.emplace_back(p.tag, p.label);
        Put(value, p.tag, 2);
        Put(value, p.value.size(), 2);
        Put(value, p.value);
    }
    std::vector<std::pair<std::uint16_t, Label>> mPrimer;
    Bytes mSets;
};

// ---------------------------------------------------------------------------
// The properties of ST 377-1 the files use.

namespace prop {
inline Property LastModifiedDate() { return {0x3B02, El(0x02, 0x07, 0x02, 0x01, 0x10, 0x02, 0x04, 0, 0), Timestamp()}; }
inline Property Version() { return {0x3B05, El(0x02, 0x03, 0x01, 0x02, 0x01, 0x05, 0, 0, 0), U16(0x0103)}; }
inline Property Identifications(int id) { return {0x3B06, El(0x02, 0x06, 0x01, 0x01, 0x04, 0x06, 0x04, 0, 0), Batch({Uid(id)}, 16)}; }
inline Property ContentStorage(int id) { return {0x3B03, El(0x02, 0x06, 0x01, 0x01, 0x04, 0x02, 0x01, 0, 0), Uid(id)}; }
inline Property OperationalPattern(const Label& l) { return {0x3B09, El(0x05, 0x01, 0x02, 0x02, 0x03, 0, 0, 0, 0), Ul(l)}; }
inline Property EssenceContainers(const std::vector<Label>& ls)
{
    std::vector<Bytes> items;
    for (const Label& l : ls)
        items.push_back(Ul(l));
    return {0x3B0A, El(0x05, 0x01, 0x02, 0x02, 0x10, 0x02, 0x01, 0, 0), Batch(items, 16)};
}
inline Property DMSchemes() { return {0x3B0B, El(0x05, 0x01, 0x02, 0x02, 0x10, 0x02, 0x02, 0, 0), Batch({}, 16)}; }
inline Property ThisGenerationUID() { return {0x3C09, El(0x02, 0x05, 0x20, 0x07, 0x01, 0x01, 0, 0, 0), Uid(900)}; }
inline Property CompanyName(const std::string& t) { return {0x3C01, El(0x02, 0x05, 0x20, 0x07, 0x01, 0x02, 0x01, 0, 0), Utf16(t)}; }
inline Property ProductName(const std::string& t) { return {0x3C02, El(0x02, 0x05, 0x20, 0x07, 0x01, 0x03, 0x01, 0, 0), Utf16(t)}; }
inline Property VersionString(const std::string& t) { return {0x3C04, El(0x02, 0x05, 0x20, 0x07, 0x01, 0x05, 0x01, 0, 0), Utf16(t)}; }
inline Property ProductUID() { return {0x3C05, El(0x02, 0x05, 0x20, 0x07, 0x01, 0x07, 0, 0, 0), Uid(901)}; }
inline Property ModificationDate() { return {0x3C06, El(0x02, 0x07, 0x02, 0x01, 0x10, 0x02, 0x03, 0, 0), Timestamp()}; }
inline Property Packages(const std::vector<int>& ids) { return {0x1901, El(0x02, 0x06, 0x01, 0x01, 0x04, 0x05, 0x01, 0, 0), UidBatch(ids)}; }
inline Property EssenceContainerData(const std::vector<int>& ids) { return {0x1902, El(0x02, 0x06, 0x01, 0x01, 0x04, 0x05, 0x02, 0, 0), UidBatch(ids)}; }
inline Property LinkedPackageUID(const Bytes& umid) { return {0x2701, El(0x02, 0x06, 0x01, 0x01, 0x06, 0x01, 0, 0, 0), umid}; }
inline Property IndexSID(int sid) { return {0x3F06, El(0x04, 0x01, 0x03, 0x04, 0x05, 0, 0, 0, 0), U32(sid)}; }
inline Property BodySID(int sid) { return {0x3F07, El(0x04, 0x01, 0x03, 0x04, 0x04, 0, 0, 0, 0), U32(sid)}; }
inline Property PackageUID(const Bytes& umid) { return {0x4401, El(0x01, 0x01, 0x01, 0x15, 0x10, 0, 0, 0, 0), umid}; }
inline Property Name(const std::string& t) { return {0x4402, El(0x01, 0x01, 0x03, 0x03, 0x02, 0x01, 0, 0, 0), Utf16(t)}; }
inline Property PackageCreationDate() { return {0x4405, El(0x02, 0x07, 0x02, 0x01, 0x10, 0x01, 0x03, 0, 0), Timestamp()}; }
inline Property PackageModifiedDate() { return {0x4404, El(0x02, 0x07, 0x02, 0x01, 0x10, 0x02, 0x05, 0, 0), Timestamp()}; }
inline Property Tracks(const std::vector<int>& ids) { return {0x4403, El(0x02, 0x06, 0x01, 0x01, 0x04, 0x06, 0x05, 0, 0), UidBatch(ids)}; }
inline Property Descriptor(int id) { return {0x4701, El(0x02, 0x06, 0x01, 0x01, 0x04, 0x02, 0x03, 0, 0), Uid(id)}; }
inline Property TrackID(int n) { return {0x4801, El(0x02, 0x01, 0x07, 0x01, 0x01, 0, 0, 0, 0), U32(n)}; }
inline Property TrackNumber(std::uint32_t n) { return {0x4804, El(0x02, 0x01, 0x04, 0x01, 0x03, 0, 0, 0, 0), U32(n)}; }
inline Property TrackSegment(int id) { return {0x4803, El(0x02, 0x06, 0x01, 0x01, 0x04, 0x02, 0x04, 0, 0), Uid(id)}; }
inline Property EditRate(int n, int d) { return {0x4B01, El(0x02, 0x05, 0x30, 0x04, 0x05, 0, 0, 0, 0), Rational(n, d)}; }
inline Property Origin(std::int64_t o = 0) { return {0x4B02, El(0x02, 0x07, 0x02, 0x01, 0x03, 0x01, 0x03, 0, 0), U64(std::uint64_t(o))}; }
inline Property DataDefinition(const Label& l) { return {0x0201, El(0x02, 0x04, 0x07, 0x01, 0, 0, 0, 0, 0), Ul(l)}; }
inline Property Duration(std::int64_t d) { return {0x0202, El(0x02, 0x07, 0x02, 0x02, 0x01, 0x01, 0x03, 0, 0), U64(std::uint64_t(d))}; }
inline Property StructuralComponents(int id) { return {0x1001, El(0x02, 0x06, 0x01, 0x01, 0x04, 0x06, 0x09, 0, 0), Batch({Uid(id)}, 16)}; }
inline Property StartPosition(std::int64_t p) { return {0x1201, El(0x02, 0x07, 0x02, 0x01, 0x03, 0x01, 0x04, 0, 0), U64(std::uint64_t(p))}; }
inline Property SourcePackageID(const Bytes& umid) { return {0x1101, El(0x02, 0x06, 0x01, 0x01, 0x03, 0x01, 0, 0, 0), umid}; }
inline Property SourceTrackID(int n) { return {0x1102, El(0x02, 0x06, 0x01, 0x01, 0x03, 0x02, 0, 0, 0), U32(n)}; }
inline Property RoundedTimecodeBase(int fps) { return {0x1502, El(0x02, 0x04, 0x04, 0x01, 0x01, 0x02, 0x06, 0, 0), U16(fps)}; }
inline Property StartTimecode(std::int64_t t) { return {0x1501, El(0x02, 0x07, 0x02, 0x01, 0x03, 0x01, 0x05, 0, 0), U64(std::uint64_t(t))}; }
inline Property DropFrame() { return {0x1503, El(0x01, 0x04, 0x04, 0x01, 0x01, 0x05, 0, 0, 0), U8(0)}; }
inline Property Locators(const std::vector<int>& ids) { return {0x2F01, El(0x02, 0x06, 0x01, 0x01, 0x04, 0x06, 0x03, 0, 0), UidBatch(ids)}; }
inline Property LinkedTrackID(int n) { return {0x3006, El(0x05, 0x06, 0x01, 0x01, 0x03, 0x05, 0, 0, 0), U32(n)}; }
inline Property SampleRate(int n, int d) { return {0x3001, El(0x01, 0x04, 0x06, 0x01, 0x01, 0, 0, 0, 0), Rational(n, d)}; }
inline Property ContainerDuration(std::int64_t d) { return {0x3002, El(0x01, 0x04, 0x06, 0x01, 0x02, 0, 0, 0, 0), U64(std::uint64_t(d))}; }
inline Property EssenceContainer(const Label& l) { return {0x3004, El(0x02, 0x06, 0x01, 0x01, 0x04, 0x01, 0x02, 0, 0), Ul(l)}; }
inline Property FrameLayout(int v) { return {0x320C, El(0x01, 0x04, 0x01, 0x03, 0x01, 0x04, 0, 0, 0), U8(v)}; }
inline Property StoredWidth(int v) { return {0x3203, El(0x01, 0x04, 0x01, 0x05, 0x02, 0x02, 0, 0, 0), U32(v)}; }
inline Property StoredHeight(int v) { return {0x3202, El(0x01, 0x04, 0x01, 0x05, 0x02, 0x01, 0, 0, 0), U32(v)}; }
inline Property AspectRatio(int n, int d) { return {0x320E, El(0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0, 0, 0), Rational(n, d)}; }
inline Property VideoLineMap(int a, int b) { return {0x320D, El(0x02, 0x04, 0x01, 0x03, 0x02, 0x05, 0, 0, 0), Batch({U32(a), U32(b)}, 4)}; }
inline Property PictureEssenceCoding(const Label& l) { return {0x3201, El(0x02, 0x04, 0x01, 0x06, 0x01, 0, 0, 0, 0), Ul(l)}; }
inline Property ComponentDepth(int v) { return {0x3301, El(0x02, 0x04, 0x01, 0x05, 0x03, 0x0A, 0, 0, 0), U32(v)}; }
inline Property HorizontalSubsampling(int v) { return {0x3302, El(0x01, 0x04, 0x01, 0x05, 0x01, 0x05, 0, 0, 0), U32(v)}; }
inline Property VerticalSubsampling(int v) { return {0x3308, El(0x02, 0x04, 0x01, 0x05, 0x01, 0x10, 0, 0, 0), U32(v)}; }
inline Property AudioSamplingRate(int n) { return {0x3D03, El(0x05, 0x04, 0x02, 0x03, 0x01, 0x01, 0x01, 0, 0), Rational(n, 1)}; }
inline Property ChannelCount(int n) { return {0x3D07, El(0x05, 0x04, 0x02, 0x01, 0x01, 0x04, 0, 0, 0), U32(n)}; }
inline Property QuantizationBits(int n) { return {0x3D01, El(0x04, 0x04, 0x02, 0x03, 0x03, 0x04, 0, 0, 0), U32(n)}; }
inline Property BlockAlign(int n) { return {0x3D0A, El(0x05, 0x04, 0x02, 0x03, 0x02, 0x01, 0, 0, 0), U16(n)}; }
inline Property AvgBps(int n) { return {0x3D09, El(0x05, 0x04, 0x02, 0x03, 0x03, 0x05, 0, 0, 0), U32(n)}; }
// libMXF's label of a network locator's URL string: the register's UTF-16
// form of the element, 06.0E.2B.34.01.01.01.01.01.02.01.01.01.00.00.00;
// or, where a reader is to be shown a label it cannot know, one of the
// experimental class 15, which no register gives.
inline Property UrlString(const std::string& url, bool libMxfLabel = true)
{
    return {0x4001,
            libMxfLabel ? El(0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0, 0, 0) : El(0x01, 0x0F, 0x7F, 0x01, 0x02, 0, 0, 0, 0),
            Utf16(url)};
}
}  // namespace prop

// Data definitions and labels of the files.
inline Label PictureDef() { return L({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x01, 0, 0, 0}); }
inline Label SoundDef() { return L({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x02, 0x02, 0, 0, 0}); }
inline Label TimecodeDef() { return L({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, 0x01, 0x01, 0, 0, 0}); }
// OP-Atom as Avid, bmx and ffmpeg label it (qualifier 03); OP1b (ST 391)
// of external essence, non-stream, several tracks.
inline Label OpAtom() { return L({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x02, 0x0D, 0x01, 0x02, 0x01, 0x10, 0x03, 0x00, 0x00}); }
inline Label Op1b() { return L({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x07, 0x00}); }
// DV of IEC 61834 at 625 lines, 25 Mbit/s (ST 383): the coding, the
// container clip-wrapped, its element (item type 0x18, element type 0x02
// clip-wrapped DV-DIF) and that element's track number.
inline Label DvCoding() { return L({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x02, 0x00}); }
inline Label DvContainerClip() { return L({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x02, 0x02, 0x02}); }
inline Label DvElementClip() { return L({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x18, 0x01, 0x02, 0x01}); }
constexpr std::uint32_t kDvTrackNumber = 0x18010201;
constexpr int kDvFrameBytes = 144000;

// ---------------------------------------------------------------------------
// Partitions

enum class PartitionKind { Header = 0x02, Body = 0x03, Footer = 0x04 };

struct PartitionPack {
    PartitionKind kind = PartitionKind::Header;
    std::uint64_t thisPartition = 0, previousPartition = 0, footerPartition = 0;
    std::uint64_t headerByteCount = 0, indexByteCount = 0;
    std::uint32_t indexSid = 0, bodySid = 0;
    Label op{};
    std::vector<Label> containers;
};

// A closed, complete partition pack (ST 377-1 6.2.3).
inline Bytes Pack(const PartitionPack& p)
{
    Bytes v;
    Put(v, 1, 2);  // MajorVersion
    Put(v, 3, 2);  // MinorVersion
    Put(v, 1, 4);  // KAGSize
    Put(v, p.thisPartition, 8);
    Put(v, p.previousPartition, 8);
    Put(v, p.footerPartition, 8);
    Put(v, p.headerByteCount, 8);
    Put(v, p.indexByteCount, 8);
    Put(v, p.indexSid, 4);
    Put(v, 0, 8);  // BodyOffset
    Put(v, p.bodySid, 4);
    Put(v, p.op);
    Put(v, p.containers.size(), 4);
    Put(v, 16, 4);
    for (const Label& l : p.containers)
        Put(v, l);
    Bytes out;
    Klv(out, L({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, int(p.kind), 0x04, 0x00}),
        v);
    return out;
}

// An index table segment of constant-size edit units (ST 377-1 11.2).
inline Bytes CbrIndex(int frames, std::uint32_t unitBytes, int rate)
{
    Bytes v;
    const auto add = [&v](std::uint16_t tag, const Bytes& value) {
        Put(v, tag, 2);
        Put(v, value.size(), 2);
        Put(v, value);
    };
    add(0x3C0A, Uid(999));
    add(0x3F0B, Rational(rate, 1));  // IndexEditRate
    add(0x3F0C, U64(0));             // IndexStartPosition
    add(0x3F0D, U64(frames));        // IndexDuration
    add(0x3F05, U32(unitBytes));     // EditUnitByteCount
    add(0x3F06, U32(2));             // IndexSID
    add(0x3F07, U32(1));             // BodySID
    add(0x3F08, U8(0));              // SliceCount
    add(0x3F0E, U8(0));              // PosTableCount
    Bytes out;
    Klv(out, L({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00}), v);
    return out;
}

// The random index pack: each partition's BodySID and offset, and the
// pack's own length.
inline Bytes Rip(const std::vector<std::pair<std::uint32_t, std::uint64_t>>& partitions)
{
    Bytes v;
    for (const auto& p : partitions) {
        Put(v, p.first, 4);
        Put(v, p.second, 8);
    }
    Put(v, 16 + 4 + v.size() + 4, 4);
    Bytes out;
    Klv(out, L({0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01, 0x00}), v);
    return out;
}

// Header partition with the metadata, a body partition with the essence
// KLV, a footer partition with the index (and no metadata), the random
// index pack.
inline Bytes AtomFile(const Bytes& metadata, const Label& op, const std::vector<Label>& containers,
                      const Bytes& essence, const Bytes& index)
{
    PartitionPack header;
    header.kind = PartitionKind::Header;
    header.op = op;
    header.containers = containers;
    header.headerByteCount = metadata.size();
    const std::size_t headerBytes = Pack(header).size() + metadata.size();
    PartitionPack body;
    body.kind = PartitionKind::Body;
    body.op = op;
    body.containers = containers;
    body.thisPartition = headerBytes;
    body.bodySid = essence.empty() ? 0 : 1;
    const std::size_t bodyBytes = essence.empty() ? 0 : Pack(body).size() + essence.size();
    PartitionPack footer;
    footer.kind = PartitionKind::Footer;
    footer.op = op;
    footer.containers = containers;
    footer.thisPartition = headerBytes + bodyBytes;
    footer.previousPartition = essence.empty() ? 0 : headerBytes;
    footer.indexByteCount = index.size();
    footer.indexSid = index.empty() ? 0 : 2;
    header.footerPartition = body.footerPartition = footer.footerPartition = footer.thisPartition;
    Bytes out = Pack(header);
    Put(out, metadata);
    if (!essence.empty()) {
        Put(out, Pack(body));
        Put(out, essence);
    }
    Put(out, Pack(footer));
    Put(out, index);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> rip = {{0, 0}};
    if (!essence.empty())
        rip.push_back({1, body.thisPartition});
    rip.push_back({0, footer.thisPartition});
    Put(out, Rip(rip));
    return out;
}

// What names the essence of an MXF file from outside: the PackageUID of
// its file package (the source package with a Descriptor, tag 4701) and
// the TrackID of that package's essence track (a track it lists, tag 4403,
// whose TrackNumber, tag 4804, is not 0), read from the local sets of its
// header metadata with the static tags of ST 377-1. Empty when there is
// none.
struct EssenceRef {
    Bytes umid;
    int trackId = 0;
};

inline EssenceRef FilePackageOf(const std::string& file)
{
    const auto* d = reinterpret_cast<const std::uint8_t*>(file.data());
    const std::size_t n = file.size();
    const std::uint8_t kSet[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01};
    struct Local {
        int kind;                              // byte 14 of the set key
        std::vector<std::pair<int, Bytes>> p;  // tag, value
        const Bytes* Get(int tag) const
        {
            for (const auto& e : p)
                if (e.first == tag)
                    return &e.second;
            return nullptr;
        }
    };
    std::vector<Local> sets;
    for (std::size_t at = 0; at + 17 <= n;) {
        std::size_t length = d[at + 16], v = at + 17;
        if (length & 0x80) {
            const std::size_t bytes = length & 0x7F;
            if (bytes > 8 || v + bytes > n)
                break;
            length = 0;
            for (std::size_t i = 0; i < bytes; ++i)
                length = length << 8 | d[v + i];
            v += bytes;
        }
        if (v + length > n)
            break;
        if (std::memcmp(d + at, kSet, 14) == 0) {
            Local set{d[at + 14], {}};
            for (std::size_t p = v; p + 4 <= v + length;) {
                const std::size_t size = std::size_t(d[p + 2]) << 8 | d[p + 3];
                set.p.emplace_back(d[p] << 8 | d[p + 1], Bytes(d + p + 4, d + p + 4 + size));
                p += 4 + size;
            }
            sets.push_back(set);
        }
        at = v + length;
    }
    const auto number = [](const Bytes* b) {
        std::uint64_t v = 0;
        for (std::uint8_t c : b ? *b : Bytes())
            v = v << 8 | c;
        return v;
    };
    for (const Local& package : sets) {
        const Bytes* uid = package.Get(0x4401);
        const Bytes* tracks = package.Get(0x4403);
        if (package.kind != 0x37 || !package.Get(0x4701) || !uid || uid->size() != 32 || !tracks)
            continue;
        for (std::size_t i = 8; i + 16 <= tracks->size(); i += 16)
            for (const Local& track : sets)
                if (track.kind == 0x3B && track.Get(0x3C0A) &&
                    std::equal(tracks->begin() + std::ptrdiff_t(i), tracks->begin() + std::ptrdiff_t(i + 16),
                               track.Get(0x3C0A)->begin()) &&
                    number(track.Get(0x4804)) != 0)
                    return EssenceRef{*uid, int(number(track.Get(0x4801)))};
    }
    return EssenceRef();
}

// ---------------------------------------------------------------------------
// The files

enum class Lower { None, Tape, Import };

struct AtomSpec {
    Lower lower = Lower::None;
    std::string lowerName;
    std::int64_t lowerTimecode = 0;  // the lower package's timecode start
    std::int64_t startPosition = 0;  // where the file package's clip starts in the lower package
    bool materialTimecode = false;   // a timecode track in the material package
    std::int64_t materialStart = 0;
    Label coding = DvCoding();
    std::int64_t origin = 0;  // the file package's essence track's origin
    // Sound: the qualifier byte of the OP-Atom label (03 as Avid, bmx and
    // ffmpeg write it; 00 is the plain OP-Atom of the digital-cinema
    // track files), the descriptor's container label (Avid's, or the
    // standard one the Preface lists), bits and channels of the samples.
    int opQualifier = 0x03;
    bool avidDescriptorLabel = true;
    int bits = 16;
    int channels = 1;
};

// Sound as Avid and bmx write it in OP-Atom (ST 382): 16-bit mono PCM at
// 48 kHz, the broadcast-wave container clip-wrapped, its element (item type
// 0x16, element type 0x02 clip-wrapped wave) and that element's track
// number; the track counts samples.
inline Label WaveContainerClip() { return L({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x02, 0x00}); }
// Avid's own container label, which Avid and bmx put in the descriptors of
// their OP-Atom files (the Preface lists the standard one).
inline Label AvidContainer() { return L({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0xFF, 0x4B, 0x46, 0x41, 0x41, 0x00, 0x0D, 0x4D, 0x4F}); }
inline Label WaveElementClip() { return L({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x16, 0x01, 0x02, 0x01}); }
constexpr std::uint32_t kWaveTrackNumber = 0x16010201;

// An OP-Atom file of one essence: DV frames (kDvFrameBytes each) at 25 Hz,
// or (sound) little-endian samples of the bits and channels asked for, at
// 48 kHz, the track's edit rate.
inline Bytes Atom(const std::string& essenceBytes, const AtomSpec& spec, bool sound)
{
    using namespace prop;
    const int rate = sound ? 48000 : 25;
    const int blockAlign = spec.channels * spec.bits / 8;
    const int n = int(essenceBytes.size() / (sound ? blockAlign : kDvFrameBytes));
    Label op = OpAtom();
    op.b[13] = static_cast<std::uint8_t>(spec.opQualifier);
    const Label def = sound ? SoundDef() : PictureDef();
    const Label container = sound ? WaveContainerClip() : DvContainerClip();
    const Bytes materialUmid = Umid(1), fileUmid = Umid(2), lowerUmid = Umid(3);
    const bool lower = spec.lower != Lower::None;
    // Set identifiers: 1 Preface, 2 Identification, 3 ContentStorage,
    // 4 EssenceContainerData; 10.. material, 20.. file, 30.. lower package.
    Metadata m;
    m.Set(SetKey(0x2F), 1,
          {LastModifiedDate(), Version(), Identifications(2), ContentStorage(3), OperationalPattern(op),
           EssenceContainers({container}), DMSchemes()});
    m.Set(SetKey(0x30), 2,
          {ThisGenerationUID(), CompanyName("QEM tests"), ProductName("KLV fixture"), VersionString("1"), ProductUID(),
           ModificationDate()});
    std::vector<int> packages = {10, 20};
    if (lower)
        packages.push_back(30);
    m.Set(SetKey(0x18), 3, {Packages(packages), EssenceContainerData({4})});
    m.Set(SetKey(0x23), 4, {LinkedPackageUID(fileUmid), IndexSID(2), BodySID(1)});

    // Material package: the essence track (and a timecode track) playing
    // the file package.
    std::vector<int> materialTracks = {11};
    if (spec.materialTimecode)
        materialTracks.push_back(14);
    m.Set(SetKey(0x36), 10,
          {PackageUID(materialUmid), Name("clip"), PackageCreationDate(), PackageModifiedDate(), Tracks(materialTracks)});
    m.Set(SetKey(0x3B), 11, {TrackID(1), TrackNumber(0), EditRate(rate, 1), Origin(), TrackSegment(12)});
    m.Set(SetKey(0x0F), 12, {DataDefinition(def), Duration(n), StructuralComponents(13)});
    m.Set(SetKey(0x11), 13,
          {DataDefinition(def), Duration(n), StartPosition(0), SourcePackageID(fileUmid), SourceTrackID(1)});
    if (spec.materialTimecode) {
        const int frames = n * 25 / rate;
        m.Set(SetKey(0x3B), 14, {TrackID(2), TrackNumber(0), EditRate(25, 1), Origin(), TrackSegment(15)});
        m.Set(SetKey(0x0F), 15, {DataDefinition(TimecodeDef()), Duration(frames), StructuralComponents(16)});
        m.Set(SetKey(0x14), 16,
              {DataDefinition(TimecodeDef()), Duration(frames), RoundedTimecodeBase(25),
               StartTimecode(spec.materialStart), DropFrame()});
    }

    // File package: the essence track, its clip in the lower package (or
    // none; the start position in edit units of this track), the
    // descriptor.
    m.Set(SetKey(0x37), 20,
          {PackageUID(fileUmid), PackageCreationDate(), PackageModifiedDate(), Tracks({21}), Descriptor(24)});
    m.Set(SetKey(0x3B), 21,
          {TrackID(1), TrackNumber(sound ? kWaveTrackNumber : kDvTrackNumber), EditRate(rate, 1),
           Origin(spec.origin), TrackSegment(22)});
    m.Set(SetKey(0x0F), 22, {DataDefinition(def), Duration(n), StructuralComponents(23)});
    m.Set(SetKey(0x11), 23,
          {DataDefinition(def), Duration(n), StartPosition(lower ? spec.startPosition : 0),
           SourcePackageID(lower ? lowerUmid : ZeroUmid()), SourceTrackID(lower ? 1 : 0)});
    if (sound)
        m.Set(SetKey(0x48), 24,
              {LinkedTrackID(1), SampleRate(48000, 1), ContainerDuration(n),
               EssenceContainer(spec.avidDescriptorLabel ? AvidContainer() : container), AudioSamplingRate(48000),
               ChannelCount(spec.channels), QuantizationBits(spec.bits), BlockAlign(blockAlign),
               AvgBps(48000 * blockAlign)});
    else
        m.Set(SetKey(0x28), 24,
              {LinkedTrackID(1), SampleRate(25, 1), ContainerDuration(n), EssenceContainer(container), FrameLayout(1),
               StoredWidth(720), StoredHeight(288), AspectRatio(4, 3), VideoLineMap(23, 335),
               PictureEssenceCoding(spec.coding), ComponentDepth(8), HorizontalSubsampling(2),
               VerticalSubsampling(2)});

    // The lower package: an essence track that is the source's own and its
    // timecode track, 24 hours long at 25 Hz.
    if (lower) {
        const std::int64_t day = 24LL * 3600 * 25;
        m.Set(SetKey(0x37), 30,
              {PackageUID(lowerUmid), Name(spec.lowerName), PackageCreationDate(), PackageModifiedDate(),
               Tracks({31, 34}), Descriptor(37)});
        m.Set(SetKey(0x3B), 31, {TrackID(1), TrackNumber(0), EditRate(25, 1), Origin(), TrackSegment(32)});
        m.Set(SetKey(0x0F), 32, {DataDefinition(def), Duration(day), StructuralComponents(33)});
        m.Set(SetKey(0x11), 33,
              {DataDefinition(def), Duration(day), StartPosition(0), SourcePackageID(ZeroUmid()), SourceTrackID(0)});
        m.Set(SetKey(0x3B), 34, {TrackID(2), TrackNumber(0), EditRate(25, 1), Origin(), TrackSegment(35)});
        m.Set(SetKey(0x0F), 35, {DataDefinition(TimecodeDef()), Duration(day), StructuralComponents(36)});
        m.Set(SetKey(0x14), 36,
              {DataDefinition(TimecodeDef()), Duration(day), RoundedTimecodeBase(25), StartTimecode(spec.lowerTimecode),
               DropFrame()});
        // Tape descriptor (0x2E) or import descriptor (0x4A): no
        // properties of their own needed.
        m.Set(SetKey(spec.lower == Lower::Tape ? 0x2E : 0x4A), 37, {});
    }

    Bytes essence;
    const Bytes value(essenceBytes.begin(), essenceBytes.end());
    KlvLong(essence, sound ? WaveElementClip() : DvElementClip(), value);
    return AtomFile(m.Bytes_(), op, {container}, essence, CbrIndex(n, sound ? blockAlign : kDvFrameBytes, rate));
}

inline Bytes DvAtom(const std::string& frames, const AtomSpec& spec) { return Atom(frames, spec, false); }

// Sound alone in OP1a, frame-wrapped, as bmx writes it by default (ST 378
// OP1a, ST 382 for the broadcast-wave mapping): one mono 16-bit track at
// 48 kHz a channel, the tracks' edit rate the frame rate (25 Hz); every
// content package holds one frame-wrapped wave element a track (item type
// 0x16, element type 0x01, the element count and number in the key), the
// Preface and the descriptors name the frame-wrapped container, a
// multiple descriptor lists the tracks' wave descriptors, and the index
// gives the content package's constant size. The file package carries a
// timecode track starting at startTimecode.
inline Label Op1a() { return L({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00}); }
inline Label WaveContainerFrame() { return L({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x01, 0x00}); }
inline Label MultipleWrappings() { return L({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x7F, 0x01, 0x00}); }

// interleaved: 16-bit little-endian samples of `channels` channels,
// frames x 1920 sample frames.
inline Bytes FrameWrappedSoundOp1a(const std::string& interleaved, int channels, std::int64_t startTimecode)
{
    using namespace prop;
    const int perFrame = 48000 / 25;
    const int frames = int(interleaved.size() / (std::size_t(channels) * 2 * perFrame));
    const Bytes materialUmid = Umid(1), fileUmid = Umid(2);
    const auto number = [channels](int k) {
        return std::uint32_t(0x16000100 | (channels << 16) | (k + 1));
    };
    const Property subDescriptors = {0x3F01, El(0x04, 0x06, 0x01, 0x01, 0x04, 0x06, 0x0B, 0, 0), [&] {
                                         std::vector<int> ids;
                                         for (int k = 0; k < channels; ++k)
                                             ids.push_back(60 + k);
                                         return UidBatch(ids);
                                     }()};
    Metadata m;
    m.Set(SetKey(0x2F), 1,
          {LastModifiedDate(), Version(), Identifications(2), ContentStorage(3), OperationalPattern(Op1a()),
           EssenceContainers({WaveContainerFrame()}), DMSchemes()});
    m.Set(SetKey(0x30), 2,
          {ThisGenerationUID(), CompanyName("QEM tests"), ProductName("KLV fixture"), VersionString("1"), ProductUID(),
           ModificationDate()});
    m.Set(SetKey(0x18), 3, {Packages({100, 200}), EssenceContainerData({4})});
    m.Set(SetKey(0x23), 4, {LinkedPackageUID(fileUmid), IndexSID(2), BodySID(1)});
    // Both packages: a timecode track (set ids base + 1..3) and a sound
    // track a channel (base + 10 * (k + 1) ..), the material package's
    // playing the file package's.
    const auto package = [&](int base, const Bytes& umid, bool file) {
        std::vector<int> tracks = {base + 1};
        for (int k = 0; k < channels; ++k)
            tracks.push_back(base + 10 * (k + 1));
        std::vector<Property> p = {PackageUID(umid), PackageCreationDate(), PackageModifiedDate(), Tracks(tracks)};
        if (file)
            p.push_back(Descriptor(50));
        else
            p.push_back(Name("sound"));
        m.Set(SetKey(file ? 0x37 : 0x36), base, p);
        m.Set(SetKey(0x3B), base + 1, {TrackID(1), TrackNumber(0), EditRate(25, 1), Origin(), TrackSegment(base + 2)});
        m.Set(SetKey(0x0F), base + 2, {DataDefinition(TimecodeDef()), Duration(frames), StructuralComponents(base + 3)});
        m.Set(SetKey(0x14), base + 3,
              {DataDefinition(TimecodeDef()), Duration(frames), RoundedTimecodeBase(25), StartTimecode(startTimecode),
               DropFrame()});
        for (int k = 0; k < channels; ++k) {
            const int t = base + 10 * (k + 1);
            m.Set(SetKey(0x3B), t,
                  {TrackID(2 + k), TrackNumber(file ? number(k) : 0), EditRate(25, 1), Origin(), TrackSegment(t + 1)});
            m.Set(SetKey(0x0F), t + 1, {DataDefinition(SoundDef()), Duration(frames), StructuralComponents(t + 2)});
            m.Set(SetKey(0x11), t + 2,
                  {DataDefinition(SoundDef()), Duration(frames), StartPosition(0),
                   SourcePackageID(file ? ZeroUmid() : fileUmid), SourceTrackID(file ? 0 : 2 + k)});
        }
    };
    package(100, materialUmid, false);
    package(200, fileUmid, true);
    m.Set(SetKey(0x44), 50,
          {SampleRate(25, 1), ContainerDuration(frames), EssenceContainer(MultipleWrappings()), subDescriptors});
    for (int k = 0; k < channels; ++k)
        m.Set(SetKey(0x48), 60 + k,
              {LinkedTrackID(2 + k), SampleRate(25, 1), ContainerDuration(frames),
               EssenceContainer(WaveContainerFrame()), AudioSamplingRate(48000), ChannelCount(1), QuantizationBits(16),
               BlockAlign(2), AvgBps(96000)});

    // The content packages: a track's samples of the frame, each its own
    // element.
    Bytes essence;
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k < channels; ++k) {
            Bytes value;
            for (int i = 0; i < perFrame; ++i) {
                const std::size_t at = ((std::size_t(f) * perFrame + i) * channels + k) * 2;
                value.push_back(std::uint8_t(interleaved[at]));
                value.push_back(std::uint8_t(interleaved[at + 1]));
            }
            Label key = L({0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0, 0, 0, 0});
            const std::uint32_t n = number(k);
            for (int b = 0; b < 4; ++b)
                key.b[12 + b] = std::uint8_t(n >> (24 - 8 * b));
            Klv(essence, key, value);
        }
    const std::uint32_t unitBytes = std::uint32_t(channels) * (16 + 4 + perFrame * 2);
    return AtomFile(m.Bytes_(), Op1a(), {WaveContainerFrame()}, essence, CbrIndex(frames, unitBytes, 25));
}

// An AS-02 version file: OP1b without essence, its material package
// playing one picture and one sound component file through their file
// packages (the components' own, by their PackageUIDs), whose descriptors
// locate the components by network locators (URL strings relative to the
// version file, under libMXF's label).
inline Bytes As02VersionFile(const std::string& pictureUrl, const EssenceRef& picture, const std::string& soundUrl,
                             const EssenceRef& sound, int frames, std::int64_t startTimecode, bool libMxfLabel = true)
{
    using namespace prop;
    const Bytes materialUmid = Umid(1), &pictureUmid = picture.umid, &soundUmid = sound.umid;
    const Label soundContainer =
        L({0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x01, 0x00});
    const std::int64_t samples = std::int64_t(frames) * 48000 / 25;
    Metadata m;
    m.Set(SetKey(0x2F), 1,
          {LastModifiedDate(), Version(), Identifications(2), ContentStorage(3), OperationalPattern(Op1b()),
           EssenceContainers({DvContainerClip(), soundContainer}), DMSchemes()});
    m.Set(SetKey(0x30), 2,
          {ThisGenerationUID(), CompanyName("QEM tests"), ProductName("KLV fixture"), VersionString("1"), ProductUID(),
           ModificationDate()});
    m.Set(SetKey(0x18), 3, {Packages({10, 20, 30})});
    // Material package: timecode, picture and sound tracks.
    m.Set(SetKey(0x36), 10,
          {PackageUID(materialUmid), Name("bundle"), PackageCreationDate(), PackageModifiedDate(),
           Tracks({11, 14, 17})});
    m.Set(SetKey(0x3B), 11, {TrackID(1), TrackNumber(0), EditRate(25, 1), Origin(), TrackSegment(12)});
    m.Set(SetKey(0x0F), 12, {DataDefinition(TimecodeDef()), Duration(frames), StructuralComponents(13)});
    m.Set(SetKey(0x14), 13,
          {DataDefinition(TimecodeDef()), Duration(frames), RoundedTimecodeBase(25), StartTimecode(startTimecode),
           DropFrame()});
    m.Set(SetKey(0x3B), 14, {TrackID(2), TrackNumber(0), EditRate(25, 1), Origin(), TrackSegment(15)});
    m.Set(SetKey(0x0F), 15, {DataDefinition(PictureDef()), Duration(frames), StructuralComponents(16)});
    m.Set(SetKey(0x11), 16,
          {DataDefinition(PictureDef()), Duration(frames), StartPosition(0), SourcePackageID(pictureUmid),
           SourceTrackID(picture.trackId)});
    m.Set(SetKey(0x3B), 17, {TrackID(3), TrackNumber(0), EditRate(48000, 1), Origin(), TrackSegment(18)});
    m.Set(SetKey(0x0F), 18, {DataDefinition(SoundDef()), Duration(samples), StructuralComponents(19)});
    m.Set(SetKey(0x11), 19,
          {DataDefinition(SoundDef()), Duration(samples), StartPosition(0), SourcePackageID(soundUmid),
           SourceTrackID(sound.trackId)});
    // Picture component's file package.
    m.Set(SetKey(0x37), 20,
          {PackageUID(pictureUmid), PackageCreationDate(), PackageModifiedDate(), Tracks({21}), Descriptor(24)});
    m.Set(SetKey(0x3B), 21,
          {TrackID(picture.trackId), TrackNumber(kDvTrackNumber), EditRate(25, 1), Origin(), TrackSegment(22)});
    m.Set(SetKey(0x0F), 22, {DataDefinition(PictureDef()), Duration(frames), StructuralComponents(23)});
    m.Set(SetKey(0x11), 23,
          {DataDefinition(PictureDef()), Duration(frames), StartPosition(0), SourcePackageID(ZeroUmid()),
           SourceTrackID(0)});
    m.Set(SetKey(0x28), 24,
          {Locators({25}), LinkedTrackID(picture.trackId), SampleRate(25, 1), ContainerDuration(frames),
           EssenceContainer(DvContainerClip()), FrameLayout(1), StoredWidth(720), StoredHeight(288),
           AspectRatio(4, 3), VideoLineMap(23, 335), PictureEssenceCoding(DvCoding()), ComponentDepth(8),
           HorizontalSubsampling(2), VerticalSubsampling(2)});
    m.Set(SetKey(0x32), 25, {UrlString(pictureUrl, libMxfLabel)});
    // Sound component's file package (mono, 16 bits, 48 kHz).
    m.Set(SetKey(0x37), 30,
          {PackageUID(soundUmid), PackageCreationDate(), PackageModifiedDate(), Tracks({31}), Descriptor(34)});
    m.Set(SetKey(0x3B), 31,
          {TrackID(sound.trackId), TrackNumber(0x16010101), EditRate(48000, 1), Origin(), TrackSegment(32)});
    m.Set(SetKey(0x0F), 32, {DataDefinition(SoundDef()), Duration(samples), StructuralComponents(33)});
    m.Set(SetKey(0x11), 33,
          {DataDefinition(SoundDef()), Duration(samples), StartPosition(0), SourcePackageID(ZeroUmid()),
           SourceTrackID(0)});
    m.Set(SetKey(0x48), 34,
          {Locators({35}), LinkedTrackID(sound.trackId), SampleRate(48000, 1), ContainerDuration(samples),
           EssenceContainer(soundContainer), AudioSamplingRate(48000), ChannelCount(1), QuantizationBits(16),
           BlockAlign(2), AvgBps(96000)});
    m.Set(SetKey(0x32), 35, {UrlString(soundUrl, libMxfLabel)});
    return AtomFile(m.Bytes_(), Op1b(), {DvContainerClip(), soundContainer}, Bytes(), Bytes());
}

}  // namespace klvfixture

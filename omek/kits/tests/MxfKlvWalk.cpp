/*
 * Splits an MXF file held in a string into its KLV triplets, sorts them by key, and reads
 * partitions, index tables, content packages and picture descriptors from them. Walk comes first:
 * the readers that take the whole file run it and then go through the list it gives, with KindOf
 * deciding what a key stands for. ReadBody collects the essence and index of one body SID into a
 * Body, and CheckPackagesAndIndex compares the two and returns the differences as text. ParseAnc
 * stands apart and reads the value of a single element. The parsers keep no state between calls;
 * on failure they return false and put the reason in why.
 */
#include "MxfKlvWalk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace klvwalk {

namespace {

// The first four bytes of a SMPTE universal label. KindOf answers Other for a key that does not
// begin with them.
const std::uint8_t kSmpte[4] = {0x06, 0x0E, 0x2B, 0x34};

// Reads a big-endian unsigned number: the bytes 01 02 give 0x0102, or 258. The caller must make
// sure that the bytes exist and that there are at most eight, since a ninth would push the first
// out of the result.
std::uint64_t Be(const std::uint8_t* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

// The pointer is unchecked and holds only while the string lives unchanged. The cast to unsigned
// bytes matters to Be, where a signed 0xFF would fill the upper bits with ones.
const std::uint8_t* Data(const std::string& s, std::size_t at)
{
    return reinterpret_cast<const std::uint8_t*>(s.data()) + at;
}

// The parameters turn whatever integer is passed into unsigned long long, so the formats must use
// the ll conversions. Arguments the format does not use are ignored, and text beyond 255
// characters is cut off.
std::string Text(const char* format, unsigned long long a, unsigned long long b = 0, unsigned long long c = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Item order of the generic container: system, picture, sound, data. A
// compound item is the DV-DIF frame of ST 383, which carries the picture:
// it takes the picture's place (as the DV writers of ffmpeg and bmx put
// it).
int Rank(Kind k)
{
    switch (k) {
    case Kind::System: return 0;
    case Kind::Picture: case Kind::Compound: return 1;
    case Kind::Sound: return 2;
    case Kind::Data: return 3;
    // Elements of an unrecognised kind rank last, so a system, picture, sound or data item behind
    // one in the same package is reported as out of order.
    default: return 4;
    }
}

// Used both to open a package in ReadBody and to count pictures in CheckPackagesAndIndex, so the
// two agree on what a picture is.
bool IsPicture(Kind k)
{
    return k == Kind::Picture || k == Kind::Compound;
}

// Reads the pack at fixed offsets from its value, which Walk has already found to lie inside the
// file. Labels are appended, so the caller passes a fresh Partition.
bool ParsePartition(const std::string& bytes, const Klv& k, Partition* p, std::string* why)
{
    // The fixed fields read below end at offset 88, so this one check covers them all.
    if (k.length < 88 + 8) {
        *why = "a partition pack is too short";
        return false;
    }
    const std::uint8_t* v = Data(bytes, k.valueAt);
    p->at = k.at;
    // The byte by which KindOf tells partition packs from the primer and the random index pack.
    p->kind = k.key[13];
    p->kagSize = std::uint32_t(Be(v + 4, 4));
    p->thisPartition = Be(v + 8, 8);
    p->previousPartition = Be(v + 16, 8);
    p->footerPartition = Be(v + 24, 8);
    p->headerByteCount = Be(v + 32, 8);
    p->indexByteCount = Be(v + 40, 8);
    p->indexSid = std::uint32_t(Be(v + 48, 4));
    p->bodyOffset = Be(v + 52, 8);
    p->bodySid = std::uint32_t(Be(v + 60, 4));
    std::memcpy(p->operationalPattern.data(), v + 64, 16);
    // The batch starts with a count and an item size. Both are 32-bit values held in 64 bits, so n
    // * 16 cannot overflow; two labels, for example, need 88 + 32 = 120 bytes.
    const std::uint64_t n = Be(v + 80, 4), size = Be(v + 84, 4);
    if (size != 16 || 88 + n * 16 > k.length) {
        *why = "the essence container batch of a partition pack is damaged";
        return false;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        Key label{};
        std::memcpy(label.data(), v + 88 + 16 * i, 16);
        p->essenceContainers.push_back(label);
    }
    return true;
}

// Goes through a local set of two-byte tags and two-byte lengths, filling the segment as items
// turn up in whatever order. Deltas and entries are appended, so the segment must start out empty.
bool ParseIndex(const std::uint8_t* v, std::uint64_t length, IndexSegment* s, std::string* why)
{
    std::uint64_t at = 0;
    const std::uint8_t* entries = nullptr;
    std::uint64_t entriesLength = 0;
    // An item needs four bytes of tag and length; a shorter remainder ends the loop without an
    // error.
    while (at + 4 <= length) {
        const unsigned tag = unsigned(Be(v + at, 2));
        const std::uint64_t size = Be(v + at + 2, 2);
        const std::uint8_t* item = v + at + 4;
        if (at + 4 + size > length) {
            *why = "an item of an index table segment runs past it";
            return false;
        }
        switch (tag) {
        case 0x3F0B:
            s->rateN = std::int32_t(Be(item, 4));
            s->rateD = std::int32_t(Be(item + 4, 4));
            break;
        case 0x3F0C: s->start = std::int64_t(Be(item, 8)); break;
        case 0x3F0D: s->duration = std::int64_t(Be(item, 8)); break;
        case 0x3F05: s->editUnitByteCount = std::uint32_t(Be(item, 4)); break;
        case 0x3F06: s->indexSid = std::uint32_t(Be(item, 4)); break;
        case 0x3F07: s->bodySid = std::uint32_t(Be(item, 4)); break;
        case 0x3F08: s->sliceCount = item[0]; break;
        case 0x3F0E: s->posTableCount = item[0]; break;
        case 0x3F09: {
            const std::uint64_t n = Be(item, 4), each = Be(item + 4, 4);
            // A delta entry takes 6 bytes: a signed byte, the slice number and a four-byte offset.
            // With the 8-byte array header, three entries need 26 bytes.
            if (each != 6 || 8 + n * 6 > size) {
                *why = "the delta entry array is damaged";
                return false;
            }
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint8_t* d = item + 8 + 6 * i;
                s->deltas.push_back(DeltaEntry{int(std::int8_t(d[0])), d[1], std::uint32_t(Be(d + 2, 4))});
            }
            break;
        }
        // The entry array is only noted here, because its entry size depends on the slice and
        // position table counts, which may come later in the set.
        case 0x3F0A:
            entries = item;
            entriesLength = size;
            break;
        default:
            break;
        }
        at += 4 + size;
    }
    if (entries) {
        const std::uint64_t n = Be(entries, 4), each = Be(entries + 4, 4);
        // 11 bytes are fixed: two offsets and the flags at one byte each, plus an eight-byte
        // stream offset. With two slices and one position table an entry is 11 + 8 + 8 = 27 bytes.
        const std::uint64_t expected = 11 + 4 * std::uint64_t(s->sliceCount) + 8 * std::uint64_t(s->posTableCount);
        if (each != expected || 8 + n * each > entriesLength) {
            *why = "the index entry array does not have the entry size its slice and position counts give";
            return false;
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint8_t* e = entries + 8 + each * i;
            IndexEntry entry;
            entry.temporalOffset = std::int8_t(e[0]);
            entry.keyFrameOffset = std::int8_t(e[1]);
            entry.flags = e[2];
            entry.streamOffset = Be(e + 3, 8);
            // The slice offsets follow the fixed 11 bytes. Position table values come after them;
            // they are stepped over by the entry size and not kept.
            for (int k = 0; k < s->sliceCount; ++k)
                entry.sliceOffsets.push_back(std::uint32_t(Be(e + 11 + 4 * k, 4)));
            s->entries.push_back(entry);
        }
    }
    return true;
}

}  // namespace

// Lists the KLVs in file order without gaps, each starting where the one before ended. Empty input
// succeeds with an empty list; after a failure the list still holds the KLVs read up to that
// point.
bool Walk(const std::string& bytes, std::vector<Klv>* out, std::string* why)
{
    out->clear();
    std::size_t at = 0;
    while (at < bytes.size()) {
        // 17 bytes are the 16-byte key and the first byte of the length.
        if (bytes.size() - at < 17) {
            *why = Text("a KLV at %llu is cut short", at);
            return false;
        }
        Klv k;
        k.at = at;
        std::memcpy(k.key.data(), Data(bytes, at), 16);
        const std::uint8_t first = Data(bytes, at)[16];
        std::size_t lengthBytes = 0;
        // In BER a first byte below 0x80 is the length itself. Otherwise its low seven bits say
        // how many length bytes follow: 83 00 10 00 means three bytes, giving 4096.
        if (first < 0x80) {
            k.length = first;
        } else {
            lengthBytes = first & 0x7F;
            // A count of zero is the indefinite form, which gives no length to step by, and more
            // than eight bytes would not fit in 64 bits.
            if (lengthBytes == 0 || lengthBytes > 8 || bytes.size() - at < 17 + lengthBytes) {
                *why = Text("the length of a KLV at %llu is not a BER length", at);
                return false;
            }
            k.length = Be(Data(bytes, at + 17), int(lengthBytes));
        }
        k.valueAt = at + 17 + lengthBytes;
        // Compared by subtraction because adding a huge length to valueAt could wrap around. The
        // checks above keep valueAt within the file, so the subtraction cannot go below zero.
        if (k.length > bytes.size() - k.valueAt) {
            *why = Text("the value of a KLV at %llu runs past the end of the file", at);
            return false;
        }
        out->push_back(k);
        at = k.End();
    }
    return true;
}

// Compares only the bytes that decide the kind. For index segments, fill and metadata sets byte 7,
// the registry version, is left out, so keys that differ only there get the same kind.
Kind KindOf(const Key& k)
{
    if (std::memcmp(k.data(), kSmpte, 4) != 0)
        return Kind::Other;
    static const std::uint8_t partition[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                               0x0D, 0x01, 0x02, 0x01, 0x01};
    // Partition packs, the primer and the random index pack share these 13 bytes and part at byte
    // 13. For a partition pack byte 14 is not looked at, so its open or closed status makes no
    // difference.
    if (std::memcmp(k.data(), partition, 13) == 0) {
        if (k[13] >= 0x02 && k[13] <= 0x04)
            return Kind::Partition;
        if (k[13] == 0x05 && k[14] == 0x01)
            return Kind::Primer;
        if (k[13] == 0x11 && k[14] == 0x01)
            return Kind::Rip;
    }
    if (k[4] == 0x02 && k[5] == 0x53 && k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x02 && k[11] == 0x01 &&
        k[12] == 0x01 && k[13] == 0x10 && k[14] == 0x01)
        return Kind::Index;
    if (k[4] == 0x01 && k[5] == 0x01 && k[6] == 0x01 && k[8] == 0x03 && k[9] == 0x01 && k[10] == 0x02 &&
        k[11] == 0x10 && k[12] == 0x01)
        return Kind::Fill;
    if (k[4] == 0x02 && k[5] == 0x53 && k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x01 && k[11] == 0x01)
        return Kind::Metadata;
    // Generic container items: the key's 13th byte is the item type.
    if (k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x03 && k[11] == 0x01) {
        // Each type but the compound one has two values, 0x10 apart, that lead to the same kind.
        switch (k[12]) {
        case 0x04: case 0x14: return Kind::System;
        case 0x05: case 0x15: return Kind::Picture;
        case 0x06: case 0x16: return Kind::Sound;
        case 0x07: case 0x17: return Kind::Data;
        case 0x18: return Kind::Compound;
        default: break;
        }
    }
    return Kind::Other;
}

const char* NameOf(Kind kind)
{
    switch (kind) {
    case Kind::Partition: return "partition pack";
    case Kind::Primer: return "primer pack";
    case Kind::Metadata: return "metadata set";
    case Kind::Index: return "index table segment";
    case Kind::Fill: return "fill";
    case Kind::Rip: return "random index pack";
    case Kind::System: return "system item";
    case Kind::Picture: return "picture element";
    case Kind::Sound: return "sound element";
    case Kind::Data: return "data element";
    case Kind::Compound: return "compound element";
    default: return "other KLV";
    }
}

// Takes one partition per round of the main loop: pack, header metadata, index segments, essence.
// The position i only moves forward, so these steps must keep their order. The output is reset
// first and may be partly filled on failure.
bool ReadBody(const std::string& bytes, std::uint32_t bodySid, Body* out, std::string* why)
{
    *out = Body();
    std::vector<Klv> klvs;
    if (!Walk(bytes, &klvs, why))
        return false;
    std::size_t i = 0;
    while (i < klvs.size()) {
        const Klv& pack = klvs[i];
        const Kind kind = KindOf(pack.key);
        // The random index pack ends the reading; anything behind it is ignored.
        if (kind == Kind::Rip)
            break;
        if (kind != Kind::Partition) {
            *why = std::string(NameOf(kind)) + Text(" at %llu is outside every partition", pack.at);
            return false;
        }
        Partition p;
        if (!ParsePartition(bytes, pack, &p, why))
            return false;
        out->partitions.push_back(p);
        ++i;
        // Header metadata, then index table segments, each a count of bytes
        // from the end of the pack; then essence up to the next pack.
        const std::size_t headerEnd = pack.End() + std::size_t(p.headerByteCount);
        // If the pack ends at 124 with a header byte count of 4096 and an index byte count of 200,
        // the header ends at 4220 and the index at 4420.
        const std::size_t indexEnd = headerEnd + std::size_t(p.indexByteCount);
        while (i < klvs.size() && klvs[i].at < headerEnd)
            ++i;
        // The loop above stops at the first KLV that starts at or after headerEnd. If it does not
        // start exactly there, the KLV before it straddles the boundary and the byte count is
        // wrong.
        if (i < klvs.size() && klvs[i].at != headerEnd && p.headerByteCount > 0) {
            *why = Text("the header metadata of the partition at %llu does not end on a KLV", p.at);
            return false;
        }
        // Other KLVs among the segments, such as fill, are passed over.
        for (; i < klvs.size() && klvs[i].at < indexEnd; ++i) {
            if (KindOf(klvs[i].key) != Kind::Index)
                continue;
            IndexSegment s;
            if (!ParseIndex(Data(bytes, klvs[i].valueAt), klvs[i].length, &s, why))
                return false;
            // The segment's own body SID decides, not that of the partition, so an index stored in
            // a partition with other essence or none is still found.
            if (s.bodySid == bodySid)
                out->index.push_back(s);
        }
        // A body SID of zero marks a partition without essence, so asking for body 0 collects no
        // elements.
        const bool ours = p.bodySid == bodySid && bodySid != 0;
        // The essence of one body may be spread over several partitions. If the earlier ones held
        // 5000 bytes of it, the next must state a body offset of 5000.
        if (ours && p.bodyOffset != out->essenceBytes) {
            *why = Text("the partition at %llu says its essence starts at offset %llu, after %llu bytes of it", p.at,
                        p.bodyOffset, out->essenceBytes);
            return false;
        }
        // Essence of other bodies is walked too, without being recorded, so that i reaches the
        // next pack.
        for (; i < klvs.size(); ++i) {
            const Kind k = KindOf(klvs[i].key);
            if (k == Kind::Partition || k == Kind::Rip)
                break;
            if (!ours)
                continue;
            const Klv& e = klvs[i];
            // Fill makes no element, but its bytes are still added below, because stream offsets
            // count everything in the essence stream.
            if (k != Kind::Fill) {
                Element element;
                element.kind = k;
                // The last four bytes of the key serve as the track number; the first of them is
                // the item type that KindOf tests.
                element.track = std::uint32_t(Be(e.key.data() + 12, 4));
                element.fileAt = e.at;
                element.streamOffset = out->essenceBytes;
                element.valueAt = e.valueAt;
                element.length = e.length;
                out->elements.push_back(element);
            }
            out->essenceBytes += e.End() - e.at;
        }
    }
    // Content packages.
    bool systems = false;
    for (const Element& e : out->elements)
        systems = systems || e.kind == Kind::System;
    for (std::size_t k = 0; k < out->elements.size(); ++k) {
        const Element& e = out->elements[k];
        // If the body has a system item anywhere, system items open the packages; otherwise
        // pictures do. Without system items, a sound element ahead of a picture therefore falls
        // into the package before it.
        if (systems ? e.kind == Kind::System : IsPicture(e.kind)) {
            Package p;
            p.first = k;
            p.streamOffset = e.streamOffset;
            out->packages.push_back(p);
        }
        // Elements ahead of the first package belong to none and are only counted, for
        // CheckPackagesAndIndex to report.
        if (out->packages.empty()) {
            ++out->orphans;
            continue;
        }
        Package& p = out->packages.back();
        ++p.count;
        // Measured from the package start to the end of the newest element, so fill between
        // elements is included. In a package at 1000, an element of 100 bytes at 1512 makes the
        // size 612.
        p.size = e.streamOffset + e.Size() - p.streamOffset;
    }
    return true;
}

// Gathers all the differences instead of stopping at the first; an empty result means none was
// found. Only a body without packages ends the check early, as there is nothing to compare the
// index with.
std::vector<std::string> CheckPackagesAndIndex(const Body& body)
{
    std::vector<std::string> faults;
    if (body.orphans)
        faults.push_back(Text("%llu essence elements come before the first content package", body.orphans));
    if (body.packages.empty()) {
        faults.push_back("the body has no content package");
        return faults;
    }
    // The tracks found anywhere in the body. Every package is then expected to hold each of them
    // exactly once.
    std::set<std::uint32_t> sound, data;
    bool systems = false;
    for (const Element& e : body.elements) {
        if (e.kind == Kind::Sound)
            sound.insert(e.track);
        else if (e.kind == Kind::Data)
            data.insert(e.track);
        systems = systems || e.kind == Kind::System;
    }
    for (std::size_t n = 0; n < body.packages.size(); ++n) {
        const Package& p = body.packages[n];
        int last = -1, pictures = 0, system = 0;
        std::map<std::uint32_t, int> seen;
        for (std::size_t k = p.first; k < p.first + p.count; ++k) {
            const Element& e = body.elements[k];
            if (Rank(e.kind) < last)
                faults.push_back(Text("package %llu: a ", n) + NameOf(e.kind) + " follows an item of a later kind");
            // Set even after a fault, so an item is compared with its direct predecessor: sound,
            // picture, sound gives one report, for the picture.
            last = Rank(e.kind);
            pictures += IsPicture(e.kind);
            system += e.kind == Kind::System;
            if (e.kind == Kind::Sound || e.kind == Kind::Data)
                ++seen[e.track];
        }
        if (pictures != 1)
            faults.push_back(Text("package %llu holds %llu picture elements", n, pictures));
        if (systems && system != 1)
            faults.push_back(Text("package %llu holds %llu system items", n, system));
        // Looking up a track that the package lacks creates a count of zero, which is how a
        // missing track is reported as held 0 times.
        for (const std::set<std::uint32_t>* tracks : {&sound, &data})
            for (std::uint32_t t : *tracks)
                if (seen[t] != 1)
                    faults.push_back(Text("package %llu holds track %08llx %llu times", n, t, seen[t]));
    }
    // The index of the body.
    std::vector<IndexEntry> entries;
    // Runs parallel to entries, so that an entry's delta array can be found later. The pointers
    // refer to body.index, which does not change during the check.
    std::vector<const IndexSegment*> owner;
    std::int64_t next = 0;
    for (const IndexSegment& s : body.index) {
        if (s.editUnitByteCount != 0) {
            faults.push_back("the index is a constant-size index of variable-size packages");
            continue;
        }
        if (s.start != next)
            faults.push_back(Text("an index segment starts at edit unit %llu, not %llu", s.start, next));
        if (std::int64_t(s.entries.size()) != s.duration)
            faults.push_back(Text("an index segment of duration %llu has %llu entries", s.duration, s.entries.size()));
        // Continues from the entries really present, not from the stated duration, so a wrong
        // duration is not reported again as a wrong start of the next segment. A segment from 0
        // with 250 entries expects the next at 250.
        next = s.start + std::int64_t(s.entries.size());
        for (const IndexEntry& e : s.entries) {
            entries.push_back(e);
            owner.push_back(&s);
        }
    }
    if (entries.size() != body.packages.size())
        faults.push_back(Text("the index has %llu entries for %llu content packages", entries.size(),
                              body.packages.size()));
    // Differing counts do not stop the comparison; the entries and packages that pair up are still
    // checked.
    const std::size_t n = std::min(entries.size(), body.packages.size());
    if (n > 0 && entries[0].streamOffset != 0)
        faults.push_back(Text("the first index entry starts at offset %llu: the bytes before it belong to no edit unit",
                              entries[0].streamOffset));
    for (std::size_t k = 0; k < n; ++k) {
        const Package& p = body.packages[k];
        const IndexEntry& e = entries[k];
        if (e.streamOffset != p.streamOffset)
            faults.push_back(Text("index entry %llu points at offset %llu, its package starts at %llu", k,
                                  e.streamOffset, p.streamOffset));
        // An edit unit runs to the next entry's offset, the last one to the end of the essence.
        // The test uses entries.size() rather than n, so a surplus entry still marks the end of
        // the last package.
        const std::uint64_t end = k + 1 < entries.size() ? entries[k + 1].streamOffset : body.essenceBytes;
        if (end != p.streamOffset + p.size)
            faults.push_back(Text("edit unit %llu spans %llu bytes, its package %llu", k, end - e.streamOffset, p.size));
        const std::vector<DeltaEntry>& deltas = owner[k]->deltas;
        if (deltas.size() > p.count)
            faults.push_back(Text("edit unit %llu: %llu delta entries for %llu elements", k, deltas.size(), p.count));
        // Delta entry d describes element d of the package in file order. Both limits are needed,
        // since a longer array has been reported above but not skipped.
        for (std::size_t d = 0; d < deltas.size() && d < p.count; ++d) {
            const DeltaEntry& delta = deltas[d];
            std::uint64_t at = e.streamOffset + delta.elementDelta;
            // Slice 0 starts at the edit unit itself, slice s at sliceOffsets[s - 1]. With the
            // unit at 10000, slice 1 at 300 and a delta of 20, the element is expected at 10320.
            if (delta.slice > 0) {
                if (std::size_t(delta.slice) > e.sliceOffsets.size()) {
                    faults.push_back(Text("edit unit %llu: delta entry %llu names slice %llu", k, d, delta.slice));
                    continue;
                }
                at += e.sliceOffsets[std::size_t(delta.slice) - 1];
            }
            if (at != body.elements[p.first + d].streamOffset)
                faults.push_back(Text("edit unit %llu: delta entry %llu lands at offset %llu", k, d, at) +
                                 Text(", the element starts at %llu", body.elements[p.first + d].streamOffset));
        }
    }
    return faults;
}

// Expects a two-byte packet count, then for each packet a 14-byte header and its payload array.
// Packets read before a failure stay in the output.
bool ParseAnc(const std::uint8_t* v, std::size_t size, std::vector<AncPacket>* out, std::string* why)
{
    out->clear();
    if (size < 2) {
        *why = "no packet count";
        return false;
    }
    const std::size_t count = std::size_t(Be(v, 2));
    std::size_t at = 2;
    for (std::size_t i = 0; i < count; ++i) {
        // at never exceeds size, because it starts at 2 and each payload is checked against what
        // is left, so this subtraction cannot wrap.
        if (size - at < 14) {
            *why = Text("packet %llu of %llu is cut short", i, count);
            return false;
        }
        AncPacket p;
        p.line = int(Be(v + at, 2));
        p.wrapping = v[at + 2];
        p.coding = v[at + 3];
        p.samples = int(Be(v + at + 4, 2));
        const std::uint64_t elements = Be(v + at + 6, 4), elementSize = Be(v + at + 10, 4);
        at += 14;
        // The array is padded to a multiple of four and must hold at least the sample count: 7
        // samples fit in an array of 8 bytes.
        if (elementSize != 1 || elements % 4 != 0 || elements < std::uint64_t(p.samples) || elements > size - at) {
            *why = Text("packet %llu: its payload array is not a padded byte array of its samples", i);
            return false;
        }
        // Keeps the samples without the padding, while the position below moves past the whole
        // array.
        p.payload.assign(v + at, v + at + p.samples);
        at += std::size_t(elements);
        out->push_back(p);
    }
    // The packets must use up the value exactly; with a count of zero it has to be just the two
    // count bytes.
    if (at != size) {
        *why = Text("%llu bytes follow the last packet", size - at);
        return false;
    }
    return true;
}

// Returns the 16 raw bytes of the first matching item in file order, from whichever metadata set
// holds it. The result is empty if there is none or if the file cannot be walked.
std::string PictureEssenceCoding(const std::string& bytes)
{
    std::vector<Klv> klvs;
    std::string why;
    if (!Walk(bytes, &klvs, &why))
        return {};
    for (const Klv& k : klvs) {
        if (KindOf(k.key) != Kind::Metadata)
            continue;
        const std::uint8_t* v = Data(bytes, k.valueAt);
        for (std::uint64_t at = 0; at + 4 <= k.length;) {
            const unsigned tag = unsigned(Be(v + at, 2));
            const std::uint64_t size = Be(v + at + 2, 2);
            // A damaged set is given up without an error and the search goes on with the next one.
            if (at + 4 + size > k.length)
                break;
            if (tag == 0x3201 && size == 16)
                return std::string(reinterpret_cast<const char*>(v + at + 4), 16);
            at += 4 + size;
        }
    }
    return {};
}

// Reads the descriptor sets inside the header metadata. A later set replaces an earlier one, so
// with repeated metadata the last copy counts. If none is found, the output is left as it was.
bool ReadPictureDescriptor(const std::string& bytes, PictureDescriptor* out, std::string* why)
{
    std::vector<Klv> klvs;
    if (!Walk(bytes, &klvs, why))
        return false;
    // The header metadata of a partition: the primer pack and the sets in
    // the header byte count behind the partition pack.
    std::size_t metadataEnd = 0;
    bool found = false;
    for (const Klv& k : klvs) {
        if (KindOf(k.key) == Kind::Partition) {
            Partition p;
            if (!ParsePartition(bytes, k, &p, why))
                return false;
            // Zero for a partition without header metadata makes the position test below reject
            // its KLVs. The same holds for anything ahead of the first partition pack.
            metadataEnd = p.headerByteCount > 0 ? k.End() + std::size_t(p.headerByteCount) : 0;
            continue;
        }
        // A local set of the header metadata (ST 336 key byte 6: 0x53).
        const bool set = k.key[4] == 0x02 && k.key[5] == 0x53 && k.key[12] == 0x01 && k.key[13] == 0x01;
        const int kind = k.key[14];
        if (k.at >= metadataEnd || !set || (kind != 0x28 && kind != 0x29 && kind != 0x51))
            continue;
        // Starts afresh for each set, so that no value from an earlier descriptor carries over.
        PictureDescriptor d;
        d.set = kind;
        const std::uint8_t* v = Data(bytes, k.valueAt);
        for (std::uint64_t at = 0; at + 4 <= k.length;) {
            const unsigned tag = unsigned(Be(v + at, 2));
            const std::uint64_t size = Be(v + at + 2, 2);
            const std::uint8_t* item = v + at + 4;
            if (at + 4 + size > k.length) {
                *why = "an item of a picture descriptor runs past its set";
                return false;
            }
            switch (tag) {
            case 0x320C:
                // An item of the wrong size counts as absent: the flag stays false and the value
                // becomes -1.
                d.hasFrameLayout = size == 1;
                d.frameLayout = size == 1 ? item[0] : -1;
                break;
            case 0x3203:
                d.hasStoredWidth = size == 4;
                d.storedWidth = std::uint32_t(Be(item, 4));
                break;
            case 0x3202:
                d.hasStoredHeight = size == 4;
                d.storedHeight = std::uint32_t(Be(item, 4));
                break;
            case 0x3204: d.sampledHeight = std::uint32_t(Be(item, 4)); break;
            case 0x3208: d.displayHeight = std::uint32_t(Be(item, 4)); break;
            case 0x3301: d.depth = size == 4 ? std::int64_t(Be(item, 4)) : -1; break;
            case 0x3304: d.black = size == 4 ? std::int64_t(Be(item, 4)) : -1; break;
            case 0x3305: d.white = size == 4 ? std::int64_t(Be(item, 4)) : -1; break;
            case 0x3306: d.colorRange = size == 4 ? std::int64_t(Be(item, 4)) : -1; break;
            case 0x3302: d.hsub = size == 4 ? std::int64_t(Be(item, 4)) : -1; break;
            case 0x3308: d.vsub = size == 4 ? std::int64_t(Be(item, 4)) : -1; break;
            case 0x3201:
                if (size == 16)
                    d.coding.assign(reinterpret_cast<const char*>(item), 16);
                break;
            case 0x3004:
                if (size == 16)
                    d.container.assign(reinterpret_cast<const char*>(item), 16);
                break;
            case 0x320E:
                d.hasAspectRatio = size == 8;
                d.aspectN = std::int32_t(Be(item, 4));
                d.aspectD = std::int32_t(Be(item + 4, 4));
                break;
            case 0x320D: {
                // An array: element count, element size (4), the elements.
                const std::uint64_t n = size >= 8 ? Be(item, 4) : 0, each = size >= 8 ? Be(item + 4, 4) : 0;
                // The array must fill the item exactly: two line numbers take 8 + 8 = 16 bytes.
                // The loop below tests this flag too, so a count from a damaged array does not
                // drive any reads.
                d.hasLineMap = size >= 8 && each == 4 && 8 + n * 4 == size;
                for (std::uint64_t i = 0; d.hasLineMap && i < n; ++i)
                    d.lineMap.push_back(std::int32_t(Be(item + 8 + 4 * i, 4)));
                break;
            }
            default: break;
            }
            at += 4 + size;
        }
        *out = d;
        found = true;
    }
    if (!found)
        *why = "no picture descriptor in the header metadata";
    return found;
}

}  // namespace klvwalk

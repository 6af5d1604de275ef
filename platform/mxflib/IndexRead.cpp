// Reading index table segments (SMPTE ST 377-1 section 11) and looking
// edit units up in the segments read. Every count and length from the file
// is checked against the bytes that hold it before it is used.
#include "platform/mxflib/Index.h"

#include "platform/mxflib/Klv.h"
#include "platform/mxflib/MxflibLog.h"

#include <algorithm>
#include <new>

namespace mxflib {

namespace {

// Builds a big-endian number. The caller makes sure the bytes are there and asks for at most
// eight, since a ninth would push the first out of the 64 bits.
UInt64 Get(const UInt8* p, int bytes)
{
    UInt64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The result is false whatever the text, so a check can set the reason and give up in one
// statement. A null why drops the reason.
bool Fail(std::string* why, const char* text)
{
    if (why)
        *why = text;
    return false;
}

// An array item of a local set: count, element size and the elements.
bool ArrayHeader(const UInt8* p, std::size_t size, UInt32 minElement, UInt32* count, UInt32* element,
                 std::string* why)
{
    if (size < 8)
        return Fail(why, "array shorter than its header");
    *count = static_cast<UInt32>(Get(p, 4));
    *element = static_cast<UInt32>(Get(p + 4, 4));
    // An empty array passes whatever element size its header names, because no element will be
    // read with it.
    if (*count == 0)
        return true;
    if (*element < minElement)
        return Fail(why, "array element size too small");
    // The product is taken in 64 bits: a count of 0x40000000 with 16-byte elements would wrap to 0
    // in 32 bits and pass. Two entries of 11 bytes need an item of at least 8 + 22 = 30 bytes.
    if (static_cast<UInt64>(*count) * *element > size - 8)
        return Fail(why, "array runs past its item");
    return true;
}

} // namespace

// Walks the local set item by item: a two-byte tag, a two-byte length, then the value. Unknown
// tags are stepped over by their length. The order of the items matters in one place: the slice
// offsets are read with the SliceCount found so far, so that item has to come before the entry
// array.
IndexSegmentPtr ParseIndexSegment(const UInt8* data, std::size_t size, std::string* why)
{
    IndexSegmentPtr s(new (std::nothrow) IndexSegment());
    if (!s) {
        Fail(why, "out of memory");
        return s;
    }
    bool haveStart = false;
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 4) {
            Fail(why, "local set item header cut off");
            return IndexSegmentPtr();
        }
        const UInt16 tag = static_cast<UInt16>(Get(data + at, 2));
        const std::size_t length = static_cast<std::size_t>(Get(data + at + 2, 2));
        at += 4;
        if (length > size - at) {
            Fail(why, "local set item runs past the segment");
            return IndexSegmentPtr();
        }
        const UInt8* v = data + at;
        switch (tag) {
        case 0x3F0B:
            // A number item shorter than its type is ignored and the field keeps its default. For
            // the start position this also leaves haveStart false, which refuses the whole segment
            // at the end.
            if (length >= 8) {
                s->IndexEditRate.Numerator = static_cast<Int32>(Get(v, 4));
                s->IndexEditRate.Denominator = static_cast<Int32>(Get(v + 4, 4));
            }
            break;
        case 0x3F0C:
            if (length >= 8) {
                s->IndexStartPosition = static_cast<Position>(Get(v, 8));
                haveStart = true;
            }
            break;
        case 0x3F0D:
            if (length >= 8)
                s->IndexDuration = static_cast<Length>(Get(v, 8));
            break;
        case 0x3F05:
            if (length >= 4)
                s->EditUnitByteCount = static_cast<UInt32>(Get(v, 4));
            break;
        case 0x3F06:
            if (length >= 4)
                s->IndexSID = static_cast<UInt32>(Get(v, 4));
            break;
        case 0x3F07:
            if (length >= 4)
                s->BodySID = static_cast<UInt32>(Get(v, 4));
            break;
        case 0x3F08:
            if (length >= 1)
                s->SliceCount = v[0];
            break;
        case 0x3F0E:
            if (length >= 1)
                s->PosTableCount = v[0];
            break;
        case 0x3F09: {
            UInt32 count = 0, element = 0;
            if (!ArrayHeader(v, length, 6, &count, &element, why))
                return IndexSegmentPtr();
            s->DeltaArray.resize(count);
            for (UInt32 i = 0; i < count; ++i) {
                // The step is the element size from the header, not the six bytes used here, so
                // longer elements are read by their first six bytes and the rest is skipped.
                const UInt8* e = v + 8 + static_cast<std::size_t>(i) * element;
                s->DeltaArray[i].PosTableIndex = static_cast<Int8>(e[0]);
                s->DeltaArray[i].Slice = e[1];
                s->DeltaArray[i].ElementDelta = static_cast<UInt32>(Get(e + 2, 4));
            }
            break;
        }
        case 0x3F0A: {
            UInt32 count = 0, element = 0;
            if (!ArrayHeader(v, length, 11, &count, &element, why))
                return IndexSegmentPtr();
            s->Entries.resize(count);
            for (UInt32 i = 0; i < count; ++i) {
                const UInt8* e = v + 8 + static_cast<std::size_t>(i) * element;
                s->Entries[i].TemporalOffset = static_cast<Int8>(e[0]);
                s->Entries[i].KeyFrameOffset = static_cast<Int8>(e[1]);
                s->Entries[i].Flags = e[2];
                s->Entries[i].StreamOffset = Get(e + 3, 8);
            }
            // A key frame lies at or before its edit unit, so a positive
            // KeyFrameOffset (GStreamer's mxfmux writes the distance with
            // the wrong sign) names none: the nearest earlier entry of the
            // segment flagged random access is taken instead.
            bool positive = false;
            // key follows the latest random-access entry up to and including i. With entry 0
            // flagged 0x80 and entry 3 not, an offset of +3 at entry 3 becomes -3; a flagged entry
            // gets 0, as does one with no flagged entry before it. The distance is capped at 128,
            // the furthest a signed byte reaches back.
            for (UInt32 i = 0, key = 0; i < count; ++i) {
                if (s->Entries[i].Flags & 0x80)
                    key = i;
                if (s->Entries[i].KeyFrameOffset > 0) {
                    positive = true;
                    s->Entries[i].KeyFrameOffset =
                        static_cast<Int8>((s->Entries[key].Flags & 0x80) ? -static_cast<int>(std::min<UInt32>(i - key, 128)) : 0);
                }
            }
            if (positive)
                MxflibError("ParseIndexSegment",
                            "key frame offsets past their edit units: taken from the random-access flags");
            // Slice offsets follow the fixed part of each entry; the slice
            // count is known before the entries.
            if (s->SliceCount && element >= 11 + 4u * s->SliceCount) {
                // The offsets lie flat, entry after entry: slice k of entry i is at i * SliceCount
                // + k. With two slices an element needs at least 11 + 8 = 19 bytes; with shorter
                // elements the vector stays empty, so its size has to be tested before use.
                s->SliceOffsets.resize(static_cast<std::size_t>(count) * s->SliceCount);
                for (UInt32 i = 0; i < count; ++i)
                    for (UInt8 k = 0; k < s->SliceCount; ++k)
                        s->SliceOffsets[static_cast<std::size_t>(i) * s->SliceCount + k] = static_cast<UInt32>(
                            Get(v + 8 + static_cast<std::size_t>(i) * element + 11 + 4u * k, 4));
            }
            break;
        }
        default:
            break;
        }
        at += length;
    }
    // haveStart tells a start position of 0 from one that was not given. A duration that was not
    // given stays 0 and is accepted.
    if (!haveStart || s->IndexStartPosition < 0 || s->IndexDuration < 0) {
        Fail(why, "segment without a valid IndexStartPosition or IndexDuration");
        return IndexSegmentPtr();
    }
    return s;
}

bool IndexTable::AddSegment(const IndexSegmentPtr& segment)
{
    if (!segment)
        return false;
    // Segments are keyed by start position, which Lookup relies on to find the one before an edit
    // unit. The table's own fields are filled by the first segment that has a value for them and
    // are not overwritten by later ones.
    SegmentMap[segment->IndexStartPosition] = segment;
    if (segment->EditUnitByteCount && !EditUnitByteCount)
        EditUnitByteCount = segment->EditUnitByteCount;
    if (!IndexSID)
        IndexSID = segment->IndexSID;
    if (!BodySID)
        BodySID = segment->BodySID;
    if (EditRate.Numerator == 0)
        EditRate = segment->IndexEditRate;
    return true;
}

std::vector<IndexSegmentPtr> IndexTable::AddSegments(const UInt8* data, std::size_t size)
{
    std::vector<IndexSegmentPtr> added;
    std::size_t at = 0;
    // The smallest KLV is a 16-byte key and one length byte. at never passes size, because each
    // step was checked against the bytes left, so the subtraction cannot wrap.
    while (data && size - at >= 17) {
        UL key(data + at);
        const UInt8* p = data + at + 16;
        std::size_t available = size - at - 16;
        const Length length = ReadBER(&p, &available);
        if (length < 0 || static_cast<UInt64>(length) > available)
            break;
        // ReadBER has moved p past the length, so p is now at the value, whatever form the length
        // took.
        const std::size_t valueAt = static_cast<std::size_t>(p - data);
        if (key.Matches(IndexTableSegmentKey)) {
            // A damaged segment ends the walk, but the segments added before it stay in the table.
            IndexSegmentPtr segment = ParseIndexSegment(p, static_cast<std::size_t>(length));
            if (!segment)
                break;
            AddSegment(segment);
            added.push_back(segment);
        } else if (!IsKLVFill(key)) {
            break;
        }
        at = valueAt + static_cast<std::size_t>(length);
    }
    return added;
}

bool IndexTable::Lookup(Position editUnit, IndexPos& out) const
{
    out = IndexPos();
    out.ThisPos = editUnit;
    if (editUnit < 0)
        return false;
    // upper_bound gives the first segment that starts after the edit unit, so the one before it
    // has the nearest start at or below. With segments at 0 and 250, edit unit 249 is entry 249 of
    // the first and 250 is entry 0 of the second.
    auto it = SegmentMap.upper_bound(editUnit);
    if (it != SegmentMap.begin()) {
        const IndexSegment& s = *std::prev(it)->second;
        const Position rel = editUnit - s.IndexStartPosition;
        if (!s.Entries.empty()) {
            if (rel < static_cast<Position>(s.Entries.size())) {
                const IndexEntry& e = s.Entries[static_cast<std::size_t>(rel)];
                out.Location = static_cast<Position>(e.StreamOffset);
                out.TemporalOffset = e.TemporalOffset;
                out.KeyFrameOffset = e.KeyFrameOffset;
                out.Flags = e.Flags;
                out.Exact = true;
                return true;
            }
        } else if (s.EditUnitByteCount && (s.IndexDuration == 0 || rel < s.IndexDuration)) {
            // The offset counts from edit unit 0, not from the start of the segment: at 1000 bytes
            // per edit unit, number 120 lies at 120000 even in a segment that starts at 100. Flags
            // and offsets stay 0.
            out.Location = editUnit * static_cast<Position>(s.EditUnitByteCount);
            out.Exact = true;
            return true;
        }
    }
    // Reached when no segment covers the edit unit, for example past the last entry. Without a
    // constant size Location stays 0, so callers have to look at the result before using it.
    if (EditUnitByteCount)
        out.Location = editUnit * static_cast<Position>(EditUnitByteCount);
    return false;
}

} // namespace mxflib

/*
 * Collects index entries and element layouts per edit unit and writes them as index table
 * segments. IndexManager takes the pieces in whatever order they become known, keyed by edit unit;
 * MakeIndex then creates a table with its general properties, and AddEntriesToIndex copies a range
 * of entries and their element offsets into it. WriteIndex derives the slices and delta entries
 * from those offsets and splits the entries over as many segments as the 16-bit item lengths
 * require. Mpeg2IndexCounter works separately: it turns the headers of successive pictures into
 * flags, key-frame offsets and temporal offsets.
 */
#include "platform/mxflib/Index.h"

#include "platform/mxflib/Klv.h"

#include <algorithm>

namespace mxflib {

namespace {

const UInt8 kSegmentKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                               0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};

// A local-set value holds at most 65535 bytes.
constexpr std::size_t kMaxArrayBytes = 65535 - 8;

// Appends the low bytes of value, most significant first: 0x0102 in 4 bytes gives 00 00 01 02.
// Higher bytes that do not fit are dropped, so the caller must pick a wide enough size.
void Put(std::vector<UInt8>& out, UInt64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<UInt8>(value >> (8 * i)));
}

void Tag(std::vector<UInt8>& out, UInt16 tag, UInt16 length)
{
    Put(out, tag, 2);
    Put(out, length, 2);
}

// The delta entries of a table and the slices its entries carry: for each
// element its slice and distance from the slice start; per slice after the
// first, the element that starts it.
struct SliceLayout {
    std::vector<DeltaEntry> Deltas;
    std::vector<std::size_t> SliceStarts;
};

// An element whose distance from the start of the current slice is the same in every edit unit
// needs only a delta; any other element starts a new slice. With the offsets 0, 1000, 1500 in one
// unit and 0, 1200, 1700 in the next, element 0 has slice 0 and delta 0, element 1 starts slice 1
// with delta 0, and element 2 stays in slice 1 with delta 500.
SliceLayout MakeSlices(const IndexTable& t)
{
    SliceLayout out;
    const std::size_t elements = t.ElementIDs.size();
    if (!elements)
        return out;
    const bool cbr = t.EditUnitByteCount != 0;
    // With a constant edit unit size one row of offsets describes every unit; otherwise there is
    // one row per entry.
    const std::size_t units = cbr ? 1 : t.Entries.size();
    // The offsets are a flat array of rows, one value per element. When the counts disagree the
    // result is empty, and the segment is written without delta entries.
    if (t.ElementOffsets.size() != elements * units || t.ElementPosTableIndex.size() != elements)
        return out;
    auto at = [&](std::size_t unit, std::size_t element) { return t.ElementOffsets[unit * elements + element]; };
    // Slice 0 starts at the start of the content package.
    bool sliceAtStart = true;
    std::size_t sliceElement = 0;
    for (std::size_t k = 0; k < elements; ++k) {
        auto start = [&](std::size_t unit) { return sliceAtStart ? 0u : at(unit, sliceElement); };
        const UInt32 delta = at(0, k) - start(0);
        // The offsets are unsigned, so an element lying before the slice start must be caught by
        // comparison, before the subtraction could wrap round to a huge delta.
        bool constant = at(0, k) >= start(0);
        for (std::size_t u = 1; constant && u < units; ++u)
            constant = at(u, k) >= start(u) && at(u, k) - start(u) == delta;
        DeltaEntry d;
        d.PosTableIndex = t.ElementPosTableIndex[k];
        if (constant) {
            d.ElementDelta = delta;
        } else {
            // Slices are counted in a byte; a layout that needs more has
            // no delta entries.
            if (out.SliceStarts.size() >= 255)
                return SliceLayout();
            out.SliceStarts.push_back(k);
            sliceAtStart = false;
            sliceElement = k;
        }
        d.Slice = static_cast<UInt8>(out.SliceStarts.size());
        out.Deltas.push_back(d);
    }
    return out;
}

// Appends one complete segment: key, length, then the items as tag, 16-bit length and value. first
// and count select the entries and are used only when the edit unit size is 0. Every segment gets
// a new instance UUID, so with a UUID seed set the number of segments affects later identifiers.
bool WriteSegment(DataChunk& out, const IndexTable& t, const SliceLayout& slices, Position start, Length duration,
                  std::size_t first, std::size_t count)
{
    std::vector<UInt8> v;
    UInt8 uid[16];
    MakeUUID(uid);
    Tag(v, 0x3C0A, 16);
    v.insert(v.end(), uid, uid + 16);
    Tag(v, 0x3F0B, 8);
    Put(v, static_cast<UInt32>(t.EditRate.Numerator), 4);
    Put(v, static_cast<UInt32>(t.EditRate.Denominator), 4);
    Tag(v, 0x3F0C, 8);
    Put(v, static_cast<UInt64>(start), 8);
    Tag(v, 0x3F0D, 8);
    Put(v, static_cast<UInt64>(duration), 8);
    Tag(v, 0x3F05, 4);
    Put(v, t.EditUnitByteCount, 4);
    Tag(v, 0x3F06, 4);
    Put(v, t.IndexSID, 4);
    Tag(v, 0x3F07, 4);
    Put(v, t.BodySID, 4);
    const std::size_t nsl = slices.SliceStarts.size();
    Tag(v, 0x3F08, 1);
    v.push_back(static_cast<UInt8>(nsl));
    if (t.HasLocationFlags) {
        Tag(v, 0x3F11, 1);
        v.push_back(t.SingleIndexLocation ? 1 : 0);
        Tag(v, 0x3F12, 1);
        v.push_back(t.SingleEssenceLocation ? 1 : 0);
        Tag(v, 0x3F13, 1);
        v.push_back(t.ForwardIndexDirection ? 1 : 0);
    }
    if (!slices.Deltas.empty()) {
        // An array value opens with 8 bytes, the element count and the element size, followed by
        // the elements. Three delta entries thus take 8 + 6 * 3 = 26 bytes.
        Tag(v, 0x3F09, static_cast<UInt16>(8 + 6 * slices.Deltas.size()));
        Put(v, slices.Deltas.size(), 4);
        Put(v, 6, 4);
        for (const DeltaEntry& d : slices.Deltas) {
            v.push_back(static_cast<UInt8>(d.PosTableIndex));
            v.push_back(d.Slice);
            Put(v, d.ElementDelta, 4);
        }
    }
    if (!t.EditUnitByteCount) {
        // An entry is 11 fixed bytes plus a 4-byte offset for each slice after the first, so two
        // such slices make 19 bytes. This size must match what the loop writes and what WriteIndex
        // uses to split the entries.
        const std::size_t entryBytes = 11 + 4 * nsl;
        const std::size_t elements = t.ElementIDs.size();
        Tag(v, 0x3F0A, static_cast<UInt16>(8 + entryBytes * count));
        Put(v, count, 4);
        Put(v, entryBytes, 4);
        for (std::size_t i = first; i < first + count; ++i) {
            const IndexEntry& e = t.Entries[i];
            v.push_back(static_cast<UInt8>(e.TemporalOffset));
            v.push_back(static_cast<UInt8>(e.KeyFrameOffset));
            v.push_back(e.Flags);
            Put(v, e.StreamOffset, 8);
            for (std::size_t element : slices.SliceStarts)
                Put(v, t.ElementOffsets[i * elements + element], 4);
        }
    }
    // The length can be encoded only now that the whole value has been gathered in v.
    UInt8 ber[4];
    MakeBER(ber, 4, v.size(), 4);
    return out.Append(16, kSegmentKey) && out.Append(4, ber) && out.Append(v.size(), v.data());
}

} // namespace

const UL IndexTableSegmentKey(kSegmentKey);

// A table with a constant edit unit size becomes a single segment without entries. Otherwise the
// entries are split, and an empty table writes nothing and still returns true. After a failure the
// segments already appended stay in out.
bool IndexTable::WriteIndex(DataChunk& out) const
{
    const SliceLayout slices = MakeSlices(*this);
    if (EditUnitByteCount)
        return WriteSegment(out, *this, slices, StartPosition, Duration, 0, 0);
    // The other items and the delta entries take room from the entries.
    const std::size_t fixed = 200 + 6 * slices.Deltas.size();
    // Without slices or delta entries this is (65527 - 200) / 11 = 5938 entries. A table of 10000
    // entries then gives segments of 5938 and 4062, the second starting 5938 edit units after
    // StartPosition.
    const std::size_t perSegment = (kMaxArrayBytes - fixed) / (11 + 4 * slices.SliceStarts.size());
    for (std::size_t at = 0; at < Entries.size(); at += perSegment) {
        const std::size_t n = std::min(perSegment, Entries.size() - at);
        if (!WriteSegment(out, *this, slices, StartPosition + static_cast<Position>(at), static_cast<Length>(n), at,
                          n))
            return false;
    }
    return true;
}

// Must be called once per picture in stored order, since the results depend on the group and
// I-picture state left by earlier calls. A picture type outside 1 to 3 (I, P, B) is refused before
// any state or the entry is touched.
bool Mpeg2IndexCounter::Next(Position position, int pictureType, int temporalReference, bool sequenceHeader,
                             bool gopHeader, bool closedGop, Mpeg2IndexEntry* entry)
{
    if (pictureType < 1 || pictureType > 3)
        return false;
    if (gopHeader) {
        mFramesSinceGop = 0;
        mClosedGop = closedGop;
    }
    UInt8 flags = 0x00;
    if (pictureType == 1) {
        mPreviousIPosition = mLastIPosition;
        mLastIPosition = position;
        mITemporalReference = temporalReference;
    } else if (pictureType == 2) {
        flags = 0x22;
    } else {
        flags = mClosedGop && temporalReference < mITemporalReference ? 0x13 : 0x33;
    }
    if (sequenceHeader) {
        flags |= 0x40;
        if (mClosedGop)
            flags |= 0x80;
    }
    Int64 keyOffset = (temporalReference < mITemporalReference ? mPreviousIPosition : mLastIPosition) - position;
    // The offset is stored in a signed byte. A key frame more than 128 units back is recorded as
    // 127 with the flag 0x04 set, rather than as a wrapped value.
    if (keyOffset < -128) {
        keyOffset = 127;
        flags |= 0x04;
    }
    entry->Flags = flags;
    entry->KeyFrameOffset = static_cast<Int8>(keyOffset);
    entry->DisplayPosition = position + temporalReference - mFramesSinceGop;
    const Int64 temporalOffset = mFramesSinceGop - temporalReference;
    entry->HasTemporalOffset = temporalOffset >= -128 && temporalOffset <= 127;
    entry->TemporalOffset = entry->HasTemporalOffset ? static_cast<Int8>(temporalOffset) : 0;
    ++mFramesSinceGop;
    return true;
}

// Replaces all four values of the entry, including those offered earlier through the narrower
// methods below. Negative edit units are ignored here and in those methods.
void IndexManager::OfferEditUnit(Position editUnit, Position streamOffset, Int8 keyFrameOffset, UInt8 flags,
                                 Int8 temporalOffset)
{
    if (editUnit < 0)
        return;
    IndexEntry& e = mEntries[editUnit];
    e.StreamOffset = static_cast<UInt64>(streamOffset);
    e.KeyFrameOffset = keyFrameOffset;
    e.Flags = flags;
    e.TemporalOffset = temporalOffset;
}

void IndexManager::OfferOffset(Position editUnit, Position streamOffset)
{
    // The entry is created if it does not exist yet, so offsets and flags may arrive in either
    // order without overwriting each other.
    if (editUnit >= 0)
        mEntries[editUnit].StreamOffset = static_cast<UInt64>(streamOffset);
}

void IndexManager::OfferFlags(Position editUnit, Int8 keyFrameOffset, UInt8 flags, Int8 temporalOffset)
{
    if (editUnit < 0)
        return;
    IndexEntry& e = mEntries[editUnit];
    e.KeyFrameOffset = keyFrameOffset;
    e.Flags = flags;
    e.TemporalOffset = temporalOffset;
}

void IndexManager::OfferKeyFrame(Position editUnit, Int8 keyFrameOffset, UInt8 flags)
{
    if (editUnit < 0)
        return;
    IndexEntry& e = mEntries[editUnit];
    e.KeyFrameOffset = keyFrameOffset;
    e.Flags = flags;
}

void IndexManager::OfferTemporalOffset(Position editUnit, Int8 temporalOffset)
{
    if (editUnit >= 0)
        mEntries[editUnit].TemporalOffset = temporalOffset;
}

// Makes a table without entries; AddEntriesToIndex supplies those. Only a table with a constant
// edit unit size gets its element layout here, because one layout serves all its units.
IndexTablePtr IndexManager::MakeIndex() const
{
    IndexTablePtr table = std::make_shared<IndexTable>();
    table->IndexSID = mIndexSid;
    table->BodySID = mBodySid;
    table->EditRate = mEditRate;
    table->EditUnitByteCount = mEditUnitByteCount;
    table->HasLocationFlags = mHasLocationFlags;
    table->SingleIndexLocation = mSingleIndexLocation;
    table->SingleEssenceLocation = mSingleEssenceLocation;
    table->ForwardIndexDirection = mForwardIndexDirection;
    if (mEditUnitByteCount) {
        // The layout of the first content package written, else the one
        // known ahead.
        ContentPackageLayout layout = mCbrLayout;
        if (!mLayouts.empty()) {
            const LayoutRef& ref = mLayouts.begin()->second;
            layout.clear();
            const std::vector<int>& ids = mLayoutLists[static_cast<std::size_t>(ref.List)];
            for (std::size_t k = 0; k < ids.size(); ++k)
                layout.push_back(ElementPlace{ids[k], mOffsets[ref.At + k]});
        }
        std::vector<int> ids;
        for (const ElementPlace& place : layout) {
            ids.push_back(place.ElementID);
            table->ElementOffsets.push_back(place.Offset);
        }
        SetElements(*table, ids);
    }
    return table;
}

void IndexManager::SetElements(IndexTable& table, const std::vector<int>& ids) const
{
    table.ElementIDs = ids;
    table.ElementPosTableIndex.clear();
    for (int id : ids)
        table.ElementPosTableIndex.push_back(GetPosTableIndex(id));
}

// Layouts share their lists of element IDs: mLayoutLists holds each distinct list once, and an
// edit unit stores just the list number and the place of its offsets in the pool. The number of
// offsets is not stored, as it equals the length of the list. Negative edit units and empty
// layouts are ignored.
void IndexManager::OfferLayout(Position editUnit, const ContentPackageLayout& layout)
{
    if (editUnit < 0 || layout.empty())
        return;
    std::vector<int> ids;
    for (const ElementPlace& place : layout)
        ids.push_back(place.ElementID);
    int list = -1;
    for (std::size_t i = 0; i < mLayoutLists.size() && list < 0; ++i)
        if (mLayoutLists[i] == ids)
            list = static_cast<int>(i);
    if (list < 0) {
        mLayoutLists.push_back(ids);
        list = static_cast<int>(mLayoutLists.size()) - 1;
    }
    LayoutRef& ref = mLayouts[editUnit];
    // A layout offered again for an edit unit of the same list reuses its
    // place; otherwise the offsets go to the end of the pool.
    if (ref.List != list) {
        // The old offsets stay in the pool unused, since the new list may be longer and would
        // overwrite the offsets of the next edit unit.
        ref.List = list;
        ref.At = mOffsets.size();
        mOffsets.resize(mOffsets.size() + layout.size());
    }
    for (std::size_t k = 0; k < layout.size(); ++k)
        mOffsets[ref.At + k] = layout[k].Offset;
}

// Appends one row of offsets for each entry in the range from first up to but not including last.
// It must cover the same entries as AddEntriesToIndex, or rows and entries no longer line up.
void IndexManager::AddLayouts(IndexTable& table, Position first, Position last) const
{
    // The element list of the table is that of its first entry; an entry
    // without a layout or with another list leaves the table without
    // delta entries.
    auto drop = [&table] {
        table.ElementIDs.clear();
        table.ElementPosTableIndex.clear();
        table.ElementOffsets.clear();
        // The mark outlasts this call, so later ranges cannot start a new layout that covers only
        // part of the entries.
        table.LayoutBroken = true;
    };
    if (table.LayoutBroken)
        return;
    for (auto it = mEntries.lower_bound(first); it != mEntries.end() && it->first < last; ++it) {
        auto found = mLayouts.find(it->first);
        if (found == mLayouts.end() || found->second.List < 0) {
            drop();
            return;
        }
        const std::vector<int>& ids = mLayoutLists[static_cast<std::size_t>(found->second.List)];
        if (table.ElementIDs.empty())
            SetElements(table, ids);
        else if (table.ElementIDs != ids) {
            drop();
            return;
        }
        table.ElementOffsets.insert(table.ElementOffsets.end(), mOffsets.begin() + static_cast<std::ptrdiff_t>(found->second.At),
                                    mOffsets.begin() + static_cast<std::ptrdiff_t>(found->second.At + ids.size()));
    }
}

// Copies the entries from first up to but not including last and returns how many were found. It
// can be called repeatedly to extend a table; StartPosition comes from the first entry ever added.
int IndexManager::AddEntriesToIndex(const IndexTablePtr& table, Position first, Position last) const
{
    if (!table || last <= first)
        return 0;
    int added = 0;
    for (auto it = mEntries.lower_bound(first); it != mEntries.end() && it->first < last; ++it) {
        if (table->Entries.empty())
            table->StartPosition = it->first;
        table->Entries.push_back(it->second);
        ++added;
    }
    if (added) {
        // The table already held entries but has no element list, so those entries have no
        // offsets. Adding rows now would match them to the wrong entries, and the table goes
        // without a layout instead.
        if (table->Entries.size() != static_cast<std::size_t>(added) && table->ElementIDs.empty())
            table->LayoutBroken = true;
        AddLayouts(*table, first, last);
    }
    return added;
}

} // namespace mxflib

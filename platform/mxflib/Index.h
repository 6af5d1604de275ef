// Index tables of the essence of a body stream (SMPTE ST 377-1 section
// 11): an index manager collects one entry per edit unit while essence is
// written, and index tables made from it are written as index table
// segments into partitions.
#pragma once

#include "platform/mxflib/DataChunk.h"
#include "platform/mxflib/Identifiers.h"

#include <map>
#include <string>
#include <vector>

namespace mxflib {

// One edit unit's entry.
struct IndexEntry {
    Int8 TemporalOffset = 0;
    Int8 KeyFrameOffset = 0;
    UInt8 Flags = 0x80;
    UInt64 StreamOffset = 0;
};

// One delta entry of a read index table segment: where an element of the
// content package lies.
struct DeltaEntry {
    Int8 PosTableIndex = 0;
    UInt8 Slice = 0;
    UInt32 ElementDelta = 0;
};

// An index table segment read from a file.
struct IndexSegment {
    Rational IndexEditRate;
    Position IndexStartPosition = 0;
    Length IndexDuration = 0;
    UInt32 EditUnitByteCount = 0;
    UInt32 IndexSID = 0;
    UInt32 BodySID = 0;
    UInt8 SliceCount = 0;
    UInt8 PosTableCount = 0;
    std::vector<DeltaEntry> DeltaArray;
    std::vector<IndexEntry> Entries;
    // The slice offsets of the entries, SliceCount per entry (empty when
    // the entries carry none).
    std::vector<UInt32> SliceOffsets;
    // Entries of the segment (edit units it indexes one by one).
    int EntryCount() const { return static_cast<int>(Entries.size()); }
};

using IndexSegmentPtr = SmartPtr<IndexSegment>;

// The segment in the value of an index table segment KLV; empty (with the
// reason in *why) when the value is damaged.
IndexSegmentPtr ParseIndexSegment(const UInt8* data, std::size_t size, std::string* why = nullptr);

// Where an edit unit lies in its essence container.
struct IndexPos {
    Position ThisPos = 0;
    // Byte offset in the essence container of the body stream.
    Position Location = 0;
    // Found in a loaded segment (not extrapolated).
    bool Exact = false;
    Int8 TemporalOffset = 0;
    Int8 KeyFrameOffset = 0;
    UInt8 Flags = 0;
};

// An index table: a run of entries of variable-size (VBR) essence, or the
// constant edit-unit size of CBR essence.
class IndexTable {
public:
    UInt32 IndexSID = 0;
    UInt32 BodySID = 0;
    Rational EditRate;
    // Bytes per edit unit of CBR essence; 0 for VBR.
    UInt32 EditUnitByteCount = 0;
    // First edit unit of the entries (or of the CBR range) and, for CBR,
    // the edit units covered (0: the whole stream).
    Position StartPosition = 0;
    Length Duration = 0;
    std::vector<IndexEntry> Entries;
    // The segment Booleans SingleIndexLocation, SingleEssenceLocation and
    // ForwardIndexDirection, written when HasLocationFlags is set.
    bool HasLocationFlags = false;
    bool SingleIndexLocation = false;
    bool SingleEssenceLocation = false;
    bool ForwardIndexDirection = false;
    // The elements of the content packages, in write order, with their
    // position table indexes (-1: the element is temporally reordered).
    // Empty: the segments carry no delta entry array.
    std::vector<int> ElementIDs;
    std::vector<Int8> ElementPosTableIndex;
    // VBR: the offsets of the elements, ElementIDs.size() per entry, in
    // the order of Entries. CBR: the offsets of the one layout.
    std::vector<UInt32> ElementOffsets;
    // Entries of different layouts (or without one) were added.
    bool LayoutBroken = false;

    // Appends the table as index table segments: one for CBR, as many as
    // the entries need for VBR (a segment value stays below 64 KiB). Nothing
    // for a VBR table without entries. With element offsets each segment
    // carries a delta entry array, one entry per element: an element at a
    // constant distance from the start of its slice stays in that slice, an
    // element that is not (it follows one of variable size) starts a new
    // slice, whose offset each index entry then carries.
    bool WriteIndex(DataChunk& out) const;

    // Read side: the segments loaded from a file by start position.
    std::map<Position, IndexSegmentPtr> SegmentMap;

    // Adds a segment read from a file (one of the same start replaces it).
    bool AddSegment(const IndexSegmentPtr& segment);
    // Adds every index table segment among the KLVs of raw index bytes (fill
    // between them is skipped; other KLVs and a damaged tail end the walk).
    // The segments added, in order.
    std::vector<IndexSegmentPtr> AddSegments(const UInt8* data, std::size_t size);
    // Where an edit unit lies. True only when a loaded segment covers it; a
    // CBR position computed from EditUnitByteCount alone is filled in with
    // Exact false and the result false.
    bool Lookup(Position editUnit, IndexPos& out) const;
};

using IndexTablePtr = SmartPtr<IndexTable>;

// Where each element of a content package starts: its element ID (in the
// generic-container writer) and the byte offset of its key from the start
// of the content package, in the order the elements are written.
struct ElementPlace {
    int ElementID = -1;
    UInt32 Offset = 0;
};
using ContentPackageLayout = std::vector<ElementPlace>;

// The entries of one body stream, collected as the essence is written.
// The index entries of an MPEG-2 video stream, picture by picture in coded
// order (ST 381-1): an I picture with a sequence header in a closed GOP is
// a random access point (0x80; 0x40 the sequence header); a P picture
// predicts forward (0x22), a B picture both ways (0x33) or, in a closed GOP
// before its I picture, backward only (0x13). The key-frame offset leads to
// the I picture the picture needs (for the B pictures shown before their
// GOP's I picture, the one before); an offset below -128 is written as 127
// with flags |= 0x04. The temporal offset belongs to the entry of the
// position where the picture is shown: coded position less that position.
struct Mpeg2IndexEntry {
    UInt8 Flags = 0;
    Int8 KeyFrameOffset = 0;
    Position DisplayPosition = 0;
    Int8 TemporalOffset = 0;
    bool HasTemporalOffset = false;  // false: beyond one signed byte
};

class Mpeg2IndexCounter {
public:
    // The entry of the picture at a coded position: its coding type (1 I,
    // 2 P, 3 B), temporal reference and whether a sequence header and a
    // GOP header (closed or not) come before it. False for another coding
    // type (nothing is counted).
    bool Next(Position position, int pictureType, int temporalReference, bool sequenceHeader, bool gopHeader,
              bool closedGop, Mpeg2IndexEntry* entry);
    // A picture that could not be read still counts in its GOP.
    void Skip() { ++mFramesSinceGop; }

private:
    Position mLastIPosition = 0;
    Position mPreviousIPosition = 0;
    Int64 mITemporalReference = 0;
    Int64 mFramesSinceGop = 0;
    bool mClosedGop = false;
};

class IndexManager {
public:
    IndexManager(UInt32 bodySid = 0, UInt32 indexSid = 0, Rational editRate = Rational())
        : mBodySid(bodySid), mIndexSid(indexSid), mEditRate(editRate)
    {
    }

    void SetBodySID(UInt32 sid) { mBodySid = sid; }
    void SetIndexSID(UInt32 sid) { mIndexSid = sid; }
    UInt32 GetIndexSID() const { return mIndexSid; }
    void SetEditRate(Rational rate) { mEditRate = rate; }
    Rational GetEditRate() const { return mEditRate; }
    // CBR essence: every edit unit has this many bytes (0: VBR).
    void SetEditUnitByteCount(UInt32 bytes) { mEditUnitByteCount = bytes; }
    UInt32 GetEditUnitByteCount() const { return mEditUnitByteCount; }
    bool IsCBR() const { return mEditUnitByteCount != 0; }
    // Offsets count from the end of the key and length of a clip-wrapped
    // element instead of the start of the essence container.
    void SetValueRelativeIndexing(bool value) { mValueRelative = value; }
    bool GetValueRelativeIndexing() const { return mValueRelative; }

    // The entry of an edit unit at a stream offset (a later offer of the
    // same edit unit replaces the entry).
    void OfferEditUnit(Position editUnit, Position streamOffset, Int8 keyFrameOffset = 0, UInt8 flags = 0x80,
                       Int8 temporalOffset = 0);
    // Only the stream offset of an edit unit: flags offered before (by the
    // essence source, which knows its frame types) are kept.
    void OfferOffset(Position editUnit, Position streamOffset);
    // Only the flags and offsets of an edit unit; its stream offset is kept.
    void OfferFlags(Position editUnit, Int8 keyFrameOffset, UInt8 flags, Int8 temporalOffset = 0);
    // Only the key-frame offset and flags of an edit unit; its stream offset
    // and temporal offset are kept (reordered streams offer the temporal
    // offset of a display position when the picture shown there is stored).
    void OfferKeyFrame(Position editUnit, Int8 keyFrameOffset, UInt8 flags);
    // Only the temporal offset of an edit unit.
    void OfferTemporalOffset(Position editUnit, Int8 temporalOffset);
    // Edit units offered: one past the highest.
    Position GetEntryCount() const { return mEntries.empty() ? 0 : mEntries.rbegin()->first + 1; }
    // Essence bytes counted so far (clip-wrapped CBR essence).
    void AddByteCount(Length bytes) { mByteCount += bytes; }
    Length GetByteCount() const { return mByteCount; }

    // The three segment Booleans of every table made from now on.
    void SetLocationFlags(bool singleIndexLocation, bool singleEssenceLocation, bool forwardIndexDirection)
    {
        mHasLocationFlags = true;
        mSingleIndexLocation = singleIndexLocation;
        mSingleEssenceLocation = singleEssenceLocation;
        mForwardIndexDirection = forwardIndexDirection;
    }
    // The position table index of an element (by its ID in the
    // generic-container writer; -1: the entries carry the temporal offsets
    // of that element); written in the delta entries. 0 when not set.
    void SetPosTableIndex(int elementId, Int8 value) { mPosTableIndex[elementId] = value; }
    Int8 GetPosTableIndex(int elementId) const
    {
        auto it = mPosTableIndex.find(elementId);
        return it == mPosTableIndex.end() ? 0 : it->second;
    }
    // Where the elements of an edit unit's content package lie.
    void OfferLayout(Position editUnit, const ContentPackageLayout& layout);
    // The layout of CBR essence, known before any content package is
    // written (a layout offered later replaces it).
    void SetCbrLayout(const ContentPackageLayout& layout) { mCbrLayout = layout; }
    // A new, empty table of this stream (CBR: with its edit-unit size).
    IndexTablePtr MakeIndex() const;
    // Adds the entries of edit units first..last-1 that were offered, in
    // order; the count added. The table's start is the first edit unit
    // added when it had no entries.
    int AddEntriesToIndex(const IndexTablePtr& table, Position first, Position last) const;

private:
    UInt32 mBodySid;
    UInt32 mIndexSid;
    Rational mEditRate;
    UInt32 mEditUnitByteCount = 0;
    bool mValueRelative = false;
    Length mByteCount = 0;
    std::map<Position, IndexEntry> mEntries;
    bool mHasLocationFlags = false;
    bool mSingleIndexLocation = false;
    bool mSingleEssenceLocation = false;
    bool mForwardIndexDirection = false;
    std::map<int, Int8> mPosTableIndex;
    // Distinct element lists of the layouts offered; per edit unit its
    // list and where its offsets start in mOffsets.
    struct LayoutRef {
        int List = -1;
        std::size_t At = 0;
    };
    std::vector<std::vector<int>> mLayoutLists;
    std::map<Position, LayoutRef> mLayouts;
    std::vector<UInt32> mOffsets;
    ContentPackageLayout mCbrLayout;
    // Fills the table's element fields from the layouts of its entries
    // (first..last-1 offered before).
    void AddLayouts(IndexTable& table, Position first, Position last) const;
    void SetElements(IndexTable& table, const std::vector<int>& ids) const;
};

using IndexManagerPtr = SmartPtr<IndexManager>;

// The key of an index table segment.
extern const UL IndexTableSegmentKey;

} // namespace mxflib

#include "platform/mxflib/Index.h"

#include "platform/mxflib/Klv.h"

#include <algorithm>

namespace mxflib {

namespace {

const UInt8 kSegmentKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                               0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};

// Entries of 11 bytes that fit a local-set value of at most 65535 bytes.
constexpr std::size_t kMaxEntriesPerSegment = (65535 - 8) / 11;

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

bool WriteSegment(DataChunk& out, const IndexTable& t, Position start, Length duration, const IndexEntry* entries,
                  std::size_t count)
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
    Tag(v, 0x3F08, 1);
    v.push_back(0);
    if (t.HasLocationFlags) {
        Tag(v, 0x3F11, 1);
        v.push_back(t.SingleIndexLocation ? 1 : 0);
        Tag(v, 0x3F12, 1);
        v.push_back(t.SingleEssenceLocation ? 1 : 0);
        Tag(v, 0x3F13, 1);
        v.push_back(t.ForwardIndexDirection ? 1 : 0);
    }
    if (!t.EditUnitByteCount) {
        Tag(v, 0x3F0A, static_cast<UInt16>(8 + 11 * count));
        Put(v, count, 4);
        Put(v, 11, 4);
        for (std::size_t i = 0; i < count; ++i) {
            v.push_back(static_cast<UInt8>(entries[i].TemporalOffset));
            v.push_back(static_cast<UInt8>(entries[i].KeyFrameOffset));
            v.push_back(entries[i].Flags);
            Put(v, entries[i].StreamOffset, 8);
        }
    }
    UInt8 ber[4];
    MakeBER(ber, 4, v.size(), 4);
    return out.Append(16, kSegmentKey) && out.Append(4, ber) && out.Append(v.size(), v.data());
}

} // namespace

const UL IndexTableSegmentKey(kSegmentKey);

bool IndexTable::WriteIndex(DataChunk& out) const
{
    if (EditUnitByteCount)
        return WriteSegment(out, *this, StartPosition, Duration, nullptr, 0);
    for (std::size_t at = 0; at < Entries.size(); at += kMaxEntriesPerSegment) {
        const std::size_t n = std::min(kMaxEntriesPerSegment, Entries.size() - at);
        if (!WriteSegment(out, *this, StartPosition + static_cast<Position>(at), static_cast<Length>(n),
                          Entries.data() + at, n))
            return false;
    }
    return true;
}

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
    return table;
}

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
    return added;
}

} // namespace mxflib

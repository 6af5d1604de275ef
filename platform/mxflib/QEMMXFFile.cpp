/*
 * Finds the partitions of an MXF file and fills an index table that tells where each edit unit
 * lies in the body stream. BuildIndexTable_QEM first has BuildRIP_QEM gather the partitions in
 * FileRIP, from the file's RIP or by following the PreviousPartition links back from a footer or
 * from a partition found near the end. It then loads index segments, starting at a partition
 * estimated from the wanted edit unit. Where these cannot serve, WalkEssence derives the entries
 * from the KLV keys. FileRIP, the size statistics and the walk state persist between calls, so a
 * call on a growing file goes on from what is known.
 */
#include "platform/mxflib/QEMMXFFile.h"

#include "platform/mxflib/Klv.h"
#include "platform/mxflib/Mpeg2Picture.h"
#include "platform/mxflib/ULMap.h"
#include "platform/qemlog/QemLog.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace mxflib {

// Chooses how ReadSegments loads an index: true parses the raw index bytes straight into the
// table, false reads segment objects and adds them singly. It is read once for each partition, so
// a change takes effect at the next one.
std::atomic<bool> mxflib_load_indextable_fast{true};

namespace {

constexpr const char* kSource = "vrel/libqemmxf/qemmxffile";
// 8 MiB: the default window of the forward guess in FindNextBodyPartition and the block size of
// the backward scan in FindPartitionFromFileEnd.
constexpr Length kBlock = 0x800000;

// Text beyond 511 characters is cut off by vsnprintf. The arguments are variadic, so 64-bit
// positions are cast to long long at the call to match %lld.
void Warn(const char* function, int line, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QemCore::Log(QemCore::LogWarning, 0, "libqemmxf", text, kSource, line, function);
}

// The function names given to the log. Helpers of the index building, such as ReadSegments and
// TakeIndex, also report under FN_INDEX, so the logged line number tells where a message arose.
#define FN_SCAN "mxflib::QEMMXFFile::FindBodyPartitionKey"
#define FN_PRESENT "mxflib::QEMMXFFile::IndexDataAlreadyInPartition"
#define FN_NEXT "mxflib::QEMMXFFile::FindNextBodyPartition"
#define FN_END "mxflib::QEMMXFFile::FindPartitionFromFileEnd"
#define FN_RIP "mxflib::QEMMXFFile::BuildRIP_QEM"
#define FN_INDEX "mxflib::QEMMXFFile::BuildIndexTable_QEM"
#define FN_WALK "mxflib::QEMMXFFile::WalkEssence"

// The leading bytes shared by the keys compared here. The byte after them tells the kind: 0x03 is
// a body partition, 0x04 a footer.
constexpr UInt8 kPartitionPrefix[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                        0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};

} // namespace

// Needs at least 14 readable bytes. The bytes after the kind are not compared, so a partition
// matches whatever its open or closed status.
bool IsBodyPartitionPackKey(const UInt8* bytes)
{
    return std::memcmp(bytes, kPartitionPrefix, 13) == 0 && bytes[13] == 0x03;
}

bool IsFooterPartitionPackKey(const UInt8* bytes)
{
    return std::memcmp(bytes, kPartitionPrefix, 13) == 0 && bytes[13] == 0x04;
}

QEMMXFFile::~QEMMXFFile() = default;

// Returns the file position of the first footer key in the chunk, else of the last body key, else
// -1; chunkPos is the file position of the chunk's first byte. With chunkPos 0x10000 and body keys
// at 0x200 and 0x600 the result is 0x10600; a footer key at 0x400 would end the scan with 0x10400.
Position QEMMXFFile::FindBodyPartitionKey(const DataChunkPtr& chunk, UInt32 count, Position chunkPos)
{
    if (count < 16 || !chunk || !chunk->Data) {
        Warn(FN_SCAN, __LINE__, "read_size < 16");
        return -1;
    }
    // The scan must stay inside the buffer. If this leaves fewer than 16 bytes, the loop does not
    // run and the result is -1.
    if (count > chunk->Size)
        count = static_cast<UInt32>(chunk->Size);
    // A key is seen only when its distance from the chunk's start is a multiple of the step, so
    // the caller has to begin the chunk on the KAG grid. A size of 0 means not known yet and gives
    // a scan byte by byte.
    const UInt32 step = ScanKAGSize ? ScanKAGSize : 1;
    Position body = -1;
    // The offset has 64 bits so that neither adding 16 nor adding a large step can wrap around
    // when count is near the 32-bit limit.
    for (UInt64 offset = 0; offset + 16 <= count; offset += step) {
        const UInt8* p = chunk->Data + offset;
        if (IsFooterPartitionPackKey(p))
            return chunkPos + static_cast<Position>(offset);
        if (IsBodyPartitionPackKey(p))
            body = chunkPos + static_cast<Position>(offset);
    }
    return body;
}

// Tells whether the partition's pack, header metadata and index lie in the file in full, which
// need not be so for the newest partition of a growing file. A partition without index bytes
// passes, though it is logged.
bool QEMMXFFile::IndexDataAlreadyInPartition(Position partitionPos)
{
    PartitionPtr partition;
    if (Seek(partitionPos))
        partition = ReadPartition();
    if (!partition) {
        Warn(FN_PRESENT, __LINE__, "ReadPartition() failed");
        return false;
    }
    const Int64 indexBytes = partition->GetInt64(IndexByteCount_UL);
    if (indexBytes == 0) {
        Warn(FN_PRESENT, __LINE__, "index_size == 0");
        return true;
    }
    // ReadPartition has moved the file position, so the pack is sought again to get the length of
    // its value, which counts towards the bytes needed.
    Length packLength = -1;
    if (Seek(partitionPos)) {
        ULPtr key = ReadKey();
        if (key)
            packLength = ReadBER();
    }
    if (packLength < 0) {
        Warn(FN_PRESENT, __LINE__, "ReadKLV() failed");
        return false;
    }
    const Int64 headerBytes = partition->GetInt64(HeaderByteCount_UL);
    // Sizes from the file are bounded before they are added up.
    const Length size = Size();
    // The 20 bytes are the pack's 16-byte key and a 4-byte BER length. A pack of 104 bytes with no
    // header metadata and 1000 index bytes needs 104 + 20 + 1000 = 1124 bytes from partitionPos
    // on; exactly that many is enough.
    if (indexBytes < 0 || headerBytes < 0 || indexBytes > size || headerBytes > size ||
        size - partitionPos < indexBytes + headerBytes + packLength + 20) {
        Warn(FN_PRESENT, __LINE__, "partition_size < must_size");
        return false;
    }
    return true;
}

// Guesses where a newer partition lies by adding the average partition size to the last position,
// and scans a window centred there. It needs the statistics gathered by BuildRIP_QEM, so it fails
// before a first walk has filled them. Only a partition whose index is there in full is taken and
// becomes the new LastBodyPartitionPos.
bool QEMMXFFile::FindNextBodyPartition(Position& result, bool getFromNextPartition)
{
    if (!getFromNextPartition || SumBodyPartitionSize <= 0 || BodyPartitionCount <= 0) {
        Warn(FN_NEXT, __LINE__, "!GetFromNextPartition || SumBodyPartitionSize <= 0 || BodyPartitionCount <= 0");
        return false;
    }
    const Length fileEnd = Size();
    Int64 window = kBlock;
    // Sets the window in MiB. Text that is no number, zero, or a product that comes out negative
    // keeps the 8 MiB: 2048 wraps to a negative value and is ignored, while 4097 wraps to 1 MiB.
    if (const char* env = std::getenv("VEZUZIVEREVAZAZ")) {
        // 32-bit signed arithmetic, as the setting was always computed.
        const Int32 mib = static_cast<Int32>(static_cast<UInt32>(std::atoi(env)) * 1048576u);
        if (mib > 0)
            window = mib;
    }
    // With the last partition at 100 MiB, three sizes summing to 60 MiB and a window of 8 MiB,
    // this gives 100 + 20 - 4 = 116 MiB, so the window reaches from 116 to 124 MiB around the
    // expected 120.
    Int64 seekTo = LastBodyPartitionPos +
                   static_cast<Int64>(static_cast<UInt64>(SumBodyPartitionSize) / BodyPartitionCount) - window / 2;
    if (seekTo < 0)
        seekTo = 0;
    // FindBodyPartitionKey steps from the chunk's start, so the start is rounded down to the KAG
    // grid; with a KAG of 512, 1000 becomes 512.
    if (ScanKAGSize > 1)
        seekTo -= seekTo % ScanKAGSize;
    if (fileEnd <= seekTo + 16) {
        Warn(FN_NEXT, __LINE__, "file_end <= seek_to + 16. seek_to: %lld", static_cast<long long>(seekTo));
        return false;
    }
    DataChunkPtr chunk;
    if (Seek(seekTo))
        chunk = Read(static_cast<std::size_t>(window));
    // A read cut short by the end of the file is still used; the scan covers the bytes that came.
    if (!chunk || chunk->Size < 16) {
        Warn(FN_NEXT, __LINE__, "read_size < 16");
        return false;
    }
    result = FindBodyPartitionKey(chunk, static_cast<UInt32>(chunk->Size), seekTo);
    if (result <= 0)
        return false;
    if (IndexDataAlreadyInPartition(result)) {
        LastBodyPartitionPos = result;
        return true;
    }
    Warn(FN_NEXT, __LINE__, "IndexDataAlreadyInPartition() failed");
    result = -1;
    return false;
}

// Gives BuildRIP_QEM the position from which to follow the partition links backwards. The quick
// answers are tried first: the header's own index, then the forward guess, and last a scan of
// blocks from the end of the file. The result counts only when true is returned, since the
// clip-wrapped branch can set it and still fail.
bool QEMMXFFile::FindPartitionFromFileEnd(Position& result, const PartitionPtr& header, int fileType,
                                          bool getFromNextPartition)
{
    result = -1;
    if (!header)
        return false;
    if (fileType == 1 || fileType == 4) {
        // Clip-wrapped OP-Atom: the essence partition follows the header.
        if (header->GetUInt(BodySID_UL) != 0)
            return false;
        if (!Seek(0))
            return false;
        // Only the first 2 MiB are searched for the essence partition.
        DataChunkPtr head = Read(0x200000);
        if (!head || head->Size <= 16)
            return false;
        // This goes byte by byte, without ScanKAGSize, which may not be set at this point. The
        // first body key decides: if its partition cannot be read or has no body stream, no later
        // one is tried.
        for (std::size_t i = 0; i + 16 <= head->Size; ++i) {
            if (IsBodyPartitionPackKey(head->Data + i)) {
                result = static_cast<Position>(i);
                PartitionPtr p = Seek(result) ? ReadPartition() : PartitionPtr();
                return p && p->GetUInt(BodySID_UL) != 0;
            }
        }
        return false;
    }
    // Position 0 stands for an index in the header partition; BuildRIP_QEM handles that value
    // apart.
    if (header->GetInt64(IndexByteCount_UL) != 0) {
        result = 0;
        return true;
    }
    if (FindNextBodyPartition(result, getFromNextPartition))
        return true;
    {
        char text[128];
        std::snprintf(text, sizeof text, "FindNextBodyPartition() failed. GetFromNextPartition: %d",
                      getFromNextPartition ? 1 : 0);
        QemCore::Log(QemCore::LogInfo, 0, "libqemmxf", text, kSource, __LINE__, FN_END);
    }
    // Kept for later calls, so the forward guess can then use the same grid. A KAG size of 0 in
    // the header becomes 1, which scans every byte.
    if (ScanKAGSize == 0) {
        ScanKAGSize = header->GetUInt(KAGSize_UL);
        if (ScanKAGSize == 0)
            ScanKAGSize = 1;
    }
    result = -1;
    const Length fileEnd = Size();
    // From 320 MiB on the scan is limited to 40 blocks. A 20 MiB file has 3, starting at 16, 8 and
    // 0 MiB, the first of them holding only 4 MiB.
    const Int64 blocks = fileEnd >= 0x14000000 ? 40 : (fileEnd + kBlock - 1) / kBlock;
    // A file shorter than one block needs a buffer of its own size only:
    // the scan runs once per open and per index rebuild.
    const std::size_t span = static_cast<std::size_t>(fileEnd < kBlock ? (fileEnd > 0 ? fileEnd : 0) : kBlock);
    // The 16 extra bytes hold the start of the block that follows in the file, so that a key lying
    // across two blocks is found too.
    DataChunkPtr buffer(new (std::nothrow) DataChunk());
    if (!buffer || !buffer->Resize(span + 16))
        return false;
    // The first block scanned has no block after it, so the bytes that will be carried over must
    // be zero and not chance contents of the buffer.
    std::memset(buffer->Data, 0, 16);
    const Position base = fileEnd - fileEnd % kBlock;
    bool found = false;
    for (Int64 i = 1; i <= blocks; ++i) {
        const Position start = base - (i - 1) * kBlock;
        // Has to come before the read, which overwrites these bytes. The ranges overlap when span
        // is below 16, hence memmove.
        std::memmove(buffer->Data + span, buffer->Data, 16);
        std::size_t got = 0;
        if (Seek(start))
            got = Read(buffer->Data, span);
        // A short read is accepted only when it reaches the end of the file as measured above; any
        // other one ends the search without a result.
        if (got < span) {
            if (start + static_cast<Position>(got) < fileEnd)
                break;
            // The block at the end of the file: the 16 bytes saved from the
            // block after it are none, but keep the scan over whole bytes.
            std::memmove(buffer->Data + got, buffer->Data + span, 16);
        }
        result = FindBodyPartitionKey(buffer, static_cast<UInt32>(got + 16), start);
        // The first block with a hit ends the scan either way. If that partition is not whole, the
        // function fails instead of trying an earlier one, and BuildIndexTable_QEM may then turn
        // to the essence walk.
        if (result >= 0) {
            if (IndexDataAlreadyInPartition(result)) {
                LastBodyPartitionPos = result;
                found = true;
            } else {
                Warn(FN_END, __LINE__, "IndexDataAlreadyInPartition() failed");
                result = -1;
            }
            break;
        }
    }
    if (!found) {
        result = -1;
        Warn(FN_END, __LINE__, "Frame wrapping. Could not find BodyPartition.");
        return false;
    }
    return true;
}

// Replaces FileRIP by the list from the file's RIP and puts back the old list if that fails.
// Entries are matched by file position, so partitions read earlier need not be read again.
bool QEMMXFFile::TryReadRIP()
{
    // A failed read must not lose the partitions found so far.
    RIP saved = FileRIP;
    if (ReadRIP()) {
        // Keep partition objects already read.
        for (auto& entry : FileRIP) {
            auto old = saved.find(entry.first);
            if (old != saved.end() && old->second && entry.second)
                entry.second->ThePartition = old->second->ThePartition;
        }
        return true;
    }
    FileRIP = saved;
    return false;
}

// Brings FileRIP up to date. RIPComplete is set when the file's RIP was read or the known
// partitions reach the footer; until then each call looks for newer partitions and adds those
// behind the last known one. That makes repeated calls on a growing file cheap.
bool QEMMXFFile::BuildRIP_QEM(int fileType, bool tryReadRIP, bool getFromNextPartition)
{
    if (RIPComplete)
        return true;
    if (tryReadRIP && TryReadRIP()) {
        RIPComplete = true;
        return true;
    }
    PartitionPtr header = Seek(0) ? ReadPartition() : PartitionPtr();
    if (!header)
        return false;
    // FileRIP is ordered by file position, so its last key is the newest partition known. The -1
    // for an empty list lets a partition at position 0 pass the test of the loop below.
    const Position lastKnown = FileRIP.empty() ? -1 : FileRIP.rbegin()->first;
    Position start = -1;
    // A header that names no footer belongs to a file not closed yet, or not updated when it was.
    // A footer position that cannot be read is treated alike: a partition is searched from the
    // file's end.
    const Int64 footerAt = header->GetInt64(FooterPartition_UL);
    if (footerAt != 0) {
        PartitionPtr footer = Seek(footerAt) ? ReadPartition() : PartitionPtr();
        if (footer) {
            // If the links were already followed from this footer in an earlier call, the list is
            // whole even without a readable RIP.
            if (lastKnown >= footerAt || TryReadRIP()) {
                RIPComplete = true;
                return true;
            }
            start = footerAt;
        } else if (!FindPartitionFromFileEnd(start, header, fileType, getFromNextPartition) || start < 0) {
            Warn(FN_RIP, __LINE__, "FindPartitionFromFileEnd(1) failed");
            return false;
        }
    } else {
        if (!FindPartitionFromFileEnd(start, header, fileType, getFromNextPartition) || start < 0) {
            Warn(FN_RIP, __LINE__, "FindPartitionFromFileEnd(2) failed");
            return false;
        }
        if (start == 0) {
            // The header partition carries the index: the walk starts at
            // the partition behind it, when one is there.
            Length packLength = -1;
            if (Seek(0) && ReadKey())
                packLength = ReadBER();
            const Int64 headerBytes = header->GetInt64(HeaderByteCount_UL);
            const Int64 indexBytes = header->GetInt64(IndexByteCount_UL);
            const Length size = Size();
            // Each size is checked against the file before the sum, so that damaged values cannot
            // overflow it. If no partition can be read at the computed place, start stays 0 and
            // the header alone is added.
            if (packLength >= 0 && headerBytes >= 0 && indexBytes >= 0 && headerBytes <= size && indexBytes <= size) {
                const Position next = packLength + 20 + headerBytes + indexBytes;
                if (next < size && Seek(next) && ReadPartition())
                    start = next;
            }
        }
    }
    // Follows the links back until it meets a known partition. With 0 and 10 MiB known and start
    // at 30 MiB, it adds 30 and 20 and stops at 10. Each distance between neighbours thus enters
    // the statistics once, even over several calls.
    while (start > lastKnown) {
        PartitionPtr p = Seek(start) ? ReadPartition() : PartitionPtr();
        if (!p) {
            Warn(FN_RIP, __LINE__, "ReadPartition() failed. NewPartitionPos: %lld", static_cast<long long>(start));
            return false;
        }
        FileRIP.AddPartition(p, start, p->Object ? p->GetUInt(BodySID_UL) : 0);
        // The header ends the chain. It must leave here, because its previous position of 0 would
        // fail the test that links point strictly backwards.
        if (start == 0)
            return true;
        const Position previous = p->GetInt64(PreviousPartition_UL);
        // Links must lead strictly towards the start of the file; a link to itself or forwards
        // would keep the loop from ending.
        if (previous >= start) {
            Warn(FN_RIP, __LINE__, "NewPos >= NewPartitionPos. NewPos: %lld", static_cast<long long>(previous));
            Warn(FN_RIP, __LINE__, "NewPos >= NewPartitionPos. NewPartitionPos: %lld", static_cast<long long>(start));
            return false;
        }
        // The distance from the header to the first partition is left out, so that it does not
        // distort the average used by FindNextBodyPartition.
        if (previous > 0) {
            const Int64 size = start - previous;
            SumBodyPartitionSize += size;
            ++BodyPartitionCount;
            // A size of 4 GiB or more is kept out of the minimum, since cut to 32 bits it would
            // look tiny: 4 GiB + 10 would become 10. The maximum takes 0xFFFFFFFF for it instead.
            if (size < 0x100000000LL && static_cast<UInt32>(size) < MinBodyPartitionSize)
                MinBodyPartitionSize = static_cast<UInt32>(size);
            const UInt32 clamped = size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<UInt32>(size);
            if (clamped > MaxBodyPartitionSize)
                MaxBodyPartitionSize = clamped;
            // The first comparison keeps the unsigned difference from wrapping while the minimum
            // is still above the maximum.
            if (MaxBodyPartitionSize >= MinBodyPartitionSize &&
                MaxBodyPartitionSize - MinBodyPartitionSize > BodyPartitionSizeSpread)
                BodyPartitionSizeSpread = MaxBodyPartitionSize - MinBodyPartitionSize;
        }
        start = previous;
    }
    return true;
}

// Loads one partition's index into the table and reports the edit units it covers, from first up
// to but not including first + count. The sum takes the segments to follow one another without
// gaps. After a false return the two outputs describe no usable range, and the slow path may
// already have added some segments.
bool QEMMXFFile::ReadSegments(const PartitionPtr& partition, const IndexTablePtr& table, Position* first,
                              Length* count, bool quiet)
{
    *first = 0;
    *count = 0;
    if (mxflib_load_indextable_fast) {
        DataChunkPtr raw = partition->ReadIndexChunk();
        if (!raw || !raw->Size || !raw->Data) {
            if (!quiet)
                Warn(FN_INDEX, __LINE__, "ThePartition->ReadIndexChunk() failed, !SegmentsRaw->Data");
            return false;
        }
        std::vector<IndexSegmentPtr> segments = table->AddSegments(raw->Data, raw->Size);
        if (segments.empty()) {
            if (!quiet)
                Warn(FN_INDEX, __LINE__, "IndexTable->AddSegments() failed, Segments.size() == 0");
            return false;
        }
        *first = segments.front()->IndexStartPosition;
        // A segment without entries has edit units of constant size, so its duration gives the
        // number; for others the entries really present are counted.
        for (const auto& s : segments)
            *count += s->Entries.empty() ? s->IndexDuration : s->EntryCount();
        return true;
    }
    std::vector<IndexSegmentPtr> segments = partition->ReadIndex();
    if (segments.empty()) {
        if (!quiet)
            Warn(FN_INDEX, __LINE__, "mxflib::MXFFile::BuildIndexTable_QEM - No Segments found");
        return false;
    }
    *first = segments.front()->IndexStartPosition;
    for (const auto& s : segments) {
        if (!table->AddSegment(s)) {
            if (!quiet)
                Warn(FN_INDEX, __LINE__, "!IndexTable->AddSegment(*it)");
            return false;
        }
        *count += s->IndexDuration;
    }
    return true;
}

// Compares the stream offsets in the table with the highest one this file could hold, and stops at
// the first that reaches it. TakeIndex uses this to decide whether the loaded index can be used.
bool QEMMXFFile::IndexPointsPastTheFile(const IndexTable& table)
{
    const Length size = Size();
    // Stream offsets count from the stream's first byte; a stream that goes
    // on from another file starts at the BodyOffset of its first partition.
    Int64 base = -1;
    for (const auto& entry : FileRIP) {
        const PartitionInfoPtr& info = entry.second;
        if (!info || !info->ThePartition || info->BodySID == 0)
            continue;
        const Int64 offset = info->ThePartition->GetInt64(BodyOffset_UL);
        if (offset >= 0 && (base < 0 || offset < base))
            base = offset;
    }
    // For a file of 1000 bytes whose lowest BodyOffset is 5000, the end is 6000: offset 5999
    // passes, 6000 does not. The 128-bit type keeps the sum, and the comparison with unsigned
    // 64-bit offsets, free of overflow.
    const __int128 end = static_cast<__int128>(base < 0 ? 0 : base) + size;
    for (const auto& s : table.SegmentMap) {
        const IndexSegmentPtr& segment = s.second;
        if (!segment)
            continue;
        // Segments that passed are remembered by key and object address, so repeated lookups do
        // not go through all their entries again. A different object under the same key is checked
        // anew. The stored pointer is only compared, not followed.
        const auto checked = mIndexChecked.find(s.first);
        if (checked != mIndexChecked.end() && checked->second == segment.get())
            continue;
        for (const IndexEntry& e : segment->Entries)
            if (static_cast<__int128>(e.StreamOffset) >= end)
                return true;
        if (segment->Entries.empty() && segment->EditUnitByteCount > 0) {
            // The last edit unit it covers; one that covers the whole stream
            // (IndexDuration 0) has at least a second.
            const Position last = segment->IndexDuration > 0
                                      ? segment->IndexStartPosition + segment->IndexDuration - 1
                                      : std::max<Position>(segment->IndexStartPosition, 1);
            // With a start of 100, a duration of 50 and 1000 bytes for each unit, the last unit is
            // 149 and its offset 149000, which must lie below the end. The product is formed in
            // 128 bits, as both factors come from the file.
            if (static_cast<__int128>(last) * segment->EditUnitByteCount >= end)
                return true;
        }
        mIndexChecked[s.first] = segment.get();
    }
    return false;
}

// Index lookups that succeed pass through here before BuildIndexTable_QEM reports them. An index
// that fits the file is kept; otherwise it is dropped and the essence walk must supply the wanted
// edit unit.
bool QEMMXFFile::TakeIndex(const IndexTablePtr& table, Position wantedEditUnit)
{
    if (!IndexPointsPastTheFile(*table))
        return true;
    Warn(FN_INDEX, __LINE__,
         "the index points past the end of the file (%lld bytes): it is left, the edit units are found by the "
         "body's keys",
         static_cast<long long>(Size()));
    // Stays set, so later calls of BuildIndexTable_QEM leave the index segments alone and ask only
    // the table and the walk.
    mIndexRefused = true;
    // The map holds addresses of segments about to be dropped from the table. A new segment could
    // get the same address and would then pass as already checked.
    mIndexChecked.clear();
    table->SegmentMap.clear();
    table->EditUnitByteCount = 0;
    EditUnitsPerPartition = 0;
    IndexPos pos;
    if (WalkEssence(table) && table->Lookup(wantedEditUnit, pos))
        return true;
    Warn(FN_INDEX, __LINE__, "the body's keys hold no edit unit %lld", static_cast<long long>(wantedEditUnit));
    return false;
}

// Makes the table able to place wantedEditUnit, reading as little as it can: segments already
// loaded, then the first index in the file, then a search from an estimated partition, then the
// essence itself. With a negative wantedEditUnit or fileType 12 only the partition list is built.
bool QEMMXFFile::BuildIndexTable_QEM(int fileType, const IndexTablePtr& table, bool tryReadRIP,
                                     Position wantedEditUnit, bool loadAllSegments, bool getFromNextPartition,
                                     int cbrFrameSize)
{
    if (!table)
        return false;
    if (!BuildRIP_QEM(fileType, tryReadRIP, getFromNextPartition)) {
        Warn(FN_INDEX, __LINE__, "BuildRIP_QEM() failed. GetFromNextPartition: %d", getFromNextPartition ? 1 : 0);
        // A file cut inside its newest partition: the essence walk finds
        // the partitions and edit units before the cut, where the index of
        // the file does not help.
        IndexPos pos;
        // The walk numbers edit units by its own count, so it may run only on an empty table or
        // one that already holds units it found. Otherwise its entries could collide with those of
        // loaded index segments.
        if (wantedEditUnit >= 0 && fileType != 12 && cbrFrameSize <= 0 && EditUnitsPerPartition == 0 &&
            (mWalk.Units > 0 || table->SegmentMap.empty()) && WalkEssence(table) &&
            table->Lookup(wantedEditUnit, pos))
            return true;
        return false;
    }
    if (wantedEditUnit < 0 || fileType == 12)
        return true;
    if (mIndexRefused) {
        // The index pointed past the file: only the walk of the body's keys
        // (which goes on where it stopped, as the file grows) is asked.
        IndexPos pos;
        // The table is asked first, so that an edit unit found by an earlier walk costs no
        // reading.
        if (table->Lookup(wantedEditUnit, pos) || (WalkEssence(table) && table->Lookup(wantedEditUnit, pos)))
            return true;
        Warn(FN_INDEX, __LINE__, "the body's keys hold no edit unit %lld", static_cast<long long>(wantedEditUnit));
        return false;
    }

    // Reads a partition only when it is needed, as an entry may hold no more than its position.
    // After a failure the pointer stays empty and a later call tries again.
    auto attach = [this](const PartitionInfoPtr& info) -> bool {
        if (info->ThePartition)
            return true;
        if (Seek(info->ByteOffset))
            info->ThePartition = ReadPartition();
        return static_cast<bool>(info->ThePartition);
    };

    // First use of this table: the first partition with index bytes is loaded, or all of them on
    // request. The result of ReadSegments is ignored here, because a missing index is dealt with
    // further down.
    if (table->SegmentMap.empty()) {
        for (auto& entry : FileRIP) {
            if (!entry.second)
                continue;
            if (!attach(entry.second)) {
                Warn(FN_INDEX, __LINE__, "ReadPartition(1) failed. byte_offset: %lld",
                     static_cast<long long>(entry.first));
                return false;
            }
            if (entry.second->ThePartition->GetInt64(IndexByteCount_UL) > 0) {
                Position first = 0;
                Length count = 0;
                ReadSegments(entry.second->ThePartition, table, &first, &count, true);
                if (!loadAllSegments)
                    break;
            }
        }
        // The edit units of that first index serve as the measure of a partition for the estimate
        // below. When all segments are loaded, the sum would span the whole file and says nothing
        // about one partition.
        if (EditUnitsPerPartition == 0 && !loadAllSegments) {
            Int64 sum = 0;
            for (const auto& s : table->SegmentMap) {
                if (!s.second) {
                    Warn(FN_INDEX, __LINE__, "!Segment");
                    return false;
                }
                if (s.second->EntryCount() < 0) {
                    Warn(FN_INDEX, __LINE__, "Segment->EntryCount < 0");
                    return false;
                }
                sum += s.second->EntryCount();
            }
            EditUnitsPerPartition = sum > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<UInt32>(sum);
        }
    }

    IndexPos pos;
    if (table->Lookup(wantedEditUnit, pos))
        return TakeIndex(table, wantedEditUnit);
    if (FileRIP.empty()) {
        Warn(FN_INDEX, __LINE__, "partition_count == 0");
        return false;
    }
    if (EditUnitsPerPartition == 0) {
        if (cbrFrameSize <= 0) {
            // No partition carries an index (a short, cut or growing file):
            // the essence itself says where its edit units lie.
            if (WalkEssence(table) && table->Lookup(wantedEditUnit, pos))
                return true;
            Warn(FN_INDEX, __LINE__, "cbrFrameSize <= 0");
            return false;
        }
        // With a constant frame size no index is needed to place an edit unit. A size already in
        // the table is kept, and true is returned without testing whether the unit lies in the
        // file yet.
        if (table->EditUnitByteCount == 0)
            table->EditUnitByteCount = static_cast<UInt32>(cbrFrameSize);
        return true;
    }

    const bool firstHasBody = FileRIP.begin()->second && FileRIP.begin()->second->BodySID != 0;
    // The sum fits files where the index of a partition's edit units is carried by the next
    // partition. With 250 units each and a header without body, unit 600 gives 600 / 250 + 2 = 4:
    // entry 0 is the header, entry 3 holds units 500 to 749, and entry 4 their index.
    const Int64 estimate = wantedEditUnit / static_cast<Int64>(EditUnitsPerPartition) + (firstHasBody ? 1 : 2);
    if (estimate > 0x7FFFFFFF) {
        Warn(FN_INDEX, __LINE__, "estimated_wanted_body_partition > INT_MAX");
        return false;
    }
    int direction = 0;
    const Int64 entries = static_cast<Int64>(FileRIP.size());
    Int64 index = estimate;
    if (index < 0) {
        index = 0;
        direction = 1;
    } else if (index >= entries) {
        // An estimate beyond the list starts at the newest partition and looks only backwards:
        // with 10 entries, 14 becomes 9.
        index = entries - 1;
        direction = -1;
    }
    auto it = FileRIP.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(index));
    const auto searchStart = it;

    // Moves through the partitions until one covers the wanted edit unit. A direction, once set,
    // is not reversed: needing to turn back means the unit falls into a gap, and the loop ends.
    // Without that rule it could swing between two neighbours for ever.
    for (;;) {
        if (it == FileRIP.end())
            break;
        PartitionInfoPtr info = it->second;
        if (!info || !attach(info)) {
            Warn(FN_INDEX, __LINE__, "ReadPartition(2) failed. ByteOffset: %lld", static_cast<long long>(it->first));
            return false;
        }
        if (info->ThePartition->GetInt64(IndexByteCount_UL) == 0) {
            if (direction < 0) {
                if (it == FileRIP.begin()) {
                    Warn(FN_INDEX, __LINE__, "rip_it == FileRIP.begin() 1");
                    return false;
                }
                --it;
            } else if (direction > 0) {
                ++it;
            } else {
                // No direction yet: partitions without an index are passed going forwards, and if
                // none is left, the search goes on backwards from the one before searchStart.
                ++it;
                if (it == FileRIP.end()) {
                    it = searchStart;
                    direction = -1;
                    if (it == FileRIP.begin()) {
                        Warn(FN_INDEX, __LINE__, "rip_it == FileRIP.begin() 2");
                        return false;
                    }
                    --it;
                }
            }
            continue;
        }
        Position first = 0;
        Length count = 0;
        if (!ReadSegments(info->ThePartition, table, &first, &count, false))
            return false;
        // The range lies behind the wanted unit, so an earlier partition is tried. The test for
        // the first entry has to come before the step back.
        if (wantedEditUnit < first) {
            if (direction > 0 || it == FileRIP.begin())
                break;
            direction = -1;
            --it;
            continue;
        }
        if (wantedEditUnit >= first + count) {
            if (direction < 0)
                break;
            direction = 1;
            ++it;
            continue;
        }
        if (!table->Lookup(wantedEditUnit, pos)) {
            Warn(FN_INDEX, __LINE__, "IndexTable->Lookup(1) failed");
            return false;
        }
        return TakeIndex(table, wantedEditUnit);
    }
    // The loop may have ended in a gap or at the end of the list, but the segments it loaded on
    // the way can still cover the unit.
    if (table->Lookup(wantedEditUnit, pos))
        return TakeIndex(table, wantedEditUnit);
    // While the file is not known to be complete, its newest edit units may lie in no index yet;
    // the walk takes them from the keys.
    if (!RIPComplete && WalkAfterIndex(table) && table->Lookup(wantedEditUnit, pos))
        return true;
    Warn(FN_INDEX, __LINE__, "IndexTable->Lookup() failed");
    return false;
}

// Places the walk at the newest partition, with the edit units numbered on from where the index
// ends, so that only essence behind the index is read. Once started, the walk keeps its own
// position and the preparation is skipped.
bool QEMMXFFile::WalkAfterIndex(const IndexTablePtr& table)
{
    if (mWalk.Next < 0) {
        // The newest partition of the file must be one of the body stream
        // whose pack carries the index up to its own first edit unit: the
        // entries end there, none lies in it.
        if (FileRIP.empty())
            return false;
        const auto last = FileRIP.rbegin();
        const PartitionInfoPtr& info = last->second;
        if (!info || !info->ThePartition || info->BodySID == 0 ||
            info->ThePartition->GetInt64(IndexByteCount_UL) <= 0)
            return false;
        // A separate table, so that the end is taken from this partition's segments alone and not
        // from everything loaded before.
        IndexTable own;
        DataChunkPtr raw = info->ThePartition->ReadIndexChunk();
        if (!raw || !raw->Data || own.AddSegments(raw->Data, raw->Size).empty())
            return false;
        Position end = 0;
        UInt64 lastOffset = 0;
        for (const auto& segment : own.SegmentMap) {
            if (!segment.second || segment.second->Entries.empty())
                return false;  // a CBR segment: its edit units are placed without keys
            end = std::max<Position>(end, segment.second->IndexStartPosition + segment.second->EntryCount());
            lastOffset = std::max(lastOffset, segment.second->Entries.back().StreamOffset);
        }
        const Int64 bodyOffset = info->ThePartition->GetInt64(BodyOffset_UL);
        IndexPos pos;
        // The numbering joins only if all indexed units lie before this partition's part of the
        // stream and the table ends exactly there. For a segment that starts at 500 with 250
        // entries, end is 750: unit 749 must be found, unit 750 must not.
        if (end <= 0 || bodyOffset < 0 || lastOffset >= static_cast<UInt64>(bodyOffset) ||
            !table->Lookup(end - 1, pos) || table->Lookup(end, pos))
            return false;
        // The walk begins at the partition pack, not behind it, because WalkEssence takes the
        // essence start and the body offset from there.
        mWalk.Next = last->first;
        mWalk.BodySID = info->BodySID;
        mWalk.Units = end;
    }
    return WalkEssence(table);
}

namespace {

// A content-package element of the generic container (ST 379-1): system,
// picture, sound, data and compound items share these bytes.
bool IsContentPackageElement(const UInt8* k)
{
    // Bytes 5 to 7 are not compared, and those from 12 on, which tell the elements apart, are left
    // to the caller.
    return k[0] == 0x06 && k[1] == 0x0E && k[2] == 0x2B && k[3] == 0x34 && (k[4] == 0x01 || k[4] == 0x02) &&
           k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x03 && k[11] == 0x01;
}

// Whether the start of a picture element's value begins a coded picture
// that decodes on its own: an MPEG-2 I picture (picture_coding_type 1 of
// the first picture header, ISO/IEC 13818-2 6.2.3) or an H.264 access unit
// with an IDR slice (nal_unit_type 5, ITU-T H.264 7.4.1); -1 when the bytes
// say neither (other codings: every frame counts as a key frame).
int StartsKeyPicture(const UInt8* v, std::size_t n)
{
    // Looks for start codes 00 00 01; a four-byte start code matches one byte later. In H.264,
    // 0x67 and 0x68 give types 7 and 8 and are passed over, then 0x65 gives 5, a key picture, or
    // 0x41 gives 1, a picture that is none. The first picture or slice found decides.
    for (std::size_t i = 0; i + 6 <= n; ++i) {
        if (v[i] != 0 || v[i + 1] != 0 || v[i + 2] != 1)
            continue;
        const UInt8 code = v[i + 3];
        Mpeg2Picture picture;
        if (code == 0x00 && ReadMpeg2Picture(v + i, n - i, &picture))
            return picture.codingType == 1 ? 1 : 0;
        if (code & 0x80)
            continue;  // no NAL header: MPEG-2 sequence, extension, GOP and user data codes
        const int nal = code & 0x1F;
        if (nal == 5)
            return 1;
        if (nal == 1)
            return 0;
    }
    return -1;
}

} // namespace

// Goes through the KLVs from where the last walk stopped and adds the whole content packages found
// as one index segment, one edit unit for each. It returns true when the walk has found edit units
// now or earlier, so the caller must still look up the one it wants.
bool QEMMXFFile::WalkEssence(const IndexTablePtr& table)
{
    const Length size = Size();
    EssenceWalk& w = mWalk;
    if (w.Next < 0) {
        // From the header partition on: the first partition with a body
        // stream gives the stream walked.
        w.Next = 0;
        w.BodySID = 0;
    }
    std::vector<IndexEntry> found;
    Position pending = -1;  // stream offset of the content package being walked
    int pendingElements = 0;
    Position resume = w.Next;  // where the next walk starts: a partition pack or the end of a whole package
    Position at = w.Next;
    // A walk that resumes behind a package relies on the essence start and body offset kept from
    // before; at a partition pack the value is set anew.
    bool ours = w.Next > 0;  // the walk is inside a partition of the body stream
    int pendingKey = -1;  // what the package's picture says: 1 key picture, 0 not, -1 unknown
    // Turns the pending package into an index entry. It is called only where the package is known
    // to be whole: at the next starter key, at a partition pack or RIP, or when the element count
    // is reached. Without a pending package it does nothing.
    auto confirm = [&](Position end) {
        if (pending < 0)
            return;
        const Position unit = w.Units + static_cast<Position>(found.size());
        IndexEntry e;
        e.StreamOffset = static_cast<UInt64>(pending);
        e.Flags = 0x80;
        // An unknown coding counts as a key picture, and so does the first unit, as there is no
        // earlier one to refer to.
        if (pendingKey == 1 || pendingKey == -1 || w.LastKey < 0) {
            w.LastKey = unit;
        } else {
            e.Flags = 0x20;  // a predicted picture: decoding starts at the key picture before it
            // The distance back is negative: for unit 112 with the last key picture at 100 it is
            // -12. The field has 8 signed bits, so -128 is the lowest value stored.
            e.KeyFrameOffset = static_cast<Int8>(std::max<Position>(-128, w.LastKey - unit));
        }
        found.push_back(e);
        pendingKey = -1;
        // Learned from the first package, whose end is known only from the key that follows it.
        // Later packages can then be closed as soon as their last element is there.
        if (w.ElementsPerUnit == 0)
            w.ElementsPerUnit = pendingElements;
        pending = -1;
        pendingElements = 0;
        resume = end;
    };
    UInt8 head[16];
    for (;;) {
        // A KLV needs its 16-byte key and at least one length byte.
        if (at + 17 > size || !Seek(at) || Read(head, 16) != 16)
            break;
        if (std::memcmp(head, kPartitionPrefix, 13) == 0 && ((head[13] >= 0x02 && head[13] <= 0x04) || head[13] == 0x11)) {
            // The content package before a partition or the RIP is whole.
            confirm(at);
            resume = at;
            if (head[13] == 0x04 || head[13] == 0x11)
                break;
            if (!Seek(at))
                break;
            PartitionPtr p = ReadPartition();
            const Position start = p ? p->FindEssenceStart() : -1;
            // The resume point is already at this pack, so the next walk reads it again when the
            // file has grown.
            if (start < 0)
                break;  // the partition is not whole yet
            const UInt32 sid = p->GetUInt(BodySID_UL);
            // Partitions met on the way join the list, so BuildRIP_QEM need not search for them
            // again.
            if (FileRIP.find(at) == FileRIP.end())
                FileRIP.AddPartition(p, at, sid);
            if (w.BodySID == 0 && sid != 0)
                w.BodySID = sid;
            ours = sid != 0 && sid == w.BodySID;
            if (ours) {
                w.EssenceStart = start;
                w.BodyOffset = p->GetInt64(BodyOffset_UL);
            }
            // Jumps over the header metadata and index straight to the first essence key.
            at = start;
            continue;
        }
        if (!Seek(at + 16))
            break;
        const Length length = ReadBER();
        const Position valueAt = Tell();
        // The remaining size is formed by subtraction, since adding a huge length to the position
        // could overflow.
        if (length < 0 || valueAt < 0 || length > size - valueAt)
            break;  // cut inside this KLV
        const Position end = valueAt + length;
        if (ours && IsContentPackageElement(head)) {
            const UL key(head);
            // The first element key met marks the start of every package. If a package holds a
            // system item, a picture and two sounds, the system item's key is the starter and the
            // count is 4.
            if (!w.HaveStarter) {
                w.Starter = key;
                w.HaveStarter = true;
            }
            if (key == w.Starter) {
                confirm(at);
                // Stream offsets count essence bytes only. With a body offset of 1000000, the
                // essence starting at 2004096 and the key at 2104096, the package lies at 1100000.
                pending = w.BodyOffset + (at - w.EssenceStart);
                resume = at;
            }
            if (pending >= 0)
                ++pendingElements;
            if (pending >= 0 && head[12] == 0x15 && head[14] == 0x05 && pendingKey == -1 && length > 0) {
                // A frame-wrapped MPEG or AVC picture element (ST 381-1,
                // ST 381-3): its first bytes tell a key picture.
                UInt8 start[512];
                const std::size_t want = static_cast<std::size_t>(std::min<Length>(length, sizeof start));
                if (Seek(valueAt) && Read(start, want) == want)
                    pendingKey = StartsKeyPicture(start, want);
            }
            // A package is whole once it holds as many elements as the
            // first one (the last package of a cut or growing file).
            if (pending >= 0 && w.ElementsPerUnit > 0 && pendingElements >= w.ElementsPerUnit)
                confirm(end);
        }
        at = end;
    }
    // A package still pending is dropped here, but resume lies at its start, so the next walk
    // reads it again from its first element.
    w.Next = resume;
    if (found.empty())
        return w.Units > 0;
    IndexSegmentPtr segment(new (std::nothrow) IndexSegment());
    if (!segment)
        return false;
    // Each walk adds a segment that joins the one before: after 100 units, a walk that finds 25
    // more starts at 100 and raises the count to 125. The duration is taken before the entries are
    // moved out, and the count is raised last because the start needs its old value.
    segment->IndexEditRate = table->EditRate;
    segment->IndexStartPosition = w.Units;
    segment->IndexDuration = static_cast<Length>(found.size());
    segment->BodySID = w.BodySID;
    segment->IndexSID = table->IndexSID;
    segment->Entries = std::move(found);
    w.Units += segment->IndexDuration;
    return table->AddSegment(segment);
}

} // namespace mxflib

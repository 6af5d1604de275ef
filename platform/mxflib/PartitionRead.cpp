// Read side of a partition's body: where its index segments and its first
// essence element lie behind the pack and the header metadata. Every
// length from the file is bounded by the file before it is used.
#include "platform/mxflib/Partition.h"

#include "platform/mxflib/Index.h"
#include "platform/mxflib/Klv.h"
#include "platform/mxflib/MXFFile.h"
#include "platform/mxflib/MxflibLog.h"
#include "platform/mxflib/ULMap.h"

#include <algorithm>

namespace mxflib {

namespace {

enum class Stop { Index, Other, Damaged };

// Walks from the end of the pack over fill and the header metadata; at
// stop, *at is the first KLV that is neither. With skipIndex, index
// segments are passed too.
Stop WalkBody(MXFFile& file, Position packEnd, Int64 headerBytes, bool skipIndex, Position* at)
{
    const Length size = file.Size();
    Position pos = packEnd;
    bool metadataPassed = headerBytes <= 0;
    for (;;) {
        *at = pos;
        if (pos >= size)
            return Stop::Other;
        if (!file.Seek(pos))
            return Stop::Damaged;
        ULPtr key = file.ReadKey();
        if (!key)
            return Stop::Other;
        if (!metadataPassed && !IsKLVFill(*key)) {
            // The header metadata: HeaderByteCount bytes from its primer.
            metadataPassed = true;
            if (headerBytes > size - pos)
                return Stop::Damaged;
            pos += headerBytes;
            continue;
        }
        const bool index = key->Matches(IndexTableSegmentKey);
        if (index && !skipIndex)
            return Stop::Index;
        if (!IsKLVFill(*key) && !index)
            return Stop::Other;
        const Length length = file.ReadBER();
        const Position valueAt = file.Tell();
        if (length < 0 || valueAt < 0 || length > size - valueAt)
            return Stop::Damaged;
        pos = valueAt + length;
    }
}

} // namespace

DataChunkPtr Partition::ReadIndexChunk()
{
    std::shared_ptr<MXFFile> file = mFile.lock();
    if (!file || mPackEnd < 0 || !Object)
        return DataChunkPtr();
    const Int64 indexBytes = Object->GetInt64(IndexByteCount_UL);
    if (indexBytes <= 0)
        return DataChunkPtr();
    Position at = 0;
    if (WalkBody(*file, mPackEnd, Object->GetInt64(HeaderByteCount_UL), false, &at) != Stop::Index) {
        MxflibError("Partition::ReadIndexChunk", "no index table segment behind the header metadata");
        return DataChunkPtr();
    }
    const Length size = file->Size();
    const Length count = std::min<Length>(indexBytes, size - at);
    if (count <= 0 || !file->Seek(at))
        return DataChunkPtr();
    return file->Read(static_cast<std::size_t>(count));
}

std::vector<IndexSegmentPtr> Partition::ReadIndex()
{
    std::vector<IndexSegmentPtr> out;
    DataChunkPtr raw = ReadIndexChunk();
    if (!raw || !raw->Size)
        return out;
    IndexTable scratch;
    return scratch.AddSegments(raw->Data, raw->Size);
}

Position Partition::FindEssenceStart()
{
    std::shared_ptr<MXFFile> file = mFile.lock();
    if (!file || mPackEnd < 0 || !Object)
        return -1;
    Position at = 0;
    if (WalkBody(*file, mPackEnd, Object->GetInt64(HeaderByteCount_UL), true, &at) == Stop::Damaged)
        return -1;
    return at;
}

} // namespace mxflib

// A partition of an MXF file: its pack (an object of one of the partition
// pack classes) and the header metadata that follows it.
#pragma once

#include "platform/mxflib/Metadata.h"
#include "platform/mxflib/Primer.h"

#include <memory>
#include <vector>

namespace mxflib {

class MXFFile;
struct IndexSegment;
class Partition;
using PartitionPtr = SmartPtr<Partition>;

class Partition : public ObjectInterface {
public:
    // Every set read or added, in order, and those no strong reference owns.
    MDObjectList AllMetadata;
    MDObjectList TopLevelMetadata;
    // The primer the metadata was read with.
    PrimerPtr PartitionPrimer;

    // A new pack of a partition pack key, of MXF version 1.2 (mxfVersion
    // 2004) or 1.3 (later). Object is empty when the key is no pack.
    explicit Partition(const UL& key, int mxfVersion = 2009);
    explicit Partition(const MDObjectPtr& pack);

    // Adds an object to be written with the metadata: a Preface, another
    // set, or an item such as a document text. Sets it strongly refers to
    // are written with it.
    void AddMetadata(const MDObjectPtr& object);
    void ClearMetadata();
    // Gives the pack another partition pack key (its kind and status),
    // keeping its values.
    bool ChangeType(const UL& key);

    // Reads the header metadata that follows the pack in its file: the
    // bytes read (HeaderByteCount), 0 when there is none or it cannot be
    // read.
    Length ReadMetadata();
    // Reads header metadata (primer pack first) from bytes; the bytes
    // parsed, 0 when nothing could be read.
    Length ReadMetadata(const UInt8* data, std::size_t size);
    // The Preface of the metadata read, with its packages and tracks.
    MetadataPtr ParseMetadata();
    // Appends the header metadata as written: the primer pack, the Preface
    // and every set after the set that strongly refers to it, then the other
    // objects added. The primer is made anew, or starts from a primer
    // given (the tags it holds are kept, new properties get free tags).
    bool WriteMetadata(DataChunk& out, const Primer* startFrom = nullptr) const;

    // Where the pack was read from.
    void SetSource(const std::shared_ptr<MXFFile>& file, Position packEnd);
    Position GetPackEnd() const { return mPackEnd; }
    std::shared_ptr<MXFFile> GetFile() const { return mFile.lock(); }

    // Read side of the body: the raw bytes of the partition's index table
    // segments (IndexByteCount of them, from the first segment on, never
    // past the end of the file); empty when the partition has none or they
    // cannot be read.
    DataChunkPtr ReadIndexChunk();
    // The index table segments of the partition, parsed.
    std::vector<SmartPtr<IndexSegment>> ReadIndex();
    // File position of the first KLV after the pack, the header metadata,
    // the index segments and the fill between them: the partition's first
    // essence element, or the next partition pack, the random index pack or
    // the end of the file when it holds none. -1 when a KLV on the way is
    // damaged.
    Position FindEssenceStart();

private:
    std::weak_ptr<MXFFile> mFile;
    Position mPackEnd = -1;
};

} // namespace mxflib

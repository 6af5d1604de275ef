// The MXF file object of the MXF library: an MXFFile that can find the
// partitions, build the random index pack and load the index table
// segments of a file that has no RIP, no footer or no complete index yet,
// typically one another process is still writing.
#pragma once

#include "platform/mxflib/Index.h"
#include "platform/mxflib/MXFFile.h"

#include <atomic>
#include <map>

namespace mxflib {

// Process-wide: index segments are read as one raw chunk per partition
// (on, the default) or set by set (off).
extern std::atomic<bool> mxflib_load_indextable_fast;

class QEMMXFFile : public MXFFile {
public:
    // Step between the offsets the key scan tests; 0 = not yet known.
    UInt32 ScanKAGSize = 0;
    // The newest body partition a scan found.
    Position LastBodyPartitionPos = 0;
    // Sizes of the body partitions the RIP walk counted.
    Int64 SumBodyPartitionSize = 0;
    UInt32 BodyPartitionCount = 0;
    UInt32 MaxBodyPartitionSize = 0;
    UInt32 MinBodyPartitionSize = 0xFFFFFFFF;
    UInt32 BodyPartitionSizeSpread = 0;
    // Index entries of the first partition whose index was loaded.
    UInt32 EditUnitsPerPartition = 0;
    // The file's RIP is known to be complete.
    bool RIPComplete = false;
    // While a file of the OpenCube writer grows, its essence element keys
    // are read with a fixed key-and-length size.
    bool mOpenCubeKLFix = false;

    QEMMXFFile() = default;
    ~QEMMXFFile() override;

    // Position of a partition key in the first count bytes of chunk (whose
    // first byte lies at chunkPos): the first footer key, else the last
    // body partition key; -1 when none.
    Position FindBodyPartitionKey(const DataChunkPtr& chunk, UInt32 count, Position chunkPos);
    bool IndexDataAlreadyInPartition(Position partitionPos);
    bool FindNextBodyPartition(Position& result, bool getFromNextPartition);
    bool FindPartitionFromFileEnd(Position& result, const PartitionPtr& header, int fileType,
                                  bool getFromNextPartition);
    bool BuildRIP_QEM(int fileType, bool tryReadRIP, bool getFromNextPartition);
    bool BuildIndexTable_QEM(int fileType, const IndexTablePtr& table, bool tryReadRIP, Position wantedEditUnit,
                             bool loadAllSegments, bool getFromNextPartition, int cbrFrameSize);

private:
    bool TryReadRIP();
    // A file whose partitions carry no index: the edit units are found by
    // walking the essence KLV by KLV from the first essence partition. A
    // call goes on where the last one stopped (a growing file), and adds a
    // segment of the edit units found since. False when none was found.
    bool WalkEssence(const IndexTablePtr& table);
    // A growing file whose partitions carry the index of the partition
    // before them: the edit units of the newest partition (not indexed
    // yet) are walked from its pack on, numbered after the loaded
    // segments'. False when no unit was found.
    bool WalkAfterIndex(const IndexTablePtr& table);

    // Where the essence walk stands: the file position of its next KLV,
    // the partition that holds it, the edit units found and the key that
    // starts each content package.
    struct EssenceWalk {
        UInt32 BodySID = 0;
        Position Next = -1;
        Position EssenceStart = 0;
        Int64 BodyOffset = 0;
        Position Units = 0;
        bool HaveStarter = false;
        UL Starter;
        int ElementsPerUnit = 0;
        Position LastKey = -1;  // the newest edit unit with a key picture
    } mWalk;
    bool ReadSegments(const PartitionPtr& partition, const IndexTablePtr& table, Position* first, Length* count,
                      bool quiet);
    // Whether a loaded segment not checked before places an edit unit
    // where no byte of this file lies (every byte of a body stream is a
    // byte of the file).
    bool IndexPointsPastTheFile(const IndexTable& table);
    // The wanted edit unit was found in the loaded segments: true when they
    // hold, else (the index points past the file) the index is dropped for
    // good and the edit units are taken from the walk of the body's keys.
    bool TakeIndex(const IndexTablePtr& table, Position wantedEditUnit);
    bool mIndexRefused = false;
    // The segments found to hold, by start position.
    std::map<Position, const IndexSegment*> mIndexChecked;
};

using QEMMXFFilePtr = SmartPtr<QEMMXFFile>;

// The partition pack key tests of the scan (first 13 bytes exact, byte 13
// the kind).
bool IsBodyPartitionPackKey(const UInt8* bytes);
bool IsFooterPartitionPackKey(const UInt8* bytes);

} // namespace mxflib

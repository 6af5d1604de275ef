// An MXF file: KLV reading and writing, partition packs with their header
// metadata, the random index pack and KLV fill to the KLV alignment grid.
// Positions count from the start of the MXF data, after any run-in. All
// file access goes through an OmekFileIf.
#pragma once

#include "platform/mxflib/OmekFileIf.h"
#include "platform/mxflib/Partition.h"

#include <map>
#include <memory>
#include <string>

namespace mxflib {

// One partition listed in the random index pack.
struct PartitionInfo {
    PartitionPtr ThePartition; // the pack, once read
    Position ByteOffset = 0;
    UInt32 BodySID = 0;
};
using PartitionInfoPtr = SmartPtr<PartitionInfo>;

// The random index pack: partitions by byte offset.
class RIP : public std::map<Position, PartitionInfoPtr> {
public:
    PartitionInfoPtr AddPartition(const PartitionPtr& partition, Position offset, UInt32 bodySid);
};

class MXFFile : public std::enable_shared_from_this<MXFFile> {
public:
    RIP FileRIP;

    MXFFile() = default;
    virtual ~MXFFile();
    MXFFile(const MXFFile&) = delete;
    MXFFile& operator=(const MXFFile&) = delete;

    // The option text passed to the file handle when an existing file is
    // opened.
    void SetOptions(const std::string& options) { mOptions = options; }
    const std::string& GetOptions() const { return mOptions; }

    // Opens an existing file. It must hold a header partition key within
    // its first 65536 bytes; bytes before it are the run-in.
    bool Open(const std::string& fileName, bool readOnly = false);
    // Creates a new file (truncating one that exists).
    bool OpenNew(const std::string& fileName);
    // The same, written behind (CreateOmekWriteBehindFile): for a writer
    // that writes the file front to back from a thread of its own.
    bool OpenNewWriteBehind(const std::string& fileName);
    // A file in memory (writes grow the buffer).
    bool OpenMemory(const DataChunkPtr& buffer);
    // False when a write of the file failed that the handle learnt of only
    // after taking it (a handle that writes behind).
    bool Close();
    bool IsOpen() const { return static_cast<bool>(mHandle); }
    // Whether a write of the open file has failed (now or behind the
    // writer): the file is not complete.
    bool Failed() const { return mHandle && mHandle->Failed(); }
    const std::string& Name() const { return mName; }
    Length GetRunInSize() const { return mRunIn; }

    // Positions after the run-in.
    bool Seek(Position position);
    bool SeekEnd();
    Position Tell();
    Length Size();
    bool Eof();

    // Up to size bytes (fewer at the end of the file).
    DataChunkPtr Read(std::size_t size);
    std::size_t Read(UInt8* buffer, std::size_t size);
    std::size_t Write(const UInt8* buffer, std::size_t size);
    std::size_t Write(const DataChunk& data) { return Write(data.Data, data.Size); }
    // Hands what was written to the file system.
    void Flush();

    // A key; empty at the end of the file.
    ULPtr ReadKey();
    // A BER length; -1 when it is malformed or the file ends.
    Length ReadBER();
    bool WriteBER(UInt64 length, UInt32 size = 0);
    // A whole KLV at the position: its key and value. False at the end of
    // the file or when the value runs past it (the position is then
    // undefined).
    bool ReadKLV(UL* key, DataChunk* value);

    // The partition pack at the position; empty when there is none.
    PartitionPtr ReadPartition();
    // The partition with the file's final header metadata: the header
    // partition when it is closed; else the footer (found through the
    // header's FooterPartition, the random index pack, or a backwards scan
    // of the last maxScan bytes); else the last closed partition with
    // metadata in the random index pack; else the header partition when it
    // has metadata.
    PartitionPtr ReadMasterPartition(Length maxScan = 1024 * 1024);
    PartitionPtr ReadFooterPartition(Length maxScan = 1024 * 1024);
    // Reads the random index pack at the end of the file into FileRIP.
    bool ReadRIP();

    // Writes a partition at the position: ThisPartition and
    // PreviousPartition are set, FooterPartition too for a footer; the pack
    // is followed by fill to the grid, then (with metadata) the header
    // metadata and fill to the grid, at least minPartitionFiller bytes of
    // it. HeaderByteCount counts the metadata and its fill. A partition of
    // fewer than minPartitionSize bytes (pack, metadata and index with their
    // fill) gets more fill behind its last part. The partition is entered in
    // FileRIP.
    bool WritePartition(const PartitionPtr& partition, bool includeMetadata = true,
                        const DataChunkPtr& indexData = DataChunkPtr(), UInt32 minPartitionFiller = 0,
                        UInt32 minPartitionSize = 0);
    // Writes a partition again over itself (at ThisPartition) with its
    // metadata now: it must fit in the bytes the partition had, which are
    // filled up.
    bool ReWritePartition(const PartitionPtr& partition);
    // Writes a partition at the position (ThisPartition set, nothing else of
    // the pack or of FileRIP changed) in exactly size bytes, the bytes of
    // the partition it replaces: the fill behind its last part grows to
    // take them. False, with nothing written, when it does not fit.
    // With a primer its tags are kept in the metadata written (the
    // primer of the partition replaced, so that its local tags stay).
    bool WritePartitionOver(const PartitionPtr& partition, const DataChunkPtr& indexData, Length size,
                            const PrimerPtr& primer = PrimerPtr());
    // Where the header metadata of the pack that ends at packEnd starts:
    // behind the fill that follows the pack.
    Position FindMetadataStart(Position packEnd);
    // Writes the random index pack of FileRIP at the position.
    bool WriteRIP();

    // Writes KLV fill so that the position is a multiple of kagSize from
    // the start of the current partition (nothing for a grid of 1 or less).
    bool Align(UInt32 kagSize);
    // The KLV fill Align would write at position, appended to out (nothing
    // for a grid of 1 or less): for a writer that lays out bytes before it
    // writes them. False when memory cannot be had.
    bool AppendAlignment(DataChunk& out, Position position, UInt32 kagSize) const;
    // A fill item of exactly size bytes (at least 17, else nothing and
    // false).
    bool WriteFill(Length size);

    // The KLV fill key of this file: version 1 or 2 when set here (a
    // writer's own choice, which no other file sees); 0 follows the
    // process-wide switch.
    void SetFillKeyVersion(int version) { mFillKeyVersion = version; }
    UL FillKey() const;

private:
    bool Attach(std::unique_ptr<OmekFileIf> handle, const std::string& name);
    bool FindRunIn();
    PartitionPtr ReadPartitionAt(Position position);
    bool BuildPartition(const PartitionPtr& partition, bool includeMetadata, const DataChunkPtr& indexData,
                        UInt32 minPartitionFiller, Length fixedSize, DataChunk& out, UInt32 minPartitionSize = 0,
                        const Primer* primer = nullptr);

    std::unique_ptr<OmekFileIf> mHandle;
    std::string mName;
    std::string mOptions;
    Length mRunIn = 0;
    Position mCurrentPartition = 0;
    Position mLastPartition = -1;
    int mFillKeyVersion = 0;
};

using MXFFilePtr = SmartPtr<MXFFile>;

} // namespace mxflib

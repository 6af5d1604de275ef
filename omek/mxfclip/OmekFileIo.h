// The MXF layer's file handles over the media library's clips: every file
// the MXF layer opens or creates for the MXF reader (and writers) goes
// through a handle made here.
//
// OmekFileImp reads through a clip that only holds the file (its
// unbuffered, sector-aligned I/O) and that clip's block cache, which turns
// the layer's small, unaligned requests into block transfers. Handles on
// one file share one holder clip and its cache, counted by users. The
// cache is valid only while the file is as it was when the cache started:
// a new handle on a file that no writer of this process holds compares the
// file's size and last-write time with those of then, and where either
// moved on (another process grew the file or wrote it again in place, as
// a recording's header at its end) the cached blocks go, so that the new
// handle reads the header and index as the disk holds them, and the
// handles already open read the disk from then on too.
// A reading handle that reads the file front to back in pieces of an edit
// unit's size reads ahead (OmekReadAhead): the next edit units come from
// overlapped direct reads.
//
// The writing handles of a file share its write-behind (qemos::BlockWriter,
// held by the holder clip from the first writing handle to the last one's
// Close): a write puts its bytes into aligned blocks in memory, which go to
// the disk by overlapped unbuffered writes while the writer goes on, so
// that the writer's thread waits for the disk only when every block waits
// for it. A reader of the growing file in another process (or by another
// name) finds on the disk every whole unit that was written a second ago
// (the write-behind's timer), and never a byte that was not written; a
// handle of this process on the same file (the writer's own reads among
// them) reads what the write-behind holds from its memory and the rest
// from the disk. The last writing handle's Close writes the rest (the last
// bytes as they are), cuts the file to its length (at the first append the
// disk refused: before it lies what the disk took) and syncs it: the
// recording is good only once the disk has it. A refused transfer fails
// the writing handles with the file, the call and the system's reason, in
// the ledger of the clips that write (Failed).
//
// OmekFileBasic forwards to the core library's buffered file
// (QemCore::BufferedIo); option "read_buffer_mode" / "write_buffer_mode"
// other than 1 chooses it.
//
// Option keys (comma-separated, per file; else the "[FREEMXFLIB-FILEFORMAT]"
// settings): read_/write_buffer_mode, read_/write_buffer_count,
// read_/write_buffer_size (size values such as "8MiB"). The write count
// and size set the holder's cache that a writing handle makes; its writes
// go through the write-behind's blocks (BlockWriter::kBlocks of kBlock
// bytes).
#pragma once

#include "platform/mxflib/OmekFileIf.h"

#include <cstdint>
#include <memory>
#include <string>

class OmekIo;
class OmekFileCache;

namespace qemos {
class BlockWriter;
}

namespace mxflib {

class OmekReadAhead;

class OmekFileImp final : public OmekFileIf {
public:
    OmekFileImp(const std::string& fileName, const std::string& options, int openFlags, int permissionMode);
    ~OmekFileImp() override;

    int Seek(Int64 offset, int origin) override;
    Int64 Tell() override;
    Int64 Size() override;
    bool IsEof() override;
    bool IsOpen() override;
    int Read(void* destination, unsigned count) override;
    int Write(const void* source, unsigned count) override;
    void Truncate(Int64 length) override;
    void Flush() override;
    void Close() override;
    // A write of the file this handle writes has failed: one of its own
    // (its read back of what it wrote among them), or one of the
    // write-behind's (a transfer, the flush, the cut, the sync, the close);
    // its file is not complete. What a reading handle of the same file met
    // is not the writer's.
    bool Failed() override;

    // The shared holder clip (null after Close or a failed attach); the
    // block size and block count of a reading handle's cache, or of a
    // writing handle's write-behind.
    OmekIo* Clip() const { return mpIo; }
    int BlockSize() const { return mBlockSize; }
    int BlockCount() const { return mBlockCount; }
    bool IsWriting() const { return mWriting; }

    // The handle reads ahead (it has read an edit unit that continued its
    // previous read, on a file no writer of this process holds).
    bool IsReadingAhead() const { return static_cast<bool>(mpReadAhead); }

private:
    // The end of the file for this handle, given the length on disk.
    Int64 End(std::uint64_t fileLength) const;
    // The write-behind of the file while handles of this process write it.
    qemos::BlockWriter* Writer() const;
    // A read of a file this process writes: up to count bytes at the
    // position through the write-behind; -1 when it failed.
    int ReadBesideWriter(qemos::BlockWriter& writer, char* out, unsigned count);
    // A transfer of this handle failed (call: what the handle did; met:
    // the refusal, where the handle has it): the write-behind's or the
    // holder's file's first refusal, as this handle's failure.
    void Fail(const char* call, const qemos::TransferFailure& met = qemos::TransferFailure());

    OmekIo* mpIo = nullptr;
    std::unique_ptr<OmekReadAhead> mpReadAhead;
    Int64 mReadEnd = -1; // the end of the latest read
    Int64 mPosition = 0;
    Int64 mLength = 0;
    bool mWriting = false;
    bool mFailed = false;
    int mBlockSize = 0;
    int mBlockCount = 0;
    double mThreshold = 0;
};

// Makes the handle the options and flags choose; installed as the MXF
// layer's file factory by InstallOmekFileFactory.
std::unique_ptr<OmekFileIf> CreateOmekClipFile(const std::string& fileName, const std::string& options, int openFlags,
                                               int permissionMode);
// Installs CreateOmekClipFile (once; later calls do nothing). It is
// installed when the program starts, and again by the MXF reader's and
// writers' constructors, which also keep this file in every program that
// makes one.
void InstallOmekFileFactory();

}  // namespace mxflib

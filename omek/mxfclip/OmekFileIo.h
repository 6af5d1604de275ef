// The MXF layer's file handles over the media library's clips: every file
// the MXF layer opens or creates for the MXF reader (and writers) goes
// through a handle made here.
//
// OmekFileImp reads and writes through a clip that only holds the file (its
// unbuffered, sector-aligned I/O) and that clip's block cache, which turns
// the layer's small, unaligned requests into block transfers. Handles on
// one file share one holder clip and its cache, counted by users.
// A reading handle that reads the file front to back in pieces of an edit
// unit's size reads ahead (OmekReadAhead): the next edit units come from
// overlapped direct reads. OmekFileBasic forwards to the core library's
// buffered file
// (QemCore::BufferedIo); option "read_buffer_mode" / "write_buffer_mode"
// other than 1 chooses it.
//
// Option keys (comma-separated, per file; else the "[FREEMXFLIB-FILEFORMAT]"
// settings): read_/write_buffer_mode, read_/write_buffer_count,
// read_/write_buffer_size (size values such as "8MiB").
#pragma once

#include "platform/mxflib/OmekFileIf.h"

#include "platform/os/WriteBackTimer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OmekIo;
class OmekFileCache;

namespace mxflib {

class OmekReadAhead;

class OmekFileImp final : public OmekFileIf, private qemos::WriteBackClient {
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
    // (its read back of a block it writes into among them), or one of the
    // shared cache's writes back (a flush, a truncate, the close); its file
    // is not complete. What a reading handle of the same file met is not
    // the writer's.
    bool Failed() override;


    // The shared holder clip (null after Close or a failed attach) and its
    // cache's block size and block count.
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
    // Writes the dirty cache blocks that the writer has moved on from.
    void WriteBlocksLeftBehind();
    // Writes the whole units of the block that holds the end written that
    // the disk does not have yet, at most every quarter of a second (timer:
    // the write-back timer's visit, which leaves a failure to the handle's
    // own calls): a reader of the growing file finds what was written
    // within a second, whatever the pace.
    void WriteBlockInUse(bool timer = false);
    void WriteBack() override;
    // Before a chunk of count bytes at the position goes into a block that
    // the cache reuses: the dirty blocks are written up to the end written
    // (a reused block would go whole, with the zeros beyond the end); when
    // appending, only the end's whole units, the bytes of its last unit
    // given back in tail.
    void WriteBackBeforeReuse(unsigned count, std::vector<char>* tail);
    // A read of a file this process writes: up to want bytes at the
    // position into out, from the writer's blocks or the disk; -1 when it
    // failed.
    int ReadBesideWriter(char* out, int want);
    // Writes the bytes of a block from from to to (whole units) to the disk.
    bool WriteUnits(OmekFileCache* block, Int64 from, Int64 to, bool timer);
    // Writes a dirty block up to the end written (its Sync), and no further.
    void WriteUpToEnd(OmekFileCache* block, bool timer = false);
    // A transfer of this handle failed (call: what the handle did): the
    // holder's file's latest refusal, as this handle's failure.
    void Fail(const char* call);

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
    Int64 mWrittenBack = 0;  // the block in use is on the disk up to here
    std::chrono::steady_clock::time_point mWrittenBackAt;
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

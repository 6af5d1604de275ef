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

#include <cstdint>
#include <memory>
#include <string>

class OmekIo;
class OmekFileCache;

namespace mxflib {

class OmekReadAhead;

class OmekFileImp : public OmekFileIf {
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

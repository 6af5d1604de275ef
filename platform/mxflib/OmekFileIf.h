// The file handle of the MXF layer: every file the layer opens or creates
// is an OmekFileIf made by CreateOmekFile. Here the handle reads and writes
// the file plainly through the system's file services; the media library's
// clip-backed handles take its place with the MXF clip modules.
#pragma once

#include "platform/mxflib/DataChunk.h"
#include "platform/os/TransferFailure.h"

#include <memory>
#include <string>

namespace mxflib {

// Open flags (the encoding of the C run-time's open).
enum OmekOpenFlags : int {
    OmekOpenReadOnly = 0x0000,
    OmekOpenWriteOnly = 0x0001,
    OmekOpenReadWrite = 0x0002,
    OmekOpenCreate = 0x0100,
    OmekOpenTruncate = 0x0200,
    OmekOpenExclusive = 0x0400,
    OmekOpenBinary = 0x8000,
};

// Permission mode bits.
enum OmekPermission : int {
    OmekPermissionRead = 0x0100,
    OmekPermissionWrite = 0x0080,
};

class OmekFileIf {
public:
    OmekFileIf(const std::string& fileName, int openFlags, int permissionMode)
        : mFileName(fileName),
          mOpenFlags(openFlags),
          mPermissionMode(permissionMode),
          mFailures(qemos::FailureScope::Current())
    {
    }
    virtual ~OmekFileIf();
    OmekFileIf(const OmekFileIf&) = delete;
    OmekFileIf& operator=(const OmekFileIf&) = delete;

    // origin 0 from the beginning, 2 from the end; 0 on success, -1
    // otherwise (any other origin too).
    virtual int Seek(Int64 offset, int origin) = 0;
    // The position, -1 when no file is attached.
    virtual Int64 Tell() = 0;
    // The file's length, -1 on failure.
    virtual Int64 Size() = 0;
    virtual bool IsEof() = 0;
    virtual bool IsOpen() = 0;
    // Bytes delivered (written), -1 when none.
    virtual int Read(void* destination, unsigned count) = 0;
    virtual int Write(const void* source, unsigned count) = 0;
    virtual void Truncate(Int64 length) = 0;
    virtual void Flush() = 0;
    // Closing twice does nothing the second time.
    virtual void Close() = 0;
    // A write that the handle took has failed since (a handle that writes
    // behind learns of it later); such a handle's file is not complete.
    virtual bool Failed() { return false; }
    // The first refused transfers of the handle (a writer's read back of
    // what it wrote counts as a write-side failure), noted in the ledger of
    // the thread's FailureScope at the handle's making too.
    const qemos::FailureRecord& Failures() const { return mFailures; }

    const std::string& FileName() const { return mFileName; }
    int OpenFlags() const { return mOpenFlags; }
    int PermissionMode() const { return mPermissionMode; }

protected:
    std::string mFileName;
    int mOpenFlags = 0;
    int mPermissionMode = 0;
    qemos::FailureRecord mFailures;
};

// A handle on the file name (options: the file object's option text). It
// never fails on the file itself: a file that cannot be opened gives a
// handle whose IsOpen is false. Null only when memory runs out.
std::unique_ptr<OmekFileIf> CreateOmekFile(const std::string& fileName, const std::string& options, int openFlags,
                                           int permissionMode);

// The maker of every file handle from now on (the media library installs
// its clip-backed handles); null puts the plain handles back. Installed
// while the program starts, before files are opened.
using OmekFileFactory = std::unique_ptr<OmekFileIf> (*)(const std::string& fileName, const std::string& options,
                                                        int openFlags, int permissionMode);
void SetOmekFileFactory(OmekFileFactory factory);

// A new file (created or truncated) written behind: the writes gather into
// aligned blocks that go to the disk by unbuffered overlapped I/O
// (qemos::BlockWriter), a bounded number on their way, so the writer does
// not wait on each write. Reads (a header read back before it is written
// again) and Flush hand every change to the disk first; Close writes the
// rest and cuts the file to the highest byte written. A transfer the disk
// refuses fails every later Write (-1) and is logged once. Null only when
// memory runs out; IsOpen is false when the file or its memory could not
// be had.
std::unique_ptr<OmekFileIf> CreateOmekWriteBehindFile(const std::string& fileName);

// A handle reading and writing a block of memory from offset 0 (the
// in-memory MXF file of MXFFile::OpenMemory).
std::unique_ptr<OmekFileIf> CreateOmekMemoryFile(const DataChunkPtr& buffer);

} // namespace mxflib

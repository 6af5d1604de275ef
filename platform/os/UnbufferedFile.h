// Overlapped file transfers on POSIX: pread/pwrite requests that a
// process-wide pool of I/O threads runs, so that several requests of one
// caller are in flight at once and the caller issues them first and waits
// for them afterwards (as with overlapped ReadFile/WriteFile).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qemos {

// Files are opened with OpenFile of FileHandle.h (direct = true), which
// falls back to a plain descriptor where the file system refuses O_DIRECT.

// Offsets and lengths of unbuffered transfers are whole units of this size.
// A read stops short of what it asked for only at the end of the file or at
// an error: the rest of a read the system cut short (a network or FUSE
// file system may, also inside a unit) is asked for again.
constexpr std::int64_t kTransferUnit = 4096;

// bytes rounded down or up to whole units.
constexpr std::int64_t UnitsDown(std::int64_t bytes) { return bytes / kTransferUnit * kTransferUnit; }
constexpr std::int64_t UnitsUp(std::int64_t bytes) { return (bytes + kTransferUnit - 1) / kTransferUnit * kTransferUnit; }

// One state of a file: its length and its last-write time. Bytes read
// ahead belong to the state the file had when they were asked for; once the
// file changes (a recording grows, a header is rewritten in place) they are
// no longer used.
struct FileState {
    std::int64_t size = -1;  // -1: unknown (the file could not be looked at)
    std::int64_t modified = 0;  // nanoseconds
    bool operator==(const FileState& other) const { return size == other.size && modified == other.modified; }
    bool operator!=(const FileState& other) const { return !(*this == other); }
    // The present state of an open file.
    static FileState Of(int fd);
};

// The size of an open file; false (errno set) when it cannot be read.
bool UnbufferedLength(int fd, std::int64_t* length);

// One request run on the calling thread, as the I/O threads run theirs
// (interrupted calls and the rest of short transfers repeated; a read
// stops early only at the end of the file, a read of 0 bytes): for a single request, where handing it to an I/O thread and waiting
// for it would only add two thread switches. Returns the bytes transferred
// and sets *error to the request's errno (0 on success).
std::int64_t TransferNow(int fd, void* buffer, std::size_t count, std::int64_t offset, bool write, int* error);

// Starts I/O threads until the process has count of them (the pool starts
// more as requests come, up to its limit, and never ends one). An object
// that keeps many requests in flight reserves them as it starts, so that
// its later transfers start no threads.
void ReserveTransferThreads(std::size_t count);

// Requests one caller has in flight at most (the I/O layers' batches).
constexpr std::size_t kRequestsOfOneCaller = 32;

// A seam for tests that need a transfer to fail (a bad sector, a full disk):
// while a hook is set, every request of TransferNow and of the I/O threads
// asks it first, and a nonzero errno from it fails the request with that
// error. The bytes it lets through (*through, 0 unless the hook sets it)
// move first, as a disk that fills up takes the bytes that still fit and
// refuses the rest: the request then ends short with the error. A hook
// that lets a read go ahead may still cut it short (0 with *through below
// count), as a network file system returns fewer bytes than asked without
// an error: the rest of the read is asked for again, and the hook with it
// (0 bytes let through: the end of the file). nullptr restores the
// system's transfers.
using TransferFaultHook = int (*)(int fd, std::int64_t offset, std::size_t count, bool write, std::size_t* through);
void SetTransferFaultHook(TransferFaultHook hook);
// What the hook says of a transfer (0: it may go ahead; always 0 while no
// hook is set) and, when it refuses it, how many of its first bytes may
// still move (*through, at most count): the buffered transfers of the layer
// (FileHandle.h, BufferedFile.h) ask it before every system call that moves
// bytes.
int RefusedTransfer(int fd, std::int64_t offset, std::size_t count, bool write, std::size_t* through = nullptr);
// Whether a hook is set (a caller that must look up the offset first skips
// that while none is).
bool TransferFaultHookSet();

// The same seam for the end of a file's writing: while a hook is set,
// FlushFile and CloseFile (FileHandle.h) ask it first with their call
// ("fsync()", "close()"), and a nonzero errno fails the call (a refused
// close still gives the descriptor back, as close(2) does). nullptr
// restores the system's calls.
using EndFaultHook = int (*)(int fd, const char* call);
void SetEndFaultHook(EndFaultHook hook);
// What the hook says of the call (0: always, while no hook is set).
int RefusedEnd(int fd, const char* call);

// The same seam for the making of a folder: while a hook is set,
// MakeDirectory (FileSystem.h) asks it first with the folder's path, and a
// nonzero errno refuses it. nullptr restores the system's calls.
using FolderFaultHook = int (*)(const std::string& path);
void SetFolderFaultHook(FolderFaultHook hook);
// What the hook says of the folder (0: always, while no hook is set).
int RefusedFolder(const std::string& path);

// The path the system gives an open descriptor ("" when it gives none),
// for a failure met on a descriptor alone.
std::string DescriptorPath(int fd);

// A group of overlapped requests of one caller. Submit hands a request to the
// I/O threads and returns at once; Wait blocks until that request has ended.
// The destructor waits for every submitted request, so buffers handed in
// must live at least as long as the batch.
class OverlappedBatch {
public:
    OverlappedBatch() = default;
    ~OverlappedBatch();
    OverlappedBatch(const OverlappedBatch&) = delete;
    OverlappedBatch& operator=(const OverlappedBatch&) = delete;

    // Starts a read of count bytes at offset into buffer (write: from buffer).
    // A read stops early only at the end of the file. Returns the request's
    // index, or -1 with errno set when no I/O thread could take it.
    int SubmitRead(int fd, void* buffer, std::size_t count, std::int64_t offset);
    int SubmitWrite(int fd, const void* buffer, std::size_t count, std::int64_t offset);

    // Waits for request index; returns the bytes transferred and sets *error
    // to the request's errno (0 on success).
    std::int64_t Wait(int index, int* error);
    // Whether request index has ended, without waiting (an index the batch
    // never gave has ended).
    bool Ended(int index);

    struct Request {
        int fd = -1;
        char* buffer = nullptr;
        std::size_t count = 0;
        std::int64_t offset = 0;
        bool write = false;
        OverlappedBatch* batch = nullptr;
        // results, written by the I/O thread under the batch's mutex
        bool done = false;
        std::int64_t transferred = 0;
        int error = 0;
    };

    // Called by an I/O thread when a request has ended.
    void Complete(Request* request, std::int64_t transferred, int error);

private:
    int Submit(int fd, char* buffer, std::size_t count, std::int64_t offset, bool write);

    std::mutex mMutex;
    std::condition_variable mDone;
    // Requests are owned here and never move while in flight.
    std::vector<std::unique_ptr<Request>> mRequests;
};

}  // namespace qemos

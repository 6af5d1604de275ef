// The file handle of CreateFile, ReadFile, WriteFile, SetFilePointerEx,
// FlushFileBuffers and CloseHandle, on a POSIX descriptor.
//
// Functions that can fail return 0 on success and an errno value otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace qemos {

// How a file is to be opened: what CreateFile's access, creation disposition
// and flags say, in POSIX terms.
struct FileOpenRequest {
    enum Creation { OpenExisting, CreateNew, CreateAlways, OpenAlways };
    enum Hint { NoHint, Sequential, Random };
    bool read = false;
    bool write = false;
    Creation creation = OpenExisting;
    bool direct = false; // bypass the page cache (unbuffered I/O)
    Hint hint = NoHint;
};

// The open(2) flags of a request (O_CLOEXEC always included).
int OpenFlags(const FileOpenRequest& request);
// The posix_fadvise advice of a request's hint.
int FadviseAdvice(FileOpenRequest::Hint hint);

// Opens path; fd receives the descriptor. When direct I/O is asked for and
// the file system refuses it (EINVAL), the file is opened without it and
// directUsed says so. A folder is refused (EISDIR).
int OpenFile(const std::string& path, const FileOpenRequest& request, int& fd, bool& directUsed);

// Opens path with open(2) flags of the caller's own (O_CLOEXEC added) and,
// for a new file, the permission mode; interrupted opens are repeated.
int OpenWithFlags(const std::string& path, int flags, int mode, int& fd);

// Reads or writes up to count bytes at the current position, going on after
// short transfers and interruptions; done receives the bytes moved. The
// transfer fault hook (UnbufferedFile.h) is asked first, as for every
// transfer of the media I/O layer.
int ReadFile(int fd, void* buffer, std::uint32_t count, std::uint32_t& done);
int WriteFile(int fd, const void* buffer, std::uint32_t count, std::uint32_t& done);

// origin: 0 begin, 1 current position, 2 end.
int SeekFile(int fd, std::int64_t offset, int origin);
// The current position (SetFilePointerEx with a zero move), the file's
// length (GetFileSizeEx) and cutting or extending it (SetEndOfFile).
int TellFile(int fd, std::int64_t& position);
int FileLength(int fd, std::int64_t& length);
int TruncateFile(int fd, std::int64_t length);
int FlushFile(int fd);
int CloseFile(int fd);
// Makes what was written to fd durable before a recording reports good:
// fdatasync (the end fault hook of UnbufferedFile.h is asked first, with
// "fdatasync()"), after the file's last write. A refusal is a lost write:
// the caller fails with it and never asks again, as a later success says
// nothing of the bytes the refused one lost. A descriptor the system keeps
// no data of to sync (EINVAL, EROFS: a special or read-only file system)
// has nothing to lose: 0.
int SyncFile(int fd);
// The same for a folder's entries (the files made in it, a folder made in
// it): fsync of the folder, the end fault hook asked first with "fsync()"
// and the folder's descriptor. 0 or the errno (of the open too).
int SyncFolder(const std::string& path);
// A second descriptor of the same open file (DuplicateHandle): requests on
// their way through it stay on that file whatever becomes of fd.
int DuplicateFile(int fd, int& copy);

// The mark of a file being written: an advisory lock of the writer's open
// file (an open file description's write lock on the file's first byte),
// which every other handle sees, in this process or another, and which
// goes when the writer's descriptor is closed (also when the writer dies).
// It keeps nothing from the file. A reader of a growing recording asks
// for it: without it, the file's end is the stream's end. MarkBeingWritten
// returns the errno (a file system without such locks: the file is not
// marked); IsMarkedBeingWritten is false for a file it cannot open.
int MarkBeingWritten(int fd);
bool IsMarkedBeingWritten(const std::string& path);

// While it lives, transfers of fd go through the page cache, whatever the
// file was opened with: for the last bytes of a growing file, which are not
// a whole unit (a direct write ends on a whole unit, and the zeros behind
// them would be read as the file's). The system writes cached bytes back
// before a direct transfer of their range, so the file's later direct
// writes find them in order. A transfer another thread starts meanwhile
// goes through the cache too, which changes nothing it reads or writes.
class CachedTransfers {
public:
    explicit CachedTransfers(int fd);
    ~CachedTransfers();
    CachedTransfers(const CachedTransfers&) = delete;
    CachedTransfers& operator=(const CachedTransfers&) = delete;
    // false when the descriptor's flags could not be read or changed.
    bool Ready() const { return mReady; }

private:
    int mFd;
    int mFlags = -1;
    bool mReady = false;
};

} // namespace qemos

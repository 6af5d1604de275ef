// A refused transfer for tests of the unbuffered I/O paths: while a
// TransferFault lives, every read (or every write) of one file, told by its
// inode, that touches one byte fails with EIO before any byte moves
// (qemos::SetTransferFaultHook). It counts the transfers it failed, and
// those on threads other than the one that made it (reads ahead, writes
// behind). One at a time in a process.
#pragma once

#include "platform/os/UnbufferedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace qemtest {

class TransferFault {
public:
    TransferFault(const std::string& path, std::int64_t byte, bool writes)
    {
        struct stat st;
        State& s = Shared();
        s.inode = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
        s.byte = byte;
        s.writes = writes;
        s.failed = 0;
        s.elsewhere = 0;
        s.thread = std::this_thread::get_id();
        qemos::SetTransferFaultHook(&Refuse);
    }
    ~TransferFault() { qemos::SetTransferFaultHook(nullptr); }
    TransferFault(const TransferFault&) = delete;
    TransferFault& operator=(const TransferFault&) = delete;

    int Failed() const { return Shared().failed.load(); }
    int FailedElsewhere() const { return Shared().elsewhere.load(); }

private:
    struct State {
        std::atomic<std::uint64_t> inode{0};
        std::atomic<std::int64_t> byte{-1};
        std::atomic<bool> writes{false};
        std::atomic<int> failed{0};
        std::atomic<int> elsewhere{0};
        std::thread::id thread;
    };
    static State& Shared()
    {
        static State state;
        return state;
    }
    static int Refuse(int fd, std::int64_t offset, std::size_t count, bool write, std::size_t*)
    {
        State& s = Shared();
        struct stat st;
        const std::int64_t byte = s.byte.load();
        if (write != s.writes.load() || byte < offset || byte >= offset + static_cast<std::int64_t>(count) ||
            ::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_ino) != s.inode.load())
            return 0;
        ++s.failed;
        if (std::this_thread::get_id() != s.thread)
            ++s.elsewhere;
        return EIO;
    }
};

// A disk that fails below the product, for every file under one folder
// (those the writers make while it lives among them), told by the path the
// system gives the open descriptor: while a DiskFault lives, writes or
// reads of a file fail as a place on a disk refuses them (Bad: every
// transfer that touches bytes [from, to) of a file fails with EIO), or as
// a disk that fills up (Full: a write that reaches byte `from` of a file
// or beyond it writes the bytes before `from`, whole units of the disk
// through a direct descriptor, a short write, and fails with ENOSPC; Once:
// the first transfer that touches bytes [from, to) fails with EIO, and the
// next ones are taken; Rewrite: once the file is `to` bytes long, a write
// into bytes it holds already that touches byte `from` (a final header)
// moves all but its last bytes (its last unit of the disk through a direct
// descriptor) and fails with EIO). Transfers are
// those of the I/O layer (qemos::SetTransferFaultHook); it counts those it
// failed. One hook at a time in a process.
class DiskFault {
public:
    enum Kind { Bad, Full, Once, Rewrite };

    DiskFault(const std::string& folder, Kind kind, bool writes, std::int64_t from, std::int64_t to = -1)
    {
        State& s = Shared();
        s.folder = Canonical(folder);
        while (s.folder.size() > 1 && s.folder.back() == '/')
            s.folder.pop_back();
        s.folder += '/';
        s.kind = kind;
        s.writes = writes;
        s.from = from;
        s.to = to < 0 ? from + 1 : to;
        s.failed = 0;
        qemos::SetTransferFaultHook(&Refuse);
    }
    ~DiskFault() { qemos::SetTransferFaultHook(nullptr); }
    DiskFault(const DiskFault&) = delete;
    DiskFault& operator=(const DiskFault&) = delete;

    int Failed() const { return Shared().failed.load(); }

private:
    struct State {
        std::string folder;  // set before the hook, read by the I/O threads after it
        Kind kind = Bad;
        bool writes = true;
        std::int64_t from = 0, to = 1;
        std::atomic<int> failed{0};
    };
    static State& Shared()
    {
        static State state;
        return state;
    }
    static std::string Canonical(const std::string& path)
    {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved)
            return path;
        std::string out(resolved);
        std::free(resolved);
        return out;
    }
    static int Refuse(int fd, std::int64_t offset, std::size_t count, bool write, std::size_t* through)
    {
        State& s = Shared();
        if (write != s.writes)
            return 0;
        const std::int64_t end = offset + static_cast<std::int64_t>(count);
        const bool hit = s.kind == Full      ? end > s.from
                         : s.kind == Rewrite ? offset <= s.from && s.from < end
                                             : offset < s.to && s.from < end;
        if (!hit || !InFolder(fd, s.folder))
            return 0;
        struct stat st;
        if (s.kind == Rewrite && (::fstat(fd, &st) != 0 || st.st_size < end || st.st_size < s.to))
            return 0;  // not a rewrite, or not at the end yet
        if (s.kind == Once && s.failed.exchange(1) != 0)
            return 0;  // refused once already
        if (s.kind != Once)
            ++s.failed;
        const bool direct = (::fcntl(fd, F_GETFL) & O_DIRECT) != 0;
        if (s.kind == Rewrite) {
            const std::int64_t last = direct ? qemos::kTransferUnit : 1;
            *through = count > std::size_t(last) ? count - std::size_t(last) : 0;
        }
        if (s.kind != Full)
            return EIO;
        // What still fits: the bytes before `from`; the whole units of the
        // disk before it for a direct descriptor, which moves whole units
        // only.
        if (offset < s.from) {
            const std::int64_t fits = s.from - offset;
            *through = static_cast<std::size_t>(direct ? qemos::UnitsDown(fits) : fits);
        }
        return ENOSPC;
    }

public:
    // Whether the descriptor's file lies under folder (ending in '/').
    static bool InFolder(int fd, const std::string& folder)
    {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        return n > 0 && std::string(target, static_cast<std::size_t>(n)).compare(0, folder.size(), folder) == 0;
    }
};

// A file system under one folder that refuses the end of a file's writing:
// while an EndFault lives, the flush and the close (call "fsync()" or
// "close()", as a file system that writes back on close refuses it) of
// every file opened for writing there fail with EIO
// (qemos::SetEndFaultHook). It counts those it failed.
class EndFault {
public:
    EndFault(const std::string& folder, const char* call)
    {
        State& s = Shared();
        char* resolved = ::realpath(folder.c_str(), nullptr);
        s.folder = resolved ? resolved : folder;
        std::free(resolved);
        s.folder += '/';
        s.call = call;
        s.failed = 0;
        qemos::SetEndFaultHook(&Refuse);
    }
    ~EndFault() { qemos::SetEndFaultHook(nullptr); }
    EndFault(const EndFault&) = delete;
    EndFault& operator=(const EndFault&) = delete;

    int Failed() const { return Shared().failed.load(); }

private:
    struct State {
        std::string folder;
        std::string call;
        std::atomic<int> failed{0};
    };
    static State& Shared()
    {
        static State state;
        return state;
    }
    static int Refuse(int fd, const char* call)
    {
        State& s = Shared();
        const int flags = ::fcntl(fd, F_GETFL);
        if (s.call != call || flags < 0 || (flags & O_ACCMODE) == O_RDONLY || !DiskFault::InFolder(fd, s.folder))
            return 0;
        ++s.failed;
        return EIO;
    }
};

}  // namespace qemtest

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
// through a direct descriptor, a short write, and fails with ENOSPC). Transfers are those of the I/O layer
// (qemos::SetTransferFaultHook); it counts those it failed. One hook at a
// time in a process.
class DiskFault {
public:
    enum Kind { Bad, Full };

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
        const bool hit = s.kind == Full ? end > s.from : offset < s.to && s.from < end;
        if (!hit)
            return 0;
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n <= 0 || std::string(target, static_cast<std::size_t>(n)).compare(0, s.folder.size(), s.folder) != 0)
            return 0;
        ++s.failed;
        if (s.kind == Bad)
            return EIO;
        // What still fits: the bytes before `from`; the whole units of the
        // disk before it for a direct descriptor, which moves whole units
        // only.
        if (offset < s.from) {
            const int flags = ::fcntl(fd, F_GETFL);
            const std::int64_t fits = s.from - offset;
            *through = static_cast<std::size_t>(flags >= 0 && (flags & O_DIRECT) ? qemos::UnitsDown(fits) : fits);
        }
        return ENOSPC;
    }
};

}  // namespace qemtest

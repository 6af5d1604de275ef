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
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qemtest {

// The system's spelling of a folder with '/' at its end, as the paths of
// the descriptors opened under it begin.
inline std::string FolderPrefix(const std::string& folder)
{
    char* resolved = ::realpath(folder.c_str(), nullptr);
    std::string prefix = resolved ? resolved : folder;
    std::free(resolved);
    return prefix + '/';
}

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
    // A refused request fails as a whole, as a disk's does (faultfs: not
    // always).
    static constexpr bool kRefusalsMayBeShortCounts = false;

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
// while an EndFault lives, the sync, the flush or the close (call
// "fdatasync()", "fsync()" or "close()", as a file system that writes back
// late refuses it) of every file opened for writing there, and the fsync
// of every folder there, fail with EIO (qemos::SetEndFaultHook); once: the
// first of them alone, the later ones are taken. It counts those it
// failed.
class EndFault {
public:
    EndFault(const std::string& folder, const char* call, bool once = false)
    {
        State& s = Shared();
        s.folder = FolderPrefix(folder);
        s.call = call;
        s.once = once;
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
        bool once = false;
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
        struct stat st;
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        if (s.call != call || flags < 0 || ((flags & O_ACCMODE) == O_RDONLY && !folder) ||
            !DiskFault::InFolder(fd, s.folder))
            return 0;
        if (s.once && s.failed.load() > 0)
            return 0;
        ++s.failed;
        return EIO;
    }
};

// A file system under one folder that returns fewer bytes than asked
// without an error, as a network or FUSE file system may: while a
// ShortReads lives, every read of a file there that asks for more bytes
// than the next count of a cycle (1, 3, 777, 4095, 4097, 12289, 65537
// bytes: most end inside a unit of the disk) moves that many bytes and
// returns (qemos::SetTransferFaultHook); the rest is the reader's to ask
// for again. It counts the reads it cut.
class ShortReads {
public:
    explicit ShortReads(const std::string& folder)
    {
        State& s = Shared();
        s.folder = FolderPrefix(folder);
        s.cut = 0;
        s.next = 0;
        qemos::SetTransferFaultHook(&Cut);
    }
    ~ShortReads() { qemos::SetTransferFaultHook(nullptr); }
    ShortReads(const ShortReads&) = delete;
    ShortReads& operator=(const ShortReads&) = delete;

    int Failed() const { return Shared().cut.load(); }

private:
    struct State {
        std::string folder;
        std::atomic<int> cut{0};
        std::atomic<unsigned> next{0};
    };
    static State& Shared()
    {
        static State state;
        return state;
    }
    static int Cut(int fd, std::int64_t, std::size_t count, bool write, std::size_t* through)
    {
        static const std::size_t kCounts[] = {4097, 1, 12289, 777, 65537, 4095, 3};
        State& s = Shared();
        if (write || !DiskFault::InFolder(fd, s.folder))
            return 0;
        const std::size_t most = kCounts[s.next++ % (sizeof kCounts / sizeof kCounts[0])];
        if (count > most) {
            *through = most;
            ++s.cut;
        }
        return 0;
    }
};

// Which files under one folder were made durable: while a SyncWatch lives,
// it notes every write of a file there (qemos::SetTransferFaultHook) and
// every sync of a file or folder there ("fdatasync()" or "fsync()",
// qemos::SetEndFaultHook), and tells the files written since their last
// sync, never synced among them. It refuses nothing.
class SyncWatch {
public:
    explicit SyncWatch(const std::string& folder)
    {
        State& s = Shared();
        std::lock_guard<std::mutex> lock(s.lock);
        s.folder = FolderPrefix(folder);
        s.written.clear();
        s.synced.clear();
        qemos::SetTransferFaultHook(&Written);
        qemos::SetEndFaultHook(&Synced);
    }
    ~SyncWatch()
    {
        qemos::SetTransferFaultHook(nullptr);
        qemos::SetEndFaultHook(nullptr);
    }
    SyncWatch(const SyncWatch&) = delete;
    SyncWatch& operator=(const SyncWatch&) = delete;

    // The files written and not synced after their last write.
    std::vector<std::string> Unsynced() const
    {
        State& s = Shared();
        std::lock_guard<std::mutex> lock(s.lock);
        std::vector<std::string> out;
        for (const auto& w : s.written)
            if (s.synced.count(w.first) == 0 || s.synced.at(w.first) < w.second)
                out.push_back(w.first);
        return out;
    }
    // The files written.
    std::size_t Written() const
    {
        State& s = Shared();
        std::lock_guard<std::mutex> lock(s.lock);
        return s.written.size();
    }
    // Whether a folder (its path as the system gives it) was synced.
    bool FolderSynced(const std::string& folder) const
    {
        State& s = Shared();
        std::string path = FolderPrefix(folder);
        path.pop_back();
        std::lock_guard<std::mutex> lock(s.lock);
        return s.synced.count(path) != 0;
    }

private:
    struct State {
        std::mutex lock;
        std::string folder;
        std::uint64_t clock = 0;
        std::map<std::string, std::uint64_t> written, synced;  // path: when, last
    };
    static State& Shared()
    {
        static State state;
        return state;
    }
    static std::string PathOf(int fd)
    {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
    }
    static int Written(int fd, std::int64_t, std::size_t, bool write, std::size_t*)
    {
        State& s = Shared();
        if (!write)
            return 0;
        const std::string path = PathOf(fd);
        std::lock_guard<std::mutex> lock(s.lock);
        if (path.compare(0, s.folder.size(), s.folder) == 0)
            s.written[path] = ++s.clock;
        return 0;
    }
    static int Synced(int fd, const char* call)
    {
        State& s = Shared();
        if (std::string(call) != "fdatasync()" && std::string(call) != "fsync()")
            return 0;
        const std::string path = PathOf(fd);
        std::lock_guard<std::mutex> lock(s.lock);
        if (path.compare(0, s.folder.size(), s.folder) == 0 || path + "/" == s.folder)
            s.synced[path] = ++s.clock;
        return 0;
    }
};

// A file system under one folder that refuses to make folders: while a
// FolderFault lives, the making of every folder there fails with EACCES
// (qemos::SetFolderFaultHook). It counts those it refused.
class FolderFault {
public:
    explicit FolderFault(const std::string& folder)
    {
        State& s = Shared();
        s.folder = FolderPrefix(folder);
        s.failed = 0;
        qemos::SetFolderFaultHook(&Refuse);
    }
    ~FolderFault() { qemos::SetFolderFaultHook(nullptr); }
    FolderFault(const FolderFault&) = delete;
    FolderFault& operator=(const FolderFault&) = delete;

    int Failed() const { return Shared().failed.load(); }

private:
    struct State {
        std::string folder;
        std::atomic<int> failed{0};
    };
    static State& Shared()
    {
        static State state;
        return state;
    }
    static int Refuse(const std::string& path)
    {
        State& s = Shared();
        if (path.compare(0, s.folder.size(), s.folder) != 0)
            return 0;
        ++s.failed;
        return EACCES;
    }
};

}  // namespace qemtest

// A refused transfer for tests of the unbuffered I/O paths: while a
// TransferFault lives, every read (or every write) of one file, told by its
// inode, that touches one byte fails with EIO before any byte moves
// (qemos::SetTransferFaultHook). It counts the transfers it failed, and
// those on threads other than the one that made it (reads ahead, writes
// behind). One at a time in a process.
#pragma once

#include "platform/os/UnbufferedFile.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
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
    static int Refuse(int fd, std::int64_t offset, std::size_t count, bool write)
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

}  // namespace qemtest

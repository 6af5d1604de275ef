// The in-process peer and limit of file I/O benchmarks: plain O_DIRECT
// reads and writes in this process (what `dd iflag=direct` or `oflag=direct`
// does, without a process start to time). A DirectBlock is the page-aligned
// buffer the calls move, filled once with bytes that are not all zero;
// callers make it outside the timed loop.
//
// DirectWrite writes one block a call with one request in flight, as dd
// does; DirectWriteParallel keeps several requests in flight (each stream
// writes its own stretch of the file), which is the limit for writers that
// overlap their writes. Byte counts round up to whole blocks, as dd's count
// does; a folder that refuses O_DIRECT fails the call. A writer that writes
// through the system's cache is bounded by the faster of a direct write and
// a plain write through the cache of the same bytes (WriteLimitSeconds):
// the cache takes bytes faster than the disk until it starts writing them
// back. Every write takes `synced`: the file is synced (fdatasync) before
// it is closed, inside the call, as a writer that ends durable ends: a
// direct write leaves the file's new length and blocks in the cache until
// then, a cached write its bytes too, and a limit or peer that stops there
// does less than ours.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qembench {

class DirectBlock {
public:
    explicit DirectBlock(std::size_t bytes) : mSize((bytes + 4095) / 4096 * 4096)
    {
        void* memory = nullptr;
        if (posix_memalign(&memory, 4096, mSize) != 0)
            memory = nullptr;
        mData.reset(static_cast<unsigned char*>(memory));
        if (mData)
            for (std::size_t i = 0; i < mSize; ++i)
                mData[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    }
    unsigned char* data() const { return mData.get(); }
    std::size_t size() const { return mSize; }
    explicit operator bool() const { return mData != nullptr; }

private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::size_t mSize;
    std::unique_ptr<unsigned char[], Free> mData;
};

namespace direct_detail {

inline int OpenForWrite(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC, 0644);
}

// Writes blocks [first, end) of the file, one block a call.
inline bool WriteBlocks(int fd, const DirectBlock& block, std::int64_t first, std::int64_t end)
{
    const auto size = static_cast<std::int64_t>(block.size());
    for (std::int64_t n = first; n < end; ++n)
        if (::pwrite(fd, block.data(), block.size(), n * size) != static_cast<ssize_t>(block.size()))
            return false;
    return true;
}

}  // namespace direct_detail

// The blocks that hold bytes.
inline std::int64_t DirectBlocks(std::int64_t bytes, const DirectBlock& block)
{
    const auto size = static_cast<std::int64_t>(block.size());
    return (bytes + size - 1) / size;
}

// Creates or truncates path and writes bytes (rounded up to whole blocks)
// with direct I/O, one block a call (synced: and syncs the file).
inline bool DirectWrite(const std::string& path, std::int64_t bytes, const DirectBlock& block, bool synced = false)
{
    const int fd = block ? direct_detail::OpenForWrite(path) : -1;
    if (fd < 0)
        return false;
    const bool ok = direct_detail::WriteBlocks(fd, block, 0, DirectBlocks(bytes, block)) &&
                    (!synced || ::fdatasync(fd) == 0);
    return ::close(fd) == 0 && ok;
}

// The same bytes with `streams` writes in flight: the file is cut into that
// many stretches of whole blocks, each written by a thread of its own.
inline bool DirectWriteParallel(const std::string& path, std::int64_t bytes, const DirectBlock& block, int streams,
                                bool synced = false)
{
    const int fd = block ? direct_detail::OpenForWrite(path) : -1;
    if (fd < 0)
        return false;
    const std::int64_t blocks = DirectBlocks(bytes, block);
    streams = static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(streams, blocks)));
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int s = 0; s < streams; ++s)
        threads.emplace_back([&, s] {
            if (!direct_detail::WriteBlocks(fd, block, blocks * s / streams, blocks * (s + 1) / streams))
                ok = false;
        });
    for (std::thread& t : threads)
        t.join();
    if (synced && ok && ::fdatasync(fd) != 0)
        ok = false;
    return ::close(fd) == 0 && ok;
}

// Reads the whole file with direct I/O, one block a call: the bytes read,
// or -1 when the file does not open for direct I/O or a read fails.
inline std::int64_t DirectRead(const std::string& path, const DirectBlock& block)
{
    const int fd = block ? ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC) : -1;
    if (fd < 0)
        return -1;
    std::int64_t done = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, block.data(), block.size(), done);
        if (n < 0) {
            done = -1;
            break;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    return done;
}

// Reads the start of the file into the whole of `into` (as a reader reads a
// frame into its buffer) in requests of `request` bytes (a multiple of
// 4096) with `streams` of them in flight, each thread reading its own run of
// requests. The bytes read, or -1 when the file does not open for direct
// I/O or a read fails.
inline std::int64_t DirectReadParallel(const std::string& path, const DirectBlock& into, std::size_t request,
                                       int streams)
{
    const int fd = into ? ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC) : -1;
    if (fd < 0)
        return -1;
    const auto size = static_cast<std::int64_t>(into.size()), piece = static_cast<std::int64_t>(request);
    const std::int64_t pieces = (size + piece - 1) / piece;
    streams = static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(streams, pieces)));
    std::atomic<std::int64_t> done{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int s = 0; s < streams; ++s)
        threads.emplace_back([&, s] {
            for (std::int64_t n = pieces * s / streams; ok && n < pieces * (s + 1) / streams; ++n) {
                const std::int64_t at = n * piece;
                const ssize_t got = ::pread(fd, into.data() + at, static_cast<std::size_t>(std::min(piece, size - at)), at);
                if (got < 0)
                    ok = false;
                else
                    done += got;
            }
        });
    for (std::thread& t : threads)
        t.join();
    ::close(fd);
    return ok ? done.load() : -1;
}

// At least `bytes` of memory on huge-page boundaries, asking the system for
// huge pages (a hint: without them the direct requests are only smaller).
class HugePageBuffer {
public:
    explicit HugePageBuffer(std::size_t bytes)
    {
        constexpr std::size_t huge = 2 << 20;
        mMapped = (bytes + huge - 1) / huge * huge + huge;
        mMemory = ::mmap(nullptr, mMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mMemory == MAP_FAILED) {
            mMemory = nullptr;
            return;
        }
        mBuffer = static_cast<char*>(mMemory) + (huge - reinterpret_cast<std::uintptr_t>(mMemory) % huge) % huge;
        ::madvise(mBuffer, mMapped - huge, MADV_HUGEPAGE);
    }
    ~HugePageBuffer()
    {
        if (mMemory)
            ::munmap(mMemory, mMapped);
    }
    HugePageBuffer(const HugePageBuffer&) = delete;
    HugePageBuffer& operator=(const HugePageBuffer&) = delete;
    char* data() const { return mBuffer; }

private:
    void* mMemory = nullptr;
    std::size_t mMapped = 0;
    char* mBuffer = nullptr;
};

// One way of a direct transfer: requests of `request` bytes, `streams` of
// them in flight.
struct DirectWay {
    std::size_t request;
    int streams;
};

// The wall time in seconds of the fastest of the ways, each timed alone
// (transfer(way) returns false when it failed) after prepare(), untimed;
// -1 when one failed.
template <typename Transfer, typename Prepare>
double FastestWay(std::initializer_list<DirectWay> ways, Transfer transfer, Prepare prepare)
{
    using Clock = std::chrono::steady_clock;
    double fastest = -1;
    for (const DirectWay& way : ways) {
        prepare();
        const Clock::time_point start = Clock::now();
        if (!transfer(way))
            return -1;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        fastest = fastest < 0 ? seconds : std::min(fastest, seconds);
    }
    return fastest;
}

template <typename Transfer>
double FastestWay(std::initializer_list<DirectWay> ways, Transfer transfer)
{
    return FastestWay(ways, transfer, [] {});
}

// Reads the whole file with direct I/O in requests of `request` bytes (a
// multiple of 4096), in file order, `streams` of them in flight (each
// stream into a buffer of its own, on huge pages where the system gives
// them: a direct read into physically contiguous memory goes to the disk as
// one large request, not as one per few hundred small pages): the bytes
// read, or -1 when the file does not open for direct I/O or a read fails.
// With `first` >= 0 only the file's first `first` bytes (rounded up to a
// whole request) are read.
inline std::int64_t DirectReadFile(const std::string& path, std::size_t request, int streams,
                                   std::int64_t first = -1)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    const std::int64_t size = first >= 0 ? std::min<std::int64_t>(end, first) : end;
    std::atomic<std::int64_t> next{0}, done{0};
    std::atomic<bool> ok{end >= 0};
    std::vector<std::thread> threads;
    for (int s = 0; s < std::max(1, streams); ++s)
        threads.emplace_back([&] {
            const HugePageBuffer buffer(request);
            if (!buffer.data()) {
                ok = false;
                return;
            }
            for (std::int64_t at; ok && (at = next.fetch_add(static_cast<std::int64_t>(request))) < size;) {
                const ssize_t got = ::pread(fd, buffer.data(), request, at);
                if (got < 0)
                    ok = false;
                else
                    done += got;
            }
        });
    for (std::thread& t : threads)
        t.join();
    ::close(fd);
    return ok ? done.load() : -1;
}

// Creates or truncates path and writes `bytes` (rounded up to whole 4096-
// byte units) with direct I/O in requests of up to `request` bytes (a
// multiple of 4096), in file order, `streams` of them in flight, from memory
// on huge pages as DirectReadFile reads into (synced: the file synced at the
// end): false when the file does not open for direct I/O or a write fails.
// The requests come in turn from `cycled` bytes of memory (at least one
// request's worth for each stream), as a writer that fills several buffers
// writes from each in turn: one buffer written again and again stays in the
// processor's caches and its pages' translations at hand, which made the
// limit 20-30 % faster than a writer of the same bytes from four buffers.
inline bool DirectWriteFile(const std::string& path, std::int64_t bytes, std::size_t request, int streams,
                            bool synced = false, std::size_t cycled = 0)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    streams = std::max(1, streams);
    const std::size_t count =
        std::max<std::size_t>(static_cast<std::size_t>(streams), (cycled + request - 1) / request);
    std::vector<std::unique_ptr<HugePageBuffer>> buffers;
    for (std::size_t k = 0; k < count; ++k) {
        buffers.emplace_back(new HugePageBuffer(request));
        if (!buffers.back()->data()) {
            ::close(fd);
            return false;
        }
        std::memset(buffers.back()->data(), 0x5a, request);
    }
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int s = 0; s < streams; ++s)
        threads.emplace_back([&] {
            const std::int64_t total = (bytes + 4095) / 4096 * 4096;
            for (std::int64_t at; ok && (at = next.fetch_add(static_cast<std::int64_t>(request))) < total;) {
                const std::size_t size = static_cast<std::size_t>(std::min<std::int64_t>(request, total - at));
                const char* from = buffers[static_cast<std::size_t>(at / static_cast<std::int64_t>(request)) % count]->data();
                if (::pwrite(fd, from, size, at) != static_cast<ssize_t>(size))
                    ok = false;
            }
        });
    for (std::thread& t : threads)
        t.join();
    if (synced && ok && ::fdatasync(fd) != 0)
        ok = false;
    return ::close(fd) == 0 && ok;
}

// Creates or truncates path and writes bytes (rounded up to whole blocks)
// through the system's cache, one block a call, closed without a sync
// (synced: with an fsync before the close).
inline bool BufferedWrite(const std::string& path, std::int64_t bytes, const DirectBlock& block, bool synced = false)
{
    const int fd = block ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (fd < 0)
        return false;
    const bool ok = direct_detail::WriteBlocks(fd, block, 0, DirectBlocks(bytes, block)) && (!synced || ::fsync(fd) == 0);
    return ::close(fd) == 0 && ok;
}

// Reads the whole file through the system's cache, one block a call: the
// bytes read, or -1.
inline std::int64_t BufferedRead(const std::string& path, const DirectBlock& block)
{
    const int fd = block ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return -1;
    std::int64_t done = 0;
    for (ssize_t n; (n = ::pread(fd, block.data(), block.size(), done)) != 0; done += n)
        if (n < 0) {
            done = -1;
            break;
        }
    ::close(fd);
    return done;
}

// The limit of a writer that writes through the system's cache: the same
// bytes written with direct I/O and then through the cache (the file
// truncated before each), the seconds of the faster; -1 when a write fails.
// synced: both writes are timed up to the sync of their file (the bytes
// and the file's length on the disk, as a writer that ends durable ends,
// and as a cold row times its writer).
inline double WriteLimitSeconds(const std::string& path, std::int64_t bytes, const DirectBlock& block,
                                bool synced = false)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    if (!DirectWrite(path, bytes, block, synced))
        return -1;
    const Clock::time_point between = Clock::now();
    if (!BufferedWrite(path, bytes, block, synced))
        return -1;
    const Clock::time_point end = Clock::now();
    return std::min(std::chrono::duration<double>(between - start).count(),
                    std::chrono::duration<double>(end - between).count());
}

}  // namespace qembench

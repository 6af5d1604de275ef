// The system's file cache around file benchmarks: how much of a file it
// holds, dropping a file's pages before a cold repetition (written back
// first, as dirty pages are not dropped) and loading them before a warm
// one. ColdStart is what a cold row calls before each timed iteration: the
// timing stops while the pages go, and the case fails when some stay (the
// row would not mean what it says: a file system whose cache cannot be
// dropped, such as tmpfs). SyncFile ends a timed write at the disk.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qembench {

// The share of the file's pages in the cache, by mincore over a mapping of
// the file (which itself brings nothing in); -1 when it cannot be told.
inline double CachedShare(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    double share = -1;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const std::size_t size = static_cast<std::size_t>(st.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
            std::vector<unsigned char> resident((size + page - 1) / page);
            if (::mincore(map, size, resident.data()) == 0) {
                std::size_t in = 0;
                for (unsigned char r : resident)
                    in += r & 1;
                share = static_cast<double>(in) / static_cast<double>(resident.size());
            }
            ::munmap(map, size);
        }
    }
    ::close(fd);
    return share;
}

// Drops the file's pages from the cache (fsync, then POSIX_FADV_DONTNEED);
// false when some stay.
inline bool DropFromCache(const std::string& path)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        ::fsync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
        const double share = CachedShare(path);
        if (share >= 0 && share < 0.001)
            return true;
    }
    return false;
}

// Reads the whole file through the cache (again when the system dropped
// some of it meanwhile); false when not 99% of it stays.
inline bool LoadIntoCache(const std::string& path)
{
    std::vector<char> buffer(1 << 20);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
        if (CachedShare(path) > 0.999)
            return true;
    }
    return CachedShare(path) > 0.99;
}

// Before a timed iteration of a cold row: the file's pages dropped with the
// timing paused; false (the case skipped with the reason) when they stay.
inline bool ColdStart(benchmark::State& state, const std::string& path)
{
    state.PauseTiming();
    const bool dropped = DropFromCache(path);
    state.ResumeTiming();
    if (!dropped)
        state.SkipWithError("the file's pages stay in the cache: no cold figure on this file system");
    return dropped;
}

// Writes the file's bytes to the disk: the end of a timed cold write.
inline bool SyncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace qembench

// Every stored frame of a 50 Mbit/s MPEG-2 OP1a file (1080i, 200 s, about
// 1.25 GB) through the "freemxf" clip (OmekIo::OpenFrame and GetFrame), read
// front to back, each iteration timed from the open to the last frame:
// - ...Ours: the default unbuffered handles, which bypass the system's file
//   cache and read the next edit units ahead by overlapped direct reads;
// - ...Peer: libavformat's packet reads of the same file ("ffmpeg -c copy
//   -f null"), through the system's file cache;
// - ...Limit: a plain sequential direct read (O_DIRECT, 4 MiB at a time,
//   one read in flight, into a buffer on huge pages) of the same bytes,
//   what one reader gets from the disk;
// - ...BufferedOurs / ...BufferedPeer: the buffered handles
//   ("read_buffer_mode=0") against the same peer;
// - StoredColdReadAheadOurs: the handles' read-ahead alone, without the
//   clip, against the same limit.
// Two states of the file cache before every iteration:
// - StoredCold...: the file's pages are dropped from the cache (fsync,
//   then POSIX_FADV_DONTNEED, checked with mincore), so every side reads
//   from the disk; this is the comparison of read speed;
// - StoredWarm...: the whole file is in the cache (read through it, checked
//   with mincore): ffmpeg and the buffered handles copy it from memory,
//   while the default handles still read from the disk by design.
// The counter "cached" is the share of the file's pages that were in the
// cache when the timed read began; "open" is the share of our time spent
// opening the clip; "huge" the share of the limit's buffer on huge pages.
// An iteration whose cache could not be brought to its state fails the
// benchmark (the row would not mean what it says). The file is encoded on
// the first run (about a minute).
// Prints peer/ours and limit/ours.
#include "bench/common/FfmpegDecode.h"
#include "bench/common/PageCache.h"
#include "bench/common/RatioReporter.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "omek/mxfclip/OmekReadAhead.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Made once under a temporary name and renamed when ffmpeg succeeds, so a
// failed encode leaves nothing a later run would take for the fixture. Long
// enough that reading it from the disk takes several hundred milliseconds,
// far more than opening it.
const std::string& Mpeg2File()
{
    static const std::string path = [] {
        const std::string file = "/tmp/qem_bench_freemxf_readahead_mpeg2_200s.mxf";
        if (access(file.c_str(), R_OK) == 0)
            return file;
        const std::string part = file + ".part";
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t 200 -c:v mpeg2video "
                                "-b:v 50M -minrate 50M -maxrate 50M -bufsize 3835k -g 12 -pix_fmt yuv422p "
                                "-flags +ildct+ilme -f mxf " +
                                part;
        if (std::system(cmd.c_str()) != 0 || std::rename(part.c_str(), file.c_str()) != 0) {
            std::remove(part.c_str());
            std::fprintf(stderr, "cannot make %s\n", file.c_str());
            return std::string();
        }
        return file;
    }();
    return path;
}

// A buffer on huge pages where the system gives them (as the clip's
// read-ahead windows): a direct read into 4 KiB pages reaches the disk as
// requests of at most a few hundred pages (about 1 MiB here), which this
// machine's disk serves at about 0.6 of the speed of 4 MiB requests. Touched
// once, so that the pages are there before any read is timed.
struct HugeBuffer {
    explicit HugeBuffer(std::size_t size) : size(size)
    {
        constexpr std::size_t kHuge = 2 << 20;
        void* memory = ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        mapping = static_cast<char*>(memory);
        data = mapping + (kHuge - reinterpret_cast<std::uintptr_t>(mapping) % kHuge) % kHuge;
        ::madvise(data, size, MADV_HUGEPAGE);
        std::memset(data, 0, size);
    }
    ~HugeBuffer()
    {
        if (mapping)
            ::munmap(mapping, size + (2 << 20));
    }
    HugeBuffer(const HugeBuffer&) = delete;
    HugeBuffer& operator=(const HugeBuffer&) = delete;

    // The share of the buffer on huge pages (its mapping's AnonHugePages in
    // /proc/self/smaps); -1 when it cannot be told.
    double HugeShare() const
    {
        std::FILE* f = std::fopen("/proc/self/smaps", "r");
        if (!f)
            return -1;
        char line[512];
        bool inside = false;
        double share = -1;
        while (std::fgets(line, sizeof line, f)) {
            unsigned long from = 0, to = 0;
            unsigned long kib = 0;
            if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2 && std::strchr(line, '-') < std::strchr(line, ' '))
                inside = reinterpret_cast<std::uintptr_t>(data) >= from && reinterpret_cast<std::uintptr_t>(data) < to;
            else if (inside && std::sscanf(line, "AnonHugePages: %lu kB", &kib) == 1) {
                share = std::min(1.0, static_cast<double>(kib) * 1024 / static_cast<double>(size));
                break;
            }
        }
        std::fclose(f);
        return share;
    }

    std::size_t size = 0;
    char* mapping = nullptr;
    char* data = nullptr;
};

enum class Cache { Cold, Warm };

// Runs read once per iteration, the cache brought to its state before each,
// timing only read; read returns the bytes it read, -1 on failure (with
// the state's error set).
template <typename Read>
void Timed(benchmark::State& state, Cache cache, Read read)
{
    const std::string& path = Mpeg2File();
    if (path.empty()) {
        state.SkipWithError("no file");
        return;
    }
    std::int64_t bytes = 0;
    double cached = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        if (!(cache == Cache::Cold ? qembench::DropFromCache(path) : qembench::LoadIntoCache(path))) {
            state.SkipWithError(cache == Cache::Cold ? "the file's pages stay in the cache"
                                                     : "the file does not stay in the cache");
            return;
        }
        cached += qembench::CachedShare(path);
        ++rounds;
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t n = read(path);
        const auto end = std::chrono::steady_clock::now();
        if (n < 0)
            return;
        bytes += n;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(bytes);
    state.counters["cached"] = rounds > 0 ? cached / static_cast<double>(rounds) : 0;
}

void ReadClip(benchmark::State& state, Cache cache, const char* options)
{
    double opening = 0, total = 0;
    std::vector<char> buffer;
    Timed(state, cache, [&](const std::string& path) -> std::int64_t {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<OmekIo> clip(OmekIo::New("freemxf"));
        if (!clip || !clip->OpenSequence(path.c_str(), options, false)) {
            state.SkipWithError("open failed");
            return -1;
        }
        opening += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        clip->mVideo.mBypassCodec = true;
        buffer.resize(static_cast<std::size_t>(clip->mDataSize) + (8 << 20));
        const int frames = static_cast<int>(clip->mVideo.mTotalFrames);
        std::int64_t bytes = 0;
        for (int k = 0; k < frames; ++k) {
            int ho, hs, dof, ds;
            if (!clip->OpenFrame(k) ||
                !clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &dof, &ds)) {
                state.SkipWithError("frame failed");
                return -1;
            }
            bytes += ds;
        }
        clip.reset();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return bytes;
    });
    if (total > 0)
        state.counters["open"] = opening / total;
}

void ReadPeer(benchmark::State& state, Cache cache)
{
    av_log_set_level(AV_LOG_QUIET);
    Timed(state, cache, [&](const std::string& path) -> std::int64_t {
        const std::int64_t read = qembench::ReadStreamZeroPackets(path);
        if (read < 0)
            state.SkipWithError("open failed");
        return read;
    });
}

// The whole file front to back by direct reads of 4 MiB, one at a time, into
// one buffer.
void ReadLimit(benchmark::State& state, Cache cache)
{
    constexpr std::size_t kPiece = 4 << 20;
    HugeBuffer buffer(kPiece);
    if (!buffer.data) {
        state.SkipWithError("no buffer");
        return;
    }
    state.counters["huge"] = buffer.HugeShare();
    Timed(state, cache, [&](const std::string& path) -> std::int64_t {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (fd < 0) {
            state.SkipWithError("no direct reads");
            return -1;
        }
        std::int64_t bytes = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data, kPiece);
            if (n <= 0)
                break;
            bytes += n;
            if (static_cast<std::size_t>(n) < kPiece)
                break;
        }
        ::close(fd);
        return bytes;
    });
}

// The read-ahead alone (windows and KiB a window as the arguments),
// asked for the file front to back in pieces like the clip's (a key of 25
// bytes, then a value of 250000): what is left between the clip and the
// limit is the clip's own work on each frame.
void ReadWindows(benchmark::State& state)
{
    std::vector<char> out(250000);
    Timed(state, Cache::Cold, [&](const std::string& path) -> std::int64_t {
        mxflib::OmekReadAhead windows(path, static_cast<int>(state.range(0)), static_cast<int>(state.range(1) << 10));
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (!windows.IsOpen() || fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0)
                ::close(fd);
            state.SkipWithError("no read-ahead");
            return -1;
        }
        // What the windows do not hold (the first reads, before the windows
        // follow them) the caller reads for itself, as the handles do.
        int own = 0;
        auto read = [&](std::int64_t at, unsigned count) -> std::int64_t {
            const unsigned served = windows.Read(at, out.data(), count);
            if (served > 0)
                return served;
            ++own;
            return ::pread(fd, out.data(), count, at);
        };
        std::int64_t at = 0;
        while (at < st.st_size) {
            const std::int64_t key = read(at, 25);
            const std::int64_t value = key > 0 ? read(at + key, static_cast<unsigned>(out.size())) : -1;
            if (value <= 0 || own > 2) {
                ::close(fd);
                state.SkipWithError("the windows did not follow");
                return -1;
            }
            at += key + value;
        }
        ::close(fd);
        return st.st_size;
    });
}

constexpr const char* kUnbuffered = "count=-1";
constexpr const char* kBuffered = "count=-1,read_buffer_mode=0";

void StoredColdOurs(benchmark::State& state) { ReadClip(state, Cache::Cold, kUnbuffered); }
void StoredColdPeer(benchmark::State& state) { ReadPeer(state, Cache::Cold); }
void StoredColdLimit(benchmark::State& state) { ReadLimit(state, Cache::Cold); }
void StoredColdBufferedOurs(benchmark::State& state) { ReadClip(state, Cache::Cold, kBuffered); }
void StoredColdBufferedPeer(benchmark::State& state) { ReadPeer(state, Cache::Cold); }
void StoredColdReadAheadOurs(benchmark::State& state) { ReadWindows(state); }
void StoredColdReadAheadLimit(benchmark::State& state) { ReadLimit(state, Cache::Cold); }
void StoredWarmOurs(benchmark::State& state) { ReadClip(state, Cache::Warm, kUnbuffered); }
void StoredWarmPeer(benchmark::State& state) { ReadPeer(state, Cache::Warm); }
void StoredWarmBufferedOurs(benchmark::State& state) { ReadClip(state, Cache::Warm, kBuffered); }
void StoredWarmBufferedPeer(benchmark::State& state) { ReadPeer(state, Cache::Warm); }

} // namespace

BENCHMARK(StoredColdOurs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(StoredColdPeer)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(StoredColdLimit)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(StoredColdBufferedOurs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(StoredColdBufferedPeer)->Unit(benchmark::kMillisecond)->UseManualTime();
// The geometry of the clip's handles (OmekFileIo.cpp).
BENCHMARK(StoredColdReadAheadOurs)->Unit(benchmark::kMillisecond)->UseManualTime()->Args({8, 2048});
BENCHMARK(StoredColdReadAheadLimit)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(StoredWarmOurs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(StoredWarmPeer)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(StoredWarmBufferedOurs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(StoredWarmBufferedPeer)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    OmekFormatRegistry::Register(OmekFreeMxfFormat());
    return qembench::RunWithRatios(argc, argv);
}

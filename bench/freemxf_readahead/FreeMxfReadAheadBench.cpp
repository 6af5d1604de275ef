// Every stored frame of a 50 Mbit/s MPEG-2 OP1a file (1080i, 10 s) through
// the "freemxf" clip (OmekIo::OpenFrame and GetFrame), read front to back:
// - StoredOurs: the default unbuffered handles, which bypass the system's
//   file cache and read the next edit units ahead by overlapped direct
//   reads;
// - StoredPeer: libavformat's packet reads of the same file ("ffmpeg -c copy
//   -f null"), through the system's file cache;
// - StoredLimit: a plain sequential direct read (O_DIRECT, 4 MiB at a time)
//   of the same bytes, the most the default handles can reach from the
//   disk;
// - StoredBufferedOurs / StoredBufferedPeer: the buffered handles
//   ("read_buffer_mode=0") against the same peer.
// Prints peer/ours and limit/ours.
#include "bench/common/FfmpegDecode.h"
#include "bench/common/RatioReporter.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxf.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Made once under a temporary name and renamed when ffmpeg succeeds, so a
// failed encode leaves nothing a later run would take for the fixture.
const std::string& Mpeg2File()
{
    static const std::string path = [] {
        const std::string file = "/tmp/qem_bench_freemxf_readahead_mpeg2.mxf";
        if (access(file.c_str(), R_OK) == 0)
            return file;
        const std::string part = file + ".part";
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t 10 -c:v mpeg2video "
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

void ReadClip(benchmark::State& state, const char* options)
{
    const std::string& path = Mpeg2File();
    std::unique_ptr<OmekIo> clip(OmekIo::New("freemxf"));
    if (path.empty() || !clip || !clip->OpenSequence(path.c_str(), options, false)) {
        state.SkipWithError("open failed");
        return;
    }
    clip->mVideo.mBypassCodec = true;
    std::vector<char> buffer(static_cast<std::size_t>(clip->mDataSize) + (8 << 20));
    const int frames = static_cast<int>(clip->mVideo.mTotalFrames);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (int k = 0; k < frames; ++k) {
            int ho, hs, dof, ds;
            if (!clip->OpenFrame(k) ||
                !clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &dof, &ds)) {
                state.SkipWithError("frame failed");
                return;
            }
            bytes += ds;
        }
    }
    state.SetBytesProcessed(bytes);
}

void StoredOurs(benchmark::State& state)
{
    ReadClip(state, "count=-1");
}
void StoredBufferedOurs(benchmark::State& state)
{
    ReadClip(state, "count=-1,read_buffer_mode=0");
}

void ReadPeer(benchmark::State& state)
{
    av_log_set_level(AV_LOG_QUIET);
    const std::string& path = Mpeg2File();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::int64_t read = qembench::ReadStreamZeroPackets(path);
        if (read < 0) {
            state.SkipWithError("open failed");
            return;
        }
        bytes += read;
    }
    state.SetBytesProcessed(bytes);
}

void StoredPeer(benchmark::State& state)
{
    ReadPeer(state);
}
void StoredBufferedPeer(benchmark::State& state)
{
    ReadPeer(state);
}

// The whole file front to back by direct reads of 4 MiB.
void StoredLimit(benchmark::State& state)
{
    const std::string& path = Mpeg2File();
    constexpr std::size_t kPiece = 4 << 20;
    void* memory = nullptr;
    if (path.empty() || posix_memalign(&memory, 4096, kPiece) != 0) {
        state.SkipWithError("no buffer");
        return;
    }
    std::unique_ptr<void, decltype(&std::free)> buffer(memory, &std::free);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECT);
        if (fd < 0) {
            state.SkipWithError("no direct reads");
            return;
        }
        for (;;) {
            const ssize_t n = ::read(fd, buffer.get(), kPiece);
            if (n <= 0)
                break;
            bytes += n;
            if (static_cast<std::size_t>(n) < kPiece)
                break;
        }
        ::close(fd);
    }
    state.SetBytesProcessed(bytes);
}

} // namespace

BENCHMARK(StoredOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(StoredPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(StoredLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(StoredBufferedOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(StoredBufferedPeer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    OmekFormatRegistry::Register(OmekFreeMxfFormat());
    return qembench::RunWithRatios(argc, argv);
}

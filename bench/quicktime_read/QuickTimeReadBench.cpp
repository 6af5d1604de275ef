// Reading every sample of a movie that ffmpeg writes (200 frames of 8-bit
// 4:2:2 720x576 pictures and 24-bit stereo sound at 48 kHz): our native
// reader, frame by frame and one frame's sound at a time, against
// libavformat's mov demuxer reading every packet with av_read_frame.
// Both are timed from the open of the movie, which ffmpeg writes once per
// run before any timing. Prints peer/ours. Our reads bypass the page cache
// (unbuffered I/O, as the reader's format asks), so two rows:
//  - Read (hot): libavformat reads the movie from the page cache, which
//    holds it after the first repetition; ours reads the disk;
//  - ColdRead: before each repetition the movie's pages are dropped
//    (fsync, then POSIX_FADV_DONTNEED, bench/common/PageCache.h), so both
//    read the disk.
// The program also prints limit/ours: the limit is the movie's bytes read
// with direct I/O, the fastest of one 1 MiB request at a time (as dd does),
// eight of 2 MiB and four of 4 MiB in flight into memory on huge pages
// (ours keeps several reads in flight), timed in every iteration.
#include "bench/common/DirectIo.h"
#include "bench/common/PageCache.h"
#include "bench/common/RatioReporter.h"
#include "omek/quicktime/QTNativeReader.h"
#include "omek/quicktime/QTReader.h"
#include "qemcore/Blob.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

using namespace QemQuickTime;

namespace {

constexpr int kFrames = 200;

const std::string& MovieFile()
{
    static const std::string path = [] {
        char name[] = "/tmp/bench_quicktime_read_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        const std::string movie = std::string(name) + ".mov";
        std::remove(name);
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
                                    "sine=r=48000:duration=8 -frames:v " +
                                    std::to_string(kFrames) +
                                    " -pix_fmt uyvy422 -c:v rawvideo -tag:v 2vuy -c:a pcm_s24le -ac 2 '" + movie +
                                    "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg failed\n");
        return movie;
    }();
    return path;
}

void Ours(benchmark::State& state, bool cold)
{
    QemCore::Blob buffer;
    buffer.Request(2 << 20);
    auto* b = reinterpret_cast<std::uint8_t*>(buffer.data);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        if (cold && !qembench::ColdStart(state, MovieFile()))
            return;
        // Timed from the open, as the peer is.
        std::unique_ptr<Reader> reader;
        std::int32_t type = 0;
        if (Reader::CreateReader(&reader, &type, MovieFile().c_str(), "", 30) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        // ffmpeg ends the sound with the last picture: read what the track
        // holds.
        const std::int64_t soundSamples =
            static_cast<Native::Reader*>(reader.get())->GetFileData()->mStbl[2].mStts.mTotalSamples;
        for (int n = 1; n <= kFrames; ++n) {
            std::int32_t filled = 0, offset = 0;
            if (reader->GetSamples(b, &filled, &offset, buffer.allocated, 1, n, 1) != 0) {
                state.SkipWithError("video read failed");
                return;
            }
            bytes += filled;
            const std::int64_t first = std::int64_t(n - 1) * 1920 + 1;
            const std::int32_t count = std::int32_t(std::min<std::int64_t>(1920, soundSamples - first + 1));
            if (count < 1)
                continue;
            const ReturnCode rc = reader->GetSamples(b, &filled, &offset, buffer.allocated, 2, first, count);
            if (rc != 0) {
                std::fprintf(stderr, "sound of frame %d: %d\n", n, rc);
                state.SkipWithError("sound read failed");
                return;
            }
            bytes += filled;
        }
    }
    state.SetBytesProcessed(bytes);
}

void Peer(benchmark::State& state, bool cold)
{
    av_log_set_level(AV_LOG_ERROR);
    std::int64_t bytes = 0;
    AVPacket* packet = av_packet_alloc();
    for (auto _ : state) {
        if (cold && !qembench::ColdStart(state, MovieFile()))
            break;
        AVFormatContext* context = nullptr;
        if (avformat_open_input(&context, MovieFile().c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("open failed");
            break;
        }
        while (av_read_frame(context, packet) >= 0) {
            bytes += packet->size;
            av_packet_unref(packet);
        }
        avformat_close_input(&context);
    }
    av_packet_free(&packet);
    state.SetBytesProcessed(bytes);
}

void ReadLimit(benchmark::State& state)
{
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const double fastest =
            qembench::FastestWay({{1 << 20, 1}, {2 << 20, 8}, {4 << 20, 4}}, [&](const qembench::DirectWay& way) {
                const std::int64_t got = qembench::DirectReadFile(MovieFile(), way.request, way.streams);
                bytes += std::max<std::int64_t>(got, 0);
                return got > 0;
            });
        if (fastest < 0) {
            state.SkipWithError("the direct read failed");
            return;
        }
        state.SetIterationTime(fastest);
    }
    state.SetBytesProcessed(bytes / 3);
}

void ReadOurs(benchmark::State& state) { Ours(state, false); }
void ReadPeer(benchmark::State& state) { Peer(state, false); }
void ColdReadOurs(benchmark::State& state) { Ours(state, true); }
void ColdReadPeer(benchmark::State& state) { Peer(state, true); }

}  // namespace

BENCHMARK(ReadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadLimit)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(ColdReadOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ColdReadPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadLimit)->Name("ColdReadLimit")->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    // The movie is made before any case runs, so that no timed iteration
    // includes ffmpeg's encode.
    if (access(MovieFile().c_str(), R_OK) != 0)
        return 1;
    const int rc = qembench::RunWithRatios(argc, argv);
    std::remove(MovieFile().c_str());
    return rc;
}

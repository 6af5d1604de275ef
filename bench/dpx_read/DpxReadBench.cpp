// 4K 10-bit DPX frames (4096 x 2160, RGB, 35 MB each).
//
// BM_Read: one frame file read through OmekIo (OpenFrame, GetFrame: the
// whole file unbuffered, the header analysed) against a plain direct read
// of the same file in one request (what dd iflag=direct with bs=the file
// rounded to 1 MiB does), and the limit: the fastest of that read and of
// the same bytes read with direct I/O in 4 MiB requests, eight in flight,
// and in 15 MiB requests, three in flight (ours keeps several in flight, so
// one request at a time alone is no limit). Each iteration times all four
// in turn; counters give the rates and the ratios (direct / ours and
// limit / ours: above 1 means ours is faster). The file lies
// in $QEM_BENCH_DIR, else the current folder: a folder on the disk to be
// measured (not a tmpfs). It is deleted at the end.
//
// BM_DecodeOurs / BM_DecodePeer: the frame's pixels to 16-bit RGB(A)
// through OmekIo::ImportImage against libavcodec's DPX decoder (its
// fastest output, planar 10-bit) on the same bytes in memory; the program
// prints peer/ours. Single-thread CPU time. Our side reports an error
// instead of a time while the 10-bit RGB import converter is not built.

#include "omek/image/OmekDpx.h"
#include "omek/io/OmekFormatRegistry.h"
#include "qemcore/Blob.h"

#include "bench/common/DirectIo.h"
#include "bench/common/RatioReporter.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 4096, kHeight = 2160;

std::string BenchFile()
{
    const char* folder = std::getenv("QEM_BENCH_DIR");
    return std::string(folder && *folder ? folder : ".") + "/qem_dpx_read_bench.dpx";
}

struct Cleanup {
    ~Cleanup() { std::remove(BenchFile().c_str()); }
} gCleanup;

// The frame file: our header, then moving-picture-like 10-bit samples
// (gradients with fine noise), made once.
const std::string& FrameBytes()
{
    static const std::string bytes = [] {
        OmekDpx clip;
        std::string file(8192, '\0');
        if (!clip.CreateSequence("frame.dpx", 0, 1, kWidth, kHeight, "pixel=2"))
            return std::string();
        int filled = 0;
        clip.ExportHeader(&file[0], 8192, &filled);
        std::mt19937 random(7);
        file.reserve(8192 + static_cast<std::size_t>(clip.mDataSize));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const unsigned r = (x / 4 + y / 8 + (random() & 15)) & 1023;
                const unsigned g = (x / 3 + (random() & 31)) & 1023;
                const unsigned b = (y / 2 + (random() & 7)) & 1023;
                const std::uint32_t word = r << 22 | g << 12 | b << 2;
                for (int k = 3; k >= 0; --k)
                    file.push_back(static_cast<char>(word >> (8 * k)));
            }
        return file;
    }();
    return bytes;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_Read(benchmark::State& state)
{
    const std::string path = BenchFile();
    const std::string& bytes = FrameBytes();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
            state.SkipWithError("cannot write the frame file");
            return;
        }
        std::fclose(f);
    }
    const std::int64_t block = (static_cast<std::int64_t>(bytes.size()) + (1 << 20) - 1) / (1 << 20) * (1 << 20);
    const qembench::DirectBlock whole(static_cast<std::size_t>(block)), limitBuffer(bytes.size());
    OmekDpx clip;
    if (!clip.OpenSequence(path.c_str(), "", false)) {
        state.SkipWithError("the frame file does not open");
        return;
    }
    QemCore::Blob frame(static_cast<int>(block) + 4096);
    double ours = 0, direct = 0, limit = 0;
    int round = 0;
    for (auto _ : state) {
        // Ours, the one-request read and the two shapes of overlapped reads,
        // in turn from a different first one every round.
        double seconds[4] = {};
        for (int turn = 0; turn < 4; ++turn) {
            const int who = (turn + round) % 4;
            const auto start = std::chrono::steady_clock::now();
            if (who == 0) {
                int ho = 0, hs = 0, d = 0, n = 0;
                if (!clip.OpenFrame(0) || !clip.GetFrame(frame.data, frame.allocated, &ho, &hs, &d, &n) ||
                    n != clip.mDataSize) {
                    state.SkipWithError("GetFrame failed");
                    return;
                }
                clip.CloseFrame();
            } else {
                const std::int64_t got = who == 1   ? qembench::DirectRead(path, whole)
                                         : who == 2 ? qembench::DirectReadParallel(path, limitBuffer, 4 << 20, 8)
                                                    : qembench::DirectReadParallel(path, limitBuffer, 15 << 20, 3);
                if (got < static_cast<std::int64_t>(bytes.size())) {
                    state.SkipWithError("direct read failed (or the folder refuses direct I/O)");
                    return;
                }
            }
            seconds[who] = Seconds(start);
        }
        ++round;
        ours += seconds[0];
        direct += seconds[1];
        limit += std::min({seconds[1], seconds[2], seconds[3]});
        state.SetIterationTime(seconds[0]);
    }
    const double mib = static_cast<double>(state.iterations()) * bytes.size() / (1024.0 * 1024.0);
    state.counters["ours_MiBps"] = mib / ours;
    state.counters["direct_MiBps"] = mib / direct;
    state.counters["limit_MiBps"] = mib / limit;
    state.counters["direct_over_ours"] = direct / ours;
    state.counters["limit_over_ours"] = limit / ours;
}

void BM_DecodeOurs(benchmark::State& state)
{
    const std::string& bytes = FrameBytes();
    OmekDpx clip;
    if (!clip.AnalyzeHeader(bytes.data(), 0, static_cast<int>(bytes.size()), nullptr)) {
        state.SkipWithError("header refused");
        return;
    }
    std::vector<char> out(static_cast<std::size_t>(kWidth) * kHeight * 8);
    if (!clip.ImportImage(out.data(), bytes.data() + 8192, static_cast<int>(bytes.size()) - 8192)) {
        state.SkipWithError("the 10-bit RGB import converter is not available");
        return;
    }
    for (auto _ : state) {
        clip.ImportImage(out.data(), bytes.data() + 8192, static_cast<int>(bytes.size()) - 8192);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_DecodePeer(benchmark::State& state)
{
    const std::string& bytes = FrameBytes();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DPX);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (!context || !packet || !frame || avcodec_open2(context, codec, nullptr) < 0 ||
        av_new_packet(packet, static_cast<int>(bytes.size())) < 0) {
        state.SkipWithError("libavcodec's DPX decoder is not available");
        return;
    }
    std::memcpy(packet->data, bytes.data(), bytes.size());
    for (auto _ : state) {
        if (avcodec_send_packet(context, packet) < 0 || avcodec_receive_frame(context, frame) < 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(frame->data[0]);
        av_frame_unref(frame);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

BENCHMARK(BM_Read)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOurs)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePeer)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    OmekFormatRegistry::Register(OmekDpxFormat());
    return qembench::RunWithRatios(argc, argv);
}

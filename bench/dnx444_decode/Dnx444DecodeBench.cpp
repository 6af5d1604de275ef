// DNx444 decoding (pixel type 185, 1920 x 1080, 10-bit R'G'B' 4:4:4): a run
// of frames ffmpeg coded once per run with its DNxHR 4:4:4 profile.
//  - DecodeOurs: every frame through OmekDnxhd::DecodeImage, delivered as
//    16-bit A R G B pixels (the wrapper's layout).
//  - DecodePeer: the same frames sent to libavcodec's VC-3 decoder directly,
//    each picture received in the decoder's own planar layout, with the
//    same slice threads as the wrapper asks for.
//  - PackedPeer: the same decode, then each picture converted by libswscale
//    (slice threads, the same count) into 16-bit RGBA, the same 8 bytes a
//    pixel the wrapper delivers; PackedOurs is DecodeOurs again, paired
//    with it. The first pair shows the cost of the 8-byte layout (a
//    16.6 MB frame written from the 12.4 MB of planes), the second what
//    another implementation of that layout costs.
// Every program runs interleaved; times are wall times (slice threads).
#include "omek/codec/OmekDnxhd.h"

#include "bench/common/RatioReporter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kWidth = 1920, kHeight = 1080, kFrames = 25, kType = 185;

using Frame = std::vector<std::uint8_t>;

// The coded frames, split by libavformat's raw VC-3 demuxer.
const std::vector<Frame>& Frames()
{
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> result;
        const std::string path = "/tmp/qem_bench_dnx444.dnxhd";
        const std::string command = "ffmpeg -y -v error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames " +
                                    std::to_string(kFrames) +
                                    " -c:v dnxhd -profile:v dnxhr_444 -pix_fmt gbrp10le -f dnxhd " + path;
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg could not write the test file\n");
            return result;
        }
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
            return result;
        AVPacket* packet = av_packet_alloc();
        while (packet && av_read_frame(format, packet) >= 0) {
            result.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
        return result;
    }();
    return frames;
}

// The slice threads the wrapper's decoder is given.
int WrapperThreads()
{
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    return processors < 3 ? 1 : std::min(processors - 1, 15);
}

void DecodeOurs(benchmark::State& state)
{
    const auto& frames = Frames();
    if (frames.size() != static_cast<std::size_t>(kFrames)) {
        state.SkipWithError("the coded frames are missing");
        return;
    }
    OmekDnxhd codec;
    codec.SetDimensions(kWidth, kHeight);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 8);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const Frame& f : frames) {
            int written = 0;
            if (!codec.DecodeImage(kType, out.data(), static_cast<int>(out.size()), written, f.data(),
                                   static_cast<int>(f.size()))) {
                state.SkipWithError("a frame did not decode");
                return;
            }
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations() / total);
}

void PackedOurs(benchmark::State& state) { DecodeOurs(state); }

// The peer's decode; with packed, each picture also converted by libswscale
// into 16-bit RGBA (8 bytes a pixel) with the same threads.
void Peer(benchmark::State& state, bool packed)
{
    const auto& frames = Frames();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DNXHD);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (context) {
        context->thread_count = WrapperThreads();
        context->thread_type = FF_THREAD_SLICE;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    AVFrame* rgba = av_frame_alloc();
    SwsContext* scaler = nullptr;
    if (packed && rgba) {
        rgba->width = kWidth;
        rgba->height = kHeight;
        rgba->format = AV_PIX_FMT_RGBA64LE;
        scaler = av_frame_get_buffer(rgba, 0) < 0 ? nullptr : sws_alloc_context();
        if (scaler) {
            av_opt_set_int(scaler, "srcw", kWidth, 0);
            av_opt_set_int(scaler, "srch", kHeight, 0);
            av_opt_set_int(scaler, "src_format", AV_PIX_FMT_GBRP10, 0);
            av_opt_set_int(scaler, "dstw", kWidth, 0);
            av_opt_set_int(scaler, "dsth", kHeight, 0);
            av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_RGBA64LE, 0);
            av_opt_set_int(scaler, "threads", WrapperThreads(), 0);
            if (sws_init_context(scaler, nullptr, nullptr) < 0) {
                sws_freeContext(scaler);
                scaler = nullptr;
            }
        }
    }
    if (frames.size() != static_cast<std::size_t>(kFrames) || !context || !packet || !picture || !rgba ||
        (packed && !scaler) || avcodec_open2(context, codec, nullptr) < 0) {
        state.SkipWithError("the peer could not start");
    } else {
        double total = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            int decoded = 0;
            for (const Frame& f : frames) {
                packet->data = const_cast<std::uint8_t*>(f.data());
                packet->size = static_cast<int>(f.size());
                if (avcodec_send_packet(context, packet) < 0)
                    break;
                while (avcodec_receive_frame(context, picture) >= 0) {
                    if (!packed || sws_scale_frame(scaler, rgba, picture) >= 0)
                        ++decoded;
                    av_frame_unref(picture);
                }
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(s);
            total += s;
            if (decoded != kFrames) {
                state.SkipWithError("the peer did not decode every frame");
                break;
            }
        }
        if (total > 0)
            state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * state.iterations() / total);
    }
    packet->data = nullptr;
    packet->size = 0;
    sws_freeContext(scaler);
    av_frame_free(&rgba);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

void DecodePeer(benchmark::State& state) { Peer(state, false); }
void PackedPeer(benchmark::State& state) { Peer(state, true); }

BENCHMARK(DecodeOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(DecodePeer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(PackedOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(PackedPeer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) { return qembench::RunWithRatios(argc, argv); }

// Export of a float RGBA frame into the wide stored formats through the
// export work (QemRenderExport, band by band on a render context), against
// libswscale and libavcodec producing the same stored bytes from planar
// float (GBRAPF32), and against the physical limit: the float frame read and
// the stored frame written with nothing computed, in the same bands.
//
// Frames: 1080p float RGBA into
//   v210     (pixel type 43, code 0x0901): RGB to BT.709 studio YCbCr with
//            the 15-tap chroma low-pass (peer: swscale to yuv422p10, then
//            libavcodec's v210 encoder)
//   RGBA64LE (pixel type 6, code 0x100b) (peer: swscale to rgba64le)
//   RGBA64BE (pixel type 7, code 0x110b) (peer: swscale to rgba64be)
// each on 1 and on N threads (N = the processors; swscale gets the same
// count, the v210 encoder has none). After the table the program prints,
// per case, peer/ours (above 1: ours is faster) and limit/ours (our share
// of the limit) over interleaved repetitions; CPU time on one thread,
// wall-clock time on N.

#include "bench/common/RatioReporter.h"
#include "bench/common/RenderLimitWork.h"
#include "render/QemRenderImportExport.h"
#include "render/qemrender.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Format {
    const char* name;
    std::int32_t pixelType;
    int standard;         // external colour standard of the stored frame
    std::size_t rowBytes; // of a 1920-pixel row
    AVPixelFormat av;     // what swscale makes
    bool v210;            // then libavcodec's v210 encoder packs it
};

const int kWidth = 1920, kHeight = 1080;

const Format kFormats[] = {
    {"v210", 43, 6, 5120, AV_PIX_FMT_YUV422P10LE, true},
    {"RGBA64LE", 6, 1, 8 * kWidth, AV_PIX_FMT_RGBA64LE, false},
    {"RGBA64BE", 7, 1, 8 * kWidth, AV_PIX_FMT_RGBA64BE, false},
};

int Processors()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

QemRenderContext* Context(int threads)
{
    static std::map<int, QemRenderContext*> contexts;
    QemRenderContext*& c = contexts[threads];
    if (!c) {
        QemRenderConfig config{threads == 1 ? 0 : threads, 0.0f, 0, nullptr};
        c = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
    }
    return c;
}

// A frame with detail: diagonal ramps with noise, in [0, 1].
std::vector<float> Source()
{
    std::vector<float> src(std::size_t(kWidth) * kHeight * 4);
    std::mt19937 random(1);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c) {
                const float ramp = float((x + 2 * y + 300 * c) % 1024) / 1024.0f;
                src[(std::size_t(y) * kWidth + x) * 4 + c] = ramp * 0.9f + float(random() % 1000) / 10000.0f;
            }
    return src;
}

void Ours(benchmark::State& state, const Format& f, int threads)
{
    const std::vector<float> src = Source();
    std::vector<std::uint8_t> dst(f.rowBytes * kHeight);
    for (auto _ : state) {
        QemRenderExport work(Context(threads), dst.data(), src.data(), kWidth, kHeight, 0, f.pixelType, f.standard,
                             0x2);
        if (work.Execute() != QEMRENDER_OK) {
            state.SkipWithError("export failed");
            return;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(src.size() * 4 + dst.size()));
}

void Peer(benchmark::State& state, const Format& f, int threads)
{
    const std::vector<float> packed = Source();
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", kWidth, 0);
    av_opt_set_int(sws, "srch", kHeight, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_GBRAPF32LE, 0);
    av_opt_set_int(sws, "dstw", kWidth, 0);
    av_opt_set_int(sws, "dsth", kHeight, 0);
    av_opt_set_int(sws, "dst_format", f.av, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(sws, "threads", threads, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        state.SkipWithError("swscale has no such conversion");
        return;
    }
    AVCodecContext* encoder = nullptr;
    if (f.v210) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_V210);
        encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (encoder) {
            encoder->width = kWidth;
            encoder->height = kHeight;
            encoder->pix_fmt = AV_PIX_FMT_YUV422P10;
            encoder->time_base = {1, 25};
            if (avcodec_open2(encoder, codec, nullptr) < 0)
                avcodec_free_context(&encoder);
        }
        if (!encoder) {
            sws_freeContext(sws);
            state.SkipWithError("no v210 encoder");
            return;
        }
    }
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    in->format = AV_PIX_FMT_GBRAPF32LE;
    in->width = kWidth;
    in->height = kHeight;
    av_frame_get_buffer(in, 64);
    // Planes G, B, R, A of the same values.
    const int plane[4] = {2, 0, 1, 3};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c)
                reinterpret_cast<float*>(in->data[plane[c]] + std::size_t(y) * in->linesize[plane[c]])[x] =
                    packed[(std::size_t(y) * kWidth + x) * 4 + c];
    out->format = f.av;
    out->width = kWidth;
    out->height = kHeight;
    av_frame_get_buffer(out, 64);
    for (auto _ : state) {
        if (sws_scale_frame(sws, out, in) < 0) {
            state.SkipWithError("swscale failed");
            break;
        }
        if (encoder) {
            if (avcodec_send_frame(encoder, out) < 0 || avcodec_receive_packet(encoder, packet) < 0) {
                state.SkipWithError("v210 encoder failed");
                break;
            }
            benchmark::DoNotOptimize(packet->data);
            av_packet_unref(packet);
        }
        benchmark::DoNotOptimize(out->data[0]);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(std::size_t(kWidth) * kHeight * 16 +
                                                              f.rowBytes * kHeight));
    av_packet_free(&packet);
    av_frame_free(&in);
    av_frame_free(&out);
    avcodec_free_context(&encoder);
    sws_freeContext(sws);
}

void Limit(benchmark::State& state, const Format& f, int threads)
{
    const std::vector<float> src = Source();
    std::vector<std::uint8_t> dst(f.rowBytes * kHeight);
    for (auto _ : state) {
        qembench::RenderLimitWork work(Context(threads), dst.data(), f.rowBytes, src.data(), std::size_t(kWidth) * 16,
                                       kHeight);
        work.Execute();
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(dst.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Format& f : kFormats)
        for (int threads : {1, Processors()}) {
            const std::string base = std::string(f.name) + "/1080p";
            const std::string tail = "/threads:" + std::to_string(threads);
            for (auto [name, run] : {std::pair{"/Ours", Ours}, {"/Peer", Peer}, {"/Limit", Limit}}) {
                benchmark::internal::Benchmark* b =
                    benchmark::RegisterBenchmark((base + name + tail).c_str(), run, f, threads);
                b->Unit(benchmark::kMillisecond);
                if (threads > 1)
                    b->UseRealTime();
            }
        }
    return qembench::RunWithRatios(argc, argv, true);
}

// Import of packed 10-bit and 12-bit frames into float RGBA through
// qemrender_import_dispatch, band by band on a render context, on 1 and on
// N threads (N = the processors):
//   v210    (0x0901): BT.709 studio YCbCr 4:2:2 to RGB with the 8-tap chroma
//           interpolation, against libavcodec's v210 decoder followed by
//           libswscale from yuv422p10 to planar float (GBRPF32) with the same
//           matrix and thread count;
//   0x0d01  12-bit YCbCr 4:2:2 packed most significant bit first, the same
//           conversion. No outside decoder reads this packing: the peer is
//           libswscale on the same picture unpacked (yuv422p12, 16 bits per
//           sample), which leaves the unpacking out of the peer's time;
//   0x0d07  12-bit RGB of that packing, stored values (flags 0x200); peer
//           libswscale from gbrp12 to GBRPF32, unpacked as above;
// and against the physical limit: the stored frame read and the float frame
// written with nothing computed, in the same bands.
// Frames are 1080p, a moving pattern with noise, packed by libavcodec's v210
// encoder or by the layout's packing rule.
//
// After the table the program prints, per case, peer/ours (above 1: ours is
// faster) and limit/ours (our share of the limit) over interleaved
// repetitions; CPU time on one thread, wall-clock time on N.

#include "bench/common/RatioReporter.h"
#include "bench/common/RenderLimitWork.h"
#include "render/QemRenderImport.h"
#include "render/QemRenderWork.h"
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

constexpr int kWidth = 1920, kHeight = 1080;

enum class Peer { V210, Yuv422p12, Gbrp12 };

struct Format {
    const char* name;
    int code;
    std::uint32_t flags;
    Peer peer;
    int matrixFrom, matrixTo;  // external colour standards
};

const Format kFormats[] = {
    {"v210", 0x0901, 0, Peer::V210, 3, 1},
    {"12bit-422", 0x0d01, 0, Peer::Yuv422p12, 3, 1},
    {"12bit-RGB", 0x0d07, 0x200, Peer::Gbrp12, 1, 1},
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

class ImportWork : public QemRenderWorkByLines {
public:
    ImportWork(QemRenderContext* context, const Format& f, const std::uint8_t* src, float* dst, int pitch,
               const float* matrix)
        : QemRenderWorkByLines(context), mFormat(f), mSrc(src), mDst(dst), mPitch(pitch), mMatrix(matrix)
    {
        Split(kHeight);
    }
    void RenderLines(int first, int end) override
    {
        if (!qemrender_import_dispatch(mSrc, mDst, kWidth, kHeight, first, end, mPitch, mFormat.code, mFormat.flags,
                                       mMatrix))
            SetResult(QEMRENDER_NOT_IMPLEMENTED);
    }

private:
    const Format& mFormat;
    const std::uint8_t* mSrc;
    float* mDst;
    int mPitch;
    const float* mMatrix;
};

// A planar picture with detail: a moving diagonal ramp with noise on every
// sample, at the given bits; chroma planes of half width where subsampled.
AVFrame* Pattern(AVPixelFormat format, int bits, bool subsampled, int frame)
{
    AVFrame* f = av_frame_alloc();
    f->format = format;
    f->width = kWidth;
    f->height = kHeight;
    av_frame_get_buffer(f, 64);
    std::mt19937 random(std::uint32_t(frame + 1));
    const int max = (1 << bits) - 1;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane > 0 && subsampled ? kWidth / 2 : kWidth;
        for (int y = 0; y < kHeight; ++y) {
            auto* line = reinterpret_cast<std::uint16_t*>(f->data[plane] + std::ptrdiff_t(y) * f->linesize[plane]);
            for (int x = 0; x < w; ++x)
                line[x] = std::uint16_t(((x * 3 + y * 2 + frame * 7 + plane * 300) % (max + 1) + random() % 64) & max);
        }
    }
    return f;
}

// The picture as libavcodec's v210 encoder packs it.
std::vector<std::uint8_t> V210(const AVFrame* picture)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_V210);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = kWidth;
    c->height = kHeight;
    c->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    c->time_base = {1, 25};
    std::vector<std::uint8_t> bytes;
    AVPacket* packet = av_packet_alloc();
    if (avcodec_open2(c, codec, nullptr) == 0 && avcodec_send_frame(c, picture) == 0 &&
        avcodec_receive_packet(c, packet) == 0)
        bytes.assign(packet->data, packet->data + packet->size);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    return bytes;
}

// The 0x0d stream of a planar 12-bit picture in a layout: values 2j, 2j + 1
// in three bytes, most significant bit first.
std::vector<std::uint8_t> Pack12(const AVFrame* picture, int layout, int pitch)
{
    std::vector<std::uint8_t> bytes(std::size_t(pitch) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        auto sample = [&](int plane, int x) {
            return reinterpret_cast<const std::uint16_t*>(picture->data[plane] +
                                                          std::ptrdiff_t(y) * picture->linesize[plane])[x];
        };
        std::vector<unsigned> values;
        for (int x = 0; x < kWidth; ++x) {
            if (layout == 1 && x % 2 == 0)  // Cb, Y0, Cr, Y1
                values.insert(values.end(), {sample(1, x / 2), sample(0, x), sample(2, x / 2), sample(0, x + 1)});
            else if (layout == 7)  // R, G, B from the planes G, B, R
                values.insert(values.end(), {sample(2, x), sample(0, x), sample(1, x)});
        }
        std::uint8_t* line = bytes.data() + std::size_t(y) * pitch;
        for (std::size_t k = 0; k + 1 < values.size(); k += 2) {
            const unsigned a = values[k], b = values[k + 1];
            line[3 * k / 2] = std::uint8_t(a >> 4);
            line[3 * k / 2 + 1] = std::uint8_t((a & 0xf) << 4 | b >> 8);
            line[3 * k / 2 + 2] = std::uint8_t(b);
        }
    }
    return bytes;
}

struct Stored {
    std::vector<std::uint8_t> bytes;  // what our import reads
    int pitch = 0;
    AVFrame* planar = nullptr;        // what the peer starts from (v210: the source picture)
};

Stored MakeStored(const Format& f)
{
    Stored s;
    switch (f.peer) {
    case Peer::V210:
        s.planar = Pattern(AV_PIX_FMT_YUV422P10LE, 10, true, 3);
        s.bytes = V210(s.planar);
        s.pitch = kWidth * 8 / 3;
        break;
    case Peer::Yuv422p12:
        s.planar = Pattern(AV_PIX_FMT_YUV422P12LE, 12, true, 3);
        s.pitch = kWidth * 3;
        s.bytes = Pack12(s.planar, 1, s.pitch);
        break;
    case Peer::Gbrp12:
        s.planar = Pattern(AV_PIX_FMT_GBRP12LE, 12, false, 3);
        s.pitch = kWidth * 9 / 2;
        s.bytes = Pack12(s.planar, 7, s.pitch);
        break;
    }
    return s;
}

void Ours(benchmark::State& state, const Format& f, int threads)
{
    Stored s = MakeStored(f);
    if (s.bytes.empty()) {
        state.SkipWithError("no v210 encoder");
        return;
    }
    std::vector<float> dst(std::size_t(kWidth) * kHeight * 4);
    const float* matrix = qemrender_get_colormatrix(f.matrixFrom, f.matrixTo);
    for (auto _ : state) {
        ImportWork work(Context(threads), f, s.bytes.data(), dst.data(), s.pitch, matrix);
        if (work.Execute() != QEMRENDER_OK) {
            state.SkipWithError("import failed");
            break;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    av_frame_free(&s.planar);
}

SwsContext* Scaler(AVPixelFormat from, int threads, bool ycc)
{
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", kWidth, 0);
    av_opt_set_int(sws, "srch", kHeight, 0);
    av_opt_set_int(sws, "src_format", from, 0);
    av_opt_set_int(sws, "dstw", kWidth, 0);
    av_opt_set_int(sws, "dsth", kHeight, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_GBRPF32LE, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(sws, "threads", threads, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        return nullptr;
    }
    if (ycc) {
        // BT.709, studio range in, full range out.
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(sws, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    return sws;
}

void PeerRun(benchmark::State& state, const Format& f, int threads)
{
    Stored s = MakeStored(f);
    AVFrame* out = av_frame_alloc();
    out->format = AV_PIX_FMT_GBRPF32LE;
    out->width = kWidth;
    out->height = kHeight;
    av_frame_get_buffer(out, 64);
    SwsContext* sws = Scaler(AVPixelFormat(s.planar->format), threads, f.peer != Peer::Gbrp12);
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* decoded = av_frame_alloc();
    if (f.peer == Peer::V210) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_V210);
        decoder = avcodec_alloc_context3(codec);
        decoder->width = kWidth;
        decoder->height = kHeight;
        decoder->thread_count = threads;
        decoder->thread_type = FF_THREAD_SLICE;
        if (avcodec_open2(decoder, codec, nullptr) < 0)
            avcodec_free_context(&decoder);
    }
    if (!sws || (f.peer == Peer::V210 && (!decoder || s.bytes.empty()))) {
        state.SkipWithError("no such decoder or conversion");
    } else {
        for (auto _ : state) {
            const AVFrame* in = s.planar;
            if (decoder) {
                packet->data = s.bytes.data();
                packet->size = int(s.bytes.size());
                if (avcodec_send_packet(decoder, packet) < 0 || avcodec_receive_frame(decoder, decoded) < 0) {
                    state.SkipWithError("v210 decoding failed");
                    break;
                }
                in = decoded;
            }
            if (sws_scale_frame(sws, out, in) < 0) {
                state.SkipWithError("swscale failed");
                break;
            }
            if (decoder)
                av_frame_unref(decoded);
            benchmark::DoNotOptimize(out->data[0]);
        }
    }
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
    av_frame_free(&decoded);
    avcodec_free_context(&decoder);
    sws_freeContext(sws);
    av_frame_free(&out);
    av_frame_free(&s.planar);
}

void Limit(benchmark::State& state, const Format& f, int threads)
{
    Stored s = MakeStored(f);
    std::vector<float> dst(std::size_t(kWidth) * kHeight * 4);
    for (auto _ : state) {
        qembench::RenderLimitWork work(Context(threads), dst.data(), std::size_t(kWidth) * 16, s.bytes.data(),
                                       std::size_t(s.pitch), kHeight);
        work.Execute();
        benchmark::DoNotOptimize(dst.data());
    }
    av_frame_free(&s.planar);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const Format& f : kFormats)
        for (int threads : {1, Processors()}) {
            const std::string tail = "/threads:" + std::to_string(threads);
            for (auto [name, run] : {std::pair{"/Ours", Ours}, {"/Peer", PeerRun}, {"/Limit", Limit}}) {
                benchmark::internal::Benchmark* b =
                    benchmark::RegisterBenchmark((std::string(f.name) + name + tail).c_str(), run, f, threads);
                b->Unit(benchmark::kMillisecond);
                if (threads > 1)
                    b->UseRealTime();
            }
        }
    return qembench::RunWithRatios(argc, argv, true);
}

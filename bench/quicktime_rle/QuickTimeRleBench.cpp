// Animation (RLE) coding of 1080p 24-bit frames (a graphic with a moving
// block and a ticking counter area, a key frame every 25): our encoder
// against libavcodec's qtrle encoder on the same frames, and our decoder
// against libavcodec's qtrle decoder on our coded frames, once with the
// picture left in the decoder and once copied into the caller's buffer
// ("DecodeInto"). Prints peer/ours and the coded sizes.
#include "bench/common/RatioReporter.h"
#include "omek/codec/QemQtRle.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Frames are packed at 3 bytes per pixel: 5760 bytes a row, 6,220,800 a frame. The strides and
// buffer sizes below rest on this.
constexpr int kW = 1920, kH = 1080, kFrames = 25;

// Builds the frames on the first call and returns the same ones afterwards, so both sides code
// equal pictures.
const std::vector<std::vector<std::uint8_t>>& Frames()
{
    static const std::vector<std::vector<std::uint8_t>> frames = [] {
        std::vector<std::vector<std::uint8_t>> all;
        for (int n = 0; n < kFrames; ++n) {
            std::vector<std::uint8_t> f(std::size_t(kW) * kH * 3);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    std::uint8_t* p = &f[(std::size_t(y) * kW + x) * 3];
                    // The 300 x 300 block moves 20 pixels right per frame, from x 100 to 399 in
                    // frame 0 to x 580 to 879 in frame 24, and so never reaches the counter area.
                    const bool block = x >= 100 + n * 20 && x < 400 + n * 20 && y >= 300 && y < 600;
                    // In this area the first byte differs by 3 between neighbours and by 17
                    // between frames (modulo 256), so there is neither a run to shorten nor an
                    // unchanged pixel to skip.
                    const bool counter = x >= 1600 && x < 1800 && y >= 900 && y < 1000;
                    // Flat tiles of 240 x 270 that do not depend on n: x = 500, y = 280 gives (2 +
                    // 1) % 4 = 3. They supply the long runs and the unchanged pixels.
                    const int band = (x / 240 + y / 270) % 4;
                    p[0] = block ? 250 : counter ? std::uint8_t((x * 3 + n * 17) & 0xFF) : std::uint8_t(40 * band);
                    p[1] = block ? 20 : counter ? std::uint8_t(y + n) : std::uint8_t(60 + 10 * band);
                    p[2] = block ? 30 : std::uint8_t(90);
                }
            all.push_back(std::move(f));
        }
        return all;
    }();
    return frames;
}

// Coded size of one pass over the frames, left here by the encode cases for main. Zero if a case
// did not run, for example when a filter leaves it out.
std::int64_t gOursBytes = 0, gPeerBytes = 0;

void EncodeOurs(benchmark::State& state)
{
    // A third more than a raw frame, since run-length coding can make a picture without runs
    // larger.
    std::vector<std::uint8_t> out(std::size_t(kW) * kH * 4);
    std::int64_t total = 0;
    for (auto _ : state) {
        // A new encoder per pass, so no pass starts with a picture left from the one before.
        qtrle::Encoder encoder;
        encoder.Init(24, kW, kH, kW * 3);
        // Reset in each iteration, so that the result is the size of one pass and not a sum over
        // all iterations.
        total = 0;
        for (const auto& f : Frames()) {
            std::int32_t filled = 0, tr = 0;
            if (!encoder.Encode(f.data(), int(f.size()), out.data(), int(out.size()), filled, tr, false)) {
                state.SkipWithError("encode failed");
                return;
            }
            total += filled;
        }
    }
    gOursBytes = total;
}

void EncodePeer(benchmark::State& state)
{
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // av_frame_get_buffer sizes its buffer from these three fields, so they come first.
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = kW;
    frame->height = kH;
    av_frame_get_buffer(frame, 0);
    std::int64_t total = 0;
    for (auto _ : state) {
        AVCodecContext* ctx = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_QTRLE));
        ctx->width = kW;
        ctx->height = kH;
        ctx->pix_fmt = AV_PIX_FMT_RGB24;
        ctx->time_base = AVRational{1, 25};
        // Equal to the number of frames, so a pass has one key frame, at its start.
        ctx->gop_size = 25;
        if (avcodec_open2(ctx, nullptr, nullptr) < 0) {
            state.SkipWithError("open failed");
            avcodec_free_context(&ctx);
            // Leaves the loop instead of returning, so that the frame and the packet are still
            // freed below.
            break;
        }
        total = 0;
        int n = 0;
        for (const auto& f : Frames()) {
            // Filling the AVFrame is not timed, because our encoder reads the packed frame
            // directly.
            state.PauseTiming();
            // The encoder may still hold a reference to the previous picture; this gives the frame
            // a buffer of its own before it is overwritten.
            av_frame_make_writable(frame);
            // Copied row by row, as linesize may be padded beyond 5760 bytes.
            for (int y = 0; y < kH; ++y)
                std::memcpy(frame->data[0] + std::size_t(y) * frame->linesize[0], &f[std::size_t(y) * kW * 3],
                            std::size_t(kW) * 3);
            frame->pts = n++;
            state.ResumeTiming();
            avcodec_send_frame(ctx, frame);
            // Takes packets until libavcodec has no more for this frame.
            while (avcodec_receive_packet(ctx, packet) == 0) {
                total += packet->size;
                av_packet_unref(packet);
            }
        }
        avcodec_free_context(&ctx);
    }
    gPeerBytes = total;
    av_frame_free(&frame);
    av_packet_free(&packet);
}

// Codes the frames with the settings of EncodeOurs, as input for both decoders. One encoder runs
// through them all, so the results must be decoded in this order from the first.
std::vector<std::vector<std::uint8_t>> OurCoded()
{
    std::vector<std::vector<std::uint8_t>> coded;
    qtrle::Encoder encoder;
    encoder.Init(24, kW, kH, kW * 3);
    std::vector<std::uint8_t> out(std::size_t(kW) * kH * 4);
    for (const auto& f : Frames()) {
        std::int32_t filled = 0, tr = 0;
        encoder.Encode(f.data(), int(f.size()), out.data(), int(out.size()), filled, tr, false);
        // out is reused for the next frame, so the filled part is copied away.
        coded.emplace_back(out.begin(), out.begin() + filled);
    }
    return coded;
}

// Every coded frame decoded. With into, the picture is copied into the
// caller's buffer (as a clip delivers frames); without, it stays in the
// decoder (ours: Picture(); libavcodec: the AVFrame it hands out).
void DecodeOursWith(benchmark::State& state, bool into)
{
    // Coded before the loop, so the encoder's time is not measured.
    const auto coded = OurCoded();
    std::vector<std::uint8_t> picture(std::size_t(kW) * kH * 3);
    for (auto _ : state) {
        // Each pass starts with a fresh decoder at the key frame; the later frames build on the
        // picture it holds.
        qtrle::Decoder decoder;
        decoder.Init(24, kW, kH);
        for (const auto& c : coded) {
            std::int32_t written = 0;
            const bool ok = into ? decoder.Decode(c.data(), int(c.size()), picture.data(), int(picture.size()), written)
                                 : decoder.Decode(c.data(), int(c.size()));
            if (!ok) {
                state.SkipWithError("decode failed");
                return;
            }
            benchmark::DoNotOptimize(decoder.Picture());
        }
    }
}

void DecodePeerWith(benchmark::State& state, bool into)
{
    const auto coded = OurCoded();
    std::vector<std::uint8_t> picture(std::size_t(kW) * kH * 3);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    for (auto _ : state) {
        AVCodecContext* ctx = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_QTRLE));
        ctx->width = kW;
        ctx->height = kH;
        // The coded data does not tell the decoder its depth. It takes the pixel format from this
        // field while opening, so the field must be set before avcodec_open2.
        ctx->bits_per_coded_sample = 24;
        avcodec_open2(ctx, nullptr, nullptr);
        for (const auto& c : coded) {
            // libavcodec wants padding behind the input, which av_new_packet adds and the coded
            // vectors do not have.
            av_new_packet(packet, int(c.size()));
            std::memcpy(packet->data, c.data(), c.size());
            avcodec_send_packet(ctx, packet);
            // The decoder keeps its own reference to what it still needs, so the packet can be
            // emptied for the next frame.
            av_packet_unref(packet);
            while (avcodec_receive_frame(ctx, frame) == 0) {
                if (into)
                    for (int y = 0; y < kH; ++y)
                        std::memcpy(&picture[std::size_t(y) * kW * 3], frame->data[0] + std::size_t(y) * frame->linesize[0],
                                    std::size_t(kW) * 3);
                benchmark::DoNotOptimize(frame->data[0]);
                av_frame_unref(frame);
            }
        }
        avcodec_free_context(&ctx);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
}

// BENCHMARK registers functions that take only the state, so these four fix the into flag.
void DecodeOurs(benchmark::State& state) { DecodeOursWith(state, false); }
void DecodePeer(benchmark::State& state) { DecodePeerWith(state, false); }
void DecodeIntoOurs(benchmark::State& state) { DecodeOursWith(state, true); }
void DecodeIntoPeer(benchmark::State& state) { DecodePeerWith(state, true); }

}  // namespace

BENCHMARK(EncodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodePeer)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodePeer)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeIntoOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeIntoPeer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const int rc = qembench::RunWithRatios(argc, argv);
    // The guard avoids a division by zero when EncodePeer left no size. The sizes are known only
    // after the cases have run, so this follows RunWithRatios.
    if (gPeerBytes > 0)
        std::printf("coded bytes ours/peer = %.3f (%lld / %lld)\n", double(gOursBytes) / double(gPeerBytes),
                    static_cast<long long>(gOursBytes), static_cast<long long>(gPeerBytes));
    return rc;
}

// The MPEG-2 codec layer against libavcodec used directly, on the same
// 1920 x 1080 interlaced 25 Mbit/s stream of moving pictures with detail:
//  - Decode/Wrapper: mcmpeg::Decoder (SDK layer, UYVY out) per picture;
//    Decode/AvcodecToUyvy: avcodec_send_packet/receive_frame plus the same
//    4:2:0 to UYVY packing through libswscale; Decode/AvcodecOnly: the codec
//    alone (the physical limit of this path).
//  - Encode/Wrapper: mcmpeg::Encoder (UYVY in) per picture;
//    Encode/AvcodecDirect: avcodec_send_frame of ready 4:2:0 planes with the
//    same codec settings.
// Both sides use the same slice threads; the time of a case is the CPU time
// of the whole process (all threads), which stays steady on a shared
// machine. The cases run interleaved (random order, five repetitions unless
// the command line says otherwise); after the table the program prints the
// labelled wrapper/peer time ratios: the median of the ratios of the
// repetitions taken pairwise, with the lowest and the highest.
#include "bench/common/RatioReporter.h"
#include "omek/codec/McMpegDecoder.h"
#include "omek/codec/McMpegEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <ctime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The stream and both encode cases cycle through these 25 different pictures. As 8-bit UYVY, one
// picture takes 1920 x 1080 x 2 = 4,147,200 bytes.
const int kW = 1920, kH = 1080, kFrames = 25;

// Depends on n alone, so every run codes the same pixels. The ramp, the blocks and the colours
// shift at different speeds from picture to picture, which gives the motion search real work.
std::vector<std::uint8_t> Picture(int n)
{
    std::vector<std::uint8_t> p(static_cast<std::size_t>(kW) * kH * 2);
    for (int y = 0; y < kH; ++y) {
        std::uint8_t* line = &p[static_cast<std::size_t>(y) * kW * 2];
        for (int x = 0; x < kW; ++x) {
            // A diagonal ramp that moves six pixels per picture, plus a fixed texture of 3 x 3
            // pixel cells. The sum stays within 40 + 0 + 0 = 40 and 40 + 159 + 15 = 214, so the
            // cast to a byte cannot wrap.
            int luma = 40 + ((x + y + 6 * n) % 160) + (((x / 3) ^ (y / 3)) & 15);
            // Bright 64-pixel blocks, 13 pixels further right in each picture, replace the ramp
            // with values from 189 to 220. Their hard edges cross the moving ramp.
            if (((x - 13 * n) / 64 + y / 64) % 5 == 0)
                luma = 220 - (x & 31);
            line[2 * x + 1] = static_cast<std::uint8_t>(luma);
        }
        // Two neighbouring pixels share one pair of colour samples, so x advances by two. For x =
        // 0 the colour goes to bytes 0 and 2, between the luma of pixels 0 and 1 in bytes 1 and 3.
        // Both values stay within 96 to 159.
        for (int x = 0; x + 1 < kW; x += 2) {
            line[2 * x] = static_cast<std::uint8_t>(96 + ((x + 5 * n) % 64));
            line[2 * x + 2] = static_cast<std::uint8_t>(96 + ((y + 3 * n) % 64));
        }
    }
    return p;
}

const std::vector<std::vector<std::uint8_t>>& Pictures()
{
    // Built on the first call and kept until the program ends, about 104 MB in all. Callers must
    // make that first call outside the timed part, or the drawing would count as codec work.
    static const auto pictures = [] {
        std::vector<std::vector<std::uint8_t>> all;
        for (int n = 0; n < kFrames; ++n)
            all.push_back(Picture(n));
        return all;
    }();
    return pictures;
}

// XDCAM HD 25 Mbit/s 1440 x 1080 would scale; pixel 169 codes 1920 x 1080 4:2:0 long GOP.
VideoEncodeParams Params()
{
    VideoEncodeParams p;
    p.mPixel = 169;
    p.mWidth = kW;
    p.mHeight = kH;
    p.mFrameRate = 25.0;
    return p;
}

// The wrapper's own encoder makes the stream once, and every decode case reads these same units,
// so differences in time come from the decoders and not from the input.
const std::vector<std::vector<std::uint8_t>>& Stream()
{
    static const auto stream = [] {
        std::vector<std::vector<std::uint8_t>> units;
        mcmpeg::Encoder encoder;
        // Each callback copies its bytes into a unit of its own, in the order the encoder delivers
        // them; the decoders are later fed one unit per iteration. The vector is declared before
        // the encoder, so it outlives the callback that refers to it.
        encoder.SetOutputCallback(2, [&units](const std::uint8_t* d, int n) { units.emplace_back(d, d + n); });
        encoder.Open(Params(), false, false, 1);
        std::vector<std::uint8_t> scratch(1 << 20);
        int written = 0;
        for (const auto& p : Pictures())
            encoder.EncodeImage(scratch.data(), static_cast<int>(scratch.size()), &written, p.data(),
                                static_cast<int>(p.size()));
        // Brings out the pictures the encoder still holds back for reordering; without it the
        // stream would lack its last ones.
        encoder.Flush(scratch.data(), static_cast<int>(scratch.size()), &written);
        return units;
    }();
    return stream;
}

// CPU seconds of the whole process (every slice thread included): the work
// a case costs, steady on a machine that other programs share.
double ProcessCpu()
{
    // This clock adds up the time of all threads, so a difference of two readings can exceed the
    // wall time: four threads busy for 10 ms give about 40 ms.
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

int Threads()
{
    // hardware_concurrency may return 0 when the count is unknown, which becomes 1. 8 stays 8, and
    // 32 is cut to 16.
    return static_cast<int>(std::min(16u, std::max(1u, std::thread::hardware_concurrency())));
}

// Seconds per iteration of every repetition, by case.
std::map<std::string, std::vector<double>> gSeconds;

// Called once at the end of a repetition, after its loop. Values are appended, so entry i of a
// case belongs to its repetition i, which the pairing in main relies on. A run without iterations
// adds nothing, which also avoids a division by zero.
void Record(benchmark::State& state, const std::string& name, double seconds)
{
    if (state.iterations() > 0)
        gSeconds[name].push_back(seconds / static_cast<double>(state.iterations()));
    // With manual timing the rate is taken over the reported times, so this is iterations per
    // second of process CPU time, not of wall time.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void DecodeWrapper(benchmark::State& state)
{
    // Fetched before the loop, so that the encoding of the stream on first use stays out of the
    // measured time.
    const auto& units = Stream();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kW) * kH * 2);
    mcmpeg::Decoder decoder;
    decoder.Open(0, kW, kH);
    std::size_t next = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = ProcessCpu();
        // At the end of the stream the decoder is drained with empty input until it gives no more
        // pictures, then reopened to start again at unit 0. This cost falls into the iteration
        // that wraps round.
        if (next == units.size()) {
            int w = 0;
            while (decoder.DecodeImage(out.data(), static_cast<int>(out.size()), &w, nullptr, 0)) {
            }
            decoder.Reopen();
            next = 0;
        }
        int written = 0;
        decoder.DecodeImage(out.data(), static_cast<int>(out.size()), &written, units[next].data(),
                            static_cast<int>(units[next].size()));
        ++next;
        {
            const double spent = ProcessCpu() - start;
            // The sum is kept beside SetIterationTime because Record needs the total of the whole
            // repetition.
            seconds += spent;
            state.SetIterationTime(spent);
        }
        benchmark::DoNotOptimize(out.data());
    }
    Record(state, "decode_wrapper", seconds);
}

void DecodeAvcodec(benchmark::State& state, bool pack)
{
    const auto& units = Stream();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // Threading must be set before avcodec_open2, which reads it. Slice threads share the work
    // within one picture, whereas frame threads would add a delay of several pictures.
    c->thread_type = FF_THREAD_SLICE;
    c->thread_count = Threads();
    avcodec_open2(c, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kW) * kH * 2);
    std::size_t next = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = ProcessCpu();
        if (next == units.size()) {
            // Drops the pictures and references left from the previous pass, so unit 0 is decoded
            // as the start of a stream.
            avcodec_flush_buffers(c);
            next = 0;
        }
        // The decoder may read past the end of its input and needs padding there. av_new_packet
        // allocates it; the vectors have none, hence the copy. The codec keeps a reference of its
        // own, so the packet can be released right after sending.
        av_new_packet(packet, static_cast<int>(units[next].size()));
        std::memcpy(packet->data, units[next].data(), units[next].size());
        avcodec_send_packet(c, packet);
        av_packet_unref(packet);
        ++next;
        // One packet may give no picture yet, because B pictures are reordered, so the loop takes
        // whatever is ready and stops at the first non-zero result.
        while (avcodec_receive_frame(c, frame) == 0) {
            if (pack) {
                // The context is created for the first picture and reused while size and format
                // stay the same, so its setup is not paid for every picture.
                sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                           kW, kH, AV_PIX_FMT_UYVY422, SWS_POINT, nullptr, nullptr, nullptr);
                std::uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
                int pitches[4] = {kW * 2, 0, 0, 0};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, pitches);
            }
            av_frame_unref(frame);
        }
        {
            const double spent = ProcessCpu() - start;
            seconds += spent;
            state.SetIterationTime(spent);
        }
    }
    Record(state, pack ? "decode_avcodec_uyvy" : "decode_avcodec", seconds);
    // Without packing no context was ever made; sws_freeContext accepts null.
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
}

void EncodeWrapper(benchmark::State& state)
{
    mcmpeg::Encoder encoder;
    std::size_t bytes = 0;
    encoder.SetOutputCallback(2, [&bytes](const std::uint8_t*, int n) { bytes += static_cast<std::size_t>(n); });
    encoder.Open(Params(), false, false, 1);
    std::vector<std::uint8_t> scratch(1 << 20);
    std::size_t next = 0;
    double seconds = 0;
    for (auto _ : state) {
        // The picture is chosen before the clock starts, so the first call's drawing of all 25 is
        // not timed. Iteration 25 takes picture 0 again.
        const auto& p = Pictures()[next++ % Pictures().size()];
        const auto start = ProcessCpu();
        int written = 0;
        encoder.EncodeImage(scratch.data(), static_cast<int>(scratch.size()), &written, p.data(),
                            static_cast<int>(p.size()));
        {
            const double spent = ProcessCpu() - start;
            seconds += spent;
            state.SetIterationTime(spent);
        }
    }
    Record(state, "encode_wrapper", seconds);
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The same settings as the layer gives pixel type 169: MP@HL 4:2:0, N 18,
// M 3, 40 Mbit/s constant rate, closed GOPs, interlaced top field first,
// linear quantiser scale, zig-zag scan.
void EncodeAvcodec(benchmark::State& state)
{
    // Opened only to read the settings the layer derives from Params; it encodes nothing. s refers
    // into probe, so probe must live as long as s is used.
    mcmpeg::Encoder probe;
    probe.Open(Params(), false, false, 1);
    const mpeg_v_settings& s = probe.Settings();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = kW;
    c->height = kH;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 25};
    c->gop_size = s.N;
    // M is the distance between reference pictures, so M = 3 leaves two B pictures between them.
    c->max_b_frames = s.M - 1;
    c->bit_rate = static_cast<std::int64_t>(s.bit_rate);
    // Equal upper and lower limits make the rate constant. The buffer below holds two pictures'
    // worth of bits: at 40 Mbit/s and 25 pictures a second, 2 x 40,000,000 / 25 = 3,200,000 bits,
    // of which three quarters, 2,400,000, count as filled at the start.
    c->rc_max_rate = c->bit_rate;
    c->rc_min_rate = c->bit_rate;
    c->rc_buffer_size = static_cast<int>(2 * s.bit_rate / 25);
    c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME | AV_CODEC_FLAG_CLOSED_GOP;
    c->mb_decision = FF_MB_DECISION_BITS;
    c->me_range = 16 + 8 * s.motion_search_quality;
    c->dia_size = 1 + s.motion_search_quality / 4;
    c->thread_type = FF_THREAD_SLICE;
    c->thread_count = std::min(Threads(), 8);
    av_opt_set_int(c, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
    c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        state.SkipWithError("encoder did not open");
        return;
    }
    std::vector<AVFrame*> frames;
    // The conversion to 4:2:0 is done here, ahead of the loop, so this case times the codec alone,
    // while the wrapper case includes its handling of UYVY.
    for (const auto& p : Pictures()) {
        AVFrame* f = av_frame_alloc();
        f->format = AV_PIX_FMT_YUV420P;
        f->width = kW;
        f->height = kH;
        av_frame_get_buffer(f, 0);
        SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_UYVY422, kW, kH, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr,
                                         nullptr, nullptr);
        const std::uint8_t* in[4] = {p.data(), nullptr, nullptr, nullptr};
        int pitch[4] = {kW * 2, 0, 0, 0};
        sws_scale(sws, in, pitch, 0, kH, f->data, f->linesize);
        sws_freeContext(sws);
        frames.push_back(f);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* send = av_frame_alloc();
    std::int64_t pts = 0;
    double seconds = 0;
    for (auto _ : state) {
        // A new reference shares the planes without copying them. The encoder can hold on to a
        // picture for reordering while the time stamp and field flags are set on send, leaving the
        // stored frames unchanged.
        av_frame_ref(send, frames[static_cast<std::size_t>(pts) % frames.size()]);
        // Time stamps must keep rising although the pictures repeat: the 26th iteration sends
        // frame 0 again with pts 25, in units of 1/25 second.
        send->pts = pts++;
        send->interlaced_frame = 1;
        send->top_field_first = 1;
        const auto start = ProcessCpu();
        avcodec_send_frame(c, send);
        while (avcodec_receive_packet(c, packet) == 0)
            av_packet_unref(packet);
        {
            const double spent = ProcessCpu() - start;
            seconds += spent;
            state.SetIterationTime(spent);
        }
        av_frame_unref(send);
    }
    Record(state, "encode_avcodec", seconds);
    for (AVFrame*& f : frames)
        av_frame_free(&f);
    av_frame_free(&send);
    av_packet_free(&packet);
    avcodec_free_context(&c);
}

// Fixed iteration counts give every repetition the same work, so repetitions can be compared in
// pairs. The 150 encode iterations are six passes over the 25 pictures.
BENCHMARK(DecodeWrapper)->Name("Decode/Wrapper")->UseManualTime()->Iterations(500);
BENCHMARK_CAPTURE(DecodeAvcodec, uyvy, true)->Name("Decode/AvcodecToUyvy")->UseManualTime()->Iterations(500);
BENCHMARK_CAPTURE(DecodeAvcodec, plain, false)->Name("Decode/AvcodecOnly")->UseManualTime()->Iterations(500);
BENCHMARK(EncodeWrapper)->Name("Encode/Wrapper")->UseManualTime()->Iterations(150);
BENCHMARK(EncodeAvcodec)->Name("Encode/AvcodecDirect")->UseManualTime()->Iterations(150);

}  // namespace

int main(int argc, char** argv)
{
    if (!qembench::InitializeInterleaved(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The median of the pairwise ratios (repetition i of ours against
    // repetition i of the peer) and their range.
    auto ratio = [](const char* ours, const char* peer, const char* what) {
        // A case that was filtered out or failed to open has no entry, and its ratio is left out.
        // The check comes first because operator[] would insert an empty entry.
        if (!gSeconds.count(ours) || !gSeconds.count(peer))
            return;
        const auto& a = gSeconds[ours];
        const auto& b = gSeconds[peer];
        std::vector<double> ratios;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (b[i] > 0)
                ratios.push_back(a[i] / b[i]);
        if (ratios.empty())
            return;
        std::sort(ratios.begin(), ratios.end());
        const std::size_t n = ratios.size();
        // With five ratios the third in sorted order is the median; with four it is the mean of
        // the second and third.
        const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
        std::printf("%s: %.3f (%.3f-%.3f, median of %zu interleaved repetitions, process CPU time; below 1: ours is "
                    "faster)\n",
                    what, median, ratios.front(), ratios.back(), n);
    };
    ratio("decode_wrapper", "decode_avcodec_uyvy", "decode time, wrapper / libavcodec + UYVY packing");
    ratio("decode_wrapper", "decode_avcodec", "decode time, wrapper / libavcodec alone");
    ratio("encode_wrapper", "encode_avcodec", "encode time, wrapper (UYVY in) / avcodec_send_frame (planes in)");
    benchmark::Shutdown();
    return 0;
}

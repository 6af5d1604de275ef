// Decoding an H.264 MP4 that ffmpeg writes (150 frames of 1280x720 with
// B-frames) frame by frame through the SDK reader, which delivers 8-bit
// UYVY, against libavcodec decoding the same packets single-threaded and
// converting each picture to UYVY with libswscale. Prints peer/ours (CPU
// time): the reader's overhead over the bare decode.
#include "bench/common/RatioReporter.h"
#include "omek/quicktime/QTReader.h"
#include "qemcore/Blob.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace QemQuickTime;

namespace {

// Sets the length of the encoded movie, the reader's loop bound and the item count of both
// benchmarks, so the three stay in step.
constexpr int kFrames = 150;

// The encode runs once, on the first call; both benchmarks call this before their timed loops, so
// its cost is never measured. Later calls, including the one in main that deletes the movie, get
// the same path.
const std::string& MovieFile()
{
    static const std::string path = [] {
        char name[] = "/tmp/bench_quicktime_sdk_decode_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        const std::string movie = std::string(name) + ".mp4";
        std::remove(name);
        // At most 50 frames lie between keyframes, so 150 frames hold at least three groups; with
        // B-frames, packets are stored in decode order, not display order.
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " +
                                    std::to_string(kFrames) +
                                    " -c:v libx264 -bf 2 -g 50 -pix_fmt yuv420p '" + movie + "'";
        // A failed encode is only printed: the path is still returned, and the benchmarks meet the
        // problem when they open it.
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg failed\n");
        return movie;
    }();
    return path;
}

// One reader serves all iterations, so each pass after the first begins by going back from frame
// 150 to frame 1.
void DecodeOurs(benchmark::State& state)
{
    std::unique_ptr<Reader> reader;
    std::int32_t type = 0;
    if (Reader::CreateReader(&reader, &type, MovieFile().c_str(), "", 2) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    QemCore::Blob buffer;
    // A UYVY picture takes 1280 * 720 * 2 = 1,843,200 bytes, which fits in these 4,194,304.
    buffer.Request(4 << 20);
    auto* b = reinterpret_cast<std::uint8_t*>(buffer.data);
    for (auto _ : state) {
        for (int n = 1; n <= kFrames; ++n) {
            std::int32_t filled = 0, offset = 0;
            if (reader->GetSamples(b, &filled, &offset, buffer.allocated, 1, n, 1) != 0) {
                state.SkipWithError("read failed");
                return;
            }
            benchmark::DoNotOptimize(b[offset]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void DecodePeer(benchmark::State& state)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, MovieFile().c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        state.SkipWithError("open failed");
        return;
    }
    // Demuxing ends before timing starts. Each clone holds its own reference to the data, so
    // unreferencing the packet for the next read leaves it intact.
    std::vector<AVPacket*> packets;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == 0)
            packets.push_back(av_packet_clone(packet));
        av_packet_unref(packet);
    }
    // Points into the format context, which therefore stays open until the loop is over.
    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    AVFrame* frame = av_frame_alloc();
    std::vector<std::uint8_t> picture(std::size_t(parameters->width) * parameters->height * 2);
    SwsContext* scaler = nullptr;
    for (auto _ : state) {
        // Once drained by the null packet below, a decoder takes no more input unless flushed, so
        // each iteration opens a new one.
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, parameters);
        context->thread_count = 1;
        avcodec_open2(context, codec, nullptr);
        // One packet may yield no picture or several, because B-frames are reordered; the loop
        // stops when the decoder needs more input or has ended.
        auto drain = [&] {
            while (avcodec_receive_frame(context, frame) == 0) {
                // Rebuilt only if size or format changes, so one scaler lasts across iterations.
                scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                              frame->width, frame->height, AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr,
                                              nullptr, nullptr);
                std::uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
                int pitches[4] = {frame->width * 2, 0, 0, 0};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
                benchmark::DoNotOptimize(picture[0]);
                av_frame_unref(frame);
            }
        };
        for (AVPacket* p : packets) {
            avcodec_send_packet(context, p);
            drain();
        }
        // The null packet releases the pictures still held for reordering; without it the last
        // ones would go uncounted in the work.
        avcodec_send_packet(context, nullptr);
        drain();
        avcodec_free_context(&context);
    }
    sws_freeContext(scaler);
    av_frame_free(&frame);
    for (AVPacket* p : packets)
        av_packet_free(&p);
    av_packet_free(&packet);
    avformat_close_input(&format);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

}  // namespace

BENCHMARK(DecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodePeer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const int rc = qembench::RunWithRatios(argc, argv, true);
    std::remove(MovieFile().c_str());
    return rc;
}

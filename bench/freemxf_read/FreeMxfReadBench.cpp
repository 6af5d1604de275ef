// Frames of MXF files through the "freemxf" clip (OmekIo::OpenFrame and
// GetFrame) against libavformat and libavcodec on the same files:
// - Stored: every frame of a 50 Mbit/s MPEG-2 OP1a file (1080i, 10 s) as
//   stored, against the packet reads of "ffmpeg -c copy -f null"; once
//   through the default unbuffered handles (which bypass the system's file
//   cache) and once through the buffered ones ("read_buffer_mode=0").
// - H264: every frame of a long-GOP H.264 file (1080p, 10 s) decoded into
//   8-bit 4:2:2, against libavcodec's decode of the same packets converted
//   to the same layout (as "ffmpeg -benchmark -pix_fmt uyvy422 -f null").
// Prints peer/ours.
#include "bench/common/RatioReporter.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "omek/mxfclip/OmekFreeMxf.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string MakeFile(const std::string& path, const std::string& args)
{
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t 10 " + args + " " + path;
    if (access(path.c_str(), R_OK) != 0 && std::system(cmd.c_str()) != 0)
        return std::string();
    return path;
}

const std::string& Mpeg2File()
{
    static const std::string path = MakeFile("/tmp/qem_bench_freemxf_mpeg2.mxf",
                                             "-c:v mpeg2video -b:v 50M -minrate 50M -maxrate 50M -bufsize 3835k "
                                             "-g 12 -pix_fmt yuv422p -flags +ildct+ilme -f mxf");
    return path;
}

const std::string& H264File()
{
    static const std::string path = MakeFile("/tmp/qem_bench_freemxf_h264.mxf",
                                             "-c:v libx264 -profile:v baseline -g 25 -bf 0 -b:v 20M -pix_fmt yuv420p "
                                             "-f mxf");
    return path;
}

// Every frame of the clip; stored or decoded.
void ReadClip(benchmark::State& state, const std::string& path, bool stored, const char* options = "count=-1")
{
    std::unique_ptr<OmekIo> clip(OmekIo::New("freemxf"));
    if (path.empty() || !clip || !clip->OpenSequence(path.c_str(), options, false)) {
        state.SkipWithError("open failed");
        return;
    }
    clip->mVideo.mBypassCodec = stored;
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

// Every picture packet; decoded into UYVY with decode.
void ReadPeer(benchmark::State& state, const std::string& path, bool decode)
{
    av_log_set_level(AV_LOG_QUIET);
    std::int64_t bytes = 0;
    std::vector<std::uint8_t> picture(1920 * 1080 * 2);
    for (auto _ : state) {
        AVFormatContext* ctx = nullptr;
        if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(ctx, nullptr) < 0) {
            state.SkipWithError("open failed");
            return;
        }
        AVCodecContext* codec = nullptr;
        SwsContext* sws = nullptr;
        AVFrame* frame = av_frame_alloc();
        if (decode) {
            const AVCodec* h264 = avcodec_find_decoder(ctx->streams[0]->codecpar->codec_id);
            codec = avcodec_alloc_context3(h264);
            avcodec_parameters_to_context(codec, ctx->streams[0]->codecpar);
            codec->thread_count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency() - 1));
            codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
            avcodec_open2(codec, h264, nullptr);
        }
        AVPacket* packet = av_packet_alloc();
        auto drain = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) {
                sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                           frame->width, frame->height, AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr,
                                           nullptr, nullptr);
                std::uint8_t* planes[1] = { picture.data() };
                int pitches[1] = { frame->width * 2 };
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, pitches);
                bytes += frame->width * 2 * frame->height;
            }
        };
        while (av_read_frame(ctx, packet) >= 0) {
            if (packet->stream_index == 0) {
                if (decode) {
                    avcodec_send_packet(codec, packet);
                    drain();
                } else {
                    bytes += packet->size;
                }
            }
            av_packet_unref(packet);
        }
        if (decode) {
            avcodec_send_packet(codec, nullptr);
            drain();
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(sws);
        avcodec_free_context(&codec);
        avformat_close_input(&ctx);
    }
    state.SetBytesProcessed(bytes);
}

void StoredOurs(benchmark::State& state) { ReadClip(state, Mpeg2File(), true); }
void StoredPeer(benchmark::State& state) { ReadPeer(state, Mpeg2File(), false); }
// The same through the buffered file handles (the system's file cache).
void StoredBufferedOurs(benchmark::State& state) { ReadClip(state, Mpeg2File(), true, "count=-1,read_buffer_mode=0"); }
void StoredBufferedPeer(benchmark::State& state) { ReadPeer(state, Mpeg2File(), false); }
void H264Ours(benchmark::State& state) { ReadClip(state, H264File(), false); }
void H264Peer(benchmark::State& state) { ReadPeer(state, H264File(), true); }

BENCHMARK(StoredOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(StoredPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(StoredBufferedOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(StoredBufferedPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(H264Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(H264Peer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    OmekFormatRegistry::Register(OmekFreeMxfFormat());
    return qembench::RunWithRatios(argc, argv);
}

// Frames of MXF files through the "freemxf" clip (OmekIo::OpenFrame and
// GetFrame) against libavformat and libavcodec on the same files:
// - Stored: every frame of a 50 Mbit/s MPEG-2 OP1a file (1080i, 10 s) as
//   stored, against the packet reads of "ffmpeg -c copy -f null"; once
//   through the default unbuffered handles (which bypass the system's file
//   cache) and once through the buffered ones ("read_buffer_mode=0").
//   The file (60 MB) stays in the cache between the runs, so ffmpeg and the
//   buffered handles read it from memory and the unbuffered ones from the
//   disk: a warm-cache row. bench/freemxf_readahead compares the same reads
//   from the disk, the cache emptied before each side.
// - H264: every frame of a long-GOP H.264 file (1080p, 10 s) decoded into
//   8-bit 4:2:2, against libavcodec's decode of the same packets converted
//   to the same layout (as "ffmpeg -benchmark -pix_fmt uyvy422 -f null").
// - DNxHD (1080p, 36 Mbit/s), DV (576i) and D-10 (608 lines, 50 Mbit/s),
//   10 s each: every frame decoded into 8-bit 4:2:2, against libavcodec's
//   decode converted to the same layout; D-10 also through the buffered
//   handles.
// - Pcm: all sound of a file with 8 tracks of 24-bit PCM (10 s) loaded in
//   edit units of 1920 sample frames as 32-bit samples, against
//   libavcodec's decode of every sound packet ("ffmpeg -map 0:a -f null");
//   once through the unbuffered and once through the buffered handles.
// The rows above are hot: the files stay in the page cache between
// repetitions, so the peer (and the buffered handles) read them from
// memory while the default unbuffered handles read the disk. The Cold rows
// (stored, D-10, DNxHD) drop the file's pages before each repetition
// (fsync, then POSIX_FADV_DONTNEED, bench/common/PageCache.h), so both
// sides read the disk.
// Both sides are timed from the open of the file to its last frame or
// sound packet, and each peer decode runs on as many threads of the same
// kind as ours: slice threads, since ours decodes one picture a call (a
// clip's frame can be asked for in any order), D-10 on as many as our
// MPEG-2 decoder (one per eight macroblock rows, 4 at 608 lines), H.264 on
// our low-delay decoder's (the processors but one, at most 10, of which
// the codec takes at most 8), DNxHD on our codec's (the processors but one,
// at most 15) and DV on one. The files are made once, before any timing.
// Prints peer/ours.
#include "bench/common/PageCache.h"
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The file is made once under a temporary name and renamed when ffmpeg
// succeeds, so a failed or cut-short encode leaves nothing that a later run
// would take for the fixture.
std::string MakeFile(const std::string& path, const std::string& args)
{
    if (access(path.c_str(), R_OK) == 0)
        return path;
    const std::string part = path + ".part";
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t 10 " + args + " " + part;
    if (std::system(cmd.c_str()) != 0 || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        std::fprintf(stderr, "cannot make %s\n", path.c_str());
        return std::string();
    }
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

const std::string& DnxhdFile()
{
    static const std::string path =
        MakeFile("/tmp/qem_bench_freemxf_dnxhd.mxf", "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -f mxf");
    return path;
}

const std::string& DvFile()
{
    static const std::string path =
        MakeFile("/tmp/qem_bench_freemxf_dv.mxf", "-vf scale=720:576 -c:v dvvideo -pix_fmt yuv420p -f mxf");
    return path;
}

// A constant-rate 50 Mbit/s IMX stream: intra only, 4:2:2 profile, 608
// lines top field first, the rate control of an IMX encode (quantiser 1 to
// 3, the whole VBV buffer used, no lower rate), every frame padded to the
// same coded size by the D-10 muxer.
const std::string& D10File()
{
    static const std::string path = MakeFile(
        "/tmp/qem_bench_freemxf_imx50.mxf",
        "-vf scale=720:608,setfield=tff -c:v mpeg2video -g 1 -bf 0 -flags +ildct+ilme+low_delay -pix_fmt yuv422p "
        "-intra_vlc 1 -non_linear_quant 1 -dc 10 -qmin 1 -qmax 3 -lmin QP2LAMBDA -rc_max_vbv_use 1 "
        "-rc_min_vbv_use 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 "
        "-rc_buf_aggressivity 0.25 -ps 1 -top 1 -f mxf_d10");
    return path;
}

const std::string& PcmFile()
{
    static const std::string path = [] {
        const std::string file = "/tmp/qem_bench_freemxf_pcm8.mxf";
        const std::string cmd =
            "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=r=48000:f=440 -t 10 "
            "-map 0:v -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a -c:v mpeg2video "
            "-c:a pcm_s24le -f mxf " + file;
        if (access(file.c_str(), R_OK) != 0 && std::system(cmd.c_str()) != 0)
            return std::string();
        return file;
    }();
    return path;
}

// Every frame of the clip; stored or decoded.
void ReadClip(benchmark::State& state, const std::string& path, bool stored, const char* options = "count=-1",
              bool cold = false)
{
    std::vector<char> buffer;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        if (cold && !qembench::ColdStart(state, path))
            return;
        std::unique_ptr<OmekIo> clip(OmekIo::New("freemxf"));
        if (path.empty() || !clip || !clip->OpenSequence(path.c_str(), options, false)) {
            state.SkipWithError("open failed");
            return;
        }
        clip->mVideo.mBypassCodec = stored;
        if (buffer.size() < static_cast<std::size_t>(clip->mDataSize) + (8 << 20))
            buffer.resize(static_cast<std::size_t>(clip->mDataSize) + (8 << 20));
        const int frames = static_cast<int>(clip->mVideo.mTotalFrames);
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

int Processors()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The threads of our decoders for each kind of picture.
int D10Threads()
{
    const int rows = (608 + 15) / 16;
    return std::max(1, std::min({16, Processors(), rows / 8}));
}
int H264Threads() { return std::min(8, Processors() <= 10 ? std::max(1, Processors() - 1) : 10); }
int DnxhdThreads() { return Processors() < 3 ? 1 : Processors() > 16 ? 15 : Processors() - 1; }

// Every picture packet; decoded into UYVY on threads slice threads with
// decode.
void ReadPeer(benchmark::State& state, const std::string& path, bool decode, int threads = 1, bool cold = false)
{
    av_log_set_level(AV_LOG_QUIET);
    std::int64_t bytes = 0;
    std::vector<std::uint8_t> picture(1920 * 1080 * 2);
    for (auto _ : state) {
        if (cold && !qembench::ColdStart(state, path))
            return;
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
            codec->thread_count = threads;
            codec->thread_type = FF_THREAD_SLICE;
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

// All sound of the clip in edit units of 1920 sample frames.
void LoadSound(benchmark::State& state, const std::string& path, const char* options = "audio=1,count=-1")
{
    std::vector<char> buffer;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        std::unique_ptr<OmekIo> clip(OmekIo::New("freemxf"));
        if (path.empty() || !clip || !clip->OpenSequence(path.c_str(), options, false)) {
            state.SkipWithError("open failed");
            return;
        }
        const int channels = clip->mAudio.mChannels;
        const std::int64_t total = clip->mAudio.mTotalFrames;
        buffer.resize(static_cast<std::size_t>(1920) * channels * 4 + 8192);
        for (std::int64_t first = 0; first < total; first += 1920) {
            int offset = 0, filled = 0;
            if (!clip->LoadAudioFrames(first, 1920, buffer.data(), static_cast<int>(buffer.size()), &offset,
                                       &filled)) {
                state.SkipWithError("load failed");
                return;
            }
            bytes += filled;
        }
    }
    state.SetBytesProcessed(bytes);
}

// Every sound packet of the file decoded.
void LoadSoundPeer(benchmark::State& state, const std::string& path)
{
    av_log_set_level(AV_LOG_QUIET);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        AVFormatContext* ctx = nullptr;
        if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(ctx, nullptr) < 0) {
            state.SkipWithError("open failed");
            return;
        }
        std::vector<AVCodecContext*> codecs(ctx->nb_streams, nullptr);
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVCodecParameters* par = ctx->streams[i]->codecpar;
            if (par->codec_type != AVMEDIA_TYPE_AUDIO)
                continue;
            const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
            codecs[i] = avcodec_alloc_context3(decoder);
            avcodec_parameters_to_context(codecs[i], par);
            avcodec_open2(codecs[i], decoder, nullptr);
        }
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        while (av_read_frame(ctx, packet) >= 0) {
            AVCodecContext* codec = codecs[static_cast<std::size_t>(packet->stream_index)];
            if (codec && avcodec_send_packet(codec, packet) == 0) {
                while (avcodec_receive_frame(codec, frame) == 0)
                    bytes += static_cast<std::int64_t>(frame->nb_samples) * 4;
            }
            av_packet_unref(packet);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        for (AVCodecContext*& codec : codecs)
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
void H264Peer(benchmark::State& state) { ReadPeer(state, H264File(), true, H264Threads()); }

void DnxhdOurs(benchmark::State& state) { ReadClip(state, DnxhdFile(), false); }
void DnxhdPeer(benchmark::State& state) { ReadPeer(state, DnxhdFile(), true, DnxhdThreads()); }
void DvOurs(benchmark::State& state) { ReadClip(state, DvFile(), false); }
void DvPeer(benchmark::State& state) { ReadPeer(state, DvFile(), true, 1); }
void D10Ours(benchmark::State& state) { ReadClip(state, D10File(), false); }
void D10Peer(benchmark::State& state) { ReadPeer(state, D10File(), true, D10Threads()); }
// The same through the buffered file handles.
void D10BufferedOurs(benchmark::State& state) { ReadClip(state, D10File(), false, "count=-1,read_buffer_mode=0"); }
void D10BufferedPeer(benchmark::State& state) { ReadPeer(state, D10File(), true, D10Threads()); }
void ColdStoredOurs(benchmark::State& state) { ReadClip(state, Mpeg2File(), true, "count=-1", true); }
void ColdStoredPeer(benchmark::State& state) { ReadPeer(state, Mpeg2File(), false, 1, true); }
void ColdDnxhdOurs(benchmark::State& state) { ReadClip(state, DnxhdFile(), false, "count=-1", true); }
void ColdDnxhdPeer(benchmark::State& state) { ReadPeer(state, DnxhdFile(), true, DnxhdThreads(), true); }
void ColdD10Ours(benchmark::State& state) { ReadClip(state, D10File(), false, "count=-1", true); }
void ColdD10Peer(benchmark::State& state) { ReadPeer(state, D10File(), true, D10Threads(), true); }
void PcmOurs(benchmark::State& state) { LoadSound(state, PcmFile()); }
void PcmPeer(benchmark::State& state) { LoadSoundPeer(state, PcmFile()); }
void PcmBufferedOurs(benchmark::State& state) { LoadSound(state, PcmFile(), "audio=1,count=-1,read_buffer_mode=0"); }
void PcmBufferedPeer(benchmark::State& state) { LoadSoundPeer(state, PcmFile()); }

BENCHMARK(StoredOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(StoredPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(StoredBufferedOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(StoredBufferedPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(H264Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(H264Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(DnxhdOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(DnxhdPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(DvOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(DvPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(D10Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(D10Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(D10BufferedOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(D10BufferedPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(PcmOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(PcmPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(PcmBufferedOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(PcmBufferedPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(ColdStoredOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ColdStoredPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ColdDnxhdOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ColdDnxhdPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ColdD10Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ColdD10Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    OmekFormatRegistry::Register(OmekFreeMxfFormat());
    // The files are made before any case runs, so that no timed iteration
    // includes ffmpeg's encode.
    for (const std::string* file : {&Mpeg2File(), &H264File(), &DnxhdFile(), &DvFile(), &D10File(), &PcmFile()})
        if (file->empty())
            return 1;
    return qembench::RunWithRatios(argc, argv);
}

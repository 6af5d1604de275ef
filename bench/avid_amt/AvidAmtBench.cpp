// The Avid clip against its peers, each pair on the same data:
// - DNxHD 1080p 8-bit (pixel type 97) decoded through GetFrame (UYVY) against
//   libavcodec's dnxhd decoder on the same coded frames (ratio near 1: the
//   clip adds little to the codec);
// - recording 50 uncompressed frames into an OP-Atom clip (DNxHD encode on
//   the parallel encoder, MXF writing) against libavcodec's dnxhd encoder
//   and libavformat's mxf_opatom muxer called in the same process with as
//   many slice threads as our encoder has workers;
// - LoadAudioFrames of one second of 16 channels against memcpy of as many
//   bytes (the limit).
// Interleaved, wall time.
// The files lie in $QEM_BENCH_DIR, else the current folder; they are deleted
// at the end.
#include "omek/avid/OmekMxfAmt.h"
#include "omek/avid/OmekMxfAmtConfig.h"

#include "bench/common/FfmpegRecorder.h"
#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 50;
constexpr int kDnxFrame = 606208;
constexpr std::size_t kUyvy = 1920u * 1080u * 2u;

std::string Folder()
{
    const char* folder = std::getenv("QEM_BENCH_DIR");
    return std::string(folder && *folder ? folder : ".");
}
std::string FileIn(const std::string& name)
{
    return Folder() + "/" + name;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

struct Data {
    std::string dnx;   // kFrames coded frames
    std::string uyvy;  // kFrames pictures
    bool ok = false;
    Data()
    {
        static const bool registered = OmekFormatRegistry::Register(OmekMxfAmtFormat());
        (void)registered;
        Run("ffmpeg -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
            " -pix_fmt uyvy422 -f rawvideo " + FileIn("avid_bench.uyvy"));
        Run("ffmpeg -y -f rawvideo -pix_fmt uyvy422 -s 1920x1080 -r 25 -i " + FileIn("avid_bench.uyvy") +
            " -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f rawvideo " + FileIn("avid_bench.dnx"));
        dnx = Read(FileIn("avid_bench.dnx"));
        uyvy = Read(FileIn("avid_bench.uyvy"));
        ok = dnx.size() == kFrames * std::size_t(kDnxFrame) && uyvy.size() == kFrames * kUyvy;
        // A clip of the coded frames with 16 channels of audio.
        std::unique_ptr<OmekIo> clip(OmekIo::New("amtmxf"));
        ok = ok && clip &&
             clip->CreateSequence(FileIn("avid_bench_read.mxf").c_str(), 0, -1, 1920, 1080,
                                  "pixel=97,fps=25,channels=16,bits=24");
        std::vector<int> audio(1920u * 16u);
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = static_cast<int>(i * 2654435761u) & ~0xff;
        for (int f = 0; ok && f < kFrames; ++f) {
            clip->mVideo.mBypassCodec = true;
            ok = clip->PutFrame(dnx.data() + std::size_t(f) * kDnxFrame, kDnxFrame, 0, kDnxFrame) &&
                 clip->SaveAudioFrames(0, 1920, 16, 0, audio.data(), static_cast<int>(audio.size() * 4));
        }
    }
    ~Data()
    {
        for (const char* name : {"avid_bench.uyvy", "avid_bench.dnx", "avid_bench_ffmpeg.mxf"})
            std::remove(FileIn(name).c_str());
        for (const char* base : {"avid_bench_read", "avid_bench_rec"}) {
            for (const char* ext : {".AAF", ".XML", ".V01.mxf"})
                std::remove(FileIn(std::string(base) + ext).c_str());
            for (int c = 1; c <= 16; ++c) {
                char suffix[16];
                std::snprintf(suffix, sizeof suffix, ".A%02d.mxf", c);
                std::remove(FileIn(std::string(base) + suffix).c_str());
            }
        }
    }
};

Data& TheData()
{
    static Data data;
    return data;
}

std::unique_ptr<OmekIo> OpenRead(const char* options)
{
    std::unique_ptr<OmekIo> clip(OmekIo::New("amtmxf"));
    if (!clip || !clip->OpenSequenceEx(FileIn("avid_bench_read.AAF").c_str(), 0, -1, options, false))
        return nullptr;
    return clip;
}

void DecodeOurs(benchmark::State& state)
{
    Data& d = TheData();
    std::unique_ptr<OmekIo> clip = d.ok ? OpenRead("") : nullptr;
    if (!clip) {
        state.SkipWithError("no clip");
        return;
    }
    std::vector<char> buffer(kUyvy + 4096);
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            clip->OpenFrame(f);
            clip->mVideo.mBypassCodec = false;
            int a = 0, b = 0, c = 0, size = 0;
            if (!clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &a, &b, &c, &size))
                state.SkipWithError("GetFrame failed");
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(DecodeOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void DecodePeer(benchmark::State& state)
{
    Data& d = TheData();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DNXHD);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!d.ok || !context || avcodec_open2(context, codec, nullptr) < 0) {
        state.SkipWithError("no decoder");
        return;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        for (int f = 0; f < kFrames; ++f) {
            packet->data = reinterpret_cast<std::uint8_t*>(&d.dnx[std::size_t(f) * kDnxFrame]);
            packet->size = kDnxFrame;
            if (avcodec_send_packet(context, packet) < 0 || avcodec_receive_frame(context, frame) < 0)
                state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(frame->data[0]);
    }
    av_frame_free(&frame);
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
    avcodec_free_context(&context);
}
BENCHMARK(DecodePeer)->Unit(benchmark::kMillisecond)->UseRealTime();

int EncoderWorkers()
{
    return static_cast<int>(std::thread::hardware_concurrency() / 8) + 8;
}

void RecordOurs(benchmark::State& state)
{
    Data& d = TheData();
    if (!d.ok) {
        state.SkipWithError("no data");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<OmekIo> clip(OmekIo::New("amtmxf"));
        if (!clip || !clip->CreateSequence(FileIn("avid_bench_rec.mxf").c_str(), 0, -1, 1920, 1080,
                                           "pixel=97,fps=25,fields=1")) {
            state.SkipWithError("create failed");
            break;
        }
        for (int f = 0; f < kFrames; ++f) {
            clip->mVideo.mBypassCodec = false;
            if (!clip->PutFrame(&d.uyvy[std::size_t(f) * kUyvy], static_cast<int>(kUyvy), 0, static_cast<int>(kUyvy)))
                state.SkipWithError("PutFrame failed");
        }
        clip.reset();  // the encoders drain and the files are finished
    }
}
BENCHMARK(RecordOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void RecordPeer(benchmark::State& state)
{
    Data& d = TheData();
    if (!d.ok) {
        state.SkipWithError("no data");
        return;
    }
    qembench::RecorderSettings s;
    s.path = FileIn("avid_bench_ffmpeg.mxf");
    s.muxer = "mxf_opatom";
    s.codec = "dnxhd";
    s.options = "b=120000000";
    s.threads = EncoderWorkers();
    for (auto _ : state) {
        qembench::FfmpegRecorder recorder;
        bool ok = recorder.Open(s);
        for (int f = 0; ok && f < kFrames; ++f)
            ok = recorder.Put(&d.uyvy[std::size_t(f) * kUyvy], 1920 * 2);
        if (!recorder.Close() || !ok) {
            state.SkipWithError("the peer encoder failed");
            break;
        }
    }
}
BENCHMARK(RecordPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void LoadAudio16Ours(benchmark::State& state)
{
    Data& d = TheData();
    std::unique_ptr<OmekIo> clip = d.ok ? OpenRead("audio=1") : nullptr;
    if (!clip) {
        state.SkipWithError("no clip");
        return;
    }
    const int samples = 48000;
    std::vector<char> buffer(std::size_t(samples) * 16 * 4);
    for (auto _ : state) {
        int offset = 0, filled = 0;
        if (!clip->LoadAudioFrames(0, samples, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled))
            state.SkipWithError("LoadAudioFrames failed");
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(LoadAudio16Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();

void LoadAudio16Limit(benchmark::State& state)
{
    const std::size_t bytes = 48000u * 16u * 4u;
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(LoadAudio16Limit)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return qembench::RunWithRatios(argc, argv); }

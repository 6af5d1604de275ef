// Reading movies through the MOV module, on movies ffmpeg writes once per
// run into /tmp before any timing:
//  - Dnxhd1080i: all 50 frames of a 1920 x 1080 interlaced DNxHD movie
//    decoded through OmekIo into 8-bit 4:2:2 (Ours) against libavformat and
//    libavcodec in this process decoding the same movie on as many threads
//    as our DNxHD decoder runs, each picture turned into the same layout by
//    libswscale (Peer). Both are timed from the open of the movie.
//  - Audio16Mono: a second of 16 mono 24-bit tracks read in 1920-sample
//    windows as interleaved 32-bit samples (the next second in every
//    iteration, from the start again after the ninth), the movie opened
//    once before: OmekIo's LoadAudioFrames through the bulk path, one
//    aligned unbuffered read per chunk group and reads ahead of them (Ours),
//    against libavformat's mov demuxer reading the same tracks' packets
//    from the second's start (a seek) and the same conversion into each
//    track's channel (Peer). Ours reads with direct I/O, libavformat
//    through the system's cache, so the program also prints limit/ours: the
//    limit is as many bytes (the file up to the end of its first second)
//    read with direct I/O,
//    the fastest of one 1 MiB request at a time and four of 2 MiB in flight
//    on huge pages.
// The program prints the peer/ours and limit/ours time ratios (above 1:
// ours is faster).
#include "bench/common/DirectIo.h"
#include "bench/common/FfmpegDecode.h"
#include "bench/common/RatioReporter.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/pixel/AudioConvert.h"
#include "omek/quicktime/OmekQT.h"
#include "omek/quicktime/QTNativeReader.h"
#include "qemcore/Processor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const std::string& Movie(const char* name, const std::string& arguments)
{
    static std::string paths[2];
    std::string& path = paths[std::string(name) == "dnxhd" ? 0 : 1];
    if (path.empty()) {
        path = std::string("/tmp/qem_bench_mov_clip_") + name + ".mov";
        const std::string command = "ffmpeg -y -v error " + arguments + " " + path;
        std::remove(path.c_str());
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not write %s\n", path.c_str());
    }
    return path;
}

const std::string& Dnxhd()
{
    return Movie("dnxhd", "-f lavfi -i testsrc2=size=1920x1080:rate=25 -t 2 -c:v dnxhd -b:v 120M -pix_fmt yuv422p "
                          "-flags +ildct -top 1");
}

const std::string& Mono16()
{
    static const std::string arguments = [] {
        std::string inputs, maps;
        for (int t = 0; t < 16; ++t) {
            inputs += "-f lavfi -i sine=r=48000:f=" + std::to_string(200 + 50 * t) + ":duration=10 ";
            maps += "-map " + std::to_string(t) + " ";
        }
        return inputs + maps + "-c:a pcm_s24le";
    }();
    return Movie("mono16", arguments);
}

std::unique_ptr<OmekIo> Open(const std::string& path, const char* options)
{
    OmekFormatRegistry::Register(OmekQTFormat());
    std::unique_ptr<OmekIo> clip(OmekIo::New("mov"));
    if (!clip || !clip->OpenSequence(path.c_str(), options, false))
        return nullptr;
    return clip;
}

void Dnxhd1080iOurs(benchmark::State& state)
{
    std::vector<char> buffer(std::size_t(1920) * 1080 * 2 + 4096);
    for (auto _ : state) {
        std::unique_ptr<OmekIo> clip = Open(Dnxhd(), "count=-1");
        if (!clip || std::size_t(clip->mDataSize) + 4096 > buffer.size()) {
            state.SkipWithError("open failed");
            return;
        }
        for (int n = 0; n < clip->mVideo.mTotalFrames; ++n) {
            int ho = 0, hs = 0, dof = 0, ds = 0;
            clip->OpenFrame(n);
            if (!clip->GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &dof, &ds))
                state.SkipWithError("frame failed");
        }
    }
}
BENCHMARK(Dnxhd1080iOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The threads of our DNxHD decoder: the processors but one, 1 to 15.
int DecoderThreads()
{
    const int processors = QemCore::ProcessorCount();
    return processors < 3 ? 1 : processors > 16 ? 15 : processors - 1;
}

void Dnxhd1080iPeer(benchmark::State& state)
{
    qembench::DecodeSettings settings;
    settings.threads = DecoderThreads();
    for (auto _ : state)
        if (qembench::DecodeToUyvy(Dnxhd(), settings) != 50)
            state.SkipWithError("the peer's decode failed");
}
BENCHMARK(Dnxhd1080iPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int Window = 1920;
// Iteration i reads second i % Seconds of the ten, as a player goes on.
constexpr int Seconds = 9;

void Audio16MonoOurs(benchmark::State& state)
{
    std::unique_ptr<OmekIo> clip = Open(Mono16(), "audio=1,count=-1");
    if (!clip) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<char> buffer(std::size_t(Window) * 16 * 4);
    std::int64_t second = 0;
    for (auto _ : state) {
        for (int w = 0; w < 25; ++w) {
            int offset = 0, filled = 0;
            if (!clip->LoadAudioFrames(second * 48000 + std::int64_t(w) * Window, Window, buffer.data(),
                                       int(buffer.size()), &offset, &filled))
                state.SkipWithError("load failed");
        }
        second = (second + 1) % Seconds;
    }
}
BENCHMARK(Audio16MonoOurs)->Unit(benchmark::kMicrosecond)->UseRealTime();

// libavformat's reader of the same tracks: every packet from the start
// until each track has given the samples of the windows, each converted
// into its track's channel of the interleaved 32-bit frames.
void Audio16MonoPeer(benchmark::State& state)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, Mono16().c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 16) {
        avformat_close_input(&format);
        state.SkipWithError("libavformat did not open the movie");
        return;
    }
    constexpr int Frames = 25 * Window;
    std::vector<int> out(std::size_t(Frames) * 16);
    AVPacket* packet = av_packet_alloc();
    std::int64_t second = 0;
    for (auto _ : state) {
        const std::int64_t first = second * 48000;
        if (avformat_seek_file(format, -1, INT64_MIN, second * AV_TIME_BASE, second * AV_TIME_BASE, 0) < 0) {
            state.SkipWithError("the seek failed");
            break;
        }
        int got[16] = {};
        int complete = 0;
        while (complete < 16 && av_read_frame(format, packet) >= 0) {
            const int t = packet->stream_index;
            const AVRational tb = format->streams[t]->time_base;
            // The packet's first sample frame, and those before the second.
            const std::int64_t at = av_rescale_q(packet->pts, tb, AVRational{1, 48000});
            const int skip = int(std::max<std::int64_t>(0, first - at));
            const int frames = std::min(packet->size / 3 - skip, Frames - got[t]);
            if (t >= 0 && t < 16 && frames > 0 && at + skip == first + got[t]) {
                if (!QemCore::ImportAudioFrames(out.data() + std::size_t(got[t]) * 16,
                                                int((out.size() - std::size_t(got[t]) * 16) * 4), t, 16,
                                                packet->data + skip * 3, packet->size - skip * 3, 1, 24, true,
                                                frames))
                    state.SkipWithError("the conversion failed");
                got[t] += frames;
                complete += got[t] == Frames;
            }
            av_packet_unref(packet);
        }
        if (complete < 16)
            state.SkipWithError("the tracks did not give the second");
        second = (second + 1) % Seconds;
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
}
BENCHMARK(Audio16MonoPeer)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The bytes of the file up to the end of the windows' second, read direct.
void Audio16MonoLimit(benchmark::State& state)
{
    std::int64_t end = 0;
    {
        std::unique_ptr<OmekIo> clip = Open(Mono16(), "audio=1,count=-1");
        auto* reader = clip ? dynamic_cast<QemQuickTime::Native::Reader*>(static_cast<OmekQT&>(*clip).mpReader.get())
                            : nullptr;
        if (!reader) {
            state.SkipWithError("open failed");
            return;
        }
        const OmekQT& qt = static_cast<OmekQT&>(*clip);
        for (int t = 0; t < qt.mAudioOutputCount; ++t) {
            std::int64_t chunk = 0;
            std::int32_t left = 0, before = 0;
            const int id = qt.mAudioOutputIds[t];
            if (reader->GetFileData()->GetMediaSampleFileOffset(&chunk, &left, &before, id, 25 * Window, 1) == 0)
                end = std::max(end, chunk + std::int64_t(before + 1) * reader->GetFileData()->mStbl[id].mStsz.mSampleSize);
        }
    }
    if (end <= 0) {
        state.SkipWithError("no sample offsets");
        return;
    }
    for (auto _ : state) {
        const double fastest = qembench::FastestWay({{1 << 20, 1}, {2 << 20, 4}}, [&](const qembench::DirectWay& way) {
            return qembench::DirectReadFile(Mono16(), way.request, way.streams, end) >= end;
        });
        if (fastest < 0) {
            state.SkipWithError("the direct read failed");
            return;
        }
        state.SetIterationTime(fastest);
    }
}
BENCHMARK(Audio16MonoLimit)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    // The fixtures are made before any case runs, so that no timed
    // iteration includes ffmpeg's encode.
    for (const std::string* movie : {&Dnxhd(), &Mono16()})
        if (access(movie->c_str(), R_OK) != 0)
            return 1;
    return qembench::RunWithRatios(argc, argv);
}

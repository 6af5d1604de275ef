// The viewer's frame hand-over and one channel's decoding:
//  - HandOver: one frame through the pool (the producer reserves and
//    publishes an entry, a consumer takes the newest) against its public
//    peer, one lock and unlock of an uncontended std::mutex; peer/ours is
//    the hand-over's cost in uncontended lock pairs, inverted (CPU time,
//    interleaved);
//  - Channel: a decoder thread receiving and decoding one channel at 25
//    frames per second from a test engine in another process (raw 640 x 480
//    Y'CbCr, MPEG-2 720 x 576 with two audio streams, both moving pictures;
//    MPEG pictures stored planar as the viewer's display takes them); the
//    "time" of a repetition is the process CPU time over the wall time, the
//    share of one core that the channel costs. Its peer does the same
//    pictures' work in process without the stream: libswscale's UYVY422 to
//    BGRA for the raw pictures, libavcodec's decode and a copy of the planes
//    for MPEG-2 (and libavcodec's MPEG audio decode of the two blocks), 25
//    pictures a second's worth of CPU time. peer/ours below 1 is the stream's
//    and the pool hand-over's cost.

#include "broadcast/lib/preview/DecoderThread.h"
#include "testing/engine/MediaFixtures.h"
#include "testing/engine/StreamPackets.h"
#include "testing/engine/TestEngine.h"

#include "bench/common/RatioReporter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Pool = QemCore::VideoBufferPool;

void HandOverOurs(benchmark::State& state)
{
    auto pool = std::make_shared<Pool>();
    pool->Allocate(3, 4096);
    QemCore::DataPoolProducer<Pool> producer(pool);
    QemCore::DataPoolConsumer<Pool> consumer(pool.get(), pool, true);
    for (auto _ : state) {
        QemCore::RawBuffer* buffer = nullptr;
        QemCore::DataPoolVideoProperties* properties = nullptr;
        producer.SelectNext(&buffer, &properties);
        buffer->data[0] = 1;
        producer.Commit(3);
        consumer.SelectLatest(&buffer, &properties);
        benchmark::DoNotOptimize(buffer->data[0]);
    }
}

void HandOverPeer(benchmark::State& state)
{
    std::mutex mutex;
    int value = 0;
    for (auto _ : state) {
        mutex.lock();
        ++value;
        mutex.unlock();
        benchmark::DoNotOptimize(value);
    }
}

constexpr int kPictures = 50;

std::vector<std::string> Packets(bool mpeg, int width, int height)
{
    qemtest::PatternOptions options;
    options.moving = true;
    options.mpeg2 = mpeg;
    return qemtest::PatternPreviewPackets(width, height, kPictures, options);
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a test engine sending packets at 25 frames per second in a child
// process; returns its pid and the port it listens on.
pid_t StartEngine(const std::vector<std::string>& packets, const std::string& answer, int& port)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        qemtest::TestEngine engine;
        engine.SetStreamAnswer(answer);
        engine.SetStreamPackets(packets, qemtest::TestEngine::StreamEnd::Loop, std::chrono::milliseconds(40));
        int p = engine.StartTcp() ? engine.Port() : -1;
        (void)!write(pipeFds[1], &p, sizeof p);
        for (;;)
            pause();
    }
    close(pipeFds[1]);
    if (pid < 0 || read(pipeFds[0], &port, sizeof port) != sizeof port)
        port = -1;
    close(pipeFds[0]);
    return pid;
}

void ChannelOurs(benchmark::State& state, bool mpeg)
{
    const std::vector<std::string> packets = mpeg ? Packets(true, 720, 576) : Packets(false, 640, 480);
    const std::string answer = mpeg ? "version=256,protocol=1,streamformat=8,rawformat=2,streamlayout=1,tctype=1"
                                    : "version=256,protocol=1,streamformat=2,rawformat=2,streamlayout=1,tctype=1";
    int port = -1;
    const pid_t engine = StartEngine(packets, answer, port);
    if (engine <= 0 || port <= 0) {
        state.SkipWithError("test engine did not start");
        return;
    }
    for (auto _ : state) {
        auto video = std::make_shared<QemCore::VideoBufferPool>();
        auto audio = std::make_shared<QemCore::AudioBufferPool>();
        QemCore::DataPoolConsumer<QemCore::VideoBufferPool> reader(video.get(), video, true);
        bc::DecoderThread decoder("tcp:127.0.0.1:" + std::to_string(port), video, audio, false);
        decoder.SetPlanarMpegVideo(true);
        decoder.StartStreaming();
        std::this_thread::sleep_for(std::chrono::seconds(1));  // settle: stream open, decoders up
        QemCore::RawBuffer* buffer = nullptr;
        reader.SelectLatest(&buffer);
        const std::int64_t firstFrame = reader.Sequence();
        const double cpu0 = CpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(4));
        const double cpu = CpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        reader.SelectLatest(&buffer);
        state.SetIterationTime(cpu / wall);
        state.counters["core_share"] = cpu / wall;
        state.counters["fps"] = (reader.Sequence() - firstFrame) / wall;
        decoder.StopStreaming();
    }
    kill(engine, SIGKILL);
    waitpid(engine, nullptr, 0);
}

// The same pictures' work in process: 25 pictures' CPU time.
void ChannelPeer(benchmark::State& state, bool mpeg)
{
    const int width = mpeg ? 720 : 640, height = mpeg ? 576 : 480;
    std::vector<qemtest::EncodedPicture> pictures;
    std::vector<std::vector<std::uint8_t>> raw, sound;
    if (mpeg) {
        pictures = qemtest::EncodeMpeg2Moving(width, height, kPictures);
        sound = qemtest::EncodeMpegAudio(48000, 2, 2 * kPictures);
    } else {
        for (int n = 0; n < kPictures; ++n)
            raw.push_back(qemtest::MakeUyvyMoving(width, height, n));
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* video = avcodec_alloc_context3(codec);
    video->thread_count = 1;
    avcodec_open2(video, codec, nullptr);
    const AVCodec* mp2 = avcodec_find_decoder(AV_CODEC_ID_MP2);
    AVCodecContext* audio = avcodec_alloc_context3(mp2);
    avcodec_open2(audio, mp2, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_UYVY422, width, height, AV_PIX_FMT_BGRA,
                                        SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<std::uint8_t> out(static_cast<size_t>(width) * height * 4);
    size_t next = 0;
    for (auto _ : state) {
        const double cpu0 = CpuSeconds();
        for (int frames = 0; frames < 25; ++next) {
            if (!mpeg) {
                const std::uint8_t* src = raw[next % raw.size()].data();
                const int srcStride = width * 2, dstStride = width * 4;
                std::uint8_t* dst = out.data();
                sws_scale(scaler, &src, &srcStride, 0, height, &dst, &dstStride);
                ++frames;
                continue;
            }
            const auto& picture = pictures[next % pictures.size()];
            packet->data = const_cast<std::uint8_t*>(picture.data.data());
            packet->size = static_cast<int>(picture.data.size());
            avcodec_send_packet(video, packet);
            while (avcodec_receive_frame(video, frame) == 0) {
                av_image_copy_to_buffer(out.data(), static_cast<int>(out.size()), frame->data, frame->linesize,
                                        static_cast<AVPixelFormat>(frame->format), frame->width, frame->height, 1);
                ++frames;
            }
            for (int block = 0; block < 2; ++block) {
                const auto& unit = sound[(2 * next + static_cast<size_t>(block)) % sound.size()];
                packet->data = const_cast<std::uint8_t*>(unit.data());
                packet->size = static_cast<int>(unit.size());
                avcodec_send_packet(audio, packet);
                while (avcodec_receive_frame(audio, frame) == 0) {
                }
            }
        }
        state.SetIterationTime(CpuSeconds() - cpu0);
    }
    packet->data = nullptr;
    packet->size = 0;
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&audio);
    avcodec_free_context(&video);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("HandOverOurs", HandOverOurs);
    benchmark::RegisterBenchmark("HandOverPeer", HandOverPeer);
    benchmark::RegisterBenchmark("ChannelOurs/raw640x480", ChannelOurs, false)->Iterations(1)->UseManualTime();
    benchmark::RegisterBenchmark("ChannelPeer/raw640x480", ChannelPeer, false)->Iterations(1)->UseManualTime();
    benchmark::RegisterBenchmark("ChannelOurs/mpeg2_720x576", ChannelOurs, true)->Iterations(1)->UseManualTime();
    benchmark::RegisterBenchmark("ChannelPeer/mpeg2_720x576", ChannelPeer, true)->Iterations(1)->UseManualTime();
    const int result = qembench::RunWithRatios(argc, argv, true);
    std::printf("Channel: the time of a case is its share of a core (CPU seconds a second of stream)\n");
    return result;
}

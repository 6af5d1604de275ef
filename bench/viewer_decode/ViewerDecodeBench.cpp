// The viewer's frame hand-over and one channel's decoding:
//  - HandOver: one frame through the pool (the producer reserves and
//    publishes an entry, a consumer takes the newest) against its public
//    peer, one lock and unlock of an uncontended std::mutex; peer/ours is
//    the hand-over's cost in uncontended lock pairs, inverted (CPU time,
//    interleaved);
//  - Channel: a decoder thread receiving and decoding one channel at 25
//    frames per second from a test engine in another process (raw 640 x 480
//    Y'CbCr, and MPEG-2 720 x 576 with two audio streams); the counter
//    core_share is the process CPU time over the wall time, the share of
//    one core that the channel costs. The channel has no peer (no public
//    client speaks the engine's stream protocol).

#include "broadcast/lib/preview/DecoderThread.h"
#include "testing/engine/MediaFixtures.h"
#include "testing/engine/StreamPackets.h"
#include "testing/engine/TestEngine.h"

#include "bench/common/RatioReporter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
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

// The luma and chroma of the moving test picture n at (x, y).
int Luma(int x, int y, int n)
{
    const double phase = (x + 9 * n) * 0.031 + (y - 5 * n) * 0.017;
    const int noise = static_cast<int>((x * 7919u + y * 104729u + n * 31u) % 9u) - 4;
    return std::clamp(static_cast<int>(126 + 80 * std::sin(phase)) + ((x / 64 + y / 48 + n) % 2 ? 20 : -20) + noise,
                      16, 235);
}
int Chroma(int x, int y, int n, bool red)
{
    const double phase = (x + 9 * n) * 0.031 + (y - 5 * n) * 0.017;
    return std::clamp(static_cast<int>(128 + 90 * (red ? std::cos(phase * 0.5 - n) : std::sin(phase * 0.7 + n))),
                      16, 240);
}

std::vector<std::string> RawPackets(int width, int height, int count)
{
    std::vector<std::string> packets;
    for (int n = 0; n < count; ++n) {
        qemtest::PacketSpec spec;
        spec.streamFormat = 2;
        spec.width = static_cast<std::uint16_t>(width);
        spec.height = static_cast<std::uint16_t>(height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; x += 2)
                spec.payload.insert(spec.payload.end(),
                                    {static_cast<std::uint8_t>(Chroma(x, y, n, false)),
                                     static_cast<std::uint8_t>(Luma(x, y, n)),
                                     static_cast<std::uint8_t>(Chroma(x, y, n, true)),
                                     static_cast<std::uint8_t>(Luma(x + 1, y, n))});
        packets.push_back(qemtest::SerializePacket(spec));
    }
    return packets;
}

// count pictures as MPEG-2 at 6 Mbit/s (GOP 12, two B-pictures), each
// packet with two MPEG audio blocks.
std::vector<std::string> Mpeg2Packets(int width, int height, int count)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    c->gop_size = 12;
    c->max_b_frames = 2;
    c->bit_rate = 6000000;
    c->rc_max_rate = 8000000;
    c->rc_buffer_size = 1835008;
    std::vector<std::vector<std::uint8_t>> units;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (avcodec_open2(c, codec, nullptr) == 0) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
        auto drain = [&] {
            while (avcodec_receive_packet(c, packet) == 0) {
                units.emplace_back(packet->data, packet->data + packet->size);
                av_packet_unref(packet);
            }
        };
        for (int n = 0; n < count; ++n) {
            av_frame_make_writable(frame);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(Luma(x, y, n));
            for (int y = 0; y < height / 2; ++y)
                for (int x = 0; x < width / 2; ++x) {
                    frame->data[1][y * frame->linesize[1] + x] = static_cast<std::uint8_t>(Chroma(2 * x, 2 * y, n, false));
                    frame->data[2][y * frame->linesize[2] + x] = static_cast<std::uint8_t>(Chroma(2 * x, 2 * y, n, true));
                }
            frame->pts = n;
            avcodec_send_frame(c, frame);
            drain();
        }
        avcodec_send_frame(c, nullptr);
        drain();
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);

    const auto audio = qemtest::EncodeMpegAudio(48000, 2, 2 * static_cast<int>(units.size()));
    std::vector<std::string> packets;
    for (size_t i = 0; i < units.size(); ++i) {
        qemtest::PacketSpec spec;
        spec.width = static_cast<std::uint16_t>(width);
        spec.height = static_cast<std::uint16_t>(height);
        spec.payload = units[i];
        const auto& a = audio[2 * i];
        const auto& b = audio[2 * i + 1];
        spec.audioKind = 1;
        spec.audioBlockCount = 2;
        spec.audioBlockSize = static_cast<std::uint32_t>(a.size());
        spec.payload.insert(spec.payload.end(), a.begin(), a.end());
        spec.payload.insert(spec.payload.end(), b.begin(), b.end());
        packets.push_back(qemtest::SerializePacket(spec));
    }
    return packets;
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

void Channel(benchmark::State& state, bool mpeg)
{
    const std::vector<std::string> packets =
        mpeg ? Mpeg2Packets(720, 576, 50) : RawPackets(640, 480, 25);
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
        state.SetIterationTime(wall);
        state.counters["core_share"] = cpu / wall;
        state.counters["fps"] = (reader.Sequence() - firstFrame) / wall;
        decoder.StopStreaming();
    }
    kill(engine, SIGKILL);
    waitpid(engine, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("HandOverOurs", HandOverOurs);
    benchmark::RegisterBenchmark("HandOverPeer", HandOverPeer);
    benchmark::RegisterBenchmark("Channel/raw640x480", Channel, false)->Iterations(1)->UseManualTime();
    benchmark::RegisterBenchmark("Channel/mpeg2_720x576", Channel, true)->Iterations(1)->UseManualTime();
    const int result = qembench::RunWithRatios(argc, argv, true);
    std::printf("Channel: no peer (no public client speaks the engine's stream protocol); see core_share\n");
    return result;
}

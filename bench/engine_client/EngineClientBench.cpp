// The engine client against its public peers, each pair on the same data:
//  - StateRoundTrip: one "#COMMAND=state" exchange of OmekClient against a
//    raw socket ping-pong (send the framed request, read the framed reply
//    lines up to the prompt, scanning each line for the state values as the
//    client does) with the same minimal server on loopback;
//  - WrapperRoundTrip: one effect of a channel's command layer (the
//    engine client's SetJp2kImagesize through
//    bc::OmekConnection::WithClient: its guard, the engine client's
//    request and the prompt) against a raw ping-pong of the same request
//    bytes, with the same server;
//  - Packets: OmekStreamClient::GetNextPacket against a plain recv loop over
//    the same stream of preview packets;
//  - Mpeg2Decode: the preview decoder (MPEG-2 to BGRA through its queue
//    pair, the path of the preview stream) against libavcodec and libswscale
//    called directly, on 25 pictures of a 1920 x 1080 moving pattern with
//    detail (gradients, a fine grating, a moving block; long GOP with B
//    pictures), both single-threaded and compared by CPU time.
// Ours and the peer run interleaved (random order, five repetitions); the
// labelled peer/ours ratios follow the table.

#include "bench/common/LoopbackEngine.h"
#include "bench/common/RatioReporter.h"
#include "broadcast/lib/engine/OmekConnection.h"
#include "omek/client/OmekClient.h"
#include "omek/client/OmekStreamClient.h"
#include "omek/codec/AvDecoder.h"
#include "testing/engine/MediaFixtures.h"
#include "testing/engine/StreamPackets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using qembench::Framed;
using qembench::PingPong;
using qembench::RawServer;
using qembench::RecvAll;
using qembench::SendAll;

// Answers every framed request with the state line and the prompt.
void ServeState(int fd)
{
    qembench::ServeReplies(fd, {"3 0 25 -1"});
}

void StateRoundTripOurs(benchmark::State& state)
{
    RawServer server(ServeState);
    OmekClient client(server.Address().c_str());
    std::int32_t s, a, b, c, d, e;
    for (auto _ : state)
        benchmark::DoNotOptimize(client.GetState(s, a, b, c, d, e));
}

void StateRoundTripPeer(benchmark::State& state)
{
    RawServer server(ServeState);
    const int fd = server.Connect();
    const std::string request = Framed("#COMMAND=state");
    char line[4097];
    for (auto _ : state) {
        std::int32_t v[6] = {0, -1, -1, -1, -1, -1};
        bool matched = false;
        PingPong(fd, request, line, sizeof line, [&](const char* text) {
            const int n = std::sscanf(text, "%d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
            matched = matched || n >= 1;
        });
        benchmark::DoNotOptimize(matched);
        benchmark::DoNotOptimize(v);
    }
    ::close(fd);
}

// Answers every framed request with the prompt alone.
void ServePrompt(int fd)
{
    qembench::ServeReplies(fd, {});
}

// A command layer that ends without the disconnect's stop and state wait.
struct PromptConnection : bc::OmekConnection {
    using bc::OmekConnection::OmekConnection;
    ~PromptConnection() override
    {
        mpOmekClient.reset();
    }
};

void WrapperRoundTripOurs(benchmark::State& state)
{
    RawServer server(ServePrompt);
    PromptConnection omek(std::make_unique<OmekClient>(server.Address().c_str()));
    for (auto _ : state)
        benchmark::DoNotOptimize(omek.WithClient([](OmekClient& e) { return e.SetJp2kImagesize(1920, 1080); }));
}

void WrapperRoundTripPeer(benchmark::State& state)
{
    RawServer server(ServePrompt);
    const int fd = server.Connect();
    char line[4097];
    for (auto _ : state) {
        char text[96];
        const int n = std::snprintf(text, sizeof text, "#COMMAND=effect jp2kimagesize,xsize=%d,ysize=%d", 1920, 1080);
        benchmark::DoNotOptimize(PingPong(fd, Framed(std::string(text, static_cast<size_t>(n))), line, sizeof line));
    }
    ::close(fd);
}

const std::string& PacketBytes()
{
    static const std::string packet = [] {
        qemtest::PacketSpec spec;
        spec.payload.assign(256 * 1024, 0x42);
        return qemtest::SerializePacket(spec);
    }();
    return packet;
}

// Sends the same packet until the client goes.
void ServePackets(int fd)
{
    const std::string& packet = PacketBytes();
    while (SendAll(fd, packet.data(), packet.size())) {
    }
}

void PacketsOurs(benchmark::State& state)
{
    RawServer server(ServePackets);
    OmekStreamClient client(server.Address().c_str());
    OmekStreamBuffer buffer;
    buffer.Allocate(0x430000, 80);
    for (auto _ : state)
        benchmark::DoNotOptimize(client.GetNextPacket(buffer));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(PacketBytes().size()));
}

void PacketsPeer(benchmark::State& state)
{
    RawServer server(ServePackets);
    const int fd = server.Connect();
    std::vector<char> header(80), payload(0x430000);
    for (auto _ : state) {
        RecvAll(fd, header.data(), 16);
        std::uint32_t total, headerSize;
        std::memcpy(&total, header.data() + 4, 4);
        std::memcpy(&headerSize, header.data() + 8, 4);
        total = ntohl(total);
        headerSize = ntohl(headerSize);
        RecvAll(fd, header.data() + 16, headerSize - 16);
        benchmark::DoNotOptimize(RecvAll(fd, payload.data(), total - headerSize));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(PacketBytes().size()));
    ::close(fd);
}

const int kWidth = 1920, kHeight = 1080, kPictures = 25;

struct Unit {
    std::vector<std::uint8_t> data;
};

// The access units of kPictures pictures of a moving pattern with detail,
// 4:2:0 at 25 Mbit/s, GOP 12 with two B pictures.
const std::vector<Unit>& Pictures()
{
    static const auto units = [] {
        std::vector<Unit> all;
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->width = kWidth;
        c->height = kHeight;
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->time_base = AVRational{1, 25};
        c->gop_size = 12;
        c->max_b_frames = 2;
        c->bit_rate = 25000000;
        c->rc_max_rate = 25000000;
        c->rc_buffer_size = 9000000;
        c->thread_count = 4;
        if (avcodec_open2(c, codec, nullptr) < 0) {
            avcodec_free_context(&c);
            return all;
        }
        AVFrame* f = av_frame_alloc();
        f->format = AV_PIX_FMT_YUV420P;
        f->width = kWidth;
        f->height = kHeight;
        av_frame_get_buffer(f, 0);
        AVPacket* packet = av_packet_alloc();
        auto drain = [&] {
            while (avcodec_receive_packet(c, packet) == 0) {
                all.push_back({std::vector<std::uint8_t>(packet->data, packet->data + packet->size)});
                av_packet_unref(packet);
            }
        };
        for (int n = 0; n < kPictures; ++n) {
            av_frame_make_writable(f);
            for (int y = 0; y < kHeight; ++y) {
                std::uint8_t* row = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
                for (int x = 0; x < kWidth; ++x) {
                    int luma = 40 + ((x + y + 6 * n) % 160) + (((x / 3) ^ (y / 3)) & 15);
                    if (((x - 13 * n) / 64 + y / 64) % 5 == 0)
                        luma = 220 - (x & 31);
                    row[x] = static_cast<std::uint8_t>(luma);
                }
            }
            for (int y = 0; y < kHeight / 2; ++y)
                for (int x = 0; x < kWidth / 2; ++x) {
                    f->data[1][y * f->linesize[1] + x] = static_cast<std::uint8_t>(96 + ((2 * x + 5 * n) % 64));
                    f->data[2][y * f->linesize[2] + x] = static_cast<std::uint8_t>(96 + ((2 * y + 3 * n) % 64));
                }
            f->pts = n;
            avcodec_send_frame(c, f);
            drain();
        }
        avcodec_send_frame(c, nullptr);
        drain();
        av_packet_free(&packet);
        av_frame_free(&f);
        avcodec_free_context(&c);
        return all;
    }();
    return units;
}

void Mpeg2DecodeOurs(benchmark::State& state)
{
    const auto& pictures = Pictures();
    std::vector<std::uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        avstreamcodec::VideoDecoder decoder(1, 8, 0);
        decoder.Start(avstreamcodec::VIDEO_CODEC_MPEG2, avstreamcodec::VIDEO_PIXEL_BGRA, false, 0, 0);
        for (const auto& p : pictures) {
            decoder.DecodeAndQueue(static_cast<int>(p.data.size()), p.data.data());
            while (decoder.GetQueuedFrame(static_cast<int>(picture.size()), picture.data()) == 0) {
            }
        }
        decoder.DecodeAndQueue(0, nullptr);
        while (decoder.GetQueuedFrame(static_cast<int>(picture.size()), picture.data()) == 0) {
        }
    }
    state.SetItemsProcessed(state.iterations() * kPictures);
}

void Mpeg2DecodePeer(benchmark::State& state)
{
    const auto& pictures = Pictures();
    std::vector<std::uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        AVCodecContext* context = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO));
        context->thread_count = 1;
        avcodec_open2(context, context->codec, nullptr);
        SwsContext* scaler = nullptr;
        auto receive = [&] {
            while (avcodec_receive_frame(context, frame) == 0) {
                if (!scaler)
                    scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                            kWidth, kHeight, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
                std::uint8_t* data[4];
                int linesize[4];
                av_image_fill_arrays(data, linesize, picture.data(), AV_PIX_FMT_BGRA, kWidth, kHeight, 1);
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, data, linesize);
            }
        };
        for (const auto& p : pictures) {
            av_new_packet(packet, static_cast<int>(p.data.size()));
            std::memcpy(packet->data, p.data.data(), p.data.size());
            avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            receive();
        }
        avcodec_send_packet(context, nullptr);
        receive();
        sws_freeContext(scaler);
        avcodec_free_context(&context);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    state.SetItemsProcessed(state.iterations() * kPictures);
}

}  // namespace

BENCHMARK(StateRoundTripOurs)->UseRealTime();
BENCHMARK(StateRoundTripPeer)->UseRealTime();
BENCHMARK(WrapperRoundTripOurs)->UseRealTime();
BENCHMARK(WrapperRoundTripPeer)->UseRealTime();
BENCHMARK(PacketsOurs)->UseRealTime();
BENCHMARK(PacketsPeer)->UseRealTime();
BENCHMARK(Mpeg2DecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(Mpeg2DecodePeer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}

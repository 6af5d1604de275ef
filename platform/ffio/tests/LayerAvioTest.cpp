// FFmpeg's demuxers and muxers on the media I/O layer: a file ffmpeg made
// demuxes to the packets ffprobe counts; a read the disk refuses fails the
// packet it touches and no other; a file written through the layer is what
// ffprobe reads, and a refused write fails the end of the file.
#include "platform/ffio/LayerAvio.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Packet {
    std::int64_t pos;
    int size;
};

// The packets of the file through the layer: where each lies and its size;
// *failure receives the first error that was not the end of the file.
std::vector<Packet> Demux(const std::string& path, int* failure)
{
    std::vector<Packet> packets;
    *failure = 0;
    qemffio::LayerAvio io;
    AVFormatContext* format = nullptr;
    if ((*failure = qemffio::OpenInput(&format, path.c_str(), nullptr, nullptr, io)) < 0)
        return packets;
    AVPacket* packet = av_packet_alloc();
    for (;;) {
        const int rc = av_read_frame(format, packet);
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            *failure = rc;
            break;
        }
        packets.push_back({packet->pos, packet->size});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return packets;
}

TEST(LayerAvio, DemuxedPacketsAreTheFilesAndARefusedReadFailsThePacketItTouches)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("tone.wav");
    qemtest::CommandOutput("ffmpeg -v error -f lavfi -i sine=frequency=1000:duration=2 -ar 48000 -c:a pcm_s16le '" +
                           path + "'");
    const int counted = std::stoi(
        qemtest::CommandOutput("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
                               path + "'"));
    int failure = 0;
    const std::vector<Packet> packets = Demux(path, &failure);
    ASSERT_EQ(failure, 0);
    ASSERT_EQ(static_cast<int>(packets.size()), counted);
    ASSERT_GT(packets.size(), 20u);
    // A byte of a packet in the middle: the packets before it demux as
    // before, then the read fails with the disk's error, not the end.
    const Packet& bad = packets[packets.size() / 2];
    qemtest::TransferFault fault(path, bad.pos + bad.size / 2, false);
    const std::vector<Packet> got = Demux(path, &failure);
    EXPECT_EQ(failure, AVERROR(EIO));
    ASSERT_LT(got.size(), packets.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].pos, packets[k].pos) << k;
        EXPECT_LE(got[k].pos + got[k].size, bad.pos + bad.size / 2) << k;
    }
    EXPECT_GE(fault.Failed(), 1);
}

// Writes a second of 16-bit mono PCM as a WAVE file (or in another
// container, with the muxer's options) through io: the result of the close
// (0 when every write reached the disk).
int WriteWave(const std::string& path, qemffio::LayerAvio& io, const char* container = "wav",
              const char* options = nullptr)
{
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, container, path.c_str()) < 0)
        return AVERROR(ENOMEM);
    AVStream* stream = avformat_new_stream(out, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    stream->codecpar->sample_rate = 48000;
    av_channel_layout_default(&stream->codecpar->ch_layout, 1);
    stream->time_base = AVRational{1, 48000};
    int rc = io.Open(path, true);
    if (rc == 0) {
        io.Serve(out);
        AVDictionary* dictionary = nullptr;
        if (options)
            av_dict_parse_string(&dictionary, options, "=", ",", 0);
        rc = avformat_write_header(out, &dictionary);
        av_dict_free(&dictionary);
    }
    std::vector<std::uint8_t> samples(9600);
    for (int k = 0; rc >= 0 && k < 10; ++k) {
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::uint8_t>(i * 7 + k);
        AVPacket* packet = av_packet_alloc();
        av_new_packet(packet, static_cast<int>(samples.size()));
        std::copy(samples.begin(), samples.end(), packet->data);
        packet->pts = packet->dts = k * 4800;
        packet->duration = 4800;
        packet->stream_index = 0;
        rc = av_write_frame(out, packet);
        av_packet_free(&packet);
    }
    if (rc >= 0)
        rc = av_write_trailer(out);
    out->pb = nullptr;
    const int closed = io.Close();
    avformat_free_context(out);
    return rc < 0 ? rc : closed;
}

TEST(LayerAvio, WrittenFilesAreWhatFfprobeReadsAndARefusedWriteFailsTheClose)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("out.wav");
    {
        qemffio::LayerAvio io;
        ASSERT_EQ(WriteWave(path, io), 0);
    }
    EXPECT_EQ(qemtest::CommandOutput("ffprobe -v error -show_entries stream=codec_name,sample_rate,duration -of "
                                     "csv=p=0 '" + path + "'"),
              "pcm_s16le,48000,1.000000\n");
    // Refused in the middle of the samples: the muxer's own calls may not
    // see it (FFmpeg buffers), the close does.
    const std::string refused = dir.File("refused.wav");
    ASSERT_TRUE(qemtest::WriteFile(refused, ""));
    qemtest::TransferFault fault(refused, 50000, true);
    qemffio::LayerAvio io;
    EXPECT_EQ(WriteWave(refused, io), AVERROR(EIO));
    EXPECT_NE(io.Failure().find("pwrite() failed on " + refused), std::string::npos) << io.Failure();
    EXPECT_EQ(fault.Failed(), 1);
}

// A muxer that reads its own output back (a movie whose index moves to the
// front) opens it again through the layer: the disk's refusal of that read
// fails the file, and a good disk gives a movie ffprobe reads.
TEST(LayerAvio, FilesFfmpegOpensItselfGoThroughTheLayer)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("out.mov");
    {
        qemffio::LayerAvio io;
        ASSERT_EQ(WriteWave(path, io, "mov", "movflags=faststart"), 0);
    }
    EXPECT_EQ(qemtest::CommandOutput("ffprobe -v error -show_entries stream=codec_name,duration -of csv=p=0 '" +
                                     path + "'"),
              "pcm_s16le,1.000000\n");
    const std::string refused = dir.File("refused.mov");
    ASSERT_TRUE(qemtest::WriteFile(refused, ""));
    qemtest::TransferFault fault(refused, 50000, false);
    qemffio::LayerAvio io;
    EXPECT_LT(WriteWave(refused, io, "mov", "movflags=faststart"), 0);
    EXPECT_GE(fault.Failed(), 1) << "the muxer read its output back outside the layer";
}

}  // namespace

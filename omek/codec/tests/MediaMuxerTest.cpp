/*
 * Feeds encoded MPEG-2 pictures and MPEG audio units to MediaMuxer, writes them to temporary files
 * and checks the result through codectest::ProbeFile, through FFmpeg directly or from the raw
 * bytes. The working order is Init, adding the streams, WriteHeader, the packets, then Close; the
 * failure cases leave out a step or make one fail. The encoded pictures and sound units are built
 * once and shared read-only between the tests. Video times are given in 27 MHz ticks, while sound
 * times advance by 1152 for each access unit.
 */
#include "omek/codec/MediaMuxer.h"
#include "omek/codec/tests/MediaProbe.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"
#include "testing/engine/MediaFixtures.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <thread>

namespace {

using namespace avstreamcodec;

const int kWidth = 176, kHeight = 144, kFrames = 12;
// One picture at 25 pictures a second is 1,080,000 ticks of the 27 MHz clock, so picture i is
// stamped i * 1,080,000 and the twelve pictures cover 0.48 s.
const std::int64_t kFrame27 = 27000000 / 25;

const std::vector<qemtest::EncodedPicture>& Video()
{
    // A function-local static is encoded on first use and its initialisation is thread-safe. Later
    // calls return the same pictures, so a test that wants to alter one has to copy it first.
    static const auto pictures = qemtest::EncodeMpeg2Video(kWidth, kHeight, kFrames, 6, 0);
    return pictures;
}

const std::vector<std::vector<std::uint8_t>>& Sound()
{
    // WriteBoth reaches this from its second thread, possibly as the first caller; the language
    // guarantees that the static is still built just once.
    static const auto units = qemtest::EncodeMpegAudio(48000, 2, 12);
    return units;
}

// The tests' only valid audio settings; they match the 48000 Hz stereo units of Sound(), and the
// probe later expects the same rate and channel count.
AudioEncoderParams Mp2()
{
    AudioEncoderParams p;
    p.codecKind = AUDIO_CODEC_MPEG;
    p.sampleRate = 48000;
    p.channels = 2;
    p.bitRate = 192;
    return p;
}

// Writes the fixture's video through the 27 MHz path and its sound as
// access units, from two threads at once.
void WriteBoth(MediaMuxer& muxer, int video, int audio)
{
    // The lambda holds references to the muxer and the stream index, so the thread must end before
    // this function returns. How the two streams interleave differs from run to run, so callers
    // can check packet counts but not an exact packet order.
    std::thread sound([&] {
        std::int64_t pts = 0;
        for (const auto& unit : Sound()) {
            EXPECT_TRUE(muxer.WriteAUPacket(audio, pts, pts, 1152, 0, static_cast<int>(unit.size()), unit.data()));
            // The step equals the duration passed with the unit: 1152 samples, or 24 ms at 48 kHz.
            pts += 1152;
        }
    });
    // The checks here are EXPECT and not ASSERT: an ASSERT would return before the join below, and
    // destroying a thread that is still joinable terminates the program.
    for (size_t i = 0; i < Video().size(); ++i) {
        const auto& picture = Video()[i];
        const std::int64_t t = static_cast<std::int64_t>(i) * kFrame27;
        EXPECT_TRUE(muxer.WriteMpegPacket(video, t, t, picture.type == 'I', static_cast<int>(picture.data.size()),
                                          picture.data.data()));
    }
    sound.join();
}

// The muxer writes its file through the I/O layer: a write the disk refuses
// in the middle of the streams fails the close that ends the file (and the
// packet write that met it, when FFmpeg did not still hold the bytes).
TEST(MediaMuxer, ARefusedWriteFailsTheClose)
{
    for (int type : {MediaMuxer::MUX_MPEGTS, MediaMuxer::MUX_MPEG, MediaMuxer::MUX_MP4}) {
        SCOPED_TRACE(type);
        qemtest::TempDir dir;
        const std::string path = dir.File("refused.mux");
        // The file exists, empty, before the fault is set on its path and before the muxer opens
        // it.
        ASSERT_TRUE(qemtest::WriteFile(path, ""));
        qemtest::TransferFault fault(path, 5000, true);
        // Declared after the fault, so the muxer is destroyed first and the fault still covers
        // anything its destructor does.
        MediaMuxer muxer;
        ASSERT_TRUE(muxer.Init(path.c_str(), type, 0));
        const int video = muxer.AddMpeg2VideoStream(kWidth, kHeight, 25.0, 4000, 16, 9);
        const int audio = muxer.AddAudioStream(Mp2());
        ASSERT_TRUE(muxer.WriteHeader());
        // The packet that meets the refusal fails, or a later flush does.
        std::int64_t pts = 0;
        for (std::size_t i = 0; i < Video().size(); ++i) {
            const auto& picture = Video()[i];
            const std::int64_t t = static_cast<std::int64_t>(i) * kFrame27;
            muxer.WriteMpegPacket(video, t, t, picture.type == 'I', static_cast<int>(picture.data.size()),
                                  picture.data.data());
            // Sound and video alternate on one thread here, and the modulo starts the sound units
            // again should there be fewer of them than pictures.
            const auto& unit = Sound()[i % Sound().size()];
            muxer.WriteAUPacket(audio, pts, pts, 1152, 0, static_cast<int>(unit.size()), unit.data());
            pts += 1152;
        }
        EXPECT_FALSE(muxer.Close());
        // Shows that the injected refusal was really met, so the failed Close is not put down to
        // some other cause.
        EXPECT_GE(fault.Failed(), 1);
    }
}

TEST(MediaMuxer, TransportStreamsProgramStreamsAndMp4)
{
    // One container to try: the format name FFmpeg's demuxer reports for it, and whether the
    // stream ids and the language are checked as well.
    struct Row {
        int type;
        const char* format;
        bool pids;
    };
    // MUX_M2TS is also recognised as "mpegts", so only the 192-byte check at the end of the loop
    // tells it from MUX_MPEGTS. The last name is FFmpeg's single demuxer name for the whole MP4
    // and QuickTime family.
    const Row rows[] = {{MediaMuxer::MUX_MPEGTS, "mpegts", true},
                        {MediaMuxer::MUX_M2TS, "mpegts", true},
                        {MediaMuxer::MUX_MPEG, "mpeg", false},
                        {MediaMuxer::MUX_MP4, "mov,mp4,m4a,3gp,3g2,mj2", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        qemtest::TempDir dir;
        const std::string path = dir.File("out.mux");
        MediaMuxer muxer;
        ASSERT_TRUE(muxer.Init(path.c_str(), r.type, 0));
        const int video = muxer.AddMpeg2VideoStream(kWidth, kHeight, 25.0, 4000, 16, 9);
        const int audio = muxer.AddAudioStream(Mp2());
        // Streams are numbered from 0 in the order they are added; the checks below rely on it
        // when they take probed stream 0 as video and 1 as sound.
        ASSERT_EQ(video, 0);
        ASSERT_EQ(audio, 1);
        ASSERT_TRUE(muxer.WriteHeader());
        WriteBoth(muxer, video, audio);
        EXPECT_GT(muxer.GetStreamTime(video), 0.0);
        // The file has to be closed before it is probed, since Close is what completes it.
        muxer.Close();

        const auto probed = codectest::ProbeFile(path);
        ASSERT_TRUE(probed.opened);
        EXPECT_EQ(probed.format, r.format);
        ASSERT_EQ(probed.streams.size(), 2u);
        const auto& v = probed.streams[0];
        const auto& a = probed.streams[1];
        EXPECT_EQ(v.codec, "mpeg2video");
        EXPECT_EQ(v.width, kWidth);
        EXPECT_EQ(v.height, kHeight);
        EXPECT_EQ(v.rateNum, 25);
        EXPECT_EQ(v.rateDen, 1);
        EXPECT_EQ(v.packets, kFrames);
        // MP4 names every MPEG-1 audio layer by one object type.
        EXPECT_EQ(a.codec, r.type == MediaMuxer::MUX_MP4 ? "mp3" : "mp2");
        EXPECT_EQ(a.sampleRate, 48000);
        EXPECT_EQ(a.channels, 2);
        EXPECT_EQ(a.packets, static_cast<int>(Sound().size()));
        if (r.pids) {
            // FFmpeg reports a transport stream's PID as the stream id, so these are the PIDs
            // given to the first and second stream. Mp2() sets no language, so "eng" comes from
            // the muxer.
            EXPECT_EQ(v.id, 481);
            EXPECT_EQ(a.id, 482);
            EXPECT_EQ(a.language, "eng");
        }
        if (r.type == MediaMuxer::MUX_M2TS) {
            // 192-byte packets: a 4-byte time code before every transport packet.
            const std::string bytes = qemtest::ReadFile(path);
            // A whole number of packets also keeps at + 4 inside the buffer in the loop. 0x47 is
            // the transport packet's sync byte, and the first packet without it stops the test
            // with its offset.
            ASSERT_EQ(bytes.size() % 192, 0u);
            for (size_t at = 0; at < bytes.size(); at += 192)
                ASSERT_EQ(static_cast<unsigned char>(bytes[at + 4]), 0x47) << at;
        }
    }
}

TEST(MediaMuxer, TimeBasesAndTheFirstTemporalReference)
{
    MediaMuxer muxer;
    qemtest::TempDir dir;
    ASSERT_TRUE(muxer.Init(dir.File("a.ts").c_str(), MediaMuxer::MUX_MPEGTS, 0));
    // Pairs a frame rate with the time base expected for it, which is the inverse of the rate.
    // Zero and negative rates fall back to 1/25, and 29.97 and 59.94 become the exact 1001/30000
    // and 1001/60000 and not a rounded decimal.
    const std::pair<double, std::pair<int, int>> rows[] = {
        {0.0, {1, 25}}, {-3.0, {1, 25}}, {29.97, {1001, 30000}}, {25.0, {1, 25}}, {59.94, {1001, 60000}}};
    for (const auto& r : rows) {
        const int index = muxer.AddMpeg2VideoStream(kWidth, kHeight, r.first, 4000, 0, 0);
        int num = 0, den = 0;
        ASSERT_TRUE(muxer.GetCodecTimeBase(index, &num, &den));
        EXPECT_EQ(num, r.second.first) << r.first;
        EXPECT_EQ(den, r.second.second) << r.first;
    }
    AudioEncoderParams badKind = Mp2();
    // A codec kind the muxer does not accept gives index -1 and no stream.
    badKind.codecKind = 5;
    EXPECT_EQ(muxer.AddAudioStream(badKind), -1);
    muxer.Close();

    // The first picture is stamped with its temporal reference: the same
    // stream with the first picture's reference rewritten to 2 starts two
    // frames later.
    auto firstPts = [&](int temporalReference) {
        // A copy, because Video() is shared and the next bytes are overwritten.
        auto first = Video()[0].data;
        // Looks for the picture start code 00 00 01 00. The bound i + 5 keeps both bytes that
        // follow it, which are rewritten, inside the picture.
        for (size_t i = 0; i + 5 < first.size(); ++i) {
            if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && first[i + 3] == 0) {
                // The temporal reference has 10 bits: the upper eight fill this byte and the lower
                // two the top of the next, whose other six bits belong to later fields and are
                // kept. For 2 the first byte becomes 0 and the second gets 0x80 in its top bits.
                first[i + 4] = static_cast<std::uint8_t>(temporalReference >> 2);
                first[i + 5] = static_cast<std::uint8_t>((first[i + 5] & 0x3F) | ((temporalReference & 3) << 6));
                break;
            }
        }
        // The reference is part of the name, so the two calls write separate files in the shared
        // folder.
        const std::string path = dir.File("tr" + std::to_string(temporalReference) + ".ts");
        MediaMuxer m;
        EXPECT_TRUE(m.Init(path.c_str(), MediaMuxer::MUX_MPEGTS, 0));
        const int video = m.AddMpeg2VideoStream(kWidth, kHeight, 25.0, 4000, 0, 0);
        EXPECT_TRUE(m.WriteHeader());
        EXPECT_TRUE(m.WriteMpegPacket(video, 5 * kFrame27, 5 * kFrame27, true, static_cast<int>(first.size()),
                                      first.data()));
        for (size_t i = 1; i < 4; ++i) {
            const auto& p = Video()[i].data;
            const std::int64_t t = static_cast<std::int64_t>(5 + i) * kFrame27;
            EXPECT_TRUE(m.WriteMpegPacket(video, t, t, false, static_cast<int>(p.size()), p.data()));
        }
        m.Close();
        AVFormatContext* input = nullptr;
        EXPECT_EQ(avformat_open_input(&input, path.c_str(), nullptr, nullptr), 0);
        AVPacket* packet = av_packet_alloc();
        // Stays at this value when no packet can be read; if both calls ended so, the difference
        // would be 0 and the check below would fail.
        std::int64_t pts = AV_NOPTS_VALUE;
        if (av_read_frame(input, packet) == 0)
            pts = packet->pts;
        av_packet_free(&packet);
        avformat_close_input(&input);
        return pts;
    };
    // One picture is 90000 / 25 = 3600 ticks, so two are 7200. Taking the difference cancels any
    // constant offset that both files' time stamps carry.
    EXPECT_EQ(firstPts(2) - firstPts(0), 2 * 3600);  // 90 kHz
}

// Packets without time stamps must be accepted and all reach the file; only their number is
// checked, not the times they end up with.
TEST(MediaMuxer, MissingTimeStampsPassThrough)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("nopts.ts");
    MediaMuxer muxer;
    ASSERT_TRUE(muxer.Init(path.c_str(), MediaMuxer::MUX_MPEGTS, 0));
    const int audio = muxer.AddAudioStream(Mp2());
    ASSERT_TRUE(muxer.WriteHeader());
    for (const auto& unit : Sound())
        EXPECT_TRUE(muxer.WriteAUPacket(audio, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 1152, 0, static_cast<int>(unit.size()),
                                        unit.data()));
    muxer.Close();
    const auto probed = codectest::ProbeFile(path);
    ASSERT_EQ(probed.streams.size(), 1u);
    EXPECT_EQ(probed.streams[0].packets, static_cast<int>(Sound().size()));
}

TEST(MediaMuxer, AFailedHeaderIsReportedAndNothingIsWritten)
{
    // Starts before the muxer is used, so that the message logged by the failing WriteHeader is
    // caught.
    QemLog::Capture capture;
    qemtest::TempDir dir;
    MediaMuxer muxer;
    // FLV does not carry MPEG-2 video: its header cannot be written.
    ASSERT_TRUE(muxer.Init(dir.File("bad.flv").c_str(), MediaMuxer::MUX_FLV, 0));
    const int video = muxer.AddMpeg2VideoStream(kWidth, kHeight, 25.0, 4000, 0, 0);
    ASSERT_EQ(video, 0);
    const auto& picture = Video()[0].data;
    // A packet before the header is refused, and so is one after the header has failed, below.
    // Index 3 in the audio call belongs to no added stream.
    EXPECT_FALSE(muxer.WriteMpegPacket(video, 0, 0, true, static_cast<int>(picture.size()), picture.data()));
    EXPECT_FALSE(muxer.WriteHeader());
    EXPECT_FALSE(muxer.IsStarted());
    EXPECT_TRUE(capture.Has("vrel/omek/ffavstream_codec: avstreamcodec::MediaMuxer::WriteHeader - "
                            "avformat_write_header failed"));
    EXPECT_FALSE(muxer.WriteMpegPacket(video, 0, 0, true, static_cast<int>(picture.size()), picture.data()));
    EXPECT_FALSE(muxer.WriteAUPacket(3, 0, 0, 1, 0, static_cast<int>(picture.size()), picture.data()));
    muxer.Close();  // no trailer after a failed header

    // Without a successful Init there is nothing to add streams to or to write a header for; Init
    // itself fails when the folder of the path does not exist.
    MediaMuxer unopened;
    EXPECT_EQ(unopened.AddMpeg2VideoStream(kWidth, kHeight, 25.0, 4000, 0, 0), -1);
    EXPECT_FALSE(unopened.WriteHeader());
    EXPECT_FALSE(unopened.Init(dir.File("missing/folder/x.ts").c_str(), MediaMuxer::MUX_MPEGTS, 0));

    // A muxing rate above 1 is the transport stream's "muxrate".
    const std::string path = dir.File("cbr.ts");
    MediaMuxer cbr;
    // At 2,000,000 bits a second, 0.48 s comes to 120,000 bytes; the limit of 80,000 below leaves
    // a third of that as margin.
    ASSERT_TRUE(cbr.Init(path.c_str(), MediaMuxer::MUX_MPEGTS, 2000000));
    const int index = cbr.AddMpeg2VideoStream(kWidth, kHeight, 25.0, 1000, 0, 0);
    ASSERT_TRUE(cbr.WriteHeader());
    for (size_t i = 0; i < Video().size(); ++i) {
        const std::int64_t t = static_cast<std::int64_t>(i) * kFrame27;
        ASSERT_TRUE(cbr.WriteMpegPacket(index, t, t, i == 0, static_cast<int>(Video()[i].data.size()),
                                        Video()[i].data.data()));
    }
    cbr.Close();
    // Constant rate: about 2 Mbit/s over the 0.48 s of the stream, far above
    // what the few small pictures need.
    EXPECT_GT(qemtest::ReadFile(path).size(), 80000u);
}

}  // namespace

// The SDK layer's audio encoders and multiplexer wired the way the MPEG
// writer wires them: encoders write into ring bufstreams, the multiplexer
// takes the units from the rings and writes a file bufstream; the files are
// read back by libavformat.
#include "McMpegTestSupport.h"
#include "MediaProbe.h"

#include "omek/codec/McBufstreams.h"
#include "platform/sdk/mpegsdk/mpeg_audio_enc.h"
#include "platform/sdk/mpegsdk/mpeg_mux.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace mctest;

// 16-bit (or 24-bit in 3 bytes) interleaved tone samples.
std::vector<std::uint8_t> PcmBytes(int samples, int channels, int bytesPerSample, int first = 0)
{
    std::vector<std::uint8_t> out;
    // Tone values fill the high end of 32 bits, so narrowing drops low bytes without rounding, and
    // bytes go out low first: 0x12345678 becomes 34 12 in 16 bits and 56 34 12 in 24. Passing
    // first on lets consecutive calls continue one tone.
    const auto tone = codectest::ToneSamples(samples, channels, 48000, first);
    for (std::int32_t v : tone) {
        const std::uint32_t u = static_cast<std::uint32_t>(v);
        if (bytesPerSample == 2) {
            out.push_back(static_cast<std::uint8_t>(u >> 16));
            out.push_back(static_cast<std::uint8_t>(u >> 24));
        } else {
            out.push_back(static_cast<std::uint8_t>(u >> 8));
            out.push_back(static_cast<std::uint8_t>(u >> 16));
            out.push_back(static_cast<std::uint8_t>(u >> 24));
        }
    }
    return out;
}

// kMp2 selects the MPEG audio encoder; the other two share the PCM encoder and differ in the
// defaults it is given and in the stream kind told to the multiplexer.
enum AudioKind { kMp2, kLpcm, kAes3 };

// One row drives both sides of the test: the first fields configure the encoders and the
// multiplexer, while container and audioCodec are the names the probe must report for the finished
// file.
struct MuxCase {
    const char* name;
    int muxType;
    AudioKind audio;
    int streams;     // audio streams
    int channels;    // per stream
    // 2 means 16-bit and 3 means 24-bit. PcmBytes, the encoder's sample_size and the multiplexer's
    // bits all derive from this value, so they cannot disagree about the layout.
    int bytesPerSample;
    const char* container;
    const char* audioCodec;
};

// Codes frames pictures of 352x288 at 25 fps with streams audio streams of
// frames x 1920 samples and multiplexes them into path.
bool WriteMultiplex(const std::string& path, const MuxCase& c, int frames)
{
    alignas(8) mpeg_v_settings vs;
    // Only the MPEG-1 system stream gets MPEG-1 video; the transport stream case carries MPEG-2
    // video like the program streams.
    const bool mpeg1 = c.muxType == MPEG_MPEG1;
    mpegOutVideoDefaults(&vs, mpeg1 ? MPEG_MPEG1 : MPEG_MPEG2, 1);
    vs.horizontal_size = 352;
    vs.vertical_size = 288;
    vs.display_horizontal_size = 352;
    vs.display_vertical_size = 288;
    vs.bit_rate = 3000000;
    vs.max_bit_rate = 4000000;
    mpegvenc_tt* video = mpegOutVideoNew(nullptr, &vs, 0, 1, 0, frames);
    if (!video)
        return false;
    // The encoder writes to the ring's output end and the multiplexer takes from its input end, so
    // the ring has to outlive both of them.
    McRingBufstream* videoRing = McRingBufstreamNew(0x800000, 0x200001, nullptr);
    mpegOutVideoInit(video, &videoRing->output, 0, nullptr);

    // rings has an entry for each audio stream, but only one of mpa and pcm is filled, depending
    // on the audio kind. Index i names the same stream in whichever one is used.
    std::vector<McRingBufstream*> rings;
    std::vector<mpegaenc_tt*> mpa;
    std::vector<pcmaenc_tt*> pcm;
    for (int i = 0; i < c.streams; ++i) {
        // PCM gets a ring four times larger because it is not compressed: 8 channels of 24 bits at
        // 48 kHz make 1152000 bytes a second, which is more than 1 MiB.
        McRingBufstream* ring = McRingBufstreamNew(c.audio == kMp2 ? 1 << 20 : 4 << 20, 4097, nullptr);
        rings.push_back(ring);
        if (c.audio == kMp2) {
            mpeg_a_settings as;
            mpegOutAudioDefaults(&as, MPEG_AUDIO_LAYER2);
            as.audio_mode = c.channels == 1 ? MPEG_AUDIO_MONO : MPEG_AUDIO_STEREO;
            mpa.push_back(mpegOutAudioNew(nullptr, &as, 0, -1, 48000));
            if (!mpa.back() || mpegOutAudioInit(mpa.back(), &ring->output) != 0)
                return false;
        } else {
            pcm_a_settings ps;
            pcmOutAudioDefaults(&ps, c.audio == kAes3 ? PCM_DEFAULTS_AES3 : PCM_DEFAULTS_LPCM);
            ps.channels = c.channels;
            ps.channel_layout = c.channels - 1;
            // This is a code and not a byte count: 0 stands for 16 bits and 2 for 24.
            ps.sample_size = c.bytesPerSample == 2 ? 0 : 2;
            pcm.push_back(pcmOutAudioNew(nullptr, &ps, 0, -1, 3, 48000));
            if (!pcm.back() || pcmOutAudioInit(pcm.back(), &ring->output) != 0)
                return false;
        }
    }

    mpeg_m_settings ms;
    mpegOutMuxDefaults(&ms, c.muxType);
    mpegmux_tt* mux = mpegOutMuxNew(nullptr, &ms);
    if (!mux)
        return false;
    const std::u16string name = McUtf8ToUtf16(path);
    bufstream_tt* file = open_file_buf_write(name.c_str(), 1 << 20, nullptr);
    std::uint8_t zero[80] = {};
    // The multiplexer is given its output file before any stream is added to it.
    EXPECT_EQ(mpegOutMuxInitStream(mux, zero, file), 0);
    EXPECT_EQ(mpegOutMuxChkSettings(nullptr, &ms, 2, nullptr), 0);
    for (int i = 0; i < c.streams; ++i) {
        mux_stream_settings st{};
        // Audio streams count up from 482, next to video at 481. In a transport stream the test
        // finds these numbers again as the PIDs, so a change here must be matched there.
        st.stream_number = 482 + i;
        st.kind = c.audio == kMp2 ? MUX_STREAM_MPEG_AUDIO : c.audio == kLpcm ? MUX_STREAM_LPCM : MUX_STREAM_AES3;
        st.buffer_size = 128 << 10;
        st.channels = c.channels;
        st.frequency = 48000;
        st.bits = c.bytesPerSample == 2 ? 16 : 24;
        // MPEG frame rate code 3 is 25 pictures a second, which gives 48000 / 25 = 1920 audio
        // samples a picture. The PCM encoder was given the same 3.
        st.frame_rate_code = 3;
        EXPECT_EQ(mpegOutMuxAddStream(mux, &st, &rings[static_cast<std::size_t>(i)]->input), 0);
    }
    mux_stream_settings vst{};
    vst.stream_number = 481;
    vst.kind = MUX_STREAM_VIDEO;
    vst.buffer_size = 64 << 10;
    vst.mpeg1 = mpeg1 ? 1 : 0;
    // All streams are attached before the first picture is coded, so the multiplexer knows the
    // full set when units begin to arrive.
    EXPECT_EQ(mpegOutMuxAddStream(mux, &vst, &videoRing->input), 0);

    bool ok = true;
    // Each turn puts one picture and then its 1920 samples into every audio stream, which keeps
    // the rings advancing together in time. A failed put ends the loop, but the shutdown below
    // still runs.
    for (int n = 0; n < frames && ok; ++n) {
        auto picture = MovingPicture(352, 288, n);
        ok = mpegOutVideoPutFrame(video, picture.data(), 704, 352, 288, MPEG_FOURCC_UYVY, 0, nullptr) == 0;
        // Starting at n * 1920 continues the tone where the previous picture's block ended. All
        // audio streams receive this same block.
        const auto samples = PcmBytes(1920, c.channels, c.bytesPerSample, n * 1920);
        for (int i = 0; i < c.streams && ok; ++i) {
            const auto count = static_cast<std::uint32_t>(samples.size());
            ok = (c.audio == kMp2 ? mpegOutAudioPutBytes(mpa[static_cast<std::size_t>(i)], samples.data(), count)
                                  : pcmOutAudioPutBytes(pcm[static_cast<std::size_t>(i)], samples.data(), count)) == 0;
        }
    }
    for (auto* e : mpa) {
        // The call stands to the left of && so that it runs even when ok is already false; the
        // other way round, an earlier failure would skip the flush.
        ok = mpegOutAudioDone(e, 0) == 0 && ok;
        mpegOutAudioFree(e);
    }
    for (auto* e : pcm) {
        ok = pcmOutAudioDone(e, 0) == 0 && ok;
        pcmOutAudioFree(e);
    }
    ok = mpegOutVideoDone(video, 0) == 0 && ok;
    mpegOutVideoFree(video);
    // The multiplexer is finished only after every encoder, since their Done calls may still put
    // last units into the rings.
    ok = mpegOutMP2MuxDone(mux, 0) == 0 && ok;
    mpegOutMuxFree(mux);
    // The file is closed once the multiplexer that writes to it is gone, and the rings go last
    // because encoders and multiplexer were bound to them.
    file->done(file, 0);
    file->free(file);
    McRingBufstreamRelease(videoRing);
    for (auto* r : rings)
        McRingBufstreamRelease(r);
    return ok;
}

TEST(McMpegMux, ProgramAndTransportStreamsWithEachAudioKind)
{
    qemtest::TempDir dir;
    const MuxCase cases[] = {
        {"mp2.mpg", MPEG_MPEG2, kMp2, 2, 2, 2, "mpeg", "mp2"},
        {"lpcm.mpg", MPEG_MPEG2, kLpcm, 1, 2, 2, "mpeg", "pcm_dvd"},
        {"lpcm24.mpg", MPEG_MPEG2, kLpcm, 1, 2, 3, "mpeg", "pcm_dvd"},
        {"mpeg1.mpg", MPEG_MPEG1, kMp2, 1, 1, 2, "mpeg", "mp2"},
        {"aes3.ts", MPEG_MUX_TS, kAes3, 2, 8, 3, "mpegts", "s302m"},
    };
    const int frames = 25;
    for (const MuxCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(WriteMultiplex(path, c, frames));
        const codectest::ProbedFile probed = codectest::ProbeFile(path, true);
        ASSERT_TRUE(probed.opened);
        EXPECT_EQ(probed.format, c.container);
        int videos = 0, audios = 0;
        for (const auto& s : probed.streams) {
            if (s.type == "video") {
                ++videos;
                EXPECT_EQ(s.codec, c.muxType == MPEG_MPEG1 ? "mpeg1video" : "mpeg2video");
                // Each coded picture must come back as exactly one packet, so a split or merged
                // picture shows up here as well as a lost one.
                EXPECT_EQ(s.packets, frames);
                EXPECT_EQ(s.width, 352);
                // Only transport streams are checked for ids: their packets carry PIDs, while
                // program streams identify streams by other codes.
                if (c.muxType == MPEG_MUX_TS) {
                    EXPECT_EQ(s.id, 481);
                }
            } else if (s.type == "audio") {
                ++audios;
                EXPECT_EQ(s.codec, c.audioCodec);
                EXPECT_EQ(s.sampleRate, 48000);
                EXPECT_EQ(s.channels, c.channels);
                // Every sample put arrives; the last MPEG audio frame is padded.
                EXPECT_GE(s.samples, frames * 1920);
                // With 25 pictures, 48000 samples go in. MP2 needs 42 frames of 1152 to hold them,
                // which is 48384 samples and under the limit of 49152.
                EXPECT_LT(s.samples, frames * 1920 + 1152);
                if (c.muxType == MPEG_MUX_TS) {
                    // audios has already been incremented, so the first audio stream is compared
                    // with 482 and the second with 483. This relies on the probe listing them in
                    // the order they were added.
                    EXPECT_EQ(s.id, 482 + audios - 1);
                }
            }
        }
        // The checks in the loop pass trivially for a stream that is absent, so the counts are
        // what catch a missing or extra one.
        EXPECT_EQ(videos, 1);
        EXPECT_EQ(audios, c.streams);
    }
}

// The video stream of a program stream as libavformat's demultiplexer
// reads it, without its parser: the PES payloads in order.
std::vector<std::uint8_t> VideoPayloads(const std::string& path)
{
    std::vector<std::uint8_t> out;
    // The context is allocated by hand because the flag has to be set before opening. When
    // avformat_open_input fails it frees this context itself, so the early return has nothing to
    // release and yields an empty vector.
    AVFormatContext* in = avformat_alloc_context();
    in->flags |= AVFMT_FLAG_NOPARSE;
    // Named, since random payloads can look like other formats to the probe.
    if (avformat_open_input(&in, path.c_str(), av_find_input_format("mpeg"), nullptr) < 0)
        return out;
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(in, p) >= 0) {
        if (in->streams[p->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            out.insert(out.end(), p->data, p->data + p->size);
        // av_read_frame hands over a reference with every packet, so each one is dropped before
        // the next read.
        av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&in);
    return out;
}

// Writers on their own threads, with busy threads beside them, hand many
// small access units (so that the multiplexer's thread takes them in
// batches, and a tail below a batch is left for the end) through a ring to
// a multiplexer each; every file holds exactly the units given, in order.
TEST(McMpegMux, EveryUnitReachesTheFileUnderLoad)
{
    qemtest::TempDir dir;
    // Atomic because the busy threads poll it while the main thread sets it.
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int k = 0; k < 3; ++k)
        busy.emplace_back([&stop] {
            // Copying 1 MiB over and over keeps both processor and memory occupied, which varies
            // the timing between the writers and the multiplexers.
            std::vector<std::uint8_t> a(1 << 20, 1), b(1 << 20);
            while (!stop)
                std::memcpy(b.data(), a.data(), a.size());
        });
    const int kWriters = 2, kRounds = 3, kUnits = 1200;
    // Sized before the threads start, so each writer fills its own elements without a lock and
    // nothing reallocates. Writer 1 in round 2 uses 1 * 3 + 2 = 5, the last of the six.
    std::vector<std::vector<std::uint8_t>> given(kWriters * kRounds);
    // Each thread counts into its own slot, and the main thread checks the totals after joining.
    std::vector<int> failures(kWriters, 0);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                std::vector<std::uint8_t>& all = given[static_cast<std::size_t>(w * kRounds + round)];
                // The seed depends only on writer and round, for example 1002 for writer 1 in
                // round 2, so every run produces the same unit sizes and bytes.
                std::mt19937 random(static_cast<unsigned>(1000 * w + round));
                McRingBufstream* ring = McRingBufstreamNew(0x800000, 0x200001, nullptr);
                mpeg_m_settings ms;
                mpegOutMuxDefaults(&ms, MPEG_MPEG2);
                mpegmux_tt* mux = mpegOutMuxNew(nullptr, &ms);
                const std::u16string name =
                    McUtf8ToUtf16(dir.File("load" + std::to_string(w) + "_" + std::to_string(round) + ".mpg"));
                bufstream_tt* file = open_file_buf_write(name.c_str(), 1 << 20, nullptr);
                std::uint8_t zero[80] = {};
                mux_stream_settings vst{};
                vst.stream_number = 481;
                vst.kind = MUX_STREAM_VIDEO;
                vst.buffer_size = 64 << 10;
                if (!ring || !mux || !file || mpegOutMuxInitStream(mux, zero, file) != 0 ||
                    mpegOutMuxAddStream(mux, &vst, &ring->input) != 0) {
                    ++failures[static_cast<std::size_t>(w)];
                    return;
                }
                std::vector<std::uint8_t> unit;
                for (int n = 0; n < kUnits; ++n) {
                    // A picture: its header and one slice of random bytes
                    // without zeros (so no further start codes); the first
                    // opens with a 720x576, 25 fps sequence header.
                    static const std::uint8_t sequence[] = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x23,
                                                            0x13, 0x88, 0x21, 0x20};
                    static const std::uint8_t picture[] = {0, 0, 1, 0, 0x00, 0x50, 0xFF, 0xF8, 0, 0, 1, 1};
                    unit.clear();
                    if (n == 0)
                        unit.assign(sequence, sequence + sizeof sequence);
                    unit.insert(unit.end(), picture, picture + sizeof picture);
                    // Adds 200 to 6199 bytes, each between 1 and 255. With the 12 bytes of header
                    // in front, a unit is 212 to 6211 bytes long; the first has 12 more.
                    for (std::uint32_t k = 200 + random() % 6000; k > 0; --k)
                        unit.push_back(static_cast<std::uint8_t>(1 + random() % 255));
                    mpeg_au_info info{};
                    info.length = static_cast<std::uint32_t>(unit.size());
                    // Every twelfth unit is announced as an intra picture and the rest as
                    // predicted ones. Only this record changes, as the header bytes are the same
                    // in all units.
                    info.picture_type = n % 12 == 0 ? 1 : 2;
                    // One picture lasts 1080000 ticks, since 25 of them make 27000000, the MPEG
                    // system clock rate. Each unit is presented one picture period after it is
                    // decoded.
                    info.dts = n * 1080000LL;
                    info.pts = info.dts + 1080000LL;
                    bufstream_tt* out = &ring->output;
                    // The bytes go in first and the access unit record follows to close the unit;
                    // its length must equal what was just copied. A short copy skips the record.
                    if (out->copybytes(out, unit.data(), info.length) != info.length ||
                        out->auxinfo(out, 0, MPEG_AUX_ACCESS_UNIT, &info, sizeof info) != 0) {
                        ++failures[static_cast<std::size_t>(w)];
                        break;
                    }
                    // Added only after both calls succeeded, so the expected data holds just the
                    // units the ring accepted.
                    all.insert(all.end(), unit.begin(), unit.end());
                }
                // Units still waiting below a full batch are written during this call, so it has
                // to come before the file is closed.
                if (mpegOutMP2MuxDone(mux, 0) != 0)
                    ++failures[static_cast<std::size_t>(w)];
                mpegOutMuxFree(mux);
                file->done(file, 0);
                file->free(file);
                McRingBufstreamRelease(ring);
            }
        });
    for (auto& t : writers)
        t.join();
    // Set only after the writers are joined, so the load lasts for as long as any of them is
    // working.
    stop = true;
    for (auto& t : busy)
        t.join();
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(failures[static_cast<std::size_t>(w)], 0) << w;
    for (int w = 0; w < kWriters; ++w)
        for (int round = 0; round < kRounds; ++round) {
            // The name must be built exactly as in the writer threads, as it is the only link
            // between a file and its entry in given.
            const std::string path = dir.File("load" + std::to_string(w) + "_" + std::to_string(round) + ".mpg");
            const std::vector<std::uint8_t> got = VideoPayloads(path);
            const std::vector<std::uint8_t>& want = given[static_cast<std::size_t>(w * kRounds + round)];
            // The size is compared separately because it shows how many bytes went missing or were
            // added; the comparison below reports only true or false.
            EXPECT_EQ(got.size(), want.size()) << path;
            EXPECT_TRUE(got == want) << path;
        }
}

TEST(McMpegMux, AudioEncoderRefusals)
{
    mpeg_a_settings as;
    mpegOutAudioDefaults(&as, MPEG_AUDIO_LAYER2);
    // Layer II has no 96 kHz rate in MPEG-1 or MPEG-2, so creation has to fail although the
    // settings are plain defaults.
    EXPECT_EQ(mpegOutAudioNew(nullptr, &as, 0, -1, 96000), nullptr);
    // Index 15 is the forbidden bit rate value in an MPEG audio header. The rate is back at 48000,
    // leaving the index as the only ground for refusal.
    as.bitrate_index = 15;
    EXPECT_EQ(mpegOutAudioNew(nullptr, &as, 0, -1, 48000), nullptr);
    pcm_a_settings ps;
    pcmOutAudioDefaults(&ps, PCM_DEFAULTS_AES3);
    EXPECT_EQ(ps.pcm_type, PCM_TYPE_AES3);
    EXPECT_EQ(pcmOutAudioNew(nullptr, &ps, 0, -1, 3, 96000), nullptr);  // AES3 is 48 kHz only
    // Nine channels is one more than the eight the transport stream case uses, and 48000 Hz rules
    // out the sample rate as the cause.
    ps.channels = 9;
    EXPECT_EQ(pcmOutAudioNew(nullptr, &ps, 0, -1, 3, 48000), nullptr);
    // Loading the defaults again clears the nine channels. LPCM then accepts the 96 kHz that AES3
    // refused.
    pcmOutAudioDefaults(&ps, PCM_DEFAULTS_LPCM);
    pcmaenc_tt* lpcm = pcmOutAudioNew(nullptr, &ps, 0, -1, 3, 96000);
    ASSERT_NE(lpcm, nullptr);
    EXPECT_NE(pcmOutAudioPutBytes(lpcm, nullptr, 4), 0);  // no output bound yet
    pcmOutAudioFree(lpcm);
    mpeg_m_settings ms;
    mpegOutMuxDefaults(&ms, 7);
    // Type 7 is not a known multiplex type. The defaults call gives no result to test, so the
    // refusal is expected from the settings check and again from creation.
    EXPECT_NE(mpegOutMuxChkSettings(nullptr, &ms, 2, nullptr), 0);
    EXPECT_EQ(mpegOutMuxNew(nullptr, &ms), nullptr);
}

// An LPCM elementary stream holds the DVD LPCM codec's frames.
TEST(McMpegMux, LpcmElementaryStream)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("audio.lpcm");
    pcm_a_settings ps;
    pcmOutAudioDefaults(&ps, PCM_DEFAULTS_LPCM);
    pcmaenc_tt* e = pcmOutAudioNew(nullptr, &ps, 0, -1, 3, 48000);
    ASSERT_NE(e, nullptr);
    const std::u16string name = McUtf8ToUtf16(path);
    bufstream_tt* file = open_file_buf_write(name.c_str(), 1 << 20, nullptr);
    // The encoder writes straight into the file here, with no ring or multiplexer between them, so
    // the file shows exactly what it emits.
    ASSERT_EQ(pcmOutAudioInit(e, file), 0);
    // 4800 stereo samples of 16 bits make 19200 bytes.
    const auto samples = PcmBytes(4800, 2, 2);
    EXPECT_EQ(pcmOutAudioPutBytes(e, samples.data(), static_cast<std::uint32_t>(samples.size())), 0);
    EXPECT_EQ(pcmOutAudioDone(e, 0), 0);
    pcmOutAudioFree(e);
    // The file is finished before it is read back, so that buffered bytes are on disk.
    file->done(file, 0);
    file->free(file);
    const std::string bytes = qemtest::ReadFile(path);
    // Frames of a 3-byte LPCM header and big-endian samples; the last frame
    // is padded with silence.
    ASSERT_GT(bytes.size(), samples.size());
    // Headers make the file larger than its input, while headers and final padding together must
    // stay below 4096 bytes.
    EXPECT_LT(bytes.size(), samples.size() + 4096);
    // Offset 3 is the first byte after the header. The input is low byte first, so big-endian
    // output begins with samples[1], the high byte, and then samples[0].
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[3]), samples[1]);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[4]), samples[0]);
}

}  // namespace

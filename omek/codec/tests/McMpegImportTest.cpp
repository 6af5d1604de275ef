// The SDK layer's import library on streams that ffmpeg wrote: facts, frame
// exact seeking and stepping in display order, and sample exact audio.
#include "McMpegImportSupport.h"

#include "platform/sdk/mpegsdk/mpeg_import.h"

#include <gtest/gtest.h>

namespace {

using namespace mpegimporttest;

// Opens a stream for one test and frees the handle on leaving scope. A failed open leaves in null,
// so each test checks in before it uses anything else. The object must stay where it was built:
// in->output points at the member out, and a copy would free the same handle a second time.
struct Opened {
    mpegin_tt* in = nullptr;
    std::vector<std::uint8_t> picture;
    frame_tt out{};
    Opened(const std::string& path, bool video, int pcmSelect = 0, int mpegSelect = 0)
    {
        in = mpegInNew(nullptr, nullptr);
        // The decode switch and the audio selections go in before mpegInOpen; the picture buffer
        // has to wait until after it, because width and height are read from the opened stream.
        in->video_decode = video ? 1 : 0;
        in->audio_select[MPEGIN_KIND_PCM] = pcmSelect;
        in->audio_select[MPEGIN_KIND_MPEG] = mpegSelect;
        const std::u16string name = McUtf8ToUtf16(path);
        if (mpegInOpen(in, name.c_str()) != 0) {
            // Nulling the handle after this free keeps the destructor from freeing it twice.
            mpegInFree(in);
            in = nullptr;
            return;
        }
        if (video) {
            // UYVY takes two bytes a pixel, so 352x288 needs 202752 bytes in lines of 704.
            // out.plane keeps a raw pointer into this vector, so it must not be resized
            // afterwards.
            picture.assign(static_cast<std::size_t>(in->width) * in->height * 2, 0);
            out.width = in->width;
            out.height = in->height;
            out.four_cc = MPEG_FOURCC_UYVY;
            out.stride = in->width * 2;
            out.plane = picture.data();
            in->output = &out;
        }
    }
    ~Opened() { mpegInFree(in); }
    // Reads the frame number back out of the picture last decoded. It means something only with
    // video on and after a successful seek or step, as the buffer starts out as zeros.
    int Frame() const { return FrameOfPicture(picture.data(), in->width, in->height); }
};

TEST(McMpegImport, FactsAndFrameExactAccessOfEachContainer)
{
    qemtest::TempDir dir;
    const std::string raw = WriteRawPictures(dir, 352, 288, 40);
    struct Case {
        const char* name;
        const char* args;
        int streamType;
        int mpeg2;
    } cases[] = {
        {"es.m2v", "-c:v mpeg2video -g 12 -bf 2 -q:v 2", MPEGIN_ES, 1},
        {"ps.mpg", "-c:v mpeg2video -g 12 -bf 2 -q:v 2 -f vob", MPEGIN_PS, 1},
        {"ts.ts", "-c:v mpeg2video -g 15 -bf 2 -q:v 2 -f mpegts", MPEGIN_TS, 1},
        {"m1.mpg", "-c:v mpeg1video -g 12 -bf 2 -q:v 2 -f mpeg", MPEGIN_SYSTEM, 0},
        {"open.m2v", "-c:v mpeg2video -g 6 -bf 2 -q:v 2 -flags -cgop -sc_threshold 1000000000", MPEGIN_ES, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(FfmpegFromRaw(raw, 352, 288, 25, "", c.args, path));
        Opened o(path, true);
        ASSERT_NE(o.in, nullptr);
        EXPECT_EQ(o.in->stream_type, c.streamType);
        EXPECT_EQ(o.in->num_frames, 40);
        EXPECT_EQ(o.in->width, 352);
        EXPECT_EQ(o.in->height, 288);
        EXPECT_EQ(o.in->mpeg2, c.mpeg2);
        EXPECT_DOUBLE_EQ(o.in->frame_rate, 25.0);
        // Sequential from 0, then seeks anywhere (leading B pictures included).
        ASSERT_EQ(mpegInSeekFrame(o.in, 0), 0);
        EXPECT_EQ(o.Frame(), 0);
        for (int n = 1; n < 40; ++n) {
            ASSERT_EQ(mpegInNextFrame(o.in), 0) << n;
            ASSERT_EQ(o.Frame(), n);
        }
        // Frame 39 was the last of the 40, so one more step has to report failure.
        EXPECT_NE(mpegInNextFrame(o.in), 0);
        // The jumps go both ways: 13, 12, 11 walk backward over frame 12, a multiple of the
        // 12-picture GOP length, and 39 is the last frame. The list must end at 7, because the
        // step after the loop expects 8.
        for (int n : {37, 13, 12, 11, 25, 0, 39, 6, 7}) {
            ASSERT_EQ(mpegInSeekFrame(o.in, n), 0) << n;
            ASSERT_EQ(o.Frame(), n);
        }
        ASSERT_EQ(mpegInNextFrame(o.in), 0);
        EXPECT_EQ(o.Frame(), 8);
        // Valid frames run from 0 to num_frames - 1, so 40 is already out of range.
        EXPECT_NE(mpegInSeekFrame(o.in, 40), 0);
        EXPECT_NE(mpegInSeekFrame(o.in, -1), 0);
    }
}

// A rate without a code of its own comes from the code and the sequence
// extension's frame rate extension (15 = 30 x 1/2).
TEST(McMpegImport, FrameRateExtension)
{
    qemtest::TempDir dir;
    const std::string raw = WriteRawPictures(dir, 352, 288, 10);
    const std::string path = dir.File("rate15.m2v");
    ASSERT_TRUE(FfmpegFromRaw(raw, 352, 288, 15, "", "-c:v mpeg2video -g 12 -bf 2", path));
    Opened o(path, true);
    ASSERT_NE(o.in, nullptr);
    EXPECT_DOUBLE_EQ(o.in->frame_rate, 15.0);
    EXPECT_EQ(o.in->num_frames, 10);
}

TEST(McMpegImport, GopTimecodeAndPositionDescribeThePicture)
{
    qemtest::TempDir dir;
    const std::string raw = WriteRawPictures(dir, 352, 288, 30);
    const std::string path = dir.File("tc.m2v");
    ASSERT_TRUE(FfmpegFromRaw(raw, 352, 288, 25, "", "-c:v mpeg2video -g 12 -bf 2 -timecode 10:00:00:00", path));
    Opened o(path, true);
    ASSERT_NE(o.in, nullptr);
    ASSERT_EQ(mpegInSeekFrame(o.in, 14), 0);
    // Frame 14 lies in the GOP that starts at frame 12 (10:00:00:12).
    EXPECT_EQ(o.in->tc_hours, 10);
    EXPECT_EQ(o.in->tc_seconds, 0);
    // Only the sum is checked: GOP time code frame 12 plus position 2 gives 14. Hours and seconds
    // stay at 10 and 0 because 14 is below the 25 frames of a second.
    EXPECT_EQ(o.in->tc_frames + o.in->gop_position, 14);
    ASSERT_EQ(mpegInSeekFrame(o.in, 12), 0);
    EXPECT_EQ(o.in->tc_frames + o.in->gop_position, 12);
}

TEST(McMpegImport, AudioOfAProgramStreamIsSampleExact)
{
    qemtest::TempDir dir;
    const std::string raw = WriteRawPictures(dir, 352, 288, 50);
    for (const char* codec : {"mp2", "pcm_dvd"}) {
        SCOPED_TRACE(codec);
        const std::string path = dir.File(std::string(codec) + ".mpg");
        ASSERT_TRUE(FfmpegFromRaw(raw, 352, 288, 25, "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2",
                                  std::string("-map 0:v -map 1:a -c:v mpeg2video -c:a ") + codec +
                                      " -ac 2 -f vob -shortest",
                                  path));
        Opened o(path, false);
        ASSERT_NE(o.in, nullptr);
        EXPECT_EQ(o.in->frequency, 48000);
        EXPECT_EQ(o.in->channels, 2);
        EXPECT_EQ(o.in->bits_per_sample, 16);
        EXPECT_EQ(o.in->audio_streams[std::string(codec) == "mp2" ? MPEGIN_KIND_MPEG : MPEGIN_KIND_PCM], 1);
        // Two seconds at 48000 Hz make 96000 samples; the 2400 allowed either way is 50 ms, a
        // little over two MP2 frames of 1152.
        EXPECT_NEAR(static_cast<double>(o.in->total_samples), 96000.0, 2400.0);
        // Sample counts are per channel, so 80000 stereo samples fill 160000 values. This one
        // sequential read is the reference for the seeks below.
        std::vector<std::int16_t> all(80000 * 2);
        ASSERT_EQ(mpegInSeekSample64(o.in, 0, 0), 0);
        ASSERT_EQ(mpegInGetNextSample(o.in, reinterpret_cast<std::uint8_t*>(all.data()), 80000), 80000);
        // The offsets are not multiples of 1152, so for MP2 they fall inside a coded frame. The
        // furthest read ends at 79000, within the 80000 reference samples.
        for (std::int64_t at : {50000, 1, 30000, 77000}) {
            std::vector<std::int16_t> part(2000 * 2);
            // The seek returns the position it reached, not a zero for success; the two look alike
            // only in the seek to 0 above.
            ASSERT_EQ(mpegInSeekSample64(o.in, 0, at), at);
            ASSERT_EQ(mpegInGetNextSample(o.in, reinterpret_cast<std::uint8_t*>(part.data()), 2000), 2000);
            // Interleaving puts sample 50000 at index 100000. MP2 synthesis carries filter state
            // over from earlier frames, so a decoder started cold at the target would miss the
            // tolerance of 1 in its first samples.
            for (int i = 0; i < 4000; ++i)
                ASSERT_NEAR(part[i], all[static_cast<std::size_t>(at * 2 + i)], 1) << at << " " << i;
        }
    }
}

}  // namespace

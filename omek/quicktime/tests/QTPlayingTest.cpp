// Movies ffmpeg writes, played through the MOV module as a user plays them:
// one open clip read in order, from the middle, backwards, by jumps, at
// random and each frame twice gives every frame the picture and the sound a
// fresh clip gives it, each picture is ffmpeg's picture of that frame rather
// than of a neighbour, and the sound read in order is ffmpeg's from its
// first sample on.
#include "omek/quicktime/OmekQT.h"

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"
#include "omek/quicktime/tests/QTTestMovie.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"
#include "testing/mediaio/ClipPlaying.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

class Playing : public ::testing::Test {
protected:
    Playing() { OmekFormatRegistry::Register(OmekQTFormat()); }
    ~Playing() override
    {
        if (HasFailure())
            for (const std::string& text : log.OmekTexts(OmekLogError))
                std::printf("log: %s\n", text.c_str());
        OmekFormatRegistry::Unregister(OmekQTFormat());
    }

    // A movie ffmpeg writes into the test's folder; empty (and a failure)
    // when it wrote none.
    std::string Ffmpeg(const std::string& name, const std::string& arguments)
    {
        return qttest::Ffmpeg(dir, name, arguments);
    }
    static qemtest::ClipOpener Opener(const std::string& path, const std::string& options = "")
    {
        return [path, options] {
            return std::unique_ptr<OmekIo>(OmekIo::AutoOpen(path.c_str(), options.c_str(), 0, nullptr));
        };
    }

    qemtest::TempDir dir;
    QemLog::Capture log;
};

const int kFrames = 24;
const std::string kPicture = "-f lavfi -i testsrc2=size=160x120:rate=25 ";
const std::string kTone = "-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 ";

struct PictureCase {
    const char* name;   // with the file's extension: ".mov" is read by the native reader where it can
    std::string arguments;
    const char* vendor;  // written into the sample description in place of ffmpeg's 'FFMP'; null: left
    bool bgra = false;   // the clip delivers 8-bit BGRA (the row of Avid's MPEG), else 8-bit UYVY
    bool noCtts = false;  // the composition offsets ffmpeg writes are taken out
    int width = 160, height = 120;
};

const std::string kLongGop = "-c:v mpeg2video -g 12 -bf 2 -q:v 2 ";
const std::string kIntra = "-c:v mpeg2video -g 1 -bf 0 -q:v 2 ";
const std::string kIpOnly = "-c:v mpeg2video -g 12 -bf 0 -q:v 2 ";

// The MPEG-2 sample descriptions ffmpeg writes ('m2v1' by default, the
// others when asked), intra-only and long GOP, in ".mov" files through the
// native reader and in ".qt" files through the SDK reader (by the codec
// table's rows, or in decode order for a vendor whose row says so); ProRes,
// H.264 and MPEG-4 with B-frames through the SDK reader, DNxHD through the
// native one.
const PictureCase kPictureCases[] = {
    {"m2v1_intra.mov", kPicture + kIntra, nullptr},
    {"m2v1_long_gop.mov", kPicture + kLongGop, nullptr},
    {"mp2v.mov", kPicture + kLongGop + "-tag:v mp2v", nullptr},
    {"xd51.mov", kPicture + kLongGop + "-pix_fmt yuv422p -tag:v xd51", nullptr},
    {"xd5c.mov", kPicture + kLongGop + "-pix_fmt yuv422p -tag:v xd5c", nullptr},
    {"m2v1_intra.qt", kPicture + kIntra, nullptr},
    {"m2v1_long_gop.qt", kPicture + kLongGop, nullptr},
    {"xd5c.qt", kPicture + kLongGop + "-pix_fmt yuv422p -tag:v xd5c", nullptr},
    {"avid_mpeg_intra.qt", kPicture + kIntra + "-pix_fmt yuv422p -tag:v AVmp", "AVID", true},
    {"avid_mpeg_ip.qt", kPicture + kIpOnly + "-tag:v AVmp", "AVID", true},
    // As other tools write MPEG-2 of Avid's: no composition offsets, so
    // frame by frame in decode order, from a decoder that holds each
    // picture until the next one comes.
    {"avid_mpeg_intra_in_decode_order.qt", kPicture + kIntra + "-pix_fmt yuv422p -tag:v AVmp -use_editlist 0", "AVID",
     true, true},
    {"avid_mpeg_ip_in_decode_order.qt", kPicture + kIpOnly + "-tag:v AVmp -use_editlist 0", "AVID", true, true},
    {"prores.mov", kPicture + "-c:v prores_ks -profile:v 2", nullptr},
    {"h264.mov", kPicture + "-c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p", nullptr},
    {"mpeg4_with_b_frames.mov", kPicture + "-c:v mpeg4 -bf 2 -g 12 -q:v 2", nullptr},
    {"dnxhd.mov", "-f lavfi -i testsrc2=size=1280x720:rate=25 -c:v dnxhd -b:v 60M -pix_fmt yuv422p", nullptr, false,
     false, 1280, 720},
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class PlayingPictures : public Playing, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PlayingPictures, EveryFrameIsItsOwnPictureInEveryOrder)
{
    const PictureCase& c = GetParam();
    const std::string path = Ffmpeg(c.name, c.arguments + " -frames:v " + std::to_string(kFrames) + " -t 0.96 -f mov");
    ASSERT_FALSE(path.empty());
    if (c.vendor) {
        std::uint32_t vendor = 0;
        for (int i = 0; i < 4; ++i)
            vendor = vendor << 8 | std::uint8_t(c.vendor[i]);
        ASSERT_TRUE(qttest::PatchAtom(path, "stsd", "FFMP", 0, vendor, 4));
    }
    if (c.noCtts) {
        ASSERT_TRUE(qttest::PatchAtom(path, "stbl", "ctts", 0, 0x66726565 /* free */, 4));
    }
    const std::string reference = qemtest::CommandOutput("ffmpeg -v error -i '" + path +
                                                         "' -map 0:v -f rawvideo -pix_fmt " +
                                                         (c.bgra ? "bgra" : "uyvy422") + " - 2>/dev/null");
    const std::size_t pictureBytes = std::size_t(c.width) * c.height * (c.bgra ? 4 : 2);
    ASSERT_EQ(reference.size(), pictureBytes * kFrames);
    {
        std::unique_ptr<OmekIo> clip = Opener(path)();
        ASSERT_TRUE(clip);
        ASSERT_EQ(clip->mVideo.mTotalFrames, kFrames);
    }
    qemtest::ExpectPicturesPlayAsFreshReads(Opener(path), kFrames, [&](const std::string& picture, int k) {
        // UYVY by its luma, BGRA by every byte.
        return picture.size() == pictureBytes &&
               qemtest::NearestToItsOwnFrame(reinterpret_cast<const std::uint8_t*>(picture.data()), pictureBytes,
                                             reference, k, c.bgra ? 0 : 1, c.bgra ? 1 : 2);
    });
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, PlayingPictures, ::testing::ValuesIn(kPictureCases),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return qemtest::CaseName(info.param.name); });

// Sound with an encoder's delay (AAC, whose first 1024 samples prime the
// decoder and which the edit list skips) in M4A, in a sound-only movie and
// beside pictures: sample 0 is ffmpeg's sample 0, the samples read in order
// are ffmpeg's within 2 of 16 bits, and every frame's samples are the same
// however the clip was read before, also past the first segment, where the
// decoding opens its decoder afresh.
TEST_F(Playing, SoundWithAnEncoderDelayIsFfmpegsInEveryOrder)
{
    const struct {
        const char* name;
        std::string arguments;
        const char* options;
        int seconds;
        int tolerance;  // of 16 bits, against ffmpeg's decode
    } cases[] = {
        {"aac.m4a", kTone + "-t 1 -c:a aac", "audio=1", 1, 2},
        {"aac.mov", kTone + "-t 1 -c:a aac", "audio=1", 1, 2},
        {"aac_with_pictures.mov", kPicture + kTone + "-map 0:v -map 1:a -t 1 -c:v mpeg2video -c:a aac", "audio=1", 1,
         2},
        // Without noise substitution the decoder opened afresh at a segment
        // gives ffmpeg's samples to the bit.
        {"aac_long_without_noise_substitution.m4a", kTone + "-t 3 -c:a aac -aac_pns 0", "audio=1", 3, 0},
        // With it (ffmpeg's default), past the first segment the noise of a
        // band is drawn anew: within the noise's own level of ffmpeg's.
        {"aac_long.m4a", kTone + "-t 3 -c:a aac", "audio=1", 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Ffmpeg(c.name, c.arguments);
        ASSERT_FALSE(path.empty());
        const std::string pcm =
            qemtest::CommandOutput("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le - 2>/dev/null");
        std::vector<std::int16_t> reference(pcm.size() / 2);
        std::memcpy(reference.data(), pcm.data(), reference.size() * 2);
        // ffmpeg's decode keeps the last packet whole (128 samples more).
        const int samples = 48000 * c.seconds;
        ASSERT_GE(reference.size(), std::size_t(samples) * 2);
        {
            std::unique_ptr<OmekIo> clip = Opener(path, c.options)();
            ASSERT_TRUE(clip);
            ASSERT_EQ(clip->mAudio.mChannels, 2);
            EXPECT_EQ(clip->mAudio.mTotalFrames, samples);
        }
        const int perRead = 1920 * c.seconds;
        qemtest::ExpectSoundPlaysAsFreshReads(Opener(path, c.options), samples / perRead, perRead, reference,
                                              c.tolerance);
    }
}

// An 'm2v1' movie is read by the native reader as the MPEG-2 descriptions
// the codec table names are: asked for its stored frames, the clip hands
// them out as ffmpeg stored them (what transwrapping takes).
TEST_F(Playing, Mpeg2VideoMovieHandsOutItsStoredFrames)
{
    const std::string path =
        Ffmpeg("m2v1.mov", kPicture + "-c:v mpeg2video -g 1 -bf 0 -q:v 2 -frames:v 8 -t 0.32 -f mov");
    ASSERT_FALSE(path.empty());
    const std::string stored =
        qemtest::CommandOutput("ffmpeg -v error -i '" + path + "' -map 0:v -c copy -f mpeg2video - 2>/dev/null");
    ASSERT_FALSE(stored.empty());
    std::unique_ptr<OmekIo> clip = Opener(path)();
    ASSERT_TRUE(clip);
    clip->mVideo.mBypassCodec = true;
    std::string frames;
    for (int k = 0; k < 8; ++k) {
        const std::string frame = qemtest::ClipPicture(*clip, k);
        ASSERT_FALSE(frame.empty()) << k;
        frames += frame;
    }
    EXPECT_TRUE(frames == stored);
}

// A time-to-sample table that lasts far longer than its media header says
// (every sample as long as the whole track) would give every frame the
// first sample: the movie is refused, with the reason.
TEST_F(Playing, ATimeToSampleTableThatLiesIsRefusedWithItsReason)
{
    const std::string path = Ffmpeg("lies.mov", kPicture + "-frames:v 24 -c:v v210");
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(Opener(path)());
    const std::string movie = qemtest::ReadFile(path);
    const std::size_t stts = movie.find("stts");
    ASSERT_NE(stts, std::string::npos);
    const auto* duration = reinterpret_cast<const std::uint8_t*>(movie.data()) + stts + 16;
    const std::uint32_t period = std::uint32_t(duration[0]) << 24 | duration[1] << 16 | duration[2] << 8 | duration[3];
    ASSERT_TRUE(qttest::PatchAtom(path, "stbl", "stts", 16, period * kFrames, 4));
    log.Clear();
    EXPECT_FALSE(Opener(path)());
    EXPECT_TRUE(log.HasPart("refused: track 1: its time-to-sample table lasts"));
}

}  // namespace

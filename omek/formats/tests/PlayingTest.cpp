// Every reader family played as its users play a clip: on one open clip, in
// order, from the middle on, backwards, by jumps of seven frames, at random
// and each frame twice, decoded and as stored, and its sound in the same
// orders. Every picture must be the one a fresh clip reads for that frame,
// and since a reader that is one frame late everywhere agrees with itself,
// the fresh read must be nearer to ffmpeg's decode of that frame than to
// its decode of the frames beside it. Every block of sound must be the one a
// fresh clip reads, and the sound read in order ffmpeg's decode of the same
// samples: exact for PCM, within 2 LSB of 16 bits for AAC and MPEG audio,
// with no offset. The files are made by ffmpeg, and by the product's own
// writers from ffmpeg's pictures and sound.
//
// A row that fails today for a fault mended in another branch names it, for
// its pictures or its sound: what those checks find is printed and the
// test is skipped; once they find nothing the mark must go.
//
// The files and ffmpeg's decode of them are made once for both tests of a
// row (each runs in a process of its own under CTest), in a folder beside
// this program; see SharedFixture (PlayingTable.h).
#include "omek/container/OmekAvatar.h"
#include "omek/formats/OmekFormats.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/omek_io.h"
#include "platform/os/LocalPipe.h"
#include "platform/os/Process.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include "PlayingTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace playing;

// ---------------------------------------------------------------------------
// The table

// The product's writers.
const Writer kOp1aImx{"op1aimxfreemxf", "pixel=122,fps=25,channels=4,bits=24", "-f rawvideo -pix_fmt uyvy422", false};
const Writer kXdcamHd{"xdcamhdmxftk", "pixel=126,fps=25,fields=2,channels=2,bits=24",
                      "-vf setfield=tff -f rawvideo -pix_fmt uyvy422", false};
const Writer kXavc{"xavcfreemxf", "pixel=192,fps=50,fields=1,channels=2,bits=24", "-f rawvideo -c:v v210", false};
const Writer kKitOpAtom{"opencubemxftk", "pixel=106,fps=25,essence=1",
                        "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -f rawvideo", true};
const Writer kGxfDv{"gxf", "pixel=133,fps=25,channels=2,bits=24", "-c:v dvvideo -pix_fmt yuv420p -f rawvideo", true};
const Writer kMpegPs{nullptr, "essence=3,pixel=3,fps=25,mpegvc_type=2,channels=2,mpegac_type=2",
                     "-f rawvideo -pix_fmt uyvy422", false};

// A D-10 (IMX 50) stream as ffmpeg makes it: intra, 4:2:2, 608 lines of
// which the first 32 are VBI lines, low_delay set.
#define IMX50                                                                                                         \
    "-vf setfield=tff -c:v mpeg2video -g 1 -bf 0 -flags +ildct+ilme+low_delay -pix_fmt yuv422p -intra_vlc 1 "        \
    "-non_linear_quant 1 -dc 10 -qmin 1 -qmax 3 -lmin QP2LAMBDA -rc_max_vbv_use 1 -rc_min_vbv_use 1 -b:v 50M "      \
    "-minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -rc_buf_aggressivity 0.25 -ps 1 -top 1"

const Row kRows[] = {
    // MXF made by ffmpeg.
    {"mxf_op1a_d10", "in.mxf", "720x608", IMX50 " -c:a pcm_s16le -f mxf_d10", 4, Sound::Pcm, nullptr, nullptr},
    {"mxf_opatom_d10", "in.mxf", "720x608", IMX50 " -f mxf_opatom", 0, Sound::None, nullptr, nullptr},
    {"mxf_xdcam_hd", "in.mxf", "1920x1080",
     "-vf setfield=tff -c:v mpeg2video -pix_fmt yuv422p -g 12 -bf 2 -b:v 50M -minrate 50M -maxrate 50M -bufsize 3835k "
     "-flags +ildct+ilme -top 1 -c:a pcm_s24le -f mxf",
     2, Sound::Pcm, nullptr, nullptr},
    {"mxf_dnxhd", "in.mxf", "1920x1080", "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -c:a pcm_s24le -f mxf", 2, Sound::Pcm,
     nullptr, nullptr},
    {"mxf_opatom_dnxhd", "in.mxf", "1920x1080", "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -f mxf_opatom", 0, Sound::None,
     nullptr, nullptr},
    {"mxf_dv", "in.mxf", "720x576", "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f mxf", 2, Sound::Pcm, nullptr,
     nullptr},
    {"mxf_opatom_dv", "in.mxf", "720x576", "-c:v dvvideo -pix_fmt yuv420p -f mxf_opatom", 0, Sound::None, nullptr,
     nullptr},
    {"mxf_avc_intra", "in.mxf", "1280x720", "-c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100 -f mxf",
     0, Sound::None, nullptr, nullptr, nullptr, 50},
    {"mxf_opatom_avc_intra", "in.mxf", "1280x720",
     "-c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100 -f mxf_opatom", 0, Sound::None, nullptr,
     nullptr, nullptr, 50},
    {"mxf_jpeg2000", "in.mxf", "640x360", "-c:v libopenjpeg -format j2k -pix_fmt yuv422p -f mxf", 0, Sound::None,
     nullptr, nullptr},
    // MOV and MP4.
    {"mov_mpeg2_intra", "in.mov", "352x288", "-c:v mpeg2video -g 1 -q:v 2 -f mov", 0, Sound::None, nullptr, nullptr},
    {"mov_mpeg2_long_gop", "in.mov", "352x288", "-c:v mpeg2video -g 12 -bf 2 -b:v 4M -f mov", 0, Sound::None,
     nullptr, nullptr},
    {"mov_prores", "in.mov", "352x288", "-c:v prores_ks -profile:v 2 -f mov", 0, Sound::None, nullptr, nullptr},
    {"mov_dnxhd", "in.mov", "1920x1080", "-c:v dnxhd -b:v 36M -pix_fmt yuv422p -f mov", 0, Sound::None, nullptr,
     nullptr},
    {"mov_h264", "in.mov", "352x288", "-c:v libx264 -pix_fmt yuv420p -g 12 -c:a pcm_s16le -f mov", 2, Sound::Pcm,
     nullptr, nullptr},
    {"mp4_h264_aac", "in.mp4", "352x288", "-c:v libx264 -pix_fmt yuv420p -g 12 -c:a aac -b:a 192k -f mp4", 2,
     Sound::Lossy, nullptr, nullptr},
    {"m4a_aac", "in.m4a", nullptr, "-c:a aac -b:a 192k -f ipod", 2, Sound::Lossy, nullptr, nullptr},
    // MPEG streams.
    {"mpeg_ps", "in.mpg", "352x288", "-c:v mpeg2video -g 12 -bf 2 -b:v 4M -c:a mp2 -b:a 256k -f vob", 2,
     Sound::Lossy, nullptr, nullptr},
    {"mpeg_ts", "in.ts", "352x288", "-c:v mpeg2video -g 12 -bf 2 -b:v 4M -c:a mp2 -b:a 256k -f mpegts", 2,
     Sound::Lossy, nullptr, nullptr},
    {"mpeg_es", "in.m2v", "352x288", "-c:v mpeg2video -g 12 -bf 2 -b:v 4M -f mpeg2video", 0, Sound::None, nullptr,
     nullptr},
    // GXF.
    {"gxf_imx", "in.gxf", "720x608", IMX50 " -f gxf", 0, Sound::None, nullptr, nullptr},
    {"gxf_long_gop", "in.gxf", "720x576", "-c:v mpeg2video -g 12 -bf 2 -b:v 8M -c:a pcm_s16le -ac 1 -f gxf", 1,
     Sound::Pcm, nullptr, nullptr},
    // DV, WAVE, the stills' sequences.
    {"dv", "in.dv", "720x576", "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f dv", 2, Sound::Pcm, nullptr, nullptr},
    {"wave", "in.wav", nullptr, "-c:a pcm_s24le -f wav", 2, Sound::Pcm, nullptr, nullptr},
    {"dpx_sequence", "in%04d.dpx", "256x128", "-c:v dpx -pix_fmt rgb48le -f image2", 0, Sound::None, nullptr, nullptr},
    {"tiff_sequence", "in%04d.tif", "256x128", "-c:v tiff -pix_fmt rgb24 -f image2", 0, Sound::None, nullptr, nullptr},
    {"png_sequence", "in%04d.png", "256x128", "-c:v png -pix_fmt rgb24 -f image2", 0, Sound::None, nullptr, nullptr},
    // Through a meta clip (two segments of the file) and the clip proxy.
    {"metaclip_mxf_long_gop", "in.mxf", "720x576", "-c:v mpeg2video -g 12 -bf 2 -b:v 8M -c:a pcm_s24le -f mxf", 2,
     Sound::Pcm, nullptr, nullptr, nullptr, 25, Via::MetaClip},
    {"proxy_mxf_long_gop", "in.mxf", "720x576", "-c:v mpeg2video -g 12 -bf 2 -b:v 8M -c:a pcm_s24le -f mxf", 2,
     Sound::Pcm, nullptr, nullptr, nullptr, 25, Via::Proxy, "freemxf"},
    // The product's own writers, given ffmpeg's pictures and sound.
    {"writer_mxf_op1a_imx", "rec.mxf", "720x576", nullptr, 4, Sound::Pcm, nullptr, nullptr, &kOp1aImx},
    {"writer_mxf_xdcam_hd", "rec.mxf", "1920x1080", nullptr, 2, Sound::Pcm, nullptr, nullptr, &kXdcamHd},
    {"writer_mxf_xavc", "rec.mxf", "1280x720", nullptr, 2, Sound::Pcm, nullptr, nullptr, &kXavc, 50},
    {"writer_mxf_opatom_dnxhd", "rec.mxf", "1920x1080", nullptr, 0, Sound::None, nullptr, nullptr, &kKitOpAtom},
    {"writer_gxf_dv", "rec.gxf", "720x576", nullptr, 2, Sound::Pcm, nullptr, nullptr, &kGxfDv},
    {"writer_mpeg_ps", "rec.mpg", "720x576", nullptr, 2, Sound::Lossy, nullptr, nullptr, &kMpegPs},
};

std::vector<Row> RowsWith(bool sound)
{
    std::vector<Row> rows;
    for (const Row& row : kRows)
        if (sound ? row.channels > 0 : row.size != nullptr)
            rows.push_back(row);
    return rows;
}

class Playing : public ::testing::TestWithParam<Row> {
protected:
    Playing()
    {
        OmekFormats::RegisterAll();
        if (GetParam().via == Via::Proxy)
            StartAvatar();
    }
    ~Playing() override
    {
        if (mAvatar > 0)
            qemos::TerminateProcess(mAvatar, 2000);
        OmekConfigResetSettings();
    }

    // The avatar process the proxy reaches, on its private local pipe in a
    // folder of this test.
    void StartAvatar()
    {
        mRuntime.reset(new qemtest::ScopedEnv("XDG_RUNTIME_DIR", mPipes.Path()));
        OmekAvatar::SetAvatarProgram(QEM_TEST_AVATAR);
        const std::string name = "omekAvatar1";
        if (qemos::SpawnProcessWithEnv(QEM_TEST_AVATAR, {QEM_TEST_AVATAR, "--pipe", name}, {}, mAvatar) != 0)
            mAvatar = -1;
        EXPECT_TRUE(mAvatar > 0 && qemtest::WaitUntil([&] { return qemos::PipeIsPrivate("//./pipe/" + name); },
                                                       qemtest::Stretched(std::chrono::seconds(10))))
            << "the avatar process does not serve its pipe";
    }

    // The row's shared fixture; the avatar process of a proxy row started.
    void SetUp() override
    {
        ASSERT_FALSE(HasFailure());
        mFixture.reset(new SharedFixture(GetParam()));
        ASSERT_EQ(mFixture->Problem(), "");
    }

    // A row marked known prints what it found and is skipped; once it
    // finds nothing the mark must go. Any other row fails on a finding.
    void Judge(const Findings& findings, const char* known, const char* side)
    {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
        std::printf("%s, %s: %.1f s, %d findings\n", GetParam().name, side, seconds, findings.Count());
        if (known) {
            if (findings.Count() == 0) {
                ADD_FAILURE() << "marked known (" << known << ") but plays: remove the mark";
                return;
            }
            std::printf("%s", findings.Text().c_str());
            GTEST_SKIP() << "known: " << known;
        }
        EXPECT_EQ(findings.Count(), 0) << findings.Text();
    }

    QemLog::Capture mLog;
    const std::chrono::steady_clock::time_point mStart = std::chrono::steady_clock::now();
    qemtest::TempDir mPipes;
    std::unique_ptr<qemtest::ScopedEnv> mRuntime;
    int mAvatar = -1;
    std::unique_ptr<SharedFixture> mFixture;
};

using PlayingPictures = Playing;
using PlayingSound = Playing;

}  // namespace

TEST_P(PlayingPictures, EveryOrderGivesTheFreshReadOfEachFrame)
{
    const Row& row = GetParam();
    const std::string& path = mFixture->Path();
    const std::vector<Sampled>& ffmpeg = mFixture->Ref().pictures;
    const int frames = int(ffmpeg.size());
    ASSERT_GT(frames, 2) << "ffmpeg decodes no pictures";
    Findings findings;
    {
        Player first(row, path, false);
        ASSERT_TRUE(first.Clip()) << "the file is not opened";
        if (first.Clip()->mClipCount != frames)
            findings.Add("frame count", std::to_string(first.Clip()->mClipCount) + ", ffmpeg decodes " +
                                            std::to_string(frames));
    }
    // Fresh reads, each frame on a clip of its own: decoded, then as stored.
    std::vector<Read> freshDecoded, freshStored;
    std::vector<std::uint16_t> image;
    for (int n = 0; n < frames; ++n) {
        Player fresh(row, path, false);
        std::string bytes;
        freshDecoded.push_back(fresh.Picture(n, true, &bytes));
        freshStored.push_back(fresh.Picture(n, false));
        if (!freshDecoded.back().ok) {
            findings.Add("fresh read", "frame " + std::to_string(n) + " refused");
            continue;
        }
        OmekIo* clip = fresh.Clip();
        image.resize(std::size_t(clip->mX) * clip->mY * 4);
        if (!clip->ImportImage(reinterpret_cast<char*>(image.data()), bytes.data(), int(bytes.size()))) {
            findings.Add("fresh read", "frame " + std::to_string(n) + " does not convert");
            continue;
        }
        const Sampled ours = Sample(image.data(), 4, clip->mX, clip->mY);
        const double own = Distance(ours, ffmpeg[std::size_t(n)]);
        for (int other : {n - 1, n + 1}) {
            if (other < 0 || other >= frames)
                continue;
            const double beside = Distance(ours, ffmpeg[std::size_t(other)]);
            if (beside <= own) {
                char text[160];
                std::snprintf(text, sizeof text, "frame %d is nearer ffmpeg's frame %d (%.0f) than its own (%.0f)", n,
                              other, beside, own);
                findings.Add("fresh picture", text);
            }
        }
    }
    for (const Order& order : Orders(frames)) {
        Player decoded(row, path, false), stored(row, path, false);
        for (int n : order.frames) {
            const Read d = decoded.Picture(n, true);
            const Read& fd = freshDecoded[std::size_t(n)];
            if (d != fd)
                findings.Add(std::string(order.name) + ", decoded",
                             "frame " + std::to_string(n) + ": " + Text(d) + ", fresh " + Text(fd));
            const Read s = stored.Picture(n, false);
            const Read& fs = freshStored[std::size_t(n)];
            if (s != fs)
                findings.Add(std::string(order.name) + ", stored",
                             "frame " + std::to_string(n) + ": " + Text(s) + ", fresh " + Text(fs));
        }
    }
    Judge(findings, row.knownPictures, "pictures");
}

TEST_P(PlayingSound, EveryOrderGivesTheFreshReadOfEachBlockAndInOrderFfmpegs)
{
    const Row& row = GetParam();
    const std::string& path = mFixture->Path();
    Findings findings;
    Player first(row, path, true);
    ASSERT_TRUE(first.Clip() && first.Clip()->HasAudio()) << "the sound is not opened";
    const int channels = first.Clip()->mAudio.mChannels;
    ASSERT_EQ(channels, row.channels);
    const std::vector<std::int32_t>& decoded = mFixture->Ref().sound;
    const std::size_t lead = std::size_t(SoundBeforeFirstPicture(row, path)) * std::size_t(channels);
    ASSERT_LT(lead, decoded.size());
    const std::vector<std::int32_t> ffmpeg(decoded.begin() + std::ptrdiff_t(lead), decoded.end());
    const std::int64_t samples = std::int64_t(ffmpeg.size()) / channels;
    const std::int64_t ours = first.Clip()->mAudio.mTotalFrames;
    // The sound the file was made with, or what ffmpeg decodes of it: a
    // lossy coder's last packet is decoded whole, a GXF file's last sound
    // packet is filled up.
    if (ours != SamplesMade(row) && ours != samples)
        findings.Add("sample count", std::to_string(ours) + ", ffmpeg decodes " + std::to_string(samples));
    const int blocks = int(std::min(samples, ours) / kBlock);
    ASSERT_GT(blocks, 2);
    std::vector<Read> fresh;
    for (int n = 0; n < blocks; ++n)
        fresh.push_back(Player(row, path, true).Sound(n));
    const std::int64_t tolerance = row.sound == Sound::Pcm ? 0 : kLossyTolerance;
    for (const Order& order : Orders(blocks)) {
        Player player(row, path, true);
        const bool inOrder = order.frames[0] == 0 && order.frames[1] == 1;
        for (int n : order.frames) {
            std::vector<std::int32_t> got;
            const Read r = player.Sound(n, &got);
            if (r != fresh[std::size_t(n)])
                findings.Add(std::string(order.name) + ", sound",
                             "block " + std::to_string(n) + ": " + Text(r) + ", fresh " + Text(fresh[std::size_t(n)]));
            if (!inOrder || !r.ok)
                continue;
            std::int64_t worst = 0;
            std::size_t at = 0;
            const std::size_t start = std::size_t(n) * kBlock * channels;
            for (std::size_t i = 0; i < got.size() && start + i < ffmpeg.size(); ++i) {
                if (InRamp(row, (start + i) / channels))
                    continue;
                const std::int64_t diff = std::abs(std::int64_t(got[i]) - std::int64_t(ffmpeg[start + i]));
                if (diff > worst) {
                    worst = diff;
                    at = i;
                }
            }
            if (worst > tolerance) {
                char text[160];
                std::snprintf(text, sizeof text, "block %d differs from ffmpeg's by %lld LSB of 16 bits (sample %lld)", n,
                              static_cast<long long>(worst >> 16), static_cast<long long>((start + at) / channels));
                findings.Add("sound against ffmpeg", text);
            }
        }
    }
    Judge(findings, row.knownSound, "sound");
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayingPictures, ::testing::ValuesIn(RowsWith(false)),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Rows, PlayingSound, ::testing::ValuesIn(RowsWith(true)),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

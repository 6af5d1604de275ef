// DV DIF files: files ffmpeg writes (DV25 PAL and NTSC, DVCPRO50, DVCPRO HD)
// read picture- and sample-exact; files we write with multiplexed audio are
// read by ffprobe and ffmpeg with the same samples; the audio cadence per
// DIF frame; DVCPRO HD 720p with two pictures per DIF frame; the writer's
// settings refusals.

#include "omek/codec/McDvCodecs.h"
#include "omek/container/OmekDv.h"
#include "omek/io/OmekFormatRegistry.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/dv/dv_dif.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// Interleaved 16-bit samples of the stereo streams of a file, one stream
// after the other as ffmpeg decodes them.
std::vector<std::vector<std::int16_t>> FfmpegAudio(const std::string& file, int streams)
{
    std::vector<std::vector<std::int16_t>> out;
    for (int s = 0; s < streams; ++s) {
        const std::string raw = file + "." + std::to_string(s) + ".pcm";
        Shell("ffmpeg -v error -y -i '" + file + "' -map 0:a:" + std::to_string(s) + " -f s16le '" + raw + "' 2>&1");
        const std::string bytes = qemtest::ReadFile(raw);
        std::vector<std::int16_t> v(bytes.size() / 2);
        std::memcpy(v.data(), bytes.data(), v.size() * 2);
        out.push_back(std::move(v));
    }
    return out;
}

class DvTest : public ::testing::Test {
protected:
    DvTest() { OmekFormatRegistry::Register(OmekDvFormat()); }
    ~DvTest() override { OmekFormatRegistry::Unregister(OmekDvFormat()); }

    // All samples of an audio clip, 32-bit.
    std::vector<int> ReadAudio(OmekIo& clip, std::int64_t from, int count)
    {
        std::vector<char> buffer(static_cast<std::size_t>(count) * 4 * clip.mAudio.mChannels + 8192);
        int offset = 0, filled = 0;
        EXPECT_TRUE(clip.LoadAudioFrames(from, count, buffer.data(), static_cast<int>(buffer.size()), &offset,
                                         &filled));
        std::vector<int> out(static_cast<std::size_t>(count) * clip.mAudio.mChannels);
        std::memcpy(out.data(), buffer.data() + offset, std::min<std::size_t>(out.size() * 4, filled));
        return out;
    }

    qemtest::TempDir dir;
};

struct FfmpegCase {
    const char* file;
    const char* video;  // ffmpeg input and encoder options
    int inputs;         // stereo audio streams given to ffmpeg
    int streams;        // stereo audio streams in the file
    int pixel, width, height;
    double rate;
    int difFrame;
};

const FfmpegCase kFfmpegCases[] = {
    { "pal.dv", "testsrc2=size=720x576:rate=25 -pix_fmt yuv420p", 1, 1, 133, 720, 576, 25, 144000 },
    // ffmpeg marks 4:1:1 pictures with the DVCPRO application ID.
    { "ntsc.dv", "testsrc2=size=720x480:rate=30000/1001 -pix_fmt yuv411p", 1, 1, 129, 720, 486, 30000.0 / 1001,
      120000 },
    { "d50.dv", "testsrc2=size=720x576:rate=25 -pix_fmt yuv422p", 2, 2, 128, 720, 576, 25, 288000 },
    { "hd.dv", "testsrc2=size=1440x1080:rate=25 -pix_fmt yuv422p", 1, 4, 127, 1920, 1080, 25, 576000 },
};

}  // namespace

TEST_F(DvTest, FilesFfmpegWritesReadPictureAndSampleExact)
{
    const int frames = 7;
    for (const FfmpegCase& c : kFfmpegCases) {
        SCOPED_TRACE(c.file);
        const std::string name = dir.File(c.file);
        std::string command = "ffmpeg -v error -y -f lavfi -i " + std::string("testsrc2=") +
                              std::string(c.video).substr(9, std::string(c.video).find(' ') - 9);
        std::string inputs, maps;
        for (int s = 0; s < c.inputs; ++s) {
            inputs += " -f lavfi -i sine=frequency=" + std::to_string(300 + 100 * s) +
                      ":sample_rate=48000:duration=2 ";
            maps += " -map " + std::to_string(s + 1) + ":a";
        }
        command += inputs + " -map 0:v" + maps + " -t " + std::to_string(frames / c.rate + 0.001) + " -c:v dvvideo " +
                   std::string(c.video).substr(std::string(c.video).find(' ') + 1) +
                   " -c:a pcm_s16le -ac 2 -f dv '" + name + "' 2>&1";
        const std::string output = Shell(command);
        ASSERT_EQ(qemtest::ReadFile(name).size(), static_cast<std::size_t>(frames) * c.difFrame) << output;

        std::unique_ptr<OmekIo> video(OmekIo::New("dv"));
        ASSERT_TRUE(video->OpenSequence(name.c_str(), "count=-1", false));
        EXPECT_EQ(video->mPixel, c.pixel);
        EXPECT_EQ(video->mX, c.width);
        EXPECT_EQ(video->mY, c.height);
        EXPECT_DOUBLE_EQ(video->GetFrameRate(), c.rate);
        EXPECT_EQ(video->mVideo.mTotalFrames, frames);
        EXPECT_EQ(video->GetAudioTrackCount(), 1);
        // Picture k is the k-th DIF frame of the file.
        const std::string bytes = qemtest::ReadFile(name);
        std::vector<char> got(static_cast<std::size_t>(video->mDataSize));
        std::vector<std::uint8_t> want(got.size());
        mcdv::Decoder decoder;
        ASSERT_TRUE(decoder.Open());
        for (int k : { 0, 4, frames - 1 }) {
            ASSERT_TRUE(video->OpenFrame(k));
            int ho = 0, hs = 0, dof = 0, ds = 0;
            ASSERT_TRUE(video->GetFrame(got.data(), static_cast<int>(got.size()), &ho, &hs, &dof, &ds));
            EXPECT_EQ(ds, video->mDataSize);
            ASSERT_TRUE(decoder.DecodeImage(reinterpret_cast<const std::uint8_t*>(bytes.data()) + k * c.difFrame,
                                            c.difFrame, want.data(), c.width, c.height, video->mLinePitch));
            EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0) << k;
        }

        std::unique_ptr<OmekIo> audio(OmekIo::New("dv"));
        ASSERT_TRUE(audio->OpenSequence(name.c_str(), "audio=1,count=-1", false));
        ASSERT_EQ(audio->mAudio.mChannels, 2 * c.streams);
        EXPECT_EQ(audio->mAudio.mFrequency, 48000);
        const auto reference = FfmpegAudio(name, c.streams);
        ASSERT_EQ(static_cast<std::int64_t>(reference[0].size() / 2), audio->mAudio.mTotalFrames);
        const int total = static_cast<int>(audio->mAudio.mTotalFrames);
        // The whole file, and a window that starts inside a DIF frame.
        for (int from : { 0, 1601 }) {
            const std::vector<int> samples = ReadAudio(*audio, from, total - from);
            int mismatches = 0;
            for (int i = 0; i < total - from; ++i)
                for (int ch = 0; ch < 2 * c.streams; ++ch)
                    mismatches += (samples[static_cast<std::size_t>(i) * 2 * c.streams + ch] >> 16) !=
                                  reference[ch / 2][static_cast<std::size_t>(i + from) * 2 + ch % 2];
            EXPECT_EQ(mismatches, 0) << from;
        }
        // 100 samples before the start are silence, then the file's first.
        const std::vector<int> lead = ReadAudio(*audio, -100, 200);
        for (int i = 0; i < 100 * 2 * c.streams; ++i)
            ASSERT_EQ(lead[static_cast<std::size_t>(i)], 0);
        EXPECT_EQ(lead[static_cast<std::size_t>(100 * 2 * c.streams)] >> 16, reference[0][0]);
        EXPECT_TRUE(audio->IsInterleaved());
        // Scrubbing with audio allowed to be skipped: silence, 0 bytes counted.
        audio->mPlayHints.valid = true;
        audio->mPlayHints.muteAudio = true;
        std::vector<char> skipped(static_cast<std::size_t>(8192 + 4 * 2 * c.streams * 100), '\x55');
        int offset = -1, filled = -1;
        ASSERT_TRUE(audio->LoadAudioFrames(0, 100, skipped.data(), static_cast<int>(skipped.size()), &offset, &filled));
        EXPECT_EQ(filled, 0);
        for (int i = 0; i < 4 * 2 * c.streams * 100; ++i)
            ASSERT_EQ(skipped[static_cast<std::size_t>(offset + i)], 0);
        audio->mPlayHints.valid = false;
    }
}

TEST_F(DvTest, FilesWeWriteAreReadByFfmpegWithTheirAudio)
{
    struct Case {
        const char* file;
        const char* options;
        int width, height, channels, streams;
        double rate;
        const char* codec;  // in ffprobe's description
    } cases[] = {
        { "w_pal.dv", "pixel=133,fps=25,channels=2", 720, 576, 2, 1, 25, "720x576" },
        { "w_ntsc.dv", "pixel=133,fps=29.97,channels=2", 720, 486, 2, 1, 30000.0 / 1001, "720x480" },
        { "w_d50.dv", "pixel=128,fps=25,channels=4", 720, 576, 4, 2, 25, "720x576" },
        { "w_hd.dv", "pixel=127,fps=25,channels=8", 1920, 1080, 8, 4, 25, "1440x1080" },
    };
    const int frames = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = dir.File(c.file);
        std::vector<int> written;
        {
            std::unique_ptr<OmekIo> clip(OmekIo::New("dv"));
            const std::string options = std::string(c.options) + ",essence=3,x=" + std::to_string(c.width) +
                                        ",y=" + std::to_string(c.height) + ",count=-1";
            ASSERT_TRUE(clip->CreateSequence(name.c_str(), options.c_str())) << options;
            ASSERT_TRUE(clip->CreateHeader());
            auto* dv = static_cast<OmekDv*>(clip.get());
            std::vector<char> picture(static_cast<std::size_t>(clip->mDataSize));
            for (std::size_t i = 0; i < picture.size(); ++i)
                picture[i] = static_cast<char>(i % 2 ? 16 + (i / 2 % 200) : 128);
            std::int64_t sample = 0;
            for (int f = 0; f < frames; ++f) {
                const int n = OmekDv::SamplesOfDifFrame(c.rate, f);
                std::vector<int> block(static_cast<std::size_t>(n) * c.channels);
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < c.channels; ++ch)
                        block[static_cast<std::size_t>(i) * c.channels + ch] =
                            static_cast<int>(((sample + i) * (ch + 3) * 37 % 60000 - 30000)) * 65536;
                sample += n;
                written.insert(written.end(), block.begin(), block.end());
                // Audio first, then the picture: the DIF frame goes out with
                // the picture.
                ASSERT_TRUE(clip->SaveAudioFrames(0, n, c.channels, 0, block.data(),
                                                  static_cast<int>(block.size() * 4)));
                ASSERT_TRUE(clip->PutFrame(picture.data(), static_cast<int>(picture.size()), 0,
                                           static_cast<int>(picture.size())));
                EXPECT_EQ(dv->DifFramesWritten(), f + 1);
            }
        }
        const std::string probe =
            Shell("ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels -of compact '" +
                  name + "' 2>&1");
        EXPECT_NE(probe.find("codec_name=dvvideo"), std::string::npos) << probe;
        EXPECT_NE(probe.find(std::string("width=") + std::to_string(std::atoi(c.codec))), std::string::npos) << probe;
        EXPECT_NE(probe.find("codec_name=pcm_s16le|sample_rate=48000|channels=2"), std::string::npos) << probe;
        const auto reference = FfmpegAudio(name, c.streams);
        ASSERT_EQ(reference[0].size() / 2, written.size() / c.channels);
        int mismatches = 0;
        for (std::size_t i = 0; i < written.size() / c.channels; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                mismatches += (written[i * c.channels + ch] >> 16) != reference[ch / 2][i * 2 + ch % 2];
        EXPECT_EQ(mismatches, 0);

        // Samples per DIF frame in the audio source packs.
        const std::string bytes = qemtest::ReadFile(name);
        dv_video_info_ex info{};
        ASSERT_EQ(DVGetInfoEx(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                              &info, nullptr, nullptr),
                  DV_OK);
        for (int f = 0; f < frames; ++f) {
            dv_audio_info_ex audio{};
            ASSERT_EQ(dv_getaudioinfo(reinterpret_cast<const std::uint8_t*>(bytes.data()) + f * info.frame_size,
                                      info.frame_size, &audio),
                      DV_OK);
            EXPECT_EQ(audio.samples, OmekDv::SamplesOfDifFrame(c.rate, f)) << f;
            EXPECT_EQ(audio.channels, c.channels);
        }
    }
    EXPECT_EQ(OmekDv::SamplesOfDifFrame(30000.0 / 1001, 0), 1600);
    EXPECT_EQ(OmekDv::SamplesOfDifFrame(30000.0 / 1001, 1), 1602);
    EXPECT_EQ(OmekDv::SamplesOfDifFrame(30000.0 / 1001, 5), 1600);
    EXPECT_EQ(OmekDv::SamplesOfDifFrame(25, 3), 1920);
}

TEST_F(DvTest, Dv100At720LinesHoldsTwoPicturesPerDifFrame)
{
    const std::string name = dir.File("p720.dv");
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New("dv"));
        ASSERT_TRUE(clip->CreateSequence(name.c_str(), "pixel=127,x=1280,y=720,essence=1,count=-1"));
        ASSERT_TRUE(clip->CreateHeader());
        EXPECT_DOUBLE_EQ(clip->GetFrameRate(), 50);  // no "fps" at 1280 x 720
        std::vector<char> picture(static_cast<std::size_t>(clip->mDataSize), 0x60);
        for (int f = 0; f < 4; ++f)
            ASSERT_TRUE(clip->PutFrame(picture.data(), static_cast<int>(picture.size()), 0,
                                       static_cast<int>(picture.size())));
        EXPECT_EQ(static_cast<OmekDv*>(clip.get())->DifFrameSize(), 576000);
    }
    EXPECT_EQ(qemtest::ReadFile(name).size(), 4u * 288000);
    std::unique_ptr<OmekIo> clip(OmekIo::New("dv"));
    ASSERT_TRUE(clip->OpenSequence(name.c_str(), "count=-1", false));
    EXPECT_EQ(clip->mX, 1280);
    EXPECT_EQ(clip->mY, 720);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 4);
    EXPECT_DOUBLE_EQ(clip->GetFrameRate(), 50);
    EXPECT_EQ(static_cast<OmekDv*>(clip.get())->DifFrameSize(), 576000);
}

TEST_F(DvTest, WriterSettingsAreChecked)
{
    struct Case {
        const char* options;
        bool created;
        const char* message;  // null: none expected
    } cases[] = {
        { "pixel=129,x=720,y=576,fps=25,channels=3,essence=3", true, nullptr },
        { "pixel=3,x=720,y=576,fps=25", false, "unsupported pixel type (not DV)" },
        { "pixel=128,x=720,y=576,fps=29.97", false, "Input resolution does not match frame rate" },
        { "pixel=127,x=1920,y=1080,fps=24", false, "Wrong framerate.  Not 25 | 29.97 | 50 | 59.94!" },
        { "pixel=133,x=720,y=576,fps=25,bits=24", false, nullptr },
        { "pixel=133,x=720,y=576", true, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string name = dir.File("s.dv");
        std::unique_ptr<OmekIo> clip(OmekIo::New("dv"));
        const bool created = clip->CreateSequence(name.c_str(), c.options) && clip->CreateHeader();
        EXPECT_EQ(created, c.created);
        if (c.message)
            EXPECT_STREQ(clip->mpErrorMessage, c.message);
        if (created && std::strstr(c.options, "channels=3"))
            EXPECT_EQ(clip->mAudio.mChannels, 2);  // cut to what DVCPRO25 carries
        if (created && !std::strstr(c.options, "fps"))
            EXPECT_DOUBLE_EQ(clip->GetFrameRate(), 25);
    }
    // Audio needs the multiplexed mode.
    std::unique_ptr<OmekIo> video(OmekIo::New("dv"));
    ASSERT_TRUE(video->CreateSequence(dir.File("v.dv").c_str(), "pixel=133,x=720,y=576,fps=25,essence=1"));
    ASSERT_TRUE(video->CreateHeader());
    std::vector<int> block(1920 * 2);
    QemLog::Capture log;
    EXPECT_FALSE(video->SaveAudioFrames(0, 1920, 2, 0, block.data(), static_cast<int>(block.size() * 4)));
    EXPECT_TRUE(log.Has("vrel/omek/omek_dv: OmekDv::SaveAudioFrames - audio in video is not supported!"));
}

// Movies whose pictures start late, behind an empty edit of the video
// track (as "ffmpeg -itsoffset 2" writes MP4 H.264 + AAC and MOV H.264 or
// uncompressed + PCM), keep the movie's own sync through every reader of
// them (FFmpeg's, the QuickTime SDK layer's and the native one): the clip's
// pictures are the track's pictures, from its first, and its sound starts
// at the first picture's movie time, so that the sound handed out with
// picture n is the sound ffmpeg plays with it. A movie whose sound starts
// late begins its sound with silence up to there.
#include "omek/formats/OmekFormats.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Named, so that its file-local names meet no other file's in a unity batch.
namespace late_pictures {
namespace {

constexpr int kRate = 48000;
constexpr int kPictures = 100;  // 4 s at 25 pictures a second
constexpr int kWindow = 4800;

struct Row {
    const char* name;
    const char* file;
    const char* video;    // ffmpeg's encoding of the 4 s of pictures
    const char* sound;    // ffmpeg's encoding of the 6 s of sound
    const char* options;  // of the clips (the reader)
    double pictureStart;  // seconds: the empty edit in front of the pictures
    double soundStart;    // seconds: the one in front of the sound
    const char* cut;      // ffmpeg's options for the movie's length
    int tolerance;        // 16-bit steps from ffmpeg's decode of the sound
    const char* type;     // the module's type key
};

const Row kRows[] = {
    {"mp4_h264_aac", "late.mp4", "-c:v libx264 -pix_fmt yuv420p -bf 0 -f mp4", "-c:a aac -b:a 192k -f mp4", "", 2.0,
     0.0, "", 2, "ffmedia"},
    {"mp4_h264_aac_quicktime", "late.mp4", "-c:v libx264 -pix_fmt yuv420p -bf 0 -f mp4", "-c:a aac -b:a 192k -f mp4",
     "type=mov", 2.0, 0.0, "", 2, "MOV"},
    {"mov_h264_pcm", "late.mov", "-c:v libx264 -pix_fmt yuv420p -bf 0 -f mov", "-c:a pcm_s16le -f mov", "", 2.0,
     0.0, "", 0, "MOV"},
    {"mov_h264_pcm_ffmpeg", "late.mov", "-c:v libx264 -pix_fmt yuv420p -bf 0 -f mov", "-c:a pcm_s16le -f mov",
     "type=ffmedia", 2.0, 0.0, "", 0, "ffmedia"},
    {"mov_uncompressed_pcm", "late.mov", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -f mov",
     "-c:a pcm_s16le -f mov", "", 2.0, 0.0, "", 0, "MOV"},
    {"mov_uncompressed_pcm_sound_late", "late.mov", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -f mov",
     "-c:a pcm_s16le -f mov", "", 0.0, 1.0, "-t 4", 0, "MOV"},
};

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

class LatePictures : public ::testing::TestWithParam<Row> {
protected:
    LatePictures() { OmekFormats::RegisterAll(); }

    std::unique_ptr<OmekIo> Open(const std::string& path, const std::string& options)
    {
        const Row& row = GetParam();
        const std::string all = std::string("count=-1") + (*row.options ? "," : "") + row.options + options;
        OmekErrorList errors;
        return std::unique_ptr<OmekIo>(OmekIo::AutoOpen(path.c_str(), all.c_str(), OpenWholeContainer, &errors));
    }

    QemLog::Capture log;
};

TEST_P(LatePictures, TheSoundWithEachPictureIsTheSoundFfmpegPlaysWithIt)
{
    const Row& row = GetParam();
    qemtest::TempDir dir;
    // Pictures and a rising tone (no stretch of it repeats), each in a file
    // of its own, put together with ffmpeg's offsets of the inputs.
    const std::string pictures = dir.File("pictures"), sound = dir.File("sound"), path = dir.File(row.file);
    qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=160x90:rate=25:duration=4 " +
                           std::string(row.video) + " " + Quoted(pictures) + " 2>&1");
    qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i 'aevalsrc=0.5*sin(2*PI*(200+150*t)*t):s=48000:d=6' " +
                           std::string(row.sound) + " " + Quoted(sound) + " 2>&1");
    qemtest::CommandOutput("ffmpeg -v error -y -itsoffset " + std::to_string(row.pictureStart) + " -i " +
                           Quoted(pictures) + " -itsoffset " + std::to_string(row.soundStart) + " -i " +
                           Quoted(sound) + " -map 0:v -map 1:a -c copy " + row.cut + " " + Quoted(path) + " 2>&1");
    const std::string probe = qemtest::CommandOutput("ffprobe -v error -show_entries stream=codec_type,nb_frames "
                                                     "-of csv=p=0 " + Quoted(path));
    ASSERT_NE(probe.find("video," + std::to_string(kPictures)), std::string::npos) << probe;
    // ffmpeg's decode of the sound from its own first sample on, which
    // plays at soundStart.
    const std::string decoded = qemtest::CommandOutput("ffmpeg -v error -i " + Quoted(path) +
                                                       " -map 0:a -f s16le -ac 1 - 2>/dev/null");
    std::vector<std::int16_t> ffmpeg(decoded.size() / 2);
    std::memcpy(ffmpeg.data(), decoded.data(), ffmpeg.size() * 2);
    ASSERT_GE(ffmpeg.size(), std::size_t(2.9 * kRate));

    // The pictures: the track's own, from its first (ffprobe's count).
    std::unique_ptr<OmekIo> video = Open(path, "");
    ASSERT_TRUE(video) << ::testing::PrintToString(log.OmekTexts());
    EXPECT_STREQ(video->GetTypeKey(), row.type);
    EXPECT_EQ(video->mClipCount, kPictures);
    QemCore::Blob frame;
    ASSERT_TRUE(frame.Request(1 << 22));
    for (const int n : {0, 1, kPictures - 1}) {
        int ho = 0, hs = 0, offset = 0, filled = 0;
        EXPECT_TRUE(video->OpenFrame(n) && video->GetFrame(frame.data, frame.allocated, &ho, &hs, &offset, &filled))
            << "picture " << n;
        video->CloseFrame();
    }

    // The sound: sample k of the clip plays at pictureStart + k / rate.
    std::unique_ptr<OmekIo> audio = Open(path, ",audio=1");
    ASSERT_TRUE(audio) << ::testing::PrintToString(log.OmekTexts());
    ASSERT_EQ(audio->GetAudioChannels(), 1);
    const std::int64_t shift = std::llround((row.pictureStart - row.soundStart) * kRate);
    const std::int64_t count = std::int64_t(audio->mClipCount);
    EXPECT_NEAR(double(count), double(std::int64_t(ffmpeg.size()) - shift), 1024.0)
        << "the sound runs from the first picture to the end of the sound";
    std::vector<std::int32_t> block(kWindow + 1024);
    for (const std::int64_t first : {std::int64_t(0), std::int64_t(kRate), count - kWindow}) {
        SCOPED_TRACE("clip sample " + std::to_string(first));
        int offset = 0, filled = 0;
        ASSERT_TRUE(audio->LoadAudioFrames(first, kWindow, reinterpret_cast<char*>(block.data()),
                                           int(block.size() * 4), &offset, &filled));
        ASSERT_EQ(filled, kWindow * 4);
        const std::int32_t* samples = block.data() + offset / 4;
        int worst = 0;
        for (int i = 0; i < kWindow; ++i) {
            const std::int64_t theirs = first + i + shift;
            const int expected = theirs >= 0 && theirs < std::int64_t(ffmpeg.size()) ? ffmpeg[std::size_t(theirs)] : 0;
            worst = std::max(worst, std::abs((samples[i] >> 16) - expected));
        }
        EXPECT_LE(worst, row.tolerance) << "steps of 16 bits from ffmpeg's sound at the same movie time";
    }
}

INSTANTIATE_TEST_SUITE_P(Movies, LatePictures, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace late_pictures

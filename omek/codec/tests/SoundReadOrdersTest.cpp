// Sound read as a user plays it, on one open clip: from the middle on,
// backwards, by jumps and at random, each block twice, every block equal to
// the one a fresh clip reads; read in order it equals ffmpeg's decode of the
// same samples (PCM bit for bit, coded sound within 2 steps of 16 bits), with
// no offset. Files longer than the FFmpeg container clip decodes whole at
// its opening, made by ffmpeg in the test: AAC in MP4 (alone, beside H.264,
// and in an M4A file), read by the FFmpeg container clip; MPEG-1 layer 2 and
// LPCM in program streams and layer 2 alone (an elementary stream), read by
// the MPEG module; layer 2 and layer 3 in transport streams, read by the
// FFmpeg container clip; and by the product's own writers: a program stream
// (its multiplexer rounds the sound's time stamps to the 90 kHz clock) and
// an MP4 with AAC. An MPEG program or transport
// stream's sound starts with its first picture: sample 0 is the one its
// time stamps place beside it (ffmpeg puts the first picture 481 samples,
// the layer 2 encoder's delay, into its sound).
#include "omek/codec/OmekFFMedia.h"
#include "omek/codec/OmekMpeg.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoFactory.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 8;
constexpr int kBlock = 4800;  // sample frames of one read

struct SoundFile {
    const char* name;
    const char* file;
    const char* encode;  // ffmpeg's output options; null: the product's writer of the file type
    bool pictures;       // made with a picture stream beside the sound
    bool mpegModule;     // read by the MPEG module (else by the FFmpeg container clip)
    bool pcm;            // equal to ffmpeg's decode bit for bit
};

void PrintTo(const SoundFile& f, std::ostream* out)
{
    *out << f.name;
}

const SoundFile kFiles[] = {
    {"mp4_aac", "in.mp4", "-c:a aac -b:a 256k", false, false, false},
    {"mp4_h264_aac", "in.mp4", "-c:v libx264 -preset ultrafast -c:a aac -b:a 256k", true, false, false},
    {"m4a", "in.m4a", "-c:a aac -b:a 256k", false, false, false},
    {"mpeg_ps", "in.mpg", "-c:v mpeg2video -c:a mp2 -b:a 384k", true, true, false},
    {"mpeg_ps_lpcm", "in.mpg", "-c:v mpeg2video -c:a pcm_s16be -f vob", true, true, true},
    {"mpeg_es", "in.mp2", "-c:a mp2 -b:a 384k", false, true, false},
    {"mpeg_ts", "in.ts", "-c:v mpeg2video -c:a mp2 -b:a 384k", true, false, false},
    {"mpeg_ts_mp3", "in.ts", "-c:v mpeg2video -c:a libmp3lame -b:a 256k", true, false, false},
    {"mpeg_ps_written", "in.mpg", nullptr, true, true, false},
    {"mp4_written", "in.mp4", nullptr, true, false, false},
};

class SoundReadOrders : public ::testing::TestWithParam<SoundFile> {
protected:
    SoundReadOrders() { registered = OmekFormatRegistry::Register(OmekMpegFormat()); }
    ~SoundReadOrders() override
    {
        if (HasFailure())
            for (const std::string& t : log.OmekTexts(OmekLogError))
                std::printf("log: %s\n", t.c_str());
        if (registered)
            OmekFormatRegistry::Unregister(OmekMpegFormat());
    }

    // A fresh clip of the file's sound.
    std::unique_ptr<OmekIo> Open(const SoundFile& f, const std::string& path)
    {
        std::unique_ptr<OmekIo> clip;
        if (f.mpegModule) {
            clip.reset(omek_clip_new(path.c_str(), "audio=1"));
            if (clip && !clip->OpenSequence(path.c_str(), 0, -1, "audio=1", false))
                clip.reset();
        } else {
            clip = std::make_unique<OmekFFMedia>();
            if (!clip->OpenSequenceEx(path.c_str(), 0, -1, "audio=1", false))
                clip.reset();
        }
        EXPECT_TRUE(clip) << path << " was not opened";
        return clip;
    }

    QemLog::Capture log;
    bool registered = false;
};

// Block n of the clip (kBlock sample frames of 32-bit samples); empty when
// the read failed.
std::vector<std::int32_t> Block(OmekIo& clip, std::int64_t n)
{
    const int channels = clip.GetAudioChannels();
    std::vector<char> buffer(std::size_t(kBlock) * channels * 4 + 8192);
    int offset = 0, filled = 0;
    if (!clip.LoadAudioFrames(n * kBlock, kBlock, buffer.data(), int(buffer.size()), &offset, &filled) ||
        filled != kBlock * channels * 4)
        return {};
    std::vector<std::int32_t> out(std::size_t(kBlock) * channels);
    std::memcpy(out.data(), buffer.data() + offset, out.size() * 4);
    return out;
}

// kSeconds of 352 x 288 pictures at 25 a second with stereo noise, recorded
// by the product's writer of the file's type.
void Record(const std::string& path)
{
    const bool mp4 = path.find(".mp4") != std::string::npos;
    std::unique_ptr<OmekIo> clip(mp4 ? new OmekFFMediaMP4 : omek_clip_new(path.c_str(), ""));
    const char* options = mp4 ? "essence=3,pixel=3,fps=25,channels=2"
                              : "essence=3,pixel=3,fps=25,mpegvc_type=2,channels=2,mpegac_type=2";
    ASSERT_TRUE(clip && clip->CreateSequence(path.c_str(), 0, -1, 352, 288, options));
    std::vector<char> buffer(352 * 288 * 2 + 8192);
    char* picture = buffer.data() + (4096 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 4096) % 4096;
    std::vector<int> sound(1920 * 2);
    std::uint32_t noise = 2463534242u;
    for (int n = 0; n < kSeconds * 25; ++n) {
        for (int i = 0; i < 352 * 288 * 2; ++i)
            picture[i] = char(16 + (i * 7 + n * 13) % 200);
        for (int& s : sound) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            s = int(noise >> 2) - (1 << 29);
        }
        clip->mOpenFrameId = n;
        ASSERT_TRUE(clip->PutFrame(picture, 352 * 288 * 2, 0, 352 * 288 * 2)) << "frame " << n;
        ASSERT_TRUE(clip->SaveAudioFrames(0, 1920, 2, 0, sound.data(), int(sound.size() * 4))) << "frame " << n;
    }
    ASSERT_TRUE(clip->EndWriting());
}

// ffmpeg's decode of the file's first sound stream, 32-bit.
std::vector<std::int32_t> DecodedByFfmpeg(const std::string& path)
{
    const std::string raw = path + ".raw";
    qemtest::CommandOutput("ffmpeg -v error -y -i '" + path + "' -map 0:a:0 -c:a pcm_s32le -f s32le '" + raw +
                           "' 2>&1");
    const std::string bytes = qemtest::ReadFile(raw);
    std::vector<std::int32_t> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// Where ffprobe starts the file's streams of a kind ("video", "audio"), in
// seconds; NaN when it does not say.
double StartOf(const std::string& path, const std::string& kind)
{
    const std::string out = qemtest::CommandOutput("ffprobe -v error -show_entries stream=codec_type,start_time "
                                                   "-of csv=p=0 '" + path + "' 2>&1");
    const std::size_t at = out.find(kind + ",");
    return at == std::string::npos ? std::nan("") : std::atof(out.c_str() + at + kind.size() + 1);
}

}  // namespace

TEST_P(SoundReadOrders, EveryOrderReadsWhatAFreshClipReadsAndInOrderWhatFfmpegDecodes)
{
    const SoundFile& f = GetParam();
    qemtest::TempDir dir;
    const std::string path = dir.File(f.file);
    const std::string pictures = f.pictures ? "-f lavfi -i testsrc=size=320x240:rate=25 " : "";
    if (f.encode)
        qemtest::CommandOutput("ffmpeg -v error -y " + pictures + "-f lavfi -i anoisesrc=d=" +
                               std::to_string(kSeconds) + ":c=pink:r=48000:a=0.5:seed=7 -t " +
                               std::to_string(kSeconds) + " -ac 2 " + f.encode + " '" + path + "' 2>&1");
    else
        ASSERT_NO_FATAL_FAILURE(Record(path));
    const std::vector<std::int32_t> ffmpeg = DecodedByFfmpeg(path);
    ASSERT_GT(ffmpeg.size(), std::size_t(kSeconds - 1) * kRate * 2) << "ffmpeg decodes no sound of " << path;

    // Sample 0 of a program or transport stream is the one beside its first
    // picture.
    const bool mpeg = std::string(f.file).find(".mpg") != std::string::npos ||
                      std::string(f.file).find(".ts") != std::string::npos;
    std::int64_t lead = 0;
    if (f.pictures && mpeg) {
        const double gap = StartOf(path, "video") - StartOf(path, "audio");
        ASSERT_FALSE(std::isnan(gap)) << "ffprobe gives no start times";
        lead = std::llround(gap * kRate);
    }

    std::unique_ptr<OmekIo> inOrder = Open(f, path);
    ASSERT_TRUE(inOrder);
    ASSERT_EQ(inOrder->GetAudioChannels(), 2);
    const std::int64_t count = std::int64_t(inOrder->mClipCount);
    const std::int64_t decoded = std::int64_t(ffmpeg.size() / 2) - lead;
    EXPECT_LE(count, decoded) << "more samples than ffmpeg decodes";
    EXPECT_GE(count, std::min<std::int64_t>(decoded, std::int64_t(kSeconds) * kRate - kRate / 25))
        << "the clip lacks sound ffmpeg decodes";
    const int blocks = int(count / kBlock);

    // In order: ffmpeg's decode of the same samples.
    std::vector<std::vector<std::int32_t>> reference;
    for (int n = 0; n < blocks; ++n)
        reference.push_back(Block(*inOrder, n));
    int worst = 0;
    for (int n = 0; n < blocks; ++n) {
        const std::vector<std::int32_t>& b = reference[std::size_t(n)];
        ASSERT_FALSE(b.empty()) << "block " << n << " read in order";
        const std::size_t at = std::size_t((std::int64_t(n) * kBlock + lead) * 2);
        for (std::size_t i = 0; i < b.size(); ++i) {
            const std::int32_t theirs = ffmpeg[at + i];
            if (f.pcm)
                ASSERT_EQ(b[i], theirs) << "sample " << (at + i) / 2 << " of block " << n;
            else
                worst = std::max(worst, std::abs((b[i] >> 16) - (theirs >> 16)));
        }
    }
    EXPECT_LE(worst, 2) << "steps of 16 bits from ffmpeg's decode";

    // A fresh clip at the first block, the middle one and the last one.
    for (const int n : {1, blocks / 2, blocks - 1}) {
        std::unique_ptr<OmekIo> fresh = Open(f, path);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(Block(*fresh, n) == reference[std::size_t(n)]) << "block " << n << " of a fresh clip";
    }

    // One clip: from the middle on, backwards, by jumps of 7, at random with
    // each block read twice.
    std::vector<int> order;
    for (int n = blocks / 2; n < blocks; ++n)
        order.push_back(n);
    for (int n = blocks - 1; n >= 0; --n)
        order.push_back(n);
    for (int k = 0; k < blocks; ++k)
        order.push_back(int(std::int64_t(k) * 7 % blocks));
    std::mt19937 random(211);
    for (int k = 0; k < 30; ++k) {
        const int n = int(random() % unsigned(blocks));
        order.push_back(n);
        order.push_back(n);
    }
    std::unique_ptr<OmekIo> played = Open(f, path);
    ASSERT_TRUE(played);
    int wrong = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int n = order[k];
        if (Block(*played, n) != reference[std::size_t(n)] && ++wrong <= 5)
            ADD_FAILURE() << "block " << n << ", read " << k << " of the orders, is not the fresh clip's";
    }
    EXPECT_EQ(wrong, 0) << "of " << order.size() << " reads";
}

INSTANTIATE_TEST_SUITE_P(Files, SoundReadOrders, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<SoundFile>& info) { return info.param.name; });

// The MPEG clip module through OmekIo: files ffmpeg wrote are read frame
// exact, forward and backward, with their audio; files the module writes are
// read back by libavformat and by the module itself.
#include "McMpegImportSupport.h"

#include "omek/codec/MpegDec.h"
#include "omek/codec/MpegEnc.h"
#include "omek/codec/OmekMpeg.h"
#include "omek/io/OmekIoFactory.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

using namespace mpegimporttest;

// Makes the MPEG format known to the registry for the length of one test and offers the two steps
// the tests are built from: Open a path, then ask Frame which picture a frame number delivers. The
// test pictures carry their own number, so a wrong seek or a wrong display order shows as a wrong
// number.
class McMpegClip : public ::testing::Test {
protected:
    // The result is kept so that the destructor unregisters the format just when this fixture
    // registered it.
    McMpegClip() { registered = OmekFormatRegistry::Register(OmekMpegFormat()); }
    ~McMpegClip() override
    {
        // The module's messages are printed for failed tests alone; the capture is a member and so
        // still exists while this body runs.
        if (HasFailure())
            for (const std::string& t : log.OmekTexts())
                std::printf("log: %s\n", t.c_str());
        if (registered)
            OmekFormatRegistry::Unregister(OmekMpegFormat());
        // ConfigLine changes settings that are shared by the clips of the process. Without this
        // reset a test that turns off hidevbi, for instance, would change the picture height in
        // the tests that run after it.
        OmekMpeg::ResetSettings();
    }

    // count: the clip's frames as its recorder announces them (-1: the file's).
    static std::unique_ptr<OmekMpeg> Open(const std::string& path, const char* options = "", int count = -1)
    {
        // Goes through the factory, so the path and the options decide which module opens the
        // file. A null result means that no clip was made or that opening was refused, which the
        // refusal tests check for.
        std::unique_ptr<OmekIo> clip(omek_clip_new(path.c_str(), options));
        if (!clip || !clip->OpenSequence(path.c_str(), 0, count, options, false))
            return nullptr;
        return std::unique_ptr<OmekMpeg>(dynamic_cast<OmekMpeg*>(clip.release()));
    }

    // Reads frame n; the frame number its picture shows (-1 on failure).
    int Frame(OmekMpeg& clip, int n)
    {
        // The 8192 extra bytes leave room for the padding GetFrame may put before the picture to
        // align it; d then tells where the picture starts.
        buffer.resize(static_cast<std::size_t>(clip.mDataSize) + 8192);
        int h = 0, hs = 0, d = 0, ds = 0;
        clip.OpenFrame(n);
        // On failure picture and size keep the values of the call before. A caller that uses them
        // has to look at the result or clear size first.
        if (!clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds))
            return -1;
        // Points into buffer and not to a copy, so it holds until the next call, which may resize
        // or overwrite the buffer.
        picture = reinterpret_cast<const std::uint8_t*>(buffer.data() + d);
        size = ds;
        return FrameOfPicture(picture, clip.mX, clip.mY);
    }

    bool registered = false;
    std::vector<char> buffer;
    const std::uint8_t* picture = nullptr;
    int size = 0;
    QemLog::Capture log;
};

TEST_F(McMpegClip, ReadsWhatFfmpegWrote)
{
    qemtest::TempDir dir;
    const std::string raw = WriteRawPictures(dir, 352, 288, 40);
    // One row for each kind of container and for MPEG-1. With B pictures the decoding order
    // differs from the display order, so the reader has to reorder to get the frame numbers right.
    struct Case {
        const char* name;
        const char* args;
        const char* kind;
        const char* subformat;
    } cases[] = {
        {"es.m2v", "-c:v mpeg2video -g 12 -bf 2 -q:v 2 -timecode 01:00:00:00", "MPEG ES", "MPEG2 Video"},
        {"ps.mpg", "-c:v mpeg2video -g 12 -bf 2 -q:v 2 -f vob", "MPEG PS", "MPEG2 Video"},
        {"ts.ts", "-c:v mpeg2video -g 15 -bf 2 -q:v 2 -f mpegts", "MPEG TS", "MPEG2 Video"},
        {"m1.m1v", "-c:v mpeg1video -g 12 -q:v 2", "MPEG ES", "MPEG1 Video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(FfmpegFromRaw(raw, 352, 288, 25, "", c.args, path));
        // Transport streams have a registry row of their own: the type is named.
        auto clip = Open(path, std::string(c.name).find(".ts") != std::string::npos ? "type=mpeg" : "");
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->mClipCount, 40);
        EXPECT_EQ(clip->mX, 352);
        EXPECT_EQ(clip->mY, 288);
        EXPECT_EQ(clip->mPixel, 107);
        // Two bytes a pixel: 352 * 2 = 704.
        EXPECT_EQ(clip->mLinePitch, 704);
        EXPECT_DOUBLE_EQ(clip->mFrameRate, 25.0);
        EXPECT_STREQ(clip->GetFormatDescription(false), c.kind);
        char text[64] = {};
        ASSERT_TRUE(clip->GetVideoSubformat(text, sizeof text));
        EXPECT_STREQ(text, c.subformat);
        std::string property;
        EXPECT_TRUE(clip->GetProperty("VideoSubformat", property));
        for (int n = 0; n < 40; ++n)
            ASSERT_EQ(Frame(*clip, n), n);
        // Jumps in both directions after the sequential pass, among them the first and the last
        // frame, so that seeking is tested apart from plain reading on.
        for (int n : {33, 5, 18, 0, 39})
            ASSERT_EQ(Frame(*clip, n), n);
        // The frames count from 0, so 39 is the last one and 40 the first that doesn't exist.
        EXPECT_EQ(Frame(*clip, 40), -1);  // beyond the clip
    }
    // The GOP time codes: after opening the first frame's, 01:00:00:00;
    // frame 14 of the elementary stream is 01:00:00:14.
    auto clip = Open(dir.File("es.m2v"));
    ASSERT_NE(clip, nullptr);
    int frame = 0;
    bool drop = false;
    ASSERT_TRUE(OmekIo::TcToFrame(&frame, &drop, clip->mTimeCode, 25.0));
    // 01:00:00:00 is 3600 seconds of 25 frames, frame 90000 counted from midnight.
    EXPECT_EQ(frame, 3600 * 25);
    // A jump past the first GOP of 12 pictures; the time code has to belong to the delivered frame
    // and not to the GOP's start. The step to frame 15 then has to add exactly one.
    ASSERT_EQ(Frame(*clip, 14), 14);
    ASSERT_TRUE(OmekIo::TcToFrame(&frame, &drop, clip->mTimeCode, 25.0));
    EXPECT_EQ(frame, 3600 * 25 + 14);
    ASSERT_EQ(Frame(*clip, 15), 15);
    ASSERT_TRUE(OmekIo::TcToFrame(&frame, &drop, clip->mTimeCode, 25.0));
    EXPECT_EQ(frame, 3600 * 25 + 15);
}

TEST_F(McMpegClip, HiddenVbiLinesAndHdvUpscale)
{
    qemtest::TempDir dir;
    {
        // 608 lines are 576 picture lines below 32 lines of vertical blanking, which the module
        // hides unless told otherwise.
        const std::string raw = WriteRawPictures(dir, 720, 608, 6);
        const std::string path = dir.File("imx.m2v");
        ASSERT_TRUE(FfmpegFromRaw(raw, 720, 608, 25, "", "-c:v mpeg2video -g 1 -q:v 2", path));
        auto clip = Open(path);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->mY, 576);
        EXPECT_EQ(clip->mDataSize, 720 * 2 * 576);
        // Large enough for the full 608 lines plus padding, which is the condition for decoding
        // without a detour.
        std::vector<char> big(720 * 2 * 608 + 8192);
        int h = 0, hs = 0, d = 0, ds = 0;
        clip->OpenFrame(3);
        ASSERT_TRUE(clip->GetFrame(big.data(), static_cast<int>(big.size()), &h, &hs, &d, &ds));
        // The padding depends on the address of the buffer, so it has to be computed from this
        // buffer and can't be a constant.
        const int padding = static_cast<int>(OmekIo::SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(big.data()))));
        // 32 hidden lines of 1440 bytes are 46080 bytes: the picture isn't moved, its offset
        // simply starts behind them.
        EXPECT_EQ(d, padding + 32 * 1440);  // decoded straight into the buffer, top lines skipped
        EXPECT_EQ(ds, 720 * 2 * 576);
        EXPECT_EQ(FrameOfPicture(reinterpret_cast<const std::uint8_t*>(big.data() + d), 720, 576), 3);
        // A buffer of just the delivered size goes through the scratch.
        EXPECT_EQ(Frame(*clip, 4), 4);
        // Opens a second clip after the change, so the setting is seen by an opening that follows
        // it.
        OmekMpeg::ConfigLine("hidevbi=0");
        auto full = Open(path);
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(full->mY, 608);
    }
    {
        const std::string raw = WriteRawPictures(dir, 1440, 1080, 4);
        const std::string path = dir.File("hdv.ts");
        ASSERT_TRUE(FfmpegFromRaw(raw, 1440, 1080, 25, "", "-c:v mpeg2video -b:v 25M -g 12 -f mpegts", path));
        auto clip = Open(path, "type=mpeg");
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->mPixel, 186);
        // The 1440 stored columns are delivered as 1920, so the pitch is 1920 * 2 = 3840 bytes.
        // The bypass setting further down switches this off and gives the stored width.
        EXPECT_EQ(clip->mX, 1920);
        EXPECT_EQ(clip->mLinePitch, 3840);
        EXPECT_EQ(Frame(*clip, 2), 2);
        EXPECT_EQ(size, 3840 * 1080);
        OmekMpeg::ConfigLine("transcoding_bypass_scaler=1");
        auto native = Open(path, "type=mpeg");
        ASSERT_NE(native, nullptr);
        EXPECT_EQ(native->mX, 1440);
    }
}

TEST_F(McMpegClip, AudioOfProgramStreams)
{
    qemtest::TempDir dir;
    const std::string raw = WriteRawPictures(dir, 352, 288, 50);
    const std::string path = dir.File("av.mpg");
    ASSERT_TRUE(FfmpegFromRaw(raw, 352, 288, 25,
                              "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
                              "-f lavfi -i sine=frequency=880:sample_rate=48000:duration=2",
                              "-map 0:v -map 1:a -map 2:a -c:v mpeg2video -c:a:0 mp2 -c:a:1 pcm_dvd -ac 2 -f vob "
                              "-shortest",
                              path));
    auto clip = Open(path, "audio=1");
    ASSERT_NE(clip, nullptr);
    // The channels of the two stereo streams are lined up in one frame: 2 of MPEG audio, then 2 of
    // PCM.
    EXPECT_EQ(clip->mAudio.mChannels, 4);  // MPEG audio first, then PCM
    EXPECT_EQ(clip->mAudio.mFrequency, 48000);
    EXPECT_EQ(clip->mAudioTrackCount, 2);
    // 50 pictures at 25 a second last 2 seconds, 96000 samples. The 2400 allowed either way are 50
    // ms, since the sound is cut in whole coded frames and need not end with the last picture.
    EXPECT_NEAR(static_cast<double>(clip->mAudio.mTotalFrames), 96000, 2400);
    char text[64] = {};
    ASSERT_TRUE(clip->GetAudioSubformat(text, sizeof text));
    EXPECT_STREQ(text, "MPEG Layer2 Audio");
    std::vector<int> samples(1000 * 4);
    int offset = -1, filled = -1;
    ASSERT_TRUE(clip->LoadAudioFrames(10000, 1000, reinterpret_cast<char*>(samples.data()),
                                      static_cast<int>(samples.size() * 4), &offset, &filled));
    // 1000 frames of 4 channels at 4 bytes a sample.
    EXPECT_EQ(filled, 16000);
    int loud[4] = {};
    // The samples are 32 bits wide with the sound in the upper part, so the shift gives 16-bit
    // values. The peak of each channel shows that none of the four is silent.
    for (int s = 0; s < 1000; ++s)
        for (int c = 0; c < 4; ++c)
            loud[c] = std::max(loud[c], std::abs(samples[static_cast<std::size_t>(s) * 4 + c] >> 16));
    for (int c = 0; c < 4; ++c)
        EXPECT_GT(loud[c], 1000) << c;
    // Before the clip: zeros first, then the samples from 0 on.
    std::vector<int> early(200 * 4, 7);
    ASSERT_TRUE(clip->LoadAudioFrames(-100, 200, reinterpret_cast<char*>(early.data()),
                                      static_cast<int>(early.size() * 4), &offset, &filled));
    EXPECT_EQ(filled, 3200);
    // 100 frames before the clip times 4 channels are 400 values of silence.
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(early[static_cast<std::size_t>(i)], 0);
    std::vector<int> start(100 * 4);
    ASSERT_TRUE(clip->LoadAudioFrames(0, 100, reinterpret_cast<char*>(start.data()),
                                      static_cast<int>(start.size() * 4), &offset, &filled));
    // The second half of the early read has to match a separate read from frame 0, so a start
    // before the clip doesn't shift the sound.
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(early[400 + static_cast<std::size_t>(i)], start[static_cast<std::size_t>(i)]) << i;
}

// Layer II audio that starts 481 samples (10 ms) before the first picture:
// the clip's sound begins with the sample shown with that picture, and its
// length counts from there (here the sound ends before the pictures).
TEST_F(McMpegClip, AudioIsAlignedToTheFirstPicture)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("early.mpg"), reference = dir.File("early.s16");
    // -itsoffset delays the input that follows it, here the pictures, so the sound starts earlier
    // in the file. A system call that doesn't return 0 means that ffmpeg failed or isn't there.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -itsoffset 0.010 -f lavfi -i testsrc2=s=352x288:r=25:d=2 -f lavfi "
                           "-i sine=frequency=440:sample_rate=48000:duration=1.5 -c:v mpeg2video -g 12 -bf 2 "
                           "-c:a mp2 -ac 1 -f vob '" + path + "'")
                              .c_str()),
              0);
    // ffmpeg's own decoding of the whole audio stream, without any alignment to the picture, is
    // what the clip's samples are measured against.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + path + "' -map 0:a -f s16le '" + reference + "'").c_str()), 0);
    const std::string decoded = qemtest::ReadFile(reference);
    const std::size_t streamSamples = decoded.size() / 2;
    ASSERT_GT(streamSamples, 52000u);
    auto sampleOf = [&](std::size_t i) {
        // Puts a little-endian 16-bit sample together. The bytes go through uint8_t first, or a
        // negative char would spread its sign over the upper bits; the int16_t then restores the
        // sign: FE FF becomes 0xFFFE, which is -2.
        return static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint8_t>(decoded[2 * i]) |
                                                           (static_cast<std::uint8_t>(decoded[2 * i + 1]) << 8)));
    };
    auto clip = Open(path, "audio=1");
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->mAudio.mChannels, 1);
    EXPECT_EQ(clip->mAudio.mTotalFrames, static_cast<std::int64_t>(streamSamples) - 481);
    // One place at the start and one far in, so that a drift would show as well as a wrong
    // beginning.
    for (std::int64_t first : {std::int64_t{0}, std::int64_t{50000}}) {
        std::vector<int> samples(2000);
        int offset = -1, filled = -1;
        ASSERT_TRUE(clip->LoadAudioFrames(first, 2000, reinterpret_cast<char*>(samples.data()),
                                          static_cast<int>(samples.size() * 4), &offset, &filled));
        int differing = 0;
        // Sample i of the clip is sample i + 481 of the stream. A difference of 1 is let through,
        // because two decoders may round differently.
        for (std::size_t i = 0; i < samples.size(); ++i)
            differing += std::abs((samples[i] >> 16) - sampleOf(static_cast<std::size_t>(first) + 481 + i)) > 1;
        EXPECT_EQ(differing, 0) << first;
    }
}

TEST_F(McMpegClip, ReversePlayback)
{
    qemtest::TempDir dir;
    const std::string raw = WriteRawPictures(dir, 352, 240, 120);
    const std::string path = dir.File("rev.m2v");
    ASSERT_TRUE(FfmpegFromRaw(raw, 352, 240, 30, "", "-c:v mpeg2video -g 15 -bf 2 -q:v 2 -r 30000/1001", path));
    auto clip = Open(path);
    ASSERT_NE(clip, nullptr);
    // The sign of mLastSpeed tells the reader which way playback runs; a negative speed makes it
    // fetch whole GOPs ahead of time, backward.
    clip->mLastSpeed = -1.0;
    // Frames 29 down to 15 are one GOP of 15, so a single decode in the calling thread has to
    // serve them all.
    for (int n = 29; n >= 15; --n)
        ASSERT_EQ(Frame(*clip, n), n);
    EXPECT_EQ(clip->mpDec->mSyncDecodes, 1);
    for (int n = 14; n >= 0; --n)
        ASSERT_EQ(Frame(*clip, n), n);
    // Still 1: the count would have risen if frames 14 to 0 had been decoded while the caller
    // waited.
    EXPECT_EQ(clip->mpDec->mSyncDecodes, 1);  // the GOP before came from the thread
    // Forward again stops the thread first.
    clip->mLastSpeed = 1.0;
    for (int n = 60; n < 64; ++n)
        ASSERT_EQ(Frame(*clip, n), n);

    // Fast reverse: speed -5 steps 4 GOPs of the estimate (12 at 25 fps).
    const std::string path25 = dir.File("rev25.m2v");
    ASSERT_TRUE(FfmpegFromRaw(raw, 352, 240, 25, "", "-c:v mpeg2video -g 12 -bf 2 -q:v 2", path25));
    auto fast = Open(path25);
    ASSERT_NE(fast, nullptr);
    // Unlike above, the reader now may deliver another frame than the one asked for; at this speed
    // key frames are enough.
    fast->mLastSpeed = -5.0;
    // (100 - 2) / 48 * 48 + 2 = 98: the key frame at or before 98 is 96.
    EXPECT_EQ(Frame(*fast, 100), 96);
}

TEST_F(McMpegClip, RefusesNinePcmStreams)
{
    qemtest::TempDir dir;
    const std::string raw = WriteRawPictures(dir, 352, 288, 10);
    const std::string path = dir.File("nine.mpg");
    std::string inputs, maps = "-map 0:v";
    // Input 0 is the raw video, so the sound sources are inputs 1 to 9. Their nine different tones
    // become nine PCM streams, one more than the module takes.
    for (int i = 0; i < 9; ++i) {
        inputs += " -f lavfi -i sine=frequency=" + std::to_string(300 + 50 * i) + ":sample_rate=48000:duration=1";
        maps += " -map " + std::to_string(i + 1) + ":a";
    }
    ASSERT_TRUE(FfmpegFromRaw(raw, 352, 288, 25, inputs, maps + " -c:v mpeg2video -c:a pcm_dvd -f vob -shortest", path));
    // The limit makes opening fail as a whole; the clip isn't opened with the first eight streams.
    EXPECT_EQ(Open(path, "audio=1"), nullptr);
    EXPECT_TRUE(log.HasPart("MpegDec::OpenAudioFile() - error: more than 8 pcm streams found in the file."));
}

}  // namespace

namespace {

// Adds the writing half to the fixture: Create a clip, feed it with PutFrames and PutAudio, let it
// go out of scope, then examine the file with libavformat or with the inherited Open and Frame.
class McMpegWrite : public McMpegClip {
protected:
    // A clip created for writing count frames of 352x288 UYVY at 25 fps.
    static std::unique_ptr<OmekMpeg> Create(const std::string& path, const std::string& options, int count,
                                            int width = 352, int height = 288)
    {
        std::unique_ptr<OmekIo> clip(omek_clip_new(path.c_str(), options.c_str()));
        if (!clip || !clip->CreateSequence(path.c_str(), 0, count, width, height, options.c_str()))
            return nullptr;
        return std::unique_ptr<OmekMpeg>(dynamic_cast<OmekMpeg*>(clip.release()));
    }

    static bool PutFrames(OmekMpeg& clip, int first, int count)
    {
        for (int n = first; n < first + count; ++n) {
            // The picture shows n, so Frame can recognise it after the file has been written and
            // read back.
            const auto picture = codectest::UyvyPicture(clip.mX, clip.mY, n);
            if (!clip.PutFrame(reinterpret_cast<const char*>(picture.data()), static_cast<int>(picture.size()), 0,
                               static_cast<int>(picture.size())))
                return false;
        }
        return true;
    }

    static bool PutAudio(OmekMpeg& clip, int samples, int channels)
    {
        // The first argument of SaveAudioFrames stays 0 however often this is called, yet the
        // sound adds up: 25 calls of 1920 samples are expected to give 48000 in the file. The
        // length is passed in bytes, 4 a sample.
        const auto tone = codectest::ToneSamples(samples, channels, 48000);
        return clip.SaveAudioFrames(0, samples, channels, 0, tone.data(), static_cast<int>(tone.size() * 4));
    }

    static const codectest::ProbedStream* StreamOf(const codectest::ProbedFile& f, const char* type, int index = 0)
    {
        // index counts down just on streams of the wanted type, because && skips the decrement for
        // the others. For audio stream 1 the first audio stream takes index from 1 to 0 and the
        // second one matches. The pointer leads into f, so f has to outlive it.
        for (const auto& s : f.streams)
            if (s.type == type && index-- == 0)
                return &s;
        return nullptr;
    }
};

TEST_F(McMpegWrite, VideoElementaryStreamReadBackFrameExact)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("out.m2v");
    {
        // The clip lives in a block of its own, so that it is destroyed, and the file finished,
        // before the probe reads it. The write tests below use the same pattern.
        auto clip = Create(path, "essence=1,pixel=3,fps=25,mpegvc_type=2,mpegvc_gopn=12", 30);
        ASSERT_NE(clip, nullptr);
        ASSERT_TRUE(PutFrames(*clip, 0, 30));
    }
    const auto probed = codectest::ProbeFile(path);
    ASSERT_TRUE(probed.opened);
    const auto* video = StreamOf(probed, "video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, "mpeg2video");
    EXPECT_EQ(video->packets, 30);
    EXPECT_EQ(video->width, 352);
    auto clip = Open(path);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mClipCount, 30);
    // Sequential reads first, then jumps forward, to the last frame and back.
    for (int n : {0, 1, 2, 17, 29, 5})
        ASSERT_EQ(Frame(*clip, n), n);
}

TEST_F(McMpegWrite, AudioElementaryStreams)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("out.mp2");
    {
        auto clip = Create(path, "essence=2,audio=1,channels=2,mpegac_type=2", 1);
        ASSERT_NE(clip, nullptr);
        ASSERT_TRUE(PutAudio(*clip, 48000, 2));
    }
    const auto probed = codectest::ProbeFile(path, true);
    const auto* audio = StreamOf(probed, "audio");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codec, "mp2");
    EXPECT_EQ(audio->channels, 2);
    EXPECT_GE(audio->samples, 48000);
    // The coder works in frames of 1152 samples, so the 48000 are filled up to a whole number of
    // them: 42 frames would be 48384. Up to two frames more are accepted.
    EXPECT_LT(audio->samples, 48000 + 1152 * 2);
    auto back = Open(path, "audio=1");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mAudio.mChannels, 2);

    // LPCM elementary streams carry at most 2 channels: the header is made,
    // the encoder refuses.
    const std::string lpcm = dir.File("three.mpg");
    auto clip = Create(lpcm, "essence=2,audio=1,channels=3,mpegac_type=4", 1);
    ASSERT_NE(clip, nullptr);
    // The limit shows when sound arrives and not in Create, since the encoder isn't made before
    // then.
    EXPECT_FALSE(PutAudio(*clip, 4800, 3));
    EXPECT_TRUE(log.HasPart("MpegEnc::NewPcmAudioEncoder - Too more channels for audio only mode"));
}

TEST_F(McMpegWrite, ProgramStreamsWithEachAudioKind)
{
    qemtest::TempDir dir;
    struct Case {
        const char* name;
        const char* options;
        int channels;
        const char* codec;
        // How many audio streams the channels are spread over, and how many each one carries: MPEG
        // audio splits 4 channels into two stereo streams, while AES3 keeps 6 in one.
        int streams;
        int perStream;
        bool programStream;  // AES3 sound goes in a transport stream
    } cases[] = {
        {"mp2.mpg", "mpegac_type=2", 4, "mp2", 2, 2, true},
        {"lpcm.mpg", "mpegac_type=4", 2, "pcm_dvd", 1, 2, true},
        {"aes3.mpg", "mpegac_type=10,bits=24", 6, "s302m", 1, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        {
            auto clip = Create(path,
                               std::string("essence=3,pixel=3,fps=25,mpegvc_type=2,channels=") +
                                   std::to_string(c.channels) + "," + c.options,
                               25);
            ASSERT_NE(clip, nullptr);
            // Picture and sound arrive alternately, as from a recorder: 48000 / 25 = 1920 samples
            // belong to one picture.
            for (int n = 0; n < 25; ++n) {
                ASSERT_TRUE(PutFrames(*clip, n, 1));
                ASSERT_TRUE(PutAudio(*clip, 1920, c.channels));
            }
            // Has to be asked inside the block, while the clip still has its encoder.
            EXPECT_EQ(clip->mpEnc->StreamChannels().size(), static_cast<std::size_t>(c.streams));
        }
        const auto probed = codectest::ProbeFile(path, true);
        ASSERT_TRUE(probed.opened);
        const auto* video = StreamOf(probed, "video");
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->packets, 25);
        for (int i = 0; i < c.streams; ++i) {
            const auto* audio = StreamOf(probed, "audio", i);
            ASSERT_NE(audio, nullptr) << i;
            EXPECT_EQ(audio->codec, c.codec);
            EXPECT_EQ(audio->channels, c.perStream);
            // 25 pictures last one second, so 48000 samples; one MPEG audio frame of 1152 may be
            // missing or too much.
            EXPECT_NEAR(static_cast<double>(audio->samples), 48000, 1152);
        }
        const char* type = c.programStream ? "" : "type=mpeg";
        auto back = Open(path, type);
        ASSERT_NE(back, nullptr);
        for (int n : {0, 12, 24})
            ASSERT_EQ(Frame(*back, n), n);
        if (!c.programStream)
            continue;
        // The stream ends with its end code, so that a reader knows it has
        // ended: opened as a recording announced longer (one still being
        // written), every frame is there, the last coded picture too, which
        // no start code follows.
        const std::string bytes = qemtest::ReadFile(path);
        // The string needs its length of 4 given, or the leading zero bytes would end it at once.
        EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\0\0\1\xB9", 4));
        // Announcing 50 frames for a file of 25 makes the reader treat it as still growing. It
        // then has to rely on the end code to know that the last picture is complete.
        auto announced = Open(path, type, 50);
        ASSERT_NE(announced, nullptr);
        for (int n = 0; n < 25; ++n)
            EXPECT_EQ(Frame(*announced, n), n);
    }
}

// Audio and video of different lengths end together: long audio is cut,
// short audio padded with silence. MPEG audio ends within the whole frames
// its coding needs; LPCM ends with the last sample, its last frame as short
// as the sound that is left, at 25 and at 29.97 frames a second.
TEST_F(McMpegWrite, DifferentLengthsAreEvenedOut)
{
    qemtest::TempDir dir;
    struct Case {
        const char* name;
        const char* options;
        int frames;
        int samples;   // written
        int expected;  // in the file
        int slack;     // samples the file may differ by
    } cases[] = {
        {"long.mpg", "fps=25,mpegac_type=2", 24, 48000, 24 * 1920, 1152 * 2},
        {"short.mpg", "fps=25,mpegac_type=2", 25, 24000, 25 * 1920, 1152 * 2},
        {"lpcm25.mpg", "fps=25,mpegac_type=4", 25, 48000, 48000, 0},
        {"lpcm2997.mpg", "fps=29.97,mpegac_type=4", 30, 48048, 48048, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        {
            auto clip = Create(path, std::string("essence=3,pixel=3,mpegvc_type=2,channels=2,") + c.options, c.frames);
            ASSERT_NE(clip, nullptr);
            // The whole video goes in before any sound, so the writer can't count on the two
            // arriving side by side.
            ASSERT_TRUE(PutFrames(*clip, 0, c.frames));
            ASSERT_TRUE(PutAudio(*clip, c.samples, 2));
        }
        const auto probed = codectest::ProbeFile(path, true);
        const auto* video = StreamOf(probed, "video");
        const auto* audio = StreamOf(probed, "audio");
        ASSERT_NE(video, nullptr);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(video->packets, c.frames);
        EXPECT_NEAR(static_cast<double>(audio->samples), c.expected, c.slack);
    }
}

TEST_F(McMpegWrite, HeaderChecksAndRefusals)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("x.mpg");
    // The sample width is checked against the audio kind when the file is created: 20 bits are
    // refused for kinds 10 and 2, while kind 10 with 24 bits is taken.
    EXPECT_EQ(Create(path, "essence=3,mpegac_type=10,bits=20", 10), nullptr);
    EXPECT_EQ(Create(path, "essence=3,mpegac_type=2,bits=20", 10), nullptr);
    EXPECT_NE(Create(path, "essence=3,mpegac_type=10,bits=24", 10), nullptr);
    EXPECT_EQ(Create(path, "essence=3,channels=33", 10), nullptr);
    // The bit rate of 1000 asked for doesn't survive: pixel type 186 brings its own video type,
    // rate, profile and level.
    auto clip = Create(path, "essence=1,pixel=186,mpegvc_averagebitrate=1000", 10);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mVideoType, 19);
    EXPECT_EQ(clip->mAverageBitRate, 25000000);
    EXPECT_EQ(clip->mProfile, 4);
    EXPECT_EQ(clip->mLevel, 6);
    const char buffer[16] = {};
    EXPECT_FALSE(clip->PutFrame(buffer, 16, 4, 8));  // a non-zero offset
    // Null shows that the offset is checked before the encoder is set up, so a refused call leaves
    // nothing half made.
    EXPECT_EQ(clip->mpEnc, nullptr);                  // refused before anything was made
    const char* line = nullptr;
    // 14 is the last index that has a line; beyond it the call returns false and leaves the
    // pointer as it was.
    EXPECT_FALSE(clip->GetCapability(15, &line));
    EXPECT_EQ(line, nullptr);
    ASSERT_TRUE(clip->GetCapability(14, &line));
    EXPECT_STREQ(line, "cap pixel=186,x=1920,y=1080,fps=29.97,audio8=0x0,audio16=0xFF,audio20=0x0,audio24=0x0,"
                       "audio32=0x0\n");
    const unsigned char* caps = OmekMpeg::FormatCapsRecord();
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(std::memcmp(caps, "doca", 4), 0);
    // The number is stored with its low byte first, so 0x1142C begins with 2C 14.
    EXPECT_EQ(caps[8], 0x2C);  // 70700 = 0x1142C
    EXPECT_EQ(caps[9], 0x14);
    // A known key is accepted and an unknown one is refused with a log entry, so a typing error in
    // a configuration doesn't pass unnoticed.
    EXPECT_TRUE(OmekMpeg::ConfigLine("encoder_perf_level=3"));
    EXPECT_FALSE(OmekMpeg::ConfigLine("no_such_key=1"));
    EXPECT_TRUE(log.HasPart("OmekMpeg::ConfigLine - unsupported configuration"));
}

}  // namespace

namespace {

// A file still being written: frames appear as it grows, and sequential
// reading seeks only where the file was reopened.
TEST_F(McMpegClip, GrowingFile)
{
    qemtest::TempDir dir;
    const std::string raw = WriteRawPictures(dir, 352, 288, 120);
    const std::string whole = dir.File("whole.m2v");
    ASSERT_TRUE(FfmpegFromRaw(raw, 352, 288, 25, "", "-c:v mpeg2video -g 12 -bf 2 -q:v 2", whole));
    const std::string bytes = qemtest::ReadFile(whole);
    const std::string path = dir.File("growing.m2v");
    // Cut at half the bytes, with no regard to picture borders, so the last picture may be there
    // in part, as while a recorder is writing.
    ASSERT_TRUE(qemtest::WriteFile(path, bytes.substr(0, bytes.size() / 2)));
    std::unique_ptr<OmekIo> io(omek_clip_new(path.c_str(), ""));
    ASSERT_TRUE(io && io->OpenSequence(path.c_str(), 0, 200, "", false));  // the recorder announced 200
    // io stays the owner; clip is the same object seen as OmekMpeg and must not be deleted.
    auto* clip = dynamic_cast<OmekMpeg*>(io.get());
    ASSERT_NE(clip, nullptr);
    const std::int64_t known = clip->mFramesKnown;
    // Half the bytes needn't be half the frames, so the count is checked against a range. The loop
    // below then reads exactly as many frames as the module says it knows.
    EXPECT_GT(known, 20);
    EXPECT_LT(known, 60);
    for (int n = 0; n < known; ++n)
        ASSERT_EQ(Frame(*clip, n), n);
    // The rest arrives, with the sequence end code that ends a recording's
    // stream (the last picture counts once a start code follows it); reading
    // on picks it up.
    ASSERT_TRUE(qemtest::WriteFile(path, bytes + std::string("\0\0\1\xB7", 4)));
    for (int n = static_cast<int>(known); n < 120; ++n)
        ASSERT_EQ(Frame(*clip, n), n) << n;
    // One reopening has to be enough for all the frames that were added; reopening for each frame
    // would give the right pictures too, but slowly.
    EXPECT_EQ(clip->mpDec->mReopens, 1);
    EXPECT_LE(clip->mpDec->mSeeks, 2);
    // The recorder announced 200 frames, but the stream ends after 120, so the announced count
    // alone doesn't make a frame readable.
    EXPECT_EQ(Frame(*clip, 120), -1);  // not there (yet)
}

}  // namespace

namespace {

// Compressed access: the coded pictures in decoding order, as stored, with
// the time codes of their GOP headers.
TEST_F(McMpegClip, CompressedPicturesAsStored)
{
    qemtest::TempDir dir;
    const std::string raw = WriteRawPictures(dir, 352, 288, 30);
    const std::string path = dir.File("coded.m2v");
    ASSERT_TRUE(FfmpegFromRaw(raw, 352, 288, 25, "", "-c:v mpeg2video -g 12 -bf 2 -timecode 02:00:00:00", path));
    auto clip = Open(path);
    ASSERT_NE(clip, nullptr);
    clip->mVideo.mBypassCodec = true;
    std::string joined;
    int frame = 0;
    bool drop = false;
    for (int n = 0; n < 30; ++n) {
        // Frame leaves size alone when it fails, so it is cleared here for the check below to
        // notice. The result of Frame is of no use, because coded bytes show no picture number.
        size = 0;
        Frame(*clip, n);
        ASSERT_GT(size, 0) << n;
        joined.append(reinterpret_cast<const char*>(picture), static_cast<std::size_t>(size));
        if (n == 0) {  // the first GOP's time code
            ASSERT_TRUE(OmekIo::TcToFrame(&frame, &drop, clip->mTimeCode, 25.0));
            // 02:00:00:00 is 2 * 3600 * 25 = 180000 frames.
            EXPECT_EQ(frame, 2 * 3600 * 25);
        }
    }
    // Sequence and GOP headers belong to no picture of their own, so they have to be handed out
    // together with the pictures for the sum to match the file.
    EXPECT_EQ(joined, qemtest::ReadFile(path));  // every byte, once, in order
    // After the sequential pass, access out of order has to deliver a piece of the same stream
    // too.
    Frame(*clip, 7);  // a jump
    const std::string seven(reinterpret_cast<const char*>(picture), static_cast<std::size_t>(size));
    EXPECT_NE(joined.find(seven), std::string::npos);
    // Decoded access afterwards starts over cleanly.
    clip->mVideo.mBypassCodec = false;
    EXPECT_EQ(Frame(*clip, 20), 20);
}

}  // namespace

namespace {

// With "get_start_tc_only" the time codes count on from the first frame's:
// frame 10 of a stream starting at 10:00:00:00 (25 fps) is 10:00:00:10.
TEST_F(McMpegClip, StartTimecodeOnly)
{
    qemtest::TempDir dir;
    const std::string raw = WriteRawPictures(dir, 352, 288, 20);
    const std::string path = dir.File("tc.m2v");
    ASSERT_TRUE(FfmpegFromRaw(raw, 352, 288, 25, "", "-c:v mpeg2video -g 12 -bf 2 -q:v 2 -timecode 10:00:00:00", path));
    // Has to be set before the clip is opened; the fixture's destructor takes the setting back.
    ASSERT_TRUE(OmekMpeg::ConfigLine("get_start_tc_only=1"));
    auto clip = Open(path);
    ASSERT_NE(clip, nullptr);
    // Goes straight to frame 10, so the time code can't come from counting the frames read so far.
    ASSERT_EQ(Frame(*clip, 10), 10);
    int frame = 0;
    bool drop = false;
    ASSERT_TRUE(OmekIo::TcToFrame(&frame, &drop, clip->mTimeCode, 25.0));
    // 10 hours are 900000 frames at 25 a second, plus the 10 counted on.
    EXPECT_EQ(frame, 10 * 3600 * 25 + 10);
}

}  // namespace

namespace {

// Coded pictures handed over as they are go into a program stream without
// re-encoding, with their time stamps computed from the GOP structure.
TEST_F(McMpegWrite, CompressedPicturesAreMultiplexedAsTheyAre)
{
    qemtest::TempDir dir;
    const std::string raw = WriteRawPictures(dir, 352, 288, 30);
    const std::string source = dir.File("source.m2v");
    ASSERT_TRUE(FfmpegFromRaw(raw, 352, 288, 25, "", "-c:v mpeg2video -g 12 -bf 2 -q:v 2", source));
    auto in = Open(source);
    ASSERT_NE(in, nullptr);
    in->mVideo.mBypassCodec = true;
    const std::string path = dir.File("passed.mpg");
    {
        // The rates and type have to fit the source, since the pictures aren't coded again and the
        // writer takes their time stamps from here and from the GOP structure.
        auto out = Create(path, "essence=3,pixel=3,fps=25,mpegvc_type=2,mpegac_type=0", 30);
        ASSERT_NE(out, nullptr);
        // Set on both clips before the first picture: the reader hands out coded bytes, and the
        // writer must not take them for raw UYVY.
        out->mVideo.mBypassCodec = true;
        for (int n = 0; n < 30; ++n) {
            Frame(*in, n);
            ASSERT_GT(size, 0);
            // The length differs from picture to picture, so the size Frame has just set is
            // passed, not mDataSize.
            ASSERT_TRUE(out->PutFrame(reinterpret_cast<const char*>(picture), size, 0, size)) << n;
        }
    }
    const auto probed = codectest::ProbeFile(path);
    const auto* video = StreamOf(probed, "video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, "mpeg2video");
    EXPECT_EQ(video->packets, 30);
    auto back = Open(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->mClipCount, 30);
    // Decoding the copy shows that the pictures came through whole and in the right order, which a
    // packet count alone would not.
    for (int n : {0, 1, 13, 29})
        ASSERT_EQ(Frame(*back, n), n);
}

}  // namespace

namespace {

// A clip with a start timecode far from midnight: its program and transport
// streams keep audio and video on one time base, so players start both
// together, and the file lasts what was written.
TEST_F(McMpegWrite, AudioAndVideoOnOneClock)
{
    qemtest::TempDir dir;
    struct Case {
        const char* name;
        const char* options;
        double fps;
        bool compressed;  // coded pictures multiplexed as they are
    } cases[] = {
        {"mp2.mpg", "mpegac_type=2,channels=2", 25, false},
        {"lpcm.mpg", "mpegac_type=4,channels=2", 25, false},
        {"ntsc.mpg", "mpegac_type=2,channels=2", 29.97, false},
        {"aes3.mpg", "mpegac_type=10,channels=2,bits=24", 25, false},  // a transport stream
        {"passed.mpg", "mpegac_type=2,channels=2", 25, true},
    };
    constexpr int kFrames = 50;
    // The coded source is needed for the last row; the other rows make their own pictures with
    // PutFrames.
    const std::string raw = WriteRawPictures(dir, 352, 288, kFrames);
    const std::string source = dir.File("source.m2v");
    ASSERT_TRUE(FfmpegFromRaw(raw, 352, 288, 25, "", "-c:v mpeg2video -g 12 -bf 2 -q:v 2", source));
    auto in = Open(source);
    ASSERT_NE(in, nullptr);
    in->mVideo.mBypassCodec = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        {
            char fps[32];
            // %g writes 25 and 29.97 without trailing zeros, the form in which the other tests
            // give the rate.
            std::snprintf(fps, sizeof fps, "%g", c.fps);
            auto clip = Create(path, std::string("essence=3,pixel=3,mpegvc_type=2,fps=") + fps + "," + c.options,
                               kFrames);
            ASSERT_NE(clip, nullptr);
            clip->mVideo.mBypassCodec = c.compressed;
            // The time code is packed with two decimal digits a byte, hours first, so 0x10 in the
            // top byte means 10 hours.
            ASSERT_TRUE(clip->SetTimeCode(0x10000000, 0));  // 10:00:00:00
            std::int64_t samples = 0;
            for (int n = 0; n < kFrames; ++n) {
                if (c.compressed) {
                    Frame(*in, n);
                    ASSERT_GT(size, 0);
                    ASSERT_TRUE(clip->PutFrame(reinterpret_cast<const char*>(picture), size, 0, size)) << n;
                } else {
                    ASSERT_TRUE(PutFrames(*clip, n, 1));
                }
                // The end of the picture is computed from the start of the clip and the last end
                // subtracted, so rounding errors don't add up. At 29.97 the first picture gets
                // 1602 samples and the second 3203 - 1602 = 1601.
                const std::int64_t next = static_cast<std::int64_t>(std::llround((n + 1) * 48000 / c.fps));
                ASSERT_TRUE(PutAudio(*clip, static_cast<int>(next - samples), 2));
                samples = next;
            }
        }
        // Error output goes into the same text, so a failed check below prints what ffprobe had to
        // say.
        const std::string probe = qemtest::CommandOutput(
            "ffprobe -v error -show_entries stream=codec_type,start_time:format=duration -of compact '" + path +
            "' 2>&1");
        // -1 marks a value that wasn't found, which the ASSERT_GE checks turn into a failure.
        double video = -1, audio = -1, duration = -1;
        std::istringstream lines(probe);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find("start_time=");
            if (line.find("codec_type=video") != std::string::npos && at != std::string::npos)
                video = std::atof(line.c_str() + at + 11);
            // The test for audio < 0 keeps the first audio stream's start if there are more.
            if (line.find("codec_type=audio") != std::string::npos && at != std::string::npos && audio < 0)
                audio = std::atof(line.c_str() + at + 11);
            const std::size_t d = line.find("duration=");
            // Takes the duration from the line that begins with "format", which speaks for the
            // whole file.
            if (line.rfind("format", 0) == 0 && d != std::string::npos)
                duration = std::atof(line.c_str() + d + 9);
        }
        ASSERT_GE(video, 0) << probe;
        ASSERT_GE(audio, 0) << probe;
        // One picture's length is allowed, 40 ms at 25 frames a second. Had the start time code
        // gone into just one of the two streams, they would lie hours apart.
        EXPECT_LT(std::fabs(video - audio), 1 / c.fps) << probe;
        EXPECT_NEAR(duration, kFrames / c.fps, 1 / c.fps) << probe;
    }
}

}  // namespace

namespace {

// profile_and_level_indication of the first sequence extension of an MPEG-2
// stream (ISO/IEC 13818-2 6.2.2.3: start code 00 00 01 B5, extension id 1 in
// the top four bits, then the eight bits of the indication); -1 without one.
int ProfileAndLevel(const std::string& bytes)
{
    // The code holds zero bytes, so its length is given. The size check keeps the two bytes behind
    // the code inside the string, and the search goes on behind a code whose extension has another
    // id.
    for (std::size_t at = bytes.find(std::string("\0\0\1\xB5", 4)); at != std::string::npos && at + 6 <= bytes.size();
         at = bytes.find(std::string("\0\0\1\xB5", 4), at + 4)) {
        const auto b4 = static_cast<unsigned char>(bytes[at + 4]);
        const auto b5 = static_cast<unsigned char>(bytes[at + 5]);
        if (b4 >> 4 == 1)
            return (b4 & 0x0F) << 4 | b5 >> 4;
    }
    return -1;
}

// The automatic level is the lowest of ISO/IEC 13818-2 whose bounds hold the
// stream: standard definition at 25 and 29.97 is Main level (0x48 in the
// Main profile, 0x85 in the 4:2:2 profile), 1440 x 1080 High-1440 (0x46) and
// 1920 x 1080 High (0x44, 0x82), in elementary and program streams alike;
// ffprobe reads the same level.
TEST_F(McMpegWrite, AutomaticLevelIsTheLowestThatBoundsTheStream)
{
    qemtest::TempDir dir;
    struct Case {
        const char* name;
        int width, height;
        const char* options;
        int profileAndLevel;
    } cases[] = {
        {"576i25.m2v", 720, 576, "essence=1,fps=25,fields=2", 0x48},
        {"480i2997.m2v", 720, 480, "essence=1,fps=29.97,fields=2", 0x48},
        {"576i25.mpg", 720, 576, "essence=3,fps=25,fields=2,mpegac_type=2,channels=2", 0x48},
        {"576i25_422.m2v", 720, 576, "essence=1,fps=25,fields=2,mpegvc_profile=7,mpegvc_chromaformat=2", 0x85},
        {"1440i25.m2v", 1440, 1080, "essence=1,fps=25,fields=2", 0x46},
        {"1080i25.m2v", 1920, 1080, "essence=1,fps=25,fields=2", 0x44},
        {"1080i2997_422.m2v", 1920, 1080, "essence=1,fps=29.97,fields=2,mpegvc_profile=7,mpegvc_chromaformat=2", 0x82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        {
            // Two pictures are enough, because the level is read from the sequence extension in
            // front of them.
            auto clip = Create(path, std::string("pixel=3,mpegvc_type=2,") + c.options, 2, c.width, c.height);
            ASSERT_NE(clip, nullptr);
            ASSERT_TRUE(PutFrames(*clip, 0, 2));
        }
        const std::string bytes = qemtest::ReadFile(path);
        EXPECT_EQ(ProfileAndLevel(bytes), c.profileAndLevel);
        // nk=1 leaves out the field names, so the line holds bare values that can be sought as one
        // piece, in the order width, height, level.
        const std::string probe = qemtest::CommandOutput("ffprobe -v error -select_streams v -show_entries "
                                                         "stream=level,width,height -of compact=nk=1 '" + path + "' 2>&1");
        // The low four bits are the level: 0x48 and 720 x 576 must show as 720|576|8, and 0x85 as
        // 720|576|5.
        EXPECT_NE(probe.find(std::to_string(c.width) + "|" + std::to_string(c.height) + "|" +
                             std::to_string(c.profileAndLevel & 0x0F)),
                  std::string::npos)
            << probe;
    }
}

}  // namespace

// The GXF writer: files recorded from compressed frames (passed through)
// and from uncompressed frames (MPEG-2 and DV encoded), with audio, are read
// by ffprobe and ffmpeg and by our reader; the layout of the body (map
// packets, slots) and audio that arrives before the first frame.
#include "omek/gxf/OmekGxf.h"
#include "omek/gxf/OmekGxfImp.h"
#include "GxfTestUtil.h"
#include "omek/gxf/OmekGxfLib.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekImage.h"
#include "omek/io/OmekSound.h"
#include "omek/io/Raster.h"
#include "omek/io/OmekWrapContext.h"
#include "omek/io/OmekIoFactory.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Records GXF files with OmekGxf and checks them from several sides: ffprobe and ffmpeg as
// independent readers, our own reader, and the raw packets or map fields. A typical test creates a
// clip, puts frames and audio in an inner scope, and lets the scope's end destroy the clip, which
// completes the file before it is read. The fixture registers the format and captures the log for
// each test. The last tests need no finished recording for their main checks: they look at
// refusals, at the map while the clip is still open, and at the ancillary slot schedule.
std::string Output(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

Bytes ReadBytes(const std::string& path)
{
    const std::string text = qemtest::ReadFile(path);
    return Bytes(text.begin(), text.end());
}

// A UYVY picture whose luma shows the frame number.
Bytes Picture(int width, int height, int n)
{
    // UYVY takes two bytes a pixel, so 720x576 gives 829440 bytes.
    Bytes p(static_cast<std::size_t>(width) * 2 * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 2;
            // Chroma stays at the neutral 128, so the picture is grey and only luma has to be
            // compared.
            p[i] = 128;
            // Blocks of 16x16 take one of eight levels from 40 to 180. At x=32, y=16, n=1 the sum
            // is 2+1+3=6, which gives 160. The step of 3 a frame makes eight frames in a row
            // differ, so a frame read from the wrong place nearby shows up.
            p[i + 1] = static_cast<std::uint8_t>(((x / 16 + y / 16 + n * 3) % 8) * 20 + 40);
        }
    return p;
}

// Registers the GXF format for the length of one test. The log member exists before the
// constructor's body runs and outlives the destructor's body, so registration is captured too and
// the destructor can still print the texts of a failed test.
class GxfWriter : public ::testing::Test {
protected:
    GxfWriter() { registered = OmekFormatRegistry::Register(OmekGxfFormat()); }
    ~GxfWriter() override
    {
        if (HasFailure())
            for (const std::string& t : log.OmekTexts())
                std::printf("log: %s\n", t.c_str());
        // Unregisters only what this fixture registered itself.
        if (registered)
            OmekFormatRegistry::Unregister(OmekGxfFormat());
        // Settings outlive a clip, so a test that changed them and left early through an ASSERT
        // must not pass them on to the next one.
        OmekGxf::ResetSettings();
    }
    // Returns nullptr if the clip can't be made or the sequence can't be created, and callers
    // check for it. The caller owns the clip and must destroy it before reading the file as a
    // finished recording.
    static std::unique_ptr<OmekGxf> Create(const std::string& path, const std::string& options, int width,
                                           int height, int count)
    {
        std::unique_ptr<OmekIo> clip(omek_clip_new(path.c_str(), options.c_str()));
        if (!clip || !clip->CreateSequence(path.c_str(), 0, count, width, height, options.c_str()))
            return nullptr;
        return std::unique_ptr<OmekGxf>(dynamic_cast<OmekGxf*>(clip.release()));
    }
    static std::unique_ptr<OmekGxf> Open(const std::string& path, const char* options = "")
    {
        std::unique_ptr<OmekIo> clip(omek_clip_new(path.c_str(), options));
        if (!clip || !clip->OpenSequence(path.c_str(), 0, -1, options, false))
            return nullptr;
        return std::unique_ptr<OmekGxf>(dynamic_cast<OmekGxf*>(clip.release()));
    }
    // Writes interleaved 32-bit samples of a sine per channel. Channel c has c+1 times the
    // amplitude and frequency of channel 0, so swapped channels are noticed. The phase depends on
    // first + i, so calls with consecutive ranges join without a jump. The factor 65536 puts a
    // 16-bit value in the upper half of the int; with four channels the peak is 32000, and a fifth
    // would exceed the range.
    static bool Audio(OmekGxf& clip, int first, int samples, int channels)
    {
        std::vector<int> data(static_cast<std::size_t>(samples) * channels);
        for (int i = 0; i < samples; ++i)
            for (int c = 0; c < channels; ++c)
                data[static_cast<std::size_t>(i) * channels + c] =
                    static_cast<int>(std::lround(8000.0 * (c + 1) * std::sin((first + i) * 0.01 * (c + 1)))) * 65536;
        return clip.SaveAudioFrames(-1, samples, channels, channels, data.data(), static_cast<int>(data.size() * 4));
    }

    bool registered = false;
    QemLog::Capture log;
};

// Each pixel type selects an encoder: 170 gives MPEG-2 and 133 gives DV. Both cases go through the
// same checks.
TEST_F(GxfWriter, EncodedMpegAndDvReadByFfmpegAndByUs)
{
    qemtest::TempDir dir;
    struct Case {
        const char* name;
        int pixel, frames;
        const char* codec;
    } cases[] = {{"mpeg.gxf", 170, 30, "mpeg2video"}, {"dv.gxf", 133, 12, "dvvideo"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        {
            // This clip lives in its own scope so that the file is complete before ffprobe opens
            // it.
            auto clip = Create(path, "pixel=" + std::to_string(c.pixel) + ",fps=25,channels=2,bits=16", 720, 576,
                               c.frames);
            ASSERT_NE(clip, nullptr);
            EXPECT_EQ(clip->mPixel, c.pixel);
            for (int n = 0; n < c.frames; ++n) {
                const Bytes picture = Picture(720, 576, n);
                // The top byte holds the hours, so frame 0 is 10:00:00:00, the start that ffprobe
                // must report, and frame 5 is 0x10000005, which is read back at the end.
                clip->SetTimeCode(0x10000000 + n, 0);
                ASSERT_TRUE(clip->PutFrame(reinterpret_cast<const char*>(picture.data()),
                                           static_cast<int>(picture.size()), 0, static_cast<int>(picture.size())))
                    << n;
                // 48000 samples a second at 25 frames a second make 1920 samples a frame.
                ASSERT_TRUE(Audio(*clip, n * 1920, 1920, 2));
            }
        }
        const std::string probe = Output("ffprobe -v error -count_frames -show_entries "
                                         "stream=codec_name,width,height,r_frame_rate,nb_read_frames,sample_rate "
                                         "-of compact=p=0:nk=1 '" + path + "'");
        // The fields are joined by bars without their names, so the first case looks for
        // mpeg2video|720|576|25/1|30.
        EXPECT_NE(probe.find(std::string(c.codec) + "|720|576|25/1|" + std::to_string(c.frames)), std::string::npos)
            << probe;
        EXPECT_NE(probe.find("pcm_s16le|48000"), std::string::npos) << probe;
        // ffprobe finds the start timecode where it looks: the time code
        // track's auxiliary information in the map.
        EXPECT_EQ(Output("ffprobe -v error -show_entries format_tags=timecode -of csv=p=0 '" + path + "'"),
                  "10:00:00:00\n");
        // ffmpeg decodes every frame; our reader opens the file with its
        // facts and decodes the same pictures.
        const std::string raw = path + ".uyvy";
        ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + path + "' -map 0:v -fps_mode passthrough -f rawvideo "
                               "-pix_fmt uyvy422 '" + raw + "'").c_str()),
                  0);
        const Bytes reference = ReadBytes(raw);
        const std::size_t frameBytes = 720 * 2 * 576;
        // An exact size proves that ffmpeg decoded each frame once, which the frame offsets used
        // below rely on.
        ASSERT_EQ(reference.size(), frameBytes * c.frames);
        auto clip = Open(path);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->mVideo.mTotalFrames, c.frames);
        EXPECT_EQ(clip->mAudioTrackCount, 2);
        // The picture starts at the offset d that GetFrame reports, not necessarily at 0, so the
        // buffer has room beyond one frame.
        std::vector<char> buffer(frameBytes + 4096);
        // The first, middle and last frame: 0, 15 and 29 for MPEG-2, 0, 6 and 11 for DV.
        for (int n : {0, c.frames / 2, c.frames - 1}) {
            int h, hs, d, ds;
            clip->OpenFrame(n);
            ASSERT_TRUE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds)) << n;
            // The luma of the middle line of ours against ffmpeg's frame n
            // (DV pictures sit one line up in ours).
            const int line = 288;
            const int shift = c.pixel == 133 ? 1 : 0;
            double sum = 0;
            // Luma is at the odd bytes of UYVY, so a 1440-byte line gives 720 samples. Their mean
            // difference is compared, since two decoders need not agree to the bit. Our buffer is
            // of char and goes through uint8_t first, or levels above 127 could turn negative.
            for (int x = 1; x < 1440; x += 2)
                sum += std::abs(static_cast<int>(static_cast<std::uint8_t>(buffer[d + line * 1440 + x])) -
                                static_cast<int>(reference[frameBytes * n + (line + shift) * 1440 + x]));
            EXPECT_LT(sum / 720, 2.0) << n;
        }
        // The time code comes back from the time code packets.
        clip->OpenFrame(5);
        int h, hs, d, ds;
        ASSERT_TRUE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds));
        EXPECT_EQ(clip->mTimeCode, 0x10000005);
    }
}

// The height differs by viewpoint: 486 lines go in, the MPEG-2 stream holds 480, and our reader
// presents 486 again.
TEST_F(GxfWriter, NtscMpegIsCroppedTo480LinesAndReadBackWith486)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("ntsc.gxf");
    const int frames = 15;
    {
        auto clip = Create(path, "pixel=170,fps=29.97", 720, 486, frames);
        ASSERT_NE(clip, nullptr);
        for (int n = 0; n < frames; ++n) {
            const Bytes picture = Picture(720, 486, n);
            ASSERT_TRUE(clip->PutFrame(reinterpret_cast<const char*>(picture.data()), static_cast<int>(picture.size()),
                                       0, static_cast<int>(picture.size())));
        }
    }
    const std::string probe = Output("ffprobe -v error -count_frames -show_entries "
                                     "stream=codec_name,width,height,r_frame_rate,nb_read_frames "
                                     "-of compact=p=0:nk=1 '" + path + "'");
    // ffprobe sees the stream itself and so reports the 480 coded lines.
    EXPECT_NE(probe.find("mpeg2video|720|480|30000/1001|15"), std::string::npos) << probe;
    auto clip = Open(path);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mY, 486);
    EXPECT_EQ(clip->mVideo.mTotalFrames, frames);
    EXPECT_EQ(clip->mFieldDominance, 2);
    std::vector<char> buffer(720 * 2 * 486 + 4096);
    int h, hs, d, ds;
    clip->OpenFrame(7);
    ASSERT_TRUE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds));
    // A full picture of 486 lines, 699840 bytes, although only 480 are coded.
    EXPECT_EQ(ds, 720 * 2 * 486);
}

// Copies DV frames without decoding them and looks at the order of the packets. The two lengths
// sit on either side of the point where a further map packet is due in the body.
TEST_F(GxfWriter, PassedThroughFramesMapPacketsAndEarlyAudio)
{
    qemtest::TempDir dir;
    const std::string source = dir.File("source.gxf");
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x576:r=25:d=2.04 -c:v dvvideo "
                           "-pix_fmt yuv420p -f gxf '" + source + "'").c_str()),
              0);
    auto in = Open(source);
    ASSERT_NE(in, nullptr);
    // 2.04 seconds at 25 frames a second are 51 frames, enough for the longer of the two copies.
    ASSERT_EQ(in->mVideo.mTotalFrames, 51);
    // With the codec bypassed GetFrame hands out the compressed frame. The source stays in this
    // mode for both copies and serves as the reference when they are compared.
    in->mVideo.mBypassCodec = true;
    // A map is due after 50 frames but is written only when another frame follows, so 50 frames
    // give no body map and 51 give one.
    for (int frames : {50, 51}) {
        SCOPED_TRACE(frames);
        const std::string path = dir.File("copy" + std::to_string(frames) + ".gxf");
        {
            auto clip = Create(path, "pixel=133,fps=25,channels=2,bits=24", 720, 576, frames);
            ASSERT_NE(clip, nullptr);
            // Audio that completes a packet before the first frame waits for
            // its slot instead of landing on the head of the file.
            ASSERT_TRUE(Audio(*clip, 0, 40000, 2));
            // Set before the first PutFrame, so that the DV data is stored as it is and not taken
            // for an uncompressed picture.
            clip->mVideo.mBypassCodec = true;
            std::vector<char> frame(200000);
            for (int n = 0; n < frames; ++n) {
                int h, hs, d, ds;
                in->OpenFrame(n);
                ASSERT_TRUE(in->GetFrame(frame.data(), static_cast<int>(frame.size()), &h, &hs, &d, &ds));
                // The compressed frame begins at d and is ds bytes long; the rest of the buffer is
                // not part of it.
                ASSERT_TRUE(clip->PutFrame(frame.data() + d, ds, 0, ds)) << n;
            }
        }
        const Bytes file = ReadBytes(path);
        const std::vector<gxftest::FilePacket> packets = gxftest::FilePackets(file);
        ASSERT_GT(packets.size(), 4u);
        EXPECT_EQ(packets[0].type, 0xBC);
        EXPECT_EQ(packets[1].type, 0xFC);
        EXPECT_EQ(packets[2].type, 0xFD);
        EXPECT_EQ(packets.back().type, 0xFB);
        // In front of the first video packet: time code slot, ancillary
        // slot, the audio group in descending track order.
        EXPECT_EQ(packets[3].mediaType, 8);
        // The ancillary slot is there although the test supplies no ancillary data.
        EXPECT_EQ(packets[4].mediaType, 21);
        EXPECT_EQ(packets[5].track, 2);
        EXPECT_EQ(packets[6].track, 1);
        EXPECT_EQ(packets[7].mediaType, 14);
        int bodyMaps = 0;
        // Starts behind the three head packets, the first of which is itself a map, and stops
        // short of the end so that packets[i + 1] exists.
        for (std::size_t i = 3; i + 2 < packets.size(); ++i)
            if (packets[i].type == 0xBC) {
                ++bodyMaps;
                // A body map must lead into media packets, not stand next to another map.
                EXPECT_EQ(packets[i + 1].type, 0xBF);
            }
        EXPECT_EQ(bodyMaps, frames == 51 ? 1 : 0);
        // The copy reads back frame by frame like its source.
        auto clip = Open(path);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->mVideo.mTotalFrames, frames);
        EXPECT_EQ(clip->mAudio.mBits, 24);
        clip->mVideo.mBypassCodec = true;
        std::vector<char> a(200000), b(200000);
        for (int n : {0, 25, frames - 1}) {
            int h, hs, d, ds, d2, ds2;
            clip->OpenFrame(n);
            in->OpenFrame(n);
            // Both readers return compressed data here, so a copy that was passed through must
            // match in size and in every byte. The offsets d and d2 are kept apart because the two
            // readers may place the data differently.
            ASSERT_TRUE(clip->GetFrame(a.data(), static_cast<int>(a.size()), &h, &hs, &d, &ds));
            ASSERT_TRUE(in->GetFrame(b.data(), static_cast<int>(b.size()), &h, &hs, &d2, &ds2));
            ASSERT_EQ(ds, ds2);
            EXPECT_EQ(0, std::memcmp(a.data() + d, b.data() + d2, static_cast<std::size_t>(ds))) << n;
        }
        std::vector<int> samples(2 * 100);
        int offset, filled;
        // Closes the video reader before the same file is opened again for audio.
        clip.reset();
        auto audio = Open(path, "audio=1");
        ASSERT_NE(audio, nullptr);
        // The range 39900 to 39999 is the end of the 40000 samples written before the first frame,
        // so this shows that early audio was kept and stands at its proper time. 100 samples of
        // two 4-byte channels need 800 bytes.
        ASSERT_TRUE(audio->LoadAudioFrames(39900, 100, reinterpret_cast<char*>(samples.data()), 800, &offset, &filled));
        // Repeats the formula of Audio for channel 1 at sample 39950, the 50th of the range: 16000
        // * sin(799), about 13762. The shift below brings the 32-bit sample back to that scale.
        const int expected = static_cast<int>(std::lround(8000.0 * 2 * std::sin(39950 * 0.01 * 2)));
        EXPECT_EQ(samples[2 * 50 + 1] >> 16, expected >> 0);
    }
}

// Long-GOP MPEG-2 copied from a source clip through the record form of
// PutFrame with the source named: a cut inside a GOP is re-encoded up to the
// next GOP and the rest passed through (or, with head-and-tail wrapping off,
// every frame re-encoded); the copy decodes to the source's pictures.
TEST_F(GxfWriter, TranswrappedMpegFromASourceClip)
{
    // The source has 36 frames in GOPs of 12, starting at 0, 12 and 24. The cut at frame 5 falls
    // inside the first GOP, so with head-and-tail wrapping frames 5 to 11 are re-encoded and those
    // from 12 on can be passed through.
    qemtest::TempDir dir;
    const std::string source = dir.File("source.gxf");
    // I and P pictures only (coding order is display order), real GOPs, and
    // the display aspect the encoder writes, so that decoders read across
    // the joins without starting over.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x576:r=25:d=1.44 -c:v mpeg2video "
                           "-pix_fmt yuv420p -b:v 8M -g 12 -bf 0 -sc_threshold 1000000000 -aspect 4:3 -f gxf '" +
                           source + "'")
                              .c_str()),
              0);
    const std::string sourceRaw = source + ".uyvy";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + source + "' -fps_mode passthrough -f rawvideo -pix_fmt uyvy422 '" +
                           sourceRaw + "'")
                              .c_str()),
              0);
    const Bytes reference = ReadBytes(sourceRaw);
    const std::size_t frameBytes = 720 * 2 * 576;
    ASSERT_EQ(reference.size(), frameBytes * 36);
    auto in = Open(source);
    ASSERT_NE(in, nullptr);
    // 5 + 31 = 36, so the copy runs to the last frame of the source.
    const int first = 5, count = 31;
    for (bool headAndTail : {true, false}) {
        SCOPED_TRACE(headAndTail);
        // The setting is static and applies to every clip, so it is set before the clip of this
        // round is created.
        OmekGxf::mMpegHeadAndTailWrappingEnabled = headAndTail;
        const std::string path = dir.File(headAndTail ? "rewrapped.gxf" : "transcoded.gxf");
        {
            auto clip = Create(path, "pixel=170,fps=25", 720, 576, count);
            ASSERT_NE(clip, nullptr);
            std::vector<char> frame(400000);
            QemCore::Raster raster;
            raster.width = 720;
            raster.height = 576;
            for (int n = first; n < first + count; ++n) {
                int h, hs, d, ds;
                // The frames are fetched compressed, since the record form of PutFrame is given
                // MPEG-2 data here and not a picture.
                in->mVideo.mBypassCodec = true;
                ASSERT_TRUE(in->OpenFrame(n));
                ASSERT_TRUE(in->GetFrame(frame.data(), static_cast<int>(frame.size()), &h, &hs, &d, &ds)) << n;
                // The source's frame is closed before the source itself is handed to PutFrame in
                // the wrap context.
                in->CloseFrame();
                OmekImage image;
                // The image only points into frame, which must stay alive and unchanged until
                // PutFrame returns.
                image.mpBuffer = frame.data();
                image.mAllocated = static_cast<int>(frame.size());
                image.mDataOffset = d;
                image.mDataSize = ds;
                // Carries the source clip and the frame number within it. That number starts at 5,
                // while the time code set below starts at zero for the copy.
                const OmekWrapContext wrap{in.get(), nullptr, n};
                clip->SetTimeCode(0x10000000 + n - first, 0);
                ASSERT_TRUE(clip->PutFrame(&image, raster, &wrap)) << n;
                // wrap is a local of this round, so a pointer to it that the clip kept after
                // PutFrame would dangle.
                EXPECT_EQ(clip->mpWrapContext, nullptr);
            }
        }
        const std::string probe = Output("ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames "
                                         "-of compact=p=0:nk=1 '" + path + "'");
        EXPECT_NE(probe.find("mpeg2video|" + std::to_string(count)), std::string::npos) << probe;
        const std::string raw = path + ".uyvy";
        ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + path + "' -map 0:v -fps_mode passthrough -f rawvideo "
                               "-pix_fmt uyvy422 '" + raw + "'")
                                  .c_str()),
                  0);
        const Bytes copy = ReadBytes(raw);
        // The exact size shows that decoders read across the join without losing or repeating a
        // frame.
        ASSERT_EQ(copy.size(), frameBytes * count);
        // Frame n of the copy is frame 5 + n of the source. The limit is wider than in the
        // encoding test because re-encoded frames have gone through MPEG-2 twice.
        for (int n = 0; n < count; ++n) {  // the luma of the middle line against the source's frame
            double sum = 0;
            for (int x = 1; x < 1440; x += 2)
                sum += std::abs(static_cast<int>(copy[frameBytes * n + 288 * 1440 + x]) -
                                static_cast<int>(reference[frameBytes * (first + n) + 288 * 1440 + x]));
            EXPECT_LT(sum / 720, 4.0) << n;
        }
    }
    // The pictures alone would not reveal a problem that was logged and worked around, so no
    // message from these three places may have appeared in either round.
    EXPECT_FALSE(log.HasPart("OmekTranswrapMpeg::"));
    EXPECT_FALSE(log.HasPart("OmekGxfImp::PutFrameMpeg"));
    EXPECT_FALSE(log.HasPart("OmekGxfImp::PutTranswrappedFrames"));
}

// An audio edit unit in the writer's own layout (planar, 24-bit samples in
// 3 bytes) is stored as it is; ffmpeg reads the samples back.
TEST_F(GxfWriter, AudioEditUnitsInTheWritersLayout)
{
    // Goes through PutAudioEditUnit instead of SaveAudioFrames and uses exact sample values, so
    // that a single wrong byte or a shift by one sample is found.
    qemtest::TempDir dir;
    const std::string path = dir.File("eu.gxf");
    {
        auto clip = Create(path, "pixel=133,fps=25,channels=2,bits=24", 720, 576, 2);
        ASSERT_NE(clip, nullptr);
        const Bytes picture = Picture(720, 576, 0);
        OmekSoundProps format;
        // The clip itself says which layout it stores. The unit below is built to match that
        // answer, and the two checks that follow make sure the assumption holds.
        ASSERT_NE(clip->GetSoundProps(&format, 1920), nullptr);
        EXPECT_TRUE(format.mPlanar);
        EXPECT_EQ(format.mContainerBits, 24);
        for (int f = 0; f < 2; ++f) {
            ASSERT_TRUE(clip->PutFrame(reinterpret_cast<const char*>(picture.data()), static_cast<int>(picture.size()),
                                       0, static_cast<int>(picture.size())));
            // 1920 samples of two channels at 3 bytes make 11520 bytes for one frame's time.
            Bytes unit(1920 * 2 * 3);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 1920; ++i) {
                    // A ramp that rises by 3 a sample and runs on from one unit to the next. Its
                    // highest value is 3839 * 3 = 11517, below the 0x10000 that marks channel 1,
                    // so a value tells both its channel and its position.
                    const int v = (f * 1920 + i) * 3 + c * 0x10000;
                    // Planar layout: the whole of channel 0 comes first, and channel 1 starts at
                    // byte 1920 * 3 = 5760.
                    std::uint8_t* p = &unit[(static_cast<std::size_t>(c) * 1920 + i) * 3];
                    p[0] = static_cast<std::uint8_t>(v);
                    p[1] = static_cast<std::uint8_t>(v >> 8);
                    p[2] = static_cast<std::uint8_t>(v >> 16);
                }
            OmekSoundBuffer in;
            // The buffer borrows the bytes of unit, which lives until the end of this round, after
            // the call.
            in.mpBuffer = reinterpret_cast<char*>(unit.data());
            in.mAllocated = static_cast<int>(unit.size());
            in.mDataSize = in.mAllocated;
            in.mProps[1] = format;
            ASSERT_TRUE(clip->PutAudioEditUnit(in, format, f, 0)) << f;
        }
    }
    // One channel per track.
    for (int c = 0; c < 2; ++c) {
        const std::string pcm = Output("ffmpeg -v error -i '" + path + "' -map 0:a:" + std::to_string(c) +
                                       " -f s24le - 2>/dev/null");
        ASSERT_GE(pcm.size(), 2u * 1920 * 3) << c;
        // Samples at the edges of the units: 1919 is the last of the first, 1920 the first of the
        // second and 3839 the last of all. A gap or overlap at the joint would show there.
        for (int i : {0, 1, 1919, 1920, 3839}) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(pcm.data() + static_cast<std::size_t>(i) * 3);
            // The bytes are put together little-endian. Sample 1920 of channel 1 must be 5760 +
            // 65536 = 71296. The values stay below the sign bit of 24 bits, so no sign extension
            // is needed.
            EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16, i * 3 + c * 0x10000) << c << " " << i;
        }
    }
}

// Video and audio reach the same clip at the same time and at their own pace. 60 frames are enough
// to pass the point at 50 where a body map is written.
TEST_F(GxfWriter, VideoAndAudioFromTwoThreads)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("threads.gxf");
    const int frames = 60;
    {
        auto clip = Create(path, "pixel=133,fps=25,channels=4,bits=16", 720, 576, frames);
        ASSERT_NE(clip, nullptr);
        const Bytes picture = Picture(720, 576, 0);
        // Each flag is changed by one thread only, and the main thread looks at audioOk after the
        // join, so neither needs a lock.
        bool videoOk = true, audioOk = true;
        std::thread audio([&] {
            for (int n = 0; n < frames && audioOk; ++n)
                audioOk = Audio(*clip, n * 1920, 1920, 4);
        });
        for (int n = 0; n < frames && videoOk; ++n)
            videoOk = clip->PutFrame(reinterpret_cast<const char*>(picture.data()), static_cast<int>(picture.size()),
                                     0, static_cast<int>(picture.size()));
        // The thread uses clip and audioOk by reference, so it has to end before the results are
        // read and before the scope destroys the clip.
        audio.join();
        EXPECT_TRUE(videoOk);
        EXPECT_TRUE(audioOk);
    }
    const std::string probe = Output("ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames "
                                     "-of compact=p=0:nk=1 '" + path + "'");
    EXPECT_NE(probe.find("dvvideo|60"), std::string::npos) << probe;
    auto clip = Open(path);
    ASSERT_NE(clip, nullptr);
    // The file must hold all frames and tracks whichever thread ran ahead.
    EXPECT_EQ(clip->mVideo.mTotalFrames, frames);
    EXPECT_EQ(clip->mAudioTrackCount, 4);
}

TEST_F(GxfWriter, RefusalsAndCreateHeader)
{
    qemtest::TempDir dir;
    // Empty options, so the values below are the defaults that creation picks for a 1920x1080
    // clip.
    auto clip = Create(dir.File("x.gxf"), "", 1920, 1080, 10);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mPixel, 169);
    EXPECT_EQ(clip->mFrameRate, 25.0);
    EXPECT_EQ(clip->mAudio.mChannels, 0);
    EXPECT_EQ(clip->mAudio.mBits, 16);
    EXPECT_EQ(clip->mAudio.mFrequency, 48000.0);
    // A call with no samples and no data is refused, not taken as an empty success.
    EXPECT_FALSE(clip->SaveAudioFrames(0, 0, 2, 2, nullptr, 0));
    // Reading refuses a clip being written, writing a clip being read.
    char buffer[64];
    int h, hs, d, ds;
    EXPECT_FALSE(clip->GetFrame(buffer, 64, &h, &hs, &d, &ds));
    // Neither opened nor created, so it is not recordable, and both PutFrame and CreateHeader must
    // fail.
    OmekGxf reader;
    EXPECT_FALSE(reader.PutFrame(buffer, 64, 0, 64));
    EXPECT_FALSE(reader.CreateHeader());
    EXPECT_TRUE(log.HasPart("OmekGxf::CreateHeader - !mIsRecordable"));
    // A compressed-frame sink only for MPEG-2 and DV pixel types.
    reader.mPixel = 126;
    EXPECT_FALSE(reader.SetCompressedFrameSink(nullptr));
}

TEST_F(GxfWriter, MarkOutAndTheMapRewrittenDuringTheRecording)
{
    qemtest::TempDir dir;
    // The contents need not be valid video, since this test looks only at the map.
    const Bytes frame(100, 0x42); // the writer passes compressed frames through unread
    // Reads the mark-out from the map packet at the head of the file, whose big-endian length is
    // at bytes 6 to 9. It gives -1 if the packet can't be parsed or has no mark-out, a value that
    // none of the cases expects.
    auto lastField = [](const Bytes& file) {
        OmekGxfLib map;
        const std::uint32_t length = static_cast<std::uint32_t>(file[6]) << 24 | file[7] << 16 | file[8] << 8 | file[9];
        std::int32_t value = -1;
        if (!map.ParseMapPacket(file.data(), static_cast<int>(length)) ||
            !map.GetMapMaterialData(MapMaterialDataTagMarkOut, &value))
            return -1;
        return static_cast<int>(value);
    };
    // Marks count fields, two a frame. Ten frames give 20 when the mark-out is exclusive and 18,
    // the start of the last frame, when it is not. The column open is the value while the
    // recording still runs: it stays 0 for 199 frames, whereas with 201 the head has already been
    // rewritten and shows 402.
    const struct {
        const char* setting;
        int frames, open, closed;
    } cases[] = {
        {"markout_is_exclusive=1", 10, 0, 20},
        {"markout_is_exclusive=0", 10, 0, 18},
        {"markout_is_exclusive=1", 199, 0, 398},
        // The 5th map of the recording (frame 200) is written over the head.
        {"markout_is_exclusive=1", 201, 402, 402},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        // Configured before the clip is created, so the setting holds for the whole recording.
        ASSERT_TRUE(OmekGxf::ConfigLine(c.setting));
        const std::string path = dir.File("marks.gxf");
        {
            auto clip = Create(path, "pixel=129,fps=25", 720, 576, c.frames);
            ASSERT_NE(clip, nullptr);
            clip->mVideo.mBypassCodec = true;
            for (int n = 0; n < c.frames; ++n)
                ASSERT_TRUE(clip->PutFrame(reinterpret_cast<const char*>(frame.data()), 100, 0, 100));
            // The clip is still open here, so this is what another reader would find in the file
            // during the recording.
            EXPECT_EQ(lastField(ReadBytes(path)), c.open);
        }
        // The clip has been destroyed, and closing has written the final mark-out into the head.
        EXPECT_EQ(lastField(ReadBytes(path)), c.closed);
        // Back to the defaults, so that each case starts from the same settings.
        OmekGxf::ResetSettings();
    }
}

TEST_F(GxfWriter, AncillarySlotsByRasterAndScan)
{
    // every is the distance in frames between ancillary slots, and 0 means that none is due. For
    // 576 lines with one field, slots fall on frames 0, 14 and 28 of the 30 tried. The last two
    // rows are an unlisted height and a field count of 0.
    const struct {
        int height, fields, every;
    } cases[] = {{576, 1, 14}, {486, 2, 7}, {720, 1, 10}, {1080, 2, 5}, {1035, 2, 0}, {576, 0, 0}};
    for (const auto& c : cases) {
        OmekGxf clip;
        // Height and field count are set directly on a clip that was never opened; together with
        // the frame count they are what the schedule is tested on.
        clip.mY = c.height;
        clip.mFields = c.fields;
        OmekGxfImp imp(clip);
        for (std::uint32_t n = 0; n < 30; ++n) {
            imp.mFrameCount = n;
            // The test for every > 0 comes first and also keeps the modulo from dividing by zero.
            EXPECT_EQ(imp.IsAncPacketDue(), c.every > 0 && n % c.every == 0) << c.height << " " << n;
        }
        // Frame 0 is due in each case that has slots at all, but a slot that is still pending
        // holds back the next one.
        imp.mAncSlotPending = true;
        imp.mFrameCount = 0;
        EXPECT_FALSE(imp.IsAncPacketDue());
    }
}

} // namespace

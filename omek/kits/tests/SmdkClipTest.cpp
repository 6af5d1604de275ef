// The Sony MXF reader as a clip: files written through our MXF library
// layer (HDCAM SR, Sony RAW, XAVC and other picture labels, system items and
// VANC elements with camera metadata, PCM of each depth, with and without
// an index) and OP1a files ffmpeg writes, read back as pictures, compressed
// RAW essence and interleaved 32-bit samples; the RAW decoder set-up runs
// over the scripted stand-in of the maker's libraries.
#include "testing/smdk/SmdkFixture.h"

#include "omek/kits/OmekMxfSmdk.h"
#include "omek/mxfclip/OmekFreeMxfSettings.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/sonyraw/SonyDecoders.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace smdktest;

namespace {

std::string RunCommand(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

class Module {
public:
    Module() { OmekFormatRegistry::Register(OmekMxfSmdkFormat()); }
    ~Module() { OmekFormatRegistry::Unregister(OmekMxfSmdkFormat()); }
};

std::unique_ptr<OmekMxfSmdk> Open(const std::string& path, const std::string& options = std::string())
{
    std::unique_ptr<OmekIo> clip(OmekIo::New("smdk"));
    if (!clip || !clip->OpenSequenceEx(path.c_str(), 0, -1, options.c_str(), false))
        return nullptr;
    return std::unique_ptr<OmekMxfSmdk>(static_cast<OmekMxfSmdk*>(clip.release()));
}

// Interleaved 32-bit samples of count sample frames from first.
std::vector<int> Load(OmekMxfSmdk& clip, std::int64_t first, int count, bool* ok = nullptr)
{
    const int channels = clip.GetAudioChannels();
    std::vector<int> out(static_cast<std::size_t>(count * channels), 0x7777);
    int offset = -1, filled = -1;
    const bool done = clip.LoadAudioFrames(first, count, reinterpret_cast<char*>(out.data()),
                                           static_cast<int>(out.size() * 4), &offset, &filled);
    if (ok)
        *ok = done;
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(filled, done ? count * channels * 4 : 0);
    return out;
}

int Expected(int c, std::int64_t s, int bits)
{
    const int v = SampleValue(c, s);
    return bits == 16 ? (v >> 8) * 65536 : v * 256;
}

class SmdkClip : public ::testing::Test {
protected:
    std::string Write(const FileSpec& spec, const std::string& name = "clip.mxf")
    {
        const std::string path = dir.Path() + "/" + name;
        EXPECT_TRUE(WriteSmdkFile(path, spec));
        return path;
    }
    Module module;
    qemtest::TempDir dir;
};

}  // namespace

TEST_F(SmdkClip, HdcamSrFactsAndCompressedPictures)
{
    struct Case {
        const char* name;
        bool rgb;
        int height;
        Index index;
        int pixel;
        int shownHeight;
    };
    const Case cases[] = {
        {"422 vbr", false, 1080, Index::Vbr, 4, 1080},
        {"444 cbr", true, 1080, Index::Cbr, 25, 1080},
        {"540 lines shown as 1080, no index", false, 540, Index::None, 4, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileSpec spec;
        spec.rgb = c.rgb;
        spec.height = c.height;
        spec.index = c.index;
        spec.startTimecode = 25 * 3600;
        const std::string path = Write(spec);
        std::unique_ptr<OmekMxfSmdk> clip = Open(path);
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->GetX(), 1920);
        EXPECT_EQ(clip->GetY(), c.shownHeight);
        EXPECT_EQ(clip->GetPixel(), c.pixel);
        EXPECT_EQ(clip->GetColorRange(), 2);
        EXPECT_DOUBLE_EQ(clip->GetFrameRate(), 25.0);
        EXPECT_EQ(clip->mVideo.mTotalFrames, 6);
        EXPECT_EQ(clip->GetAudioTrackCount(), 1);  // so that automatic opening can try the audio
        std::string subformat;
        EXPECT_TRUE(clip->GetProperty("VideoSubformat", subformat));
        EXPECT_EQ(subformat, "MPEG-4 SStP");
        int raw = -1;
        EXPECT_TRUE(clip->GetProperty("IsSonyRaw", &raw));
        EXPECT_EQ(raw, 0);

        // Pictures handed out as they are stored, each edit unit its own.
        std::vector<char> buffer(64 * 1024);
        for (int frame : {4, 0, 5}) {
            ASSERT_TRUE(clip->OpenFrame(frame));
            clip->mVideo.mBypassCodec = true;
            int ho = -1, hs = -1, offset = -1, size = -1;
            ASSERT_TRUE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
            clip->mVideo.mBypassCodec = false;
            const Bytes expected = PictureBytes(frame);
            ASSERT_EQ(size, static_cast<int>(expected.size()));
            EXPECT_EQ(offset, 0);
            EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), expected.size()), 0);
            EXPECT_EQ(clip->mTimeCode, OmekIo::FrameToTc(25 * 3600 + frame, 25.0, false));
        }
        // A picture larger than the buffer is refused, not cut to it; one
        // that fills the buffer exactly is delivered whole.
        const int stored = static_cast<int>(PictureBytes(5).size());
        clip->mVideo.mBypassCodec = true;
        int ho, hs, offset, size;
        {
            QemLog::Capture capture;
            EXPECT_FALSE(clip->GetFrame(buffer.data(), stored - 1, &ho, &hs, &offset, &size));
            EXPECT_TRUE(capture.HasPart("OmekMxfSmdk::GetFrame - allocated < compressed picture size"));
        }
        std::vector<char> exact(static_cast<std::size_t>(stored));
        ASSERT_TRUE(clip->GetFrame(exact.data(), stored, &ho, &hs, &offset, &size));
        EXPECT_EQ(size, stored);
        EXPECT_EQ(std::memcmp(exact.data(), PictureBytes(5).data(), exact.size()), 0);
        clip->mVideo.mBypassCodec = false;
    }
}

TEST_F(SmdkClip, DecodingWithoutTheDecoderLibraryFailsLoggedAndShortBuffersFail)
{
    sonycodecs::SetSrLibraryPath("/nonexistent/libmp4decoder.so");
    const std::string path = Write(FileSpec());
    std::unique_ptr<OmekMxfSmdk> clip = Open(path);
    ASSERT_TRUE(clip);
    ASSERT_TRUE(clip->OpenFrame(1));
    std::vector<char> buffer(static_cast<std::size_t>(clip->GetDataOffset() + 1920 * 1080 * 4));
    int ho, hs, offset, size;
    QemLog::Capture capture;
    EXPECT_FALSE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
    EXPECT_TRUE(capture.HasPart("OmekMxfSmdk::GetFrame - !mSRDecoder->DecodeImage()"));
    EXPECT_STREQ(clip->mpErrorMessage, "internal program error");
    // One byte short of the picture: refused, not an unread success.
    EXPECT_FALSE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()) - 1, &ho, &hs, &offset, &size));
    EXPECT_TRUE(capture.HasPart("OmekMxfSmdk::GetFrame - allocated < mDataOffset + mDataSize"));
    EXPECT_EQ(size, 0);
    // A frame behind the clip's last.
    clip->mOpenFrameId = 6;
    EXPECT_FALSE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
    EXPECT_TRUE(capture.HasPart("OmekMxfSmdk::GetFrame - !IsAbsoluteVideoFrameNumberValid()"));
    sonycodecs::SetSrLibraryPath("");
}

TEST_F(SmdkClip, AudioSamplesOfEachDepthAndRequestShapes)
{
    for (int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        FileSpec spec;
        spec.bits = bits;
        spec.channels = 4;
        const std::string path = Write(spec);
        std::unique_ptr<OmekMxfSmdk> clip = Open(path, "audio=1");
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->GetAudioChannels(), 4);
        EXPECT_EQ(clip->GetAudioBits(), bits);
        EXPECT_DOUBLE_EQ(clip->GetAudioFrequency(), 48000.0);
        EXPECT_EQ(clip->mAudio.mTotalFrames, 6 * 1920);
        struct Request {
            const char* name;
            std::int64_t first;
            int count;
        };
        const Request requests[] = {
            {"inside one edit unit", 10, 100},
            {"starting inside an edit unit, over three", 1000, 4000},
            {"lead silence", -50, 200},
            {"tail silence", 6 * 1920 - 30, 100},
            {"wholly outside", 6 * 1920 + 10, 50},
        };
        for (const Request& r : requests) {
            SCOPED_TRACE(r.name);
            bool ok = false;
            const std::vector<int> out = Load(*clip, r.first, r.count, &ok);
            ASSERT_TRUE(ok);
            for (int i = 0; i < r.count; ++i) {
                const std::int64_t s = r.first + i;
                for (int c = 0; c < 4; ++c) {
                    const int want = s < 0 || s >= 6 * 1920 ? 0 : Expected(c, s, bits);
                    ASSERT_EQ(out[static_cast<std::size_t>(i * 4 + c)], want) << "sample " << s << " channel " << c;
                }
            }
        }
    }
}

TEST_F(SmdkClip, ScrubbingSilencesAndRefusals)
{
    std::unique_ptr<OmekMxfSmdk> clip = Open(Write(FileSpec()), "audio=1");
    ASSERT_TRUE(clip);
    std::vector<int> out(200, 5);
    int offset = -1, filled = -1;
    clip->mPlayHints.valid = true;
    clip->mPlayHints.muteAudio = true;
    EXPECT_TRUE(clip->LoadAudioFrames(100, 100, reinterpret_cast<char*>(out.data()), 800, &offset, &filled));
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(out, std::vector<int>(200, 0));
    clip->mPlayHints.valid = false;
    QemLog::Capture capture;
    EXPECT_FALSE(clip->LoadAudioFrames(100, 100, reinterpret_cast<char*>(out.data()), 799, &offset, &filled));
    EXPECT_TRUE(capture.HasPart("OmekMxfSmdk::LoadAudioFrames - buffer too small!"));
    EXPECT_FALSE(clip->LoadAudioFrames(100, 100, nullptr, 800, &offset, &filled));
    EXPECT_TRUE(capture.HasPart("OmekMxfSmdk::LoadAudioFrames - !pBuffer"));
    int ho, hs;
    EXPECT_FALSE(clip->GetFrame(reinterpret_cast<char*>(out.data()), 800, &ho, &hs, &offset, &filled));
    EXPECT_TRUE(capture.HasPart("OmekMxfSmdk::GetFrame - !mHasVideo"));
    EXPECT_STREQ(clip->mpErrorMessage, "clip object not opened for video");
}

TEST_F(SmdkClip, FiveFrameSequence)
{
    struct Case {
        const char* name;
        int rateNum, rateDen, frames;
        std::vector<int> perUnit;
        std::vector<int> sequence;
        bool detected;
    };
    const Case cases[] = {
        {"29.97 detected from five edit units", 30000, 1001, 6, {1601, 1602, 1601, 1602, 1602},
         {1601, 1602, 1601, 1602, 1602}, true},
        {"29.97 faked for four", 30000, 1001, 4, {1602, 1601, 1602, 1601, 1602}, {1602, 1601, 1602, 1601, 1602},
         false},
        {"none at 25", 25, 1, 6, {1920}, {0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileSpec spec;
        spec.rateNum = c.rateNum;
        spec.rateDen = c.rateDen;
        spec.frames = c.frames;
        spec.samplesPerUnit = c.perUnit;
        std::unique_ptr<OmekMxfSmdk> clip = Open(Write(spec), "audio=1");
        ASSERT_TRUE(clip);
        EXPECT_EQ(std::vector<int>(clip->FiveFrameSequence(), clip->FiveFrameSequence() + 5), c.sequence);
        EXPECT_EQ(clip->FiveFrameSequenceDetected(), c.detected);
        if (c.detected) {
            // Samples of the later edit units land where the sequence puts them.
            const std::vector<int> out = Load(*clip, 1601 + 1602 - 5, 10);
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(out[static_cast<std::size_t>(i * 2)], Expected(0, 1601 + 1602 - 5 + i, 24));
        }
    }
}

// A header that names no duration, in a file still being written (its
// writer touches it every 20 ms while the clip opens): the pictures get the
// default length; its sound alone no guessed length.
TEST_F(SmdkClip, DurationZeroTakesTheDefaultClipDuration)
{
    FileSpec spec;
    spec.durationInMetadata = false;
    const std::string path = Write(spec);
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        while (!opened) {
            ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    GlobalOmekFreeMxfSettings().defaultClipDurationHours = 2;
    std::unique_ptr<OmekMxfSmdk> clip = Open(path);
    std::unique_ptr<OmekMxfSmdk> sound = Open(path, "audio=1");
    GlobalOmekFreeMxfSettings().defaultClipDurationHours = 1;
    opened = true;
    writer.join();
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 25 * 3600 * 2);
    EXPECT_FALSE(sound);
}

TEST_F(SmdkClip, RefusedEssence)
{
    {
        FileSpec spec;
        spec.picture = Picture::Xavc;
        const std::string path = Write(spec, "xavc.mxf");
        QemLog::Capture capture;
        EXPECT_FALSE(Open(path));
        EXPECT_TRUE(capture.HasPart("OmekMxfSmdk::AnalyzeHeader - XAVC reading not supported anymore."));
        std::unique_ptr<OmekMxfSmdk> audio = Open(path, "audio=1");
        ASSERT_TRUE(audio);
        EXPECT_EQ(Load(*audio, 1920, 1)[0], Expected(0, 1920, 24));
    }
    {
        FileSpec spec;
        spec.picture = Picture::Mpeg2;
        const std::string path = Write(spec, "mpeg2.mxf");
        std::unique_ptr<OmekIo> clip(OmekIo::New("smdk"));
        ASSERT_TRUE(clip);
        EXPECT_FALSE(clip->OpenSequenceEx(path.c_str(), 0, -1, "", false));
        EXPECT_STREQ(clip->mpErrorMessage, "unsupported essence format");
        EXPECT_EQ(clip->GetAudioTrackCount(), 1);
    }
    {
        const std::string path = dir.Path() + "/not.mxf";
        ASSERT_TRUE(qemtest::WriteFile(path, std::string(5000, 'x')));
        EXPECT_FALSE(Open(path));
    }
}

namespace {

using Script = void (*)(const char*, int);

class FakeSony {
public:
    FakeSony()
    {
        sonycodecs::SetRawLibraryPath(FAKE_SONY_LIBRARY);
        handle = dlopen(FAKE_SONY_LIBRARY, RTLD_NOW);
        script = handle ? reinterpret_cast<Script>(dlsym(handle, "FakeSonyScript")) : nullptr;
        if (script)
            script(nullptr, 0);
    }
    ~FakeSony()
    {
        sonycodecs::SetRawLibraryPath("");
        if (handle)
            dlclose(handle);
    }
    void* handle = nullptr;
    Script script = nullptr;
};

}  // namespace

TEST_F(SmdkClip, SonyRawSetUpAndCameraProperties)
{
    FakeSony fake;
    ASSERT_NE(fake.script, nullptr);
    struct Case {
        const char* name;
        std::uint16_t code;
        int fakeType;  // the type the decoder reports from the first picture
        bool systemItem, vanc;
        int iso;
        const char* subformat;
        int bitstreamType;
        int expectedIso;  // -1: no camera properties
    };
    const Case cases[] = {
        {"F65 from the system item", 0x311, 0x10, true, false, 400, "Sony F65RAW HQ NFR", 0, 400},
        {"F65 HFR from VANC, no ISO", 0x332, 0x10, false, true, -1, "Sony F65RAW Lite HFR", 1, 800},
        {"F5 by the decoder's type", 0x431, 0x21, false, true, 1250, "Sony F5RAW Lite NFR", 0x21, 1250},
        {"F55 otherwise, no camera metadata", 0x431, 0x30, false, false, 0, "Sony F55RAW Lite NFR", 0x30, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.script("bitstream", c.fakeType);
        fake.script("width", 4096);
        fake.script("height", 2160);
        FileSpec spec;
        spec.picture = Picture::SonyRaw;
        spec.rawCode = c.code;
        spec.systemItem = c.systemItem;
        spec.vanc = c.vanc;
        spec.iso = c.iso;
        spec.kelvin = 4300;
        std::unique_ptr<OmekMxfSmdk> clip = Open(Write(spec));
        ASSERT_TRUE(clip);
        EXPECT_TRUE(clip->IsSonyRaw());
        std::string subformat;
        EXPECT_TRUE(clip->GetProperty("VideoSubformat", subformat));
        EXPECT_EQ(subformat, c.subformat);
        int value = -1;
        EXPECT_TRUE(clip->GetProperty("SonyRawBitStreamType", &value));
        EXPECT_EQ(value, c.bitstreamType);
        EXPECT_EQ(clip->GetX(), 4096);
        EXPECT_EQ(clip->GetY(), 2160);
        if (c.expectedIso < 0) {
            EXPECT_FALSE(clip->GetProperty("RawKelvin", &value));
        } else {
            EXPECT_TRUE(clip->GetProperty("RawISOSensitivity", &value));
            EXPECT_EQ(value, c.expectedIso);
            EXPECT_TRUE(clip->GetProperty("RawKelvin", &value));
            EXPECT_EQ(value, 4300);
            EXPECT_TRUE(clip->GetProperty("SonyRawAutoWhiteBalanceMode", &value));
            EXPECT_EQ(value, 2);
            EXPECT_TRUE(clip->GetProperty("RawExposureIndex", &value));
            EXPECT_EQ(value, 640);
        }
        // Not cooked: the RAW essence itself.
        clip->mCooked = 0;
        std::vector<char> buffer(64 * 1024);
        ASSERT_TRUE(clip->OpenFrame(2));
        int ho, hs, offset, size;
        ASSERT_TRUE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
        const Bytes expected = PictureBytes(2);
        ASSERT_EQ(size, static_cast<int>(expected.size()));
        EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), expected.size()), 0);
    }
}

TEST_F(SmdkClip, PicturesDecodeThroughTheDecoderWrappers)
{
    FakeSony fake;
    ASSERT_NE(fake.script, nullptr);
    sonycodecs::SetSrLibraryPath(FAKE_SONY_LIBRARY);
    {
        SCOPED_TRACE("HDCAM SR");
        std::unique_ptr<OmekMxfSmdk> clip = Open(Write(FileSpec(), "sr.mxf"));
        ASSERT_TRUE(clip);
        std::vector<char> buffer(static_cast<std::size_t>(clip->GetDataOffset()) + 1920 * 1080 * 4);
        int ho, hs, offset = -1, size = -1;
        ASSERT_TRUE(clip->OpenFrame(3));
        EXPECT_TRUE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(size, 1920 * 1080 * 4);  // 16-bit Y'CbCr 4:2:2
    }
    sonycodecs::SetSrLibraryPath("");
    {
        SCOPED_TRACE("Sony RAW, cooked");
        fake.script("width", 256);
        fake.script("height", 128);
        FileSpec spec;
        spec.picture = Picture::SonyRaw;
        spec.index = Index::Cbr;
        std::unique_ptr<OmekMxfSmdk> clip = Open(Write(spec, "raw.mxf"));
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->GetDataOffset() % 4096, 0);
        EXPECT_GE(clip->GetDataOffset(), clip->VideoCompressedSize());
        std::vector<char> buffer(static_cast<std::size_t>(clip->GetDataOffset()) + 256 * 128 * 8);
        int ho, hs, offset = -1, size = -1;
        ASSERT_TRUE(clip->OpenFrame(1));
        ASSERT_TRUE(clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
        EXPECT_EQ(size, 256 * 128 * 6);  // the stand-in's 6 bytes a pixel
        EXPECT_EQ(buffer[static_cast<std::size_t>(offset)], 0x5A);  // the stand-in's developed byte

        // Development of a RAW clip's picture changes it; alpha stays.
        std::vector<unsigned short> image = {3000, 3000, 3000, 1234};
        QemCore::Blob scratch;
        EXPECT_TRUE(clip->CookImage(reinterpret_cast<char*>(image.data()), 8, 1, 1, scratch));
        EXPECT_NE(image[0], 3000);
        EXPECT_EQ(image[3], 1234);
    }
}

TEST_F(SmdkClip, CookImageDevelopsOnlyRawClips)
{
    const std::string path = Write(FileSpec());
    std::unique_ptr<OmekMxfSmdk> clip = Open(path);
    ASSERT_TRUE(clip);
    std::vector<unsigned short> image = {1000, 2000, 3000, 4000};
    const std::vector<unsigned short> before = image;
    QemCore::Blob scratch;
    EXPECT_TRUE(clip->CookImage(reinterpret_cast<char*>(image.data()), 8, 1, 1, scratch));
    EXPECT_EQ(image, before);
    EXPECT_FALSE(clip->CookImage(reinterpret_cast<char*>(image.data()), 7, 1, 1, scratch));
}

// OP1a files ffmpeg writes (MPEG-2 pictures, one mono PCM track per
// channel): refused as video, read as audio with the samples ffmpeg decodes.
TEST_F(SmdkClip, FfmpegOp1aFilesReadAsAudio)
{
    for (const char* codec : {"pcm_s16le", "pcm_s24le"}) {
        SCOPED_TRACE(codec);
        const std::string path = dir.Path() + "/ffmpeg.mxf";
        const std::string make =
            "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
            "-f lavfi -i sine=frequency=1000:sample_rate=48000 -map 0 -map 1 -map 2 -t 1 -c:v mpeg2video -c:a " +
            std::string(codec) + " -f mxf '" + path + "' 2>&1";
        ASSERT_EQ(RunCommand(make), "");
        std::unique_ptr<OmekIo> video(OmekIo::New("smdk"));
        ASSERT_TRUE(video);
        EXPECT_FALSE(video->OpenSequenceEx(path.c_str(), 0, -1, "", false));
        EXPECT_STREQ(video->mpErrorMessage, "unsupported essence format");

        std::unique_ptr<OmekMxfSmdk> audio = Open(path, "audio=1");
        ASSERT_TRUE(audio);
        ASSERT_EQ(audio->GetAudioChannels(), 2);
        const std::string raw = dir.Path() + "/ffmpeg.s32";
        ASSERT_EQ(RunCommand("ffmpeg -v error -y -i '" + path +
                              "' -filter_complex '[0:a:0][0:a:1]amerge=inputs=2' -f s32le -c:a pcm_s32le '" + raw +
                              "' 2>&1"),
                  "");
        const std::string expected = qemtest::ReadFile(raw);
        const int count = static_cast<int>(expected.size() / 8);
        ASSERT_GE(count, 48000 - 2000);
        const std::vector<int> out = Load(*audio, 0, count);
        ASSERT_EQ(std::memcmp(out.data(), expected.data(), expected.size()), 0);
    }
}


// R3D clips: a scripted kit source drives the clip pool (the 201st clip takes
// the least recently used slot, the loser reopens), decode modes and pixel
// types, metadata, timecodes, audio and the kit's failure statuses; the
// kit's own RED1 source delivers compressed frames that the REDCODE import
// decodes and reduced-resolution frames; the index check over single files
// and span sets; the settings section.

#include "omek/image/OmekR3D.h"
#include "omek/image/OmekRedcode.h"
#include "omek/image/tests/RedFixtures.h"
#include "omek/io/OmekConfig.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/NameTable.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using redtest::Bytes;

// What the scripted source of a path answers.
struct Script {
    R3DSDK::LoadStatus load = R3DSDK::LSClipLoaded;
    std::size_t frames = 10, tracks = 1, width = 4096, height = 2160;
    double rate = 24;
    std::vector<R3DSDK::MetadataItem> metadata;
    std::string timecode, absolute, edge;
    R3DSDK::DecodeStatus frameStatus = R3DSDK::DSDecodeOK;
    std::vector<std::int32_t> audio;  // interleaved samples
    int channels = 0;
    int opens = 0;
};

std::map<std::string, Script>& Scripts()
{
    static std::map<std::string, Script> scripts;
    return scripts;
}

class Scripted : public R3DSDK::ClipSource {
public:
    explicit Scripted(Script& s) : mS(s) {}
    std::size_t VideoFrameCount() override { return mS.frames; }
    double VideoAudioFramerate() override { return mS.rate; }
    std::size_t VideoTrackCount() override { return mS.tracks; }
    std::size_t Width() override { return mS.width; }
    std::size_t Height() override { return mS.height; }
    std::uint64_t AudioSampleCount() override { return mS.channels ? mS.audio.size() / mS.channels : 0; }
    const std::vector<R3DSDK::MetadataItem>& Metadata() override { return mS.metadata; }
    std::string Timecode(std::size_t) override { return mS.timecode; }
    std::string AbsoluteTimecode(std::size_t) override { return mS.absolute; }
    std::string EdgeTimecode(std::size_t) override { return mS.edge; }
    void DefaultImageProcessingSettings(R3DSDK::ImageProcessingSettings& settings) override
    {
        settings = R3DSDK::ImageProcessingSettings();
        settings.ColorSpace = 2;
        settings.GammaCurve = 1;
        settings.DRX = 0.5;
    }
    R3DSDK::DecodeStatus CompressedFrame(std::size_t, std::size_t frame, std::vector<unsigned char>& out) override
    {
        if (mS.frameStatus != R3DSDK::DSDecodeOK)
            return mS.frameStatus;
        out.assign(100, static_cast<unsigned char>(frame));
        return R3DSDK::DSDecodeOK;
    }
    R3DSDK::DecodeStatus DecodeFrame(std::size_t, std::size_t frame, const R3DSDK::VideoDecodeJob& job) override
    {
        if (mS.frameStatus != R3DSDK::DSDecodeOK)
            return mS.frameStatus;
        std::memset(job.OutputBuffer, static_cast<int>(frame), job.BytesPerRow);
        return R3DSDK::DSDecodeOK;
    }
    R3DSDK::DecodeStatus Audio(std::uint64_t first, std::size_t* count, void* buffer, std::size_t size) override
    {
        auto* out = static_cast<unsigned char*>(buffer);
        std::size_t n = 0;
        for (; n < *count && (first + n + 1) * mS.channels <= mS.audio.size() && (n + 1) * 4 * mS.channels <= size;
             ++n)
            for (int c = 0; c < mS.channels; ++c) {
                const auto v = static_cast<std::uint32_t>(mS.audio[(first + n) * mS.channels + c]);
                unsigned char* p = out + (n * mS.channels + c) * 4;
                p[0] = static_cast<unsigned char>(v >> 24);
                p[1] = static_cast<unsigned char>(v >> 16);
                p[2] = static_cast<unsigned char>(v >> 8);
                p[3] = static_cast<unsigned char>(v);
            }
        *count = n;
        return R3DSDK::DSDecodeOK;
    }

private:
    Script& mS;
};

std::unique_ptr<R3DSDK::ClipSource> Factory(const char* path, R3DSDK::LoadStatus* status)
{
    Script& s = Scripts()[path];
    ++s.opens;
    *status = s.load;
    if (s.load != R3DSDK::LSClipLoaded)
        return nullptr;
    return std::unique_ptr<R3DSDK::ClipSource>(new Scripted(s));
}

class R3dClip : public ::testing::Test {
protected:
    R3dClip()
    {
        OmekR3DFormat();  // installs the frame decoder
        R3DSDK::SetSourceFactory(&Factory);
        Scripts().clear();
    }
    ~R3dClip() override
    {
        R3DSDK::SetSourceFactory(nullptr);
        OmekR3D::ResetSettings();
    }
    static std::unique_ptr<OmekR3D> Open(const std::string& path, const char* options = "count=-1")
    {
        std::unique_ptr<OmekR3D> clip(new OmekR3D);
        if (!clip->OpenSequence(path.c_str(), options, false))
            return nullptr;
        return clip;
    }
    static bool Frame(OmekR3D& clip, int number, QemCore::Blob& buffer, int* dataSize)
    {
        int headerOffset = 0, headerSize = 0, dataOffset = 0;
        return clip.OpenFrame(number) &&
               clip.GetFrame(buffer.data, buffer.allocated, &headerOffset, &headerSize, &dataOffset, dataSize);
    }
};

}  // namespace

TEST_F(R3dClip, TheClipAfterTheLastSlotTakesTheLeastRecentlyUsed)
{
    const int slots = OmekR3D::ThePool().Count();
    ASSERT_EQ(slots, 200);
    std::vector<std::unique_ptr<OmekR3D>> clips;
    for (int i = 0; i <= slots; ++i) {
        clips.push_back(Open("/clips/" + std::to_string(i) + ".R3D"));
        ASSERT_NE(clips.back(), nullptr) << i;
    }
    // The 201st took clip 0's slot; clips 1 .. 200 opened once.
    for (int i = 0; i <= slots; ++i)
        EXPECT_EQ(Scripts()["/clips/" + std::to_string(i) + ".R3D"].opens, 1) << i;

    // Clip 0 reopens its file (taking clip 1's slot) and updates its facts;
    // clip 2 re-locks its own slot and pays nothing.
    QemCore::Blob buffer(64 * 1024);
    int size = 0;
    clips[0]->mFrameRate = 0;
    ASSERT_TRUE(Frame(*clips[0], 3, buffer, &size));
    EXPECT_EQ(Scripts()["/clips/0.R3D"].opens, 2);
    EXPECT_EQ(clips[0]->mFrameRate, 24);
    ASSERT_TRUE(Frame(*clips[2], 3, buffer, &size));
    EXPECT_EQ(Scripts()["/clips/2.R3D"].opens, 1);
    ASSERT_TRUE(Frame(*clips[1], 3, buffer, &size));
    EXPECT_EQ(Scripts()["/clips/1.R3D"].opens, 2);

    // Every slot is owned, none stays locked between operations.
    for (int i = 0; i < slots; ++i) {
        const OmekR3D::Pool::Slot slot = OmekR3D::ThePool().At(i);
        EXPECT_TRUE(slot.owned) << i;
        EXPECT_FALSE(slot.locked) << i;
    }
    // Destroyed clips give their slots back.
    clips.clear();
    for (int i = 0; i < slots; ++i)
        EXPECT_FALSE(OmekR3D::ThePool().At(i).owned) << i;
}

TEST_F(R3dClip, ThreadsShareThePool)
{
    // More clips than slots, read from several threads at once: slots are
    // taken over and files reopened while other threads decode.
    const int threads = 6, perThread = 40;
    for (int i = 0; i < threads * perThread; ++i)
        Scripts()["/clips/t" + std::to_string(i) + ".R3D"];  // made before the threads run
    std::vector<std::vector<std::unique_ptr<OmekR3D>>> clips(threads);
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i) {
            clips[t].push_back(Open("/clips/t" + std::to_string(t * perThread + i) + ".R3D"));
            ASSERT_NE(clips[t].back(), nullptr);
        }
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            QemCore::Blob buffer(8192);
            for (int round = 0; round < 3; ++round)
                for (auto& clip : clips[t]) {
                    int size = 0;
                    if (!Frame(*clip, round, buffer, &size) || static_cast<unsigned char>(buffer.data[0]) != round)
                        ++failures[t];
                }
        });
    for (std::thread& w : workers)
        w.join();
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(failures[t], 0) << t;
}

TEST_F(R3dClip, DecodeModesPixelTypesAndSizes)
{
    struct Case {
        int mode;
        const char* options;
        const char* config;
        int pixel, x, y, pitch;
    };
    const Case cases[] = {
        {1, "count=-1", nullptr, 130, 4096, 2160, 6144},
        {1, "count=-1,r3dsdk_decoding=1", nullptr, 25, 4096, 2160, 6 * 4096},
        {1, "count=-1", "mlpixellimit=4095", 25, 4096, 2160, 6 * 4096},
        {2, "count=-1", nullptr, 25, 2048, 1080, 6 * 2048},
        {3, "count=-1", nullptr, 25, 2048, 1080, 6 * 2048},
        {4, "count=-1", nullptr, 25, 1024, 540, 6144},
        {5, "count=-1", nullptr, 25, 512, 270, 6 * 512},
        {9, "count=-1", nullptr, 25, 4096, 2160, 6 * 4096},
    };
    for (const Case& c : cases) {
        OmekR3D::ResetSettings();
        if (c.config) {
            ASSERT_TRUE(OmekR3D::ConfigLine(c.config));
        }
        std::unique_ptr<OmekR3D> clip(new OmekR3D);
        clip->SetDecodeMode(c.mode);
        ASSERT_TRUE(clip->OpenSequence("/clips/a.R3D", c.options, false)) << c.mode;
        EXPECT_EQ(clip->mPixel, c.pixel) << c.mode << c.options;
        EXPECT_EQ(clip->mX, c.x) << c.mode;
        EXPECT_EQ(clip->mY, c.y) << c.mode;
        EXPECT_EQ(clip->mLinePitch, c.pitch) << c.mode;
        EXPECT_EQ(clip->mDataSize, c.pitch * c.y) << c.mode;
        EXPECT_EQ(clip->GetX(), 4096);
        EXPECT_EQ(clip->mMatrix, 709);
        EXPECT_EQ(clip->mRange, 1);

        // Compressed frames come as the kit hands them; decoded frames need
        // room for the whole picture.
        QemCore::Blob buffer(c.pixel == 130 ? 8192 : c.pitch * c.y + 4096);
        int size = 0;
        ASSERT_TRUE(Frame(*clip, 4, buffer, &size)) << c.mode;
        EXPECT_EQ(size, c.pixel == 130 ? 100 : c.pitch * c.y);
        EXPECT_EQ(static_cast<unsigned char>(buffer.data[0]), 4);
    }
    QemLog::Capture log;
    std::unique_ptr<OmekR3D> clip(new OmekR3D);
    clip->SetDecodeMode(4);
    ASSERT_TRUE(clip->OpenSequence("/clips/a.R3D", "count=-1", false));
    QemCore::Blob small(4096);
    int size = 0;
    EXPECT_FALSE(Frame(*clip, 0, small, &size));
    EXPECT_TRUE(log.Has("vrel/omek/omek_r3d: OmekR3D::GetFrame - Allocated buffer is too small."));
}

TEST_F(R3dClip, MetadataTimecodesAndAudio)
{
    EXPECT_EQ(OmekR3D::TimecodeTextToBcd("01:00:00:00"), 0x01000000u);
    EXPECT_EQ(OmekR3D::TimecodeTextToBcd("12:34:56:17"), 0x12345617u);
    EXPECT_EQ(OmekR3D::TimecodeTextToBcd(nullptr), 0u);
    EXPECT_DOUBLE_EQ(OmekR3D::BcdTimecodeToSeconds(0x01000000, 24), 3600.0);
    EXPECT_DOUBLE_EQ(OmekR3D::BcdTimecodeToSeconds(0x00000112, 24), 1.5);
    EXPECT_DOUBLE_EQ(OmekR3D::BcdTimecodeToSeconds(0x00000015, 0), 0.5);

    Script& s = Scripts()["/clips/m.R3D"];
    s.tracks = 2;
    s.channels = 5;
    s.timecode = "01:00:00:00";
    s.absolute = "00:00:01:12";
    s.edge = "10:00:00:00";
    s.metadata = {
        {"reel_id", R3DSDK::MetadataTypeString, 0, "A001", 0},
        {"channel_mask", R3DSDK::MetadataTypeInt, 0x3F, {}, 0},
        {"samplerate", R3DSDK::MetadataTypeInt, 48000, {}, 0},
        {"sample_size", R3DSDK::MetadataTypeInt, 24, {}, 0},
        {"iso", R3DSDK::MetadataTypeInt, 800, {}, 0},
        {"exposure", R3DSDK::MetadataTypeFloat, 0, {}, 0.25},
        {"blob", 9, 0, {}, 0},
    };
    for (int i = 0; i < 100 * 5; ++i)
        s.audio.push_back(i * 1000 - 70000);

    QemLog::Capture log;
    std::unique_ptr<OmekR3D> clip = Open("/clips/m.R3D", "count=-1,audio=1");
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_r3d: OmekR3D::R3dUpdateMetaData - unsupported red metadata type"));
    EXPECT_STREQ(clip->mReelName, "A001");
    EXPECT_EQ(clip->mAudio.mChannels, 5);  // bits 0 to 4 only
    EXPECT_EQ(clip->mAudio.mFrequency, 48000);
    EXPECT_EQ(clip->mAudio.mBits, 24);
    EXPECT_EQ(clip->mAudio.mTotalFrames, 100);
    EXPECT_EQ(clip->mAudioTrackCount, 1);
    EXPECT_EQ(clip->mTimeReference, 3600LL * 48000);
    EXPECT_EQ(clip->mAbsoluteTimeReference, 72000);
    EXPECT_EQ(clip->mEdgeTimeReference, 36000LL * 48000);
    EXPECT_EQ(clip->mVideoTrackCount, 2);
    std::string text;
    ASSERT_TRUE(clip->GetProperty("VideoTrackLabel1", text));
    EXPECT_EQ(text, "X-Track");
    std::int64_t iso = 0;
    ASSERT_TRUE(clip->GetProperty("iso", &iso));
    EXPECT_EQ(iso, 800);
    double drx = 0, exposure = 0;
    ASSERT_TRUE(clip->GetProperty("drx", &drx));
    EXPECT_DOUBLE_EQ(drx, 0.5);
    ASSERT_TRUE(clip->GetProperty("exposure", &exposure));
    EXPECT_DOUBLE_EQ(exposure, 0.25);
    int index = -1;
    EXPECT_FALSE(clip->FindProperty("blob", &index));

    // Audio: big-endian 32-bit samples from the kit, from clip start on.
    std::vector<std::int32_t> samples(10 * 5);
    int header = -1, filled = 0;
    clip->mClipStart = 2;
    ASSERT_TRUE(clip->LoadAudioFrames(3, 10, reinterpret_cast<char*>(samples.data()),
                                      static_cast<int>(samples.size() * 4), &header, &filled));
    EXPECT_EQ(header, 0);
    EXPECT_EQ(filled, 10 * 5 * 4);
    EXPECT_EQ(samples[0], s.audio[5 * 5]);
    EXPECT_EQ(samples[49], s.audio[14 * 5 + 4]);
    EXPECT_EQ(clip->mAudio.mBits, 24);
    log.Clear();
    EXPECT_FALSE(clip->LoadAudioFrames(0, 11, reinterpret_cast<char*>(samples.data()),
                                       static_cast<int>(samples.size() * 4), &header, &filled));
    EXPECT_TRUE(log.Has("vrel/omek/omek_r3d: OmekR3D::LoadAudioFrames -  bytesNeeded > allocated"));

    std::unique_ptr<OmekR3D> video = Open("/clips/m.R3D");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->mTimeCode, 0x01000000);
    ASSERT_TRUE(video->GetProperty("frame_edge_timecode", text));
    EXPECT_EQ(text, "10:00:00:00");
    EXPECT_FALSE(video->LoadAudioFrames(0, 1, reinterpret_cast<char*>(samples.data()), 400, &header, &filled));
    EXPECT_TRUE(log.Has("vrel/omek/omek_r3d: OmekR3D::LoadAudioFrames - this file has no Audio"));
}

TEST_F(R3dClip, KitFailuresAreLoggedAndRefused)
{
    QemLog::Capture log;
    struct Load {
        R3DSDK::LoadStatus status;
        const char* message;
    };
    const Load loads[] = {
        {R3DSDK::LSClipNotFound, "could not find the clip"},
        {R3DSDK::LSClipNotR3D, "clip does not appear to be a(n) (valid) R3D file"},
        {R3DSDK::LSClipUnknownError, "unknown error (shouldn't happen)"},
    };
    for (const Load& l : loads) {
        const std::string path = "/clips/bad" + std::to_string(l.status) + ".R3D";
        Scripts()[path].load = l.status;
        log.Clear();
        EXPECT_EQ(Open(path), nullptr) << l.message;
        EXPECT_TRUE(log.Has(std::string("vrel/omek/omek_r3d: OmekR3D::R3dOpen - ") + l.message)) << l.message;
        EXPECT_TRUE(log.Has("vrel/omek/omek_r3d: OmekR3D::UpdateStashToken - R3dOpen() failed"));
        EXPECT_TRUE(log.Has("vrel/omek/omek_r3d: OmekR3D::AnalyzeHeader - mpR3DClip->Status() != "
                            "R3DSDK::LSClipLoaded"));
    }

    Script& s = Scripts()["/clips/corrupt.R3D"];
    std::unique_ptr<OmekR3D> clip = Open("/clips/corrupt.R3D");
    ASSERT_NE(clip, nullptr);
    s.frameStatus = R3DSDK::DSDecodeFailed;
    QemCore::Blob buffer(8192);
    int size = 0;
    log.Clear();
    EXPECT_FALSE(Frame(*clip, 1, buffer, &size));
    EXPECT_TRUE(log.Has("vrel/omek/omek_r3d: OmekR3D - decode: decode failed because of a corrupt frame"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_r3d: OmekR3D::GetFrame - mpR3DClip->GetVideoFrame() failed"));

    log.Clear();
    EXPECT_FALSE(Frame(*clip, 10, buffer, &size));
    EXPECT_TRUE(log.Has("vrel/omek/omek_r3d: OmekR3D::GetFrame - !IsAbsoluteVideoFrameNumberValid()"));
    EXPECT_STREQ(clip->mpErrorMessage, "internal program error");
    clip->mTrack = 1;
    EXPECT_FALSE(Frame(*clip, 1, buffer, &size));
    EXPECT_TRUE(log.Has("vrel/omek/omek_r3d: OmekR3D::GetFrame - mVideo.mSelectedTrack < 0 || "
                        "mVideo.mSelectedTrack >= mVideoTrackCount"));

    // Without a clip proxy the registry cannot make R3D clips in this
    // program; in the clip-proxy program it makes OmekR3D.
    OmekFormatRegistry::Register(OmekR3DFormat());
    log.Clear();
    EXPECT_EQ(OmekIo::New("red1"), nullptr);
    EXPECT_TRUE(log.HasPart("clip proxy not available"));
    OmekR3D::SetClipProxyProgram(true);
    std::unique_ptr<OmekIo> made(OmekIo::New("r3d"));
    OmekR3D::SetClipProxyProgram(false);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetTypeKey(), "R3D");
    made.reset();
    OmekFormatRegistry::Unregister(OmekR3DFormat());
}

// A typed reel in the kit's "reel_id": the clip's 31-byte reel keeps its
// first whole characters.
TEST_F(R3dClip, TypedReelNamesAreCutWhereACharacterEnds)
{
    int index = 0;
    for (const qemtest::TypedName& typed : qemtest::TypedNames()) {
        SCOPED_TRACE(typed.label);
        const std::string path = "/clips/reel" + std::to_string(++index) + ".R3D";
        Scripts()[path].metadata = {{"reel_id", R3DSDK::MetadataTypeString, 0, typed.text, 0}};
        std::unique_ptr<OmekR3D> clip = Open(path, "count=-1");
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(std::string(clip->mReelName), qemtest::WholeCharacters(typed.text, 31));
    }
}

TEST_F(R3dClip, Red1FilesThroughTheKit)
{
    R3DSDK::SetSourceFactory(nullptr);
    qemtest::TempDir dir;
    redtest::Layout l;
    l.frames = 3;
    const redtest::File f = redtest::Red1(l);
    const std::string path = dir.File("A001_C001_001.R3D");
    redtest::Write(path, f.bytes);

    // Compressed frames decode through the REDCODE import.
    std::unique_ptr<OmekR3D> clip = Open(path);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 3);
    EXPECT_EQ(clip->mPixel, 130);
    EXPECT_DOUBLE_EQ(clip->mFrameRate, 24.0);
    EXPECT_STREQ(clip->mReelName, "A001_C001");
    QemCore::Blob buffer(64 * 1024);
    int headerOffset = 0, headerSize = 0, dataOffset = 0, dataSize = 0;
    ASSERT_TRUE(clip->OpenFrame(2));
    ASSERT_TRUE(clip->GetFrame(buffer.data, buffer.allocated, &headerOffset, &headerSize, &dataOffset, &dataSize));
    std::vector<std::uint16_t> full(64 * 32 * 4);
    ASSERT_TRUE(OmekR3DCodec::ImportRedcode(reinterpret_cast<char*>(full.data()), static_cast<int>(full.size() * 2),
                                            buffer.data + dataOffset, dataSize, 0, 64, 32, false, 1));

    // Half resolution: the kit decodes and averages 2 x 2 blocks.
    std::unique_ptr<OmekR3D> half(new OmekR3D);
    half->SetDecodeMode(2);
    ASSERT_TRUE(half->OpenSequence(path.c_str(), "count=-1", false));
    ASSERT_EQ(half->mX, 32);
    ASSERT_TRUE(half->OpenFrame(2));
    ASSERT_TRUE(half->GetFrame(buffer.data, buffer.allocated, &headerOffset, &headerSize, &dataOffset, &dataSize));
    EXPECT_EQ(dataSize, 32 * 16 * 6);
    const auto* rgb = reinterpret_cast<const std::uint16_t*>(buffer.data + dataOffset);
    for (int y = 0; y < 16; y += 5)
        for (int x = 0; x < 32; x += 7)
            for (int c = 0; c < 3; ++c) {
                unsigned sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += full[((2 * y + dy) * 64 + 2 * x + dx) * 4 + c];
                EXPECT_EQ(rgb[(y * 32 + x) * 3 + c], (sum + 2) / 4) << x << "," << y;
            }

    // Other files get the kit's "not an R3D file".
    QemLog::Capture log;
    redtest::Write(dir.File("other.R3D"), Bytes(4096, 7));
    EXPECT_EQ(Open(dir.File("other.R3D")), nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_r3d: OmekR3D::R3dOpen - clip does not appear to be a(n) (valid) R3D file"));
}

namespace {

// Big-endian 32-bit samples as numbers.
std::vector<std::int32_t> FromBigEndian(const unsigned char* p, std::size_t samples)
{
    std::vector<std::int32_t> out(samples);
    for (std::size_t i = 0; i < samples; ++i, p += 4)
        out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 24 |
                                           static_cast<std::uint32_t>(p[1]) << 16 |
                                           static_cast<std::uint32_t>(p[2]) << 8 | p[3]);
    return out;
}

}  // namespace

TEST_F(R3dClip, Red1AudioAndTimecodesAsFfmpegReadsThem)
{
    R3DSDK::SetSourceFactory(nullptr);
    qemtest::TempDir dir;
    redtest::Layout l;
    l.frames = 5;
    l.audioChannels = 2;
    l.firstTick = (3600 + 2 * 60 + 3) * 48000 + 5 * 2000;  // 01:02:03:05 at 24 fps
    l.tickStep = 2000;
    const redtest::File f = redtest::Red1(l);
    const std::string path = dir.File("A001_C001_002.R3D");
    redtest::Write(path, f.bytes);

    // The fixture first: ffprobe sees the audio stream and ffmpeg decodes
    // the samples that were written.
    EXPECT_EQ(redtest::Shell("ffprobe -v error -select_streams a:0 -show_entries "
                             "stream=codec_name,channels,sample_rate -of csv=p=0 '" + path + "'"),
              "pcm_s32be,48000,2\n");
    // (ffmpeg's demuxer ends a RED1 file with the error -1, "Operation not
    // permitted", after the last atom: its stderr is dropped.)
    const std::string pcm = redtest::Shell("ffmpeg -v error -i '" + path + "' -map 0:a -f s32le - 2>/dev/null");
    ASSERT_EQ(pcm.size(), f.audio.size() * 4);
    std::vector<std::int32_t> ffmpeg(f.audio.size());
    std::memcpy(ffmpeg.data(), pcm.data(), pcm.size());  // little-endian host
    ASSERT_EQ(ffmpeg, f.audio);

    // The kit delivers the same samples, whole and across chunk borders.
    R3DSDK::Clip kit;
    ASSERT_EQ(kit.LoadFrom(path.c_str()), R3DSDK::LSClipLoaded);
    EXPECT_EQ(kit.MetadataItemAsInt("channel_mask"), 3u);
    EXPECT_EQ(kit.MetadataItemAsInt("samplerate"), 48000u);
    EXPECT_EQ(kit.MetadataItemAsInt("sample_size"), 32u);
    const std::uint64_t total = ffmpeg.size() / 2;
    ASSERT_EQ(kit.AudioSampleCount(), total);
    std::vector<unsigned char> bytes(pcm.size() + 8);
    struct Read {
        std::uint64_t first;
        std::size_t count, delivered;
    };
    for (const Read& r : {Read{0, total, total}, Read{1990, 30, 30}, Read{1000, 5000, 5000},
                          Read{total - 7, 100, 7}}) {
        std::size_t count = r.count;
        ASSERT_EQ(kit.DecodeAudio(r.first, &count, bytes.data(), bytes.size()), R3DSDK::DSDecodeOK) << r.first;
        ASSERT_EQ(count, r.delivered);
        EXPECT_EQ(FromBigEndian(bytes.data(), 2 * count),
                  std::vector<std::int32_t>(ffmpeg.begin() + static_cast<long>(2 * r.first),
                                            ffmpeg.begin() + static_cast<long>(2 * (r.first + count))))
            << r.first;
    }
    std::size_t count = 10;
    EXPECT_EQ(kit.DecodeAudio(total, &count, bytes.data(), bytes.size()), R3DSDK::DSRequestOutOfRange);
    EXPECT_EQ(count, 0u);
    count = 10;
    EXPECT_EQ(kit.DecodeAudio(0, &count, bytes.data(), 79), R3DSDK::DSOutputBufferTooSmall);

    // Timecodes: every frame's time stamp as ffprobe reads it, in frames at
    // the clip's rate; no absolute timecode is stored.
    const std::string stamps = redtest::Shell("ffprobe -v error -select_streams v:0 -show_entries packet=pts "
                                              "-of csv=p=0 '" + path + "' 2>/dev/null");
    EXPECT_EQ(redtest::Shell("ffprobe -v error -select_streams v:0 -show_entries stream=time_base,avg_frame_rate "
                             "-of csv=p=0 '" + path + "'"),
              "24/1,1/48000\n");
    std::vector<std::string> expected;
    for (std::size_t at = 0; at < stamps.size();) {
        const std::size_t end = stamps.find('\n', at);
        const long long frames = std::stoll(stamps.substr(at, end - at)) * 24 / 48000;
        char text[64];
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", frames / 24 / 3600, frames / 24 / 60 % 60,
                      frames / 24 % 60, frames % 24);
        expected.emplace_back(text);
        at = end == std::string::npos ? end : end + 1;
    }
    ASSERT_EQ(expected.size(), 5u);
    EXPECT_EQ(expected[0], "01:02:03:05");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NE(kit.Timecode(i), nullptr);
        EXPECT_EQ(std::string(kit.Timecode(i)), expected[i]);
        ASSERT_NE(kit.EdgeTimecode(i), nullptr);
        EXPECT_EQ(std::string(kit.EdgeTimecode(i)), expected[i]);
        EXPECT_EQ(kit.AbsoluteTimecode(i), nullptr);
    }
    EXPECT_EQ(kit.Timecode(5), nullptr);

    // Audio atoms the kit cannot use give no audio: a header that announces
    // channels over empty "REDA" atoms (no sample rate), and a last REDA
    // atom that runs past the end of the file.
    {
        redtest::Layout empty;
        empty.frames = 3;
        Bytes bytes = redtest::Red1(empty).bytes;
        bytes[66] = 2;
        const std::string emptyPath = dir.File("A001_C001_003.R3D");
        redtest::Write(emptyPath, bytes);
        R3DSDK::Clip none;
        ASSERT_EQ(none.LoadFrom(emptyPath.c_str()), R3DSDK::LSClipLoaded);
        EXPECT_EQ(none.AudioSampleCount(), 0u);
        EXPECT_EQ(none.MetadataItemAsInt("channel_mask"), 0u);
        count = 1;
        EXPECT_EQ(none.DecodeAudio(0, &count, bytes.data(), 8), R3DSDK::DSRequestOutOfRange);

        redtest::Layout cut;
        cut.frames = 1;
        cut.index = false;
        cut.audioChannels = 1;
        const redtest::File one = redtest::Red1(cut);
        bytes = one.bytes;
        const Bytes tail = redtest::Reda(1999, 48000, 1, one.audio.data(), 4, 1);
        bytes.insert(bytes.end(), tail.begin(), tail.end() - 1);
        redtest::Write(emptyPath, bytes);
        ASSERT_EQ(none.LoadFrom(emptyPath.c_str()), R3DSDK::LSClipLoaded);
        EXPECT_EQ(none.AudioSampleCount(), one.audio.size());
    }

    // The clip reader: its audio facts, samples and time references.
    std::unique_ptr<OmekR3D> clip = Open(path, "count=-1,audio=1");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mAudio.mChannels, 2);
    EXPECT_EQ(clip->mAudio.mFrequency, 48000);
    EXPECT_EQ(clip->mAudio.mTotalFrames, static_cast<std::int64_t>(total));
    EXPECT_EQ(clip->mTimeReference, 3723LL * 48000 + 10000);
    std::vector<std::int32_t> samples(2 * 3000);
    int header = -1, filled = 0;
    ASSERT_TRUE(clip->LoadAudioFrames(1500, 3000, reinterpret_cast<char*>(samples.data()),
                                      static_cast<int>(samples.size() * 4), &header, &filled));
    EXPECT_EQ(filled, 3000 * 2 * 4);
    EXPECT_EQ(samples, std::vector<std::int32_t>(ffmpeg.begin() + 3000, ffmpeg.begin() + 9000));
    std::unique_ptr<OmekR3D> video = Open(path);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->mTimeCode, 0x01020305);
    std::string text;
    ASSERT_TRUE(video->GetProperty("frame_edge_timecode", text));
    EXPECT_EQ(text, "01:02:03:05");
}

// The kit reads RED1 files through the I/O layer: sound whose bytes the
// disk refuses fails to decode, the sound before it, in the same atom and
// in others, decodes right.
TEST_F(R3dClip, ARefusedReadFailsOnlyTheSoundItTouches)
{
    R3DSDK::SetSourceFactory(nullptr);
    qemtest::TempDir dir;
    redtest::Layout l;
    l.frames = 5;
    l.audioChannels = 2;
    const redtest::File f = redtest::Red1(l);
    const std::string path = dir.File("A001_C001_003.R3D");
    redtest::Write(path, f.bytes);
    R3DSDK::Clip kit;
    ASSERT_EQ(kit.LoadFrom(path.c_str()), R3DSDK::LSClipLoaded);
    // The last 100 bytes of the sound atom before frame 2, which holds the
    // samples 3999-5999: the samples from 5987 on.
    qemtest::TransferFault fault(path, static_cast<std::int64_t>(f.frames[2].first) - 100, false);
    std::vector<unsigned char> bytes(8 * 4000);
    struct Read {
        std::uint64_t first;
        std::size_t count;
        bool ok;
    };
    for (const Read& r : {Read{0, 1000, true}, Read{8100, 500, true}, Read{4500, 500, true}, Read{5980, 40, false}}) {
        std::size_t count = r.count;
        const R3DSDK::DecodeStatus status = kit.DecodeAudio(r.first, &count, bytes.data(), bytes.size());
        EXPECT_EQ(status == R3DSDK::DSDecodeOK, r.ok) << r.first;
        if (!r.ok)
            continue;
        ASSERT_EQ(count, r.count);
        EXPECT_EQ(FromBigEndian(bytes.data(), 2 * count),
                  std::vector<std::int32_t>(f.audio.begin() + static_cast<long>(2 * r.first),
                                            f.audio.begin() + static_cast<long>(2 * (r.first + count))))
            << r.first;
    }
    EXPECT_GE(fault.Failed(), 1);
}

TEST_F(R3dClip, IndexCheckOfFilesAndSpanSets)
{
    qemtest::TempDir dir;
    redtest::Layout l;
    l.frames = 2;
    const Bytes good = redtest::Red1(l).bytes;
    l.index = false;
    const Bytes bare = redtest::Red1(l).bytes;
    redtest::Write(dir.File("A_001.R3D"), good);
    redtest::Write(dir.File("A_002.R3D"), good);
    redtest::Write(dir.File("B_001.R3D"), good);
    redtest::Write(dir.File("B_002.R3D"), bare);
    redtest::Write(dir.File("tiny.R3D"), Bytes(56, 0));
    redtest::Write(dir.File("bare.R3D"), bare);

    QemLog::Capture log;
    std::string reason;
    EXPECT_TRUE(OmekR3D::ProactiveSanityCheck(reason, dir.File("A_002.R3D").c_str()));
    EXPECT_TRUE(reason.empty());
    EXPECT_FALSE(OmekR3D::ProactiveSanityCheck(reason, dir.File("tiny.R3D").c_str()));
    EXPECT_TRUE(log.Has("vrel/omek/omek_r3d: OmekR3D::ProactiveSanityCheck - file_size <= 0x38"));
    EXPECT_TRUE(reason.empty());
    EXPECT_FALSE(OmekR3D::ProactiveSanityCheck(reason, dir.File("bare.R3D").c_str()));
    EXPECT_EQ(reason, "No known R3D index block detected (no REOx).");
    reason.clear();
    // The 002 file of the set lacks the block: the set fails as a whole.
    EXPECT_FALSE(OmekR3D::ProactiveSanityCheck(reason, dir.File("B_001.R3D").c_str()));
    EXPECT_EQ(reason, "No known R3D index block detected (no REOx).");

    // The preview check applies to ".R3D" names when switched on.
    EXPECT_FALSE(OmekR3D::IndexCheck(dir.File("B_001.R3D").c_str()).refused());
    ASSERT_TRUE(OmekR3D::ConfigLine("indexcheck=1"));
    EXPECT_TRUE(OmekR3D::IndexCheck(dir.File("B_001.R3D").c_str()).refused());
    EXPECT_FALSE(OmekR3D::IndexCheck(dir.File("A_001.R3D").c_str()).refused());
    EXPECT_FALSE(OmekR3D::IndexCheck(dir.File("tiny.R3D").c_str()).refused());  // fails without a reason
}

TEST_F(R3dClip, SettingsSection)
{
    QemLog::Capture log;
    OmekFormatRegistry::Register(OmekR3DFormat());
    const std::string text = "[R3D-FILEFORMAT]\n"
                             "indexcheck=1\n"
                             "opentimeout=2.5\n"
                             "decode 7 = 3,1\n"
                             "decode = 9,2\n"
                             "2048\n";
    ASSERT_TRUE(OmekConfigRead(text.c_str(), text.size()));
    EXPECT_TRUE(log.Has("vrel/omek/omek_r3d: OmekR3D::ConfigLine - invalid setting"));
    const auto entries = OmekR3D::DecodeConfig();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (std::vector<long long>{1, 3, 7}));
    EXPECT_EQ(entries[1], (std::vector<long long>{2, 9}));
    ASSERT_TRUE(OmekR3D::ConfigLine("cleardecodeconfig=1"));
    EXPECT_TRUE(OmekR3D::DecodeConfig().empty());
    EXPECT_FALSE(OmekR3D::ConfigLine(nullptr));
    EXPECT_TRUE(log.Has("vrel/omek/omek_r3d: OmekR3D::ConfigLine - !pLine"));
    OmekFormatRegistry::Unregister(OmekR3DFormat());
}

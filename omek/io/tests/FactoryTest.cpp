// The clip factory: creation through the registry, header probes and the
// fallback chain of automatic opening, driven by scripted test readers.

#include "ScriptedReaders.h"

#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekIoFactory.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace scripted;

namespace {

class FactoryTest : public ::testing::Test {
protected:
    Fresh fresh;
    QemLog::Capture log;
    OmekErrorList errors;

    std::unique_ptr<OmekIo> Open(const char* name, const char* options, int flags = 0)
    {
        return std::unique_ptr<OmekIo>(OmekIo::AutoOpen(name, options, flags, &errors));
    }
};

std::string Header(const std::string& magic, std::size_t size = 4096)
{
    std::string bytes = magic;
    bytes.resize(size, '\0');
    return bytes;
}

const unsigned char kGxfMapPacket[16] = {0, 0, 0, 0, 1, 0xBC, 0, 0, 0, 0, 0, 0, 0, 0, 0xE1, 0xE2};

}  // namespace

TEST_F(FactoryTest, ProbeHeaderAsksTheReadersInTheirOrderAndRecordsRefusals)
{
    ScopedFormat bmp("bmp", Create<Bmp>);
    ScopedFormat dpx("dpx", Create<Dpx>);
    Script()[kBmp].headerMagic = "BM";
    Script()[kDpx].headerMagic = "SDPX";

    QemCore::Blob blob;
    const std::string dpxHeader = Header("SDPX");
    blob.Request(static_cast<int>(dpxHeader.size()));
    std::memcpy(blob.data, dpxHeader.data(), dpxHeader.size());
    EXPECT_STREQ(OmekIo::ProbeHeader(blob, &errors), "DPX");
    ASSERT_EQ(errors.mEntries.size(), 1u);  // readers of other rows are not part of the program
    EXPECT_STREQ(errors.mEntries.front().typeKey, "BMP");
    EXPECT_STREQ(errors.mEntries.front().message, "header refused");
    EXPECT_EQ(errors.mEntries.front().stage, 0);
    EXPECT_FALSE(log.HasPart("not available"));

    // A header both would take goes to the earlier reader.
    Script()[kDpx].headerMagic = "BM";
    std::memcpy(blob.data, "BM", 2);
    EXPECT_STREQ(OmekIo::ProbeHeader(blob, nullptr), "BMP");

    std::memcpy(blob.data, "??", 2);
    EXPECT_EQ(OmekIo::ProbeHeader(blob, nullptr), nullptr);
}

TEST_F(FactoryTest, GxfMapPacketsAreKnownByTheirFirstSixteenBytes)
{
    EXPECT_TRUE(OmekIo::IsGxfHeader(kGxfMapPacket, 16));
    EXPECT_FALSE(OmekIo::IsGxfHeader(kGxfMapPacket, 15));
    EXPECT_FALSE(OmekIo::IsGxfHeader(nullptr, 16));
    for (int i : {0, 4, 5, 14, 15}) {
        unsigned char bytes[16];
        std::memcpy(bytes, kGxfMapPacket, 16);
        bytes[i] ^= 0x40;
        EXPECT_FALSE(OmekIo::IsGxfHeader(bytes, 16)) << i;
    }

    QemCore::Blob blob;
    blob.Request(4096);
    std::memset(blob.data, 0, 4096);
    std::memcpy(blob.data, kGxfMapPacket, 16);
    EXPECT_STREQ(OmekIo::ProbeHeader(blob, nullptr), "GXF");
}

TEST_F(FactoryTest, AutodetectReadsTheFirstBytesOfTheFile)
{
    ScopedFormat dpx("dpx", Create<Dpx>);
    Script()[kDpx].headerMagic = "SDPX";
    qemtest::TempDir dir;
    ASSERT_TRUE(qemtest::WriteFile(dir.File("frame.bin"), Header("SDPX", 10000)));

    QemCore::Blob blob;
    EXPECT_STREQ(OmekIo::Autodetect(dir.File("frame.bin").c_str(), blob, nullptr), "DPX");
    EXPECT_GT(blob.size, 0);
    EXPECT_LE(blob.size, 0x10000);

    EXPECT_EQ(OmekIo::Autodetect(dir.File("missing.bin").c_str(), nullptr), nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: OmekIo::Autodetect - raw.Open() failed"));
    EXPECT_EQ(OmekIo::Autodetect("", blob, nullptr), nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: OmekIo::Autodetect - invalid parameter"));
    EXPECT_EQ(blob.size, 0);
}

TEST_F(FactoryTest, CreationFailuresNameTheirReason)
{
    EXPECT_EQ(omek_clip_new("noextension", nullptr), nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: omek_clip_new - OmekIo::GetType() failed"));
    EXPECT_EQ(omek_clip_new("a.xyz", nullptr), nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_file_format: OmekFileFormat::New - unsupported type"));
    EXPECT_EQ(omek_clip_new("a.bmp", nullptr), nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_file_format: OmekFileFormat::New - format not available: bmp"));

    // A clip that should run in the clip proxy is refused while the proxy
    // is not part of the program.
    ScopedFormat bmp("bmp", Create<Bmp>);
    EXPECT_EQ(omek_clip_new("a.bmp", "use_avatar=1,avatar_type=3"), nullptr);
    EXPECT_TRUE(log.HasPart("OmekCreateContext::NewAvatar - clip proxy not available"));
    std::unique_ptr<OmekIo> plain(omek_clip_new("a.bmp", "use_avatar=0"));
    EXPECT_NE(plain, nullptr);
}

TEST(CreateContextTest, ReadsProxyOptionsAndFileNamePrefix)
{
    const OmekCreateContext context(":Avatar3:/media/a.mxf", "use_avatar=2,avatar_type=7,x=1");
    EXPECT_EQ(context.proxyRequest, 2);
    EXPECT_EQ(context.proxyIndex, 3);
    EXPECT_TRUE(context.useProxy);
    EXPECT_EQ(context.proxyType, 7);
    EXPECT_EQ(context.options, "use_avatar=2,avatar_type=7,x=1");
    const OmekCreateContext empty("a.mxf", nullptr);
    EXPECT_FALSE(empty.useProxy);
    EXPECT_EQ(empty.proxyIndex, 0);
    EXPECT_EQ(empty.options, "");
}

TEST_F(FactoryTest, NewExOpensMxfKitTypesThroughTheOwnMxfReader)
{
    ScopedFormat freeMxf("freemxf", Create<FreeMxf>);
    ScopedFormat p2("p2vivev", Create<P2>);
    struct Case {
        const char* options;
        const char* key;
    } cases[] = {
        {"type=p2vivev", kFreeMxf},
        {"type=P2VIVEV,start=0", kFreeMxf},
        {"type=p2vivev,force_type=1", kP2},
        {"type=p2vivev,force_type=0", kFreeMxf},
    };
    for (const Case& c : cases) {
        std::unique_ptr<OmekIo> clip(OmekIo::NewEx("x.mxf", c.options));
        ASSERT_NE(clip, nullptr) << c.options;
        EXPECT_STREQ(clip->GetTypeKey(), c.key) << c.options;
    }
}

TEST_F(FactoryTest, FailedFFMediaReaderGivesWayToQuickTime)
{
    ScopedFormat ffmedia("ffmedia", Create<FFMedia>);
    ScopedFormat mov("MOV", Create<Mov>);
    Script()[kMov].opens = true;
    auto clip = Open("x.mp4", "type=ffmedia");
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kMov);
    EXPECT_EQ(AttemptKeys(), (std::vector<std::string>{kFFMedia, kMov}));
}

TEST_F(FactoryTest, QuickTimeFallsBackToFFMediaOnlyWhenAllowedAndUseful)
{
    ScopedFormat ffmedia("ffmedia", Create<FFMedia>);
    ScopedFormat mov("MOV", Create<Mov>);
    Script()[kFFMedia].opens = true;
    Script()[kFFMedia].subformat = "MPEG4 AVC/H.264 (h264)";

    // The fallback is switched off by default.
    EXPECT_EQ(Open("x.mov", nullptr), nullptr);
    EXPECT_EQ(AttemptKeys(), std::vector<std::string>{kMov});

    const bool saved = OmekFFMedia::sDisableAutoopenFallback;
    OmekFFMedia::sDisableAutoopenFallback = false;
    auto clip = Open("x.mov", nullptr);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kFFMedia);

    // A video-only file of another codec stays with the QuickTime reader.
    Script()[kFFMedia].subformat = "MPEG-2 video";
    EXPECT_EQ(Open("x.mov", nullptr), nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: OmekIo::AutoOpen - Not OmekFFMedia \"MPEG4 AVC/H.264 (h264)\""));
    OmekFFMedia::sDisableAutoopenFallback = saved;
}

TEST_F(FactoryTest, MpegWritersAndReadersFallBackInTurn)
{
    ScopedFormat mpegExt("MPEG2EXT", Create<MpegExt>);
    ScopedFormat mpeg("mpeg", Create<Mpeg>);
    ScopedFormat ffmedia("ffmedia", Create<FFMedia>);
    Script()[kFFMedia].opens = true;
    auto clip = Open("x.m2ts", "type=MPEG2EXT");
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kFFMedia);
    EXPECT_EQ(AttemptKeys(), (std::vector<std::string>{kMpegExt, kMpeg, kFFMedia}));
}

TEST_F(FactoryTest, As02VersionFileOpensAsTheBundle)
{
    ScopedFormat freeMxf("freemxf", Create<FreeMxf>);
    ScopedFormat as02("OmekAS02Clip", Create<As02>);
    Script()[kFreeMxf].mxfFileType = OmekFreeMxf::MxfFileTypeAs02Version;
    Script()[kAs02].opens = true;
    auto clip = Open("x.mxf", "type=freemxf");
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kAs02);
}

TEST_F(FactoryTest, MxfFileWithoutVideoReopensAsAudio)
{
    ScopedFormat freeMxf("freemxf", Create<FreeMxf>);
    Behaviour& b = Script()[kFreeMxf];
    b.hasAudio = true;
    b.audioTracks = 2;
    b.opensAsAudio = true;
    auto clip = Open("x.mxf", "type=freemxf");
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(Attempts().size(), 2u);
    EXPECT_EQ(Attempts()[1].options, "audio=1,type=freemxf");
    EXPECT_TRUE(log.HasPart("OmekIo::AutoOpen(): No video essence found. Creating audio object instead."));

    // In a clip list the retry is not made.
    Attempts().clear();
    EXPECT_EQ(Open("x.mxf", "type=freemxf", OpenAsListMember), nullptr);
    EXPECT_EQ(AttemptKeys(), std::vector<std::string>{kFreeMxf});
}

TEST_F(FactoryTest, MxfFileTriesTheKitReaderOfTheDetectedType)
{
    ScopedFormat freeMxf("freemxf", Create<FreeMxf>);
    ScopedFormat openCube("opencubemxftk", Create<OpenCube>);
    ScopedFormat p2("p2vivev", Create<P2>);
    Script()[kOpenCube].videoFileType = 4;  // a P2 card file
    Script()[kP2].opens = true;
    auto clip = Open("x.mxf", "type=freemxf", OpenAssumeComplete);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kP2);
    EXPECT_EQ(AttemptKeys(), (std::vector<std::string>{kFreeMxf, kOpenCube, kP2}));
    EXPECT_EQ(errors.mEntries.size(), 2u);
}

TEST_F(FactoryTest, MxfFileWithMissingAudioSkipsTheKitReadersForTheSonyReader)
{
    ScopedFormat freeMxf("freemxf", Create<FreeMxf>);
    ScopedFormat openCube("opencubemxftk", Create<OpenCube>);
    ScopedFormat smdk("smdk", Create<Smdk>);
    Script()[kFreeMxf].audioFileMissing = true;
    Script()[kSmdk].opens = true;
    auto clip = Open("x.mxf", "type=freemxf", OpenAssumeComplete);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kSmdk);
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: OmekIo::AutoOpen - Audio file does not exist."));
    EXPECT_EQ(AttemptKeys(), (std::vector<std::string>{kFreeMxf, kSmdk}));

    // The configuration can take the Sony reader out of the chain.
    Attempts().clear();
    OmekMxfSmdk::sDisableAutoopenFallback = true;
    EXPECT_EQ(Open("x.mxf", "type=freemxf", OpenAssumeComplete), nullptr);
    OmekMxfSmdk::sDisableAutoopenFallback = false;
    EXPECT_EQ(AttemptKeys(), std::vector<std::string>{kFreeMxf});
}

TEST_F(FactoryTest, WaveFileThatIsRf64OpensAsRf64UnlessTheTypeWasGiven)
{
    ScopedFormat wave("wav", Create<Wave>);
    ScopedFormat rf64("rf64", Create<Rf64>);
    Script()[kRf64].opens = true;
    auto clip = Open("x.wav", nullptr);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kRf64);

    Attempts().clear();
    EXPECT_EQ(Open("x.wav", "type=wav"), nullptr);
    EXPECT_EQ(AttemptKeys(), std::vector<std::string>{kWave});
}

TEST_F(FactoryTest, OtherClipsWithAudioTracksReopenAsAudio)
{
    ScopedFormat mov("MOV", Create<Mov>);
    Behaviour& b = Script()[kMov];
    b.hasAudio = true;
    b.audioTracks = 1;
    b.opensAsAudio = true;
    auto clip = Open("x.mov", "start=3");
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(Attempts().size(), 2u);
    EXPECT_EQ(Attempts()[1].options, "audio=1,start=3");
    EXPECT_EQ(Attempts()[1].start, 3);

    // An "audio" option of the caller decides instead.
    Attempts().clear();
    EXPECT_EQ(Open("x.mov", "audio=0"), nullptr);
    EXPECT_EQ(AttemptKeys(), std::vector<std::string>{kMov});
}

TEST_F(FactoryTest, UnknownExtensionIsDetectedByHeaderThenTheGenericReaderIsTried)
{
    ScopedFormat bmp("bmp", Create<Bmp>);
    ScopedFormat gfl("gfl", Create<Gfl>);
    Script()[kBmp].headerMagic = "BM";
    Script()[kBmp].opens = true;
    qemtest::TempDir dir;
    ASSERT_TRUE(qemtest::WriteFile(dir.File("picture.img"), Header("BM")));
    ASSERT_TRUE(qemtest::WriteFile(dir.File("other.img"), Header("XX")));

    auto clip = Open(dir.File("picture.img").c_str(), nullptr);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kBmp);

    Script()[kGfl].opens = true;
    clip = Open(dir.File("other.img").c_str(), nullptr);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kGfl);

    // Nothing opens: the generic reader's refusal is the last entry.
    Script()[kGfl].opens = false;
    errors.Clear();
    EXPECT_EQ(Open(dir.File("other.img").c_str(), nullptr), nullptr);
    ASSERT_FALSE(errors.mEntries.empty());
    EXPECT_STREQ(errors.mEntries.back().typeKey, kGfl);
    EXPECT_EQ(errors.mEntries.back().stage, 0);
}

TEST_F(FactoryTest, TgaFilesGoToTheGenericReaderWhenConfigured)
{
    ScopedFormat tga("tga", Create<Tga>);
    ScopedFormat gfl("gfl", Create<Gfl>);
    Script()[kTga].opens = true;
    Script()[kGfl].opens = true;
    auto clip = Open("x.tga", nullptr);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kTga);

    OmekGfl::sOpenTga = true;
    clip = Open("x.tga", nullptr);
    OmekGfl::sOpenTga = false;
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kGfl);
}

TEST_F(FactoryTest, FlagsShapeTheOpening)
{
    ScopedFormat mov("MOV", Create<Mov>);
    ScopedFormat meta("MetaClip", Create<MetaClip>);
    Script()[kMov].opens = true;
    Script()[kMov].container = true;
    Script()[kMetaClip].opens = true;

    Open("x.mov", "start=5,count=10");
    Open("x.mov", "start=5,count=10", OpenWholeContainer);
    Open("x.mov", "start=5,count=10", OpenWholeContainer | OpenFromStart);
    Open("x.mov", "count=10", OpenMetadataOnly);
    ASSERT_EQ(Attempts().size(), 4u);
    EXPECT_EQ(Attempts()[0].start, 5);
    EXPECT_EQ(Attempts()[0].count, 10);
    EXPECT_EQ(Attempts()[1].start, 5);
    EXPECT_EQ(Attempts()[1].count, -1);
    EXPECT_EQ(Attempts()[2].start, 0);
    EXPECT_EQ(Attempts()[2].count, -1);
    EXPECT_EQ(Attempts()[3].options, "metadata_only=1,count=10");

    auto metaClip = Open("x.zolt", "type=MetaClip", OpenAssumeComplete);
    ASSERT_NE(metaClip, nullptr);
    EXPECT_TRUE(dynamic_cast<OmekMetaClip*>(metaClip.get())->mAssumeComplete);
    metaClip = Open("x.zolt", "type=MetaClip");
    EXPECT_FALSE(dynamic_cast<OmekMetaClip*>(metaClip.get())->mAssumeComplete);

    Script()[kMov].essence = Omek::EssenceTypeMetadata;
    EXPECT_NE(Open("x.mov", nullptr), nullptr);
    EXPECT_EQ(Open("x.mov", nullptr, OpenNoMetadataClips), nullptr);
    EXPECT_TRUE(log.HasPart("OmekIo::AutoOpen - metadata clip support disabled - ignoring metadata clip"));
}

TEST_F(FactoryTest, PlaceholderFlagsOpenSilenceOrBlack)
{
    ScopedFormat mute("mute", Create<Mute>);
    ScopedFormat black("black", Create<Black>);
    ScopedFormat wave("wav", Create<Wave>);
    ScopedFormat mov("MOV", Create<Mov>);
    Script()[kMute].opens = true;
    Script()[kBlack].opens = true;
    Script()[kWave].hasAudio = true;
    Script()[kWave].hasVideo = false;
    Script()[kMov].opens = true;

    // "audio=1" decides without looking at the file, which need not exist.
    auto clip = Open("/nonexistent/x.mov", "audio=1", OpenDummyAudio);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kMute);

    clip = Open("x.wav", nullptr, OpenDummyAudio);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kMute);
    clip = Open("x.mov", nullptr, OpenDummyVideo);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kBlack);

    // The other kind of file opens normally.
    clip = Open("x.mov", nullptr, OpenDummyAudio);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kMov);

    Script()[kBlack].opens = false;
    EXPECT_EQ(Open("x.mov", nullptr, OpenDummyVideo), nullptr);
    EXPECT_TRUE(log.HasPart("OmekIo::DummyFactory - p_clip && p_clip->OpenSequence() failed"));
}

namespace {

constexpr char kXdcamDv[] = "XDCAMDVMXFTK";
using XdcamDv = VivevReader<kXdcamDv>;

}  // namespace

TEST_F(FactoryTest, KitReadersRetryTheDetectedAudioFileAsAudio)
{
    ScopedFormat freeMxf("freemxf", Create<FreeMxf>);
    ScopedFormat openCube("opencubemxftk", Create<OpenCube>);
    ScopedFormat p2("p2vivev", Create<P2>);
    ScopedFormat dv("xdcamdvmxftk", Create<XdcamDv>);
    ScopedFormat smdk("smdk", Create<Smdk>);
    for (const char* key : {kFreeMxf, kOpenCube, kP2}) {
        Script()[key].hasAudio = true;
        Script()[key].audioTracks = 2;
    }
    Script()[kOpenCube].videoFileType = 4;  // a P2 card file ...
    Script()[kOpenCube].audioFileType = 5;  // ... whose audio the DV reader takes
    Script()[kXdcamDv].opensAsAudio = true;

    auto clip = Open("x.mxf", "type=freemxf", OpenAssumeComplete);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kXdcamDv);
    EXPECT_EQ(AttemptKeys(), (std::vector<std::string>{kFreeMxf, kFreeMxf, kOpenCube, kP2, kXdcamDv}));
    EXPECT_EQ(Attempts()[1].options, "audio=1,type=freemxf");
    EXPECT_EQ(Attempts()[4].options, "audio=1,type=freemxf");

    // "audio=1" of the caller picks the audio file type at once.
    Attempts().clear();
    Script()[kXdcamDv].opens = true;
    clip = Open("x.mxf", "type=freemxf,audio=1", OpenAssumeComplete);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(AttemptKeys(), (std::vector<std::string>{kFreeMxf, kOpenCube, kXdcamDv}));

    // Nothing opens: the Sony reader is tried last, also as an audio clip.
    Attempts().clear();
    Script()[kXdcamDv] = Behaviour();
    Script()[kSmdk].hasAudio = true;
    Script()[kSmdk].audioTracks = 1;
    Script()[kSmdk].opensAsAudio = true;
    clip = Open("x.mxf", "type=freemxf", OpenAssumeComplete);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kSmdk);
    EXPECT_EQ(Attempts().back().options, "audio=1,type=freemxf");
    const std::vector<std::string> keys = AttemptKeys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), kSmdk), 2);
}

TEST_F(FactoryTest, GenericReaderOpensAWholeContainerToTheLengthItFound)
{
    ScopedFormat gfl("gfl", Create<Gfl>);
    Behaviour& b = Script()[kGfl];
    b.opens = true;
    b.container = true;
    b.hasAudio = true;
    b.videoFrames = 120;
    b.audioFrames = 200;

    // Not a whole container: the count asked for stays.
    auto clip = Open("/nonexistent/x.img", "start=20");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mClipCount, 1);

    // The video length wins over the audio length.
    clip = Open("/nonexistent/x.img", "start=20", OpenWholeContainer);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(Attempts().back().count, 1);  // the reader is opened with the count asked for
    EXPECT_EQ(clip->mClipCount, 100);

    b.hasVideo = false;
    clip = Open("/nonexistent/x.img", "start=20", OpenWholeContainer);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mClipCount, 180);

    // A length the reader did not find changes nothing.
    b.audioFrames = 0;
    clip = Open("/nonexistent/x.img", "start=20", OpenWholeContainer);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mClipCount, 1);
}

TEST_F(FactoryTest, PlaceholderForAFileOfAnAudioTypeIsSilenceUnlessAudioIsAsked)
{
    ScopedFormat mute("mute", Create<Mute>);
    ScopedFormat black("black", Create<Black>);
    ScopedFormat wave("wav", Create<Wave>);
    Script()[kMute].opens = true;
    Script()[kBlack].opens = true;
    Script()[kWave].hasAudio = true;
    Script()[kWave].hasVideo = false;

    // "audio=0" does not make an audio file's placeholder black.
    std::unique_ptr<OmekIo> clip(OmekIo::DummyFactory("x.wav", "audio=0", 0, nullptr));
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kMute);
    clip.reset(OmekIo::DummyFactory("x.mov", "audio=1", 0, nullptr));
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kMute);
    clip.reset(OmekIo::DummyFactory("x.mov", "audio=0", 0, nullptr));
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kBlack);
}

namespace {

// Type keys of the other readers of the header probe.
constexpr char kCineon[] = "CINEON";
constexpr char kAiff[] = "AIFF";
constexpr char kJp2[] = "JP2";
constexpr char kJpc[] = "JPC";
constexpr char kTiff[] = "TIFF";
constexpr char kSgi[] = "SGI";
constexpr char kJpeg[] = "JPEG";
constexpr char kExr[] = "exr";
constexpr char kCine[] = "PHANTOMCINE";
constexpr char kArri[] = "ARRIRAW";
constexpr char kMediastream[] = "MEDIASTREAM";
constexpr char kLxf[] = "LXF";

}  // namespace

TEST_F(FactoryTest, ProbeHeaderAsksEveryReaderInTheFixedOrder)
{
    ScopedFormat formats[] = {
        {"bmp", Create<Reader<OmekIo, kBmp>>},
        {"dpx", Create<Reader<OmekIo, kDpx>>},
        {"cineon", Create<Reader<OmekIo, kCineon>>},
        {"aiff", Create<Reader<OmekIo, kAiff>>},
        {"wave", Create<Reader<OmekIo, kWave>>},
        {"jp2", Create<Reader<OmekIo, kJp2>>},
        {"jpc", Create<Reader<OmekIo, kJpc>>},
        {"tga", Create<Reader<OmekIo, kTga>>},
        {"tiff", Create<Reader<OmekIo, kTiff>>},
        {"sgi", Create<Reader<OmekIo, kSgi>>},
        {"jpeg", Create<Reader<OmekIo, kJpeg>>},
        {"exr", Create<Reader<OmekIo, kExr>>},
        {"phantomcine", Create<Reader<OmekIo, kCine>>},
        {"arriraw", Create<Reader<OmekIo, kArri>>},
        {"MEDIASTREAM", Create<Reader<OmekIo, kMediastream>>},
        {"lxf", Create<Reader<OmekIo, kLxf>>},
    };
    (void)formats;
    auto refused = [this] {
        std::vector<std::string> keys;
        for (const OmekErrorList::Entry& entry : errors.mEntries)
            keys.push_back(entry.typeKey);
        return keys;
    };

    QemCore::Blob blob;
    blob.Request(4096);
    std::memset(blob.data, 0x55, 4096);
    EXPECT_EQ(OmekIo::ProbeHeader(blob, &errors), nullptr);
    EXPECT_EQ(refused(), (std::vector<std::string>{"BMP", "DPX", "CINEON", "AIFF", "WAVE", "JP2", "JPC", "TGA", "TIFF",
                                                   "SGI", "JPEG", "exr", "PHANTOMCINE", "ARRIRAW", "MEDIASTREAM",
                                                   "LXF"}));

    // A GXF map packet is known before the last two readers are asked.
    errors.Clear();
    std::memcpy(blob.data, kGxfMapPacket, 16);
    EXPECT_STREQ(OmekIo::ProbeHeader(blob, &errors), "GXF");
    EXPECT_EQ(refused().size(), 14u);
    EXPECT_EQ(refused().back(), "ARRIRAW");

    // The later reader of a header both would take is never asked.
    errors.Clear();
    Script()[kSgi].headerMagic = "\x55\x55";
    Script()[kLxf].headerMagic = "\x55\x55";
    std::memset(blob.data, 0x55, 16);
    EXPECT_STREQ(OmekIo::ProbeHeader(blob, &errors), "SGI");
    EXPECT_EQ(refused().size(), 9u);
}

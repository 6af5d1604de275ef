// The clip factory: creation through the registry, header probes and the
// fallback chain of automatic opening, driven by scripted test readers and
// test format modules. No module of the media library takes part here
// (their own steps are tested with them all, in omek/formats/tests).

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekIoFactory.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"
#include "testing/mediaio/ScriptedReaders.h"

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

// A descriptor that takes part in header detection with rank.
OmekFormatModule Probing(int rank)
{
    OmekFormatModule module;
    module.probeRank = rank;
    return module;
}

void Fill(QemCore::Blob& blob, const std::string& bytes)
{
    blob.Request(static_cast<int>(bytes.size()));
    std::memcpy(blob.data, bytes.data(), bytes.size());
}

}  // namespace

TEST_F(FactoryTest, ProbeHeaderAsksTheReadersInTheirOrderAndRecordsRefusals)
{
    const OmekFormatModule first = Probing(1), second = Probing(2);
    ScopedFormat bmp("bmp", Create<Bmp>, nullptr, &first);
    ScopedFormat dpx("dpx", Create<Dpx>, nullptr, &second);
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

TEST_F(FactoryTest, ProbeOrderFollowsRanksThenRowsAndSaysWhatItSkipped)
{
    // Equal ranks go in row order ("tga" is row 57, "dpx" row 2); a reader
    // that cannot be made is skipped with a trace line; a probe function
    // judges the bytes without a reader object.
    const OmekFormatModule late = Probing(9), early = Probing(3);
    OmekFormatModule magic = Probing(5);
    magic.probe = [](const char* bytes, int size) { return size >= 4 && std::memcmp(bytes, "MAGC", 4) == 0; };
    ScopedFormat tga("tga", Create<Tga>, nullptr, &late);
    ScopedFormat dpx("dpx", Create<Dpx>, nullptr, &late);
    ScopedFormat bmp("bmp", nullptr, "BMP", &early);
    ScopedFormat sgi("sgi", nullptr, "SGI", &magic);
    Script()[kTga].headerMagic = "XX";
    Script()[kDpx].headerMagic = "XX";

    QemCore::Blob blob;
    Fill(blob, Header("XX"));
    EXPECT_STREQ(OmekIo::ProbeHeader(blob, &errors), "DPX");
    EXPECT_TRUE(errors.mEntries.empty());
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: OmekIo::ProbeHeader - reader BMP skipped: it cannot be made"));

    Fill(blob, Header("MAGC"));
    EXPECT_STREQ(OmekIo::ProbeHeader(blob, &errors), "SGI");
    EXPECT_EQ(errors.mEntries.size(), 0u);  // the probe function came before the readers of rank 9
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

}

TEST_F(FactoryTest, AutodetectReadsTheFirstBytesOfTheFile)
{
    const OmekFormatModule rank = Probing(2);
    ScopedFormat dpx("dpx", Create<Dpx>, nullptr, &rank);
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
    using FreeMxf = Reader<OmekIo, kFreeMxf>;
    using P2 = Reader<OmekIo, kP2>;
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
    const OmekFormatModule rank = Probing(1);
    ScopedFormat bmp("bmp", Create<Bmp>, nullptr, &rank);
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

TEST_F(FactoryTest, FlagsShapeTheOpening)
{
    ScopedFormat mov("MOV", Create<Mov>);
    Script()[kMov].opens = true;
    Script()[kMov].container = true;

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


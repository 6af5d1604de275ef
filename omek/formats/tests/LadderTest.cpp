// The media library's modules in automatic opening: the fallback ladder
// their descriptors give (the QuickTime and FFmpeg readers, the MPEG
// readers, the MXF readers and kits, WAVE and RF64, TGA and the generic
// reader, the meta clip's flag) and the order of their header probes, with
// scripted readers in place of the readers not written yet.

#include "omek/codec/OmekFFMedia.h"
#include "omek/formats/OmekFormats.h"
#include "omek/image/OmekGfl.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/kits/OmekMxfSmdk.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"
#include "testing/mediaio/ScriptedFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace scripted;

namespace {

class FactoryTest : public ::testing::Test {
protected:
    FactoryTest() { OmekFormats::RegisterAll(); }
    ~FactoryTest() override { OmekConfigResetSettings(); }

    Fresh fresh;
    QemLog::Capture log;
    OmekErrorList errors;

    std::unique_ptr<OmekIo> Open(const char* name, const char* options, int flags = 0)
    {
        return std::unique_ptr<OmekIo>(OmekIo::AutoOpen(name, options, flags, &errors));
    }
};

OmekFormatModule Probing(int rank)
{
    OmekFormatModule module;
    module.probeRank = rank;
    return module;
}

const unsigned char kGxfMapPacket[16] = {0, 0, 0, 0, 1, 0xBC, 0, 0, 0, 0, 0, 0, 0, 0, 0xE1, 0xE2};

}  // namespace

TEST_F(FactoryTest, GxfMapPacketsAreDetectedByTheGxfModule)
{
    QemCore::Blob blob;
    blob.Request(4096);
    std::memset(blob.data, 0, 4096);
    std::memcpy(blob.data, kGxfMapPacket, 16);
    EXPECT_STREQ(OmekIo::ProbeHeader(blob, nullptr), "GXF");
    blob.data[15] = 0;
    EXPECT_EQ(OmekIo::ProbeHeader(blob, nullptr), nullptr);
}

TEST_F(FactoryTest, MetaClipPassesCompletenessOnToItsMembers)
{
    ScopedFormat meta("MetaClip", Create<MetaClip>);
    Script()[kMetaClip].opens = true;
    auto metaClip = Open("x.zolt", "type=MetaClip", OpenAssumeComplete);
    ASSERT_NE(metaClip, nullptr);
    EXPECT_TRUE(dynamic_cast<OmekMetaClip*>(metaClip.get())->mAssumeComplete);
    metaClip = Open("x.zolt", "type=MetaClip");
    EXPECT_FALSE(dynamic_cast<OmekMetaClip*>(metaClip.get())->mAssumeComplete);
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

    OmekFFMedia::sDisableAutoopenFallback = false;
    auto clip = Open("x.mov", nullptr);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kFFMedia);

    // A video-only file of another codec stays with the QuickTime reader.
    Script()[kFFMedia].subformat = "MPEG-2 video";
    EXPECT_EQ(Open("x.mov", nullptr), nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_iofactory: OmekIo::AutoOpen - Not OmekFFMedia \"MPEG4 AVC/H.264 (h264)\""));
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
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kGfl);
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
    // The modules of the media library bring the ranks of DPX, CINEON, WAVE,
    // TGA, TIFF, exr, ARRIRAW, GXF and LXF; the readers not written yet get
    // the ranks their modules will bring (omek/io/OmekFormatRegistry.h).
    const OmekFormatModule r1 = Probing(1), r4 = Probing(4), r6 = Probing(6), r7 = Probing(7), r10 = Probing(10),
                           r11 = Probing(11), r13 = Probing(13), r16 = Probing(16);
    ScopedFormat formats[] = {
        {"bmp", Create<Reader<OmekIo, kBmp>>, nullptr, &r1},
        {"dpx", Create<Reader<OmekIo, kDpx>>},
        {"cineon", Create<Reader<OmekIo, kCineon>>},
        {"aiff", Create<Reader<OmekIo, kAiff>>, nullptr, &r4},
        {"wave", Create<Reader<OmekIo, kWave>>},
        {"jp2", Create<Reader<OmekIo, kJp2>>, nullptr, &r6},
        {"jpc", Create<Reader<OmekIo, kJpc>>, nullptr, &r7},
        {"tga", Create<Reader<OmekIo, kTga>>},
        {"tiff", Create<Reader<OmekIo, kTiff>>},
        {"sgi", Create<Reader<OmekIo, kSgi>>, nullptr, &r10},
        {"jpeg", Create<Reader<OmekIo, kJpeg>>, nullptr, &r11},
        {"exr", Create<Reader<OmekIo, kExr>>},
        {"phantomcine", Create<Reader<OmekIo, kCine>>, nullptr, &r13},
        {"arriraw", Create<Reader<OmekIo, kArri>>},
        {"MEDIASTREAM", Create<Reader<OmekIo, kMediastream>>, nullptr, &r16},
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

namespace {

constexpr char kDcMxf[] = "MXF";
using DigitalCinemaMxf = Reader<OmekIo, kDcMxf>;

}  // namespace

TEST_F(FactoryTest, DigitalCinemaMxfGoesThroughTheMxfReadersOrTheAudioRetry)
{
    ScopedFormat mxf("mxf", Create<DigitalCinemaMxf>);
    ScopedFormat freeMxf("freemxf", Create<FreeMxf>);
    ScopedFormat smdk("smdk", Create<Smdk>);
    std::unique_ptr<OmekIo> probe(OmekIo::New("mxf"));
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(probe->IsDigitalCinemaMxf());

    // Without audio tracks: the MXF readers, the own reader first.
    Script()[kFreeMxf].opens = true;
    auto clip = Open("x.mxf", "type=mxf,force_type=1");
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kFreeMxf);
    EXPECT_EQ(AttemptKeys(), (std::vector<std::string>{kDcMxf, kFreeMxf}));

    // With audio tracks and video: the audio retry through the file's own
    // type, then through the own MXF reader.
    Attempts().clear();
    Script()[kFreeMxf] = Behaviour();
    Script()[kFreeMxf].opensAsAudio = true;
    Behaviour& dc = Script()[kDcMxf];
    dc.hasAudio = true;
    dc.audioTracks = 2;
    clip = Open("x.mxf", "type=mxf,force_type=1");
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kFreeMxf);
    EXPECT_EQ(AttemptKeys(), (std::vector<std::string>{kDcMxf, kDcMxf, kFreeMxf}));
    EXPECT_EQ(Attempts()[2].options, "audio=1,type=mxf,force_type=1");
}

// The Sony reader, the last fallback, hands out no clip without the
// pictures the file holds: not its clip of the sound alone in place of a
// picture clip (it once opened an AS-02 version file, whose pictures lie in
// other files, as silent sound), unless the caller asked for the sound;
// and it is not asked for an AS-02 version file at all, whose bundle
// reader's reason stands.
TEST_F(FactoryTest, TheSonyReaderHandsOutNoClipWithoutThePicturesTheFileHolds)
{
    ScopedFormat freeMxf("freemxf", Create<FreeMxf>);
    ScopedFormat smdk("smdk", Create<Smdk>);
    Script()[kFreeMxf].hasAudio = true;
    Script()[kFreeMxf].audioTracks = 2;
    Script()[kFreeMxf].holdsPictures = true;
    Script()[kSmdk].hasAudio = true;
    Script()[kSmdk].audioTracks = 1;
    Script()[kSmdk].opensAsAudio = true;
    EXPECT_EQ(Open("x.mxf", "type=freemxf", OpenAssumeComplete), nullptr);
    EXPECT_TRUE(log.HasPart("the smdk reader reads no pictures of the file: no clip of its sound alone"));
    EXPECT_EQ(errors.mEntries.front().typeKey, std::string(kFreeMxf));

    // The sound asked for: the Sony reader's clip of it is the one wanted.
    auto clip = Open("x.mxf", "audio=1,type=freemxf", OpenAssumeComplete);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kSmdk);

    // A file without pictures: its sound alone, as before.
    Script()[kFreeMxf].holdsPictures = false;
    clip = Open("x.mxf", "type=freemxf", OpenAssumeComplete);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), kSmdk);

    // An AS-02 version file, reached through the digital-cinema reader
    // (the file's type by its name), whose bundle the bundle reader refuses.
    ScopedFormat mxf("mxf", Create<DigitalCinemaMxf>);
    Attempts().clear();
    Script()[kFreeMxf].mxfFileType = OmekFreeMxf::MxfFileTypeAs02Version;
    EXPECT_EQ(Open("x.mxf", "type=mxf,force_type=1", OpenAssumeComplete), nullptr);
    EXPECT_EQ(AttemptKeys(), (std::vector<std::string>{kDcMxf, kFreeMxf}));
    EXPECT_TRUE(log.HasPart("an AS-02 version file holds no essence: the smdk reader is not tried"));
}

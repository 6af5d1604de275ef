// The OP1a writer flavour end to end, and the end of writing: files are
// prepared from the first edit unit, written by the write thread, finished
// by FinalizeMxflibObjects (footer, header rewrite, body partition packs)
// and read back by our reader model and by ffprobe and ffmpeg.
#include "Op1aFixture.h"

#include "libqemmxf/MxfFileOp1a.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace mxflib;
using namespace QemMxf;
using mxftest::Feed;
using mxftest::IsPartition;
using mxftest::Klv;
using mxftest::Output;
using mxftest::ReadKlvs;

namespace {

const UInt8 kSystemLabel[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                0x0D, 0x01, 0x03, 0x01, 0x02, 0x05, 0x01, 0x01};

// The writer's view of its own streams.
class Op1aWriter : public MxfFileOp1a {
public:
    using MxfFile::mParameterSet;
    MxfPartition* Header() const { return mpHeaderPartition.get(); }
};

const std::vector<std::vector<UInt8>>& Frames()
{
    static const std::vector<std::vector<UInt8>> frames = mxftest::EncodeMpeg2Frames(25);
    return frames;
}

Feed MakeFeed(bool picture, int sound, bool anc, int units)
{
    Feed feed;
    if (picture)
        feed.frames = Frames();
    feed.soundTracks = sound;
    feed.anc = anc;
    feed.units = units;
    return feed;
}

std::string Probe(const std::string& path, const std::string& entries)
{
    return Output("ffprobe -v error -show_entries " + entries + " -of compact '" + path + "' 2>&1");
}

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at)
        ++n;
    return n;
}

std::vector<Klv> Partitions(const std::vector<Klv>& klvs)
{
    std::vector<Klv> out;
    for (const Klv& k : klvs)
        if (IsPartitionKey(k.key))
            out.push_back(k);
    return out;
}

UInt64 PackValue(const std::vector<UInt8>& file, const Klv& pack, int offset)
{
    const UInt8* p = file.data() + pack.offset + 20 + offset;
    UInt64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

// FooterPartition of a pack (after version, KAG, ThisPartition,
// PreviousPartition).
UInt64 FooterOf(const std::vector<UInt8>& file, const Klv& pack)
{
    return PackValue(file, pack, 2 + 2 + 4 + 8 + 8);
}

UInt64 HeaderByteCountOf(const std::vector<UInt8>& file, const Klv& pack)
{
    return PackValue(file, pack, 2 + 2 + 4 + 8 + 8 + 8);
}

} // namespace

class MxfOp1a : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadFreeMxfDictionary()); }
    qemtest::TempDir dir;
};

TEST_F(MxfOp1a, SoundAloneIsClipWrappedAt48kHzWithACbrIndexInTheHeader)
{
    const std::string path = dir.File("sound.mxf");
    Op1aWriter writer;
    const Feed feed = MakeFeed(false, 1, false, 25);
    ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed));
    ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
    EXPECT_EQ(writer.GetWrapping(), 2);
    EXPECT_EQ(writer.GetParameterSet().mSoundEditRate, Rational(48000, 1));
    EXPECT_FALSE(writer.GetForceBer4());
    ASSERT_TRUE(writer.GetParameterSet().mOperationalPattern);
    EXPECT_EQ(writer.GetParameterSet().mOperationalPattern->GetValue()[14], 0x01);
    ASSERT_TRUE(writer.GetBodyStream());
    EXPECT_EQ(writer.GetBodyStream()->GetIndexType(), UInt32(BodyStream::StreamIndexCBRHeader));
    ASSERT_TRUE(writer.FinalizeMxflibObjects());

    const std::string probe = Probe(path, "stream=codec_type,codec_name,sample_rate,duration");
    EXPECT_NE(probe.find("codec_name=pcm_s24le|codec_type=audio|sample_rate=48000|duration=1.000000"),
              std::string::npos)
        << probe;

    // A clip-wrapped stream carries one clip element: a second sound track
    // would be lost, so the file is refused.
    Op1aWriter two;
    const Feed feedTwo = MakeFeed(false, 2, false, 2);
    ASSERT_TRUE(mxftest::SetUpWriter(two, dir.File("two-sounds.mxf"), feedTwo));
    QemLog::Capture capture;
    EXPECT_FALSE(mxftest::FeedWriter(two, feedTwo));
    EXPECT_TRUE(capture.Has("Clip wrapping writes one essence track only"));
    EXPECT_FALSE(two.FinalizeMxflibObjects());
}

TEST_F(MxfOp1a, PictureAndSoundAreFrameWrappedWithTheIndexOfTheirKind)
{
    const struct {
        UInt32 cbrPicture;
        UInt32 indexType;
    } cases[] = {{0, BodyStream::StreamIndexSprinkled},
                 {0, BodyStream::StreamIndexCBRHeader | BodyStream::StreamIndexCBRFooter}};
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string path = dir.File("picture" + std::to_string(i) + ".mxf");
        Op1aWriter writer;
        Feed feed = MakeFeed(true, 2, false, 25);
        UInt32 cbr = cases[i].cbrPicture;
        if (i == 1) {
            // Constant-size frames: every frame padded to the largest.
            std::size_t largest = 0;
            for (const auto& f : feed.frames)
                largest = std::max(largest, f.size());
            for (auto& f : feed.frames)
                f.resize(largest, 0);
            cbr = static_cast<UInt32>(largest);
        }
        ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed, cbr));
        writer.SetPartitionDuration(0.4);
        ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
        EXPECT_EQ(writer.GetWrapping(), 1);
        EXPECT_EQ(writer.GetParameterSet().mSoundEditRate, Rational(25, 1));
        EXPECT_TRUE(writer.GetForceBer4());
        EXPECT_EQ(writer.GetParameterSet().mOperationalPattern->GetValue()[14], 0x09);
        EXPECT_EQ(writer.GetParameterSet().mPartitionInterval, 10);
        EXPECT_EQ(writer.GetBodyStream()->GetIndexType(), cases[i].indexType) << i;
        ASSERT_TRUE(writer.FinalizeMxflibObjects());

        const std::string probe =
            Probe(path, "stream=codec_type,codec_name,width,height,r_frame_rate,duration:format_tags=operational_pattern_ul");
        EXPECT_NE(probe.find("codec_name=mpeg2video|codec_type=video|width=352|height=288|r_frame_rate=25/1"),
                  std::string::npos)
            << probe;
        EXPECT_EQ(Count(probe, "codec_type=audio"), 2) << probe;
        // ffmpeg decodes every frame.
        const std::string frames = Output("ffprobe -v error -count_frames -select_streams v -show_entries "
                                          "stream=nb_read_frames -of csv=p=0 '" + path + "' 2>&1");
        EXPECT_EQ(frames.substr(0, 2), "25") << frames;
        const std::string info = Output("mediainfo --Inform='General;%Format_Profile%' '" + path + "' 2>&1");
        EXPECT_NE(info.find("OP-1a"), std::string::npos) << info;
    }
}

TEST_F(MxfOp1a, ASecondVideoTrackIsRefusedAndTheEmptyFileIsClosed)
{
    const std::string path = dir.File("two.mxf");
    Op1aWriter writer;
    writer.SetFrameRate(25.0);
    writer.SetEssenceTypes(new mxftest::Op1aEssenceType(mxftest::TestEssenceType::Picture, 2), nullptr, nullptr,
                           nullptr);
    ASSERT_TRUE(writer.PrepareInputStreamManager());
    ASSERT_TRUE(writer.Create(path));
    QemLog::Capture capture;
    const std::vector<UInt8> frame(100, 1);
    ASSERT_EQ(writer.Write(mxftest::UnitData(frame), EditUnitVideo), 0);
    EXPECT_FALSE(writer.StopWriteThread());
    EXPECT_TRUE(capture.Has("Only one video track is supported"));
    // Never dirty: the (empty) file is closed, the result is false.
    EXPECT_FALSE(writer.FinalizeMxflibObjects());
    EXPECT_TRUE(capture.Has("!mIsDirty || !mpBodyWriter"));
    EXPECT_EQ(mxftest::FileBytes(path).size(), 0u);
}

TEST_F(MxfOp1a, PartitionStatusesOfTheMxfVersionAndUpdatedBodyPacks)
{
    const struct {
        Int32 version;
        bool updateBody;
    } cases[] = {{2009, false}, {2004, false}, {2009, true}};
    for (const auto& c : cases) {
        const std::string path = dir.File("v" + std::to_string(c.version) + (c.updateBody ? "u" : "") + ".mxf");
        Op1aWriter writer;
        const Feed feed = MakeFeed(true, 1, false, 25);
        ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed));
        writer.ParameterSet().mMxfVersion = c.version;
        writer.ParameterSet().mUpdateBodyPartitions = c.updateBody;
        writer.SetPartitionDuration(0.4);
        ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
        ASSERT_TRUE(writer.GetBasePartition());
        const Int32 first = c.version == 2004 ? 3 : 1; // closed or open incomplete
        EXPECT_EQ(writer.GetBasePartition()->GetStatus(), first);
        EXPECT_EQ(writer.Header()->GetStatus(), first);
        EXPECT_EQ(mxftest::FileBytes(path).at(14), c.version == 2004 ? 0x02 : 0x01);
        ASSERT_TRUE(writer.FinalizeMxflibObjects());

        const std::vector<UInt8> file = mxftest::FileBytes(path);
        const std::vector<Klv> packs = Partitions(ReadKlvs(path));
        ASSERT_EQ(packs.size(), 5u); // header, three body partitions, footer
        EXPECT_TRUE(IsPartition(packs[0].key, 0x02));
        EXPECT_EQ(packs[0].key.GetValue()[14], 0x04) << c.version; // rewritten closed complete
        const UInt64 footerAt = static_cast<UInt64>(packs.back().offset);
        EXPECT_EQ(FooterOf(file, packs[0]), footerAt);
        for (std::size_t i = 1; i + 1 < packs.size(); ++i) {
            EXPECT_TRUE(IsPartition(packs[i].key, 0x03));
            EXPECT_EQ(packs[i].key.GetValue()[14], 0x04) << c.version << " " << i;
            EXPECT_EQ(FooterOf(file, packs[i]), c.updateBody ? footerAt : 0u);
        }
        EXPECT_TRUE(IsPartition(packs.back().key, 0x04));
        const std::string probe = Probe(path, "stream=codec_name,duration");
        EXPECT_NE(probe.find("codec_name=mpeg2video|duration=1.000000"), std::string::npos) << probe;
    }
}

TEST_F(MxfOp1a, SystemItemAncPictureAndSoundStandInEachContentPackageInThatOrder)
{
    const std::string path = dir.File("system.mxf");
    Op1aWriter writer;
    Feed feed = MakeFeed(true, 2, true, 25);
    for (int i = 0; i < 25; ++i)
        feed.timecodes.push_back(mxftest::Bcd25(900000 + i));
    ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed));
    writer.ParameterSet().mWriteSystemItem = true;
    writer.ParameterSet().mSystemItemLabel.reset(new UL(kSystemLabel));
    writer.ParameterSet().mOnTheFlyCreation = true;
    writer.mMakeUmid = true;
    ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
    ASSERT_TRUE(writer.GetSystemSource());

    MxfMetadata* metadata = writer.Header()->GetMetadata();
    std::vector<Int32> indices;
    for (MxfFpTrack* t : metadata->GetFilePackage(0)->GetTracks<MxfFpTrack>())
        indices.push_back(t->GetStreamIndex());
    EXPECT_EQ(indices, (std::vector<Int32>{0, 1, 2, 3}));
    const UMIDPtr& umid = metadata->GetMaterialPackage()->GetUmid();
    ASSERT_TRUE(umid);
    EXPECT_EQ(umid->GetValue()[11], 0x2F); // live stream
    ASSERT_TRUE(writer.FinalizeMxflibObjects());

    const std::vector<Klv> klvs = ReadKlvs(path);
    const std::vector<UInt8> file = mxftest::FileBytes(path);
    // Growing-file mode: the header keeps its first pack, the footer is there.
    const std::vector<Klv> packs = Partitions(klvs);
    EXPECT_EQ(packs.front().key.GetValue()[14], 0x01);
    EXPECT_TRUE(IsPartition(packs.back().key, 0x04));
    int packages = 0;
    for (std::size_t i = 0; i + 5 < klvs.size(); ++i) {
        const UInt8* key = klvs[i].key.GetValue();
        if (!(key[4] == 0x02 && key[5] == 0x05 && key[12] == 0x04))
            continue;
        EXPECT_EQ(klvs[i].length, 57);
        EXPECT_EQ(klvs[i + 1].key.GetValue()[5], 0x43); // package metadata set
        EXPECT_EQ(klvs[i + 1].length, 35);
        EXPECT_EQ(std::memcmp(file.data() + klvs[i + 1].offset + 20 + 3, umid->GetValue(), 32), 0);
        EXPECT_TRUE(mxftest::IsElement(klvs[i + 2].key, 0x17));
        EXPECT_TRUE(mxftest::IsElement(klvs[i + 3].key, 0x15));
        EXPECT_TRUE(mxftest::IsElement(klvs[i + 4].key, 0x16));
        EXPECT_TRUE(mxftest::IsElement(klvs[i + 5].key, 0x16));
        const UInt8* pack = file.data() + klvs[i].offset + 20;
        EXPECT_EQ(pack[0], 0x5E); // label, user stamp, picture, sound, data
        EXPECT_EQ(pack[1], 0x04); // 25 fps
        EXPECT_EQ((pack[5] << 8) | pack[6], packages);
        EXPECT_EQ(std::memcmp(pack + 7, kSystemLabel, 16), 0);
        UInt32 tc;
        std::memcpy(&tc, pack + 41, 4);
        EXPECT_EQ(tc, mxftest::Bcd25(900000 + packages));
        ++packages;
    }
    EXPECT_EQ(packages, 25);
    const std::string probe = Probe(path, "stream=codec_type,codec_name");
    EXPECT_NE(probe.find("codec_name=mpeg2video|codec_type=video"), std::string::npos) << probe;
    EXPECT_EQ(Count(probe, "codec_type=audio"), 2) << probe;
}

TEST_F(MxfOp1a, PartitionIntervalFollowsTheDuration)
{
    for (double duration : {10.0, 0.0}) {
        Op1aWriter writer;
        const Feed feed = MakeFeed(true, 0, false, 1);
        ASSERT_TRUE(mxftest::SetUpWriter(writer, dir.File("interval.mxf"), feed));
        writer.SetPartitionDuration(duration);
        ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
        EXPECT_EQ(writer.GetParameterSet().mPartitionInterval, duration > 0 ? 250 : 0);
        ASSERT_TRUE(writer.FinalizeMxflibObjects());
    }
}

TEST(MxfOp1aMaterialType, CombinesTheTypesOfTheFilePackages)
{
    const struct {
        UInt8 a, b, result;
    } cases[] = {{8, 9, 9}, {6, 8, 13}, {12, 12, 12}, {5, 5, 6}, {15, 8, 15}, {8, 15, 15}, {13, 9, 13}};
    for (const auto& c : cases)
        EXPECT_EQ(MxfFileOp1a::CombineMaterialTypes(c.a, c.b), c.result) << int(c.a) << " " << int(c.b);
}

TEST_F(MxfOp1a, TimecodeBreaksGoIntoTheFooterAndLeaveTheHeaderOpen)
{
    for (bool jump : {true, false}) {
        const std::string path = dir.File(jump ? "breaks.mxf" : "nobreaks.mxf");
        Op1aWriter writer;
        Feed feed = MakeFeed(true, 1, false, 10);
        for (int i = 0; i < 10; ++i)
            feed.timecodes.push_back(mxftest::Bcd25(900000 + i + (jump && i >= 5 ? 245 : 0)));
        ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed));
        writer.SetTcGapTracking(true);
        writer.SetMaxTcGaps(10);
        writer.ParameterSet().mStartTimecode = 900000;
        ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
        ASSERT_EQ(writer.GetTimecodeComponents()->GetCount(), jump ? 2 : 1);
        ASSERT_TRUE(writer.FinalizeMxflibObjects());

        const std::vector<Klv> packs = Partitions(ReadKlvs(path));
        EXPECT_EQ(packs.front().key.GetValue()[14], jump ? 0x01 : 0x04);
        // The footer's metadata carries one timecode component per run.
        Op1aWriter reader;
        ASSERT_TRUE(reader.ReadMetadata(path));
        MxfTimecodeTrack* track =
            dynamic_cast<MxfTimecodeTrack*>(reader.Header()->GetMetadata()->GetFilePackage(0)->GetTrack(0));
        ASSERT_TRUE(track);
        ASSERT_EQ(track->GetComponentCount(), jump ? 2u : 1u);
        auto* second = dynamic_cast<MxfTimecodeComponent*>(track->GetComponent(track->GetComponentCount() - 1));
        ASSERT_TRUE(second);
        EXPECT_EQ(second->GetStartPosition(), jump ? 900250 : 900000);
        const std::string probe = Probe(path, "stream=codec_name,duration");
        EXPECT_NE(probe.find("codec_name=mpeg2video|duration=0.400000"), std::string::npos) << probe;
    }
}

TEST_F(MxfOp1a, AFooterFromTheHeaderTemplateTakesTheHeaderPaddingOnRequest)
{
    for (bool samePadding : {true, false}) {
        const std::string path = dir.File(samePadding ? "padded.mxf" : "plain.mxf");
        Op1aWriter writer;
        const Feed feed = MakeFeed(false, 1, false, 5);
        ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed));
        writer.SetHeaderPadding(8192);
        writer.SetFooterUsesHeaderPadding(samePadding);
        ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
        ASSERT_TRUE(writer.FinalizeMxflibObjects());
        const std::vector<UInt8> file = mxftest::FileBytes(path);
        const std::vector<Klv> packs = Partitions(ReadKlvs(path));
        ASSERT_GE(packs.size(), 2u);
        const UInt64 header = HeaderByteCountOf(file, packs.front());
        const UInt64 footer = HeaderByteCountOf(file, packs.back());
        EXPECT_GT(header, 8192u);
        if (samePadding)
            EXPECT_EQ(footer, header);
        else
            EXPECT_LT(footer, 8192u);
    }
}

TEST_F(MxfOp1a, AHeaderThatNoLongerFitsIsNotWrittenOverTheEssence)
{
    const std::string path = dir.File("big.mxf");
    Op1aWriter writer;
    const Feed feed = MakeFeed(true, 1, false, 25);
    ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed));
    ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
    // Metadata that grew past the header's fill since it was first written.
    ASSERT_TRUE(writer.Header()->AddNrtMetadataObject(std::string(20000, 'x')));
    QemLog::Capture capture;
    EXPECT_FALSE(writer.FinalizeMxflibObjects());
    EXPECT_TRUE(capture.Has("UpdateHeaderPartition() failed"));
    const std::string frames = Output("ffprobe -v error -count_frames -select_streams v -show_entries "
                                      "stream=nb_read_frames -of csv=p=0 '" + path + "' 2>&1");
    EXPECT_EQ(frames.substr(0, 2), "25") << frames;
}

TEST_F(MxfOp1a, ReadMetadataOfAMissingFileKeepsTheModel)
{
    Op1aWriter writer;
    QemLog::Capture capture;
    EXPECT_FALSE(writer.ReadMetadata(dir.File("missing.mxf")));
    EXPECT_TRUE(capture.Has("mpMxflibFile->Open() failed"));
    EXPECT_EQ(writer.Header(), nullptr);
}

TEST_F(MxfOp1a, AFileCutOffMidWriteStillOpensInFfprobe)
{
    const std::string path = dir.File("cut.mxf");
    Op1aWriter writer;
    const Feed feed = MakeFeed(true, 2, false, 25);
    ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed));
    writer.SetPartitionDuration(0.4);
    ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
    // As the recording stands before its end: header and body, no footer.
    const std::vector<UInt8> bytes = mxftest::FileBytes(path);
    const std::string cut = dir.File("cut-copy.mxf");
    {
        FILE* f = std::fopen(cut.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size() * 2 / 3, f);
        std::fclose(f);
    }
    ASSERT_TRUE(writer.FinalizeMxflibObjects());
    const std::string probe = Probe(cut, "stream=codec_type,codec_name,width");
    EXPECT_NE(probe.find("codec_name=mpeg2video|codec_type=video|width=352"), std::string::npos) << probe;
}

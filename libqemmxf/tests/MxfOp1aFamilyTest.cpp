// The OP1a flavour family: what each flavour changes of the OP1a file
// (partition intervals, index types, footers, fill keys, the random index
// pack, non-real-time metadata, package UMIDs and sound descriptors), with
// files that ffprobe reads.
#include "Op1aFixture.h"

#include "libqemmxf/MxfFileOp1aFamily.h"
#include "libqemmxf/MxfReader.h"
#include "platform/mxflib/Klv.h"
#include "platform/mxflib/ULMap.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace mxflib;
using namespace QemMxf;
using mxftest::Feed;
using mxftest::Klv;
using mxftest::ReadKlvs;

namespace {

Feed PictureFeed(int units, int sound = 0)
{
    Feed feed;
    feed.frames = mxftest::EncodeMpeg2Frames(units < 25 ? units : 25);
    feed.soundTracks = sound;
    feed.units = units;
    return feed;
}

// Frames padded to one size, for the CBR flavours.
Feed CbrFeed(int units, UInt32& bytes)
{
    Feed feed = PictureFeed(units);
    std::size_t largest = 0;
    for (const auto& f : feed.frames)
        largest = std::max(largest, f.size());
    for (auto& f : feed.frames)
        f.resize(largest, 0);
    bytes = static_cast<UInt32>(largest);
    return feed;
}

bool Contains(const std::vector<UInt8>& bytes, const std::string& text, std::size_t from = 0, std::size_t to = 0)
{
    auto end = to ? bytes.begin() + static_cast<std::ptrdiff_t>(to) : bytes.end();
    return std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), end, text.begin(), text.end()) != end;
}

// The values of a local-set tag in every index table segment.
std::vector<int> SegmentByte(const std::vector<UInt8>& file, const std::vector<Klv>& klvs, UInt16 wanted)
{
    std::vector<int> out;
    for (const Klv& k : klvs) {
        if (!mxftest::IsIndexSegment(k.key))
            continue;
        const UInt8* p = file.data() + k.offset + 20;
        const UInt8* end = p + k.length;
        while (p + 4 <= end) {
            const UInt16 tag = static_cast<UInt16>((p[0] << 8) | p[1]);
            const UInt16 length = static_cast<UInt16>((p[2] << 8) | p[3]);
            if (tag == wanted)
                out.push_back(p[4]);
            p += 4 + length;
        }
    }
    return out;
}

std::string Probe(const std::string& path)
{
    return mxftest::Output("ffprobe -v error -show_entries stream=codec_type,codec_name,duration -of compact '" +
                           path + "' 2>&1");
}

} // namespace

class MxfFamily : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadFreeMxfDictionary()); }
    qemtest::TempDir dir;
};

TEST_F(MxfFamily, XdcamHdPartitionsFollowTheFrameRate)
{
    const struct {
        double rate;
        Int32 interval; // 0: refused
    } cases[] = {{29.97, 300}, {23.976, 240}, {25.0, 240}, {50.0, 480}, {59.94, 600}, {48.0, 0}};
    for (const auto& c : cases) {
        MxfFileOp1aXdcamhd writer;
        const Feed feed = PictureFeed(2);
        ASSERT_TRUE(mxftest::SetUpWriter(writer, dir.File("hd.mxf"), feed, 0, c.rate));
        QemLog::Capture capture;
        EXPECT_EQ(mxftest::FeedWriter(writer, feed), c.interval != 0) << c.rate;
        if (c.interval) {
            EXPECT_EQ(writer.GetParameterSet().mPartitionInterval, c.interval) << c.rate;
            EXPECT_EQ(writer.GetParameterSet().mBodySID, 2u);
            EXPECT_EQ(writer.GetParameterSet().mIndexSID, 1u);
            EXPECT_TRUE(dynamic_cast<TimecodeComponentsSonyStyle*>(writer.GetTimecodeComponents()));
            EXPECT_TRUE(writer.FinalizeMxflibObjects());
        } else {
            EXPECT_TRUE(capture.Has("Unsupported frame rate."));
            EXPECT_FALSE(writer.FinalizeMxflibObjects());
        }
    }
}

TEST_F(MxfFamily, XdcamHdCarriesTheClipXmlInTheHeaderAndARepeatedIndex)
{
    const std::string path = dir.File("xdcamhd.mxf");
    MxfFileOp1aXdcamhd writer;
    writer.mRepeatedIndex = true;
    const Feed feed = PictureFeed(25, 2);
    ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed));
    ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
    EXPECT_EQ(writer.GetBodyStream()->GetIndexType(), UInt32(StreamIndexRepeated));
    ASSERT_TRUE(writer.SetNrtMetadata("<NonRealTimeMeta>xdcam</NonRealTimeMeta>"));
    ASSERT_TRUE(writer.FinalizeMxflibObjects());
    const std::vector<UInt8> file = mxftest::FileBytes(path);
    const std::vector<Klv> klvs = ReadKlvs(path);
    std::size_t firstEssence = 0;
    for (const Klv& k : klvs)
        if (mxftest::IsElement(k.key, 0x15) && !firstEssence)
            firstEssence = static_cast<std::size_t>(k.offset);
    EXPECT_TRUE(Contains(file, "xdcam</NonRealTimeMeta>", 0, firstEssence));
    const std::string probe = Probe(path);
    EXPECT_NE(probe.find("codec_name=mpeg2video|codec_type=video|duration=1.000000"), std::string::npos) << probe;
    const std::string info = mxftest::Output("mediainfo --Inform='General;%Format_Profile%' '" + path + "' 2>&1");
    EXPECT_NE(info.find("OP-1a"), std::string::npos) << info;
}

TEST_F(MxfFamily, ImxLegacyFilesHaveNoRipAndTheirOwnFillKey)
{
    for (bool legacy : {true, false}) {
        const std::string path = dir.File(legacy ? "imx-legacy.mxf" : "imx.mxf");
        MxfFileOp1aXdcamimx writer;
        writer.SetLegacyMode(legacy);
        UInt32 bytes = 0;
        const Feed feed = CbrFeed(10, bytes);
        ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed, bytes));
        ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
        EXPECT_EQ(writer.GetParameterSet().mMxfVersion, legacy ? 2004 : 2009);
        EXPECT_EQ(writer.GetParameterSet().mPartitionInterval, 0);
        EXPECT_EQ(writer.GetBodyStream()->GetIndexType(), UInt32(BodyStream::StreamIndexCBRHeader));
        EXPECT_EQ(mxftest::FileBytes(path).at(14), legacy ? 0x02 : 0x01); // closed / open incomplete
        ASSERT_TRUE(writer.FinalizeMxflibObjects());
        const std::vector<Klv> klvs = ReadKlvs(path);
        ASSERT_FALSE(klvs.empty());
        EXPECT_EQ(klvs.back().key == RandomIndexPackKey, !legacy);
        int fills = 0;
        for (const Klv& k : klvs)
            if (IsKLVFill(k.key)) {
                EXPECT_EQ(k.key.GetValue()[7], 0x01);
                ++fills;
            }
        EXPECT_GT(fills, 0);
        const std::string probe = Probe(path);
        EXPECT_NE(probe.find("codec_name=mpeg2video"), std::string::npos) << probe;
    }
    // A generic OP1a file written afterwards keeps the current fill key.
    const std::string path = dir.File("after.mxf");
    MxfFileOp1a writer;
    writer.SetKagSize(512);
    const Feed feed = PictureFeed(3);
    ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed));
    ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
    ASSERT_TRUE(writer.FinalizeMxflibObjects());
    int fills = 0;
    for (const Klv& k : ReadKlvs(path))
        if (IsKLVFill(k.key)) {
            EXPECT_EQ(k.key.GetValue()[7], 0x02);
            ++fills;
        }
    EXPECT_GT(fills, 0);
}

TEST_F(MxfFamily, XavcCarriesTheClipXmlInADmTrackOrInTheHeader)
{
    for (bool asHeaderObject : {false, true}) {
        const std::string path = dir.File(asHeaderObject ? "xavc-header.mxf" : "xavc.mxf");
        MxfFileOp1aXavc writer;
        writer.mNrtAsHeaderObject = asHeaderObject;
        const Feed feed = PictureFeed(5);
        ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed));
        ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
        EXPECT_FALSE(writer.GetBasePartition());
        EXPECT_EQ(writer.GetBodyStream()->GetIndexType(), UInt32(BodyStream::StreamIndexNone));
        ASSERT_TRUE(writer.SetNrtMetadata("<NonRealTimeMeta>xavc</NonRealTimeMeta>"));
        ASSERT_TRUE(writer.FinalizeMxflibObjects());
        // The text stands in the header, ahead of the essence.
        const std::vector<UInt8> file = mxftest::FileBytes(path);
        std::size_t firstEssence = 0;
        for (const Klv& k : ReadKlvs(path))
            if (mxftest::IsElement(k.key, 0x15) && !firstEssence)
                firstEssence = static_cast<std::size_t>(k.offset);
        EXPECT_TRUE(Contains(file, "xavc</NonRealTimeMeta>", 0, firstEssence));

        MxfFileOp1a reader;
        ASSERT_TRUE(reader.ReadMetadata(path));
        MxfMaterialPackage* package = reader.GetHeaderPartition()->GetMetadata()->GetMaterialPackage();
        const std::vector<MxfDmStaticTrack*> tracks = package->GetTracks<MxfDmStaticTrack>();
        ASSERT_EQ(tracks.size(), asHeaderObject ? 0u : 1u);
        if (!asHeaderObject) {
            EXPECT_EQ(tracks[0]->GetName(), "NRT metadata track");
            MxfFramework* framework = tracks[0]->GetComponent<MxfDmSegment>(0)->GetFramework();
            ASSERT_TRUE(framework);
            EXPECT_EQ(framework->GetSetKey(), *MDOType::Find("TextBasedDmFramework")->GetTypeUL());
        }
    }
}

TEST_F(MxfFamily, HdfIndexTablesAndTheirSegmentFlags)
{
    {
        MxfFileOp1aHdf1 writer;
        Feed feed;
        feed.soundTracks = 1;
        feed.units = 2;
        ASSERT_TRUE(mxftest::SetUpWriter(writer, dir.File("hdf1-sound.mxf"), feed));
        QemLog::Capture capture;
        EXPECT_FALSE(mxftest::FeedWriter(writer, feed));
        EXPECT_TRUE(capture.Has("!mpEssenceTypeVideo"));
        writer.FinalizeMxflibObjects();
    }
    const struct {
        bool hdf1;
        UInt32 indexType;
        int flag;
    } cases[] = {{true, StreamIndexRepeated, 0}, {false, BodyStream::StreamIndexCBRHeader, 1}};
    for (const auto& c : cases) {
        const std::string path = dir.File(c.hdf1 ? "hdf1.mxf" : "hdf2.mxf");
        std::unique_ptr<MxfFileOp1a> writer(c.hdf1 ? static_cast<MxfFileOp1a*>(new MxfFileOp1aHdf1())
                                                   : new MxfFileOp1aHdf2());
        UInt32 bytes = 0;
        const Feed feed = CbrFeed(25, bytes);
        ASSERT_TRUE(mxftest::SetUpWriter(*writer, path, feed, bytes));
        writer->SetPartitionDuration(0.4);
        ASSERT_TRUE(mxftest::FeedWriter(*writer, feed));
        EXPECT_EQ(writer->GetBodyStream()->GetIndexType(), c.indexType);
        ASSERT_TRUE(writer->FinalizeMxflibObjects());
        const std::vector<UInt8> file = mxftest::FileBytes(path);
        const std::vector<Klv> klvs = ReadKlvs(path);
        for (UInt16 tag : {0x3F11, 0x3F12, 0x3F13}) {
            const std::vector<int> values = SegmentByte(file, klvs, tag);
            ASSERT_FALSE(values.empty()) << tag;
            for (int v : values)
                EXPECT_EQ(v, c.flag) << tag;
        }
        const std::string probe = Probe(path);
        EXPECT_NE(probe.find("codec_name=mpeg2video|codec_type=video|duration=1.000000"), std::string::npos)
            << probe;
    }
}

TEST_F(MxfFamily, AvcProxyIndexesIntoPartitionsOfTheirOwn)
{
    const std::string path = dir.File("proxy.mxf");
    MxfFileOP1aAvcProxy writer;
    writer.SetKagSize(512);
    const Feed feed = PictureFeed(25);
    ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed));
    writer.SetPartitionDuration(0.4);
    ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
    EXPECT_TRUE(writer.GetParameterSet().mIsolatedIndex);
    EXPECT_EQ(writer.GetBodyStream()->GetIndexType(), UInt32(BodyStream::StreamIndexSprinkledIsolated));
    ASSERT_TRUE(writer.FinalizeMxflibObjects());
    const std::string probe = Probe(path);
    EXPECT_NE(probe.find("codec_name=mpeg2video|codec_type=video|duration=1.000000"), std::string::npos) << probe;
}

TEST_F(MxfFamily, As02SoundDescriptorsNameTheReferenceImageEditRate)
{
    for (bool sound : {true, false}) {
        const std::string path = dir.File(sound ? "as02-sound.mxf" : "as02-picture.mxf");
        MxfFileOp1aAs02 writer;
        Feed feed = sound ? Feed() : PictureFeed(5);
        feed.soundTracks = sound ? 1 : 0;
        feed.units = 5;
        ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed));
        ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
        ASSERT_TRUE(writer.FinalizeMxflibObjects());
        MxfFileOp1a reader;
        ASSERT_TRUE(reader.ReadMetadata(path));
        MxfMetadata* metadata = reader.GetHeaderPartition()->GetMetadata();
        MxfFilePackage* file = metadata->GetFilePackage(0);
        ASSERT_TRUE(file && file->GetUmid() && metadata->GetMaterialPackage()->GetUmid());
        // The primary package is the file package.
        const MDObjectPtr preface = metadata->GetMxflibMetadata()->Object;
        MDObjectPtr primary = preface ? preface->Child("PrimaryPackage") : MDObjectPtr();
        ASSERT_TRUE(primary && primary->GetLink());
        EXPECT_EQ(primary->GetLink(), file->GetMxflibPackage()->Object);
        MxfFpTrack* track = file->GetTrack<MxfFpTrack>(0);
        ASSERT_TRUE(track && track->GetDescriptor());
        const std::string rate = track->GetDescriptor()->GetString("ReferenceImageEditRate");
        EXPECT_EQ(rate, sound ? "25/1" : "") << sound;
        const std::string probe = Probe(path);
        EXPECT_NE(probe.find(sound ? "codec_type=audio" : "codec_type=video"), std::string::npos) << probe;
    }
}

TEST_F(MxfFamily, EachFlavourWritesItsOwnersEssenceForFfprobeAndFfmpeg)
{
    const struct {
        const char* name;
        mxftest::TestCodec codec;
        const char* container;
        const char* codecName;
        bool cbr;
    } cases[] = {{"dv", mxftest::TestCodec::Dv, "MXFGCDVCPrimaryFrameWrapped", "dvvideo", true},
                 {"imx", mxftest::TestCodec::D10, "MXFGCD10", "mpeg2video", true},
                 {"xavc", mxftest::TestCodec::H264, "MXFGCAVCByteStream", "h264", false},
                 {"proxy", mxftest::TestCodec::H264, "MXFGCAVCByteStream", "h264", false}};
    for (const auto& c : cases) {
        int width = 0, height = 0;
        Feed feed;
        feed.frames = mxftest::EncodeFrames(c.codec, 10, width, height);
        ASSERT_EQ(feed.frames.size(), 10u) << c.name;
        feed.soundTracks = 2;
        feed.units = 10;
        UInt32 bytes = 0;
        if (c.cbr) {
            for (const auto& f : feed.frames)
                bytes = std::max<UInt32>(bytes, static_cast<UInt32>(f.size()));
            for (auto& f : feed.frames)
                f.resize(bytes, 0);
        }
        std::unique_ptr<MxfFileOp1a> writer;
        if (c.codec == mxftest::TestCodec::Dv)
            writer.reset(new MxfFileOp1aXdcamdv());
        else if (c.codec == mxftest::TestCodec::D10)
            writer.reset(new MxfFileOp1aXdcamimx());
        else if (std::string(c.name) == "xavc")
            writer.reset(new MxfFileOp1aXavc());
        else
            writer.reset(new MxfFileOP1aAvcProxy());
        const std::string path = dir.File(std::string(c.name) + ".mxf");
        auto* picture = new mxftest::Op1aEssenceType(mxftest::TestEssenceType::Picture, 1, bytes);
        picture->mContainer = c.container;
        picture->mWidth = width;
        picture->mHeight = height;
        writer->SetFrameRate(25.0);
        writer->SetEssenceTypes(picture, new mxftest::Op1aEssenceType(mxftest::TestEssenceType::Sound, 2), nullptr,
                                nullptr);
        ASSERT_TRUE(writer->PrepareInputStreamManager() && writer->Create(path));
        ASSERT_TRUE(mxftest::FeedWriter(*writer, feed)) << c.name;
        ASSERT_TRUE(writer->FinalizeMxflibObjects()) << c.name;

        const std::string probe = mxftest::Output(
            "ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,duration -of compact '" +
            path + "' 2>&1");
        const std::string video = std::string("codec_name=") + c.codecName + "|codec_type=video|width=" +
                                  std::to_string(width) + "|height=" + std::to_string(height) +
                                  "|r_frame_rate=25/1|duration=0.400000";
        EXPECT_NE(probe.find(video), std::string::npos) << c.name << "\n" << probe;
        std::size_t sounds = 0;
        for (std::size_t at = 0; (at = probe.find("codec_type=audio", at)) != std::string::npos; ++at)
            ++sounds;
        EXPECT_EQ(sounds, 2u) << c.name << "\n" << probe;
        const std::string frames = mxftest::Output("ffprobe -v error -count_frames -select_streams v -show_entries "
                                                   "stream=nb_read_frames -of csv=p=0 '" + path + "' 2>&1");
        EXPECT_EQ(frames.substr(0, 2), "10") << c.name << " " << frames;
        const std::string info = mxftest::Output("mediainfo --Inform='General;%Format_Profile%' '" + path + "' 2>&1");
        EXPECT_NE(info.find("OP-1a"), std::string::npos) << c.name << " " << info;
    }
}

// Every index table segment has one delta entry per element of the content
// package: following the entry's stream offset, its slice offset and the
// element delta leads to that element's key in every edit unit, the
// picture element of the reordering flavours has position table index -1
// (which the reader finds), and ffmpeg reads the files without complaint.
TEST_F(MxfFamily, IndexSegmentsLocateEveryElementOfTheContentPackage)
{
    static const UInt8 kSystemLabel[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                           0x0D, 0x01, 0x03, 0x01, 0x02, 0x05, 0x01, 0x01};
    enum Flavour { XdcamHd, Hdf1, Hdf2, Op1a };
    const struct {
        Flavour flavour;
        bool systemItem;
        bool anc;
        bool reordered;  // picture element with position table index -1
        bool sliced;     // sound behind variable-size picture: a slice of its own
    } cases[] = {
        {XdcamHd, true, false, true, true},
        {Hdf1, false, false, true, false},
        {Hdf2, true, false, false, false},
        {Op1a, true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flavour));
        const std::string path = dir.File("delta" + std::to_string(static_cast<int>(c.flavour)) + ".mxf");
        std::unique_ptr<MxfFileOp1a> writer;
        switch (c.flavour) {
        case XdcamHd: {
            auto* hd = new MxfFileOp1aXdcamhd();
            hd->mRepeatedIndex = true;
            writer.reset(hd);
            break;
        }
        case Hdf1:
            writer.reset(new MxfFileOp1aHdf1());
            break;
        case Hdf2:
            writer.reset(new MxfFileOp1aHdf2());
            break;
        case Op1a:
            writer.reset(new MxfFileOp1a());
            break;
        }
        UInt32 bytes = 0;
        const bool cbr = c.flavour == Hdf2 || c.flavour == Hdf1;
        Feed feed = cbr ? CbrFeed(25, bytes) : PictureFeed(25);
        feed.soundTracks = c.flavour == Hdf1 ? 0 : 2;
        feed.anc = c.anc;
        ASSERT_TRUE(mxftest::SetUpWriter(*writer, path, feed, c.flavour == Hdf2 ? bytes : 0));
        if (c.systemItem) {
            writer->ParameterSet().mWriteSystemItem = true;
            writer->ParameterSet().mSystemItemLabel.reset(new UL(kSystemLabel));
        }
        writer->SetPartitionDuration(0.4);
        ASSERT_TRUE(mxftest::FeedWriter(*writer, feed));
        ASSERT_TRUE(writer->FinalizeMxflibObjects());

        const std::vector<UInt8> file = mxftest::FileBytes(path);
        const std::vector<Klv> klvs = ReadKlvs(path);
        std::unique_ptr<MxfReader> r(new MxfReader(path));
        ASSERT_TRUE(r->Open(std::string(), true));
        ASSERT_TRUE(r->OpenVideo());
        ASSERT_TRUE(r->UpdateIndexTable(0, true, 0));
        ASSERT_TRUE(r->InitVideoDataHandlers());
        auto keyAt = [&](Position streamOffset) -> const Klv* {
            const Position at = r->mpBodyParser->StreamToFile(r->mBodySID, streamOffset);
            for (const Klv& k : klvs)
                if (k.offset == at)
                    return &k;
            return nullptr;
        };
        // The keys of the first content package, fill left out.
        std::vector<UL> keys;
        const Klv* first = keyAt(0);
        ASSERT_TRUE(first);
        for (auto it = klvs.begin() + (first - klvs.data()); it != klvs.end(); ++it) {
            if (IsKLVFill(it->key))
                continue;
            if (!keys.empty() && it->key == keys.front())
                break;
            keys.push_back(it->key);
        }
        int segments = 0;
        for (const Klv& k : klvs) {
            if (!mxftest::IsIndexSegment(k.key))
                continue;
            IndexSegmentPtr s = ParseIndexSegment(file.data() + k.offset + 20, static_cast<std::size_t>(k.length));
            ASSERT_TRUE(s);
            ++segments;
            ASSERT_EQ(s->DeltaArray.size(), keys.size());
            EXPECT_EQ(s->SliceCount, c.sliced ? 1 : 0);
            int reordered = -1;
            for (std::size_t e = 0; e < keys.size(); ++e)
                if (s->DeltaArray[e].PosTableIndex < 0)
                    reordered = static_cast<int>(e);
            if (c.reordered) {
                ASSERT_GE(reordered, 0);
                EXPECT_TRUE(mxftest::IsElement(keys[static_cast<std::size_t>(reordered)], 0x15));
                EXPECT_EQ(r->mVideoDeltaIndex, reordered);
            } else {
                EXPECT_EQ(reordered, -1);
            }
            const std::size_t units = s->EditUnitByteCount ? 25 : s->Entries.size();
            for (std::size_t u = 0; u < units; ++u) {
                const Position start = s->EditUnitByteCount
                                           ? static_cast<Position>(u) * s->EditUnitByteCount
                                           : static_cast<Position>(s->Entries[u].StreamOffset);
                for (std::size_t e = 0; e < keys.size(); ++e) {
                    const DeltaEntry& d = s->DeltaArray[e];
                    Position at = start + d.ElementDelta;
                    if (d.Slice) {
                        ASSERT_EQ(s->SliceOffsets.size(), s->Entries.size() * s->SliceCount);
                        at += s->SliceOffsets[u * s->SliceCount + d.Slice - 1u];
                    }
                    const Klv* found = keyAt(at);
                    ASSERT_TRUE(found) << "unit " << u << " element " << e;
                    EXPECT_EQ(found->key, keys[e]) << "unit " << u << " element " << e;
                }
            }
        }
        EXPECT_GT(segments, 0);
        const std::string errors = mxftest::Output("ffmpeg -v error -i '" + path + "' -map 0 -f null - 2>&1");
        EXPECT_TRUE(errors.empty()) << errors;
        const std::string probe = Probe(path);
        EXPECT_NE(probe.find("codec_name=mpeg2video|codec_type=video|duration=1.000000"), std::string::npos)
            << probe;
    }
}

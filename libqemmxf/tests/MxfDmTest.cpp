// Descriptive metadata: frameworks kept as text and written into DM sets
// of their class, static and timeline DM tracks with segments and fillers,
// and the AS-11 flavour that carries the core, UK DPP and segmentation
// schemes and reads them back.
#include "Op1aFixture.h"

#include "libqemmxf/MxfFileOp1aAs11.h"
#include "platform/mxflib/ULMap.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

using namespace mxflib;
using namespace QemMxf;
using mxftest::Feed;

namespace {

using Marker = As11SegmentationMarker;

std::string ValueOf(const MxfFramework* f, const std::string& name)
{
    for (std::size_t i = 0; f && i < f->GetElementCount(); ++i)
        if (f->GetElementName(i) == name)
            return f->GetElementValue(i);
    return "<none>";
}

// Writes five edit units of picture and sound through an AS-11 writer.
bool WriteAs11(MxfFileOp1aAs11& writer, const std::string& path)
{
    Feed feed;
    feed.frames = mxftest::EncodeMpeg2Frames(5);
    feed.soundTracks = 2;
    feed.units = 5;
    // The chain stops at the first failure, so the file is finalized only after set-up and feeding
    // have both succeeded.
    return mxftest::SetUpWriter(writer, path, feed) && mxftest::FeedWriter(writer, feed) &&
           writer.FinalizeMxflibObjects();
}

// An OP1a writer whose material package carries a static DM track of the
// UTF-8 text-based object.
class TextDmWriter : public MxfFileOp1a {
public:
    // The segment is given the address of this member, not ownership of it, so the framework lives
    // as long as the writer. The test fills it before SetUpWriter.
    MxfFrameworkUtf8TextBasedObject text;
    bool PrepareFileStructure() override
    {
        // The base class has to run first: the track below is added to the material package that
        // is reached through the header partition.
        if (!MxfFileOp1a::PrepareFileStructure())
            return false;
        std::unique_ptr<MxfDmStaticTrack> track(new MxfDmStaticTrack("NRT metadata track"));
        // Ownership passes upwards by unique_ptr, the segment to the track and the track to the
        // package. Only the framework is passed as a plain pointer.
        track->AddComponent(std::unique_ptr<MxfComponent>(new MxfDmSegment(&text)));
        mpHeaderPartition->GetMetadata()->GetMaterialPackage()->AddTrack(std::move(track));
        return true;
    }
};

} // namespace

class MxfDm : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs without the dictionary.
    void SetUp() override { ASSERT_TRUE(LoadFreeMxfDictionary()); }
    qemtest::TempDir dir;
};

TEST_F(MxfDm, PropertyNamesAreTakenOnlyByTheFrameworkThatDefinesThem)
{
    MxfFrameworkAs11Core core;
    MxfFrameworkAs11UkDpp dpp;
    // A name is refused both when it belongs to the other framework and when nobody defines it.
    // AudioTrackLayout is the cross-check: the DPP framework refuses it here, and the core
    // framework accepts it further down.
    const struct {
        MxfFramework* framework;
        const char* name;
        bool taken;
    } cases[] = {{&core, "ProgrammeTitle", true},  {&core, "ProductionNumber", false},
                 {&dpp, "ProductionNumber", true}, {&core, "NoSuchProperty", false},
                 {&dpp, "AudioTrackLayout", false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.framework->AddElement(std::string(c.name), std::string("x")), c.taken) << c.name;
    // Three names of the table were offered to the core framework and one was taken, so a refused
    // name must leave no element behind.
    EXPECT_EQ(core.GetElementCount(), 1u);
    EXPECT_EQ(core.GetElementName(0), "ProgrammeTitle");
    // With one element stored, index 5 is out of range. The getters answer with an empty string or
    // an empty label instead of failing.
    EXPECT_EQ(core.GetElementName(5), "");
    EXPECT_FALSE(core.GetElementLabel(5));
    EXPECT_EQ(core.GetElementValue(5), "");
    // An enumeration property has kind 4.
    EXPECT_TRUE(core.AddElement(std::string("AudioTrackLayout"), std::string("EBU R 48 2a")));
    EXPECT_EQ(core.GetElementKind(1), 4);
}

TEST_F(MxfDm, EnumerationValuesBecomeIdentifiers)
{
    // A space before a capital or a digit becomes an underscore, while in "Open captions" the
    // space goes and the next letter is capitalised. The space and opening bracket of "Stereo
    // (2.0)" give two underscores, and the closing bracket is dropped but the dot stays. Colons,
    // slashes and trailing spaces disappear.
    const struct {
        const char* text;
        const char* name;
    } cases[] = {{"Open captions", "OpenCaptions"}, {"EBU R 128", "EBU_R_128"}, {"Stereo (2.0)", "Stereo__2.0"},
                 {"Translation ", "Translation"},   {"a:b", "ab"},           {"Mono/", "Mono"},
                 {"EBU R 48 2a ", "EBU_R_48_2a"}};
    for (const auto& c : cases)
        EXPECT_EQ(MxfFramework::EnumerationName(c.text), c.name) << c.text;
}

TEST_F(MxfDm, As11FileCarriesCoreDppAndSegmentationAndReadsBack)
{
    const std::string path = dir.File("as11.mxf");
    {
        // The writer is destroyed at the end of this block, before the reader opens the path, so
        // the checks after it rest on what is in the file.
        MxfFileOp1aAs11 writer;
        EXPECT_TRUE(writer.AddDmElement("ProgrammeTitle", "Evening News"));
        // The trailing space is deliberate input: the value is read back below as the identifier
        // EBU_R_48_2a.
        EXPECT_TRUE(writer.AddDmElement("AudioTrackLayout", "EBU R 48 2a "));
        EXPECT_TRUE(writer.AddDmElement("ClosedCaptionsPresent", "1"));
        // The caller does not name a framework. This item and ThreeD come back from the DPP
        // framework, the three before them from the core one, and a name that neither has returns
        // false.
        EXPECT_TRUE(writer.AddDmElement("ProductionNumber", "ABC/123"));
        EXPECT_TRUE(writer.AddDmElement("ThreeD", "0"));
        EXPECT_FALSE(writer.AddDmElement("NoSuchItem", "x"));
        // The capture spans both SetSegmentation and the writing, so the message is found
        // whichever of the two logs it.
        QemLog::Capture capture;
        // Each marker is position, length, kind. Kind 17 is not a known one, so that marker is
        // logged and left out, and the track closes up over its 10 units: the last segment goes in
        // at 160 and comes back at 150.
        writer.SetSegmentation({{0, 100, Marker::ProgrammeSegment},
                                {100, 50, Marker::Gap},
                                {150, 10, 17},
                                {160, 25, Marker::ProgrammeSegment}},
                               2);
        ASSERT_TRUE(WriteAs11(writer, path));
        EXPECT_TRUE(capture.Has("Unknown marker type"));
    }
    MxfFileOp1aAs11 reader;
    ASSERT_TRUE(reader.ReadMetadata(path));
    MxfFramework* core = reader.GetCoreFramework();
    MxfFramework* dpp = reader.GetUkDppFramework();
    ASSERT_TRUE(core && dpp);
    EXPECT_EQ(ValueOf(core, "ProgrammeTitle"), "Evening News");
    EXPECT_EQ(ValueOf(core, "AudioTrackLayout"), "EBU_R_48_2a");
    EXPECT_EQ(ValueOf(core, "ClosedCaptionsPresent"), "1");
    EXPECT_EQ(ValueOf(dpp, "ProductionNumber"), "ABC/123");
    EXPECT_EQ(ValueOf(dpp, "ThreeD"), "0");

    // Segment (part 1 of 2), filler, segment (part 2 of 2): 100 + 50 + 25.
    const std::vector<Marker>& markers = reader.GetSegmentation();
    ASSERT_EQ(markers.size(), 3u);
    // The columns are kind, position and length, with 15 for a programme segment and 16 for a gap.
    // Each position is the sum of the lengths before it, so the third is 100 + 50 = 150.
    const Int64 expected[3][3] = {{15, 0, 100}, {16, 100, 50}, {15, 150, 25}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(markers[i].mKind, expected[i][0]);
        EXPECT_EQ(markers[i].mPosition, expected[i][1]);
        EXPECT_EQ(markers[i].mLength, expected[i][2]);
    }
    MxfMaterialPackage* package = reader.GetHeaderPartition()->GetMetadata()->GetMaterialPackage();
    MxfDmTimelineTrack* timeline = package->GetTrack<MxfDmTimelineTrack>(0);
    ASSERT_TRUE(timeline);
    EXPECT_EQ(timeline->GetName(), "AS_11_Segmentation");
    // The filler counts towards the length and the rejected marker does not: 100 + 50 + 25 = 175,
    // not 185.
    EXPECT_EQ(timeline->GetComponentLength(), 175);
    EXPECT_EQ(timeline->GetEditRate(), Rational(25, 1)); // the file's edit rate
    std::vector<std::string> parts;
    // Asking for time segments passes over the filler, so three components yield two entries and
    // the gap takes no part number.
    for (MxfDmTimeSegment* s : timeline->GetComponents<MxfDmTimeSegment>())
        parts.push_back(ValueOf(s->GetFramework(), "PartNumber") + "/" + ValueOf(s->GetFramework(), "PartTotal"));
    EXPECT_EQ(parts, (std::vector<std::string>{"1/2", "2/2"}));
    // Static segments apply to every track: no TrackIDs.
    std::vector<std::string> names;
    for (MxfDmStaticTrack* t : package->GetTracks<MxfDmStaticTrack>()) {
        names.push_back(t->GetName());
        MxfDmSegment* segment = t->GetComponent<MxfDmSegment>(0);
        // Both pointers are checked first because the next line goes through them.
        ASSERT_TRUE(segment && segment->GetMxflibComponent());
        EXPECT_FALSE(segment->GetMxflibComponent()->Child(TrackIDs_UL));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"AS_11_Core", "UK_DPP"}));
    // The Preface lists the three DM schemes.
    MDObjectPtr schemes = reader.GetHeaderPartition()->GetMetadata()->GetMxflibMetadata()->Object->Child("DMSchemes");
    ASSERT_TRUE(schemes);
    EXPECT_EQ(schemes->size(), 3u);
    // Sound tracks of the material package are numbered 1, 2.
    std::vector<UInt32> numbers;
    for (MxfMpSoundEssenceTrack* t : package->GetTracks<MxfMpSoundEssenceTrack>())
        numbers.push_back(t->GetTrackNumber());
    EXPECT_EQ(numbers, (std::vector<UInt32>{1, 2}));

    // Error output is merged into the captured text, so a failing check prints what the tool
    // complained about. The expected string has codec_name first although the request lists
    // codec_type first, because ffprobe prints fields in its own order.
    const std::string probe = mxftest::Output("ffprobe -v error -show_entries stream=codec_type,codec_name "
                                              "-of compact '" + path + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=mpeg2video|codec_type=video"), std::string::npos) << probe;
    const std::string info = mxftest::Output("mediainfo --Inform='General;%Format_Profile%' '" + path + "' 2>&1");
    EXPECT_NE(info.find("OP-1a"), std::string::npos) << info;
}

TEST_F(MxfDm, WithoutMarkersOnlyTheTwoStaticTracksAreWritten)
{
    const std::string path = dir.File("plain.mxf");
    {
        MxfFileOp1aAs11 writer;
        EXPECT_FALSE(writer.AddDmElement("NoSuchItem", "x"));
        ASSERT_TRUE(WriteAs11(writer, path));
    }
    MxfFileOp1aAs11 reader;
    // The capture starts after the writer is gone, so the message checked below can only come from
    // reading.
    QemLog::Capture capture;
    ASSERT_TRUE(reader.ReadMetadata(path));
    // A file without a segmentation track is still read successfully. Its absence is logged, and
    // the marker list stays empty.
    EXPECT_TRUE(capture.Has("!ParseSegmentationTrack"));
    EXPECT_TRUE(reader.GetSegmentation().empty());
    MxfMaterialPackage* package = reader.GetHeaderPartition()->GetMetadata()->GetMaterialPackage();
    // Both static tracks are written even though no element was accepted for either framework.
    EXPECT_EQ(package->GetTracks<MxfDmStaticTrack>().size(), 2u);
    EXPECT_EQ(package->GetTracks<MxfDmTimelineTrack>().size(), 0u);
    ASSERT_TRUE(reader.GetCoreFramework());
    // Nothing was given: the set carries its InstanceUID only.
    EXPECT_EQ(reader.GetCoreFramework()->GetElementCount(), 1u);
}

TEST_F(MxfDm, AnotherFrameworkClassIsReadIntoAGenericFramework)
{
    const std::string path = dir.File("text.mxf");
    const UInt8 unknown[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0D,
                               0x0F, 0x0F, 0x0F, 0x0F, 0x01, 0x02, 0x03, 0x04};
    {
        TextDmWriter writer;
        const UInt8 mime[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x0D,
                                0x04, 0x09, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00};
        // Elements can also be added by their 16-byte label instead of a name. The second one, at
        // index 1, is stored as well but reports kind 0.
        writer.text.AddElement(UL(mime), std::string("text/xml"));
        writer.text.AddElement(UL(unknown), std::string("raw"));
        EXPECT_EQ(writer.text.GetElementKind(1), 0);
        Feed feed;
        feed.frames = mxftest::EncodeMpeg2Frames(2);
        feed.units = 2;
        ASSERT_TRUE(mxftest::SetUpWriter(writer, path, feed));
        ASSERT_TRUE(mxftest::FeedWriter(writer, feed));
        ASSERT_TRUE(writer.FinalizeMxflibObjects());
    }
    // The plain OP1a reader is enough here, since TextDmWriter only changes how the file is
    // written.
    MxfFileOp1a reader;
    ASSERT_TRUE(reader.ReadMetadata(path));
    MxfDmStaticTrack* track =
        reader.GetHeaderPartition()->GetMetadata()->GetMaterialPackage()->GetTrack<MxfDmStaticTrack>(0);
    ASSERT_TRUE(track);
    MxfFramework* framework = track->GetComponent<MxfDmSegment>(0)->GetFramework();
    ASSERT_TRUE(framework);
    // The text-based DM framework is no AS-11 class: a generic framework
    // that keeps the class label.
    EXPECT_EQ(typeid(*framework), typeid(MxfFramework));
    // The lookup is asserted first because the next line dereferences its result.
    ASSERT_TRUE(MDOType::Find("TextBasedDmFramework"));
    EXPECT_EQ(framework->GetSetKey(), *MDOType::Find("TextBasedDmFramework")->GetTypeUL());
    EXPECT_EQ(ValueOf(framework, "TextBasedObject").empty(), false);
}

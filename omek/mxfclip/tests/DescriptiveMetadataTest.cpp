// Descriptive metadata of P2 and XDCAM HD side files.
#include "MxfClipFixture.h"

#include "testing/common/TestSupport.h"

#include <filesystem>
#include <fstream>

namespace {

using mxfclip::FreeMxfClipTest;
using mxfclip::Shell;

std::string Extract(const char* text, const char* property, const char* parent)
{
    // The method gets no length, so the buffer must have the size that the class itself cuts
    // values to.
    char out[OmekFreeMxf::kXmlPropertySize];
    return OmekFreeMxf::ExtractXMLProperty(text, property, parent, out) ? std::string(out) : std::string("<none>");
}

TEST(MxfDescriptiveMetadata, ExtractsElementsAttributesAndEmptyElements)
{
    struct Case {
        const char* name;
        const char* text;
        const char* property;
        const char* parent;
        const char* want;
    };
    // The parent may be the element that carries the attribute: "name" in "Creator" gives "Crew".
    // For an element with attributes and a child, such as Title in NonRealTimeMeta, the first
    // attribute value is returned, not the child's text. Keys match literally, so a trailing blank
    // in the key must also stand in the tag.
    const Case cases[] = {
        {"element in a plain parent", "<Scenario><SceneNo.>12</SceneNo.></Scenario>", "SceneNo.", "Scenario", "12"},
        {"first attribute of the property", "<NonRealTimeMeta><Title usAscii=\"Opening\"><lib:Alias>Intro</lib:Alias>"
         "</Title></NonRealTimeMeta>", "Title", "NonRealTimeMeta", "Opening"},
        {"lib:Alias in a parent with attributes", "<Title usAscii=\"Opening\"><lib:Alias xml:lang=\"en\">Intro"
         "</lib:Alias></Title>", "lib:Alias", "Title", "Intro"},
        {"empty element with attributes", "<NonRealTimeMeta><Creator name=\"Crew\"/></NonRealTimeMeta>", "name",
         "Creator", "Crew"},
        {"trailing blank in the key needs the blank",
         "<Access><LastUpdatePerson >Ann</LastUpdatePerson ></Access>", "LastUpdatePerson ", "Access", "Ann"},
        {"trailing blank in the key, tag without it", "<Access><LastUpdatePerson>Ann</LastUpdatePerson></Access>",
         "LastUpdatePerson ", "Access", "<none>"},
        {"no parent", "<Other><A>1</A></Other>", "A", "Scenario", "<none>"},
        {"parent not closed", "<Scenario><A>1</A>", "A", "Scenario", "<none>"},
        {"property not closed", "<Scenario><A>1</Scenario>", "A", "Scenario", "<none>"},
        {"empty value", "<Scenario><A></A></Scenario>", "A", "Scenario", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Extract(c.text, c.property, c.parent), c.want);
    }
    // A value longer than the output is cut to it.
    const std::string longText = "<S><A>" + std::string(5000, 'x') + "</A></S>";
    // Cutting still counts as success. One character of the buffer is left for the terminating
    // zero.
    EXPECT_EQ(Extract(longText.c_str(), "A", "S").size(), OmekFreeMxf::kXmlPropertySize - 1);
}

class MxfSideFiles : public FreeMxfClipTest {
protected:
    // The folder is made first because ffmpeg does not create missing ones. 0.2 s at 25 frames per
    // second gives five frames, enough for a clip that opens.
    static std::string MakeMxf(const std::string& path)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 0.2 -c:v mpeg2video -f mxf '" + path +
              "' 2>&1");
        return path;
    }
    // An existing file is replaced, which lets a test change the XML under an open clip. The
    // temporary stream closes at the end of its statement, so the text is written before the clip
    // looks for it.
    static void Write(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text;
    }
    static std::string Text(OmekIo& clip, const char* key)
    {
        std::string value;
        return clip.GetProperty(key, value) ? value : std::string("<none>");
    }
    // -99 means the property is absent, which keeps it apart from a published 0.
    static int Number(OmekIo& clip, const char* key)
    {
        int value = -99;
        return clip.GetProperty(key, &value) ? value : -99;
    }
};

TEST_F(MxfSideFiles, P2ClipXmlIsFoundInAnyCaseAndPublished)
{
    qemtest::TempDir dir;
    const std::string mxf = MakeMxf(dir.File("CONTENTS/VIDEO/0001AB.MXF"));
    // The side file has the clip's base name and lies in the CLIP folder next to VIDEO. Its
    // extension is in lower case while the folders are in upper case; the next test mixes them the
    // other way round.
    Write(dir.File("CONTENTS/CLIP/0001AB.xml"),
          "<?xml version=\"1.0\"?><P2Main><ClipContent><ClipMetadata><UserClipName>Harbour</UserClipName>"
          "<Access><Creator>Ann</Creator></Access><Device><ModelName>Cam</ModelName></Device>"
          "<Shoot><Shooter>Bob</Shooter></Shoot><Scenario><SceneNo.>12</SceneNo.><TakeNo.>A</TakeNo.></Scenario>"
          "<ShotMark>TRUE</ShotMark></ClipMetadata></ClipContent></P2Main>");
    auto clip = Open(mxf);
    ASSERT_TRUE(clip);
    ASSERT_TRUE(clip->GetDescriptiveMetadataP2());
    EXPECT_EQ(Text(*clip, "MxfFileType"), "P2");
    EXPECT_EQ(Text(*clip, "UserClipName"), "Harbour");
    EXPECT_EQ(Text(*clip, "Creator"), "Ann");
    EXPECT_EQ(Text(*clip, "ModelName"), "Cam");
    EXPECT_EQ(Text(*clip, "Shooter"), "Bob");
    EXPECT_EQ(Number(*clip, "SceneNo."), 12);
    // The take number "A" holds no digits, yet it is published as 0 and not left out.
    EXPECT_EQ(Number(*clip, "TakeNo."), 0);
    EXPECT_EQ(Number(*clip, "ShotMark"), 1);
    EXPECT_EQ(Text(*clip, "PlaceName"), "<none>");

    // The second call reads the file again. "yes" does not count as a set mark, so the value goes
    // from 1 to 0.
    Write(dir.File("CONTENTS/CLIP/0001AB.xml"), "<ClipMetadata><ShotMark>yes</ShotMark></ClipMetadata>");
    ASSERT_TRUE(clip->GetDescriptiveMetadataP2());
    EXPECT_EQ(Number(*clip, "ShotMark"), 0);
}

TEST_F(MxfSideFiles, P2WithoutClipMetadataPublishesNothing)
{
    qemtest::TempDir dir;
    const std::string mxf = MakeMxf(dir.File("contents/video/0002CD.mxf"));
    Write(dir.File("contents/clip/0002CD.XML"), "<P2Main><Other/></P2Main>");
    // A side file without ClipMetadata must not stop the clip from opening, even when the options
    // ask for descriptive metadata.
    auto clip = Open(mxf, "count=-1,descriptive_metadata=1");
    ASSERT_TRUE(clip) << "the header analysis goes on";
    EXPECT_FALSE(clip->GetDescriptiveMetadataP2());
    // Not even the file type is published when the metadata block is missing.
    EXPECT_EQ(Text(*clip, "MxfFileType"), "<none>");
}

TEST_F(MxfSideFiles, XdcamNonRealTimeMetaIsPublished)
{
    qemtest::TempDir dir;
    const std::string mxf = MakeMxf(dir.File("Clip/C0001.MXF"));
    // This side file lies in the clip's own folder and adds M01 to its base name: C0001.MXF goes
    // with C0001M01.XML.
    Write(dir.File("Clip/C0001M01.XML"),
          "<?xml version=\"1.0\"?><NonRealTimeMeta xmlns=\"urn:x\"><TargetMaterial umidRef=\"u\" status=\"OK\"/>"
          "<Title usAscii=\"Opening\"><lib:Alias>Intro</lib:Alias></Title><Creator name=\"Crew\"/>"
          "<Description>Harbour at dawn</Description></NonRealTimeMeta>");
    auto clip = Open(mxf);
    ASSERT_TRUE(clip);
    ASSERT_TRUE(clip->GetDescriptiveMetadataXDCamHD());
    EXPECT_EQ(Text(*clip, "MxfFileType"), "XDCamHD");
    // One Title element feeds two properties: its attribute becomes Title1 and its lib:Alias child
    // Title2.
    EXPECT_EQ(Text(*clip, "Title1"), "Opening");
    EXPECT_EQ(Text(*clip, "Title2"), "Intro");
    EXPECT_EQ(Text(*clip, "Creator"), "Crew");
    EXPECT_EQ(Text(*clip, "Description"), "Harbour at dawn");
    // The status is the second attribute of TargetMaterial, so it is found by its own name and not
    // by its place.
    EXPECT_EQ(Text(*clip, "status"), "OK");
}

} // namespace

/*
 * Checks the helpers that turn a node into a file path, an essence path or a timecode frame, and
 * the text functions for escaping, splitting and frame rates. The node tests set attributes on the
 * fixture's tree step by step, so later expectations in a test rest on the attributes set before
 * them. Errors are checked both by the returned value and by the captured log, which is cleared
 * just before the call in question.
 */
#include "cms/browser/core/tree/ContentHelper.h"

#include "testing/cms/TreeFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace cms;
using cmstest::Info;
using cmstest::SetAttribute;
using cmstest::SetFlags;

class ContentHelperTest : public cmstest::TreeTest {};

TEST_F(ContentHelperTest, FilePaths)
{
    // A second peer beside the fixture's, used as a root that is no ancestor. It is flagged
    // Internal because deleting a peer without that flag logs a warning.
    const Content other = pool.GetBrowseRoot()->CreateChild(Info(NodeType::Peer, QStringLiteral("p2")));
    SetFlags(other, NodeFlag::Internal);
    const Content virtualClip = folder2->CreateChild(Info(NodeType::Video, QStringLiteral("vc"), QStringLiteral("Virtual")));
    // Virtual content takes its path from its own FilePath and FileName, not from its place in the
    // tree. The virtual folder below ignores its FilePath and is named by the tree like any other
    // folder.
    SetFlags(virtualClip, NodeFlag::Virtual);
    SetAttribute(virtualClip, QStringLiteral("FilePath"), QStringLiteral("/elsewhere/"));
    SetAttribute(virtualClip, QStringLiteral("FileName"), QStringLiteral("real.mxf"));
    const Content virtualFolder = folder2->CreateChild(Info(NodeType::Folder, QStringLiteral("vf"), QStringLiteral("VFolder")));
    SetFlags(virtualFolder, NodeFlag::Virtual);
    SetAttribute(virtualFolder, QStringLiteral("FilePath"), QStringLiteral("/ignored/"));

    struct Case {
        const char* what;
        Content node;
        Content root;
        QString path;  // null: an error
    };
    // Folder paths end in '/' and file paths do not. The root is left out of the path, so the clip
    // below folder1 is "Folder2/Clip.mxf". Peer and browse root add nothing. For virtual content
    // the root is not looked for, so a foreign one is no error there.
    const Case cases[] = {
        {"file", video, Content::null, QStringLiteral("Folder1/Folder2/Clip.mxf")},
        {"folder", folder2, Content::null, QStringLiteral("Folder1/Folder2/")},
        {"below the peer", video, peer, QStringLiteral("Folder1/Folder2/Clip.mxf")},
        {"below a folder", video, folder1, QStringLiteral("Folder2/Clip.mxf")},
        {"folder below a folder", folder2, folder1, QStringLiteral("Folder2/")},
        {"peer", peer, Content::null, QLatin1String("")},
        {"browse root", pool.GetBrowseRoot(), Content::null, QLatin1String("")},
        {"virtual content", virtualClip, Content::null, QStringLiteral("/elsewhere/real.mxf")},
        {"virtual content below a root", virtualClip, other, QStringLiteral("/elsewhere/real.mxf")},
        {"virtual folder", virtualFolder, Content::null, QStringLiteral("Folder1/Folder2/VFolder/")},
        {"itself as root", video, video, QString()},
        {"root that is no ancestor", video, other, QString()},
        {"root below", folder1, video, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        capture.Clear();
        const QString path = c.node.GetFilePath(c.root);
        EXPECT_EQ(path, c.path);
        // Qt holds a null and an empty string to be equal, so only this line tells an error from
        // the empty path of a peer.
        EXPECT_EQ(path.isNull(), c.path.isNull());
        if (c.path.isNull()) {
            // ASSERT_EQ ends the test here, because the lines below index the first entry.
            ASSERT_EQ(capture.Entries().size(), 1u);
            EXPECT_EQ(capture.Entries()[0].text, "ContentHelper::BuildFilePath(): pFrom not NULL but not found!");
            EXPECT_EQ(capture.Entries()[0].module, "libbrowser : quildo");
            EXPECT_EQ(capture.Entries()[0].level, 2);
        } else {
            EXPECT_TRUE(capture.Entries().empty());
        }
    }
    // Building a path must leave no lock behind on the node.
    EXPECT_FALSE(video->IsLockedByCurrentThread());
}

TEST_F(ContentHelperTest, EssencePaths)
{
    const Content project = folder1->CreateChild(Info(NodeType::Project, QStringLiteral("pr"), QStringLiteral("Edit")));
    SetFlags(project, NodeFlag::Project);
    // A project's essence path comes only from its attribute, and is null without it.
    EXPECT_TRUE(project.GetEssencePath().isNull());
    SetAttribute(project, QStringLiteral("EssencePath"), QStringLiteral("/store/edit/"));
    EXPECT_EQ(project.GetEssencePath(), QStringLiteral("/store/edit/"));
    // The video has no such attribute and gets its path below the given root.
    EXPECT_EQ(video.GetEssencePath(folder1), QStringLiteral("Folder2/Clip.mxf"));
}

TEST(ContentHelper, TextFunctions)
{
    // Text that is already escaped is escaped again, so callers must do it exactly once.
    EXPECT_EQ(escapeXml(QStringLiteral("&lt;")), QStringLiteral("&amp;lt;"));
    EXPECT_EQ(escapeXml(QStringLiteral("a&b\"c<d>e'f")), QStringLiteral("a&amp;b&quot;c&lt;d&gt;e&apos;f"));
    EXPECT_EQ(escapeAmpersand(QStringLiteral("a&b\"c<d>e'f&")), QStringLiteral("a&amp;b\"c<d>e'f&amp;"));
    EXPECT_EQ(boolText(true), QStringLiteral("1"));
    EXPECT_EQ(boolText(false), QStringLiteral("0"));
    EXPECT_TRUE(isTrueText(QStringLiteral("1")));
    // Only the exact text "1" is true; there is no trimming and no reading as a number.
    for (const char* text : {"true", "01", " 1", "", "2"})
        EXPECT_FALSE(isTrueText(QLatin1String(text))) << text;
    EXPECT_EQ(bracketed(QStringLiteral("x")), QStringLiteral("[x]"));

    struct Split {
        const char* path;
        QStringList parts;
    };
    // Empty parts are dropped except the first, so a leading '/' stays visible as an empty part:
    // "/A/B" has three parts, "A//B/" only two. An empty path has none.
    const Split splits[] = {
        {"/A/B", {"", "A", "B"}}, {"A//B/", {"A", "B"}}, {"///", {""}}, {"", {}}, {"A", {"A"}}, {"/", {""}},
    };
    for (const Split& s : splits)
        EXPECT_EQ(splitPath(QLatin1String(s.path)), s.parts) << s.path;
}

TEST(ContentHelper, FrameRateCodes)
{
    struct Case {
        const char* text;
        int code;
    };
    // A code is the rate times 1000. The text need not be exact but must be near a known rate:
    // 23.98 is taken as 23.976, while 23.99 and 59.96 are too far off. Zero means no known rate.
    const Case cases[] = {
        {"23.976", 23976}, {"23.98", 23976}, {"23.99", 0},     {"23.95", 0},     {"24", 24000}, {"25.0", 25000},
        {"25", 25000},     {"29.97", 29970}, {"30", 30000},    {"48", 48000},    {"50", 50000}, {"59.94", 59940},
        {"59.96", 0},      {"60", 60000},    {"72", 72000},    {"25.5", 0},      {"", 0},       {"fast", 0},
        {"1e2", 0},        {"-25", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameRateCode(QLatin1String(c.text)), c.code) << c.text;
}

TEST_F(ContentHelperTest, TimecodeFrames)
{
    const Content audio = folder2->CreateChild(Info(NodeType::Audio, QStringLiteral("a1")));
    const Content folder = folder2;
    SetAttribute(video, QStringLiteral("FrameRate"), QStringLiteral("25"));
    SetAttribute(video, QStringLiteral("FirstFrame"), QStringLiteral("10"));

    // Start values that differ from the expected ones, so that the call is seen to write both.
    int rate = -1;
    bool drop = true;
    // Video without a first timecode: the offset.
    EXPECT_EQ(ContentHelper::GetTimecodeFrame(video, 7, &rate, &drop), 7u);
    EXPECT_EQ(rate, 25000);
    EXPECT_FALSE(drop);
    // 00:00:01:00 at 25 fps is frame 25; plus the offset, minus the first frame.
    SetAttribute(video, QStringLiteral("FirstTc"), QStringLiteral("00:00:01:00"));
    EXPECT_EQ(ContentHelper::GetTimecodeFrame(video, 15), 30u);
    // TcFrameRate wins over FrameRate; drop frame at 29.97.
    SetAttribute(video, QStringLiteral("TcFrameRate"), QStringLiteral("29.97"));
    SetAttribute(video, QStringLiteral("DropFrame"), QStringLiteral("1"));
    SetAttribute(video, QStringLiteral("FirstTc"), QStringLiteral("00:01:00;02"));
    // 00:01:00;02 is 60 * 30 + 2 = 1802 by plain counting, less the two numbers dropped at minute
    // one, so 1800. Offset 10 and first frame 10 cancel out.
    EXPECT_EQ(ContentHelper::GetTimecodeFrame(video, 10, &rate, &drop), 1800u);
    EXPECT_EQ(rate, 29970);
    EXPECT_TRUE(drop);
    // A first timecode that does not read: logged, the offset.
    capture.Clear();
    SetAttribute(video, QStringLiteral("FirstTc"), QStringLiteral("not a timecode"));
    // The fallback is the bare offset: the first frame 10 is not subtracted.
    EXPECT_EQ(ContentHelper::GetTimecodeFrame(video, 15), 15u);
    EXPECT_TRUE(capture.HasPart("first timecode 'not a timecode'"));

    // Audio without rate attributes counts at 29.97, that is 30 whole frames.
    EXPECT_EQ(ContentHelper::GetTimecodeFrame(audio, 48000, &rate), 48000u);  // no sample rate: the offset
    EXPECT_EQ(rate, 29970);
    SetAttribute(audio, QStringLiteral("AudioSamplerate"), QStringLiteral("48000"));
    SetAttribute(audio, QStringLiteral("AudioTimeReference"), QStringLiteral("100"));
    // 48000 samples at 48000 per second are one second, 30 frames, plus the reference 100. One
    // sample less is not a full 30th frame, and the result is rounded down to 129.
    EXPECT_EQ(ContentHelper::GetTimecodeFrame(audio, 48000), 130u);
    EXPECT_EQ(ContentHelper::GetTimecodeFrame(audio, 47999), 129u);
    SetAttribute(audio, QStringLiteral("FrameRate"), QStringLiteral("25"));
    // Two seconds at 25 give 50 frames; the reference is still added as 100 frames.
    EXPECT_EQ(ContentHelper::GetTimecodeFrame(audio, 96000), 150u);

    // A folder has no timecode and returns the offset, but a null node returns 0.
    EXPECT_EQ(ContentHelper::GetTimecodeFrame(folder, 42), 42u);
    rate = -1;
    EXPECT_EQ(ContentHelper::GetTimecodeFrame(Content::null, 42, &rate), 0u);
    EXPECT_EQ(rate, -1);  // not written
}

}  // namespace

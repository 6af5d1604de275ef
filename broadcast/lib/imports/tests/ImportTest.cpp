// The edit-list importers: the node list and the text rules they share, EDL
// events, notes and the preparation of the clip list, and log exchange files.
// The fixtures are written as editing systems export them.
#include "broadcast/lib/imports/AleImport.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/imports/EdlImport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bc::ClipParameterNode;
using Edl = bc::ImportEDL<ClipParameterNode>;
using Ale = bc::ImportALE<ClipParameterNode>;

// Gives each test its own temporary directory, so fixture names need to be unique within one test
// alone. Importers read through a real path, which puts file opening, decoding and line counting
// under test together with the parsing.
class ImportFiles : public ::testing::Test {
protected:
    // Writes the bytes unchanged, since the file is not opened in text mode, so CR-LF, lone CR and
    // invalid UTF-8 arrive at the importer as the test spelled them. The QFile is closed by its
    // destructor on return, so the content is on disk before the caller hands the path to
    // LoadFile. Writing a name again replaces the earlier content, which the loops over line ends
    // and encodings depend on.
    QString Write(const char* name, const QByteArray& bytes)
    {
        const QString path = mDir.filePath(QString::fromLatin1(name));
        QFile file(path);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns a path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Removes the directory and its files when the fixture goes, so a path from Write must not be
    // used beyond its test.
    QTemporaryDir mDir;
};

// Flattens the list into a vector so that tests can check the count and then index. The pointers
// are borrowed: the list must outlive the vector, and a node removed from the list leaves a
// dangling entry here.
std::vector<const ClipParameterNode*> Nodes(const bc::NodeList<ClipParameterNode>& list)
{
    std::vector<const ClipParameterNode*> nodes;
    for (const ClipParameterNode* n = list.First(); n; n = n->next)
        nodes.push_back(n);
    return nodes;
}

// ---- Shared rules

TEST(ImportRules, TrackMasksNameOnlyTheirDigits)
{
    struct Case {
        const char* channels;
        std::uint32_t video, audio;
    };
    // Track n is bit n-1, so "V,A1,A3,A4" gives audio 1 + 4 + 8 = 13. Digits count singly, never
    // as one number: "V12" is tracks 1 and 2 (mask 3), not track 12. A blank does not end the run
    // of digits ("A1 2" gives 3). A V without a track digit still means video track 1, even as
    // "V0", whereas an A without one gives no audio: "A0" and the A of "A/V" both yield 0.
    const Case cases[] = {
        {"V", 1, 0},       {"V,A1", 1, 1},  {"A1", 0, 1},         {"", 0, 0},     {"A1,A2,A3,A4", 0, 15},
        {"A1V", 1, 1},     {"A12V", 1, 3},  {"V,A1,A3,A4", 1, 13}, {"V2", 2, 0},  {"V12", 3, 0},
        {"A0", 0, 0},      {"A/V", 1, 0},   {"A1 2", 0, 3},       {"V0", 1, 0},   {"VA1A2", 1, 3},
        {nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        const char* shown = c.channels ? c.channels : "null";
        EXPECT_EQ(bc::VideoTrackMask(c.channels), c.video) << shown;
        EXPECT_EQ(bc::AudioTrackMask(c.channels), c.audio) << shown;
    }
}

TEST(ImportRules, TextClean)
{
    EXPECT_EQ(bc::NormalizeTimecodeSeparators(QStringLiteral("01;00.10,05")), QStringLiteral("01:00:10:05"));
    // The characters are dropped and nothing takes their place, so neighbours close up. Blanks are
    // not on the list, which is why "Take/1 & 2" in the log exchange test becomes "Take1  2" with
    // two blanks.
    EXPECT_EQ(bc::RemoveInvalidNameChars(QStringLiteral("A/B%C*D'E&F\\G")), QStringLiteral("ABCDEFG"));
    // Letters beyond ASCII must survive, as clip names with accents are expected elsewhere in
    // these tests.
    EXPECT_EQ(bc::RemoveInvalidNameChars(QStringLiteral("Café")), QStringLiteral("Café"));
}

TEST(ImportRules, NodeListInsertAndRemove)
{
    bc::NodeList<ClipParameterNode> list;
    // A null node is refused and leaves no trace: the first listing below starts with event 1.
    EXPECT_FALSE(list.Append(nullptr));
    auto make = [](int event) {
        auto node = std::make_unique<ClipParameterNode>();
        node->mEventNumber = event;
        return node;
    };
    // Renders the order by walking forward and puts a "!" after any node whose successor does not
    // point back to it. One string comparison therefore checks the order and both directions of
    // the links.
    auto events = [&list] {
        std::string text;
        for (const ClipParameterNode* n : Nodes(list))
            text += std::to_string(n->mEventNumber) + (n->next && n->next->previous != n ? "!" : "") + " ";
        return text;
    };
    list.Append(make(1));
    list.Append(make(2));
    // This raw pointer stays usable across the insertions below, because they relink nodes without
    // moving them. It dies with the Remove(first) further down.
    ClipParameterNode* first = list.First();
    EXPECT_TRUE(list.InsertAfter(make(3), list.Last()));  // after the last: appended
    EXPECT_EQ(list.Last()->mEventNumber, 3);

    auto copy = std::make_unique<ClipParameterNode>(*first);  // a copy of the first
    copy->mEventNumber = 9;
    // The source is linked to event 2 at this point, yet its copy starts unlinked. A copied next
    // pointer would tie the new node to the list before it was inserted.
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_TRUE(list.InsertAfter(std::move(copy), first));
    EXPECT_EQ(events(), "1 9 2 3 ");
    EXPECT_EQ(list.Count(), 4);

    // This node lives on the stack and belongs to no list. Remove has to notice that and return
    // false; unlinking or deleting it would corrupt memory.
    ClipParameterNode stranger;
    EXPECT_FALSE(list.Remove(&stranger));
    EXPECT_FALSE(list.InsertAfter(make(5), nullptr));
    EXPECT_EQ(events(), "1 9 2 3 ");
    // Removing the last and then the first node exercises both end pointers. The list must
    // afterwards begin at 9, with no previous node, and end at 2.
    EXPECT_TRUE(list.Remove(list.Last()));
    EXPECT_TRUE(list.Remove(first));
    EXPECT_EQ(events(), "9 2 ");
    EXPECT_EQ(list.First()->previous, nullptr);
    // Unlink hands the node to the caller instead of destroying it. Its next pointer is cleared,
    // so the taken node no longer reaches into the list.
    std::unique_ptr<ClipParameterNode> taken = list.Unlink(list.First());
    EXPECT_EQ(taken->next, nullptr);
    EXPECT_EQ(events(), "2 ");
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    // Clear has to reset the tail as well as the head; a stale tail would make the next Append
    // write to a freed node.
    EXPECT_EQ(list.Last(), nullptr);
}

// ---- EDL

// Title, frame-count mode, a cut named by its clip note, a two-line
// dissolve, an AA/V event with two more audio channels, a key-out on ten
// columns, an event with a broken out point, a reel shortened by the editing
// system, and a motion effect. CR-LF line ends.
const char kEdl[] =
    "TITLE: PROMO CUT 25FPS\r\n"
    "FCM: NON-DROP FRAME\r\n"
    "\r\n"
    "001  REEL1    V     C        00:00:10:00 00:00:20:00 01:00:00:00 01:00:10:00\r\n"
    "* FROM CLIP NAME:  Interview Take 2.mov\r\n"
    "\r\n"
    "002  REEL1    V     C        00:00:20:00 00:00:20:00 01:00:10:00 01:00:10:00\r\n"
    "002  REEL2    V     D    025 00:01:00:00 00:01:05:00 01:00:10:00 01:00:15:00\r\n"
    "* FROM CLIP NAME:  Caf\xc3\xa9 Scene.mov\r\n"
    "003  REEL3    AA/V  C        00:02:00:00 00:02:04:00 01:00:15:00 01:00:19:00\r\n"
    "AUD  3    4\r\n"
    "004  GRAPHIC  V     K    O   010 00:00:00:00 00:00:02:00 01:00:19:00 01:00:21:00\r\n"
    "005  REEL1    V     C        00:00:30:00 00:00:3X:00 01:00:21:00 01:00:23:00\r\n"
    "006  A001C003 V     C        00:00:00:00 00:00:02:00 01:00:23:00 01:00:25:00\r\n"
    "* FROM CLIP NAME:  A001_C003_0101XY.mov\r\n"
    "* FINAL CUT PRO REEL: A001_C003_0101XY REPLACED BY: A001C003\r\n"
    "007  REEL1    V     C        00:00:10:00 00:00:15:00 01:00:25:00 01:00:30:00\r\n"
    "M2   REEL1       050.0                00:00:10:00\r\n";

TEST_F(ImportFiles, EdlAsEditorsExportIt)
{
    Edl edl;
    ASSERT_TRUE(edl.LoadFile(Write("promo.edl", kEdl), false));
    // Blanks in the title become underscores here, while the header node's comment, checked
    // further down, keeps the line as written.
    EXPECT_EQ(edl.GetTitle(), QStringLiteral("PROMO_CUT_25FPS"));
    EXPECT_EQ(edl.GetFramerate(), 25000);

    // Points are frames at 25 fps: 00:00:10:00 is 250 and 01:00:00:00 is 3600 * 25 = 90000. A
    // value of -1 stands for a point that was never set, as in the header node.
    struct Want {
        int event;
        const char* reel;
        const char* channels;
        int vtrIn, vtrOut, recIn, recOut;
        double speed;
        const char* name;
    };
    // The leading node holds the header lines; the outgoing half of the
    // dissolve and the broken event 005 are gone.
    const Want wants[] = {
        {-1, "", "", -1, -1, -1, -1, 1.0, ""},
        {1, "REEL1", "V", 250, 500, 90000, 90250, 1.0, "Interview_Take_2"},
        {2, "REEL2", "V", 1500, 1625, 90250, 90375, 1.0, "Café_Scene"},
        {3, "REEL3", "V,A1,A2,A3,A4", 3000, 3100, 90375, 90475, 1.0, ""},
        {4, "GRAPHIC", "V", 0, 50, 90475, 90525, 1.0, ""},
        {6, "A001_C003_0101XY", "V", 0, 50, 90575, 90625, 1.0, "A001_C003_0101XY"},
        {7, "REEL1", "V", 250, 500, 90625, 90750, 2.0, ""},
    };
    const auto nodes = Nodes(edl.mNodes);
    // Must be an ASSERT: the loop indexes wants by node position, so a surplus node would read
    // past the array.
    ASSERT_EQ(nodes.size(), std::size(wants));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const ClipParameterNode& n = *nodes[i];
        const Want& w = wants[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(n.mEventNumber, w.event);
        EXPECT_EQ(n.mReel, QString::fromUtf8(w.reel));
        EXPECT_EQ(n.mChannels, QString::fromUtf8(w.channels));
        EXPECT_EQ(n.mVtrInpoint, w.vtrIn);
        EXPECT_EQ(n.mVtrOutpoint, w.vtrOut);
        EXPECT_EQ(n.mTimelineStart, w.recIn);
        EXPECT_EQ(n.mTimelineEnd, w.recOut);
        EXPECT_DOUBLE_EQ(n.mSpeed, w.speed);
        EXPECT_EQ(n.mClipName, QString::fromUtf8(w.name));
        // Stays 0 even for event 003, which carries audio, because this load did not ask for split
        // clips.
        EXPECT_EQ(n.mAudioPart, 0);
    }
    EXPECT_EQ(nodes[0]->mComment, QStringLiteral("TITLE: PROMO CUT 25FPS\nFCM: NON-DROP FRAME"));
    // The header node sits in the same list as the clips, so code that walks the list has to tell
    // it apart, for example through IsValid.
    EXPECT_FALSE(nodes[0]->IsValid());
    // AA/V supplies tracks 1 and 2 and the AUD line adds 3 and 4, so the mask is 1 + 2 + 4 + 8 =
    // 15.
    EXPECT_EQ(nodes[3]->mAudioRouting.GetActiveOutputMask(), 15U);
    EXPECT_TRUE(nodes[3]->mVideoEnabled);
    // Index 6 is event 007: the header node takes index 0 and event 005 was dropped. Its source is
    // written as 125 frames, but speed 2 over 125 record frames needs 250, so the out point moves
    // from 375 to 500. Video points count from the clip's own start and therefore run from 0 to
    // 250.
    EXPECT_EQ(nodes[6]->mVideoInpoint, 0);
    EXPECT_EQ(nodes[6]->mVideoOutpoint, 250);
    // The broken event is reported with its line in the file and its column.
    EXPECT_TRUE(edl.GetMessages().contains(
        QStringLiteral("Error while reading the SourceOut\nLine number: 13\nSyntax: 00:00:3X:00")))
        << edl.GetMessages().toStdString();
}

// Messages name the line as the file counts it, whatever ends its lines.
TEST_F(ImportFiles, MessagesGiveTheFilesLineNumbers)
{
    // The lone CR matters because a splitter that knows just the line feed would see the whole
    // file as one line, and CR-LF because counting both characters would double the line numbers.
    const char* const ends[] = {"\n", "\r\n", "\r"};
    for (const char* end : ends) {
        // Both "\r\n" and "\r" start with CR, so the second character decides; for the lone CR
        // that is the terminating zero.
        SCOPED_TRACE(end[0] == '\r' ? (end[1] ? "CR-LF" : "CR") : "LF");
        const auto file = [end](std::initializer_list<const char*> lines) {
            QByteArray bytes;
            for (const char* line : lines)
                bytes += QByteArray(line) + end;
            return bytes;
        };
        Edl edl;
        ASSERT_TRUE(edl.LoadFile(Write("lines.edl", file({"TITLE: LINES", "", "001  AX V C 00:00:01:00 00:00:02:00 "
                                                                          "01:00:00:00 01:00:01:00",
                                                          "", "", "002  AX V C 00:00:01:00 00:00:0X:00 01:00:01:00 "
                                                                  "01:00:02:00"})),
                                 false));
        EXPECT_EQ(edl.GetMessages(),
                  QStringLiteral("Error while reading the SourceOut\nLine number: 6\nSyntax: 00:00:0X:00\n"));

        Ale ale;
        ASSERT_TRUE(ale.LoadFile(Write("lines.ale", file({"Heading", "FPS\t25", "", "Column", "Name\tStart\tEnd",
                                                          "", "Data", "Good\t00:00:01:00\t00:00:02:00",
                                                          "a row without columns", "Backwards\t00:00:05:00\t00:00:04:00",
                                                          "", "Open\t00:00:06:00\t"})),
                                 false));
        EXPECT_EQ(ale.mNodes.Count(), 1);
        EXPECT_EQ(ale.GetMessages(),
                  QStringLiteral("Line 9 is not a clip and was left out: it holds no tab-separated columns.\n"
                                 "Line 10 is not a clip and was left out: its End lies before its Start.\n"
                                 "Line 12 is not a clip and was left out: it has no readable Start and End.\n"));
    }
}

// One event line (or a few) in, the first event node out.
TEST_F(ImportFiles, EdlEventLines)
{
    struct Case {
        const char* text;
        const char* channels;
        int vtrIn, vtrOut, recIn, recOut;
        double speed;
        const char* name;
    };
    // The last case with speed -2 shows the lower limit: 50 record frames need 100 source frames,
    // and going back from out point 35 would give -65. The in point stops at 0, so the clip keeps
    // 35 source frames.
    const Case cases[] = {
        // A trailing "R" or "*" column is not part of the event.
        {"001 AX V C 00:00:10:00 00:00:20:00 01:00:00:00 01:00:10:00 R\n", "V", 250, 500, 90000, 90250, 1.0, ""},
        // An edit-system column before the channels; a '*' after the frames
        // (the second field) counts one frame more.
        {"001 AX X12 A1/V C 00:00:10:00 00:00:20:00* 01:00:00:00 01:00:10:00\n", "V,A1", 250, 501, 90000, 90250,
         1.0, ""},
        // A zero-length event plays one frame.
        {"001 AX A C 00:00:10:00 00:00:10:00 01:00:00:00 01:00:10:00\n", "A1", 250, 251, 90000, 90250, 1.0, ""},
        // Swapped record and source points are put in order.
        {"001 AX V C 00:00:20:00 00:00:10:00 01:00:10:00 01:00:05:00\n", "V", 250, 500, 90125, 90250, 1.0, ""},
        // Speed 2 over 100 record frames with 20 source frames: 200 source
        // frames; speed -2 over 50 with 10: the in point moves back 100.
        {"001 AX V C 00:00:10:00 00:00:10:20 01:00:00:00 01:00:04:00\nM2 AX 050.0 00:00:10:00\n", "V", 250, 450,
         90000, 90100, 2.0, ""},
        {"001 AX V C 00:00:10:00 00:00:10:10 01:00:00:00 01:00:02:00\nM2 AX -050.0 00:00:10:00\n", "V", 160, 260,
         90000, 90050, -2.0, ""},
        {"001 AX V C 00:00:01:00 00:00:01:10 01:00:00:00 01:00:02:00\nM2 AX -050.0 00:00:01:00\n", "V", 0, 35,
         90000, 90050, -2.0, ""},
        // A reverse event written as its start frame plays back from there.
        {"001 AX V C 00:00:10:00 00:00:10:01 01:00:00:00 01:00:02:00\nM2 AX -025.0 00:00:10:00\n", "V", 200, 250,
         90000, 90050, -1.0, ""},
        // Names: one word without '*' (non-word characters dropped), unless a
        // FROM CLIP NAME note follows.
        {"001 AX V C 00:00:10:00 00:00:20:00 01:00:00:00 01:00:10:00\nSHOT_12-A\n", "V", 250, 500, 90000, 90250, 1.0,
         "SHOT_12A"},
        {"001 AX V C 00:00:10:00 00:00:20:00 01:00:00:00 01:00:10:00\nSHOT_12-A\n* FROM CLIP NAME: B&W.mxf\n", "V",
         250, 500, 90000, 90250, 1.0, "BW"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Edl edl;
        ASSERT_TRUE(edl.LoadFile(Write(("e" + std::to_string(index++) + ".edl").c_str(), c.text), false));
        // These texts have no header lines, so the first node is already the event; with a TITLE
        // line it would be the header node with event number -1.
        const ClipParameterNode* n = edl.mNodes.First();
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->mEventNumber, 1);
        EXPECT_EQ(n->mChannels, QString::fromUtf8(c.channels));
        EXPECT_EQ(n->mVtrInpoint, c.vtrIn);
        EXPECT_EQ(n->mVtrOutpoint, c.vtrOut);
        EXPECT_EQ(n->mVideoInpoint, 0);
        EXPECT_EQ(n->mVideoOutpoint, c.vtrOut - c.vtrIn);
        EXPECT_EQ(n->mTimelineStart, c.recIn);
        EXPECT_EQ(n->mTimelineEnd, c.recOut);
        EXPECT_DOUBLE_EQ(n->mSpeed, c.speed);
        EXPECT_EQ(n->mClipName, QString::fromUtf8(c.name));
    }
}

TEST_F(ImportFiles, EdlTitlesCarryAndSplit)
{
    {
        Edl edl;
        ASSERT_TRUE(edl.LoadFile(Write("df.edl",
                                       "TITLE: PROMO 30dfFPS\n"
                                       "TITLE: SECOND\n"
                                       "001 AX V C 00:00:01:00 00:00:02:00 01:00:00:00 01:00:01:00\n"),
                                 false));
        EXPECT_EQ(edl.GetTitle(), QStringLiteral("PROMO_30dfFPS"));
        // The "30df" in the title selects both the rate, 29970 instead of the default 25000, and
        // drop-frame counting. The title itself comes from the first TITLE line, while the header
        // comment collects both.
        EXPECT_EQ(edl.GetFramerate(), 29970);
        EXPECT_TRUE(edl.GetDropframe());
        EXPECT_EQ(edl.mNodes.First()->mComment, QStringLiteral("TITLE: PROMO 30dfFPS\nTITLE: SECOND"));
        // One second is 30 frames here, as drop-frame counting skips no numbers before the first
        // full minute.
        EXPECT_EQ(edl.mNodes.Last()->mVtrInpoint, 30);
    }
    {
        // "REEL REPLACEMENT" notes restore the long name, whatever its case.
        Edl edl;
        ASSERT_TRUE(edl.LoadFile(Write("reel.edl",
                                       "001 SHORT V C 00:00:10:00 00:00:20:00 01:00:00:00 01:00:10:00\n"
                                       "* REEL REPLACEMENT: short IS USED TO REPRESENT: LongReelName.\n"),
                                 false));
        // The name is stored without the full stop that ends the note.
        EXPECT_EQ(edl.mNodes.First()->mReel, QStringLiteral("LongReelName"));
    }
    {
        // A single word at the end of one event's notes names the next one.
        Edl edl;
        ASSERT_TRUE(edl.LoadFile(Write("carry.edl",
                                       "001 AX V C 00:00:01:00 00:00:02:00 01:00:00:00 01:00:01:00\n"
                                       "* FROM CLIP NAME: first.mov\n"
                                       "NEXTNAME\n"
                                       "002 AX V C 00:00:01:00 00:00:02:00 01:00:01:00 01:00:02:00\n"
                                       "* FROM CLIP NAME: own.mov\n"),
                                 false));
        const auto nodes = Nodes(edl.mNodes);
        ASSERT_EQ(nodes.size(), 2U);
        EXPECT_EQ(nodes[0]->mClipName, QStringLiteral("first"));
        // The carried word wins over the event's own FROM CLIP NAME note. This differs from a word
        // that follows its own event line, which such a note replaces: compare SHOT_12-A and
        // B&W.mxf in EdlEventLines.
        EXPECT_EQ(nodes[1]->mClipName, QStringLiteral("NEXTNAME"));
    }
    {
        Edl edl;
        ASSERT_TRUE(edl.LoadFile(Write("split.edl",
                                       "001 AX AA/V C 00:00:01:00 00:00:02:00 01:00:00:00 01:00:01:00\n"
                                       "002 AX AA C 00:00:01:00 00:00:02:00 01:00:01:00 01:00:02:00\n"
                                       "003 AX V C 00:00:01:00 00:00:02:00 01:00:02:00 01:00:03:00\n"),
                                 true));
        const auto nodes = Nodes(edl.mNodes);
        // Only the event with both video and audio is cut in two: 001 gives a video and an audio
        // node, while 002 and 003 give one each.
        ASSERT_EQ(nodes.size(), 4U);
        const char* channels[] = {"V", "A1,A2", "A1,A2", "V"};
        // 1 marks an audio node, including one that was audio-only from the start, like event 002.
        const int parts[] = {0, 1, 1, 0};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(nodes[i]->mChannels, QString::fromLatin1(channels[i])) << i;
            EXPECT_EQ(nodes[i]->mAudioPart, parts[i]) << i;
        }
        // The audio half keeps the source and record times of the whole event, so both halves stay
        // in sync on the timeline.
        EXPECT_EQ(nodes[1]->mVtrInpoint, 25);
        EXPECT_EQ(nodes[1]->mTimelineStart, 90000);
        EXPECT_FALSE(nodes[1]->mVideoEnabled);
    }
}

TEST_F(ImportFiles, EdlBadInput)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* message;  // part of the messages; null for none expected
    };
    const Case cases[] = {
        {"empty.edl", QByteArray(), "is empty."},
        {"blank.edl", QByteArray("\r\n\n"), "is empty."},
        {"notes.edl", QByteArray("* only a note\n"), nullptr},
        {"badreel.edl", QByteArray("001 AX V C 00:00:01:00 00:00:02:00 01:00:00:00 1:00:01:00\n"), "RecordOut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Edl edl;
        // A load fails when no usable event is left. The same kind of broken timecode in lines.edl
        // is merely reported, because a good event stands beside it; here the one event has a
        // record out point with a single-digit hour.
        EXPECT_FALSE(edl.LoadFile(Write(c.name, c.bytes), false));
        if (c.message) {
            EXPECT_TRUE(edl.GetMessages().contains(QString::fromLatin1(c.message)))
                << edl.GetMessages().toStdString();
        }
    }
    Edl edl;
    EXPECT_FALSE(edl.LoadFile(mDir.filePath(QStringLiteral("missing.edl")), false));
    EXPECT_TRUE(edl.GetMessages().contains(QStringLiteral("could not be opened")));
}

TEST_F(ImportFiles, EditListTextEncodings)
{
    // UTF-8 with a byte-order mark, and Windows-1252 where the bytes are no
    // UTF-8: both keep the accented letter.
    const QByteArray utf8("\xef\xbb\xbf" "001 R\xc3\xa9" "EL V C 00:00:01:00 00:00:02:00 01:00:00:00 01:00:01:00\n");
    // A lone E9 byte followed by a plain letter is not valid UTF-8, which triggers the
    // Windows-1252 reading. The literal is split after the escape because E is a hex digit and
    // would otherwise be taken into it.
    const QByteArray latin("001 R\xe9" "EL V C 00:00:01:00 00:00:02:00 01:00:00:00 01:00:01:00\n");
    for (const QByteArray& bytes : {utf8, latin}) {
        Edl edl;
        ASSERT_TRUE(edl.LoadFile(Write("enc.edl", bytes), false));
        EXPECT_EQ(edl.mNodes.First()->mReel, QStringLiteral("RéEL"));
    }
}

TEST(EdlRules, ChannelCodes)
{
    const std::pair<const char*, const char*> mapped[] = {
        {"NONE", ""}, {"a", "A1"}, {"AA", "A12"}, {"A/V", "A1V"}, {"AA/V", "A12V"}, {"A2/V", "A2V"},
        {"B", "A1V"}, {"V", "V"},  {"A2", "A2"},
    };
    for (const auto& m : mapped)
        EXPECT_EQ(bc::MapEdlChannelCode(QString::fromLatin1(m.first)), QString::fromLatin1(m.second)) << m.first;
    // Extra digits go after the existing audio digits and before the V, so "V" with "34" becomes
    // "A34V". "V2" stays as it is. Event 003 of kEdl shows the rules in sequence: AA/V maps to
    // A12V, merging 34 gives A1234V, and the channel list becomes V,A1,A2,A3,A4.
    const char* merged[][3] = {{"A1", "34", "A134"}, {"A1V", "34", "A134V"}, {"", "3", "A3"},
                               {"V", "34", "A34V"},  {"V2", "3", "V2"},      {"A12V", "", "A12V"}};
    for (const auto& m : merged)
        EXPECT_EQ(bc::MergeAdditionalAudioChannels(QString::fromLatin1(m[0]), QString::fromLatin1(m[1])),
                  QString::fromLatin1(m[2]))
            << m[0] << "+" << m[1];
    // The list puts V first although the code has it last, and tracks 5 and 6 yield no entry.
    const char* lists[][2] = {{"A1V", "V,A1"}, {"A12V", "V,A1,A2"}, {"A1234V", "V,A1,A2,A3,A4"}, {"A2", "A2"},
                              {"", ""},        {"A56", ""}};
    for (const auto& l : lists)
        EXPECT_EQ(bc::ToChannelList(QString::fromLatin1(l[0])), QString::fromLatin1(l[1])) << l[0];
    EXPECT_TRUE(bc::IsTimecode(QStringLiteral("00;00.10,05*")));
    // The hour needs two digits, the rule that also rejects "1:00:01:00" in badreel.edl.
    EXPECT_FALSE(bc::IsTimecode(QStringLiteral("0:00:10:05")));
    EXPECT_TRUE(bc::IsEffectDuration(QStringLiteral("030")));
    EXPECT_FALSE(bc::IsEffectDuration(QStringLiteral("B")));
}

// ---- ALE

const char kAle[] =
    "Heading\r\n"
    "FIELD_DELIM\tTABS\r\n"
    "VIDEO_FORMAT\t1080\r\n"
    "AUDIO_FORMAT\t48khz\r\n"
    "FPS\t25\r\n"
    "TAPE\tDAY 01\r\n"
    "\r\n"
    "Column\r\n"
    "Name\tTracks\tStart\tEnd\tTape\tComments\r\n"
    "\r\n"
    "Data\r\n"
    "Take/1 & 2\tVA1A2\t10:00:00:00\t10:00:05:00\tA 001\tgood\r\n"
    "Broken\tV\t10:00:30:00\t\t\t\r\n"
    "Take 3\tV\t10:01:00:00\t10:01:02:00\t\t\textra\r\n"
    "Still\tA1\t10:02:00:00\t10:02:00:00\tB2\t\r\n";

TEST_F(ImportFiles, AleAsEditorsExportIt)
{
    for (const bool split : {false, true}) {
        SCOPED_TRACE(split);
        Ale ale;
        ASSERT_TRUE(ale.LoadFile(Write("log.ale", kAle), split));
        // The heading's tape keeps its blank and serves rows with an empty Tape cell, such as Take
        // 3. A row's own tape loses its blanks: "A 001" becomes "A001".
        EXPECT_EQ(ale.GetTape(), QStringLiteral("DAY 01"));
        struct Want {
            const char* name;
            const char* reel;
            const char* channels;
            int vtrIn, vtrOut, recIn, recOut, audioPart;
        };
        // Rows carry no record times, so clips are laid end to end from 0: 125, 50 and 1 frames
        // give 0-125, 125-175 and 175-176. The row without an End takes up no timeline. Still has
        // equal Start and End and counts as one frame.
        const Want plain[] = {
            {"Take1  2", "A001", "VA1A2", 900000, 900125, 0, 125, 0},
            {"Take 3", "DAY 01", "V", 901500, 901550, 125, 175, 0},
            {"Still", "B2", "A1", 903000, 903001, 175, 176, 0},
        };
        // Both halves of a split row share one record range, so the timeline advances once per row
        // and Take 3 still starts at 125.
        const Want cut[] = {
            {"Take1  2", "A001", "V", 900000, 900125, 0, 125, 0},
            {"Take1  2", "A001", "A1A2", 900000, 900125, 0, 125, 1},
            {"Take 3", "DAY 01", "V", 901500, 901550, 125, 175, 0},
            {"Still", "B2", "A1", 903000, 903001, 175, 176, 1},
        };
        const auto nodes = Nodes(ale.mNodes);
        const Want* wants = split ? cut : plain;
        ASSERT_EQ(nodes.size(), split ? std::size(cut) : std::size(plain));
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(nodes[i]->mClipName, QString::fromUtf8(wants[i].name));
            EXPECT_EQ(nodes[i]->mReel, QString::fromUtf8(wants[i].reel));
            EXPECT_EQ(nodes[i]->mChannels, QString::fromUtf8(wants[i].channels));
            EXPECT_EQ(nodes[i]->mVtrInpoint, wants[i].vtrIn);
            EXPECT_EQ(nodes[i]->mVtrOutpoint, wants[i].vtrOut);
            EXPECT_EQ(nodes[i]->mTimelineStart, wants[i].recIn);
            EXPECT_EQ(nodes[i]->mTimelineEnd, wants[i].recOut);
            EXPECT_EQ(nodes[i]->mAudioPart, wants[i].audioPart);
        }
        EXPECT_EQ(nodes[0]->mComment, QStringLiteral("good"));
    }
}

TEST_F(ImportFiles, AleFrameRatesAndSections)
{
    const std::pair<const char*, int> rates[] = {{"25", 25000},    {"29.97", 29970}, {"23.976", 23976},
                                                 {"23.97", 23976}, {"abc", 25000},   {"0", 25000},
                                                 {"24", 24000},    {"59.94", 59940}};
    for (const auto& r : rates) {
        // A new importer for each text, so that "abc" and "0" show the fallback of 25000 and not a
        // rate left by the previous entry.
        Ale ale;
        ale.SetFramerate(QString::fromLatin1(r.first));
        EXPECT_EQ(ale.GetFramerate(), r.second) << r.first;
    }
    {
        // A line before the first section fails the whole load.
        Ale ale;
        EXPECT_FALSE(ale.LoadFile(Write("bad.ale", "Some header\nHeading\nFPS\t25\n"), false));
        EXPECT_FALSE(ale.LoadFile(Write("nothing.ale", "\r\n"), false));
        EXPECT_FALSE(ale.LoadFile(mDir.filePath(QStringLiteral("missing.ale")), false));
    }
    {
        // Columns in any order; cells without a heading are ignored; the
        // rows already read stay when a later one is unusable.
        Ale ale;
        ASSERT_TRUE(ale.LoadFile(Write("order.ale",
                                       "Heading\nFPS\t29.97\nColumn\nEnd\tStart\tReel #\tName\n"
                                       "Data\n00:00:02:00\t00:00:01:00\tR1\tCaf\xc3\xa9\tstray\n"
                                       "00:00:01:00\t00:00:02:00\tR1\tBackwards\n"),
                                 false));
        // The second row ends before it starts and is left out, but the load still counts as
        // successful.
        ASSERT_EQ(ale.mNodes.Count(), 1);
        EXPECT_EQ(ale.mNodes.First()->mVtrInpoint, 30);
        // The row runs from frame 30 to frame 60, so as the first clip on the timeline it ends at
        // 30.
        EXPECT_EQ(ale.mNodes.First()->mTimelineEnd, 30);
        EXPECT_EQ(ale.mNodes.First()->mClipName, QStringLiteral("Café"));
    }
}

}  // namespace

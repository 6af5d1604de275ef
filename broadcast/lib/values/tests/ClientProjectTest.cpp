// The project document: a written project read back, documents written by
// hand (only current settings, a rundown without pool, an old single
// playlist, header indexes, preset names and indexes), the stored default
// settings, and files that do not load.
#include "broadcast/lib/values/ClientProject.h"

#include "testing/channel/SettingsTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/TimecodeConverter.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using bc::ClientProject;
using bc::ClientSettings;
using bc::Playlist;

// Fixture that gives each test its own temporary application data folder, so a default preset
// written by one test does not reach the next, and a second folder for project files.
class ClientProjectTest : public ::testing::Test {
protected:
    ClientProjectTest() : mEnv("QEM_USER_APPDATA", mAppData.Path()) {}

    // Parses the given child elements under a project root and loads them into a project that
    // already holds data. The children go into the text as they stand, so they must be well-formed
    // XML.
    ClientProject Read(const QString& children)
    {
        const QDomDocument document =
            settingstest::Parse(QStringLiteral("<ostrelproject version=\"3.3.0.0\">%1</ostrelproject>").arg(children));
        ClientProject project(10);
        // The address and preset set here are leftovers that FromXml has to clear. Without them, a
        // test expecting an empty address or preset list would pass even if FromXml never touched
        // those members.
        project.mServerIp = QStringLiteral("previous");
        project.mPresetList.AddSettings(QStringLiteral("previous"), ClientSettings());
        project.FromXml(document.documentElement());
        return project;
    }

    // Writes content to a project file and returns its path. The name is the same on each call, so
    // a path from an earlier call in the same test means the newer content. The check is an EXPECT
    // because ASSERT macros need a function that returns void.
    std::string File(const char* content)
    {
        const std::string path = mFiles.File("project.vprj");
        EXPECT_TRUE(qemtest::WriteFile(path, content));
        return path;
    }

    // Must stay declared before mEnv: members are constructed in declaration order, and the
    // constructor passes mAppData.Path() to mEnv.
    qemtest::TempDir mAppData;
    qemtest::ScopedEnv mEnv;
    qemtest::TempDir mFiles;
};

// Builds a playlist whose clips are numbered from 0, so a test can tell which playlist and which
// position an item came from: Named("first", 2) holds "first-0" and "first-1".
Playlist Named(const char* name, int items)
{
    Playlist playlist(10, QString::fromUtf8(name));
    for (int i = 0; i < items; ++i) {
        bc::ClipParameter clip;
        clip.mClipName = QStringLiteral("%1-%2").arg(name).arg(i);
        playlist.AppendItem(clip, false);
    }
    return playlist;
}

// Sets one recognisable value in each part of the project, saves it and loads it into a fresh
// project. The preset index is 1 and the rundown index 0, so swapping the two would show.
TEST_F(ClientProjectTest, SavedProjectReadsBack)
{
    ClientProject project(10);
    ClientSettings frames;
    frames.mPlayoutTimecodeMode = QemCore::TimecodeModeFrames;
    project.mCurrentSettings = frames;
    project.mPresetList.AddSettings(QStringLiteral("one"), ClientSettings());
    project.mPresetList.AddSettings(QStringLiteral("two"), frames);
    project.mPresetList.SetCurrentIndex(1);
    project.mRundown.AddPlaylist(QStringLiteral("first"), Named("first", 2));
    project.mRundown.AddPlaylist(QStringLiteral("second"), Named("second", 1));
    project.mRundown.SetCurrentIndex(0);
    project.mHeaderConfigs[1].mWidth[5] = 77;
    project.mRecordClip.mClipName = QStringLiteral("rec");
    project.mServerIp = QStringLiteral("10.0.0.7");

    const std::string path = mFiles.File("saved.vprj");
    ASSERT_TRUE(bc::ClientProjectFile().Save(QString::fromStdString(path), project));
    // Kept as a named object, unlike the one that saves, because GetVersion is asked after Load
    // has read the file.
    bc::ClientProjectFile file;
    ClientProject back(10);
    ASSERT_TRUE(file.Load(QString::fromStdString(path), back));
    EXPECT_EQ(file.GetVersion(), "3.3.0.0");

    EXPECT_EQ(back.mCurrentSettings.mPlayoutTimecodeMode, QemCore::TimecodeModeFrames);
    // The counts are asserted, not merely expected, because the lines after them index into the
    // list and would run past its end if an entry were lost.
    ASSERT_EQ(back.mPresetList.mEntries.size(), 2u);
    EXPECT_EQ(back.mPresetList.mEntries[1].mName, "two");
    EXPECT_EQ(back.mPresetList.mEntries[1].mSettings.mPlayoutTimecodeMode, QemCore::TimecodeModeFrames);
    EXPECT_EQ(back.mPresetList.mCurrentIndex, 1);
    ASSERT_EQ(back.mRundown.GetCount(), 2);
    EXPECT_EQ(back.mRundown.GetName(1), "second");
    EXPECT_EQ(back.mRundown.GetCurrentIndex(), 0);
    // project.mPlaylist was never filled above. The loaded one comes from the rundown's current
    // entry, index 0, which is "first" with its two clips.
    EXPECT_EQ(back.mPlaylist.mName, "first");
    ASSERT_EQ(back.mPlaylist.GetCount(), 2);
    EXPECT_EQ(back.mPlaylist.GetItem(1)->mClipName, "first-1");
    EXPECT_EQ(back.mHeaderConfigs[1].mWidth[5], 77);
    EXPECT_EQ(back.mRecordClip.mClipName, "rec");
    EXPECT_EQ(back.mServerIp, "10.0.0.7");
}

// Loads a document with nothing but an empty settings element. Lists end up empty with index -1,
// and the "previous" address and preset that Read put in are gone.
TEST_F(ClientProjectTest, MissingPartsKeepTheirDefaults)
{
    const ClientProject project = Read("<currentsettings/>");
    EXPECT_TRUE(project.mPresetList.mEntries.empty());
    EXPECT_EQ(project.mPresetList.mCurrentIndex, -1);
    EXPECT_EQ(project.mRundown.GetCount(), 0);
    EXPECT_EQ(project.mRundown.GetCurrentIndex(), -1);
    EXPECT_EQ(project.mPlaylist.GetCount(), 0);
    EXPECT_TRUE(project.mPlaylist.mName.isEmpty());
    EXPECT_TRUE(project.mServerIp.isEmpty());
    // A default-constructed clip supplies the expected name, so the test holds whatever that
    // default is.
    const bc::ClipParameter clip;
    EXPECT_EQ(project.mPlayoutClip.mClipName, clip.mClipName);
    for (int i = 0; i < bc::HeaderConfigCount; ++i) {
        // The default hidden columns depend on the mode, so each header is compared with defaults
        // built for its own mode flag, over all 34 columns compared here.
        const Playlist::HeaderConfig defaults(bc::GetHeaderConfigModeFlag(i));
        EXPECT_TRUE(std::equal(defaults.mHidden, defaults.mHidden + 34, project.mHeaderConfigs[i].mHidden)) << i;
    }
}

TEST_F(ClientProjectTest, RundownsOfEveryLayout)
{
    // The playlist field is checked twice: as the name of the project's open playlist and as the
    // rundown's name for the current entry. With count 0, current is -1 and the open playlist has
    // no name.
    struct Case {
        const char* children;
        int count;
        int current;
        const char* playlist;
    };
    // A lone playlist becomes a rundown of one entry at index 0. It is called "New playlist" even
    // when the document has a name element with "old" in it; the rundown lists take their names
    // from the name attribute.
    const Case cases[] = {
        // A rundown list directly under the root.
        {"<rundownlist><playlist name=\"a\"/><playlist name=\"b\"/><index>1</index></rundownlist>", 2, 1, "b"},
        {"<rundownpool><rundownlist><playlist name=\"a\"/><playlist name=\"b\"/><playlist name=\"c\"/>"
         "<index>1</index></rundownlist></rundownpool>",
         3, 1, "b"},
        // An old project with a single playlist.
        {"<playlist><name>old</name></playlist>", 1, 0, "New playlist"},
        {"<rundownpool><playlist/></rundownpool>", 1, 0, "New playlist"},
        {"<ip>x</ip>", 0, -1, ""},
    };
    for (const Case& c : cases) {
        const ClientProject project = Read(QString::fromUtf8(c.children));
        EXPECT_EQ(project.mRundown.GetCount(), c.count) << c.children;
        EXPECT_EQ(project.mRundown.GetCurrentIndex(), c.current) << c.children;
        EXPECT_EQ(project.mPlaylist.mName, c.playlist) << c.children;
        // Skipped for an empty rundown, where current is -1 and there is no entry to name.
        if (c.count > 0)
            EXPECT_EQ(project.mRundown.GetName(c.current), c.playlist) << c.children;
    }
}

// The index attribute picks the header that a headerconfig element fills. The match is
// case-sensitive, so "Ingest" falls back to 0, as do an empty and an absent attribute.
TEST_F(ClientProjectTest, HeaderConfigIndexes)
{
    struct Case {
        const char* index;
        int expected;
    };
    const Case cases[] = {{"ingest", 1}, {"transcode", 2}, {"playout", 0}, {"Ingest", 0}, {nullptr, 0}, {"", 0}};
    for (const Case& c : cases) {
        // A null index leaves the attribute out, while an empty one writes index="", so both forms
        // are covered.
        const QString attribute = c.index ? QStringLiteral(" index=\"%1\"").arg(c.index) : QString();
        const ClientProject project = Read(
            QStringLiteral("<headerconfig%1><header type=\"comment\"><width>55</width></header></headerconfig>")
                .arg(attribute));
        // The width 55 may reach only the chosen header; the others must keep the default comment
        // width of 141.
        for (int i = 0; i < bc::HeaderConfigCount; ++i)
            EXPECT_EQ(project.mHeaderConfigs[i].mWidth[Playlist::Comment], i == c.expected ? 55 : 141)
                << (c.index ? c.index : "(none)") << " " << i;
    }
    // With several mode bits set, bit 2 wins over bit 4 and bit 4 over bit 1: 6 gives header 1 and
    // 5 gives header 2. A value with none of these, such as 8, gives 0.
    EXPECT_EQ(bc::GetHeaderConfigIndex(2 | 4), 1);
    EXPECT_EQ(bc::GetHeaderConfigIndex(4 | 1), 2);
    EXPECT_EQ(bc::GetHeaderConfigIndex(8), 0);
}

TEST_F(ClientProjectTest, PresetNamesAndIndex)
{
    // Names are made unique in reading order. The second "A" becomes "A (2)", so the third preset,
    // which really has that name, must become "A (2) (2)". A preset without a name is called
    // "Unnamed".
    const ClientProject names = Read(
        "<presetlist><ostrelpreset name=\"A\"/><ostrelpreset name=\"A\"/><ostrelpreset name=\"A (2)\"/>"
        "<ostrelpreset/></presetlist>");
    ASSERT_EQ(names.mPresetList.mEntries.size(), 4u);
    const char* expected[] = {"A", "A (2)", "A (2) (2)", "Unnamed"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(names.mPresetList.mEntries[i].mName, expected[i]);
    EXPECT_EQ(names.mPresetList.mCurrentIndex, 0);

    struct Case {
        const char* index;
        int presets;
        int expected;
    };
    // The index is limited to the entries present: 7 with two presets gives 1, and -4 gives -1.
    // Text that is no number, or no index at all, selects the first preset, but an empty list
    // stays at -1.
    const Case cases[] = {{"<index>7</index>", 2, 1}, {"<index>abc</index>", 2, 0}, {"", 2, 0},
                          {"<index>1</index>", 0, -1}, {"<index>-4</index>", 2, -1}};
    for (const Case& c : cases) {
        QString children;
        for (int i = 0; i < c.presets; ++i)
            children += QStringLiteral("<ostrelpreset name=\"p%1\"/>").arg(i);
        const ClientProject project =
            Read(QStringLiteral("<presetlist>%1%2</presetlist>").arg(children, c.index));
        EXPECT_EQ(project.mPresetList.mCurrentIndex, c.expected) << c.index << " " << c.presets;
    }

    bc::ClientSettingsList list;
    list.AddSettings(QStringLiteral("X"), ClientSettings());
    list.AddSettings(QStringLiteral("X (2)"), ClientSettings());
    ClientSettings frames;
    frames.mIngestTimecodeMode = QemCore::TimecodeModeFrames;
    // AddSettings returns the position of the new entry. "X" and "X (2)" are taken, so the number
    // counts up to "X (3)". Adding does not select: the current index is still -1.
    EXPECT_EQ(list.AddSettings(QStringLiteral("X"), frames), 2);
    EXPECT_EQ(list.mEntries[2].mName, "X (3)");
    EXPECT_EQ(list.mCurrentIndex, -1);
    list.SetCurrentIndex(-5);
    EXPECT_EQ(list.mCurrentIndex, -1);
    // Only the last entry has frames for ingest, which tells the out-of-range cases apart: 99
    // yields the last entry, -1 does not.
    EXPECT_EQ(list.GetSettings(-1).mIngestTimecodeMode, QemCore::TimecodeModeTimecode);
    EXPECT_EQ(list.GetSettings(99).mIngestTimecodeMode, QemCore::TimecodeModeFrames);
}

TEST_F(ClientProjectTest, CurrentSettingsStartFromTheDefaultPreset)
{
    // Has to be written before Read, because loading takes the stored default preset as the base
    // of the current settings.
    ASSERT_TRUE(qemtest::WriteFile(bc::GetDefaultPresetPath().toStdString(),
                                   "<ostrelpreset version=\"3.3.0.0\"><timecodeconverter>"
                                   "<ingest>frames</ingest></timecodeconverter></ostrelpreset>"));
    const ClientProject missing = Read("");
    EXPECT_EQ(missing.mCurrentSettings.mIngestTimecodeMode, QemCore::TimecodeModeFrames);
    // The document sets only the playout mode. Ingest must still be frames, which can come only
    // from the stored default, so the element is laid over that default and does not replace it.
    const ClientProject overlaid =
        Read("<currentsettings><timecodeconverter><playout>frames</playout></timecodeconverter></currentsettings>");
    EXPECT_EQ(overlaid.mCurrentSettings.mIngestTimecodeMode, QemCore::TimecodeModeFrames);
    EXPECT_EQ(overlaid.mCurrentSettings.mPlayoutTimecodeMode, QemCore::TimecodeModeFrames);
    // Presets of the project start from the factory settings.
    const ClientProject presets = Read("<presetlist><ostrelpreset name=\"p\"/></presetlist>");
    EXPECT_EQ(presets.mPresetList.mEntries[0].mSettings.mIngestTimecodeMode, QemCore::TimecodeModeTimecode);
}

// A failed Load must return false, log a reason and leave the project as it was. Both documents
// carry another address, so a partial read would overwrite "kept".
TEST_F(ClientProjectTest, FilesThatDoNotLoadLeaveTheProject)
{
    struct Case {
        const char* content;
        const char* logged;
    };
    // The first text never closes its root, so it is not XML and the log names the file. The
    // second is well-formed but has the root of a preset.
    const Case cases[] = {
        {"<ostrelproject><ip>1.2.3.4</ip>", "project.vprj"},
        {"<ostrelpreset version=\"3.3.0.0\"><ip>1.2.3.4</ip></ostrelpreset>", "No root tag found"},
    };
    for (const Case& c : cases) {
        ClientProject project(10);
        project.mServerIp = QStringLiteral("kept");
        project.mRundown.AddPlaylist(QStringLiteral("kept"), Playlist(10));
        // Must exist before Load runs, so that the message is logged while the capture is active.
        QemLog::Capture capture;
        EXPECT_FALSE(bc::ClientProjectFile().Load(QString::fromStdString(File(c.content)), project));
        EXPECT_TRUE(capture.HasPart(c.logged)) << c.content;
        EXPECT_EQ(project.mServerIp, "kept");
        EXPECT_EQ(project.mRundown.GetCount(), 1);
    }
}

}  // namespace

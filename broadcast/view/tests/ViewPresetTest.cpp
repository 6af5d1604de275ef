// View presets: the file format both ways, the corrections made while
// reading, and the XML settings file operations with their log lines.
#include "broadcast/view/ViewPreset.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <string>

namespace {

using bc::ViewPreset;
using bc::ViewPresetFile;

// Presets take two routes here. Some tests parse small XML bodies in memory and look at the fields
// ReadXml produces, which isolates the rules for defaults and corrections. Others pass through
// Save and Load of ViewPresetFile in a temporary folder, which adds the text layout, the return
// values and the log entries. The failure tests hold a log capture open around the calls, so it
// has to be created before the Save or Load it observes.
class ViewPresetTest : public viewtest::ViewerTest {
protected:
    // A preset read from the body of a "viewpreset" document.
    static ViewPreset Read(const std::string& body)
    {
        // EXPECT is used because ASSERT cannot return from a function that yields a value. If the
        // body were malformed, the failure is recorded and reading goes on with a null root, which
        // leaves a preset at its reset values.
        QDomDocument document;
        EXPECT_TRUE(document.setContent(QString::fromStdString("<viewpreset>" + body + "</viewpreset>")));
        ViewPreset preset;
        preset.ReadXml(document.documentElement());
        return preset;
    }

    // Only the path is built; no file is created, and the missing-file test relies on that.
    std::string File(const std::string& name) const { return mFiles.File(name); }

    // GoogleTest makes a new fixture object for each test, so no test sees another's files.
    qemtest::TempDir mFiles;
};

TEST_F(ViewPresetTest, WrittenAndReadBackGivesEqualFields)
{
    ViewPreset preset;
    // Several values differ from the reset ones, such as 1080 against 768, 3 against 4 items per
    // row and 7 against 16 channels, so a field lost on the way would show. The negative x checks
    // that the sign survives.
    preset.mWindowHeight = 1080;
    preset.mWindowWidth = 1920;
    preset.mWindowState = 2;
    preset.mWindowX = -8;
    preset.mWindowY = 31;
    preset.SetItemsPerRow(3);
    preset.mClipName = false;
    preset.mChannelMode = ViewPreset::ChannelModeAuto;
    preset.mTimecodeMode = ViewPreset::TimecodeIndividual;
    preset.mChannelList = QStringList{"tcp:10.0.0.1:4711", "tcp:10.0.0.2:4712"};
    preset.mMaxAutoChannels = 7;
    preset.mManagementPinned = false;
    preset.mManagementFolded = true;
    preset.mWsddPinned = true;
    preset.mWsddFolded = false;

    const QString path = QString::fromStdString(File("a.viewpreset"));
    ASSERT_TRUE(ViewPresetFile().Save(path, preset));
    ViewPreset back;
    ASSERT_TRUE(ViewPresetFile().Load(path, back));
    EXPECT_EQ(back.mWindowHeight, 1080);
    EXPECT_EQ(back.mWindowWidth, 1920);
    EXPECT_EQ(back.mWindowState, 2);
    EXPECT_EQ(back.mWindowX, -8);
    EXPECT_EQ(back.mWindowY, 31);
    EXPECT_EQ(back.mItemsPerRow, 3);
    EXPECT_FALSE(back.mClipName);
    EXPECT_EQ(back.mChannelMode, ViewPreset::ChannelModeAuto);
    EXPECT_EQ(back.mTimecodeMode, ViewPreset::TimecodeIndividual);
    EXPECT_EQ(back.mChannelList, preset.mChannelList);
    EXPECT_EQ(back.mMaxAutoChannels, 7);
    EXPECT_FALSE(back.mManagementPinned);
    EXPECT_TRUE(back.mManagementFolded);
    EXPECT_TRUE(back.mWsddPinned);
    EXPECT_FALSE(back.mWsddFolded);

    // The document: root version 1.2.0.3, elements in the written order, no
    // XML declaration, two spaces per level.
    const std::string text = qemtest::ReadFile(File("a.viewpreset"));
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test: anything placed before the root, such as an XML declaration, makes it
    // fail.
    EXPECT_EQ(text.rfind("<viewpreset version=\"1.2.0.3\">\n  <window>\n    <height>1080</height>", 0), 0u) << text;
    EXPECT_NE(text.find("<channellist>\n    <channel>\n      <url>tcp:10.0.0.1:4711</url>"), std::string::npos);
    // These comparisons check order by position. If the left-hand text is absent, find returns
    // npos, the largest value, and the check fails.
    EXPECT_LT(text.find("<itemsperrow>"), text.find("<overlay>"));
    EXPECT_LT(text.find("<wsdd>"), text.find("<channelmode>auto</channelmode>"));
    EXPECT_LT(text.find("<timecodemode>individual</timecodemode>"), text.find("<channellist>"));
    EXPECT_LT(text.find("</channellist>"), text.find("<maxautochannels>7</maxautochannels>"));
}

TEST_F(ViewPresetTest, OutOfRangeValuesAreCorrectedWhileReading)
{
    struct Case {
        const char* body;
        int itemsPerRow;
        int maxAutoChannels;
    };
    // The two fields are corrected differently. Items per row is clamped to 2..5, so 9 becomes 5
    // and 0 becomes 2; text that is no number acts as 0 and also ends at 2, while an empty element
    // gives the default 4. Channels outside 1..32 fall back to 16 instead of the nearest bound: 32
    // stays, but 33 becomes 16.
    const Case cases[] = {
        {"<itemsperrow>9</itemsperrow>", 5, 16},
        {"<itemsperrow>0</itemsperrow>", 2, 16},
        {"<itemsperrow>abc</itemsperrow>", 2, 16},
        {"<itemsperrow/>", 4, 16},
        {"<maxautochannels>0</maxautochannels>", 4, 16},
        {"<maxautochannels>33</maxautochannels>", 4, 16},
        {"<maxautochannels>32</maxautochannels>", 4, 32},
        {"<maxautochannels>1</maxautochannels>", 4, 1},
        {"<maxautochannels>x</maxautochannels>", 4, 16},
    };
    for (const Case& c : cases) {
        const ViewPreset preset = Read(c.body);
        // Both fields are checked in each row, so correcting one must leave the other at its
        // default.
        EXPECT_EQ(preset.mItemsPerRow, c.itemsPerRow) << c.body;
        EXPECT_EQ(preset.mMaxAutoChannels, c.maxAutoChannels) << c.body;
    }
}

TEST_F(ViewPresetTest, ModeNamesAreExact)
{
    struct Case {
        const char* body;
        int channelMode;
        int timecodeMode;
    };
    // An absent channel mode and an empty one are different cases: without the element the mode
    // stays customized, while an empty or unknown name gives auto. Case counts, so "Auto" matches
    // no name and arrives at auto only through that fallback.
    const Case cases[] = {
        {"", ViewPreset::ChannelModeCustomized, ViewPreset::TimecodeGlobalCurrent},  // missing: stays customized
        {"<channelmode>customized</channelmode><timecodemode>globaltodo</timecodemode>",
         ViewPreset::ChannelModeCustomized, ViewPreset::TimecodeGlobalTodo},
        {"<channelmode>Auto</channelmode>", ViewPreset::ChannelModeAuto, 0},
        {"<channelmode>Customized</channelmode><timecodemode>GlobalDone</timecodemode>", 0, 0},
        {"<channelmode/>", ViewPreset::ChannelModeAuto, 0},
    };
    for (const Case& c : cases) {
        const ViewPreset preset = Read(c.body);
        EXPECT_EQ(preset.mChannelMode, c.channelMode) << c.body;
        EXPECT_EQ(preset.mTimecodeMode, c.timecodeMode) << c.body;
    }

    // A mode outside the table is written as an empty element, read as auto.
    ViewPreset preset;
    preset.mChannelMode = 2;
    QDomDocument document;
    QDomElement root = document.createElement("viewpreset");
    document.appendChild(root);
    preset.WriteXml(root);
    // A missing child would also give empty text here. The reading below tells the two apart,
    // since a missing element would leave the mode customized instead of auto.
    EXPECT_TRUE(root.firstChildElement("channelmode").text().isEmpty());
    ViewPreset back;
    back.ReadXml(root);
    EXPECT_EQ(back.mChannelMode, ViewPreset::ChannelModeAuto);
}

TEST_F(ViewPresetTest, FlagsAndChannelList)
{
    // The window section comes last here although it is written first, so reading must not depend
    // on the order of the sections.
    const ViewPreset preset = Read(
        "<overlay><show><clipname>TRUE</clipname></show></overlay>"
        "<widgets><management><pinned>false</pinned><folded/></management>"
        "<wsdd><pinned>yes</pinned></wsdd></widgets>"
        "<channellist><channel><url>tcp:a:4711</url></channel><channel><url>tcp:b:4712</url></channel>"
        "<channel/><channel><url>tcp:a:4711</url></channel><channel><url/></channel></channellist>"
        "<window><height/><width>wide</width></window>");
    EXPECT_FALSE(preset.mClipName);           // only "true" is true
    EXPECT_FALSE(preset.mManagementPinned);
    EXPECT_TRUE(preset.mManagementFolded);    // no text: the default "true"
    EXPECT_FALSE(preset.mWsddPinned);
    EXPECT_TRUE(preset.mWsddFolded);          // missing: the reset value
    // The duplicate goes (the first stays); a channel without url adds
    // nothing; an empty url adds an empty address.
    EXPECT_EQ(preset.mChannelList, (QStringList{"tcp:a:4711", "tcp:b:4712", ""}));
    EXPECT_EQ(preset.mWindowHeight, 768);     // no text: the default
    EXPECT_EQ(preset.mWindowWidth, 0);        // not a number
    EXPECT_EQ(preset.mWindowState, 0);

    ViewPreset reset;
    reset.mChannelList = QStringList{"x"};
    reset.mItemsPerRow = 5;
    // A null element still resets the preset: the old list is emptied, not added to. As 5 is
    // within the allowed range, the 4 can come only from the reset, not from clamping.
    reset.ReadXml(QDomElement());
    EXPECT_TRUE(reset.mChannelList.isEmpty());
    EXPECT_EQ(reset.mItemsPerRow, 4);
}

TEST_F(ViewPresetTest, FileErrorsAreLoggedAndLeaveThePresetAlone)
{
    ViewPreset preset;
    // 3 is neither the default 4 nor the 2 in the bad files below, so the check after the blocks
    // notices both a reset and a partial load.
    preset.mItemsPerRow = 3;

    {
        // Each failure has its own block and capture, so the entry counts do not mix.
        QemLog::Capture capture;
        const QString missing = QString::fromStdString(File("missing.viewpreset"));
        EXPECT_FALSE(ViewPresetFile().Load(missing, preset));
        const auto entries = capture.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, 1);
        EXPECT_EQ(entries[0].module, "XML file");
        EXPECT_EQ(entries[0].function, "QemCore::XmlFile<class bc::ViewPreset>::LoadDoc");
        EXPECT_NE(entries[0].code, 0);
        EXPECT_EQ(entries[0].text, "File error (No such file or directory) while reading '" +
                                       missing.toStdString() + "'");
    }
    {
        QemLog::Capture capture;
        // This is well-formed XML with a usable value, refused only for the name of its root.
        ASSERT_TRUE(qemtest::WriteFile(File("other.viewpreset"), "<viewconfig><itemsperrow>2</itemsperrow></viewconfig>"));
        EXPECT_FALSE(ViewPresetFile().Load(QString::fromStdString(File("other.viewpreset")), preset));
        EXPECT_TRUE(capture.Has("No root tag found"));
    }
    {
        QemLog::Capture capture;
        ASSERT_TRUE(qemtest::WriteFile(File("broken.viewpreset"), "<viewpreset>\n  <itemsperrow>2</itemsp>\n"));
        const QString broken = QString::fromStdString(File("broken.viewpreset"));
        EXPECT_FALSE(ViewPresetFile().Load(broken, preset));
        const auto entries = capture.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, 2);
        // Column 25 is the end of the wrong closing tag: two blanks, 13 characters of opening tag,
        // the digit in column 16, then nine characters of "</itemsp>".
        EXPECT_EQ(entries[0].text, "Parse error (tag mismatch) while reading '" + broken.toStdString() +
                                       "' (line: 2, column: 25)");
    }
    EXPECT_EQ(preset.mItemsPerRow, 3);

    // A good file: the debug lines of reading and parsing.
    QemLog::Capture capture;
    ASSERT_TRUE(ViewPresetFile().Save(QString::fromStdString(File("good.viewpreset")), preset));
    ASSERT_TRUE(ViewPresetFile().Load(QString::fromStdString(File("good.viewpreset")), preset));
    const auto texts = capture.CoreTexts();
    // Save and Load share this capture, so the order is fixed: two lines from saving, then two
    // from loading. ASSERT guards the indexing below.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].rfind("Generating took ", 0), 0u);
    EXPECT_EQ(texts[1].rfind("Writing of '", 0), 0u);
    EXPECT_EQ(texts[2].rfind("Reading of '", 0), 0u);
    EXPECT_EQ(texts[3].rfind("Parsing took ", 0), 0u);
    // The first " ms" must also be the last three characters, so nothing may follow the unit.
    EXPECT_EQ(texts[3].find(" ms"), texts[3].size() - 3);
}

TEST_F(ViewPresetTest, AWriteThatDoesNotReachTheFileFails)
{
    QemLog::Capture capture;
    // On Linux this device opens normally but refuses written data as if the disk were full, so
    // Save must notice an error that comes after a successful open.
    EXPECT_FALSE(ViewPresetFile().Save(QStringLiteral("/dev/full"), ViewPreset()));
    EXPECT_TRUE(capture.HasPart("while writing '/dev/full'"));

    QemLog::Capture missingFolder;
    // The parent folders do not exist and Save does not create them, so this failure comes from
    // opening the file.
    const QString path = QString::fromStdString(File("no/such/folder/x.viewpreset"));
    EXPECT_FALSE(ViewPresetFile().Save(path, ViewPreset()));
    EXPECT_TRUE(missingFolder.Has("File error (No such file or directory) while writing '" + path.toStdString() + "'"));
}

}  // namespace

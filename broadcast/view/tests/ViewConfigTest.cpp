// The view configuration, its file, the configuration handler and the
// viewer's folders, in a private application-data folder per test.
#include "broadcast/view/ViewConfig.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/ViewFolders.h"

#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/QemLog.h"
#include "testing/common/TestSupport.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <string>

namespace {

using bc::ViewConfig;
using bc::ViewConfigHandler;
using bc::ViewPreset;

// The helpers put files into the settings folder, and each test then makes its own configuration
// or handler and compares what it read. Files have to be written before the object that reads them
// at construction.
class ViewConfigTest : public viewtest::ViewerTest {
protected:
    void WriteSettingsFile(const QString& name, const std::string& content)
    {
        // Creates missing parent folders and succeeds if the folder is already there, so it can
        // run before each write.
        QDir().mkpath(SettingsFolder());
        // A fatal assertion in a helper leaves just the helper: the test is marked as failed but
        // runs on.
        ASSERT_TRUE(qemtest::WriteFile((SettingsFolder() + name).toStdString(), content));
    }
    void WriteConfig(const std::string& body)
    {
        WriteSettingsFile("Config.view", "<viewconfig version=\"1.2.0.3\">" + body + "</viewconfig>");
    }
    // Items per row is the one setting that differs from a default preset. It serves as a mark
    // that tells which file was read.
    void WritePreset(const QString& path, int itemsPerRow)
    {
        ViewPreset preset;
        preset.SetItemsPerRow(itemsPerRow);
        ASSERT_TRUE(bc::ViewPresetFile().Save(path, preset));
    }
};

TEST_F(ViewConfigTest, FoldersAreMadeOnceAndProgramFilesOnlyNamed)
{
    const QString presets = bc::viewPresetsFolder();
    EXPECT_EQ(presets, SettingsFolder() + "Presets/");
    EXPECT_TRUE(QFileInfo(presets).isDir());
    // The second call finds the folder in place and has to give the same path.
    EXPECT_EQ(bc::viewPresetsFolder(), presets);
    EXPECT_EQ(bc::viewSettingsFolder(), SettingsFolder());

    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + "/";
    EXPECT_EQ(bc::viewLogToolPath(), program + "orvask.exe");
    EXPECT_EQ(bc::viewDocumentationPath(), program + "docs/html/index.html");
    EXPECT_TRUE(bc::viewRightsTextPath().startsWith(program));
    EXPECT_TRUE(bc::viewRightsTextPath().endsWith(".txt"));
    // Asking for the documentation path has not created its folder, unlike the presets folder
    // above.
    EXPECT_FALSE(QFileInfo::exists(program + "docs"));
}

TEST_F(ViewConfigTest, PathsAndDefaultPresetAtConstruction)
{
    EXPECT_EQ(ViewConfig::GetDefaultPresetPath(), SettingsFolder() + "Default.viewpreset");
    EXPECT_EQ(ViewConfig::GetConfigFilePath(), SettingsFolder() + "Config.view");

    {
        // The capture starts before the configuration is made, because the note is logged during
        // construction. The block ends both before the default file is written.
        QemLog::Capture capture;
        ViewConfig config;  // no default preset file: the defaults, and a note
        EXPECT_EQ(config.mPreset.mItemsPerRow, 4);
        EXPECT_TRUE(capture.Has("no default preset " + ViewConfig::GetDefaultPresetPath().toStdString() +
                                ": the viewer starts with its defaults"));
    }
    WritePreset(ViewConfig::GetDefaultPresetPath(), 5);
    ViewConfig config;
    // 5 differs from the built-in 4, so the value can come only from the file.
    EXPECT_EQ(config.mPreset.mItemsPerRow, 5);
    EXPECT_FALSE(config.mMouseWheelZoom);
    // Reading the default preset at construction does not enter it in the recent list.
    EXPECT_TRUE(config.mRecentPresets.isEmpty());
}

TEST_F(ViewConfigTest, ConfigFileGivesZoomAndRecentList)
{
    struct Case {
        const char* body;
        bool zoom;
        QStringList recent;
    };
    // Just the exact lower-case word true switches the zoom on; TRUE and an empty element give
    // false. The recent list is taken as written, with its empty and repeated entries, while
    // AddRecent removes repeats.
    const Case cases[] = {
        {"<mousewheelzoom>true</mousewheelzoom>", true, {}},
        {"<mousewheelzoom>TRUE</mousewheelzoom>", false, {}},
        {"<mousewheelzoom/>", false, {}},
        {"<presets><recent><preset>/a.viewpreset</preset><preset/><preset>/a.viewpreset</preset></recent>"
         "</presets>",
         false,
         {"/a.viewpreset", "", "/a.viewpreset"}},
    };
    for (const Case& c : cases) {
        WriteConfig(c.body);
        ViewConfig config;
        // Set to the opposite of the expected value, so that the false cases also prove that
        // loading writes the field.
        config.mMouseWheelZoom = !c.zoom;
        EXPECT_TRUE(bc::ViewConfigFile().Load(ViewConfig::GetConfigFilePath(), config)) << c.body;
        EXPECT_EQ(config.mMouseWheelZoom, c.zoom) << c.body;
        EXPECT_EQ(config.mRecentPresets, c.recent) << c.body;
    }

    // Another root: logged, nothing read.
    WriteSettingsFile("Config.view", "<viewpreset><mousewheelzoom>true</mousewheelzoom></viewpreset>");
    // The file does contain a true, so the zoom staying off shows that the wrong root stops the
    // reading before any element is used.
    QemLog::Capture capture;
    ViewConfig config;
    EXPECT_FALSE(bc::ViewConfigFile().Load(ViewConfig::GetConfigFilePath(), config));
    EXPECT_TRUE(capture.Has("No root tag found"));
    EXPECT_FALSE(config.mMouseWheelZoom);
}

TEST_F(ViewConfigTest, RecentListKeepsTenNewestFirst)
{
    ViewConfig config;
    for (int i = 1; i <= 5; ++i)
        config.AddRecent(QString("/p%1").arg(i));
    config.AddRecent("/p1");
    // Adding p1 again moves it from the end to the front instead of listing it twice.
    EXPECT_EQ(config.mRecentPresets, (QStringList{"/p1", "/p5", "/p4", "/p3", "/p2"}));
    for (int i = 6; i <= 11; ++i)
        config.AddRecent(QString("/p%1").arg(i));
    // Eleven different paths were added, so the oldest, p2, falls out. p11 to p6 take the places 0
    // to 5, p1 follows at 6 because it was refreshed after p5, and p5, p4 and p3 fill the rest.
    ASSERT_EQ(config.mRecentPresets.size(), 10);
    EXPECT_EQ(config.mRecentPresets.first(), "/p11");
    EXPECT_EQ(config.mRecentPresets.last(), "/p3");
    EXPECT_FALSE(config.mRecentPresets.contains("/p2"));
    EXPECT_EQ(config.mRecentPresets.indexOf("/p1"), 6);
}

TEST_F(ViewConfigTest, LoadAndSavePresetUpdateTheRecentList)
{
    const QString a = SettingsFolder() + "a.viewpreset";
    QDir().mkpath(SettingsFolder());
    WritePreset(a, 3);
    ViewConfig config;
    EXPECT_TRUE(config.LoadPreset(a));
    EXPECT_EQ(config.mPreset.mItemsPerRow, 3);
    EXPECT_EQ(config.mRecentPresets, QStringList{a});
    // A failed load leaves both the recent list and the current preset as they were.
    EXPECT_FALSE(config.LoadPreset(SettingsFolder() + "missing.viewpreset"));
    EXPECT_EQ(config.mRecentPresets, QStringList{a});
    EXPECT_EQ(config.mPreset.mItemsPerRow, 3);

    // Auto mode: the preset's own channel list is stored.
    config.mPreset.mChannelMode = ViewPreset::ChannelModeAuto;
    config.mPreset.mChannelList = QStringList{"tcp:10.1.1.1:4711"};
    const QString b = SettingsFolder() + "b.viewpreset";
    EXPECT_TRUE(config.SavePreset(b));
    EXPECT_EQ(config.mRecentPresets, (QStringList{b, a}));
    ViewPreset back;
    // Read into a fresh preset, so the channel list compared below comes from the file and not
    // from memory.
    ASSERT_TRUE(bc::ViewPresetFile().Load(b, back));
    EXPECT_EQ(back.mChannelList, QStringList{"tcp:10.1.1.1:4711"});

    // Make default: the default file, the recent list untouched.
    EXPECT_TRUE(config.MakeDefault());
    EXPECT_EQ(config.mRecentPresets, (QStringList{b, a}));
    EXPECT_TRUE(QFileInfo::exists(ViewConfig::GetDefaultPresetPath()));
    // Saving does not create missing folders. It fails, and the path does not enter the recent
    // list.
    EXPECT_FALSE(config.SavePreset(SettingsFolder() + "no/such/c.viewpreset"));
    EXPECT_EQ(config.mRecentPresets.size(), 2);
}

TEST_F(ViewConfigTest, HandlerLoadsAndReloads)
{
    ViewConfigHandler handler;
    QSignalSpy config(&handler, &ViewConfigHandler::SignalConfigChanged);
    QSignalSpy preset(&handler, &ViewConfigHandler::SignalPresetChanged);

    // Missing file (a new user's): defaults, both signals anyway, and one
    // note at the level Info that says so, no failure; said once.
    {
        // Started after the handler is made, so the entries counted are those that LoadConfig
        // logs.
        QemLog::Capture capture;
        EXPECT_FALSE(handler.LoadConfig());
        const std::string note =
            "no settings file " + ViewConfig::GetConfigFilePath().toStdString() + ": the viewer starts with its defaults";
        ASSERT_EQ(capture.Entries().size(), 1u);
        EXPECT_EQ(capture.Entries()[0].text, note);
        EXPECT_EQ(capture.Entries()[0].level, QemCore::LogInfo);
        EXPECT_FALSE(handler.LoadConfig());
        EXPECT_EQ(capture.Entries().size(), 1u);
    }
    // Both failed loads sent both signals, so listeners get their start-up even without a settings
    // file.
    EXPECT_EQ(config.count(), 2);
    EXPECT_EQ(preset.count(), 2);
    EXPECT_FALSE(handler.GetConfig().mMouseWheelZoom);

    WriteConfig("<mousewheelzoom>true</mousewheelzoom><presets><recent><preset>/r</preset></recent></presets>");
    WritePreset(ViewConfig::GetDefaultPresetPath(), 2);
    // Service mode is not in the file and has to survive the reload. The 5 set next is there to be
    // overwritten: the default preset on disk says 2.
    handler.GetConfig().mServiceMode = true;
    handler.GetConfig().mPreset.SetItemsPerRow(5);
    EXPECT_TRUE(handler.ReloadDefaults());
    EXPECT_TRUE(handler.GetConfig().mServiceMode);
    EXPECT_TRUE(handler.GetConfig().mMouseWheelZoom);
    EXPECT_EQ(handler.GetConfig().mRecentPresets, QStringList{"/r"});
    EXPECT_EQ(handler.GetConfig().mPreset.mItemsPerRow, 2);
    EXPECT_EQ(config.count(), 3);
    EXPECT_EQ(preset.count(), 3);

    const QString c = SettingsFolder() + "c.viewpreset";
    WritePreset(c, 3);
    EXPECT_TRUE(handler.LoadPreset(c));
    // Loading a preset sends just the preset signal; the configuration count is still 3 at the
    // end. The new path goes in front of the entry read from the file.
    EXPECT_EQ(preset.count(), 4);
    EXPECT_EQ(handler.GetConfig().mRecentPresets, (QStringList{c, "/r"}));
    // A failed load sends no signal, unlike a failed LoadConfig.
    EXPECT_FALSE(handler.LoadPreset(SettingsFolder() + "none.viewpreset"));
    EXPECT_EQ(preset.count(), 4);
    EXPECT_EQ(config.count(), 3);
}

}  // namespace

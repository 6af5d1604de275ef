// bc::GuiLayoutSettings: the layout of the channel client's user interface
// as a preset remembers it: folded panes, main window and splitter geometry,
// the secondary workspace, the editor and playlist view last shown, the
// folders last used by the file dialogs and the three type texts of the
// timecode edit frame. Stored under "gui" in the preset document; the record
// only carries the values.
#pragma once

#include "broadcast/lib/values/SettingsXml.h"

#include <QDomElement>
#include <QMap>
#include <QString>

#include <array>
#include <cstdint>

namespace bc {

class GuiLayoutSettings {
public:
    static constexpr int kPaneCount = 13;
    enum Editor : std::int32_t {
        PlaylistEditor = 0,
        TranscodeListEditor = 1,
        BatchListEditor = 2,
        AudioMonitoringTool = 3,
        Analyzer = 4,
    };
    enum PlaylistViewMode : std::int32_t { ThumbnailView = 0, ListView = 1 };
    // The file dialogs whose last folder is kept (keys 0 to 10).
    enum Directory : std::int32_t {
        VideoPathPlayout = 0,
        AudioPathPlayout,
        VideoPathTranscode,
        AudioPathTranscode,
        AppendInsertPath,
        RecordPathIngest,
        RecordPathTranscode,
        PlaylistOpenSave,
        TranscodeListOpenSave,
        BatchListOpenSave,
        PresetLoadSave,
    };

    GuiLayoutSettings();

    bool operator==(const GuiLayoutSettings& other) const;
    bool operator!=(const GuiLayoutSettings& other) const { return !(*this == other); }

    // Folders are written as their folder part (FolderOf).
    void ToXml(QDomElement& element) const;
    void FromXml(const QDomElement& element, const GuiLayoutSettings& defaults);

    // The folder of a stored path: empty stays empty, a path ending in '/'
    // or '\' stays as it is; otherwise separators become '/' (a leading
    // "\\" of a network path stays), the last component is cut and one '/'
    // ends it. "C:\clips\a.mxf" gives "C:/clips/".
    static QString FolderOf(const QString& path);

    // The element names of the panes, in the order of mFolded.
    static const char* PaneName(int index);
    static const NameTables& EditorTables();
    static const NameTables& PlaylistViewTables();
    static const QemCore::NameTable& DirectoryKeys();

    std::array<bool, kPaneCount> mFolded;
    std::int32_t mMainWindowHeight;
    std::int32_t mMainWindowWidth;
    std::int32_t mMainWindowState;
    std::int32_t mMainWindowX;
    std::int32_t mMainWindowY;
    QString mSplitterState;
    bool mSecondaryWorkspaceOpen;
    std::int32_t mSecondaryWorkspaceDelta;
    std::int32_t mEditorType;
    std::int32_t mPlaylistViewMode;
    QMap<std::int32_t, QString> mLastDirectories;
    QString mPositionType;
    QString mDoneType;
    QString mTodoType;
};

}  // namespace bc

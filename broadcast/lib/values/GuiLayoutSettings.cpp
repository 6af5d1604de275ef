#include "broadcast/lib/values/GuiLayoutSettings.h"

#include "qemcore/XmlText.h"

namespace bc {

namespace xml = settingsxml;

namespace {

const char* const kPanes[GuiLayoutSettings::kPaneCount] = {
    "inputselect",       "ingestsettings",    "filenamepath",          "outputselect",
    "playoutsettings",   "outputcontent",     "transcode_source",      "transcode_select",
    "transformsettings", "transcode_destination", "vdcp_output_settings", "vdcp_process_logging",
    "extmetadata",
};

}  // namespace

const char* GuiLayoutSettings::PaneName(int index)
{
    return index >= 0 && index < kPaneCount ? kPanes[index] : "";
}

const NameTables& GuiLayoutSettings::EditorTables()
{
    static const NameTables tables = MakeNameTables({{PlaylistEditor, "Playlist editor", "Playlist editor"},
                                                     {TranscodeListEditor, "Transcode list editor", "Transform list editor"},
                                                     {BatchListEditor, "Batch list editor", "Batch list editor"},
                                                     {AudioMonitoringTool, "Audio monitoring tool", "Audio"},
                                                     {Analyzer, "Analyzer", "Analyzer"}});
    return tables;
}

const NameTables& GuiLayoutSettings::PlaylistViewTables()
{
    static const NameTables tables =
        MakeNameTables({{ThumbnailView, "thumbnails", "Thumbnail view"}, {ListView, "text", "List view"}});
    return tables;
}

const QemCore::NameTable& GuiLayoutSettings::DirectoryKeys()
{
    static const QemCore::NameTable keys = {{VideoPathPlayout, "video_path_playout"},
                                            {AudioPathPlayout, "audio_path_playout"},
                                            {VideoPathTranscode, "video_path_transcode"},
                                            {AudioPathTranscode, "audio_path_transcode"},
                                            {AppendInsertPath, "append_insert_path"},
                                            {RecordPathIngest, "record_path_ingest"},
                                            {RecordPathTranscode, "record_path_transcode"},
                                            {PlaylistOpenSave, "playlist_open_save"},
                                            {TranscodeListOpenSave, "transocdelist_open_save"},
                                            {BatchListOpenSave, "batchlist_open_save"},
                                            {PresetLoadSave, "preset_load_save"}};
    return keys;
}

GuiLayoutSettings::GuiLayoutSettings()
    : mMainWindowHeight(697),
      mMainWindowWidth(681),
      mMainWindowState(0),
      mMainWindowX(100),
      mMainWindowY(100),
      mSecondaryWorkspaceOpen(false),
      mSecondaryWorkspaceDelta(695),
      mEditorType(AudioMonitoringTool),
      mPlaylistViewMode(ThumbnailView),
      mPositionType(QStringLiteral("position")),
      mDoneType(QStringLiteral("done")),
      mTodoType(QStringLiteral("todo"))
{
    mFolded.fill(true);
}

bool GuiLayoutSettings::operator==(const GuiLayoutSettings& other) const
{
    return mFolded == other.mFolded && mMainWindowHeight == other.mMainWindowHeight &&
           mMainWindowWidth == other.mMainWindowWidth && mMainWindowState == other.mMainWindowState &&
           mMainWindowX == other.mMainWindowX && mMainWindowY == other.mMainWindowY &&
           mSplitterState == other.mSplitterState && mSecondaryWorkspaceOpen == other.mSecondaryWorkspaceOpen &&
           mSecondaryWorkspaceDelta == other.mSecondaryWorkspaceDelta && mEditorType == other.mEditorType &&
           mPlaylistViewMode == other.mPlaylistViewMode && mLastDirectories == other.mLastDirectories &&
           mPositionType == other.mPositionType && mDoneType == other.mDoneType && mTodoType == other.mTodoType;
}

QString GuiLayoutSettings::FolderOf(const QString& path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        return path;
    const bool network = path.startsWith(QLatin1String("\\\\"));
    QString folder = network ? path.mid(2) : path;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (network)
        folder.prepend(QLatin1String("\\\\"));
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const int slash = folder.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        folder.truncate(slash);
    return folder + QLatin1Char('/');
}

void GuiLayoutSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    QDomElement fold = xml::FindOrCreate(element, "foldwidgets");
    for (int i = 0; i < kPaneCount; ++i) {
        QDomElement pane = xml::FindOrCreate(fold, kPanes[i]);
        xml::WriteBool(pane, "folded", mFolded[static_cast<std::size_t>(i)]);
    }
    QDomElement window = xml::FindOrCreate(element, "mainwindow");
    xml::WriteInt(window, "height", mMainWindowHeight);
    xml::WriteInt(window, "width", mMainWindowWidth);
    xml::WriteInt(window, "state", mMainWindowState);
    QDomElement position = xml::FindOrCreate(window, "position");
    xml::WriteInt(position, "x", mMainWindowX);
    xml::WriteInt(position, "y", mMainWindowY);
    QDomElement splitter = xml::FindOrCreate(element, "splitter");
    xml::WriteText(splitter, "state", mSplitterState);
    QDomElement workspace = xml::FindOrCreate(element, "secondaryworkspace");
    xml::WriteBool(workspace, "open", mSecondaryWorkspaceOpen);
    xml::WriteInt(workspace, "delta", mSecondaryWorkspaceDelta);
    xml::WriteKey(element, "editor_type", EditorTables().keys, mEditorType);
    xml::WriteKey(element, "playlist_view_mode", PlaylistViewTables().keys, mPlaylistViewMode);
    QDomElement directories = xml::FindOrCreate(element, "last_directories");
    for (auto it = mLastDirectories.cbegin(); it != mLastDirectories.cend(); ++it) {
        const std::string key = QemCore::NameOf(DirectoryKeys(), it.key());
        // A key without a name has no element to go into.
        if (!key.empty())
            xml::WriteText(directories, key.c_str(), FolderOf(it.value()));
    }
    QDomElement frame = xml::FindOrCreate(element, "timecodeeditframe");
    xml::WriteText(frame, "positiontype", mPositionType);
    xml::WriteText(frame, "donetype", mDoneType);
    xml::WriteText(frame, "todotype", mTodoType);
}

void GuiLayoutSettings::FromXml(const QDomElement& element, const GuiLayoutSettings& defaults)
{
    *this = defaults;
    if (element.isNull())
        return;
    const QDomElement fold = xml::Child(element, "foldwidgets");
    for (int i = 0; i < kPaneCount; ++i)
        xml::ReadBool(xml::Child(fold, kPanes[i]), "folded", mFolded[static_cast<std::size_t>(i)]);
    const QDomElement window = xml::Child(element, "mainwindow");
    xml::ReadInt(window, "height", mMainWindowHeight, std::nullopt);
    xml::ReadInt(window, "width", mMainWindowWidth, std::nullopt);
    xml::ReadInt(window, "state", mMainWindowState, std::nullopt);
    const QDomElement position = xml::Child(window, "position");
    xml::ReadInt(position, "x", mMainWindowX, std::nullopt);
    xml::ReadInt(position, "y", mMainWindowY, std::nullopt);
    xml::ReadText(xml::Child(element, "splitter"), "state", mSplitterState);
    const QDomElement workspace = xml::Child(element, "secondaryworkspace");
    xml::ReadBool(workspace, "open", mSecondaryWorkspaceOpen);
    xml::ReadInt(workspace, "delta", mSecondaryWorkspaceDelta, std::nullopt);
    xml::ReadKey(element, "editor_type", EditorTables().keys, PlaylistEditor, mEditorType);
    // The first child node's text, whatever kind of node it is.
    const QDomElement view = xml::Child(element, "playlist_view_mode");
    if (!view.isNull()) {
        const QString text = view.firstChild().nodeValue();
        mPlaylistViewMode = QemCore::ValueOf(PlaylistViewTables().keys, text.toStdString(), ThumbnailView);
        if (QemCore::NameOf(PlaylistViewTables().keys, mPlaylistViewMode) != text.toStdString())
            xml::LogUnreadable(view, text, "not a key, the fallback is taken");
    }
    const QDomElement directories = xml::Child(element, "last_directories");
    if (!directories.isNull()) {
        for (const auto& key : DirectoryKeys()) {
            QString folder;
            if (xml::ReadText(directories, key.second.c_str(), folder))
                mLastDirectories[key.first] = folder;
        }
    }
    const QDomElement frame = xml::Child(element, "timecodeeditframe");
    xml::ReadText(frame, "positiontype", mPositionType);
    xml::ReadText(frame, "donetype", mDoneType);
    xml::ReadText(frame, "todotype", mTodoType);
}

}  // namespace bc

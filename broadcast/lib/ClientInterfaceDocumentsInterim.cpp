// Interim copies of client-interface operations that the channel
// documents use and that the client interface on main already has (the
// settings refresh and application, the default preset, the rundown
// selection and the playlist built from an imported clip list). This file
// goes at the merge, together with the interim blocks of ClientInterface.h.
#include "broadcast/lib/ClientInterface.h"

#include "broadcast/lib/ClientCore.h"

namespace bc {

ClientSettings ClientInterface::UpdateCurrentSettings()
{
    ClientSettings& current = mProject.mCurrentSettings;
    if (const auto core = GetCore())
        current.mCore = core->GetCoreSettings();
    current.mPlayoutTimecodeMode = mPlayoutConverter.GetMode();
    current.mPlayoutVtrTimecodeMode = mPlayoutVtrConverter.GetMode();
    current.mIngestTimecodeMode = mIngestConverter.GetMode();
    current.mIngestVtrTimecodeMode = mIngestVtrConverter.GetMode();
    return current;
}

void ClientInterface::ApplySettings(const ClientSettings& settings)
{
    mProject.mCurrentSettings = settings;
    mPlayoutConverter.SetMode(settings.mPlayoutTimecodeMode);
    mPlayoutVtrConverter.SetMode(settings.mPlayoutVtrTimecodeMode);
    mIngestConverter.SetMode(settings.mIngestTimecodeMode);
    mIngestVtrConverter.SetMode(settings.mIngestVtrTimecodeMode);
    ChangeCoreSettings(mProject.mCurrentSettings.mCore);
    emit SigSettingsChanged();
    emit SigPresetsChanged();
}

ClientSettings ClientInterface::LoadDefaultSettings()
{
    // A missing or unreadable default preset file leaves factory settings.
    ClientSettings settings;
    ClientSettingsFile document;
    document.Load(GetDefaultPresetPath(), settings);
    return settings;
}

void ClientInterface::ResetCurrentSettingsToDefaults()
{
    ApplySettings(LoadDefaultSettings());
}

void ClientInterface::SelectPlaylist(int index)
{
    mProject.mRundown.SetCurrentIndex(index);
    if (index == -1)
        return;
    mProject.mPlaylist = mProject.mRundown.GetPlaylist(index);
    emit SigCoreSetPlaylist(mProject.mPlaylist);
}

int ClientInterface::AddImportedPlaylist(const ClipParameterNode* first, const QString& name,
                                         const QString& baseName)
{
    const auto core = GetCore();
    if (!core)
        return -1;
    // Offline clips to be recorded from tape, named after the list's own
    // clip names or after the file, numbered.
    const IngestSettings ingest = core->GetCoreSettings().mIngest;
    const ClipParameter& pattern = mProject.mRecordClip;
    Playlist playlist(10000, QString());
    int counter = 0;
    for (const ClipParameterNode* node = first; node; node = node->next) {
        if (!node->IsValid())
            continue;
        ClipParameter clip = *node;
        clip.mRecordPaths = pattern.mRecordPaths.isEmpty() ? QStringList{QString()} : pattern.mRecordPaths;
        if (!clip.mClipName.isEmpty() && ingest.mEdlFileNaming == 1) {
            clip.mRecordFileName = clip.mClipName;
            clip.mFileNameCounter = -1;
        } else {
            clip.mRecordFileName = pattern.mRecordFileName;
            clip.mFileNameCounter = ++counter;
        }
        clip.mReel = node->mReel;
        if (clip.mClipName.isEmpty())
            clip.mClipName = QStringLiteral("%1-%2").arg(baseName).arg(counter);
        clip.mVtrOffline = true;
        playlist.AppendItem(clip, true);
    }
    return mProject.mRundown.AddPlaylist(name, playlist);
}

}  // namespace bc

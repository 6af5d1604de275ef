// The channel client's settings of its project (the default preset, the
// current settings refreshed from the worker), its rundown methods, the
// playlist built from an imported clip list, the content provider's
// notices relayed to the worker and the log gathering.
#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/client/ClientInterface.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace bc {

// ---- Settings

ClientSettings ClientInterface::LoadDefaultSettings()
{
    ClientSettings settings;
    const QString path = GetDefaultPresetPath();
    // A missing or unreadable file leaves the factory settings (the file
    // object logs why).
    if (!path.isEmpty()) {
        ClientSettingsFile file;
        file.Load(path, settings);
    }
    return settings;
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

void ClientInterface::ResetCurrentSettingsToDefaults()
{
    ApplySettings(LoadDefaultSettings());
}

ClientSettings ClientInterface::UpdateCurrentSettings()
{
    ClientSettings& current = mProject.mCurrentSettings;
    if (const auto snapshot = Snapshot())
        current.mCore = snapshot->settings;
    current.mPlayoutTimecodeMode = mPlayoutConverter.GetMode();
    current.mPlayoutVtrTimecodeMode = mPlayoutVtrConverter.GetMode();
    current.mIngestTimecodeMode = mIngestConverter.GetMode();
    current.mIngestVtrTimecodeMode = mIngestVtrConverter.GetMode();
    return current;
}

// ---- Rundown

void ClientInterface::SelectPlaylist(int index)
{
    mProject.mRundown.SetCurrentIndex(index);
    if (index == -1)
        return;
    mProject.mPlaylist = mProject.mRundown.GetPlaylist(index);
    emit SigCoreSetPlaylist(mProject.mPlaylist);
}

void ClientInterface::RemoveRundownEntry(int index)
{
    mProject.mRundown.RemovePlaylist(index);
    DeleteAllPlaylistClips();
}

bool ClientInterface::CheckImportedClip(ClientCore& core, ClipParameter& clip, const ChannelSettings& input,
                                        const RecordSettings& record)
{
    // The worker's record check completes the clip (folders, format, names)
    // and tells the user why it refuses one. It runs on the worker's
    // thread (see AddImportedPlaylist).
    return core.PrepareRecordClip(clip, input, record, true);
}

int ClientInterface::AddImportedPlaylist(const ClipParameterNode* first, const QString& name, const QString& baseName)
{
    const auto core = GetCore();
    if (!core)
        return -1;
    Playlist playlist(10000, QString());
    const IngestSettings ingest = GetIngestSettings();
    const ChannelSettings input = GetInputSettings();
    const RecordSettings record = GetRecordSettings();
    const ClipParameter templateClip = GetRecordClip();
    // The record checks of all items talk to the engine: they run on the
    // worker's thread, between its queued commands (the engine connection
    // is the worker's), and this thread takes the checked list back. The
    // caller waits for them, as the new list's index is the answer; it
    // never holds the worker's lock meanwhile.
    bool checked = true;
    const auto check = [&] {
        std::int32_t counter = 0;
        for (const ClipParameterNode* node = first; node; node = node->next) {
            if (!node->IsValid())
                continue;
            ClipParameter clip = *node;
            clip.mRecordPaths =
                templateClip.mRecordPaths.isEmpty() ? QStringList{QString()} : templateClip.mRecordPaths;
            if (!clip.mClipName.isEmpty() && ingest.mEdlFileNaming == 1) {
                clip.mRecordFileName = clip.mClipName;
                clip.mFileNameCounter = -1;
            } else {
                ++counter;
                clip.mRecordFileName = templateClip.mRecordFileName;
                clip.mFileNameCounter = counter;
            }
            if (!CheckImportedClip(*core, clip, input, record)) {
                checked = false;
                return;
            }
            counter = std::max(counter, clip.mFileNameCounter);
            clip.mReel = node->mReel;
            if (clip.mClipName.isEmpty())
                clip.mClipName = QStringLiteral("%1-%2").arg(baseName).arg(counter);
            clip.mVtrOffline = true;
            playlist.AppendItem(clip, true);
        }
    };
    if (QThread::currentThread() == core->thread() || !core->thread()->isRunning())
        check();
    else
        QMetaObject::invokeMethod(core.get(), check, Qt::BlockingQueuedConnection);
    if (!checked)
        return -1;
    return mProject.mRundown.AddPlaylist(name, playlist);
}

// ---- Content system notices

void ClientInterface::OnProviderConfig(const QDomElement& element)
{
    if (!GetCore())
        return;
    cms::ConfigJobProxy config;
    if (config.fromXml(element.ownerDocument()))
        emit Signal_OnConfig(config);
}

void ClientInterface::OnProviderBrowsedTo(const cms::Content& content, const QString& peer, const QString& path,
                                          const bool& flag)
{
    if (GetCore())
        emit Signal_OnBrowsedTo(content, peer, path, flag);
}

// ---- Direct calls of the worker

bool ClientInterface::GatherLogs(const QString& fileName)
{
    const auto core = GetCore();
    return core && core->GatherLogs(fileName);
}

}  // namespace bc

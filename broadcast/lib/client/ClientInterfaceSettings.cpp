// The channel client's settings of its project (the default preset, the
// current settings refreshed from the worker), its rundown methods, the
// playlist built from an imported clip list, the content provider's
// notices relayed to the worker and the log gathering.
#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/client/ClientInterface.h"
#include "platform/qemlog/QemLog.h"


#include <algorithm>
#include <memory>
#include <vector>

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

int ClientInterface::AddImportedPlaylist(const ClipParameterNode* first, const QString& name, const QString& baseName,
                                         ImportDone done)
{
    const auto core = GetCore();
    if (!core) {
        if (done)
            done(-1);
        return -1;
    }
    // The valid nodes are copied: the check may run after the importer that
    // holds them is gone.
    std::vector<ClipParameter> sources;
    for (const ClipParameterNode* node = first; node; node = node->next)
        if (node->IsValid())
            sources.push_back(*node);
    const IngestSettings ingest = GetIngestSettings();
    const ChannelSettings input = GetInputSettings();
    const RecordSettings record = GetRecordSettings();
    const ClipParameter templateClip = GetRecordClip();
    // The record checks of all items talk to the engine: they run on the
    // worker's thread, between its queued commands (the engine connection
    // is the worker's). The caller does not wait for them (the worker may be
    // waiting for its engine): the checked list comes back to this
    // interface's thread, which adds it to the rundown and gives its index
    // to done. The result: the checked list, or none when a clip was
    // refused (the check told the user why).
    struct Checked {
        Playlist playlist{10000, QString()};
        bool checked = false;
    };
    const auto check = [this, sources, baseName, ingest, input, record, templateClip](ClientCore& worker) {
        Checked result;
        std::int32_t counter = 0;
        for (const ClipParameter& source : sources) {
            ClipParameter clip = source;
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
            if (!CheckImportedClip(worker, clip, input, record))
                return result;
            counter = std::max(counter, clip.mFileNameCounter);
            clip.mReel = source.mReel;
            if (clip.mClipName.isEmpty())
                clip.mClipName = QStringLiteral("%1-%2").arg(baseName).arg(counter);
            clip.mVtrOffline = true;
            result.playlist.AppendItem(clip, true);
        }
        result.checked = true;
        return result;
    };
    // A check the worker never ran (its thread ended first) adds no list.
    // The answer is dropped when this interface has gone meanwhile: it has
    // no rundown to add to.
    core->Ask<Checked>("the record check of an imported list", check, this,
                       [this, name, done](WorkerAnswer<Checked> answer) {
                           if (!answer.Answered())
                               ::QemCore::Log(QemCore::LogError, 0, "ClientInterface",
                                              QStringLiteral("the worker's thread ended before the clips of the "
                                                             "imported list \"%1\" were checked: the list is not added")
                                                  .arg(name)
                                                  .toUtf8()
                                                  .constData(),
                                              __FILE__, __LINE__, "bc::ClientInterface::AddImportedPlaylist", 0);
                           const bool checked = answer.Answered() && answer.result->checked;
                           const int index = checked ? mProject.mRundown.AddPlaylist(name, answer.result->playlist) : -1;
                           if (done)
                               done(index);
                       });
    return ImportQueued;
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

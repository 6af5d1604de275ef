// The channel client's documents: presets (the current settings, named
// presets and the default preset file), the project with its current
// settings, clips and rundown, playlist files and the playlists imported
// from edit decision lists and log exchange files.
#include "broadcast/lib/client/ClientInterface.h"

#include "broadcast/lib/imports/AleImport.h"
#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/imports/EdlImport.h"
#include "broadcast/lib/values/LocalSettings.h"
#include "broadcast/lib/values/PlaylistFile.h"
#include "platform/qemlog/QemLog.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace bc {

namespace {

// Playlists of a channel hold at most this many items.
constexpr int kPlaylistCapacity = 10000;

QString DocumentTr(const char* text)
{
    return QCoreApplication::translate("bc::ClientInterface", text);
}

}  // namespace

void ClientInterface::DocumentMessage(const char* caption, const char* text, const QString& file)
{
    emit SigMessage(QemCore::MessageDialogHelper(2, DocumentTr(caption).toStdString(),
                                                 DocumentTr(text).arg(file).toStdString(), 1, 0, 0, 0, 0));
}

// ---- Presets

void ClientInterface::SelectPreset(int index)
{
    mProject.mPresetList.SetCurrentIndex(index);
    if (index == -1)
        ApplySettings(ClientSettings(mProject.mCurrentSettings));
    else
        ApplySettings(mProject.mPresetList.GetSettings(index));
}

bool ClientInterface::SettingSave(const QString& file, const QString& name)
{
    const ClientSettings settings = UpdateCurrentSettings();
    ClientSettingsFile document;
    const bool saved = document.Save(file, settings);
    if (saved) {
        mProject.mPresetList.SetCurrentIndex(mProject.mPresetList.AddSettings(name, settings));
        emit SigSettingsChanged();
    } else {
        DocumentMessage("Save preset", "The preset \"%1\" could not be saved.", file);
    }
    return saved;
}

bool ClientInterface::SettingLoad(const QString& file, const QString& name)
{
    ClientSettings settings;
    ClientSettingsFile document;
    const bool loaded = document.Load(file, settings);
    if (loaded)
        SelectPreset(mProject.mPresetList.AddSettings(name, settings));
    else
        DocumentMessage("Load preset", "The preset \"%1\" could not be loaded.", file);
    return loaded;
}

bool ClientInterface::SettingLoad(const QList<QPair<QString, QString>>& files)
{
    ClientSettings settings;
    int last = -1;
    bool allLoaded = true;
    for (const auto& entry : files) {
        ClientSettingsFile document;
        if (document.Load(entry.first, settings)) {
            last = mProject.mPresetList.AddSettings(entry.second, settings);
        } else {
            DocumentMessage("Load preset", "The preset \"%1\" could not be loaded.", entry.first);
            allLoaded = false;
        }
    }
    if (last >= 0)
        SelectPreset(last);
    return allLoaded;
}

ClientSettings ClientInterface::LoadDefaults()
{
    return LoadDefaultSettings();
}

void ClientInterface::StoreCurrentSettingsAsDefaults()
{
    const QString path = GetDefaultPresetPath();
    ClientSettingsFile document;
    if (!document.Save(path, UpdateCurrentSettings()))
        DocumentMessage("Store current settings as defaults", "The file \"%1\" could not be saved.", path);
}

void ClientInterface::ResetCurrentSettingsToFactoryDefaults()
{
    ApplySettings(ClientSettings());
    ChangeMode((WorkerMode() & ~Mode_t(0x6)) | 0x1);
    ChangeMode((WorkerMode() & ~Mode_t(0x80)) | 0x40);
    emit SigResetGui();
}

// ---- Opening a clip

void ClientInterface::Open(const ClipParameter& clip)
{
    RunBusy([&] { emit SigCoreOpen(clip); });
    const auto core = GetCore();
    if (!core || !(GetMode() & ClientCore::ModePlayOut))
        return;
    // The play-out clip is read once the worker has run the queued open, so
    // it carries the segments of the clip just opened, not of the one before.
    // This thread does not wait for that (the worker may be waiting for its
    // engine): a call asked of the worker behind the open reads the clip
    // the worker published, and the list is made back on this interface's
    // thread. A worker that went first opened nothing to make a list of.
    core->Ask<ClipParameter>(
        "the segments of the opened clip", [](ClientCore& worker) { return worker.GetSnapshot()->playoutClip; },
        this, [this, opener = core](WorkerAnswer<ClipParameter> answer) {
            if (answer.Answered())
                MakeSegmentPlaylist(opener, *answer.result);
        });
}

void ClientInterface::MakeSegmentPlaylist(const std::shared_ptr<ClientCoreHandle>& opener, const ClipParameter& opened)
{
    if (opened.mSegments.isEmpty())
        return;
    // The list belongs to the channel the clip was opened in, in play-out
    // mode: a worker released or a mode changed meanwhile drops it.
    const char* dropped = nullptr;
    if (GetCore() != opener)
        dropped = "the channel's worker changed before the opened clip's segments arrived: no playlist of them";
    else if (!(WorkerMode() & ClientCore::ModePlayOut))
        dropped = "the channel left play-out mode before the opened clip's segments arrived: no playlist of them";
    if (dropped) {
        ::QemCore::Log(QemCore::LogWarning, 0, "ClientInterface", dropped, __FILE__, __LINE__,
                       "bc::ClientInterface::MakeSegmentPlaylist", 0);
        return;
    }
    PlaylistNew(opened.mVideoNames.isEmpty() ? QString() : opened.mVideoNames.front());
    for (const QemCore::MarkerRange& segment : opened.mSegments) {
        ClipParameterNode entry;
        static_cast<ClipParameter&>(entry) = opened;
        entry.SetInOut(static_cast<std::int32_t>(segment.start),
                       static_cast<std::int32_t>(segment.start + segment.count));
        entry.mContentType = segment.type;
        AppendClipToPlaylist(entry);
    }
    ChangeMode((WorkerMode() & ~Mode_t(0x1000000)) | 0x2000000);
}

// ---- Project

void ClientInterface::FillProjectFromChannel()
{
    if (HasCore())
        mProject.mPlaylist = GetCorePlaylist();
    UpdateCurrentSettings();
    mProject.mServerIp = QString::fromStdString(GetServerInfo().mIp);
}

void ClientInterface::MakeProjectLive()
{
    emit SigCoreSetPlayoutClip(mProject.mPlayoutClip);
    emit SigCoreSetRecordClip(mProject.mRecordClip);
    emit SigCoreSetTranscodeClip(mProject.mTranscodeClip);
    emit SigCoreSetPlaylist(mProject.mPlaylist);
}

bool ClientInterface::ProjectSave(const QString& file)
{
    FillProjectFromChannel();
    ClientProjectFile document;
    const bool saved = document.Save(file, mProject);
    if (saved) {
        mProjectFileName = file;
        LocalSettings::Instance().AddProjectFile(file);
        emit SigProjectNameChanged(file);
    } else {
        DocumentMessage("Save project", "The project \"%1\" could not be saved.", file);
    }
    return saved;
}

void ClientInterface::ToXml(QDomElement& element)
{
    FillProjectFromChannel();
    mProject.ToXml(element);
}

void ClientInterface::FromXml(const QDomElement& element)
{
    mProject.FromXml(element);
    mSettingsApplied = false;
    ApplySettings(ClientSettings(mProject.mCurrentSettings));
    MakeProjectLive();
    emit SigResetGui();
}

bool ClientInterface::ProjectLoad(const QString& file)
{
    // Read into a project of its own: a failed load keeps the present one.
    ClientProject loaded(kPlaylistCapacity);
    ClientProjectFile document;
    if (!document.Load(file, loaded)) {
        DocumentMessage("Load project", "The project \"%1\" could not be loaded.", file);
        return false;
    }
    mProject = loaded;
    mSettingsApplied = false;
    if (IsConnected())
        CheckIP();
    mProjectFileName = file;
    LocalSettings::Instance().AddProjectFile(file);
    emit SigProjectNameChanged(file);

    const ChannelSettings playoutOutput = mProject.mCurrentSettings.mCore.mPlayoutOutput;
    ApplySettings(ClientSettings(mProject.mCurrentSettings));
    const auto snapshot = Snapshot();
    CoreSettings coreSettings = snapshot ? snapshot->settings : mProject.mCurrentSettings.mCore;
    coreSettings.mPlayoutOutput = playoutOutput;
    coreSettings.mInput.AddTapeName(mProject.mPlayoutClip.mReel);
    ChangeCoreSettings(coreSettings);
    if (IsConnected())
        emit SigCoreResetDrops();
    MakeProjectLive();
    emit SigResetGui();
    return true;
}

void ClientInterface::ProjectNew(bool loadDefaults)
{
    const GuiLayoutSettings layout = mProject.mCurrentSettings.mGuiLayout;
    const ClientSettings settings = UpdateCurrentSettings();
    mProject = ClientProject(kPlaylistCapacity);
    if (!loadDefaults && mSettingsApplied)
        mProject.mCurrentSettings.mGuiLayout = layout;
    mSettingsApplied = false;
    mProjectFileName.clear();
    LocalSettings::Instance().AddProjectFile(QString());
    emit SigProjectNameChanged(QString());
    if (loadDefaults)
        ResetCurrentSettingsToDefaults();
    else
        ApplySettings(settings);
    if (IsConnected())
        emit SigCoreResetDrops();
    MakeProjectLive();
}

void ClientInterface::CheckIP()
{
    const QString projectIp = mProject.mServerIp;
    const QString serverIp = QString::fromStdString(GetServerInfo().mIp);
    if (projectIp.isEmpty() || projectIp == serverIp)
        return;
    emit SigInternalMessageQueued(QemCore::MessageDialogHelper(
        0, DocumentTr("Information").toStdString(),
        DocumentTr("The IP address of the OSTREL server where the project file was created\n"
                   "does not match the IP address of the current OSTREL server.")
            .toStdString(),
        1, 0, 0, 0, 0));
}

// ---- Playlists

void ClientInterface::PlaylistNew(const QString& name)
{
    SelectPlaylist(mProject.mRundown.AddPlaylist(name, Playlist(kPlaylistCapacity, name)));
}

void ClientInterface::AutoPlaylistNew()
{
    Playlist playlist = HasCore() ? GetCorePlaylist() : Playlist(kPlaylistCapacity);
    const QString name = DocumentTr("New playlist");
    playlist.SetName(name);
    PlaylistNew(name);
    SetPlaylist(playlist);
}

void ClientInterface::PlaylistRename(const QString& name)
{
    const QString current = mProject.mPlaylist.GetName();
    const int index = mProject.mRundown.IndexOf(current);
    if (name == current || index == -1)
        return;
    mProject.mRundown.RenamePlaylist(index, name);
    mProject.mPlaylist = mProject.mRundown.GetPlaylist(index);
    emit SigCoreSetPlaylist(mProject.mPlaylist);
}

bool ClientInterface::PlaylistSave(const QString& file, const QString& name)
{
    PlaylistFile document;
    const bool saved = document.Save(file, mProject.mPlaylist);
    if (saved)
        SelectPlaylist(mProject.mRundown.AddPlaylist(name, mProject.mPlaylist));
    else
        DocumentMessage("Save playlist", "The playlist \"%1\" could not be saved.", file);
    return saved;
}

// The loaders a playlist load tries on a file, in turn until one gives a
// list: the one its name asks for, then, whatever the name says, every
// loader, as the content decides.
enum class PlaylistLoader { File, Ale, Edl };

struct ClientInterface::PlaylistLoadRun {
    QList<QPair<QString, QString>> files;
    ImportDone done;
    int file = 0;                         // the file being read
    bool started = false;                 // its loaders are listed
    std::vector<PlaylistLoader> loaders;  // the loaders left for it
    int index = -1;                       // the list it gave, or -1
    // The lines an edit-list importer of the file could not read.
    QString messages;
    // A loader's answer: at once, or once the worker has checked the list
    // (the load goes on from there).
    enum Step { Idle, Asking, AnsweredAtOnce, Waiting } step = Idle;
    int last = -1;
    bool finished = false;
};

int ClientInterface::PlaylistLoad(const QList<QPair<QString, QString>>& files, ImportDone done)
{
    const auto run = std::make_shared<PlaylistLoadRun>();
    run->files = files;
    run->done = std::move(done);
    RunPlaylistLoad(run);
    return run->finished ? run->last : ImportQueued;
}

void ClientInterface::RunPlaylistLoad(const std::shared_ptr<PlaylistLoadRun>& run)
{
    while (run->file < run->files.size()) {
        const QString file = run->files.at(run->file).first;
        const QString name = run->files.at(run->file).second;
        if (!run->started) {
            run->started = true;
            if (file.endsWith(QLatin1String(".vplst")))
                run->loaders.push_back(PlaylistLoader::File);
            else if (file.endsWith(QLatin1String(".ale")))
                run->loaders.push_back(PlaylistLoader::Ale);
            else if (file.endsWith(QLatin1String(".edl")))
                run->loaders.push_back(PlaylistLoader::Edl);
            run->loaders.insert(run->loaders.end(), {PlaylistLoader::File, PlaylistLoader::Ale, PlaylistLoader::Edl});
        }
        if (run->index == -1 && !run->loaders.empty()) {
            const PlaylistLoader loader = run->loaders.front();
            run->loaders.erase(run->loaders.begin());
            const auto answer = [this, run](int index, const QString& messages) {
                run->index = index;
                if (!messages.isEmpty())
                    run->messages = messages;
                if (run->step == PlaylistLoadRun::Waiting) {
                    run->step = PlaylistLoadRun::Idle;
                    RunPlaylistLoad(run);
                } else {
                    run->step = PlaylistLoadRun::AnsweredAtOnce;
                }
            };
            run->step = PlaylistLoadRun::Asking;
            if (loader == PlaylistLoader::File)
                answer(LoadPlaylistFile(file, name), QString());
            else
                ImportEditList(loader == PlaylistLoader::Ale, file, name, answer);
            if (run->step == PlaylistLoadRun::Asking) {
                run->step = PlaylistLoadRun::Waiting;
                return;
            }
            run->step = PlaylistLoadRun::Idle;
            continue;
        }
        if (run->index == -1) {
            // The lines an edit-list importer could not read tell why.
            QString text = DocumentTr("The playlist \"%1\" could not be loaded.").arg(file);
            if (!run->messages.isEmpty())
                text += QLatin1Char('\n') + run->messages;
            emit SigMessage(QemCore::MessageDialogHelper(2, DocumentTr("Load playlist").toStdString(),
                                                         text.toStdString(), 1, 0, 0, 0, 0));
        } else {
            run->last = run->index;
        }
        ++run->file;
        run->started = false;
        run->loaders.clear();
        run->index = -1;
        run->messages.clear();
    }
    if (run->last != -1)
        SelectPlaylist(run->last);
    RunBusy([&] { emit SigCoreSetCurrentPlaylistClip(-1, 0); });
    run->finished = true;
    if (run->done)
        run->done(run->last);
}

int ClientInterface::ImportEdlPlaylist(const QString& file, const QString& name, ImportDone done)
{
    return ImportEditList(false, file, name, [done](int index, const QString&) {
        if (done)
            done(index);
    });
}

int ClientInterface::ImportAlePlaylist(const QString& file, const QString& name, ImportDone done)
{
    return ImportEditList(true, file, name, [done](int index, const QString&) {
        if (done)
            done(index);
    });
}

int ClientInterface::ImportEditList(bool ale, const QString& file, const QString& name, ImportAnswer answer)
{
    QString messages;
    bool loaded = false;
    std::unique_ptr<ImportALE<ClipParameterNode>> aleFile;
    std::unique_ptr<ImportEDL<ClipParameterNode>> edlFile;
    const ClipParameterNode* first = nullptr;
    if (ale) {
        aleFile = std::make_unique<ImportALE<ClipParameterNode>>();
        // A log exchange file without any usable row gives no playlist: the
        // loaders after it get their turn and the user hears of it.
        loaded = aleFile->LoadFile(file, false) && !aleFile->mNodes.IsEmpty();
        messages = aleFile->GetMessages();
        first = aleFile->mNodes.First();
    } else {
        edlFile = std::make_unique<ImportEDL<ClipParameterNode>>();
        loaded = edlFile->LoadFile(file, false);
        messages = edlFile->GetMessages();
        first = edlFile->mNodes.First();
    }
    // The messages go with the answer, once the index is known.
    const auto answered = [this, file, messages, answer](int index) {
        const QString kept = ImportMessages(file, messages, index);
        answer(index, kept);
    };
    if (!loaded) {
        answered(-1);
        return -1;
    }
    return AddImportedPlaylist(first, name, QFileInfo(file).completeBaseName(), answered);
}

QString ClientInterface::ImportMessages(const QString& file, const QString& messages, int index)
{
    if (messages.isEmpty())
        return QString();
    // A playlist made without some lines of the file says which; the lines
    // of a file that gave none go with the message of the failed load.
    const QString kept = messages.trimmed();
    if (index < 0)
        return kept;
    const QString text = DocumentTr("Some lines of \"%1\" were left out:").arg(file) + QLatin1Char('\n') + kept;
    emit SigMessage(QemCore::MessageDialogHelper(2, DocumentTr("Import playlist").toStdString(), text.toStdString(), 1,
                                                 0, 0, 0, 0));
    return kept;
}

}  // namespace bc

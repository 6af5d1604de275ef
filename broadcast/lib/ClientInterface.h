// bc::ClientInterface: the front end of one channel of a video server. It
// owns a thread of its own; when that thread starts it creates the channel
// worker bc::ClientCore there and wires the interface's command signals to
// the worker's slots (queued) and the worker's answers back. The interface
// does no engine work itself: commands mark the channel busy, reach the
// worker queued and are followed by an idle notice.
//
// It also owns the preview decoder with its two frame pools, the channel's
// four timecode converters, its project and a status client that asks the
// engine while no worker is connected.
//
// The channel thread is a cms::SuspendableThread member that runs the
// interface's ThreadInit and ThreadExit: the interface itself is a QObject
// through bc::ClientTiming, and a QObject cannot also be a QThread.
//
// Locks: mServerInfoLock (recursive) before mCoreLock (not recursive);
// neither is held across the wait for the worker's creation nor across the
// pause of the worker's release. The worker pointer is read without a lock
// through atomic shared-pointer operations.
#pragma once

#include "broadcast/lib/AudioPeaks.h"
#include "broadcast/lib/ClientInterfaceTimecodeConverter.h"
#include "broadcast/lib/ClientProject.h"
#include "broadcast/lib/CoreSettings.h"
#include "broadcast/lib/Playlist.h"
#include "broadcast/lib/RawBufferPool.h"
#include "cms/browser/core/SuspendableThread.h"
#include "qemcore/Message.h"
#include "qemcore/ServerInfo.h"

#include <QDomElement>
#include <QList>
#include <QPair>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class OmekClient;

namespace bc {

class ClientCore;
class ClipParameterNode;
class DecoderThread;

class ClientInterface : public ClientTiming {
    Q_OBJECT

public:
    using Ptr = std::shared_ptr<ClientInterface>;
    // Reasons of the last refused or failed Connect.
    enum ConnectResult : int {
        ConnectOk = 0,
        ConnectInit = 1,
        ConnectLimit = 2,
        ConnectStartTimeout = 3,
        ConnectStatusUnknown = 4,
        ConnectInUse = 5,
        ConnectOther = 6,
    };
    static constexpr std::uint32_t StateBusy = 0x1;

    explicit ClientInterface(const QemCore::ServerInfo& info);
    ~ClientInterface() override;
    ClientInterface(const ClientInterface&) = delete;
    ClientInterface& operator=(const ClientInterface&) = delete;

    // How long StartCore waits for the worker (10000 ms; tests shorten it),
    // and the pause before the worker's last reference is dropped (500 ms).
    void SetStartTimeout(int ms) { mStartTimeout = ms; }
    void SetReleasePause(int ms) { mReleasePause = ms; }
    // Runs in the channel thread before the worker is made (tests stall it).
    void SetThreadInitHook(std::function<void()> hook) { mThreadInitHook = std::move(hook); }
    // Delay of a preview stream restart after an error (1000 ms).
    void SetStreamRetryDelay(int ms) { mStreamRetryDelay = ms; }

    std::shared_ptr<ClientCore> GetCore() const;
    int GetConnectResult() const { return mConnectResult; }
    std::uint32_t GetStateWord() const { return mStateWord.load(); }
    bool IsBusy() const { return (mStateWord.load() & StateBusy) != 0; }
    int GetStreamRetries() const { return mStreamRetries; }
    DecoderThread* GetDecoder() const { return mDecoder.get(); }
    QemCore::ServerInfo GetServerInfo() const;
    QemCore::ServerInfo RefreshServerInfo();
    ClientProject& Project() { return mProject; }

    // ---- Accessors of the worker's state (defaults without a worker)
    bool IsConnected() const;
    Mode_t GetMode() const;
    bool IsPlayOut() const;
    bool IsIngestMode() const;
    bool IsSlaveMode() const;
    bool IsFieldStepMode() const;
    double GetAspectRatio() const;
    RecordSettings GetRecordSettings() const;

    // ---- What the timecode converters ask (under the worker's lock)
    bool HasCore() const override;
    bool IsTranscodePlayOut() const override;
    int GetPositionField() const override;
    double GetCoreFrameRate(int flags) const override;
    bool GetCoreDropFrame(int flags) const override;
    ChannelSettings GetOutputSettings() const override;
    ChannelSettings GetInputSettings() const override;
    RecordSettings GetTranscodeSettings() const override;

    // The user logged on to this computer (UTF-8); empty, and logged, when
    // it cannot be read. Replaceable for tests.
    void SetUserNameSource(std::function<std::string()> source) { mUserNameSource = std::move(source); }

public slots:
    bool Connect(bool forceConnect, bool noPreview, bool ignoreInit, const QDomElement& project);
    bool Connect(bool forceConnect, bool noPreview, bool ignoreInit) { return Connect(forceConnect, noPreview, ignoreInit, QDomElement()); }
    bool Connect(bool forceConnect, bool noPreview) { return Connect(forceConnect, noPreview, false, QDomElement()); }
    bool Connect(bool forceConnect) { return Connect(forceConnect, false, false, QDomElement()); }
    bool Connect() { return Connect(false, false, false, QDomElement()); }
    void Disconnect();
    void SlotStreamingEstablished();
    void SlotStreamingError();

    // ---- Commands (ClientInterfaceCommands.cpp). Busy commands: busy bit,
    // the worker's command, then the idle notice.
    void ChangeCoreSettings(const bc::CoreSettings& settings);
    void ChangeStorageCapacitySettings(const bc::StorageCapacitySettings& settings);
    void ChangeFileFormatOptionsSettings(const bc::FileFormatOptionsSettings& settings);
    void SetUserInfo(const QString& user, const QString& address);
    void SetPlaylist(const bc::Playlist& playlist);
    void Close();
    void Pause();
    void SetSpeed(double speed);
    void VtrPlay();
    void VtrRecord();
    void VtrStill();
    void VtrBackward();
    void VtrForward();
    void VtrEject();
    void VtrStandbyOn(bool on);
    void VtrInOutPoint(int in, int out);
    void VtrRecordDuration(int duration) { VtrInOutPoint(0, duration); }
    // Plain forwarders: no busy protocol.
    void SetFrameReplaceMode(bool on);
    void SetSelectedPlaylistClip(int index, bool selected);
    void SetSelectedPlaylistClips(const bc::Playlist::SelectionList& selection);
    void SelectAllPlaylistClips();
    void ClearPlaylistSelection();
    void SetThumbnailWidth(int width);
    void SetSelectedPlaylistClipsOffline();
    void AdjustPlaylistClipsTc(int inDelta, int outDelta, bool selectedOnly);
    void ResetPlaylistClipsSpeed();
    void GotoTc(int timecode);
    void GotoBegin();
    void GotoEnd();
    void GotoIn();
    void GotoOut();
    void StepForwardFast();
    void StepBackwardFast();
    void SetInOutPoint(int in, int out, bool flag = false);
    void SetRecordDuration(int duration) { SetInOutPoint(0, duration, false); }
    void EnterScrubbing();
    void LeaveScrubbing(int position);
    void VtrGoto(int frame);
    void VtrMoveto(int frame);
    void CheckPath(const QString& path);
    // Motion commands that keep state: gotos behind a running one coalesce
    // into the last; one VTR step at a time; equal jog or shuttle speeds
    // are dropped.
    void Goto(int frame);
    void StepForward();
    void StepBackward();
    void SetShuttle(bool shuttle);
    void VtrStep(double step);
    void VtrJog(double speed);
    void VtrShuttle(double speed);
    void ResetDrops();
    // Mode setters: the new word goes to the worker only when it differs
    // from the current effective mode.
    void SetMode(bc::Mode_t mode);
    void SetPlayOutMode();
    void SetPlayOutMode(bool ostrelControl);
    void SetIngestMode();
    void SetIngestMode(bool vtrControl);
    void SetTranscodeMode();
    void SetMasterMode();
    void SetSlaveMode();
    void SetSonyMode();
    void SetVDCPMode();
    void SetPaWMode();
    void SetOstrelControlMode();
    void SetVtrControlMode();
    void SetMOSControlMode(bool on);
    void SetManualMode();
    void SetAutoEditMode();
    void SetInsertMode();
    void SetAssembleMode();
    void SetLoopMode(bool on);
    void SetFieldStepMode(bool on);
    void SetClipMode();
    void SetListMode();
    void SetBatchMode(bool on);
    void SetBetacardMode(bool on);
    void SetMultiDeviceFlowMode(bool on);

    // Playlist view of the project's layout; kept only once the worker has
    // confirmed the project's settings.
    void SetViewMode(std::int32_t viewMode);
    void SetHeaderConfig(const bc::Playlist::HeaderConfig& config, int modeFlags);
    // From any thread; SigAudioPeaks follows from the interface's thread.
    void SetAudioPeaks(const QemCore::AudioPeaks& peaks);

    // Channel documents (ClientInterfaceDocuments.cpp): presets, projects,
    // playlists and edit-list imports.
    bool ProjectSave(const QString& file);
    bool ProjectLoad(const QString& file);
    void ProjectNew(bool loadDefaults);
    void ToXml(QDomElement& element);
    void FromXml(const QDomElement& element);
    bool SettingSave(const QString& file, const QString& name);
    bool SettingLoad(const QString& file, const QString& name);
    bool SettingLoad(const QList<QPair<QString, QString>>& files);
    bc::ClientSettings LoadDefaults();
    void StoreCurrentSettingsAsDefaults();
    void ResetCurrentSettingsToFactoryDefaults();
    // Channel documents, interim (ClientInterfaceDocumentsInterim.cpp): the
    // client interface on main declares the same; this goes at the merge.
    void ResetCurrentSettingsToDefaults();
    bool PlaylistSave(const QString& file, const QString& name);
    int PlaylistLoad(const QList<QPair<QString, QString>>& files);
    void PlaylistNew(const QString& name);
    void AutoPlaylistNew();
    void PlaylistRename(const QString& name);
    void CheckIP();

public:
    // A playlist file added to the project's rundown under name (made
    // unique): its index, -1 when the file cannot be loaded.
    int LoadPlaylistFile(const QString& file, const QString& name);
    QStringList GetPlaylistNames() const;
    // The words the mode setters compute, without effect.
    static Mode_t SetPlayOutMode(Mode_t mode);
    static Mode_t SetPlayOutMode(Mode_t mode, bool ostrelControl);
    static Mode_t SetMasterMode(Mode_t mode);
    static Mode_t SetSlaveMode(Mode_t mode);
    static Mode_t SetMOSControlMode(Mode_t mode, bool on);
    static Mode_t SetListMode(Mode_t mode);
    static Mode_t SetMultiDeviceFlowMode(Mode_t mode, bool on);
    // The worker's audio-queue reset, run on the worker's thread; false
    // without a worker.
    bool EnforceDestructiveOmekAndDriverAudioQueueReset();

    // Channel documents
    void SelectPreset(int index);
    // An edit decision list or log exchange file added to the rundown as a
    // playlist under name: its index, -1 when the file gives no clips.
    int ImportEdlPlaylist(const QString& file, const QString& name);
    int ImportAlePlaylist(const QString& file, const QString& name);
    QString GetProjectFileName() const { return mProjectFileName; }
    // Channel documents, interim (ClientInterfaceDocumentsInterim.cpp): the
    // client interface on main declares the same; this goes at the merge.
    ClientSettings UpdateCurrentSettings();
    void ApplySettings(const ClientSettings& settings);
    static ClientSettings LoadDefaultSettings();
    void SelectPlaylist(int index);
    int AddImportedPlaylist(const ClipParameterNode* first, const QString& name, const QString& baseName);

private slots:
    void OnCoreIdle();
    void OnCoreBusy();
    void OnCoreSettingsChangedDone();
    void OnInputSettingsChanged(const bc::ChannelSettings& settings);
    void OnOutputSettingsChanged(const bc::ChannelSettings& settings);
    void OnCoreLostPreset();
    void OnClipChanged();
    void OnSetSpeedDone(double speed);
    void OnGotoDone(int frame);
    void OnVtrCommandDone();
    void OnVtrStepDone();

signals:
    // To the users of the interface.
    void SigState();
    void SigConnected(QString address, bool engineReady, QDomElement project);
    void SigDisconnected(QString url);
    void SigModeChanged();
    void SigZombie(QDomElement project);
    void SigLostServerConnection(QString url);
    void SigAspectRatio(double aspect);
    void SigCoreSettingsChangedDone();
    void SigPlaylistChanged();
    void SigDropped(int count);
    void SigAncDropped(int count);
    void SigResetDrops();
    void SigPosition(int position);
    void SigTimecode(int timecode, int flags);
    void SigDiskCapacity(long long used, long long free);
    void SigVdcpInfo(QString info);
    void SigSyncLocked();
    void SigVtrStatus();
    void SigVtrTapeRemoved();
    void SigVtrTapeInserted();
    void SigVtrPosition(int position, int flags);
    void SigMessage(QemCore::MessageDialogHelper message);
    void SigInternalMessageQueued(QemCore::MessageDialogHelper message);
    void SigAudioPeaks(QemCore::AudioPeaks peaks);
    void SigInternalAudioPeaks(QemCore::AudioPeaks peaks);

    // To the worker.
    void SigCoreConnect(QString address, bool kickOut, bool headless, QDomElement project);
    void SigCoreDisconnect();
    void SigCoreNotifyIdle();
    void SigCoreChangeMode(uint mode);
    void SigCoreChangeCoreSettings(bc::CoreSettings settings);
    void SigCoreChangeStorageCapacitySettings(bc::StorageCapacitySettings settings);
    void SigCoreChangeFileFormatOptionsSettings(bc::FileFormatOptionsSettings settings);
    void SigCoreSetUserInfo(QString user, QString address);
    void SigCoreSetPlaylist(bc::Playlist playlist);
    void SigCoreClose();
    void SigCorePause();
    void SigCoreSetSpeed(double speed);
    void SigCoreSetShuttle(bool shuttle);
    void SigCoreSetFrameReplaceMode(bool on);
    void SigCoreSetSelectedPlaylistClip(int index, bool selected);
    void SigCoreSetSelectedPlaylistClips(bc::Playlist::SelectionList selection);
    void SigCoreSelectAllPlaylistClips();
    void SigCoreClearPlaylistSelection();
    void SigCoreSetThumbnailWidth(int width);
    void SigSetSelectedPlaylistClipsOffline();
    void SigAdjustPlaylistClipsTc(int inDelta, int outDelta, bool selectedOnly);
    void SigResetPlaylistClipsSpeed();
    void SigCoreGoto(int frame);
    void SigCoreGotoTc(int timecode);
    void SigCoreGotoBegin();
    void SigCoreGotoEnd();
    void SigCoreGotoIn();
    void SigCoreGotoOut();
    void SigCoreFrameForward(int frames);
    void SigCoreFrameBackward(int frames);
    void SigCoreFieldForward();
    void SigCoreFieldBackward();
    void SigCoreSetInOutPoint(int in, int out, bool flag);
    void SigCoreEnterScrubbing();
    void SigCoreLeaveScrubbing(int position);
    void SigCoreVtrPlay();
    void SigCoreVtrRecord();
    void SigCoreVtrStill();
    void SigCoreVtrBackward();
    void SigCoreVtrForward();
    void SigCoreVtrEject();
    void SigCoreVtrStandbyOn(bool on);
    void SigCoreVtrInOutPoint(int in, int out);
    void SigCoreVtrStep(double step);
    void SigCoreVtrJog(double speed);
    void SigCoreVtrShuttle(double speed);
    void SigCoreVtrGoto(int frame);
    void SigCoreVtrMoveto(int frame);
    void SigCoreResetDrops();
    void SigCoreCheckPath(QString path);
    // Channel documents
    void SigProjectNameChanged(QString file);
    void SigResetGui();
    // Channel documents, interim: the client interface on main declares
    // the same; this goes at the merge.
    void SigPresetsChanged();
    void SigCoreSetPlayoutClip(bc::ClipParameter clip);
    void SigCoreSetRecordClip(bc::ClipParameter clip);
    void SigCoreSetTranscodeClip(bc::ClipParameter clip);
    void SigCoreSetCurrentPlaylistClip(int index, int position);
    // To the users: the notices the command slots relay.
    void SigPlayoutClipChanged();
    void SigRecordClipChanged();
    void SigSettingsChanged();

private:
    class ChannelThread : public cms::SuspendableThread {
    public:
        explicit ChannelThread(ClientInterface& owner) : mOwner(owner) {}
        ~ChannelThread() override;

    protected:
        void ThreadInit() override { mOwner.ThreadInit(); }
        void ThreadExit() override { mOwner.ThreadExit(); }

    private:
        ClientInterface& mOwner;
    };

    void ThreadInit();
    void ThreadExit();
    bool StartCore();
    void ReleaseCore();
    void SetBusy();
    // Channel documents
    // The project filled from the live channel.
    void FillProjectFromChannel();
    // The project's clips and playlist sent to the worker.
    void MakeProjectLive();
    void DocumentMessage(const char* caption, const char* text, const QString& file);
    // The busy protocol around one command to the worker.
    template <class Emit>
    void RunBusy(Emit emitCommand)
    {
        SetBusy();
        emitCommand();
        emit SigCoreNotifyIdle();
    }
    void ChangeMode(Mode_t mode);
    bool CheckConnectAllowed(bool forceConnect);
    bool GetChannelState(int& state);
    void StartPreview();
    void StopPreview();
    void CreateStatusClient();
    void WireCore(ClientCore* core);
    std::string ReadUserName() const;

    QemCore::ServerInfo mServerInfo;
    mutable QMutex mServerInfoLock{QMutex::Recursive};
    QMutex mCoreLock;
    QWaitCondition mCoreCreated;
    std::shared_ptr<ClientCore> mClientCore;  // atomic shared-pointer access only
    std::atomic<bool> mCoreStarted{false};
    // Whether the thread run that is starting makes its worker with a decoder.
    std::atomic<bool> mNoPreview{false};
    // StartCore stopped waiting: the run's ThreadInit makes no worker.
    std::atomic<bool> mStartGaveUp{false};
    std::unique_ptr<DecoderThread> mDecoder;
    std::shared_ptr<QemCore::VideoBufferPool> mVideoPool;
    std::shared_ptr<QemCore::AudioBufferPool> mAudioPool;
    std::atomic<std::uint32_t> mStateWord{0};
    ClientInterfaceTimecodeConverter mPlayoutConverter;
    ClientInterfaceTimecodeConverter mIngestConverter;
    ClientInterfaceTimecodeConverter mPlayoutVtrConverter;
    ClientInterfaceTimecodeConverter mIngestVtrConverter;
    int mPendingGoto = -1;
    double mVtrSpeed = 0.0;
    bool mVtrStepPending = false;
    ClientProject mProject;
    QString mProjectFileName;
    bool mSettingsApplied = true;
    int mStreamRetries = 0;
    std::shared_ptr<OmekClient> mStatusClient;  // guarded by mCoreLock
    int mConnectResult = ConnectOther;
    int mStartTimeout = 10000;
    int mReleasePause = 500;
    int mStreamRetryDelay = 1000;
    std::function<void()> mThreadInitHook;
    std::function<std::string()> mUserNameSource;
    // Last member: stopped first, before anything it uses goes.
    ChannelThread mThread{*this};
};

}  // namespace bc

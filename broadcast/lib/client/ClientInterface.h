// bc::ClientInterface: the front end of one channel of a video server. It
// owns a thread of its own; when that thread starts it creates the channel
// worker bc::ClientCore there and wires the interface's command signals to
// the worker's slots (queued) and the worker's answers back. The interface
// does no engine work itself: commands mark the channel busy, reach the
// worker queued and are followed by an idle notice.
//
// It also owns the preview decoder with its two frame pools, the channel's
// four timecode converters, its project and a status client that asks the
// engine while no worker is connected. Nothing of Disconnect or of the
// handling of a lost connection waits on the engine beyond the Disconnect
// bound: the status client connects at its first query (on the thread that
// asks, within kStatusConnectMs), its queries hold none of the locks that
// Disconnect, Connect's start of the worker or the accessors take, and a
// decoder let go ends on a thread of its own with its pools (the next
// decoder gets new ones). Connect waits on no engine either: the checks
// that ask it run on a thread of the Connect's own, and their answer
// completes the Connect on the interface's thread.
//
// The channel thread is a member that runs the interface's ThreadInit,
// its event loop and ThreadExit: the interface itself is a QObject through
// bc::ClientTiming, and a QObject cannot also be a QThread. The interface is
// the worker's one owner: ThreadInit makes it on the channel thread and
// ThreadExit destroys it there. Every other thread holds the worker's
// handle (GetCore), which reads its snapshot and queues calls to it.
//
// Locks: mStatusQueryLock before mServerInfoLock (recursive) before
// mCoreLock (not recursive); neither of the last two is held across the
// wait for the worker's creation or across a query of the engine. The
// handle is read without a lock through atomic shared-pointer operations.
#pragma once

#include "broadcast/lib/preview/AudioPeaks.h"
#include "broadcast/lib/client/ClientInterfaceTimecodeConverter.h"
#include "broadcast/lib/engine/EngineIdentity.h"
#include "broadcast/lib/values/ClientProject.h"
#include "broadcast/lib/values/CoreSettings.h"
#include "broadcast/lib/engine/OmekConnection.h"
#include "broadcast/lib/worker/PlayAfterWrite.h"
#include "broadcast/lib/values/Playlist.h"
#include "broadcast/lib/worker/ChannelCommands.h"
#include "broadcast/lib/preview/RawBufferPool.h"
#include "cms/browser/core/config/ConfigObjects.h"
#include "cms/browser/core/tree/DataNode.h"
#include "cms/browser/core/tree/Signals.h"
#include "qemcore/OmekTcType.h"
#include "qemcore/ChannelState.h"
#include "qemcore/Message.h"
#include "qemcore/ServerInfo.h"

#include <QDomElement>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class OmekClient;

namespace bc {

class ClientCore;
class ClientCoreHandle;
struct ChannelSnapshot;
class ClipParameterNode;
class DecoderThread;
class MOSChannel;
class MOSInterface;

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
    // The answer of a playlist load or import whose clips the worker checks:
    // the caller does not wait for the check, the list's index follows
    // through the call given with the request.
    static constexpr int ImportQueued = -2;
    // Called on the interface's thread with the index of the list a load or
    // import added to the rundown, -1 when it added none.
    using ImportDone = std::function<void(int index)>;

    explicit ClientInterface(const QemCore::ServerInfo& info);
    ~ClientInterface() override;
    ClientInterface(const ClientInterface&) = delete;
    ClientInterface& operator=(const ClientInterface&) = delete;

    // How long StartCore waits for the worker (10000 ms; tests shorten it).
    void SetStartTimeout(int ms) { mStartTimeout = ms; }
    // How long Disconnect waits for the worker's thread to end: the worker
    // has kDisconnectGraceMs to stop its engine and say good-bye; then its
    // engine connection is closed, so that the request it still waits for
    // returns at once, and the thread ends within the rest.
    static constexpr int kDisconnectWaitMs = 1000;
    static constexpr int kDisconnectGraceMs = 500;
    // How long after its Disconnect a Connect waits for the engine to see
    // the channel free while the engine still names the disconnected
    // worker's connection as its holder.
    static constexpr int kLeaveWaitMs = 3000;
    static constexpr int kLeavePollMs = 50;
    // Runs in the channel thread before the worker is made (tests stall it).
    void SetThreadInitHook(std::function<void()> hook) { mThreadInitHook = std::move(hook); }
    // Delay of a preview stream restart after an error (1000 ms).
    void SetStreamRetryDelay(int ms) { mStreamRetryDelay = ms; }

    // The worker's handle while a worker is started, else null: what the
    // caller's thread may hold of the worker (ClientCoreHandle.h).
    std::shared_ptr<ClientCoreHandle> GetCore() const;
    // The reason of the last refused or failed Connect (ConnectResult).
    int GetConnectResult() const { return mConnectResult.load(); }
    // A Connect's checks are asking the engine: it has not ended yet.
    bool IsConnecting() const { return mConnecting.load(); }
    std::uint32_t GetStateWord() const { return mStateWord.load(); }
    bool IsBusy() const { return (mStateWord.load() & StateBusy) != 0; }
    int GetStreamRetries() const { return mStreamRetries; }
    DecoderThread* GetDecoder() const { return mDecoder.get(); }
    // The channel's MOS device while connected with preview, else null.
    MOSInterface* GetMosDevice() const { return mMosDevice; }
    QemCore::ServerInfo GetServerInfo() const;
    // The channel's status read anew and stored: from the worker's snapshot
    // while it is connected (at once), else asked of the engine through the
    // status client. One status query runs at a time per channel: a refresh
    // that needs one while another runs waits for it to end, then asks
    // (a query on a link that does not answer fails within
    // kStatusConnectMs once its connection has to be made). Any thread; a
    // refresh that read the channel before another one stored keeps that
    // newer status and returns it.
    QemCore::ServerInfo RefreshServerInfo();
    // How long the status client waits for its connection to the engine.
    static constexpr int kStatusConnectMs = 1500;
    ClientProject& Project() { return mProject; }

    // ---- Accessors of the worker's state (defaults without a worker): the
    // snapshot the worker last published, read through its handle, so that
    // they answer at once while the worker waits for its engine.
    bool IsConnected() const;
    Mode_t GetMode() const;
    bool IsPlayOut() const;
    bool IsIngestMode() const;
    bool IsSlaveMode() const;
    bool IsFieldStepMode() const;
    double GetAspectRatio() const;
    RecordSettings GetRecordSettings() const;
    // Play-out and list mode with the worker's shuttle flag set.
    bool IsShuttling() const;
    IngestSettings GetIngestSettings() const;
    ClipParameter GetPlayoutClip() const;
    ClipParameter GetRecordClip() const;
    // With currentItem, in list and batch mode, the current playlist item's
    // clip when there is one.
    ClipParameter GetTranscodeClip(bool currentItem = false) const;
    CoreSettings GetCoreSettings() const;
    Playlist GetCorePlaylist() const;
    // The engine's status of this channel: with a worker the one it
    // published last (read at connect and refreshed after each call),
    // without one the status client's (a status query, one at a time as
    // RefreshServerInfo's); false when neither answers.
    bool GetChannelState(QemCore::ChannelState& state);

    // ---- What the timecode converters ask (from the published snapshot)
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
    // Connects the channel. The admission checks that need the engine (its
    // status of the channel, the channel's state) are asked on a thread of
    // the Connect's own, never on this interface's thread, unless the
    // channel's worker is connected (its published status answers them at
    // once). False: refused at once, the reason in GetConnectResult (the
    // connection limit, another Connect under way, or a connected channel
    // refused), and nothing follows. True: the Connect goes on, and its end
    // comes as a notice: SigConnected or SigZombie from the worker once it
    // has connected (or SigMessage and SigDisconnected when its engine
    // connection fails), or SigDisconnected from this interface when the
    // checks refused the channel or the worker did not start (the reason in
    // GetConnectResult, as a refused Connect gave it; a check that cannot
    // reach the engine gives ConnectStatusUnknown). A Disconnect meanwhile
    // ends the Connect with SigDisconnected too.
    bool Connect(bool forceConnect, bool noPreview, bool ignoreInit, const QDomElement& project);
    bool Connect(bool forceConnect, bool noPreview, bool ignoreInit) { return Connect(forceConnect, noPreview, ignoreInit, QDomElement()); }
    bool Connect(bool forceConnect, bool noPreview) { return Connect(forceConnect, noPreview, false, QDomElement()); }
    bool Connect(bool forceConnect) { return Connect(forceConnect, false, false, QDomElement()); }
    bool Connect() { return Connect(false, false, false, QDomElement()); }
    // Drops what the worker was asked and has not begun and ends its thread,
    // waiting for that at most kDisconnectWaitMs: a worker still in an
    // engine round trip after kDisconnectGraceMs has its engine connection
    // closed, so that the round trip ends at once. A worker that still has
    // not ended then (a wait of its own) is destroyed on its thread on its
    // own; the next Connect waits for it within the same bound.
    void Disconnect();
    void SlotStreamingEstablished();
    void SlotStreamingError();

    // ---- Commands. The forwarders of the command list (ChannelCommands.h),
    // then the ones written out (ClientInterfaceCommands.cpp). Busy
    // commands: one more busy command in flight, the worker's command, then
    // the idle notice.
    BC_CLIENT_COMMANDS(BC_CLIENT_COMMAND_FORWARDER)
    // Busy, with a log entry of the speed.
    void SetSpeed(double speed);
    void VtrRecordDuration(int duration) { VtrInOutPoint(0, duration); }
    void StepForwardFast();
    void StepBackwardFast();
    void SetInOutPoint(int in, int out) { SetInOutPoint(in, out, false); }
    void SetRecordDuration(int duration) { SetInOutPoint(0, duration, false); }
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

    // ---- The short forms of listed commands
    void Create(const bc::ClipParameter& clip, const bc::RecordSettings& settings, int startTimecode)
    {
        Create(clip, settings, startTimecode, OmekTcType(6));
    }
    void Create(const bc::ClipParameter& clip, const bc::RecordSettings& settings)
    {
        Create(clip, settings, -1, OmekTcType(6));
    }
    void SortPlaylist(bc::Playlist::ValueType column) { SortPlaylist(column, true); }
    void AppendClipToPlaylist(const bc::ClipParameter& clip) { InsertClipToPlaylist(clip, -1); }
    void AppendClipsToPlaylist(const QStringList& files) { InsertClipsToPlaylist(files, -1); }
    void SetCurrentPlaylistClip(int index) { SetCurrentPlaylistClip(index, 0); }

    // ---- Settings of the project
    // Applies the default preset file's settings (factory settings where
    // the file cannot be read).
    void ResetCurrentSettingsToDefaults();

public:
    // The project's current settings, refreshed from the worker's core
    // settings and the converters' display modes.
    ClientSettings UpdateCurrentSettings();
    // Makes settings current: the project, the converters, the worker.
    void ApplySettings(const ClientSettings& settings);
    // Factory settings read over by the default preset file.
    static ClientSettings LoadDefaultSettings();
    // Makes a rundown entry current; an index other than -1 becomes the
    // project's playlist and goes to the worker.
    void SelectPlaylist(int index);
    // Removes a rundown entry, then empties the worker's playlist.
    void RemoveRundownEntry(int index);
    // A playlist of offline clips to be recorded from the valid nodes of an
    // imported clip list, added to the rundown under name once the worker's
    // record check passed every clip (the check talks to the engine and runs
    // on the worker's thread). With a worker the answer is ImportQueued at
    // once, and done follows on this interface's thread with the list's
    // index, -1 when a clip was refused or the worker went first; without
    // one the answer is -1, also given to done.
    int AddImportedPlaylist(const ClipParameterNode* first, const QString& name, const QString& baseName,
                            ImportDone done = ImportDone());
    // The worker's engine gathers its log files into a local file: the copy
    // is queued to the worker and the answer is whether it was (false
    // without a worker or while not connected); a copy that fails is
    // logged.
    bool GatherLogs(const QString& fileName);
    ClientInterfaceTimecodeConverter& GetPlayoutConverter() { return mPlayoutConverter; }
    ClientInterfaceTimecodeConverter& GetIngestConverter() { return mIngestConverter; }
    ClientInterfaceTimecodeConverter& GetPlayoutVtrConverter() { return mPlayoutVtrConverter; }
    ClientInterfaceTimecodeConverter& GetIngestVtrConverter() { return mIngestVtrConverter; }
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
    bool PlaylistSave(const QString& file, const QString& name);
    // Adds the playlists of files to the rundown, each read by every loader
    // in turn until one gives a list; the last one added becomes current.
    // The index of that list (-1 when none was added), or ImportQueued when
    // an edit-list's clips are checked by the worker: the rest of the load
    // then follows on this interface's thread, and done gets the index in
    // either case.
    int PlaylistLoad(const QList<QPair<QString, QString>>& files, ImportDone done = ImportDone());
    void PlaylistNew(const QString& name);
    // Opens a clip in the worker; a play-out clip with segments then becomes
    // a new playlist of one entry per segment, played in list mode. Returns
    // at once: the list is made on this interface's thread once the worker
    // has run the open.
    void Open(const bc::ClipParameter& clip);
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
    // The worker's audio-queue reset, run on the worker's thread: it is
    // queued to the worker and the answer is whether it was (false without
    // a worker or once the worker is gone); a reset that fails is logged by
    // the worker.
    bool EnforceDestructiveOmekAndDriverAudioQueueReset();

    // Channel documents
    void SelectPreset(int index);
    // An edit decision list or log exchange file added to the rundown as a
    // playlist under name: its index, -1 when the file gives no clips, or
    // ImportQueued while the worker checks the clips (see
    // AddImportedPlaylist); done gets the index in every case.
    int ImportEdlPlaylist(const QString& file, const QString& name, ImportDone done = ImportDone());
    int ImportAlePlaylist(const QString& file, const QString& name, ImportDone done = ImportDone());
    QString GetProjectFileName() const { return mProjectFileName; }

private slots:
    void OnCoreIdle();
    void OnCoreBusy();
    void OnCoreSettingsChangedDone();
    void OnInputSettingsChanged(const bc::ChannelSettings& settings);
    void OnOutputSettingsChanged(const bc::ChannelSettings& settings);
    void OnMOSSettingsChanged(const bc::MOSSettings& settings);
    void OnCoreLostPreset();
    void OnClipChanged();
    void OnSetSpeedDone(double speed);
    void OnGotoDone(int frame);
    void OnVtrCommandDone();
    void OnVtrStepDone();

signals:
    // To the users of the interface: the worker's notices this interface
    // relays as they are (ChannelCommands.h), then the others.
    BC_CHANNEL_NOTICES(BC_CLIENT_NOTICE_RELAY)
    void SigCoreSettingsChangedDone();
    void SigInternalMessageQueued(QemCore::MessageDialogHelper message);
    void SigAudioPeaks(QemCore::AudioPeaks peaks);
    void SigInternalAudioPeaks(QemCore::AudioPeaks peaks);
    void SigMOSSettingsChanged(bc::MOSSettings settings);
    void SigPresetsChanged();
    void SigRecordFinished(bc::ClipParameter clip);
    void SigRecordFinished();
    void SigDropsDuringRecordOccured(QVector<int> drops);
    void SigDropsDuringRecordOccured(bc::ClipParameter clip);

    // To the worker: the command list's signals, then the others
    // (ChannelCommands.h), among them the content system's answers.
    BC_CLIENT_COMMANDS(BC_CLIENT_COMMAND_SIGNAL)
    BC_CLIENT_WORKER_SIGNALS(BC_CLIENT_WORKER_SIGNAL)
    // Channel documents
    void SigProjectNameChanged(QString file);
    void SignalPaWSlaveConnected();
    void SigResetGui();
    // To the users: the notice the command slots give.
    void SigSettingsChanged();

private:
    // ThreadInit, the event loop, ThreadExit. A quit asked for before the
    // loop runs ends it as soon as it runs. Destroyed while it runs, it
    // quits and waits for its end.
    class ChannelThread : public QThread {
    public:
        explicit ChannelThread(ClientInterface& owner) : mOwner(owner) {}
        ~ChannelThread() override;
        // Waits up to ms for the thread's end (for ever by default); true
        // when it ended. What the thread did is then seen by the caller, in
        // a way race checkers see too (QThread::wait does not show it).
        bool WaitForEnd(unsigned long ms = ULONG_MAX);

    protected:
        void run() override;

    private:
        ClientInterface& mOwner;
        std::mutex mEnded;  // taken last by the thread, and by a waiter after its end
    };

    void ThreadInit();
    void ThreadExit();
    bool StartCore();
    // A thread run without a worker (one that a disconnect left to end on
    // its own, or one whose start was given up) is told to end; false
    // (logged) when it still runs (the Connect's check waited for it, at
    // most kDisconnectWaitMs, off this thread).
    bool EndRunWithoutWorker();
    // What a Connect was asked, and what its checks answered.
    struct ConnectRequest {
        bool forceConnect = false;
        bool noPreview = false;
        bool ignoreInit = false;
        QDomElement project;
    };
    struct ConnectAnswer {
        bool runEnded = true;  // the last run without a worker has ended
        bool allowed = false;
        int result = ConnectOther;
    };
    // One Connect whose checks ask the engine on a thread of their own.
    struct ConnectCheck;
    // Starts the checks' thread; false (logged) when none can be had.
    bool StartConnectCheck(const ConnectRequest& request);
    // On the check's thread: the engine's status refreshed, then the checks
    // (and the wait for the engine to see this client's last connection
    // leave). Stops early once cancelled.
    ConnectAnswer AskConnectChecks(bool forceConnect, const QElapsedTimer& leftAt, const EngineIdentity& left,
                                   const std::atomic<bool>& cancelled);
    // On this interface's thread: the check's answer completes its Connect,
    // unless the Connect was cancelled meanwhile.
    void OnConnectChecked(const std::shared_ptr<ConnectCheck>& check, const ConnectAnswer& answer);
    // The rest of a Connect once its checks answered; told: the Connect
    // returned already, so that a refusal or a failed start is told with
    // SigDisconnected. Whether the worker was started.
    bool CompleteConnect(const ConnectRequest& request, bool allowed, int result, bool told);
    // Ends the Connect under way (a Disconnect came); whether there was one.
    bool CancelConnect();
    // Joins the checks' threads that have ended (all with wait).
    void ReapConnectChecks(bool wait);
    // After CheckConnectAllowed refused a channel in use: while the engine
    // names this client's last worker's connection (left, gone since
    // leftAt) as the holder, within kLeaveWaitMs of its Disconnect, the
    // status is asked again until the engine sees the channel free; the
    // check's answer then (result its reason). A channel another client
    // holds is not waited for. Any thread.
    bool WaitForOwnLeave(bool forceConnect, const QElapsedTimer& leftAt, const EngineIdentity& left,
                         const std::atomic<bool>& cancelled, int& result);
    bool HeldByOwnLastConnection(const EngineIdentity& left) const;
    void ReleaseCore();
    // Busy protocol: one more busy command in flight.
    void SetBusy();
    // Adds delta to the count of busy stretches in flight (never below 0)
    // and sets the busy bit while one is, or when setBit; ResetBusy ends
    // them all. True when the bit changed.
    bool ChangeBusy(int delta, bool setBit);
    bool ResetBusy();
    bool StoreBusyBit(bool busy);  // mBusyLock held
    // Channel documents
    // The project filled from the live channel.
    void FillProjectFromChannel();
    // The project's clips and playlist sent to the worker.
    void MakeProjectLive();
    void DocumentMessage(const char* caption, const char* text, const QString& file);
    // The playlist of the segments of the clip opener opened (see Open).
    void MakeSegmentPlaylist(const std::shared_ptr<ClientCoreHandle>& opener, const ClipParameter& opened);
    // The messages of an edit-list import of file: shown when the import
    // gave the playlist index; returned (trimmed) for the message of a
    // failed load.
    QString ImportMessages(const QString& file, const QString& messages, int index);
    // An edit decision list (ale false) or log exchange file read and its
    // clips imported (see AddImportedPlaylist): answer gets the list's index
    // or -1, and the lines the importer could not read.
    using ImportAnswer = std::function<void(int index, const QString& messages)>;
    int ImportEditList(bool ale, const QString& file, const QString& name, ImportAnswer answer);
    // One PlaylistLoad while its files are read in turn (see
    // ClientInterfaceDocuments.cpp); RunPlaylistLoad goes on until a file
    // waits for the worker's check or every file is read.
    struct PlaylistLoadRun;
    void RunPlaylistLoad(const std::shared_ptr<PlaylistLoadRun>& run);
    // The busy protocol around one command to the worker.
    template <class Emit>
    void RunBusy(Emit emitCommand)
    {
        SetBusy();
        emitCommand();
        emit SigCoreNotifyIdle();
    }
    // A command of the list: with the busy protocol or without.
    template <class Emit>
    void Forward(bool busy, Emit emitCommand)
    {
        if (busy)
            RunBusy(emitCommand);
        else
            emitCommand();
    }
    void ChangeMode(Mode_t mode);
    // The connection manager holds twelve single-channel connections.
    static bool OverConnectionLimit();
    // The checks of a Connect that the engine answers (the channel's state,
    // then the service status of the last refresh); any thread. result is
    // the reason of a refusal.
    bool CheckConnectAllowed(bool forceConnect, int& result);
    void CreateMosDevice();
    void DeleteMosDevice();
    // The content provider's notices, in the thread that raises them.
    void OnProviderConfig(const QDomElement& element);
    void OnProviderBrowsedTo(const cms::Content& content, const QString& peer, const QString& path,
                             const bool& flag);
    // The worker's check of a clip to be recorded.
    bool CheckImportedClip(ClientCore& core, ClipParameter& clip, const ChannelSettings& input,
                           const RecordSettings& record);
    void StartPreview();
    void StopPreview();
    // A new status client, not connected yet (its first query connects).
    void CreateStatusClient();
    // The channel's status from the worker's snapshot into info while the
    // worker is connected (false otherwise); either way refresh becomes the
    // number of this reading of the channel.
    bool ReadWorkerStatus(QemCore::ServerInfo& info, std::uint64_t& refresh) const;
    // Stores info unless a later reading of the channel stored first; the
    // stored status.
    QemCore::ServerInfo StoreServerInfo(const QemCore::ServerInfo& info, std::uint64_t refresh);
    void WireCore(ClientCore* core);
    std::string ReadUserName() const;

    // ---- Play after write (ClientInterfacePlayAfterWrite.cpp)
public:
    // The worker's coupling record; a reset record (role off) without one.
    PlayAfterWrite GetPlayAfterWrite() const;
    void SetPlayAfterWrite(const PlayAfterWrite& record);
public slots:
    // Ends this channel's coupling: the slave disconnects, the record is
    // reset and a fresh record clip is prepared.
    void SlotPlayAfterWriteOff();
    // Couples the slave channel as play-after-write slave of this channel:
    // the slave connects with its own project, starts a new one, and this
    // channel starts recording. Waits for the slave's connection (5 s, see
    // SetSlaveConnectTimeout) while the calling thread's events run; a slave
    // that does not connect in time is reported with SigMessage.
    void SlotPaWConnectToSlave(bc::ClientInterface::Ptr slave);

public:
    // How long SlotPaWConnectToSlave waits for the slave (milliseconds).
    void SetSlaveConnectTimeout(int ms) { mSlaveConnectTimeout = ms; }

private:
    // The worker's latest snapshot; null without a worker.
    std::shared_ptr<const ChannelSnapshot> Snapshot() const;
    // The word a mode command builds on (0 without a worker): the word the
    // last mode command asked for while the worker has not run all those
    // sent to it, else the mode it published. Never waits for the worker.
    Mode_t WorkerMode() const;

    // The writes of a value sent to a worker that it has not run yet, and
    // the value the last of them asked for: what this interface reads back
    // until the worker's snapshot holds it. Shared with the worker's
    // thread, which counts off each write once it ran (and published).
    template <class T>
    class WorkerRequests {
    public:
        // A new worker: nothing in flight.
        void Reset(const void* worker)
        {
            std::lock_guard<std::mutex> guard(mLock);
            mWorker = worker;
            mInFlight = 0;
        }
        // A write of value was sent to worker.
        void Sent(const void* worker, const T& value)
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (mWorker != worker)
                return;
            ++mInFlight;
            mSent = value;
        }
        void Done(const void* worker)
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (mWorker == worker && mInFlight > 0)
                --mInFlight;
        }
        // The value of the last write sent while a write to worker is in
        // flight.
        bool Pending(const void* worker, T& value) const
        {
            std::lock_guard<std::mutex> guard(mLock);
            if (mWorker != worker || mInFlight == 0)
                return false;
            value = mSent;
            return true;
        }

    private:
        mutable std::mutex mLock;
        const void* mWorker = nullptr;
        int mInFlight = 0;
        T mSent{};
    };
    // The mode commands, and the play-after-write records.
    const std::shared_ptr<WorkerRequests<Mode_t>> mModeRequests = std::make_shared<WorkerRequests<Mode_t>>();
    const std::shared_ptr<WorkerRequests<PlayAfterWrite>> mPlayAfterWriteRequests =
        std::make_shared<WorkerRequests<PlayAfterWrite>>();

    QemCore::ServerInfo mServerInfo;
    // The number of the reading of the channel that mServerInfo holds.
    std::uint64_t mStoredRefresh = 0;
    // A standard lock: the manager's workers read the record while the
    // interface's thread refreshes it, and race checkers see through it.
    // Guards mServerInfo and mStoredRefresh.
    mutable std::recursive_mutex mServerInfoLock;
    // Held across a status query of the engine (RefreshServerInfo, and
    // GetChannelState without a worker): one at a time per channel.
    std::mutex mStatusQueryLock;
    // Readings of the channel so far, numbered in the order they read it.
    mutable std::atomic<std::uint64_t> mRefreshes{0};
    QMutex mCoreLock;
    QWaitCondition mCoreCreated;
    // The worker, made and destroyed on the channel thread, which alone
    // touches it; its handle, for every thread (atomic shared-pointer
    // access only).
    std::unique_ptr<ClientCore> mWorker;
    std::shared_ptr<ClientCoreHandle> mCoreHandle;
    std::atomic<bool> mCoreStarted{false};
    // The number of the last worker wired: the notices of a worker made
    // before it (one a Disconnect left, late) are dropped.
    std::atomic<std::uint64_t> mWiredWorker{0};
    // StartCore stopped waiting: the run's ThreadInit makes no worker.
    std::atomic<bool> mStartGaveUp{false};
    std::unique_ptr<DecoderThread> mDecoder;
    // Qt children of the interface: the device is a child of its channel.
    MOSChannel* mMosChannel = nullptr;
    MOSInterface* mMosDevice = nullptr;
    std::shared_ptr<QemCore::VideoBufferPool> mVideoPool;
    std::shared_ptr<QemCore::AudioBufferPool> mAudioPool;
    std::atomic<std::uint32_t> mStateWord{0};
    // The busy stretches the worker has still to end: the client's busy
    // commands and the worker's own busy notices. Beside the bit it keeps.
    std::mutex mBusyLock;
    int mBusyCount = 0;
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
    // The handle of the worker the last Disconnect ended, who its engine
    // connection was, and since when it is gone (Connect and Disconnect
    // only).
    std::shared_ptr<ClientCoreHandle> mLeavingCore;
    EngineIdentity mLeftIdentity;
    QElapsedTimer mLeftAt;
    std::atomic<int> mConnectResult{ConnectOther};
    // The Connect under way, and every check's thread not joined yet (this
    // interface's thread only).
    std::shared_ptr<ConnectCheck> mConnectCheck;
    std::list<std::shared_ptr<ConnectCheck>> mConnectChecks;
    std::atomic<bool> mConnecting{false};
    // The interface is being destroyed: no new status client is made, so
    // that a check's queries through the ended one fail at once.
    std::atomic<bool> mEnding{false};
    int mStartTimeout = 10000;
    int mStreamRetryDelay = 1000;
    int mSlaveConnectTimeout = 5000;
    std::function<void()> mThreadInitHook;
    std::function<std::string()> mUserNameSource;
    cms::Connection mConfigConnection;
    cms::Connection mBrowseConnection;
    // Last member: stopped first, before anything it uses goes.
    ChannelThread mThread{*this};
};

}  // namespace bc

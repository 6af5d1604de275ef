// bc::ClientCore: the worker of one channel of a video server. It lives in
// the thread of its channel client, receives every command as a queued
// signal, runs it under its recursive mutex and turns it into engine text
// commands through its engine command layer mOmek. Answers go out as its
// own signals.
//
// The sources: construction, connect and disconnect (ClientCore.cpp); the
// mode word and the state queries (ClientCoreMode.cpp); raster, burn-in and
// drop helpers (ClientCoreHelpers.cpp); transport and playlist control
// (ClientCoreTransport.cpp); VTR control (ClientCoreVtr.cpp); settings
// change steps (ChannelSetup*.cpp); play-out loads, playlist order,
// current clip, seamless checks and edits (the play-out area,
// ChannelPlayout*.cpp).
//
// Blocking waits (the 250 ms after a kick-out, the sync-lock polls, the
// input-detection retries) go through one replaceable sleep so that tests
// run them at once.
#pragma once

#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/worker/ChannelCommands.h"
#include "broadcast/lib/worker/ChannelContext.h"
#include "broadcast/lib/worker/ChannelPlayout.h"
#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelPublisher.h"
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "broadcast/lib/worker/ChannelTransformer.h"
#include "broadcast/lib/worker/ChannelTransport.h"
#include "broadcast/lib/worker/ChannelVtr.h"
#include "broadcast/lib/values/CoreSettings.h"
#include "broadcast/lib/values/ExtMetadataSettings.h"
#include "broadcast/lib/engine/OmekConnection.h"
#include "broadcast/lib/worker/PlayAfterWrite.h"
#include "broadcast/lib/values/Playlist.h"
#include "cms/browser/core/config/ConfigObjects.h"
#include "cms/browser/core/tree/DataNode.h"
#include "omek/client/OmekServerServiceStatus.h"
#include "omek/client/OmekTlParameters.h"
#include "omek/io/Raster.h"
#include "qemcore/Message.h"

#include <QDomElement>
#include <QElapsedTimer>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class OmekFileFormat;

namespace cms {
class Content;
}

namespace bc {

// Metadata jobs of recorded clips and the play-after-write coupling of two
// channels; the worker holds one of each (made by their own sources).
class MetadataHandler;
class PlayAfterWrite;

// Forces the engine to take its audio input again: sets the input, waits
// 350 ms and restarts the engine; DumpWaitTime logs how long that took.
class EnforceAudioInputHelper {
public:
    EnforceAudioInputHelper(OmekConnection* omek, int jack, int input,
                            const std::function<void(int)>& sleep = std::function<void(int)>());
    bool DumpWaitTime() const;
    bool IsValid() const { return mIsValid; }

private:
    bool mIsValid = false;
    std::int64_t mStart = 0;  // steady clock, nanoseconds
};

class ClientCore : public QObject {
    Q_OBJECT

public:
    // Mode word bits.
    enum : Mode_t {
        ModePlayOut = ChannelMode::PlayOut,
        ModeIngest = ChannelMode::Ingest,
        ModeTranscode = ChannelMode::Transcode,
        ModeMaster = ChannelMode::Master,
        ModeSlave = ChannelMode::Slave,
        ModeSony = ChannelMode::Sony,
        ModeVdcp = ChannelMode::Vdcp,
        ModeOstrelControl = ChannelMode::OstrelControl,
        ModeVtrControl = ChannelMode::VtrControl,
        ModeMosControl = ChannelMode::MosControl,
        ModePaW = ChannelMode::PaW,
        ModeManual = ChannelMode::Manual,
        ModeAutoEdit = ChannelMode::AutoEdit,
        ModeInsert = ChannelMode::Insert,
        ModeAssemble = ChannelMode::Assemble,
        ModeLoop = ChannelMode::Loop,
        ModeFieldStep = ChannelMode::FieldStep,
        ModeClip = ChannelMode::Clip,
        ModeList = ChannelMode::List,
        ModeBatch = ChannelMode::Batch,
        ModeBetacard = ChannelMode::Betacard,
        ModeMultiDeviceFlow = ChannelMode::MultiDeviceFlow,
    };
    // How many headless take-overs in a row one connect may try before it
    // gives up (each accepted kick-out re-enters the connect).
    static constexpr int kMaxTakeOvers = 3;

    explicit ClientCore(const cms::OmekServerServiceStatus& server = cms::OmekServerServiceStatus(),
                        DecoderThread* decoder = nullptr);
    ~ClientCore() override;
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;

    // Every blocking wait of the worker (milliseconds); QThread::msleep by
    // default.
    void SetSleepFunction(std::function<void(int)> sleep) { mCtx.sleep = std::move(sleep); }
    OmekConnection& Omek() { return mCtx.omek; }

    // The shared context of the worker's areas, and the areas: what a
    // channel's state is made of, for the tests that set a state up or read
    // one the signals do not carry. The worker's own code reaches them
    // directly; another thread takes the context's mutex first.
    ChannelContext& Context() { return mCtx; }
    ChannelSetup& SetupArea() { return mSetup; }
    ChannelTransport& TransportArea() { return mTransport; }
    ChannelPlayout& PlayoutArea() { return mPlayout; }
    ChannelVtr& VtrArea() { return mVtr; }
    ChannelPoll& PollArea() { return mPoll; }
    ChannelPublisher& PublisherArea() { return mPublisher; }
    ChannelRecorder& RecorderArea() { return mRecorder; }
    ChannelTransformer& TransformerArea() { return mTransformer; }

    // The channel's state as the worker last published it (never null):
    // what the channel client's accessors read, without the worker's lock.
    // The worker publishes a new one after every slot it runs and every
    // poll, and before each of its notices but the figures of a tick, so
    // that a receiver reads the state the notice tells of. A reader may see
    // a slot's state before the slot has ended (the mode word before the
    // engine has the list, say).
    std::shared_ptr<const ChannelSnapshot> GetSnapshot() const { return mPublisher.GetSnapshot(); }
    void PublishSnapshot();

    // ---- Mode word and state queries (each under the mutex)
    static Mode_t EffectiveMode(Mode_t mode);
    Mode_t GetMode() const;
    bool IsPlayOutMode() const { return HasMode(ModePlayOut); }
    bool IsIngestMode() const { return HasMode(ModeIngest); }
    bool IsTranscodeMode() const { return HasMode(ModeTranscode); }
    bool IsMasterMode() const { return HasMode(ModeMaster); }
    bool IsSlaveMode() const { return HasMode(ModeSlave); }
    bool IsSonyMode() const;
    bool IsVdcpMode() const;
    bool IsOstrelControlMode() const { return HasMode(ModeOstrelControl); }
    bool IsVtrControlMode() const { return HasMode(ModeVtrControl); }
    bool IsMosControlMode() const { return HasMode(ModeMosControl); }
    bool IsPaWMode() const { return HasMode(ModePaW); }
    bool IsAutoEditMode() const { return HasMode(ModeAutoEdit); }
    bool IsAssembleMode() const { return HasMode(ModeAssemble); }
    bool IsLoopMode() const { return HasMode(ModeLoop); }
    bool IsFieldStepMode() const { return HasMode(ModeFieldStep); }
    bool IsClipMode() const { return HasMode(ModeClip); }
    bool IsListMode() const { return HasMode(ModeList); }
    bool IsBatchMode() const { return HasMode(ModeBatch); }
    bool IsBetacardMode() const { return HasMode(ModeBetacard); }
    bool IsConnected() const;
    bool IsClipOpen() const;
    bool IsRunning() const;
    bool IsPaused() const;
    bool IsPlayingBackwards() const;
    bool IsTranscodeRunning() const;
    bool IsEngineInitialised() const;
    bool IsFlowEnabled() const;
    bool IsMultiDeviceFlow() const;
    bool IsFlowOrMultiDeviceFlow() const;
    bool IsYuvPlayOut() const;
    bool IsInputActive() const;
    bool UsesInput() const { return IsInputActive(); }
    bool IsBetacardListPlayOut() const;
    bool IsHeadless() const;

    StorageCapacitySettings GetStorageCapacitySettings() const;
    NamePathOptionsSettings GetNamePathOptionsSettings() const;
    FileFormatOptionsSettings GetFileFormatOptionsSettings() const;
    ProxySettings GetProxySettings() const;
    PlayoutSettings GetPlayoutSettings() const;
    TransformSettings GetTransformSettings() const;
    GangSettings GetGangSettings() const;
    QemCore::CodecConfigJPEG2000 GetCodecConfigJpeg2000() const;
    CoreSettings GetCoreSettings() const;
    Playlist GetPlaylist() const;
    QemCore::RasterList GetRasterList() const;
    void GetDiskCapacity(std::int64_t& used, std::int64_t& free) const;
    // Storage figures of the last check (tests and the status publisher).
    void SetDiskCapacity(std::int64_t used, std::int64_t free);
    const ClipParameter& GetCurrentClip() const;

    double GetFrameRate(Mode_t mode) const;
    bool IsDropFrame(Mode_t mode) const;
    int GetTimecodeSource(Mode_t mode) const;
    bool GetActiveDropFrame(Mode_t mode) const;
    int GetFramesForSeconds(int seconds) const;
    int GetLastFrameOfDay() const;
    int GetLastFrameOfDayBySettings() const;
    int GetOperation() const;
    double GetCapacityThreshold() const;
    double GetWarningThreshold() const;
    // Logs the change from the effective word before it and emits
    // SigModeChanged.
    void OnModeChanged(Mode_t oldMode);

    // ---- Raster, burn-in and drop helpers
    static void GetTransWrappingThrottle(int pixelType, int& fps, long long& bps);
    QString BuildBurnInText() const;
    bool CheckAvLength(const ClipParameter& clip);
    bool IsSpannedClipPlaylist(const Playlist& playlist, const ClipParameter& clip) const;
    bool QueryClip(ClipParameter& clip);
    void ResetDrops();
    int GetVideoDrops() const;
    std::int64_t GetAudioDrops() const;
    int GetMultiDestVideoDrops(int index) const;
    // The drop figures of a timeline report (set by the poll; tests).
    using DropFigures = bc::DropFigures;
    void SetDropFigures(const DropFigures& figures);
    bool WaitForSyncLock(int ms);

    // ---- Transport and playlist control
    bool CanLinkPlaylistItems(int first, int second) const;
    void UpdateCurrentPlaylistItem();
    void CheckCurrentPlaylistItem();
    // Closes an engine slot and the proxy slot and ends the slot's dummy
    // thread, each failure a playlist error.
    void CloseEngineSlots(int slot);
    void CloseClip();
    void ResetState();
    void ResetStateAndClip();
    void ApplyInOut(int position = -1);
    void ApplyChannelTiming(bool output);
    int DetectInputSignalInternal();
    // The status line from the VDCP clip id words (one character a word, at
    // most 256, up to the first 0), the loop count and the 16.16 speed.
    void UpdateVdcpInfo(const std::vector<std::uint32_t>& clipId, int loopCount, int speed);
    QString GetVdcpInfo() const;
    void SetPosition(int position);
    int GetTranscodeLength() const;
    // Hands the edited list the channel plays to the engine at once, as the
    // channel's own load of it (in flow mode a flow update of the running
    // list): true when the engine took all of it. A clip the server does
    // not hold refuses the update before anything is sent. playlist becomes
    // what the channel holds afterwards; reason says why it was refused
    // (empty when the channel plays no list in flow mode). The clips are
    // scanned without the worker's lock: the caller must not hold it.
    bool FlowUpdatePlaylist(Playlist& playlist, QString& reason);
    // Why the engine did not take the list loaded last (a clip the server
    // does not hold, a refused flow update); empty when it took it all.
    QString GetPlaylistRefusal() const;
    // The playing flow item and the position in it (the poll's copy).
    void SetFlowPosition(OmekFlowUid uid, double position);

    // ---- VTR control
    int GetRs422Channels() const;
    bool SetVtrInOut(int in, int out);
    void AdjustVtrInOutToLength(int previousLength);
    int GetVtrInOutLength() const;
    int GetVtrIn() const;
    int GetVtrOut() const;
    static bool IsWithinFrames(int a, int b, int tolerance);
    QString FramesToVtrTimecode(std::int64_t frames) const;
    std::int64_t VtrTimecodeToFrames(const QString& text) const;
    // The status bytes of a VTR status report (the poll's step).
    void UpdateVtrStatus(const std::vector<int>& bytes);
    void SetVtrPosition(std::int64_t position);
    bool IsVtrStatusEmpty() const;
    bool IsVtrReady() const;
    bool IsVtrPlay() const;
    bool IsVtrRecord() const;
    bool IsVtrStandby() const;
    bool IsTapeInsertedPending() const;
    int GetPrerollPoint(int seconds) const;
    // Batch ingest: the deck stops and goes to the item's in point minus the
    // preroll; the auto edit is armed until the deck stands there.
    bool GotoPreroll();
    bool SetRecordLength(double frames);
    // The VTR status timecode text of a poll: position and drop-frame flag.
    void UpdateVtrPosition(const QString& timecode);
    std::int64_t GetVtrPosition() const;

    // ---- Settings change steps (caller holds the mutex or is a slot)
    bool ChangeProxySettings(const ProxySettings& settings, bool& restart);
    bool ChangeStillSettings(const StillSettings& settings, bool& restart);
    bool ChangeZoomSettings(const ZoomSettings& settings, bool& restart);
    bool ChangeOutputSettings(const ChannelSettings& output, bool& restart, bool& changed, bool force);
    bool ChangeRecordSettings(const RecordSettings& record, bool& changed, bool force);
    bool ChangeTranscodeSettings(const RecordSettings& record, bool& changed, bool force);
    double GetDisplayAspect() const;
    // Whether two rasters of a list can feed each other: same rate, same
    // size (a "QUADSDI" raster twice the other's), field modes equal or
    // neither progressive.
    static bool IsRasterPairCompatible(const QemCore::RasterList& list, int a, int b);
    void ReadBackSettings();
    bool IsInputSignalMatching();
    // Engine timing of one side of the channel (slot, rate, timecode, field
    // step), then the engine set up again.
    void SetupEngineChannel(bool outputSide);
    // Idle thread restarted when nothing runs; the settings and state
    // signals emitted again.
    void ApplyChannelState();
    // Brings the engine in line with the current mode, clip and playlist.
    void Reopen();
    // Makes the output settings follow a record settings record.
    void ApplyRecordSettingsToOutput(const RecordSettings& record);
    // Fits the routed audio outputs of a clip to be written to the channel
    // counts its record settings accept; sourceMask is the wanted outputs.
    void FitAudioChannels(ClipParameter& clip, const RecordSettings& record, std::uint32_t sourceMask);
    void EnforceDestructiveOmekAndDriverAudioQueueReset();

    // ---- Playlist order, current clip and seamless checks
    // Batch ingest order: by reel (first the reel of item 0, then the reel
    // of the lowest unvisited index), within a reel by VTR in point, ties by
    // index.
    static QVector<int> BuildAutoEditOrder(const Playlist& playlist);
    void LoadCurrentPlaylistClip();
    bool IsSeamlessCompatible(const ClipParameter& entry, const ClipParameter& reference, bool ignoreAudio) const;

    // ---- Worker: peaks, source timecode, BCD words, volume, flow positions
    // Emits SigAudioPeaks when one of the count levels (at most 16) differs
    // from the last ones; channels (0..16) levels go out.
    void UpdateAudioPeaks(int channels, const double* levels, unsigned count);
    // The current frame of the channel's timecode source; -1 when that
    // timecode is not valid.
    std::int64_t GetSourceTimecode() const;
    // The BCD word of a frame count at the active rate (0 when it cannot be
    // written) and back (-1 for a word that cannot be read).
    int FramesToBcd(std::int64_t frames) const;
    std::int64_t BcdToFrames(std::uint32_t bcd) const;
    // Used and free bytes of the volume of path, asked with the clip's video
    // format and Avid access option when a clip is given.
    bool CheckVolumeSize(std::int64_t& used, std::int64_t& free, const QString& path,
                         const ClipParameter* clip = nullptr);
    // The clip metadata applies to: the transcode clip, or in list and batch
    // mode (when currentItem is set) the destination of the current item.
    ClipParameter GetMetadataClip(bool currentItem) const;
    // The timeline report of the last poll (the poll and tests set it).
    void SetTlParameters(const OmekTlParameters& tl);

    // Channel client: copies for the client's accessors (ClientCoreClientAccess.cpp),
    // each taken under the mutex.
    bool IsShuttling() const;
    ClipParameter GetPlayoutClip() const;
    ClipParameter GetRecordClip() const;
    ClipParameter GetTranscodeClip(bool currentItem) const;
    IngestSettings GetIngestSettings() const;
    // The engine transport's peer text ("<disconnected>" while closed); empty
    // without an engine client.
    QString GetConnectionText() const;
    // Queues a fresh read of the engine's channel status on the worker's
    // thread, which publishes it (ChannelSnapshot::engineState); one read
    // is queued at a time. From any thread; it never waits for the engine.
    void RequestEngineState();
    // The engine's logs copied into the local file. From another thread the
    // copy is queued to the worker's thread and the answer is whether it
    // was (false while not connected); on the worker's thread it is the
    // copy's own result.
    bool GatherLogs(const QString& fileName);
    // The engine's server version ("n/a" while not connected), from the
    // published snapshot.
    QString GetEngineVersionText() const;
    // ---- Recording: the steps of the recording area (ChannelRecorder.h)
    // that other code of the worker calls, record preparation, activation
    // and end (ClientCoreNames.cpp, ClientCoreRecord.cpp)
    NamePathOptionsData MakeNameTokens(const ClipParameter& clip) const;
    // The name the connection manager shows for this channel's address;
    // empty when none is known. The manager installs the lookup.
    QString GetChannelName() const;
    static void SetChannelNameSource(std::function<QString(const QString& address)> source);
    bool UpdateClipFiles(ClipParameter& clip, bool clearMissing, int queryFlags);
    bool PrepareRecordClip(ClipParameter& clip, const ChannelSettings& channel, const RecordSettings& record,
                           bool showMessages);
    bool ActivateRecord(int startTimecode, OmekTcType tcType);
    void WriteDestinationMetaClip(int index, const QString& peerId, const ClipParameter& clip,
                                  const QString& metaClipPath);
    void AddChunkMetadataJobs(int chunk);
    void CheckRecordEnd();
    // The content-system peer id of the channel's server; empty when the
    // content system does not know it.
    QString GetServerPeerId();
    MetadataHandler& GetMetadataHandler();

    // ---- Playlist workflows: clips from paths, VTR auto edit follow-ups
    // One clip per usable path (checked with the engine) in accepted, each
    // unusable one in refused when given; empty paths are skipped. The Avid
    // access lookups and the engine's checks run without the worker's lock
    // (unless the caller holds it).
    void ClipsFromPaths(const QStringList& paths, QList<ClipParameter>* accepted, QStringList* refused);
    // Batch ingest once the VTR is cued: activates and starts the recording.
    bool StartVtrAutoEditRecord();
    // Edit to tape once the playout is cued: starts the RS-422 auto edit.
    bool StartVtrAutoEdit();

    // ---- Transform (transcode, transwrap, frame replace), clip slots and
    // clip metadata (ClientCoreTransform.cpp, ClientCoreClipSlots.cpp; the
    // logic is the transform area's, ChannelTransformer*.cpp)
    ExtMetadataSettings GetExtMetadataSettings() const;
    // The transform area's steps, for the worker's other sources.
    bool SetupTransform(bool start);
    bool ActivateTranscode(int index);
    void FinishTransform();
    void StopTransWrapping();
    // A transwrap or frame replace job runs and is polled.
    bool IsTransformPolling() const;
    int GetTranscodePass() const;

public slots:
    // The commands of the client and the other signals it sends the worker
    // (ChannelCommands.h), each queued into the worker's thread. Among them
    // OnChangeSyncSettings, which sends the engine the sync values that
    // differ from its own; OnSetChannelName and OnSetGroupInfo, which set
    // the channel name and group information in the engine's channel
    // status; Slot_OnBrowsedTo, the content system's answer to the browse
    // request of OnOpenClip, and Slot_OnConfig, its proxy job
    // configuration, both as the channel client relays them.
    BC_CLIENT_COMMANDS(BC_WORKER_COMMAND_SLOT)
    BC_CLIENT_WORKER_SIGNALS(BC_WORKER_SIGNAL_SLOT)
    // The worker's own slots.
    void OnStop(bool abort = false, bool gotoStopField = true);
    void OnPlayEnded();
    void OnFrameForward();
    void OnFrameBackward();
    void OnContentUpdated(const cms::Content& content);

protected:
    // Runs a queued slot call, then publishes the snapshot.
    bool event(QEvent* event) override;

private slots:
    void OnTimer();
    // Connected first to the worker's notices: the snapshot a receiver
    // reads is at least as new as the notice.
    void SlotPublishBeforeNotice();

signals:
    // The notices to the channel client (ChannelCommands.h), then the ones
    // written out: the worker's own reconnect, the audio levels the client
    // turns into its peaks record, and the overloaded record notices.
    BC_CHANNEL_NOTICES(BC_WORKER_NOTICE)
    void SigReconnect(QString address, bool kickOut, bool headless, QDomElement project);
    void SigAudioPeaks(QVector<double> levels);
    void SigRecordFinished();
    void SigRecordFinished(bc::ClipParameter clip);
    void SigDropsDuringRecordOccured(QVector<int> drops);
    void SigDropsDuringRecordOccured(bc::ClipParameter clip);

private:
    // The engine's logs copied into the local file on the worker's thread.
    bool GatherLogsHere(const QString& fileName);
    // After a playlist edit: the list loaded again in playout list mode,
    // else the current item checked against the playout clip.
    void PlaylistFollowUp();
    // Inserts the clips found for paths from index on, keeping the current
    // index number, and reports the paths that failed; false when none was
    // usable.
    bool InsertPathClips(const QList<ClipParameter>& clips, const QStringList& failed, int index);

    // Recording
    void AddMetadataJob(const QString& path, const ClipParameter& clip, const QString& peerId);

    bool HasMode(Mode_t bit) const { return mCtx.HasMode(bit); }
    void ResetConnectionState();
    void CopySettingsToOmek();
    void PrepareOmekModes();
    void Message(int type, const QString& caption, const QString& text);
    void PlaylistError(const QString& text);
    // Logs that an operation of a later stage of the worker is not there.
    void NotAvailable(const char* operation) const;
    // The end of an input or output settings slot: restart, state, reopen.
    void FinishChannelChange(bool restart, bool changed);
    // Audio scrubbing from the playout settings, then the output, input,
    // clip, state and lock signals in this order.
    void EmitSettingsAndState();
    // The steps of a mode change that reach beyond the settings area: the
    // output side of a new direction, and the play-out flags (loop, field
    // step, ranges) of a connected channel.
    void ApplyDirectionChange(const ChannelSetup::ModeChange& change);
    void ApplyPlayoutModeFlags(const ChannelSetup::ModeChange& change);
    // The end of a single-record settings slot: restart, then (when the
    // record changed and the slot does so) the channel state, then reopen.
    void FinishRecordSlot(bool restart, bool changed, bool applyState);
    void LostPresetUnlessApplying(bool changed);
    // Steps of one poll (ClientCorePoll.cpp).
    void PollDrops(const OmekTlParameters& tl);
    void PollFailed();
    void NotAvailableOnce(bool& logged, const char* operation);
    int ClipDuration(const ClipParameter& clip) const;
    int PlayoutLength() const;
    const ChannelSettings& SideSettings(Mode_t mode, bool& found) const;

    // The shared context, then the areas built on it.
    ChannelContext mCtx;
    ChannelSetup mSetup{mCtx, mRecorder};
    ChannelTransport mTransport{mCtx, mPoll};
    ChannelVtr mVtr{mCtx};
    ChannelPoll mPoll{mCtx};
    ChannelPublisher mPublisher{mCtx};
    ChannelRecorder mRecorder{mCtx};
    ChannelTransformer mTransformer{mCtx, mPoll, mPublisher};
    ChannelPlayout mPlayout{mCtx, mSetup, mPoll, mRecorder};
    // The connection's address, the poll timer, whether the channel was
    // connected headless, and the take-overs of a headless connect in a row.
    QString mConnectAddress;
    QTimer mTimer{this};
    bool mHeadless = false;
    std::atomic<bool> mEngineStateQueued{false};
    int mTakeOvers = 0;
    // Asks the content system for the proxy job configuration of the
    // server's peer and follows its content updates.
    void QueryContentSystem();
    // Recording

    // Transform, clip slots and clip metadata
    // The transform-progress step of the poll.
    void PollTransformProgress();
    // The meta clip and metadata jobs of a finished transform destination.
    void WriteTransformMetaClip(ClipParameter& clip);

public:
    // Whether mode may be entered (ClientCoreSlave.cpp); message explains a no.
    bool IsSlaveModePossible(Mode_t mode, QemCore::Message& message, bool deepCheck);
    QString GetServerPeerName() const;

    // ---- Channel status publishing, drop reports and the play-after-write
    // record (ClientCorePublish.cpp)
public:
    // The client values of the channel status, written into the engine on
    // every tick; true when every value was written and the engine took it.
    bool PublishChannelState();
    // The client values text of the current state; ok false when a value
    // could not be written (nothing is sent then).
    std::string BuildChannelStateClientValues(bool& ok) const;
    // The drop signals whose counts changed since the last report.
    void UpdateDropReports();
    // Record path -> video drops of every destination of the last report.
    std::map<std::string, long long> BuildMultiDestDrops() const;
    // The display name of the channel's connection, empty when none.
    QString GetConnectionName() const { return GetChannelName(); }
    // The drop record that goes out with the status (copy, under the mutex).
    QemCore::Drops GetPublishedDrops() const;
    // Refreshes storage entry index from the record clip (ingest) or the
    // transform source (transcode); (-1, -1) in other modes or when the
    // engine cannot tell.
    void UpdateDiskCapacity(int index);
    // Every storage entry: used and free bytes, -1 when unknown (copy).
    std::vector<std::pair<std::int64_t, std::int64_t>> GetDiskCapacity() const;
    VtrSettings GetVtrSettings() const;
    // The engine report back to its initial values.
    void ResetTlParameters();
    // The play-after-write coupling of the channel (copy and store under
    // the mutex).
    PlayAfterWrite GetPlayAfterWrite() const;
    void SetPlayAfterWrite(const PlayAfterWrite& record);

private:
    // ---- Playout activation, transport slots, positioning and timecode
    // tracking (ClientCorePlayout.cpp, ClientCorePlay.cpp,
    // ClientCorePosition.cpp)
public:
    // Loads the playout clip into the engine; true when it is open there.
    bool ActivatePlayout();
    void OpenPlaylist();
    void CloseSlots();
    // Speed 0, not running, not recording (SigState); ResetPlayState also
    // closes the clip (SigClipChanged).
    void MarkStopped();
    void ResetPlayState();
    void UpdatePlaylistItemFromClip();
    bool SetRunningRecordLength(int frames);
    // Moves the engine to a playlist frame (converted to the clip's engine
    // position outside list and flow mode); SigGotoDone.
    void MovePreview(int frame, int field);
    // The goto core on an engine frame (the transport area's).
    void GotoFrame(int frame, int field);
    // Poll steps: the channel timecode, the position outside and in flow
    // mode.
    void UpdateTimecode();
    void TrackClipPosition();
    void TrackFlowPosition();

private:
    // Drops reset, then play at speed through the transport area; an
    // engine that refuses the speed aborts.
    void StartPlay(double speed);
    // The VTR edit follow-up of a poll and its steps.
    void PollVtrEdit();
    void RestartVtrEdit();
    void StartVtrEditPlayout();
    void EndVtrEdit(bool withVtrStop);
};

}  // namespace bc

Q_DECLARE_METATYPE(bc::ChannelSettings)
Q_DECLARE_METATYPE(bc::CoreSettings)
Q_DECLARE_METATYPE(bc::StorageCapacitySettings)
Q_DECLARE_METATYPE(bc::FileFormatOptionsSettings)
Q_DECLARE_METATYPE(bc::ClipParameter)
Q_DECLARE_METATYPE(bc::Playlist::SelectionList)

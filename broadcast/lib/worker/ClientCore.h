// bc::ClientCore: the worker of one channel of a video server. It lives in
// the thread of its channel client, receives every command as a queued
// signal and turns it into engine text commands through its engine command
// layer mOmek. Answers go out as its own signals. Each slot checks at its
// entry that it runs on the worker's thread (ChannelThreadCheck.h), asks
// the area that holds the logic and publishes the state; nothing else
// guards the state.
//
// The sources, the worker's own:
//   ClientCore.cpp                construction, connect and disconnect
//   ClientCoreAutoEdit.cpp        VTR auto edit: batch ingest from tape and the edit onto tape
//   ClientCoreChanges.cpp         mode and settings slots
//   ClientCoreClientAccess.cpp    copies for the channel client's accessors, engine state and logs
//   ClientCoreClipSlots.cpp       clip slots: open, create and replace clips, in and out points
//   ClientCoreHelpers.cpp         clip checks, audio peaks and drop figures
//   ClientCoreInput.cpp           input and output settings slots, channel timing and state
//   ClientCoreMode.cpp            the mode word, its predicates and the state queries
//   ClientCoreNames.cpp           the channel name the connection manager shows
//   ClientCorePlay.cpp            transport slots: play, stop, speed, gotos and steps
//   ClientCorePlaylistSlots.cpp   playlist editing slots
//   ClientCorePlayout.cpp         Reopen, the playlist's opening, previews and flow updates
//   ClientCorePoll.cpp            the poll of a connected channel
//   ClientCorePublish.cpp         the snapshot and the channel status the engine is sent
//   ClientCoreRecord.cpp          record slots: prepare, activate, start, abort and end
//   ClientCoreTransform.cpp       transform slots, transform progress and clip metadata
//   ClientCoreTransport.cpp       playlist selection and clip control, pause, shuttle, scrubbing
//   ClientCoreVtr.cpp             VTR command slots
// and the areas (their headers ChannelX.h):
//   ChannelContext.cpp            the context the areas share and the mode word as they read it
//   ChannelNotices.cpp            the one set of notices the worker and its areas tell the client
//   ChannelPlayout.cpp            play-out activation, flow updates of the list, play state
//   ChannelPlayoutMetaClip.cpp    export of playlist items as meta clips
//   ChannelPlayoutPlaylist.cpp    playlist order, the current entry, seamless checks and edits
//   ChannelPoll.cpp               the timeline report and the figures kept between ticks
//   ChannelPublisher.cpp          drop figures, storage figures and the channel status values
//   ChannelRecorder.cpp           the record clip prepared step by step, play-after-write
//   ChannelRecorderFolders.cpp    destination folder checks and the clip file scan
//   ChannelRecorderJobs.cpp       metadata jobs and meta clips a recording leaves
//   ChannelSetup.cpp              settings changes compared and sent to the engine
//   ChannelSetupInput.cpp         the input side: engine channel set-up and input detection
//   ChannelSetupMode.cpp          mode word steps and whole settings record sets
//   ChannelSetupSlave.cpp         whether the channel may enter slave mode
//   ChannelSnapshot.cpp           the readers' side of a published snapshot
//   ChannelThreadCheck.cpp        the thread rule and the check at each slot's entry
//   ChannelTransformer.cpp        transcode, transwrap and frame replace jobs
//   ChannelTransformerJpeg2000.cpp the JPEG 2000 encoder set-up
//   ChannelTransformerMetadata.cpp descriptive metadata of the clips the channel writes
//   ChannelTransformerValues.cpp  option values of the transform jobs
//   ChannelTransport.cpp          play, pause, stop, speed, scrubbing and the engine range
//   ChannelTransportPosition.cpp  gotos, frame and field steps, timecode and position tracking
//   ChannelVtr.cpp                RS-422 commands, in and out points, VTR status and timecodes
//   ChannelWorkerSteps.cpp        the worker's steps an area takes, none without a worker
//
// Blocking waits (the 250 ms after a kick-out, the sync-lock polls, the
// input-detection retries) go through one replaceable sleep so that tests
// run them at once; none waits on once the engine connection was ended
// (ClientCoreHandle::EndEngineConnection), and the default sleep ends then.
#pragma once

#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/worker/ChannelCommands.h"
#include "broadcast/lib/worker/ChannelContext.h"
#include "broadcast/lib/worker/ChannelNotices.h"
#include "broadcast/lib/worker/ChannelPlayout.h"
#include "broadcast/lib/worker/ChannelPoll.h"
#include "broadcast/lib/worker/ChannelPublisher.h"
#include "broadcast/lib/worker/ChannelRecorder.h"
#include "broadcast/lib/worker/ChannelSetup.h"
#include "broadcast/lib/worker/ChannelThreadCheck.h"
#include "broadcast/lib/worker/ChannelTransformer.h"
#include "broadcast/lib/worker/ChannelTransport.h"
#include "broadcast/lib/worker/ChannelVtr.h"
#include "broadcast/lib/worker/ChannelWorkerSteps.h"
#include "broadcast/lib/worker/ClientCoreHandle.h"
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

namespace cms {
class Content;
}

namespace bc {

// The play-after-write coupling of two channels (made by its own source).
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

// The worker is the channel's notices to its client (ChannelNotices) and the
// steps its areas take from one another (ChannelWorkerSteps).
class ClientCore : public ChannelNotices, private ChannelWorkerSteps {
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
    // The drop figures of a timeline report.
    using DropFigures = bc::DropFigures;

    explicit ClientCore(const cms::OmekServerServiceStatus& server = cms::OmekServerServiceStatus());
    ~ClientCore() override;
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;

    // Every blocking wait of the worker (milliseconds); by default a wait
    // that ends when the engine connection is ended.
    void SetSleepFunction(std::function<void(int)> sleep) { mCtx.sleep = std::move(sleep); }
    OmekConnection& Omek() { return mCtx.omek; }

    // The shared context of the worker's areas: what a channel's state is
    // made of, for the tests that set a state up or read one the signals do
    // not carry, on the worker's thread.
    ChannelContext& Context() { return mCtx; }

public slots:
    // The commands of the client and the other signals it sends the worker
    // (ChannelCommands.h), each queued into the worker's thread; every slot
    // begins with the check that it runs there. Among them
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

signals:
    // The worker's own reconnect; its notices to the client are those of
    // ChannelNotices.
    void SigReconnect(QString address, bool kickOut, bool headless, QDomElement project);

public:
    // ---- Queries of the channel's state

    // The channel's state as the worker last published it (never null):
    // what the channel client's accessors read, from any thread.
    // The worker publishes a new one after every slot it runs and every
    // poll, and before each of its notices but the figures of a tick, so
    // that a receiver reads the state the notice tells of. A reader may see
    // a slot's state before the slot has ended (the mode word before the
    // engine has the list, say).
    std::shared_ptr<const ChannelSnapshot> GetSnapshot() const { return mPublisher.GetSnapshot(); }
    // What other threads hold of the worker: its snapshot and the calls
    // queued to its thread (ClientCoreHandle.h). The owner hands it out,
    // never the worker.
    const std::shared_ptr<ClientCoreHandle>& Handle() const { return mHandle; }

    // The mode word and its predicates (ClientCoreMode.cpp).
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
    bool IsPlayingBackwards() const;
    bool IsTranscodeRunning() const;
    bool IsFlowEnabled() const;
    bool IsMultiDeviceFlow() const;
    bool IsFlowOrMultiDeviceFlow() const;
    bool IsInputActive() const;
    bool UsesInput() const { return IsInputActive(); }
    bool IsBetacardListPlayOut() const;

    // Settings records, the playlist, the rasters and the current clip.
    CoreSettings GetCoreSettings() const;
    Playlist GetPlaylist() const;
    QemCore::RasterList GetRasterList() const;
    const ClipParameter& GetCurrentClip() const;

    // Rates and timecodes of a side of the channel.
    double GetFrameRate(Mode_t mode) const;
    bool IsDropFrame(Mode_t mode) const;
    int GetTimecodeSource(Mode_t mode) const;
    bool GetActiveDropFrame(Mode_t mode) const;
    int GetFramesForSeconds(int seconds) const;
    int GetLastFrameOfDay() const;
    int GetLastFrameOfDayBySettings() const;
    int GetOperation() const;

    // Clips and the playlist.
    bool IsSpannedClipPlaylist(const Playlist& playlist, const ClipParameter& clip) const;
    bool CanLinkPlaylistItems(int first, int second) const;
    QString GetVdcpInfo() const;
    int GetTranscodeLength() const;
    // Why the engine did not take the list loaded last (a clip the server
    // does not hold, a refused flow update); empty when it took it all.
    QString GetPlaylistRefusal() const;
    // The clip metadata applies to: the transcode clip, or in list and batch
    // mode (when currentItem is set) the destination of the current item.
    ClipParameter GetMetadataClip(bool currentItem) const;

    // Copies for the channel client's accessors (ClientCoreClientAccess.cpp).
    bool IsShuttling() const;
    ClipParameter GetPlayoutClip() const;
    ClipParameter GetRecordClip() const;
    ClipParameter GetTranscodeClip(bool currentItem) const;
    IngestSettings GetIngestSettings() const;
    // The engine transport's peer text ("<disconnected>" while closed); empty
    // without an engine client.
    QString GetConnectionText() const;
    // The engine's server version as its connection read it at connect
    // ("n/a" while not connected); other threads read it from the snapshot.
    QString GetEngineVersionText() const;
    // The name the connection manager shows for this channel's address;
    // empty when none is known. The manager installs the lookup.
    QString GetChannelName() const;
    // The display name of the channel's connection, empty when none.
    QString GetConnectionName() const { return GetChannelName(); }

    // The client values text of the current state; ok false when a value
    // could not be written (nothing is sent then).
    std::string BuildChannelStateClientValues(bool& ok) const;

public:
    // ---- Steps of the worker that its other sources, the channel client,
    // the newsroom relay and the benchmarks call

    // Pure helpers of the channel client, the connection manager and the
    // benchmarks.
    static Mode_t EffectiveMode(Mode_t mode);
    // Batch ingest order: by reel (first the reel of item 0, then the reel
    // of the lowest unvisited index), within a reel by VTR in point, ties by
    // index.
    static QVector<int> BuildAutoEditOrder(const Playlist& playlist);
    static void SetChannelNameSource(std::function<QString(const QString& address)> source);

    void PublishSnapshot();

    // Clips, drops and audio levels (ClientCoreHelpers.cpp).
    bool CheckAvLength(const ClipParameter& clip) override;
    bool QueryClip(ClipParameter& clip);
    // The drop figures of a timeline report (set by the poll; tests).
    void SetDropFigures(const DropFigures& figures);
    // Emits SigAudioPeaks when one of the count levels (at most 16) differs
    // from the last ones; channels (0..16) levels go out.
    void UpdateAudioPeaks(int channels, const double* levels, unsigned count);

    // Transport and playlist control (ClientCoreTransport.cpp,
    // ClientCorePlayout.cpp, ClientCorePlay.cpp).
    void UpdateCurrentPlaylistItem();
    void CheckCurrentPlaylistItem();
    // Closes an engine slot and the proxy slot and ends the slot's dummy
    // thread, each failure a playlist error.
    void CloseEngineSlots(int slot);
    void CloseClip();
    void ResetState();
    void ResetStateAndClip();
    void ApplyChannelTiming(bool output);
    void SetPosition(int position);
    // Hands the edited list the channel plays to the engine at once, as the
    // channel's own load of it (in flow mode a flow update of the running
    // list): true when the engine took all of it. A clip the server does
    // not hold refuses the update before anything is sent. playlist becomes
    // what the channel holds afterwards; reason says why it was refused
    // (empty when the channel plays no list in flow mode).
    bool FlowUpdatePlaylist(Playlist& playlist, QString& reason);
    // The playing flow item and the position in it (the poll's copy).
    void SetFlowPosition(OmekFlowUid uid, double position);
    // Brings the engine in line with the current mode, clip and playlist.
    void Reopen();
    void OpenPlaylist();
    void CloseSlots();
    // Moves the engine to a playlist frame (converted to the clip's engine
    // position outside list and flow mode); SigGotoDone.
    void MovePreview(int frame, int field) override;
    // The poll step of the channel timecode.
    void UpdateTimecode() override;

    // Settings (ClientCoreInput.cpp, ClientCoreChanges.cpp).
    // The engine's settings read back into the channel's, then the settings
    // and state signals.
    void ReadBackSettings();
    // Idle thread restarted when nothing runs; the settings and state
    // signals emitted again.
    void ApplyChannelState();
    // Makes the output settings follow a record settings record.
    void ApplyRecordSettingsToOutput(const RecordSettings& record);
    void EnforceDestructiveOmekAndDriverAudioQueueReset();

    // VTR (ClientCoreVtr.cpp, ClientCoreAutoEdit.cpp).
    // Batch ingest once the VTR is cued: activates and starts the recording.
    bool StartVtrAutoEditRecord();
    // Edit to tape once the playout is cued: starts the RS-422 auto edit.
    bool StartVtrAutoEdit();

    // Recording (ClientCoreRecord.cpp).
    bool PrepareRecordClip(ClipParameter& clip, const ChannelSettings& channel, const RecordSettings& record,
                           bool showMessages);
    // Prepares the record clip and loads it into the record slot.
    bool ActivateRecord(int startTimecode, OmekTcType tcType);
    void CheckRecordEnd();

    // Transform (ClientCoreTransform.cpp; the logic is the transform
    // area's).
    bool ActivateTranscode(int index);

    // The engine and the channel status (ClientCoreClientAccess.cpp,
    // ClientCorePublish.cpp).
    // The engine's channel status read for the next snapshot
    // (ChannelSnapshot::engineState); other threads queue it through the
    // handle.
    void ReadEngineState();
    // The engine's logs copied into the local file; a copy that fails is
    // logged. Other threads queue it through the handle.
    bool GatherLogs(const QString& fileName);
    // The client values of the channel status, written into the engine on
    // every tick; true when every value was written and the engine took it.
    bool PublishChannelState();
    // The drop signals whose counts changed since the last report.
    void UpdateDropReports();
    // The play-after-write coupling of the channel.
    void SetPlayAfterWrite(const PlayAfterWrite& record);

protected:
    // Runs a queued slot call, then publishes the snapshot.
    bool event(QEvent* event) override;

private slots:
    void OnTimer();

private:
    friend class ClientCoreTestPeer;  // the areas for the worker's own tests (testing/channel)
    friend class ClientCoreHandle;    // EndEngineConnection
    // Any thread, through the handle: the engine connection ended for good
    // (OmekConnection::EndConnection).
    void EndEngineConnection();
    // Connected first to the worker's notices of a change of state: the
    // snapshot a receiver reads is at least as new as the notice.
    void PublishBeforeNotice();
    bool HasMode(Mode_t bit) const { return mCtx.HasMode(bit); }
    void ResetConnectionState();
    void CopySettingsToOmek();
    void PrepareOmekModes();
    void PlaylistError(const QString& text);
    // Asks the content system for the proxy job configuration of the
    // server's peer and follows its content updates.
    void QueryContentSystem();

    // Settings and mode slots' ends.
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
    int ClipDuration(const ClipParameter& clip) const;
    int PlayoutLength() const;
    const ChannelSettings& SideSettings(Mode_t mode, bool& found) const;

    // Playlist edits.
    // After a playlist edit: the list loaded again in playout list mode,
    // else the current item checked against the playout clip.
    void PlaylistFollowUp();
    // Inserts the clips found for paths from index on, keeping the current
    // index number, and reports the paths that failed; false when none was
    // usable.
    bool InsertPathClips(const QList<ClipParameter>& clips, const QStringList& failed, int index);
    // A list handed to the channel (OnSetPlaylist, the newsroom's edit of
    // the list on air): in list play-out the list on air stops first when
    // the engine's flow plays another one, then the list is loaded.
    void SetPlaylist(const Playlist& playlist) override;

    // Play and the VTR edit.
    // Drops reset, then play at speed through the transport area; an
    // engine that refuses the speed aborts.
    void StartPlay(double speed);
    // The VTR edit follow-up of a poll and its steps.
    void PollVtrEdit();
    void RestartVtrEdit();
    void StartVtrEditPlayout();
    void EndVtrEdit(bool withVtrStop);

    // Steps of one poll (ClientCorePoll.cpp, ClientCoreTransform.cpp).
    void PollFailed();
    // The transform-progress step of the poll.
    void PollTransformProgress();
    // The meta clip and metadata jobs of a finished transform destination.
    void WriteTransformMetaClip(ClipParameter& clip) override;
    // The other steps the areas take from the worker (ChannelWorkerSteps).
    bool ScanClip(ClipParameter& clip) override;
    void ApplyInOut(int position) override;
    bool PrepareTransformClip(ClipParameter& clip, const ChannelSettings& channel,
                              const RecordSettings& record) override;
    void FitAudioChannels(ClipParameter& clip, const RecordSettings& record, std::uint32_t sourceMask) override;
    void SetupEngineChannel(bool outputSide) override;

    // The shared context, then the areas built on it.
    ChannelContext mCtx;
    // Each area is built after the areas it refers to.
    ChannelVtr mVtr{mCtx};
    ChannelPoll mPoll{mCtx};
    ChannelPublisher mPublisher{mCtx};
    ChannelRecorder mRecorder{mCtx};
    ChannelSetup mSetup{mCtx, mRecorder};
    ChannelTransport mTransport{mCtx, mPoll};
    ChannelTransformer mTransformer{mCtx, mPoll, mPublisher};
    ChannelPlayout mPlayout{mCtx, mSetup, mPoll, mRecorder};
    // The connection's address, the poll timer, whether the channel was
    // connected headless, and the take-overs of a headless connect in a row.
    QString mConnectAddress;
    QTimer mTimer{this};
    bool mHeadless = false;
    int mTakeOvers = 0;
    // Closed first thing in the destructor.
    const std::shared_ptr<ClientCoreHandle> mHandle;
};

}  // namespace bc

Q_DECLARE_METATYPE(bc::ChannelSettings)
Q_DECLARE_METATYPE(bc::CoreSettings)
Q_DECLARE_METATYPE(bc::StorageCapacitySettings)
Q_DECLARE_METATYPE(bc::FileFormatOptionsSettings)
Q_DECLARE_METATYPE(bc::ClipParameter)
Q_DECLARE_METATYPE(bc::Playlist::SelectionList)

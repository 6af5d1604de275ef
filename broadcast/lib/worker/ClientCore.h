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
// change steps (ClientCoreSettings.cpp); playlist order, current clip and
// seamless checks (ClientCorePlaylist.cpp).
//
// Blocking waits (the 250 ms after a kick-out, the sync-lock polls, the
// input-detection retries) go through one replaceable sleep so that tests
// run them at once.
#pragma once

#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/worker/ChannelContext.h"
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
    int GetStepField(int field) const;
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
    static Omek::Scrubbing MakeScrubbing(double speed, bool forward, bool skip);
    void ApplyInOut(int position = -1);
    void ApplyChannelTiming(bool output);
    int DetectInputSignalInternal();
    int GetEndPosition() const;
    int GetLoadedLength() const;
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
    // (empty when the channel plays no list in flow mode).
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
    bool ChangeIngestSettings(const IngestSettings& settings, bool& restart);
    bool ChangeStillSettings(const StillSettings& settings, bool& restart);
    bool ChangeGangSettings(const GangSettings& settings, bool& restart);
    bool ChangeZoomSettings(const ZoomSettings& settings, bool& restart);
    bool ChangeCodecConfigJpeg2000(const QemCore::CodecConfigJPEG2000& config, bool& restart, bool& reinit);
    bool ChangeOutputSettings(const ChannelSettings& output, bool& restart, bool& changed, bool force);
    bool ChangeInputSettings(const ChannelSettings& input, bool& restart, bool& changed, bool force);
    bool ChangeRecordSettings(const RecordSettings& record, bool& changed, bool force);
    bool ChangeTranscodeSettings(const RecordSettings& record, bool& changed, bool force);
    bool ApplyVtrSettings(const VtrSettings& settings, bool& changed);
    double GetDisplayAspect() const;
    // Whether two rasters of a list can feed each other: same rate, same
    // size (a "QUADSDI" raster twice the other's), field modes equal or
    // neither progressive.
    static bool IsRasterPairCompatible(const QemCore::RasterList& list, int a, int b);
    void ReadInputSettings();
    void ReadOutputSettings();
    void ReadBackSettings();
    SyncSettings ReadSyncSettings();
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
    bool IsPlaylistSeamless(const Playlist& playlist, const ClipParameter& reference, bool ignoreAudio) const;
    bool IsClipSeamless(const ClipParameter& entry, const ClipParameter& reference, bool ignoreAudio) const;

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
    // The flow item of a frame and the position in it: the playlist item in
    // list mode, else the play-out clip's item and the frame itself.
    void GetFlowPosition(int frame, OmekFlowUid& uid, double& position) const;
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
    // ---- Recording: name tokens, folder checks, record preparation,
    // start and end, proxy and metadata jobs (ClientCoreNames.cpp,
    // ClientCoreFolders.cpp, ClientCoreRecord.cpp, ClientCoreProxy.cpp)
    NamePathOptionsData MakeNameTokens(const ClipParameter& clip) const;
    bool MakeMetaClipPath(const QString& folder, const QString& name, QString& path);
    void ApplyClipChunking(int playlistIndex);
    // The name the connection manager shows for this channel's address;
    // empty when none is known. The manager installs the lookup.
    QString GetChannelName() const;
    static void SetChannelNameSource(std::function<QString(const QString& address)> source);
    bool CheckMetaclipFolder(const QString& path, QString& folder);
    void EnsureProxyFolders();
    bool UpdateClipFiles(ClipParameter& clip, bool clearMissing, int queryFlags);
    bool PrepareRecordClip(ClipParameter& clip, const ChannelSettings& channel, const RecordSettings& record,
                           bool showMessages);
    bool ActivateRecord(int startTimecode, OmekTcType tcType);
    bool TakeRecordedClipForPlayout();
    void WriteDestinationMetaClip(int index, const QString& peerId, const ClipParameter& clip,
                                  const QString& metaClipPath);
    void AddChunkMetadataJobs(int chunk);
    void CheckRecordEnd();
    bool SetupRecordProxy();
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
    // clip metadata (ClientCoreTransform*.cpp, ClientCoreJpeg2000.cpp,
    // ClientCoreMetadata.cpp, ClientCoreClipSlots.cpp)
    // The destination name and option text of one transwrap request; several
    // names become one multi-destination request.
    static void BuildTranswrappingValues(QString& name, QString& options, const QStringList& names,
                                         const QString& commonOptions);
    // "start=..,count=..,essence=.." for every playlist entry with a frame
    // replace type, on the playlist's timeline.
    std::vector<std::string> BuildFrameReplaceSegments() const;
    // The engine's JPEG 2000 encoder set up for the record format; nothing
    // for other pixel types.
    void ApplyJP2KSettings();
    bool ApplyDescriptiveMetadata(const ClipParameter::MetadataMap& map);
    void UpdateMetaData(const cms::Content& content, bool rescan);
    bool ApplyInterplayAttributes(ClipParameter& clip);
    static ExtMetadataFormat GetAmtExtMetadata(const ExtMetadataSettings& settings, const QString& typeName);
    ExtMetadataSettings GetExtMetadataSettings() const;
    // The content-system id of the channel's server peer; empty when the
    // content system does not know it.
    QString ServerPeerId() const;
    // The destination being written: in list and batch mode the one of the
    // current playlist item when it has one, else the transform clip.
    ClipParameter& CurrentTransformClip();
    // The job lists of a transform: the items of a playlist's region, or one
    // clip.
    void BuildPlaylistTransformJobs(std::vector<ClipParameter>& jobs, const Playlist& playlist,
                                    const ClipParameter& targetTemplate);
    void BuildClipTransformJob(std::vector<ClipParameter>& jobs, ClipParameter& source, int index);
    bool PrepareTranscodeJob(ClipParameter& source);
    bool SetupTransform(bool start);
    bool ActivateTranscode(int index);
    bool ActivateTransWrapping();
    bool ActivateFrameReplace();
    void FinishTransform();
    bool TransWrapPossibleForList(const Playlist& list, const ClipParameter& destination, bool ignoreAudio) const;
    bool TransWrapPossibleForClip(const ClipParameter& source, const ClipParameter& destination,
                                  bool ignoreAudio) const;
    bool FrameReplacePossible(const Playlist& list, const ClipParameter& destination) const;
    int GetEngineDropCounter() const;
    // Ends a running transwrap: the engine job stopped, the flags cleared,
    // its drops kept in the drop offset, audio scrubbing as configured.
    void StopTransWrapping();
    // A transwrap or frame replace job runs and is polled.
    bool IsTransformPolling() const;
    int GetTranscodePass() const;

public slots:
    void OnConnect(const QString& address, bool kickOut = false, bool headless = false,
                   const QDomElement& project = QDomElement());
    void OnDisconnect();
    void OnNotifyIdle();
    void OnChangeMode(uint mode, bool initialSetup = false, bool reloadClip = false);
    void OnChangeCoreSettings(const bc::CoreSettings& settings, bool initialSetup = false);
    void OnChangeInputSettings(const bc::ChannelSettings& input, bool restartEngine = false);
    void OnChangeOutputSettings(const bc::ChannelSettings& output, bool restartEngine = false);
    void OnAutoDetectRaster();
    void OnChangeVtrSettings(const bc::VtrSettings& settings, bool restartEngine = false);
    // Sends the engine the sync values that differ from its own.
    void OnChangeSyncSettings(const bc::SyncSettings& settings, bool restartEngine = false);
    void OnChangeVDCPSettings(const bc::VDCPSettings& settings, bool restartEngine = false);
    void OnChangeProxySettings(const bc::ProxySettings& settings, bool restartEngine = false);
    void OnChangeIngestSettings(const bc::IngestSettings& settings, bool restartEngine = false);
    void OnChangePlayoutSettings(const bc::PlayoutSettings& settings, bool restartEngine = false);
    void OnChangeTransformSettings(const bc::TransformSettings& settings, bool restartEngine = false);
    void OnChangeInOutSettings(const bc::InOutSettings& settings, bool restartEngine = false);
    void OnChangeStillSettings(const bc::StillSettings& settings, bool restartEngine = false);
    void OnChangeGangSettings(const bc::GangSettings& settings, bool restartEngine = false);
    void OnChangeZoomSettings(const bc::ZoomSettings& settings);
    void OnChangeExtMetadataSettings(const bc::ExtMetadataSettings& settings);
    void OnChangeNamePathOptionsSettings(const bc::NamePathOptionsSettings& settings);
    void OnChangeCodecConfigMPEG2(const QemCore::CodecConfigMPEG2& config);
    void OnChangeCodecConfigJPEG2000(const QemCore::CodecConfigJPEG2000& config);
    void OnChangeCodecConfigH264(const QemCore::CodecConfigH264& config);
    void OnChangeCodecConfigMOV(const QemCore::CodecConfigMOV& config);
    void OnChangeCodecConfigAS11(const QemCore::CodecConfigAS11& config);
    // The channel name and group information in the engine's channel status.
    void OnSetChannelName(const QString& name);
    void OnSetGroupInfo(const QemCore::ChannelStateGroupInfo& info);
    void OnChangeStorageCapacitySettings(const bc::StorageCapacitySettings& settings);
    void OnChangeFileFormatOptionsSettings(const bc::FileFormatOptionsSettings& settings);
    void OnResetDrops();
    void OnSetSelectedPlaylistClip(int index, bool selected);
    void OnSetSelectedPlaylistClips(const bc::Playlist::SelectionList& selection);
    void OnSelectAllPlaylistClips();
    void OnClearPlaylistSelection();
    void OnSetThumbnailWidth(int width);
    void OnResetPlaylistClipsSpeed();
    void OnSetPlaylist(const bc::Playlist& playlist);
    void OnSetPlayoutClip(const bc::ClipParameter& clip);
    void OnCloseClip();
    void OnPause();
    void OnSetShuttle(bool shuttle);
    void OnEnterScrubbing();
    void OnSetFrameReplaceMode(bool on);
    void OnVtrPlay();
    void OnVtrRecord();
    void OnVtrStill();
    void OnVtrBackward();
    void OnVtrForward();
    void OnVtrStep(double step);
    void OnVtrJog(double speed);
    void OnVtrShuttle(double speed);
    void OnVtrGoto(int frame);
    void OnVtrMoveto(int frame);
    void OnVtrEject();
    void OnVtrStandbyOn(bool on);
    void OnVtrInOutPoint(int in, int out);
    void OnSetSelectedPlaylistClipsOffline();
    void OnAdjustPlaylistClipsTc(int inDelta, int outDelta, bool selectedOnly);
    void OnSetProtocol(int protocol, const QString& text = QString());
    void OnSetUserInfo(const QString& user, const QString& address);
    // Transform, clip slots and clip metadata
    void OnOpenClip(const bc::ClipParameter& clip);
    void OnCreateClip(const bc::ClipParameter& clip, const bc::RecordSettings& settings, int index = -1,
                      OmekTcType tcType = OmekTcType(6));
    void OnSetRecordClip(const bc::ClipParameter& clip);
    void OnSetTranscodeClip(const bc::ClipParameter& clip);
    void OnSetInOutPoint(int in, int out, bool internalTc = false);
    void OnSetTcOffset(int tcOffset);
    void OnSetFlowMode(bool enable);
    void OnChangeS3DMode(bc::OmekConnection::S3DMode mode);
    void OnChangeTilePosition(bc::OmekConnection::eTilePosition position);
    void OnOpenTranscode(const bc::ClipParameter& clip, const bc::RecordSettings& settings);
    void OnStartTranscode();
    void OnChangeDescriptiveMetadata(const bc::ClipParameter::MetadataMap& map);
    void OnContentUpdated(const cms::Content& content);
    void OnChangeMOSSettings(const bc::MOSSettings& settings);
    // The content system's answer to the browse request of OnOpenClip, as
    // the channel client relays it.
    void Slot_OnBrowsedTo(const cms::Content& content, const QString& peer, const QString& path, bool error);

    // Playlist workflows
    void OnUpdateSelectedPlaylistClips();
    void OnLinkPlaylistItems(int first, int second);
    void OnUnlinkPlaylistItems(int index);
    void OnLoadPlaylistItemIntoPlayer(int index);
    void OnSetCurrentPlaylistClip(int index, int offset = 0);
    void OnSortPlaylist(bc::Playlist::ValueType key, bool ascending = true);
    void OnDeleteSelectedPlaylistClips();
    void OnDeleteAllPlaylistClips();
    void OnInsertClipToPlaylist(const bc::ClipParameter& clip, int index);
    void OnInsertClipsToPlaylist(const QStringList& paths, int index);
    void OnInsertClipsToPlaylistPos(const QStringList& paths, int position);
    void OnUpdatePlaylistClip(int index, const bc::ClipParameter& clip);
    void OnExportSelectedPlaylistClipsToSingleMetaClip(const QString& folder);
    void OnExportSelectedPlaylistClipsToMultipleMetaClips(const QString& folder);
    void OnAutoEdit();
    void OnVtrAutoEdit();

    // Recording
    void OnCheckPath(const QString& path);
    void OnStartRecord();
    void OnAbortRecord();

protected:
    // Runs a queued slot call, then publishes the snapshot.
    bool event(QEvent* event) override;

private slots:
    void OnTimer();
    // Connected first to the worker's notices: the snapshot a receiver
    // reads is at least as new as the notice.
    void SlotPublishBeforeNotice();
    // The content system's proxy job configuration, as the channel client
    // relays it (the client wires it: see the friendship below).
    void Slot_OnConfig(const cms::ConfigJobProxy& config);
    void SlotResetScrubbingFollowUp();
    void SlotResetDropGate();

signals:
    void SigReconnect(QString address, bool kickOut, bool headless, QDomElement project);
    void SigConnected(QString address, bool engineReady, QDomElement project);
    void SigDisconnected(QString url);
    void SigLostServerConnection(QString url);
    void SigModeChanged();
    void SigZombie(QDomElement project);
    void SigCoreSettingsChangedDone();
    void SigInputSettingsChanged(bc::ChannelSettings settings);
    void SigOutputSettingsChanged(bc::ChannelSettings settings);
    void SigAspectRatio(double aspect);
    void SigLostPreset();
    void SigClipChanged();
    void SigPlaylistChanged();
    void SigState();
    void SigFramesDropped(int count);
    void SigAncDropped(int count);
    void SigResetDrops();
    void SigPosition(int position);
    void SigTimecode(int timecode, int flags);
    void SigDiskCapacity(long long used, long long free);
    void SigVdcpInfo(QString info);
    void SigSyncLocked();
    void SigRasterDetected(int raster);
    void SigAudioPeaks(QVector<double> levels);
    void SigMOSSettingsChanged(bc::MOSSettings settings);
    void SigVtrStatus();
    void SigVtrTapeRemoved();
    void SigVtrTapeInserted();
    void SigVtrPosition(int position, int flags);
    void SigVtrCommandDone();
    void SigVtrStepDone();
    void SigMessage(QemCore::MessageDialogHelper message);
    void SigIdle();
    void SigBusy();
    // Playlist workflows
    void SigPlaylistItemsFailed(QStringList failed);
    void SigExportToMetaClipsFailed(QStringList failed);
    void SigInsertTape(QString reel);
    void SigRecordFinished();
    void SigDropsDuringRecordOccured(QVector<int> drops);

    // Transform, clip slots and clip metadata
    void SigPlayoutClipChanged();
    void SigRecordClipChanged();
    void SigTranscodeClipChanged();
    void SigTranscodeFinished(QString text);

    // Recording
    void SigRecordFinished(bc::ClipParameter clip);
    void SigDropsDuringRecordOccured(bc::ClipParameter clip);

private:
    // The channel client connects its relay of the content system's
    // configuration notices to the private Slot_OnConfig.
    friend class ClientInterface;
    // The engine's logs copied into the local file on the worker's thread.
    bool GatherLogsHere(const QString& fileName);
    // After a playlist edit: the list loaded again in playout list mode,
    // else the current item checked against the playout clip.
    void PlaylistFollowUp();
    // The engine's check of a clip made from a file path.
    bool CheckPathClip(ClipParameter& clip);
    // Inserts the clips found for paths from index on, keeping the current
    // index number, and reports the paths that failed; false when none was
    // usable.
    bool InsertPathClips(const QList<ClipParameter>& clips, const QStringList& failed, int index);
    // The folder exists on the server (created when missing) and takes
    // files; a message tells why not.
    bool PrepareMetaClipFolder(const QString& folder);
    // A meta clip file path in the folder for a name, not yet taken.
    QString MetaClipExportPath(const QString& folder, const QString& name);
    // Connected, in playout, a folder named and ready, items selected; the
    // missing folder name is reported.
    bool MetaClipExportReady(const QString& folder, const QList<std::int32_t>& selection);
    // A playlist item as the plain file range a meta clip plays.
    ClipParameter MetaClipEntry(const ClipParameter& item) const;

    // Recording
    // The clip a folder or meta clip check names its format and Avid access
    // by: the record clip, the current transform clip or the playout clip.
    ClipParameter FolderReferenceClip() const;
    static std::string AvidOptionsOf(const ClipParameter& clip);
    // The play-after-write coupling of the channel (none yet: false, -1).
    bool IsPlayAfterWriteMaster() const;
    bool IsPlayAfterWriteFormatAllowed(const RecordSettings& record) const;
    int GetPlayAfterWriteStartDelay(const RecordSettings& record) const;
    void StartPlayAfterWriteSlave();
    void StopPlayAfterWriteSlave();
    void AddMetadataJob(const QString& path, const ClipParameter& clip, const QString& peerId);
    // The channel's external metadata of an Avid clip's format copied into
    // its descriptive metadata; false when the channel has none for it.
    bool CopyExtMetadataToClip(ClipParameter& clip) const;
    // The proxy clip of the record clip for the proxy file names, and the
    // effects of the proxy slot.
    ClipParameter BuildProxyClip(const QStringList& names) const;
    SyncEffectList BuildProxyEffects() const;

    bool HasMode(Mode_t bit) const { return mCtx.HasMode(bit); }
    void ResetConnectionState();
    void CopySettingsToOmek();
    void PrepareOmekModes();
    void Message(int type, const QString& caption, const QString& text);
    void PlaylistError(const QString& text);
    // The text of the engine's last error; what, with that text when it
    // differs from the one before the refused commands.
    QString EngineErrorText() const;
    QString EngineRefusal(const QString& what, const QString& errorBefore) const;
    // Logs that an operation of a later stage of the worker is not there.
    void NotAvailable(const char* operation) const;
    // The record or transcode settings change: live is the copy it replaces.
    bool ChangeOutputRecord(RecordSettings& live, const RecordSettings& record, bool& changed, bool force,
                            bool transcode);
    // The end of an input or output settings slot: restart, state, reopen.
    void FinishChannelChange(bool restart, bool changed);
    // Audio scrubbing from the playout settings, then the output, input,
    // clip, state and lock signals in this order.
    void EmitSettingsAndState();
    // A raster of the list twice the size of id with its rate, scan and
    // pixel aspect; id itself when there is none.
    int FindDoubleSizeRaster(int id) const;
    // The mode word steps of a mode change (ClientCoreChanges.cpp): the new
    // word resolved and corrected, compared with the old one (and the rules
    // that follow from the comparison applied to it), the output side of a
    // new direction, the slave's raster and VDCP state of a new remote role,
    // the engine channel set up again for the new word, and the play-out
    // flags (loop, field step, ranges) of a connected channel.
    struct ModeChange {
        Mode_t old = 0;
        bool direction = false;   // play-out, ingest or transcode changed
        bool list = false;        // play-out entered or left list mode (or first set-up)
        bool remoteRole = false;  // master or slave changed
        bool editMode = false;    // manual, auto edit, insert or assemble changed
        bool connected = false;
        bool restartChannel = false;
        bool reload = false;
    };
    void ResolveModeWord(Mode_t mode, Mode_t old);
    void CorrectModeWord(Mode_t old);
    ModeChange CompareModeWords(Mode_t old, bool initialSetup, bool reloadClip);
    void ApplyDirectionChange(const ModeChange& change);
    void ApplyRemoteRoleChange(const ModeChange& change);
    void RestartChannelForMode(ModeChange& change);
    void ApplyPlayoutModeFlags(const ModeChange& change);
    void SendAztOptions();
    // The end of a single-record settings slot: restart, then (when the
    // record changed and the slot does so) the channel state, then reopen.
    void FinishRecordSlot(bool restart, bool changed, bool applyState);
    void LostPresetUnlessApplying(bool changed);
    // Whether raster, I/O mode word, colour code and precision are the same,
    // and the I/O mode triple of a settings record sent for a jack.
    static bool IsSameIoMode(const ChannelSettings& next, const ChannelSettings& live);
    bool SendIoMode(int jack, const ChannelSettings& settings);
    // Steps of one poll (ClientCorePoll.cpp).
    void PollDrops(const OmekTlParameters& tl);
    void PollFailed();
    void NotAvailableOnce(bool& logged, const char* operation);
    int ClipDuration(const ClipParameter& clip) const;
    int PlayoutLength() const;
    const ChannelSettings& SideSettings(Mode_t mode, bool& found) const;

    // The shared context, then the areas built on it.
    ChannelContext mCtx;
    ChannelSetup mSetup{mCtx};
    ChannelTransport mTransport{mCtx};
    ChannelVtr mVtr{mCtx};
    ChannelPoll mPoll{mCtx};
    ChannelPublisher mPublisher{mCtx};
    ChannelRecorder mRecorder{mCtx};
    ChannelTransformer mTransformer{mCtx};
    // The connection's address, the poll timer and the scrub follow-up
    // timer, whether the channel was connected headless, and the take-overs
    // of a headless connect in a row.
    QString mConnectAddress;
    QTimer mTimer{this};
    QTimer mScrubTimer{this};
    bool mHeadless = false;
    std::atomic<bool> mEngineStateQueued{false};
    int mTakeOvers = 0;
    // Why the engine did not take the list loaded last (under the lock).
    QString mPlaylistRefusal;
    // Asks the content system for the proxy job configuration of the
    // server's peer and follows its content updates.
    void QueryContentSystem();
    // Recording

    // Transform, clip slots and clip metadata
    // The transform-progress step of the poll.
    void PollTransformProgress();
    // The job's input name and options, and the destination options.
    void TransformInput(const ClipParameter& clip, bool rangeApplied, std::string& name, std::string& options) const;
    QString TransformDestinationOptions(bool withoutMetadata) const;
    QStringList TransformDestinationNames() const;
    int TransformStart() const;
    RecordSettings CompletedTransformSettings() const;
    bool PrepareListTransformJob(ClipParameter& listClip);
    void ApplyTransformListClip(const ClipParameter& listClip);
    void MuteTransformAudio(bool list);
    void WriteTransformMetaClip(ClipParameter& clip);
    void StartTransformPolling(int position);
    // The running transwrap job's tag and the engine drop count at its start.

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

signals:
    void SigAudioDropped(long long count);
    void SigMultiDestDropped(std::map<std::string, long long> drops);

private:
    // ---- Playout activation, transport slots, positioning and timecode
    // tracking (ClientCorePlayout.cpp, ClientCorePlay.cpp,
    // ClientCorePosition.cpp)
public slots:
    void OnStop(bool abort = false, bool gotoStopField = true);
    void OnAbortPressed();
    void OnStartPlay();
    void OnStartPlayBackwards();
    void OnPlayEnded();
    void OnSetSpeed(double speed);
    void OnVtrStop();
    void OnGoto(int position);
    void OnGotoTc(int timecode);
    void OnGotoBegin();
    void OnGotoEnd();
    void OnGotoIn();
    void OnGotoOut();
    void OnFrameForward(int frames);
    void OnFrameForward();
    void OnFrameBackward(int frames);
    void OnFrameBackward();
    void OnFieldForward();
    void OnFieldBackward();
    void OnLeaveScrubbing(int position);

signals:
    void SigGotoDone(int position);
    void SigSetSpeedDone(double speed);

public:
    // Loads the playout clip (or the playlist) into the engine; true when it
    // is open there.
    bool ActivatePlayout();
    bool ActivatePlaylist(bool showMessages);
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
    // The goto core on an engine frame, and a channel position converted
    // to one (SigGotoDone with the position given).
    void GotoFrame(int frame, int field);
    void GotoPosition(int position, int field);
    // Moves the position before play starts at a range end (out exclusive);
    // false when play cannot start.
    bool AdjustStartPosition(int position, int in, int out, double speed);
    // Poll steps: the channel timecode, the position outside and in flow
    // mode.
    void UpdateTimecode();
    void TrackClipPosition();
    void TrackFlowPosition();

private:
    void StartPlay(double speed);
    bool PrepareStartPosition(double speed);
    // Re-polls while the engine reports itself stalled (at most 100 x 10 ms).
    void WaitWhileStalled();
    // The VTR edit follow-up of a poll and its steps.
    void PollVtrEdit();
    void RestartVtrEdit();
    void StartVtrEditPlayout();
    void EndVtrEdit(bool withVtrStop);
    bool IsPlayAfterWriteSlave() const;
    bool AlphaOnlyAllowed() const;
};

}  // namespace bc

Q_DECLARE_METATYPE(bc::ChannelSettings)
Q_DECLARE_METATYPE(bc::CoreSettings)
Q_DECLARE_METATYPE(bc::StorageCapacitySettings)
Q_DECLARE_METATYPE(bc::FileFormatOptionsSettings)
Q_DECLARE_METATYPE(bc::ClipParameter)
Q_DECLARE_METATYPE(bc::Playlist::SelectionList)

// bc::OmekConnection: the engine command layer of one channel. It owns the
// channel's engine client (OmekClient), keeps copies of the channel settings
// the engine commands need, and turns each channel operation into one or a
// few engine text commands: effects, options, queries, slot and flow
// commands and raw VTR command blocks.
//
// Every operation is synchronous: it returns when the engine has answered.
// Every operation that talks to the engine first tests the connection guard
// (an engine client exists and its transport is valid) and, when it fails,
// returns its failure value (false, -1 for integer getters, 0 for sizes)
// without sending or logging. Nothing here throws.
//
// The object is used from the channel worker's thread only and has no lock
// of its own; each engine request holds the engine client's request lock for
// its own exchange, so a sequence of commands is not atomic against other
// users of the same engine client. The channel worker gives the mode flags,
// settings copies, frame rate, drop-frame flag, selected slot and timeline
// start as one EngineSetup value (ApplySetup) and then calls into this
// object; what the engine told and the state between commands it reads
// through the accessors.
//
// The operations are spread over sources of their own: construction, the
// primitives, run control, set-up, connect and disconnect
// (OmekConnection.cpp); the thin command wrappers (OmekConnectionWrappers.cpp);
// channel I/O and sync (OmekConnectionIo.cpp); the settings push
// (OmekConnectionSettings.cpp); slot and flow primitives
// (OmekConnectionSlots.cpp); clip option builders
// (OmekConnectionBuilders.cpp); slot filling with the audio step
// (OmekConnectionFill.cpp); transport, status queries and the clip query
// (OmekConnectionTransport.cpp); range, options, re-initialisation and
// take-over (OmekConnectionControl.cpp).
#pragma once

#include "broadcast/lib/engine/EngineIdentity.h"
#include "broadcast/lib/engine/EngineSetup.h"
#include "broadcast/lib/values/Playlist.h"
#include "broadcast/lib/values/ProxySettings.h"
#include "broadcast/lib/values/StorageNamingSettings.h"
#include "models/CodecConfigAS11.h"
#include "models/CodecConfigH264.h"
#include "models/CodecConfigJPEG2000.h"
#include "models/CodecConfigMOV.h"
#include "models/CodecConfigMPEG2.h"
#include "omek/io/OmekLogMsgFiFo.h"
#include "omek/io/OmekType.h"
#include "omek/io/Raster.h"
#include "qemcore/ChannelState.h"
#include "qemcore/Message.h"
#include "qemcore/OmekOption.h"
#include "qemcore/OmekTcType.h"
#include "qemcore/vastrelon/NetAddress.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OmekClient;
class OmekFileFormat;
class OmekTlParameters;
struct OmekTlRequest;

namespace Omek {
using Huge = std::int64_t;

// Random-access hints of the player (UpdateRandomAccessOptions).
struct Scrubbing {
    bool isForward = true;
    double absSpeed = 1.0;
    bool isFrameAccurate = true;
    bool isContinuousPlay = true;
    bool audioMayBeSkipped = false;
    bool ancMayBeSkipped = false;
    bool settingsAreValid = false;
};
}  // namespace Omek

namespace bc {

class ChannelSettings;
class ClipParameter;

// Effects sent after the first clip of a proxy fill: (name, options).
using SyncEffectList = std::vector<QPair<QString, QString>>;

class OmekConnection : public QObject {
    Q_OBJECT

public:
    enum S3DMode { S3DOff = 0, S3DLeft = 1, S3DRight = 2 };
    enum eTilePosition { TileOff = 0, TileTopLeft = 1, TileTopRight = 2, TileBottomLeft = 3, TileBottomRight = 4 };

    // Owns client. Without a client (the first form), Connect makes one.
    // The first form keeps code that names no client free of the client's
    // definition.
    explicit OmekConnection(std::nullptr_t = nullptr);
    explicit OmekConnection(std::unique_ptr<OmekClient> client);
    ~OmekConnection() override;
    OmekConnection(const OmekConnection&) = delete;
    OmekConnection& operator=(const OmekConnection&) = delete;

    OmekClient* GetOmekClient() const { return mpOmekClient.get(); }
    // The connection guard: a client with a valid transport.
    bool IsConnected() const;
    // Runs call(client) on the engine client while the connection is up and
    // answers its result; false, with nothing sent, while it is not. The
    // engine's plain operations are called through it (the caller includes
    // the client's definition).
    template <class Call>
    bool WithClient(Call&& call)
    {
        return IsConnected() && call(*mpOmekClient);
    }
    // "tcp:", "udp:" or "sdp:" + host [+ ":" + port]; port 0 (low 16 bits)
    // becomes 4711; any other form gives an empty host and port 0.
    void SetServerAddress(const QString& address);
    const vastrelon::NetAddress& GetServerAddress() const { return mServerAddress; }
    std::string GetPeerDescription() const;

    // Where Connect reads the user name it identifies with (the system's
    // by default; replaced by tests). It may throw.
    void SetUserNameSource(std::function<std::string()> source) { mUserNameSource = std::move(source); }
    // Where the peak-meter mixer entries go besides the engine: the audio
    // mixer of the channel's preview decoder, which the channel worker
    // wires here (this library cannot reach the viewer's decoder itself).
    void SetPeakMeterMixerSink(std::function<void(const std::vector<std::string>&)> sink)
    {
        mPeakMeterMixerSink = std::move(sink);
    }

    // ---- Connect and disconnect
    bool Connect(const QString& address);
    bool Disconnect();
    // Any thread: closes the engine connection for good
    // (OmekClient::EndConnection), so that the request in flight returns at
    // once and every later one fails unsent; no Connect makes a new one. For
    // a connection whose owner is going away and must not wait for the
    // engine.
    void EndConnection();
    // Any thread: EndConnection was called.
    bool IsEnded() const { return mEnded; }
    // Waits ms milliseconds, or until EndConnection is called (on any
    // thread); false when the connection is ended.
    bool WaitUnlessEnded(int ms);
    // What the last Connect identified with (empty before the first); kept
    // after the disconnect.
    const EngineIdentity& GetIdentity() const { return mIdentity; }

    // ---- Primitives
    bool Effect(const QString& name, const QString& options);
    bool AsyncEffect(const QString& name, const QString& options);
    bool SendOption(const QString& name, int value);
    bool SendAudioScrub();

    // ---- Range, options, re-initialisation and take-over
    // Stores the range with rate and drop-frame flag and sends it to the
    // engine (VTR emulation, slave in and out points or timeline range, by
    // the channel's configuration); false when not connected.
    bool SetInOut(std::int64_t first, std::int64_t last, double frameRate, bool dropFrame);
    // The clip's video in point (a negative one counts as 0) and out point
    // (its length when unset, 0 when that is not positive) at the rate and
    // drop-frame flag of the settings.
    bool SetClipInOut(const ClipParameter& clip, const ChannelSettings& settings);
    // The option name + "=1" or "=0".
    bool SetOption(const QString& name, bool on);
    // The engine set up again: stopped, range reset, options (and with them
    // the flow mode), the current slot parked on the idle thread, VTR
    // emulation and start effects; true when every step succeeded.
    bool Reinit();
    // Asks the engine state every 100 ms (at most 600 times) while its
    // input detection runs (2 or 5); true when it ends running (3 or 4).
    bool WaitForInputDetection();
    // "#COMMAND=server kickout=%d": removes the client connection of that
    // number, -1 all others; false without a connected client.
    bool KickOut(int connection);
    // The engine client's text of its last failed reply, read under the
    // client's request lock; empty without a connected client.
    std::string GetLastReply() const;
    // The effect "vtrtimecodedelay" with "delay=%1" (frames), not waited for.
    bool SetVtrTimecodeDelay(int delay);
    // Every wait of this layer (milliseconds); a thread sleep by default.
    void SetSleepFunction(std::function<void(int)> sleep) { mSleep = std::move(sleep); }

    // ---- Run control and set-up
    bool Start();
    bool Stop();
    bool Restart(int lastPosition = -1);
    bool DummyThread(int slot, bool showBlack = true);
    bool SetupEngine();
    bool WaitForEngineRunning();
    bool IsEngineFinished();
    void CheckDriverVersion();
    bool SendChannelStateClientValues(const std::string& text);

    // ---- JPEG 2000 effects
    bool GetJp2kStatus(int& status);
    bool SetJp2kPrecincts(bool usePrecincts, const unsigned* precincts, unsigned count);
    bool SetJp2kQsteps(unsigned component, const double* qsteps, unsigned count);

    // ---- RS-422 VTR effects
    bool RS422Goto(const char* timecode);
    bool RS422Moveto(const char* timecode);
    // Buffers of at least 12 bytes.
    bool RS422GetTimecode(char* timecode, char* userData);
    bool RS422GetStatus(unsigned* status, int count, char* timecode, char* userData);
    bool RS422Inpoint(const char* timecode);
    bool RS422Outpoint(const char* timecode);
    bool RS422SetPreroll(const char* preroll);
    int RS422GetId();
    bool SetSlaveId(int preset);
    bool GetSlaveRecPreset(int& preset);

    // ---- Raw VTR commands and slave control
    bool VtrRawCommand(unsigned short command, int count = 0, const unsigned char* data = nullptr);
    bool SlaveStop();
    bool SlavePlay(bool useRange, double speed, bool loop);
    bool SlaveRecord();
    bool SlaveGoto(int frame);
    bool SlaveFieldStep(int fields);
    bool SlaveSetInPoint(const unsigned char* timecode);
    bool SlaveSetOutPoint(const unsigned char* timecode);
    bool SlaveSpeed(double speed, bool loop);

    // ---- Path and file checks
    bool CheckExists(const QString& path, bool isFolder, const QString& fileFormat,
                     const std::string& options = std::string(), bool* writable = nullptr);
    bool CreateFolder(const QString& path, const QString& fileFormat, const std::string& options = std::string());
    bool CheckVolumeSize(Omek::Huge& used, Omek::Huge& free, const QString& path, const QString& fileFormat,
                         const std::string& options = std::string());
    bool CheckFileSize(Omek::Huge& size, const QString& path, const QString& fileFormat,
                       const std::string& options = std::string());
    bool ScanClip(const QString& name, const QString& options, const QString& fileFormat, std::string& reply);
    bool CountFilesWithPrefix(const QString& pattern, const QString& fileFormat, int& count,
                              const std::string& options = std::string());

    // ---- Transwrap, timeline, meta clip and logs
    bool StartTransWrapping(int& tag, const QString& input, const QString& inputOptions, const QString& output,
                            const QString& outputOptions, int fps, long long bps);
    bool StartTransWrapping(int& tag, const std::vector<std::string>& inputs,
                            const std::vector<std::string>& inputOptions, const QString& output,
                            const QString& outputOptions, int fps, long long bps);
    bool GetTransWrappingStatus(long long& frame, long long& bytes, bool& running, int& tag,
                                std::vector<std::int64_t>& drops, std::vector<double>& fullness);
    bool GetTlParameters(const OmekTlRequest& request, OmekTlParameters& status);
    bool SetLastPrimaryVideoClipCount(double count);
    bool WriteMetaClipFile(const QString& name, int slot);
    bool GatherLogs(const QString& fileName);

    // ---- Read-only queries and counters
    bool GetCurrentDropList(std::list<Omek::OmekLogMsgFiFo>& list);
    bool GetFileFormatAtIndex(int index, OmekFileFormat** format);
    bool GetRecordInfo(long long& a, int& b, int& c, long long& d, int& e, long long& f, int& g);
    int GetRecordedFrames();
    bool GetPresentTimecode(int& timecode, int& userData, bool& valid, const char* type);
    bool GetAudioPeakLevels(double* levels, int& count, int capacity);
    int GetFrameDiskSize(const QString& type, int width, int height, const QString& options);
    bool GetVideoSyncLocked();
    bool ClearDropCounter();
    bool IsCompressedPixelType(int pixelType);

    // ---- Channel I/O and sync
    bool SetRaster(int jack, int raster);
    int GetRaster(int jack);
    bool GetDetectedInputRaster(int& raster);
    bool SetIoMode(int jack, int colorspace, int sampling, int precision);
    bool GetIoMode(int jack, int& colorspace, int& sampling, int& precision);
    bool SetMainoutput(int output);
    int GetMainoutput(int jack);
    bool SetIoSpeed(int speed);
    int GetIoSpeed(int jack);
    bool SetSyncout(int genlock);
    int GetSyncout(int jack);
    bool SetSyncoutDelay(int jack, int hdelay, int vdelay);
    bool GetSyncoutDelay(int jack, int& hdelay, int& vdelay);
    bool SetVideoSync(int jack, int mode);
    int GetVideoSync(int jack);
    bool SetVideoSyncDelay(int jack, int hdelay, int vdelay);
    bool GetVideoSyncDelay(int jack, int& hdelay, int& vdelay);
    bool SetAudioInput(int jack, int input);
    int GetAudioInput(int jack);
    bool GetAudioPresent(int& aes, int& aiv);
    bool EEMode(bool on);
    bool SetDropGate(bool on);
    bool UpdateRandomAccessOptions(const Omek::Scrubbing& hints);
    bool SetEyeMode(S3DMode mode);
    void SetTilePosition(eTilePosition position) { mTilePosition = position; }

    // ---- Engine settings push
    void SendBufferSizes();
    bool SendEngineOptions();
    bool SendStartEffects();
    bool SendVtrEmulationSettings();
    void SetVtrRange(long long minFrame, long long maxFrame, double frameRate, bool dropFrame);
    void SetStillDisplay(bool enable, bool send);

    // ---- Slots
    bool Slot(int slot, unsigned autoOpenFlags = 0);
    bool Activate(int slot, int vtrtc = -1, OmekTcType tcSource = OmekTcType(6));
    bool CloseSlot(int slot);
    bool Loop(bool loop = true);

    bool SetProxySlot(int slot);
    bool LoadClipList(const std::vector<ClipParameter>& clips, double frameRate, double audioFrequency, int slot,
                      int autoOpenFlags);

    // ---- Flow items
    bool GotoFlow(OmekFlowUid uid, double frame, int field = 0);
    bool FlowErase(ClipParameter& clip);
    bool FlowInsert(ClipParameter& clip, OmekFlowUid next = OmekFlowUid(-1));
    bool FlowInsertBlack(ClipParameter& clip, OmekFlowUid next = OmekFlowUid(-1));
    bool FlowReplace(ClipParameter& clip, OmekFlowUid uid);
    bool FlowDelete(OmekFlowUid uid, Omek::EssenceType essence);
    bool FlowDelete(ClipParameter& clip);
    bool FlowInOut(OmekFlowUid uid, Omek::Huge in, Omek::Huge out);
    bool FlowGlobalInOut(OmekFlowUid uidIn, double in, OmekFlowUid uidOut, double out);
    bool FlowSpeed(OmekFlowUid uid, double speed);
    bool FlowUpdateModifyClip(ClipParameter& oldClip, ClipParameter& newClip, const ChannelSettings& settings);
    bool AddVdcpClip(const char* name);
    bool RemoveVdcpClip(const char* name);

    // ---- Flow playlists and dynamic updates
    enum FlowCmd {
        FlowCmdNone = 1,
        FlowCmdInsert = 2,
        FlowCmdDelete = 4,
        FlowCmdReplace = 8,
        FlowCmdModify = 16,
        FlowCmdRemoveBlack = 32
    };
    struct FlowCommand {
        int kind;
        ClipParameter* oldClip;  // in the running flow playlist, or null
        ClipParameter* newClip;  // in the new playlist, or null
    };
    using FlowCommandQueue = QList<FlowCommand>;
    // Flow uid -> the kinds that must not be applied to that clip.
    using ForbiddenClips = QHash<long long, uint>;

    bool FlowUpdate(Playlist& playlist, const ChannelSettings& settings, OmekFlowUid current, double position,
                    bool prepareOnly = false);
    bool FlowUpdateGetForbiddenClips(OmekFlowUid current, double position, ForbiddenClips& table);
    bool FlowUpdateCleanup(Playlist& playlist, ForbiddenClips table);
    bool FlowUpdatePrepare(Playlist& playlist, FlowCommandQueue& queue, ForbiddenClips table);
    bool FlowUpdateExecute(Playlist& playlist, FlowCommandQueue& queue, const ChannelSettings& settings);
    bool FlowUpdateDeleteClip(ClipParameter& clip);
    bool FlowUpdateInsertClip(ClipParameter& clip, ClipParameter* before, const ChannelSettings& settings);
    bool FlowUpdateReplaceClip(ClipParameter& oldClip, ClipParameter& newClip, const ChannelSettings& settings);
    bool FlowUpdateDeleteSelected(Playlist& playlist, OmekFlowUid current);
    bool FlowAdd(ClipParameter& clip, const ChannelSettings& settings);

private:
    // The engine steps of a flow update and how to take them back
    // (OmekConnectionFlow.cpp).
    class FlowJournal;
    bool ExecuteQueue(Playlist& playlist, FlowCommandQueue& queue, const ChannelSettings& settings,
                      FlowJournal* journal);
    bool InsertFlowClip(ClipParameter& clip, ClipParameter* before, const ChannelSettings& settings,
                        FlowJournal* journal);
    bool DeleteFlowClip(ClipParameter& clip, FlowJournal* journal);
    bool ReplaceFlowClip(ClipParameter& oldClip, ClipParameter& newClip, const ChannelSettings& settings,
                         FlowJournal* journal);
    // Takes back the steps of a refused edit, the last first; true when the
    // engine took back every one (the running playlist then holds the uids
    // its clips have now).
    bool UndoJournal(FlowJournal& journal, const ChannelSettings& settings);
    // What the engine holds by the journal, as the update's playlist.
    Playlist HeldPlaylist(const FlowJournal& journal, const Playlist& update) const;

public:

    // ---- Slot filling
    bool FillSlot(int slot, const std::vector<ClipParameter>& clips, const ChannelSettings& settings,
                  bool effectList = false, const SyncEffectList& effects = SyncEffectList());
    bool SendSyncEffectList(const SyncEffectList& effects);
    bool LoadClipListVideo(const std::vector<ClipParameter>& clips, double frameRate, bool record, bool effectList,
                           const SyncEffectList& effects, int dropFrame);
    bool LoadClipDestination(int destination, ClipParameter& clip, bool record, bool effectList,
                             const SyncEffectList& effects, bool append);
    bool LoadTranscodeTarget(int destination, const std::vector<ClipParameter>& clips, const ClipParameter& target,
                             bool record, bool effectList, int dropFrame, bool& first);
    void SendMarkerRanges(const std::vector<ClipParameter>& clips);
    bool WriteMetaClipFile(const std::vector<ClipParameter>& clips, const QString& fileName, int slot,
                           int autoOpenFlags);
    bool LoadClipListAudio(const std::vector<ClipParameter>& clips, double sampleRate, bool record,
                           bool audioAlways, bool effectList);
    bool LoadClipAudio(int destination, ClipParameter& clip, bool record, bool effectList, bool& first);
    bool LoadAudioPerChannel(int destination, ClipParameter& clip, bool record, bool effectList, bool render,
                             bool& first);
    bool LoadAudioMultichannel(int destination, ClipParameter& clip, bool record, bool effectList, bool render,
                               bool& first);

    // ---- Clip option and effect builders
    void MakeUniqueName(const QString& suffix);
    QString GetUniqueName() const { return mUniqueName; }
    void AppendVideoOptions(std::string& out, const ClipParameter& clip, int purpose);
    void AppendAudioOptions(QString& out, const ClipParameter& clip, int flag, int channel);
    void AppendCodecOptions(std::string& out, const QString& format);
    void GetTranscodingThrottle(int pixelType, int& fps, long long& reserved);
    void AppendRenderOptions(std::string& out, const ClipParameter& clip, int dropFrame);
    void AppendThrottle(std::string& out, const ClipParameter& clip);
    void AppendCodecOptionsForClip(std::string& out, const ClipParameter& clip);
    void AppendAudioCodecOptions(QString& out, const ClipParameter* clip, bool useClip);
    void AppendMultiDestination(QString& out, const ClipParameter& clip, bool enable);
    void ApplyMpegAudioFrequency(ClipParameter* clip, bool useClip);
    bool SendAssociatedAudioVolume(const ClipParameter& clip);
    bool SendPanZoom(const ClipParameter& clip);
    bool SendDeinterlace(const ClipParameter& clip, bool done);
    QString MakeVdcpRecordName(const QString& name, const ClipParameter& clip, bool vdcpRecord, bool keepPattern,
                               int channel);

    // ---- Transport and status
    bool RunSlot(int slot, double speed, long frame = -1, int field = 0, bool loop = false, int timecode = -1,
                 OmekTcType tcSource = OmekTcType(6));
    bool Goto(long frame, int field = 0);
    bool Speed(double speed = 1.0, bool loop = false);
    void SetTimelineFromClip(const ClipParameter& clip, const ChannelSettings& settings);
    bool StartTransWrapModify(int& tag, const std::vector<std::string>& inputs,
                              const std::vector<std::string>& inputOptions, const QString& output,
                              const QString& outputOptions, const std::vector<std::string>& modifyList, int fps,
                              long long bps);
    QemCore::ChannelState GetChannelState();
    bool GetFileFormatListCopy(std::vector<std::shared_ptr<OmekFileFormat>>& storage);
    bool ClipQuery(ClipParameter& clip, bool audio, bool bypass);

signals:
    void SigMessage(QemCore::MessageDialogHelper message);

public:
    // ---- The engine set-up: the settings copies and mode flags the channel
    // worker gives this layer, applied in one call (a copy of the value in
    // use comes back from GetSetup).
    const EngineSetup& GetSetup() const { return mSetup; }
    void ApplySetup(const EngineSetup& setup) { mSetup = setup; }

    // ---- What the engine told at connect, and the state kept between
    // commands: the engine started the channel, its versions, the flow
    // display lag and file threads it runs with, the slot last activated,
    // the VTR range, the playlist the engine's flow holds and its last item.
    bool IsEngineReady() const { return mEngineReady; }
    std::uint32_t GetServerVersion() const { return mServerVersion; }
    std::uint32_t GetDriverVersion() const { return mDriverVersion; }
    std::uint32_t GetQemDrvVersion() const { return mQemDrvVersion; }
    std::uint32_t GetOstrelVersion() const { return mOstrelVersion; }
    int GetFlowDisplayLag() const { return mFlowDisplayLag; }
    int GetFileThreads() const { return mFileThreads; }
    int GetActiveSlot() const { return mActiveSlot; }
    std::int64_t GetVtrMinFrame() const { return mVtrMinFrame; }
    std::int64_t GetVtrMaxFrame() const { return mVtrMaxFrame; }
    const Playlist& GetFlowPlaylist() const { return mFlowPlaylist; }
    OmekFlowUid GetLastFlowUid() const { return mLastFlowUid; }

private:
    // The members that Disconnect resets.
    void ResetConnectionState();
    // Reads the versions into the four version members.
    void ReadVersions();
    // "#COMMAND=query <text>" into a 128-byte answer, then one "<key> %d";
    // an answer that does not match is logged under the operation's name.
    // QueryValue: false when the query failed or the answer did not match;
    // answered tells whether the query itself succeeded.
    bool QueryValue(const char* operation, const QString& text, const char* key, int& value,
                    bool* answered = nullptr);
    int QueryInt(const char* operation, const QString& text, const char* key);
    bool ClientCheckPath(const char* operation, bool& exists, bool& created, bool& writable, Omek::Huge& used,
                         Omek::Huge& free, const QString& path, bool folder, bool create, bool size,
                         const QString& fileFormat, const std::string& options);

    // The mixer entries to the decoder's sink and the engine's peak meter.
    void SetPeakMeterMixer(const std::vector<std::string>& mixer);

    // The engine client goes and comes under mClientLock (the owner's thread
    // only), so that EndConnection on another thread finds it whole.
    void SetClient(std::unique_ptr<OmekClient> client);

    std::function<std::string()> mUserNameSource;
    std::function<void(int)> mSleep;
    std::mutex mClientLock;
    std::atomic<bool> mEnded{false};
    std::mutex mEndLock; // with mEndWake: wakes WaitUnlessEnded
    std::condition_variable mEndWake;
    EngineIdentity mIdentity;
    std::function<void(const std::vector<std::string>&)> mPeakMeterMixerSink;
    // Of the last FlowUpdateExecute: a command failed, and the flow uids of
    // running clips whose delete failed (they stay in the engine).
    bool mLastExecuteFailed = false;
    QSet<long long> mLastExecuteKept;
    EngineSetup mSetup;
    double mVFadeMs;
    bool mStillDisplay = false;
    int mTilePosition = TileOff;
    vastrelon::NetAddress mServerAddress;
    int mMetaClipSlot = 4;
    int mEssenceCounter = 0;
    QString mUniqueName;
    int mFlowDisplayLag = 7;
    int mFileThreads = 1;

protected:
    // The engine client, what the engine told at connect and the state
    // between commands: protected, so that a test's subclass can stage a
    // state (versions, the slot active, a running flow) without an engine
    // that produces it.
    std::unique_ptr<OmekClient> mpOmekClient;
    int mActiveSlot = 0;
    bool mEngineReady = false;
    std::uint32_t mServerVersion = 0;
    std::uint32_t mQemDrvVersion = 0;
    std::uint32_t mDriverVersion = 0;
    std::uint32_t mOstrelVersion = 0;
    std::int64_t mVtrMinFrame = 0;
    std::int64_t mVtrMaxFrame = 2147483647;
    Playlist mFlowPlaylist;
    OmekFlowUid mLastFlowUid{-1};
};

}  // namespace bc

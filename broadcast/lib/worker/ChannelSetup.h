// bc::ChannelSetup: the settings area of a channel worker. It owns what the
// settings changes keep beside the settings themselves: whether a complete
// settings set is being applied (a preset, which single changes would
// otherwise mark as lost), the input raster a slave saved, and the jacks of
// the audio input and of the sync.
//
// Its steps compare a new settings record with the live copy in the
// context, send the engine what changed (output: main output, raster, SDI
// link speed, I/O mode, then the wait for the reference lock; input: audio
// input, raster, I/O mode), read the engine's jacks back, detect the input
// raster, and resolve, correct and compare a new mode word. What they tell
// the user or the client goes out through the context's notices.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"
#include "qemcore/Message.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <cstdint>

namespace bc {

class ChannelRecorder;

class ChannelSetup : public QObject {
    Q_OBJECT

public:
    // The recorder holds the content system's proxy job configuration,
    // whose "Preview" path a change of the proxy settings takes over.
    ChannelSetup(ChannelContext& context, ChannelRecorder& recorder) : mCtx(context), mRecorder(recorder) {}
    ChannelSetup(const ChannelSetup&) = delete;
    ChannelSetup& operator=(const ChannelSetup&) = delete;

    // The state of a new connection: no saved raster, no preset applied.
    void Reset()
    {
        mSavedInputRaster = -1;
        mApplyingSettings = false;
    }

    // A complete settings set (a preset) is being applied: single changes
    // do not mark the preset as lost, and the steps show no messages.
    bool IsApplyingSettings() const { return mApplyingSettings; }
    void SetApplyingSettings(bool on) { mApplyingSettings = on; }
    // SigLostPreset when changed and no preset is being applied.
    void LostPresetUnlessApplying(bool changed);
    // The input raster a slave saved to restore when it leaves slave mode
    // (-1: none), the mapping of the server's paths to the channel's, and
    // the jacks of the audio input and of the sync.
    int GetSavedInputRaster() const { return mSavedInputRaster; }
    int GetAudioJack() const { return mAudioJack; }
    int GetSyncJack() const { return mSyncJack; }

    // ---- Settings change steps: each compares the new record with the
    // live one, copies what changed into the context and the engine's
    // set-up, sets restart when the engine must restart and returns whether
    // the record differed.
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
    // The sync values that differ from the engine's own sent to it; true
    // when one was.
    bool ChangeSyncSettings(const SyncSettings& settings);
    // The VDCP record replaced when one of its values differs (the engine
    // channel set up again while connected, which then restarts).
    bool ChangeVdcpSettings(const VDCPSettings& settings, bool& restart);
    // A record only the worker keeps, and one the engine's set-up keeps a
    // copy of: replaced when it differs; true then.
    template <class T>
    bool Store(T CoreSettings::*field, const T& next)
    {
        T& stored = mCtx.settings.*field;
        if (next == stored)
            return false;
        stored = next;
        return true;
    }
    template <class T>
    bool StoreCopied(T EngineSetup::*engine, T CoreSettings::*field, const T& next)
    {
        if (next == mCtx.settings.*field)
            return false;
        mCtx.SetEngineSetup(engine, next);
        mCtx.settings.*field = next;
        return true;
    }
    // A complete settings set taken over record by record, with one
    // re-initialisation of the engine channel and one restart at most;
    // false when nothing was taken (not the initial set-up and the same
    // settings). reload tells that the channel must load its clip again.
    bool ApplyCoreSettings(const CoreSettings& settings, bool initialSetup, bool& reload);

    // Whether two rasters of a list can feed each other: same rate, same
    // size (a "QUADSDI" raster twice the other's), field modes equal or
    // neither progressive.
    static bool IsRasterPairCompatible(const QemCore::RasterList& list, int a, int b);
    // Whether raster, I/O mode word, colour code and precision are the same,
    // and the I/O mode triple of a settings record sent for a jack.
    static bool IsSameIoMode(const ChannelSettings& next, const ChannelSettings& live);
    bool SendIoMode(int jack, const ChannelSettings& settings);

    // ---- The engine's jacks read back into the input and output settings
    // (ReadBackSettings parks the engine on its idle thread first when the
    // input detection has not finished), and its sync values.
    void ReadInputSettings();
    void ReadOutputSettings();
    void ReadBackSettings();
    SyncSettings ReadSyncSettings();
    // Engine timing of one side of the channel (slot, rate, timecode, field
    // step), then the engine set up again.
    void SetupEngineChannel(bool outputSide);
    // Waits up to ms for the engine's reference lock (in steps of 250 ms);
    // true when it locked in time, false at once when the engine
    // connection was ended.
    bool WaitForSyncLock(int ms);

    // ---- Input detection: the engine's detected input raster (-1 when
    // none, after up to 10 tries), whether it fits the input settings, and
    // a raster of the list twice the size of id with its rate, scan and
    // pixel aspect (id itself when there is none). DetectRaster sends the
    // detected raster (the double size one when there is one) to the input
    // jack, and the output one when the output follows the input; input
    // becomes the input settings with it. False, with a message, when
    // nothing was detected.
    int DetectInputSignal();
    bool IsInputSignalMatching();
    int FindDoubleSizeRaster(int id) const;
    bool DetectRaster(int& id, ChannelSettings& input);
    // Fits the routed audio outputs of a clip to be written to the channel
    // counts its record settings accept; sourceMask is the wanted outputs.
    void FitAudioChannels(ClipParameter& clip, const RecordSettings& record, std::uint32_t sourceMask);

    // ---- The mode word steps of a mode change: the new word resolved and
    // corrected, compared with the old one (and the rules that follow from
    // the comparison applied to it), the slave's raster and VDCP state of a
    // new remote role, the engine channel set up again for the new word.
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
    // protocol is the channel's remote protocol (1: MOS may stay on in
    // slave mode).
    void ResolveModeWord(Mode_t mode, Mode_t old, int protocol);
    void CorrectModeWord(Mode_t old, int protocol);
    ModeChange CompareModeWords(Mode_t old, bool initialSetup, bool reloadClip);
    void ApplyRemoteRoleChange(const ModeChange& change);
    void RestartChannelForMode(ModeChange& change);
    // The engine's azt options of a VDCP slave (cleared in other modes).
    void SendAztOptions();
    // Logs the change from the effective word before it; SigModeChanged.
    void ModeChanged(Mode_t oldMode);
    // Whether mode may be entered: with VDCP as remote protocol the VDCP
    // output folder must be set, and (deepCheck) exist on the server on a
    // file system that records in real time; message explains a no.
    bool IsSlaveModePossible(Mode_t mode, QemCore::Message& message, bool deepCheck);
    // The content system's name of the channel's server peer.
    QString GetServerPeerName() const;

private:
    // The engine's raster and I/O mode of a jack read into settings.
    void ReadJack(int jack, ChannelSettings& settings);
    // The record or transcode settings change: live is the copy it replaces.
    bool ChangeOutputRecord(RecordSettings& live, const RecordSettings& record, bool& changed, bool force,
                            bool transcode);
    // The worker's translation of a message text.
    static QString Tr(const char* text);

    ChannelContext& mCtx;
    ChannelRecorder& mRecorder;
    bool mApplyingSettings = false;
    int mSavedInputRaster = -1;
    int mAudioJack = 1;
    int mSyncJack = 0;
};

}  // namespace bc

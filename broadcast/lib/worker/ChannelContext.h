// bc::ChannelContext: what every area of a channel worker shares. The one
// replaceable wait, the engine connection with the facts the engine gave at
// connect (raster list, file formats), the settings with the mode word, the
// clips and the playlist on the channel, and the run state of the channel
// (clip open, running, recording, transcoding, speed and position).
//
// The worker owns one context and builds its areas on it; a test builds a
// context and the area it tests, without a worker. Everything here is read
// and written on the worker's thread only (ChannelThreadCheck.h): nothing
// guards it, and other threads read the published snapshot.
#pragma once

#include "broadcast/lib/engine/OmekConnection.h"
#include "broadcast/lib/worker/ChannelNotices.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/values/CoreSettings.h"
#include "broadcast/lib/values/Playlist.h"
#include "omek/client/OmekServerServiceStatus.h"
#include "omek/io/Raster.h"

#include <QMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class OmekFileFormat;

namespace bc {

// The bits of the mode word.
namespace ChannelMode {
enum : Mode_t {
    PlayOut = 0x1,
    Ingest = 0x2,
    Transcode = 0x4,
    Master = 0x10,
    Slave = 0x20,
    Sony = 0x40,
    Vdcp = 0x80,
    OstrelControl = 0x100,
    VtrControl = 0x200,
    MosControl = 0x400,
    PaW = 0x800,
    Manual = 0x1000,
    AutoEdit = 0x2000,
    Insert = 0x10000,
    Assemble = 0x20000,
    Loop = 0x100000,
    FieldStep = 0x200000,
    Clip = 0x1000000,
    List = 0x2000000,
    Batch = 0x4000000,
    Betacard = 0x8000000,
    MultiDeviceFlow = 0x10000000,
};
// Whether the bits of mask differ between two mode words; bits cleared.
inline bool BitsChanged(Mode_t a, Mode_t b, Mode_t mask)
{
    return (a & mask) != (b & mask);
}
inline void ClearBits(Mode_t& mode, Mode_t bits)
{
    mode &= ~bits;
}
}  // namespace ChannelMode

// The engine slots and jacks a channel uses. The two playback slots swap
// when a clip is loaded into the next one.
struct ChannelSlots {
    int play = 1;
    int playNext = 2;
    int record = 3;
    int metaClip = 4;
    int transform = 5;
    int proxy = 6;
    int dummy = 7;
    int jackOut = 0;
    int jackIn = 1;
};

struct ChannelContext {
    // notices: the worker, which the areas tell what changed; without one
    // the context tells a set of its own.
    explicit ChannelContext(const cms::OmekServerServiceStatus& server = cms::OmekServerServiceStatus(),
                            ChannelNotices* notices = nullptr);
    ChannelContext(const ChannelContext&) = delete;
    ChannelContext& operator=(const ChannelContext&) = delete;

    // The state of a new connection: nothing open or running, no position,
    // no generic timecode offset, an empty playlist.
    void ResetConnectionState();

    // A mode word with its pairs resolved: ingest clears play-out and
    // transcode, anything else plays out; of master and slave, OSTREL and
    // VTR control, manual and auto edit, insert and assemble, clip and list
    // the second wins and the first is set when the second is clear.
    static Mode_t EffectiveMode(Mode_t mode);
    // The effective stored mode word, one of its bits, and the predicates
    // the areas ask.
    Mode_t GetMode() const;
    bool HasMode(Mode_t bit) const { return (GetMode() & bit) != 0; }
    bool IsPlayOutMode() const { return HasMode(ChannelMode::PlayOut); }
    bool IsIngestMode() const { return HasMode(ChannelMode::Ingest); }
    bool IsTranscodeMode() const { return HasMode(ChannelMode::Transcode); }
    bool IsMasterMode() const { return HasMode(ChannelMode::Master); }
    bool IsSlaveMode() const { return HasMode(ChannelMode::Slave); }
    // Sony without VDCP, VDCP without Sony.
    bool IsSonyMode() const;
    bool IsVdcpMode() const;
    bool IsOstrelControlMode() const { return HasMode(ChannelMode::OstrelControl); }
    bool IsVtrControlMode() const { return HasMode(ChannelMode::VtrControl); }
    bool IsMosControlMode() const { return HasMode(ChannelMode::MosControl); }
    bool IsPaWMode() const { return HasMode(ChannelMode::PaW); }
    bool IsAutoEditMode() const { return HasMode(ChannelMode::AutoEdit); }
    bool IsAssembleMode() const { return HasMode(ChannelMode::Assemble); }
    bool IsLoopMode() const { return HasMode(ChannelMode::Loop); }
    bool IsFieldStepMode() const { return HasMode(ChannelMode::FieldStep); }
    bool IsClipMode() const { return HasMode(ChannelMode::Clip); }
    bool IsListMode() const { return HasMode(ChannelMode::List); }
    bool IsBatchMode() const { return HasMode(ChannelMode::Batch); }
    bool IsBetacardMode() const { return HasMode(ChannelMode::Betacard); }
    // Betacard list play-out that does not transcode.
    bool IsBetacardListPlayOut() const;
    // The input is in use: ingest, or VTR-controlled play-out while
    // nothing runs.
    bool IsInputActive() const;
    // The aspect of the picture the channel shows: the input's (or the
    // record raster's) in ingest, the transcode's in transcode, else the
    // output's.
    double DisplayAspect() const;

    // The engine connection is up; the engine's flow mode is on (and not
    // switched off), several devices play one flow, either of them.
    bool IsConnected() const;
    bool IsFlowEnabled() const;
    bool IsMultiDeviceFlow() const;
    bool IsFlowOrMultiDeviceFlow() const { return IsFlowEnabled() || IsMultiDeviceFlow(); }

    // The clip of the side the mode works on: the play-out clip in play-out,
    // else the record clip.
    const ClipParameter& GetCurrentClip() const;
    // The channel side of a mode word (ingest: the input settings, play-out:
    // the output settings); found false, and the output, for neither.
    const ChannelSettings& SideSettings(Mode_t mode, bool& found) const;
    // Rate, drop-frame flag and timecode source of that side; the active
    // drop-frame flag also counts the last VTR timecode's flag.
    double GetFrameRate(Mode_t mode) const;
    bool IsDropFrame(Mode_t mode) const;
    int GetTimecodeSource(Mode_t mode) const;
    bool GetActiveDropFrame(Mode_t mode) const;
    int GetFramesForSeconds(int seconds) const;
    // The last frame of a day at the current rate, with the active
    // drop-frame flag or the settings' one.
    int GetLastFrameOfDay() const;
    int GetLastFrameOfDayBySettings() const;
    // A clip's range in frames (out point, else its length; in point 0 when
    // unset), and that of what play-out plays (the playlist's region in
    // list mode, else the play-out clip's range).
    static int ClipDuration(const ClipParameter& clip);
    int PlayoutLength() const;
    // The clip metadata applies to: the transcode clip, or in list and batch
    // mode (when currentItem is set) the destination of the current item.
    ClipParameter GetMetadataClip(bool currentItem) const;
    // What a transcode plays: -1 outside transcode mode; a transwrap the
    // play-out's length, else the transcode clip's range.
    int GetTranscodeLength() const;
    // The operation the engine's channel status names: 1 idle, 2 play-out
    // (and a transcode not yet running), 6 recording, 8 transcoding, 9
    // transwrapping.
    int GetOperation() const;
    // Used and free bytes of the volume of path, asked with the clip's video
    // format and Avid access option when a clip is given.
    bool CheckVolumeSize(std::int64_t& used, std::int64_t& free, const QString& path,
                         const ClipParameter* clip = nullptr);

    // The name the connection manager shows for this channel's server
    // address; empty when none is known. The manager installs the lookup
    // (for every channel of the program).
    QString GetChannelName() const;
    static void SetChannelNameSource(std::function<QString(const QString& address)> source);

    // One record or flag of the engine command layer's set-up replaced; the
    // set-up goes to the layer in one call.
    template <class T>
    void SetEngineSetup(T EngineSetup::*field, const T& value)
    {
        EngineSetup setup = omek.GetSetup();
        setup.*field = value;
        omek.ApplySetup(setup);
    }

    // Waits ms milliseconds through the replaceable wait; not at all once
    // the engine connection was ended, and the default wait ends when it
    // is ended meanwhile. False when it is ended: a command that waits for
    // the engine gives up, its connection is gone for good.
    bool Sleep(int ms);

private:
    std::unique_ptr<ChannelNotices> mOwnNotices;

public:
    // Where every area's notices to the client go.
    ChannelNotices& notices;
    std::function<void(int)> sleep;
    OmekConnection omek;
    ChannelSlots engineSlots;
    cms::OmekServerServiceStatus server;
    QemCore::RasterList rasterList;
    std::vector<std::shared_ptr<OmekFileFormat>> fileFormats;

    CoreSettings settings;
    Playlist playlist;
    ClipParameter playoutClip;
    ClipParameter recordClip;
    ClipParameter transcodeClip;
    // Server path prefixes and the local folders they stand for, applied to
    // the clips the channel scans and inserts.
    QMap<QString, QString> pathMapping;

    bool clipOpen = false;
    bool running = false;
    bool recording = false;
    bool transcodeRunning = false;
    bool transWrapping = false;
    double speed = 0.0;
    int position = -1;
    // The drop-frame flag of the last VTR timecode read.
    bool lastTcDropFrame = false;
};

}  // namespace bc

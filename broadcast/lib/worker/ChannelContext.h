// bc::ChannelContext: what every area of a channel worker shares. The
// worker's lock (recursive: a step may call another step), the one
// replaceable wait, the engine connection with the facts the engine gave at
// connect (raster list, file formats), the settings with the mode word, the
// clips and the playlist on the channel, and the run state of the channel
// (clip open, running, recording, transcoding, speed and position).
//
// The worker owns one context and builds its areas on it; a test builds a
// context and the area it tests, without a worker. Everything here is read
// and written under the mutex.
#pragma once

#include "broadcast/lib/engine/OmekConnection.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/values/CoreSettings.h"
#include "broadcast/lib/values/Playlist.h"
#include "omek/client/OmekServerServiceStatus.h"
#include "omek/io/Raster.h"

#include <QMutex>

#include <functional>
#include <memory>
#include <vector>

class OmekFileFormat;

namespace bc {

class DecoderThread;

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
    explicit ChannelContext(const cms::OmekServerServiceStatus& server = cms::OmekServerServiceStatus(),
                            DecoderThread* decoder = nullptr);
    ChannelContext(const ChannelContext&) = delete;
    ChannelContext& operator=(const ChannelContext&) = delete;

    // A mode word with its pairs resolved: ingest clears play-out and
    // transcode, anything else plays out; of master and slave, OSTREL and
    // VTR control, manual and auto edit, insert and assemble, clip and list
    // the second wins and the first is set when the second is clear.
    static Mode_t EffectiveMode(Mode_t mode);
    // The effective stored mode word and one of its bits.
    Mode_t Mode() const;
    bool HasMode(Mode_t bit) const { return (Mode() & bit) != 0; }
    // Waits ms milliseconds through the replaceable wait.
    void Sleep(int ms) const;

    mutable QMutex mutex{QMutex::Recursive};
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

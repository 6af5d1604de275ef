// bc::ChannelSnapshot: the state of a channel as the worker last published
// it, for the readers in other threads (the channel client's accessors, the
// user interface behind it). The worker publishes a new one on its thread
// after every slot and poll and before its notices of a change of state; a
// reader on any thread takes the latest, so that a channel's state answers
// at once while the worker waits for its engine. A published snapshot is
// never changed.
#pragma once

#include "broadcast/lib/values/ClipParameter.h"
#include "broadcast/lib/values/CoreSettings.h"
#include "broadcast/lib/values/Playlist.h"
#include "broadcast/lib/worker/PlayAfterWrite.h"
#include "qemcore/ChannelState.h"

#include <QString>

#include <memory>
#include <utility>

namespace bc {

struct ChannelSnapshot {
    ChannelSnapshot() : playlist(0, QString()) {}

    bool connected = false;
    Mode_t mode = 0;  // the effective mode word
    bool running = false;
    bool transcodeRunning = false;
    double speed = 0.0;  // of the transport
    bool shuttle = false;  // the shuttle flag of list play-out
    double displayAspect = 16.0 / 9.0;
    CoreSettings settings;
    Playlist playlist;
    ClipParameter playoutClip;
    ClipParameter recordClip;
    ClipParameter transcodeClip;
    // The engine transport's peer text ("<disconnected>" while closed);
    // empty without an engine client.
    QString connectionText;
    // The engine's channel status as the worker last read it (at connect
    // and when a reader asks for a fresh one); empty while not connected.
    QemCore::ChannelState engineState;
    // The engine's server version as text, as its connection read it at
    // connect ("n/a" while not connected).
    QString engineVersion;
    // The channel's play-after-write coupling.
    PlayAfterWrite playAfterWrite;

    bool HasMode(Mode_t bit) const { return (mode & bit) != 0; }
    // Play-out and list mode with the shuttle flag set.
    bool IsShuttling() const;
    bool IsPlayingBackwards() const { return running && speed < 0.0; }
    // With currentItem, in list and batch mode, the current playlist item's
    // clip when there is one; else the transcode clip.
    ClipParameter TranscodeClip(bool currentItem) const;
    // Rate and drop-frame flag of the side the mode works on (ingest: the
    // input, play-out: the output); 0 and false for neither.
    double FrameRate() const;
    bool DropFrame() const;
};

// The snapshot a worker published last, shared by the worker and the handle
// other threads hold (which outlives the worker): a default one until the
// first is published.
class PublishedSnapshot {
public:
    std::shared_ptr<const ChannelSnapshot> Get() const { return std::atomic_load(&mSnapshot); }
    void Set(std::shared_ptr<const ChannelSnapshot> snapshot) { std::atomic_store(&mSnapshot, std::move(snapshot)); }

private:
    std::shared_ptr<const ChannelSnapshot> mSnapshot = std::make_shared<const ChannelSnapshot>();
};

}  // namespace bc

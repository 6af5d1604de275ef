// bc::ChannelPlayout: the play-out area of a channel worker. It loads the
// play-out clip or the playlist into the engine (a playback slot, or the
// engine's flow playlist in place), keeps why the engine did not take the
// list loaded last, checks a list's order and seamless joins, edits the
// playlist's items, makes clips from file paths and exports playlist items
// as meta clips. What it tells the user or the client goes out through the
// context's notices.
//
// The steps it takes from elsewhere in the worker (the server's scan of a
// clip's files, the A/V length check, moving the preview, the in and out
// points sent to the engine, a list handed to the channel) are the worker's
// (ChannelWorkerSteps).
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"
#include "broadcast/lib/worker/ChannelWorkerSteps.h"
#include "qemcore/Message.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <vector>

namespace bc {

class ChannelPoll;
class ChannelRecorder;
class ChannelSetup;

class ChannelPlayout : public QObject {
    Q_OBJECT

public:
    // The setup (applying a preset, the path map), the poll (the playing
    // flow item and field) and the recorder (the play-after-write role).
    ChannelPlayout(ChannelContext& context, ChannelSetup& setup, ChannelPoll& poll, ChannelRecorder& recorder);
    ChannelPlayout(const ChannelPlayout&) = delete;
    ChannelPlayout& operator=(const ChannelPlayout&) = delete;

    // The worker's steps this area takes (ChannelWorkerSteps::None until
    // given); they outlive the area.
    void SetSteps(ChannelWorkerSteps& steps) { mSteps = &steps; }

    // ---- Loading into the engine
    // The play-out clip checked against its files and loaded; true when it
    // is open there (the in and out points applied).
    bool ActivatePlayout();
    // The playlist checked and loaded; true when the engine holds it.
    bool ActivatePlaylist(bool showMessages);
    // The edited list the channel plays handed to the engine at once (in
    // flow mode a flow update of the running list): true when the engine
    // took all of it. A clip the server does not hold refuses the update
    // before anything is sent. playlist becomes what the channel holds
    // afterwards, reason says why it was refused.
    bool FlowUpdatePlaylist(Playlist& playlist, QString& reason);
    // Why the engine did not take the list loaded last; empty when it took
    // it all.
    QString GetPlaylistRefusal() const;

    // Speed 0, not running, not recording (SigState); ResetPlayState also
    // closes the clip (SigClipChanged).
    void MarkStopped();
    void ResetPlayState();
    // The current playlist item becomes the clip of the mode's side
    // (SigPlaylistChanged).
    void UpdatePlaylistItemFromClip();
    bool SetRunningRecordLength(int frames);

    // ---- Current clip and seamless checks
    void LoadCurrentPlaylistClip();
    bool IsSeamlessCompatible(const ClipParameter& entry, const ClipParameter& reference, bool ignoreAudio) const;
    bool IsPlaylistSeamless(const Playlist& playlist, const ClipParameter& reference, bool ignoreAudio) const;
    bool IsClipSeamless(const ClipParameter& entry, const ClipParameter& reference, bool ignoreAudio) const;

    // ---- Playlist edits (the caller follows up: the list loaded again or
    // the current item checked)
    // The selected items marked offline while connected.
    void SetSelectedOffline();
    // A clip inserted at index (a batch ingest clip with the VTR range as
    // its own), keeping the current index number.
    void InsertClip(const ClipParameter& clip, int index);
    // Clips inserted from index on (-1: appended), keeping the current
    // index number; false when there were none.
    bool InsertClips(const QList<ClipParameter>& clips, int index);
    // The audio item of two items linked into the picture item (the
    // caller checks that they can be linked); the linked item.
    ClipParameter LinkItems(int first, int second);
    // A linked item split into its picture and audio items; false when the
    // item is not a linked one.
    bool UnlinkItem(int index);
    void Sort(Playlist::ValueType key, bool ascending);
    // The selected items deleted (in flow mode through the engine's flow).
    void DeleteSelected();
    // An item replaced, the current clip loaded again when it is that one.
    void UpdateItem(int index, const ClipParameter& clip);

    // ---- Clips from file paths
    // One clip per usable path (checked with the engine) in accepted, each
    // unusable one in refused when given; empty paths are skipped.
    void ClipsFromPaths(const QStringList& paths, QList<ClipParameter>* accepted, QStringList* refused);

    // ---- Meta clip export of the selected items (connected, play-out, a
    // folder named and ready): one file for all, or one per item. The names
    // or paths that failed.
    QStringList ExportToSingleMetaClip(const QString& folder);
    QStringList ExportToMultipleMetaClips(const QString& folder);

private:
    void PlaylistError(const QString& text);
    bool ScanClip(ClipParameter& clip);
    bool IsPlayAfterWriteSlave() const;
    bool AlphaOnlyAllowed() const;
    // What the engine client had met before a load's requests: the text
    // and number of the engine's refusals, the number of requests it did
    // not send itself.
    struct EngineMarks {
        QString errorText;
        std::uint64_t errors = 0;
        std::uint64_t refusals = 0;
    };
    EngineMarks Marks() const;
    QString EngineErrorText() const;
    // Why a load failed, by what the client met since the marks: what, with
    // the engine's text, when the engine refused a request; notSent, with
    // the client's reason, when the client refused to send one; that the
    // engine did not answer when the connection failed; else notSent.
    QString EngineRefusal(const QString& what, const QString& notSent, const EngineMarks& before) const;
    // The engine's check of a clip made from a file path.
    bool CheckPathClip(ClipParameter& clip);
    // The folder exists on the server (created when missing) and takes
    // files; a message tells why not.
    bool PrepareMetaClipFolder(const QString& folder);
    // A meta clip file path in the folder for a name, not yet taken.
    QString MetaClipExportPath(const QString& folder, const QString& name);
    // Connected in play-out, a folder named (else a message), items
    // selected and the folder ready: the selected items as the plain file
    // ranges a meta clip plays.
    bool PrepareMetaClipExport(const QString& folder, std::vector<ClipParameter>& clips);

    ChannelContext& mCtx;
    ChannelSetup& mSetup;
    ChannelPoll& mPoll;
    ChannelRecorder& mRecorder;
    ChannelWorkerSteps* mSteps = &ChannelWorkerSteps::None();
    // Why the engine did not take the list loaded last.
    QString mPlaylistRefusal;
};

}  // namespace bc

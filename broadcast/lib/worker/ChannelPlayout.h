// bc::ChannelPlayout: the play-out area of a channel worker. It loads the
// play-out clip or the playlist into the engine (a playback slot, or the
// engine's flow playlist in place), keeps why the engine did not take the
// list loaded last, checks a list's order and seamless joins, edits the
// playlist's items, makes clips from file paths and exports playlist items
// as meta clips. What it tells the user or the client goes out as its
// signals, which the worker relays as its own.
//
// The steps it takes from elsewhere in the worker (the server's scan of a
// clip's files, the A/V length check, moving the preview, the in and out
// points sent to the engine, a list handed to the channel) come in as
// ChannelPlayout::Steps; a step not given does nothing (a scan finds
// nothing).
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"
#include "qemcore/Message.h"

#include <QList>
#include <QMutexLocker>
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
    struct Steps {
        // The clip's files scanned on the server (video and audio found,
        // lengths adjusted); true when it holds something to play.
        std::function<bool(ClipParameter& clip)> scanClip;
        std::function<bool(const ClipParameter& clip)> checkAvLength;
        // The engine moved to a playlist frame.
        std::function<void(int frame, int field)> movePreview;
        // In and out points sent to the engine for a position (-1: the
        // clip's own).
        std::function<void(int position)> applyInOut;
        // The same points in two halves: what they need, read under the
        // worker's lock, and the engine's commands that send them, run
        // without it, which give the texts of their failures.
        std::function<std::function<QStringList()>(int position)> prepareInOut;
        // The edited list handed to the channel as its own load of it;
        // called without the worker's lock (it takes it itself, and may
        // let it go around the engine's round trips).
        std::function<void(const Playlist& playlist)> setPlaylist;
    };

    // The setup (applying a preset, the path map), the poll (the playing
    // flow item and field) and the recorder (the play-after-write role).
    ChannelPlayout(ChannelContext& context, ChannelSetup& setup, ChannelPoll& poll, ChannelRecorder& recorder);
    ChannelPlayout(const ChannelPlayout&) = delete;
    ChannelPlayout& operator=(const ChannelPlayout&) = delete;

    void SetSteps(Steps steps) { mSteps = std::move(steps); }

    // ---- Loading into the engine
    // The play-out clip checked against its files and loaded; true when it
    // is open there (the in and out points applied). The scan, the engine's
    // load and the points go without the worker's lock (unless the caller
    // holds it): a clip changed during its scan is scanned again (the third
    // time under the lock), one changed during the load drops the engine's
    // answer (false, logged), one changed during the flow preview's move
    // gets no points (false, logged), one changed during the points drops
    // their failures (logged).
    bool ActivatePlayout();
    // The playlist checked and loaded; true when the engine holds it
    // (LoadPlaylist).
    bool ActivatePlaylist(bool showMessages);
    // ActivatePlaylist in three steps: what the load needs is read under
    // the lock, the clips' scans and the engine's load (the flow update, or
    // the playback slot's fill and run) go without it, and the answer is
    // taken in under it, with the in and out points sent without it
    // (prepareInOut). Dropped: the channel's list or what its scans depend
    // on changed while the engine loaded it, or another load began
    // meanwhile; nothing of the answer is applied (logged), the change
    // that came in brings its own load. A caller that holds the lock keeps
    // it throughout, and the load runs as it always did.
    enum class ListLoadResult { Open, Failed, Dropped };
    ListLoadResult LoadPlaylist(bool showMessages);
    // Nothing of the list differs: its name, items, current index and
    // selection.
    static bool SameList(const Playlist& a, const Playlist& b);
    // The edited list the channel plays handed to the engine at once (in
    // flow mode a flow update of the running list): true when the engine
    // took all of it. A clip the server does not hold refuses the update
    // before anything is sent. The clips are scanned without the worker's
    // lock, and the engine loads the edit without it (the options, the
    // scans of what the engine does not know yet, the flow commands);
    // playlist becomes what the channel holds afterwards, reason says why
    // it was refused. Takes the lock itself (the caller must not hold it,
    // or the scans and the load wait under it as before).
    bool FlowUpdatePlaylist(Playlist& playlist, QString& reason);
    // Why the engine did not take the list loaded last; empty when it took
    // it all.
    QString GetPlaylistRefusal() const;

    // ---- The load of an edited list in flow mode, in three steps, so that
    // the worker holds no lock over the engine's round trips: Begin under
    // the lock, Run without it, Finish under it when the load still
    // applies (else the list is loaded again, under the lock).
    struct FlowLoad;
    // The edit becomes the channel's list, as a list handed to the channel
    // does up to the engine's first round trip; false (nothing changed)
    // when its load does more than a flow update: no list play-out with
    // the engine's flow, another list while running, an empty list outside
    // MOS control, a transform.
    bool BeginFlowLoad(const Playlist& edit, FlowLoad& load);
    // The options, the scans of the items the engine does not know yet and
    // the flow update. The caller must not hold the lock.
    void RunFlowLoad(FlowLoad& load);
    // Nothing the load read under the lock has changed since.
    bool FlowLoadStillApplies(const FlowLoad& load) const;
    // The list the engine holds, why it did not take all of it, the in and
    // out points (sent without this call's hold of the lock), the notices.
    void FinishFlowLoad(const FlowLoad& load);
    // FinishFlowLoad with the in and out points sent without the worker's
    // lock (prepareInOut, else applyInOut, which takes the lock itself).
    // The caller must not hold the lock. Changed: the load no longer
    // applies, nothing done. InOutDropped: the channel changed while the
    // engine took the points; the list is the load's, the points' failures
    // are not noted (logged).
    enum class FlowFinish { Done, Changed, InOutDropped };
    FlowFinish FinishFlowLoadWithoutLock(const FlowLoad& load);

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
    // The selected items deleted (in flow mode through the engine's flow,
    // without the worker's lock unless the caller holds it; the answer is
    // dropped, logged, when the list changed meanwhile).
    void DeleteSelected();
    // An item replaced, the current clip loaded again when it is that one.
    void UpdateItem(int index, const ClipParameter& clip);

    // ---- Clips from file paths
    // One clip per usable path (checked with the engine) in accepted, each
    // unusable one in refused when given; empty paths are skipped. The Avid
    // access lookups and the engine's checks run without the worker's lock
    // (unless the caller holds it).
    void ClipsFromPaths(const QStringList& paths, QList<ClipParameter>* accepted, QStringList* refused);

    // ---- Meta clip export of the selected items (connected, play-out, a
    // folder named and ready): one file for all, or one per item. The names
    // or paths that failed. The engine is asked without the worker's lock
    // (unless the caller holds it).
    QStringList ExportToSingleMetaClip(const QString& folder);
    QStringList ExportToMultipleMetaClips(const QString& folder);

signals:
    void SigMessage(QemCore::MessageDialogHelper message);
    void SigPlaylistItemsFailed(QStringList failed);
    void SigPlayoutClipChanged();
    void SigPlaylistChanged();
    void SigClipChanged();
    void SigState();

private:
    // What the scan of a flow edit's clips depends on: an edit scanned on
    // one basis is applied only on the same one.
    struct ScanBasis {
        bool editable = false;
        const void* client = nullptr;
        Mode_t mode = 0;
        bool flowMode = false;
        QString host;
        QMap<QString, QString> pathMapping;
        double frameRate = 0.0;
        double sampleRate = 0.0;
        bool operator==(const ScanBasis& other) const;
    };
    ScanBasis CurrentScanBasis() const;

    // What a load of the channel's list read under the lock, and what the
    // engine answered; the list applies only while the channel's list and
    // the basis are as the load found them and no other load began.
    struct ListLoad {
        Playlist list;   // the list as the load prepares it
        Playlist begun;  // the channel's list as the load left it to the engine
        ChannelSettings output;
        bool alphaAllowed = false;
        bool flowMode = false;
        bool flowList = false;  // the engine's flow takes it (else a playback slot)
        bool blackAfterEach = false;
        bool showMessages = false;
        OmekFlowUid uid = OmekFlowUid(-1);
        double position = 0.0;
        int slot = 0;
        double speed = 0.0;
        int field = 0;
        QString errorBefore;
        std::uint64_t generation = 0;
        ScanBasis basis;
        QStringList failed;
        QString refusal;
        bool open = false;
    };
    // Under the lock: false (messages given) when nothing is to be loaded.
    bool BeginListLoad(bool showMessages, ListLoad& load);
    // Without the lock: the scans and the engine's load.
    void RunListLoad(ListLoad& load);
    bool ListLoadStillApplies(const ListLoad& load) const;
    ListLoadResult FinishListLoad(const ListLoad& load);

public:
    struct FlowLoad {
        Playlist list;
        ChannelSettings output;
        bool alphaAllowed = false;
        bool flowMode = false;
        bool blackAfterEach = false;
        bool showMessages = false;
        OmekFlowUid uid = OmekFlowUid(-1);
        double position = 0.0;
        ScanBasis basis;
        QStringList failed;
        QString refusal;
    };

private:
    // The clips of a flow edit the engine holds no item of yet, scanned;
    // the server's missing media added to missing, and (keepScanned) each
    // item that plays all it asks for replaced by its scanned form, so that
    // the load does not scan it again under the lock.
    void ScanFlowEdit(Playlist& playlist, QStringList& missing, bool keepScanned);
    // The list of a flow load becomes the channel's (its failed items told,
    // the current item the engine's, the refusal kept); the position the in
    // and out points are sent for.
    int ApplyFlowLoad(const FlowLoad& load);
    // After ApplyFlowLoad under lock: the in and out points for position
    // sent without it (applyInOut), then the notices.
    void FinishAppliedFlowLoad(int position, QMutexLocker& lock);

    // One item of a list load: scanned (unless flow mode knows it), its
    // failed and missing media noted, fitted to the output; the item as the
    // list holds it afterwards.
    ClipParameter PrepareLoadItem(const ClipParameter& item, const ChannelSettings& output, bool alphaAllowed,
                                  bool flowMode, QStringList& failed, QStringList& missing);

    void Message(int type, const QString& caption, const QString& text);
    void PlaylistError(const QString& text);
    bool ScanClip(ClipParameter& clip);
    bool IsPlayAfterWriteSlave() const;
    bool AlphaOnlyAllowed() const;
    // The text of the engine's last error; what, with that text when it
    // differs from the one before the refused commands.
    QString EngineErrorText() const;
    QString EngineRefusal(const QString& what, const QString& errorBefore) const;
    // The engine's check of a clip made from a file path.
    bool CheckPathClip(ClipParameter& clip);
    // The folder exists on the server (created when missing) and takes
    // files; a message tells why not.
    bool PrepareMetaClipFolder(const QString& folder);
    // A meta clip file path in the folder for a name, not yet taken.
    QString MetaClipExportPath(const QString& folder, const QString& name);
    // Connected in play-out, a folder named (else a message) and items
    // selected.
    bool MetaClipExportAllowed(const QString& folder, const QList<std::int32_t>& selection);
    // A playlist item as the plain file range a meta clip plays.
    ClipParameter MetaClipEntry(const ClipParameter& item) const;

    ChannelContext& mCtx;
    ChannelSetup& mSetup;
    ChannelPoll& mPoll;
    ChannelRecorder& mRecorder;
    Steps mSteps;
    // Why the engine did not take the list loaded last (under the lock).
    QString mPlaylistRefusal;
    // Counts the loads of the channel's list begun (under the lock): a load
    // whose answer comes after another one began is not applied.
    std::uint64_t mListGeneration = 0;
};

}  // namespace bc

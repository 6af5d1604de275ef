// bc::ChannelTransformer: the transform area of a channel worker. The
// playout clip or the playlist is written into new files described by the
// transform clip, by one of three engine paths (transcode, transwrap, frame
// replace). The area owns the state of such a job: which path the transform
// chose, the pass of a two-pass transcode, the running transwrap job's tag,
// its drop count at the start and its clock, the clips and the playlist
// saved while the job runs, and the stereoscopic and tile modes of the
// output. Its steps build the job lists, prepare and start a job, poll a
// running transwrap and finish a transform; they set up the engine's
// JPEG 2000 encoder, and they keep the descriptive metadata of the clips
// the channel writes.
//
// The area is built on the channel's context and on the poll and publishing
// areas, whose frame and drop figures a transwrap job moves and reads. The
// steps of the worker that a transform runs between its own (record clip
// preparation, the engine channel's timing, the preview position, the meta
// clip of a finished destination) come in as its worker steps. What it
// tells the user or the client goes out through the context's notices.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"
#include "broadcast/lib/worker/ChannelWorkerSteps.h"
#include "broadcast/lib/values/ExtMetadataSettings.h"
#include "qemcore/Message.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cms {
class Content;
}

namespace bc {

class ChannelPoll;
class ChannelPublisher;

class ChannelTransformer : public QObject {
    Q_OBJECT

public:
    ChannelTransformer(ChannelContext& context, ChannelPoll& poll, ChannelPublisher& publisher);
    ChannelTransformer(const ChannelTransformer&) = delete;
    ChannelTransformer& operator=(const ChannelTransformer&) = delete;

    // The worker's steps a transform runs between its own
    // (ChannelWorkerSteps::None until given); they outlive the area.
    void SetSteps(ChannelWorkerSteps& steps) { mSteps = &steps; }

    // The state of a new connection: no frame replace, no transwrap job.
    void Reset()
    {
        mFrameReplaceMode = false;
        mTransformTag = 0;
    }

    // ---- Option values of the jobs
    // The destination name and option text of one transwrap request; several
    // names become one multi-destination request.
    static void BuildTranswrappingValues(QString& name, QString& options, const QStringList& names,
                                         const QString& commonOptions);
    // "start=..,count=..,essence=.." for every playlist entry with a frame
    // replace type, on the playlist's timeline.
    std::vector<std::string> BuildFrameReplaceSegments() const;
    // The engine's throttle of a transwrap job writing pixelType: frames a
    // second (60 for a type without its own figure, logged) and no byte
    // limit.
    static void GetTransWrappingThrottle(int pixelType, int& fps, long long& bps);

    // ---- Job lists: the items of a playlist's region, or one clip; the
    // transcode settings completed with the engine's rasters and formats.
    void BuildPlaylistTransformJobs(std::vector<ClipParameter>& jobs, const Playlist& playlist,
                                    const ClipParameter& targetTemplate);
    void BuildClipTransformJob(std::vector<ClipParameter>& jobs, ClipParameter& source, int index);
    RecordSettings CompletedTransformSettings() const;
    // The job's own destination and settings prepared as a record clip;
    // false when it cannot be written.
    bool PrepareTranscodeJob(ClipParameter& source);

    // ---- Choosing and starting: the destination named and prepared, then
    // (when start is set) frame replace, transwrap or transcode started.
    bool SetupTransform(bool start);
    // The set-up with its start, and the channel run at speed 1 (a
    // transwrap job runs by itself: speed 0); true, with the transform
    // marked running, when the engine took the speed.
    bool StartTransform();
    bool ActivateTranscode(int index);
    bool ActivateTransWrapping();
    bool ActivateFrameReplace();
    // The destination of an opened transform: the current item's in batch
    // list mode, else the transform clip.
    void SetTransformTarget(const ClipParameter& clip);

    // ---- The running job
    // Ends a running transwrap: the engine job stopped, the flags cleared,
    // its drops kept in the drop offset, audio scrubbing as configured.
    void StopTransWrapping();
    // One poll of a running transwrap or frame replace job: Idle when none
    // is polled; Running while it goes on, while the report is another
    // job's, and after a failed report (a transwrap falls back to a
    // transcode, a frame replace ends with SigTranscodeFinished); Ended when
    // the engine finished it (the position stands on the last frame; the
    // worker ends the play).
    enum class Progress { Idle, Running, Ended };
    Progress PollProgress();
    // The end of a transform: the job stopped, the transform slot closed,
    // the clips of a two-pass transcode restored, the destination's meta
    // clip written (not for a frame replace).
    void FinishTransform();
    // A transwrap or frame replace job runs and is polled.
    bool IsTransformPolling() const;

    // ---- Two-pass transcode (audio extraction first): the pass (0 none,
    // 1 the first, 2 the second), the clips (and the playlist) saved for the
    // second pass, the second pass begun from them with their video off, or
    // both passes abandoned with the clips restored.
    int GetTranscodePass() const;
    void SaveFirstPass(bool withPlaylist);
    void BeginSecondPass();
    void AbandonPasses();

    // ---- Frame replace mode (set while connected), and the path the last
    // set-up chose with the running job's tag.
    void SetFrameReplaceMode(bool on);
    bool IsFrameReplaceMode() const;
    bool IsTransWrapChosen() const;
    bool IsFrameReplaceChosen() const;
    int GetTransformTag() const;

    // ---- Rules
    bool TransWrapPossibleForList(const Playlist& list, const ClipParameter& destination, bool ignoreAudio) const;
    bool TransWrapPossibleForClip(const ClipParameter& source, const ClipParameter& destination,
                                  bool ignoreAudio) const;
    bool FrameReplacePossible(const Playlist& list, const ClipParameter& destination) const;
    // The engine's video drop count of the channel's side.
    int GetEngineDropCounter() const;

    // ---- The engine's JPEG 2000 encoder set up for the record format;
    // nothing for other pixel types.
    void ApplyJP2KSettings();

    // ---- Stereoscopic eye and tile position of the output: true when the
    // mode changed (the engine then has it and was restarted).
    bool ChangeS3DMode(OmekConnection::S3DMode mode);
    bool ChangeTilePosition(OmekConnection::eTilePosition position);

    // ---- Descriptive metadata
    // The content-system id of the channel's server peer; empty when the
    // content system does not know it.
    QString ServerPeerId() const;
    // The destination being written: in list and batch mode the one of the
    // current playlist item when it has one, else the transform clip.
    ClipParameter& CurrentTransformClip();
    // The user's map on the clip being written; false when it had it.
    bool ApplyDescriptiveMetadata(const ClipParameter::MetadataMap& map);
    // The source file's metadata as the content system reports it, on the
    // transform clip (SigTranscodeClipChanged); incomplete metadata is
    // rescanned when rescan is set, else logged.
    void UpdateMetaData(const cms::Content& content, bool rescan);
    // The Interplay attributes of an Avid MXF clip from the channel's
    // external metadata.
    bool ApplyInterplayAttributes(ClipParameter& clip) const;
    static ExtMetadataFormat GetAmtExtMetadata(const ExtMetadataSettings& settings, const QString& typeName);

private:
    // The job's input name and options appended, and the destination
    // options.
    void AddTransformInput(const ClipParameter& clip, bool rangeApplied, std::vector<std::string>& names,
                           std::vector<std::string>& options) const;
    QString TransformDestinationOptions(bool withoutMetadata) const;
    QStringList TransformDestinationNames() const;
    int TransformStart() const;
    bool PrepareListTransformJob(ClipParameter& listClip);
    void ApplyTransformListClip(const ClipParameter& listClip);
    void MuteTransformAudio(bool list);
    void StartTransformPolling(int position);
    void MovePreview(int frame);
    void UpdateTimecode();
    void SetupEngineChannel(bool outputSide);
    // The clips (and in list mode the playlist) saved for the second pass
    // put back on the channel.
    void RestoreSavedClips();

    ChannelContext& mCtx;
    ChannelPoll& mPoll;
    ChannelPublisher& mPublisher;
    ChannelWorkerSteps* mSteps = &ChannelWorkerSteps::None();

    bool mTransWrapChosen = false;
    bool mFrameReplaceChosen = false;
    bool mFrameReplaceMode = false;
    int mTranscodePass = 0;
    int mTransformTag = 0;
    int mTransformStartDrops = 0;
    QElapsedTimer mTransformTime;
    ClipParameter mSavedPlayoutClip;
    ClipParameter mSavedTranscodeClip;
    Playlist mSavedPlaylist;
    OmekConnection::S3DMode mS3DMode = OmekConnection::S3DOff;
    OmekConnection::eTilePosition mTilePosition = OmekConnection::TileOff;
};

}  // namespace bc

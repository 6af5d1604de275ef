// bc::ChannelWorkerSteps: the worker's steps that an area takes between its
// own, where they reach into other areas (the server's scan of a clip's
// files, the A/V length check, moving the preview, the engine's in and out
// points, a list handed to the channel; a transform's record clip, audio
// fitting, engine timing, timecode and meta clip). The worker implements
// them; an area built without a worker (an area's test) takes the ones the
// test gives, and every step it is not given does nothing: a scan finds
// nothing, a record clip cannot be prepared.
#pragma once

#include <cstdint>

namespace bc {

class ChannelSettings;
class ClipParameter;
class Playlist;
class RecordSettings;

class ChannelWorkerSteps {
public:
    virtual ~ChannelWorkerSteps();

    // ---- Play-out
    // The clip's files scanned on the server (video and audio found,
    // lengths adjusted); true when it holds something to play.
    virtual bool ScanClip(ClipParameter& clip);
    // The user told when the clip's audio and video lengths differ.
    virtual bool CheckAvLength(const ClipParameter& clip);
    // The engine moved to a playlist frame and field.
    virtual void MovePreview(int frame, int field);
    // In and out points sent to the engine for a position (-1: the clip's
    // own).
    virtual void ApplyInOut(int position);
    // The edited list handed to the channel as its own load of it.
    virtual void SetPlaylist(const Playlist& playlist);

    // ---- Transform
    // The record clip prepared for the channel side and settings (with the
    // worker's messages unless it applies a preset); false when it cannot
    // be written.
    virtual bool PrepareTransformClip(ClipParameter& clip, const ChannelSettings& channel,
                                      const RecordSettings& record);
    // The routed audio outputs of clip fitted to what record accepts.
    virtual void FitAudioChannels(ClipParameter& clip, const RecordSettings& record, std::uint32_t sourceMask);
    // The engine timing of one side of the channel set up again.
    virtual void SetupEngineChannel(bool outputSide);
    // The channel timecode of the current position published.
    virtual void UpdateTimecode();
    // The meta clip and metadata jobs of a finished destination.
    virtual void WriteTransformMetaClip(ClipParameter& clip);

    // Steps that do nothing, for an area that was given none.
    static ChannelWorkerSteps& None();
};

}  // namespace bc

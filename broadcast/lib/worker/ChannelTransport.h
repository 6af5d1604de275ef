// bc::ChannelTransport: the transport area of a channel worker. It owns
// what play, stop and seek keep beside the run state: the shuttle flag of
// list play-out, the speed play-out runs at, the position a stop goes back
// to, whether a scrub follow-up is pending, and the VDCP status line. Its
// steps start play and pause it, send the engine's scrubbing hints, seek
// and step, fit the engine's range to the position, and turn the poll's
// figures into the channel's position, current playlist entry and
// timecode. What they tell the client goes out through the context's
// notices.
//
// It reads and moves the poll's figures (the engine stands elsewhere after
// a seek before the next poll tells so).
#pragma once

#include "broadcast/lib/engine/OmekConnection.h"
#include "broadcast/lib/worker/ChannelContext.h"
#include "broadcast/lib/worker/ChannelPoll.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <vector>

namespace bc {

class ChannelTransport : public QObject {
    Q_OBJECT

public:
    ChannelTransport(ChannelContext& context, ChannelPoll& poll);
    ChannelTransport(const ChannelTransport&) = delete;
    ChannelTransport& operator=(const ChannelTransport&) = delete;

    // The state of a new connection: no stop position, no VDCP line.
    void Reset();

    // ---- What the other areas read and set
    bool IsShuttle() const;
    void SetShuttle(bool shuttle);
    double GetPlayoutSpeed() const;
    // The position a stop goes back to; -1 for none.
    std::int64_t GetStopPosition() const;
    void SetStopPosition(std::int64_t position);
    bool IsScrubFollowUp() const;
    QString GetVdcpInfo() const;

    // ---- Play, pause and speed
    // The engine's scrubbing hints of a speed in a direction; skip lets
    // audio and ancillary data be skipped.
    static Omek::Scrubbing MakeScrubbing(double speed, bool forward, bool skip);
    // Play at speed from a start position that lets it run (outside loop
    // mode), with the scrubbing hints of play-out or transcode; a slave of
    // several devices only marks itself running (its master starts it).
    // False only when the engine refused the speed (the worker then
    // aborts); a position that does not let play start is no failure.
    bool StartPlay(double speed);
    // The position, in and out of what plays (the playlist's region, or the
    // play-out clip's range) checked by AdjustStartPosition.
    bool PrepareStartPosition(double speed);
    // Moves the position before play starts at a range end (out exclusive);
    // false when play cannot start.
    bool AdjustStartPosition(int position, int in, int out, double speed);
    // Running at speed 0 (the caller checked that a clip is open).
    void Pause();
    // The engine at speed 0 with the scrubbing hints of a stop.
    void HaltEngine();
    // After a stop in field-step play-out with a stop field: the engine
    // stops after the frames it has buffered, on that field.
    void GotoStopField(bool backwards);
    // After the end of play in field-step mode with a stop field: the first
    // frame backwards, else the last frame or the position just after the
    // range, as the still setting asks.
    void GotoEndStill(bool backwards);
    // What a speed change left for the worker to do: nothing to tell (no
    // clip open: only stored), the play-out clip changed, the playlist entry
    // to be updated from the changed clip (flow), the clip to be loaded
    // again (slots).
    enum class SpeedChange { Stored, Applied, EntryToUpdate, ClipToReload };
    SpeedChange SetSpeed(double speed);

    // ---- Scrubbing: the engine's hints and drop gate while the user drags
    // the position; after it the engine drops again 500 ms later, and the
    // stop position is not followed for a second (the scrub follow-up).
    void EnterScrubbing();
    void LeaveScrubbing(int position);

    // ---- Positioning
    // The field a goto asks for: 1 or 2 in field-step play-out of a
    // two-field raster (field 1 unless 2 is asked), else 0.
    int GetStepField(int field) const;
    // The goto core on an engine frame, and a channel position converted
    // to one (SigGotoDone with the position given).
    void GotoFrame(int frame, int field);
    void GotoPosition(int position, int field);
    // Frames forwards (negative: backwards) from the polled frame; a field
    // forwards or backwards in field-step mode.
    void StepFrames(int frames);
    void StepFieldForward();
    void StepFieldBackward();
    // The end of what plays, its in and out: in list mode the entry's own
    // in or the one before when it stands on it, the next entry.
    void GotoEnd();
    void GotoIn();
    void GotoOut();
    // A timecode of the source: with the generic timecode less its start.
    void GotoTimecode(int timecode);
    // The out of what plays (the playlist's region, else the clip's out or
    // its length; the record clip's out outside play-out), and the length
    // of what is loaded.
    int GetEndPosition() const;
    int GetLoadedLength() const;
    // The engine's in and out range for a position (the channel's when -1):
    // the playlist region (narrowed to the item or block that holds the
    // position) or the clip's range, in flow mode on the flow items with
    // the stop-at-out option.
    void ApplyInOut(int position = -1);
    // The flow item of a frame and the position in it: the playlist item in
    // list mode, else the play-out clip's item and the frame itself.
    void GetFlowPosition(int frame, OmekFlowUid& uid, double& position) const;

    // ---- Poll steps
    // The channel timecode from the source's frame (-1 when not valid): the
    // generic timecode's start follows the position, the stop position is
    // reached or follows the rest position.
    void UpdateTimecode(std::int64_t sourceTimecode);
    // The position, outside and in flow mode, and the current playlist
    // entry as the engine's timeline report tells them.
    void TrackClipPosition();
    void TrackFlowPosition();
    // The status line from the VDCP clip id words (one character a word, at
    // most 256, up to the first 0), the loop count and the 16.16 speed.
    void UpdateVdcpInfo(const std::vector<std::uint32_t>& clipId, int loopCount, int speed);

private slots:
    void SlotResetScrubbingFollowUp();
    void SlotResetDropGate();

private:
    // Another playlist entry plays: the play-out clip, the playlist and the
    // display aspect are told in this order.
    void EntryChanged();
    void PlaylistError(const QString& text);

    ChannelContext& mCtx;
    ChannelPoll& mPoll;
    bool mShuttle = false;
    double mPlayoutSpeed = 1.0;
    std::int64_t mStopPosition = -1;
    bool mScrubFollowUp = false;
    QString mVdcpInfo;
    QString mLastVdcpInfo;
    QTimer mScrubTimer{this};
};

}  // namespace bc

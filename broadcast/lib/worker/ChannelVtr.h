// bc::ChannelVtr: the VTR area of a channel worker. It owns what the worker
// knows of the VTR on the channel's RS-422 port: the deck's position and
// its timecode flags, the in and out points, the status bytes of the last
// poll, a tape inserted while recording, and the stages of a VTR edit
// (prepared, cued, armed, started). It runs the VTR slots, sends the RS-422
// commands that need that state, and tells the worker what a poll's deck
// status asks of an edit; the worker runs the engine's side of an edit.
// The changes the poll finds and the slots' done notices go out through
// the context's notices.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <cstdint>
#include <utility>
#include <vector>

namespace bc {

class ChannelVtr : public QObject {
    Q_OBJECT

public:
    // What the VTR edit follow-up of a poll asks the worker to do next.
    enum class EditStep {
        None,
        Restart,       // the deck is in standby: cue the edit again
        StartRecord,   // batch ingest: the deck stands at the cue point
        StartPlayout,  // edit to tape: the deck passed the start point
        End,           // edit to tape: the deck stopped
        IngestRolling  // batch ingest: the engine writes (running, speed 1)
    };

    explicit ChannelVtr(ChannelContext& context) : mCtx(context) {}
    ChannelVtr(const ChannelVtr&) = delete;
    ChannelVtr& operator=(const ChannelVtr&) = delete;

    // The state of a new connection: no position, no points, the edit
    // flags cleared but the cued one.
    void Reset();

    // ---- The VTR slots: each sends its RS-422 command while the channel is
    // connected in VTR control, and ends with SigVtrCommandDone (the step
    // with SigVtrStepDone; jog, shuttle, goto and move-to with none).
    bool IsAllowed() const;
    void Play();
    // Clears the edit flags and records from where the deck stands.
    void Record();
    void Still();
    void Backward();
    void Forward();
    void Step(double step);
    void Jog(double speed);
    void Shuttle(double speed);
    void Goto(int frame);
    void Moveto(int frame);
    void Eject();
    void StandbyOn(bool on);
    void InOutPoint(int in, int out);
    // Stops the deck (no done signal).
    bool StopDeck();
    // In master play-out, the points moved to keep the play-out length
    // (from the in point or to the out point by the recalculation setting)
    // when that length changed from previousLength.
    void AdjustInOutToLength(int previousLength);
    // The done signal of a VTR slot while connected, else a log line (a
    // command that could not be sent is not reported as done).
    void Done(bool step);

    // The in and out points sent to the deck (in master play-out an unset
    // one follows from the other and the play-out length, and a point moved
    // past the other keeps the old length); on ingest they go to the record
    // clip too. False when the deck refused one.
    bool SetInOut(int in, int out);
    // The points the deck holds, taken as they are (nothing is sent).
    void SetPoints(int in, int out);
    int GetInOutLength() const;  // -1 while a point is unset
    int GetIn() const;
    int GetOut() const;
    static bool IsWithinFrames(int a, int b, int tolerance);
    // The channel word of an RS-422 edit: video, timecode and the audio
    // outputs of the clip or playlist, the assemble bit.
    int Rs422Channels() const;
    // A frame count as the deck's timecode text at the channel's rate and
    // back; as a BCD timecode word (0 when it is none) and back (-1).
    QString FramesToTimecode(std::int64_t frames) const;
    std::int64_t TimecodeToFrames(const QString& text) const;
    int FramesToBcd(std::int64_t frames) const;
    std::int64_t BcdToFrames(std::uint32_t bcd) const;
    // The status bytes of a poll: SigVtrStatus when they changed, the tape
    // removed or inserted (an insertion while recording waits for the end
    // of the recording).
    void UpdateStatus(const std::vector<int>& bytes);
    // The deck's timecode text of a poll: its position and drop-frame flag,
    // SigVtrPosition when either changed.
    void UpdatePosition(const QString& timecode);
    void SetPosition(std::int64_t position);
    std::int64_t GetPosition() const;
    bool IsStatusEmpty() const;
    bool IsReady() const;
    bool IsPlay() const;
    bool IsRecord() const;
    bool IsStandby() const;
    bool IsTapeInsertedPending() const;
    // Whether a tape insertion waits to be told; it is told once, so the
    // answer clears it.
    bool TakeTapeInsertedPending();
    // The in point less seconds of preroll, not below 0.
    int PrerollPoint(int seconds) const;
    // Batch ingest: the deck stops and goes to the in point minus the
    // device's preroll; the edit is armed until the deck stands there.
    bool GotoPreroll();
    // Records on the deck from where it stands for the length of the in and
    // out points (to the end of the day without one); nothing when the deck
    // refuses a point.
    bool RecordFromPosition();

    // ---- Batch ingest: the order of the playlist's items (by reel, first
    // the reel of item 0, then the reel of the lowest index not yet visited;
    // within a reel by VTR in point, ties by index), and the first item of
    // it still to ingest (offline; selected, when only the selected ones
    // are ingested), -1 for none.
    static QVector<int> IngestOrder(const Playlist& playlist);
    int NextIngestItem() const;

    // ---- The VTR edit: the flags of its stages, and the steps that need
    // the deck alone.
    void ClearEdit();
    bool IsEditPrepared() const;
    bool IsEditCued() const;
    bool IsEditArmed() const;
    bool IsEditStarted() const;
    // The edit armed (the deck rolls towards its cue point), and started
    // (the engine records or plays in step with the deck).
    void ArmEdit();
    void MarkEditStarted();
    // Edit to tape, after the engine's channel is set up again: the deck in
    // standby and the edit prepared, when the deck is ready.
    void PrepareEdit();
    // Edit to tape: the points sent again, the preroll, edit lag and
    // channels, then the deck's auto edit.
    bool SendAutoEdit();
    // Batch ingest at the cue point: the edit started and the record clip's
    // range the points' length. False (nothing changed) unless the channel
    // ingests in auto edit with a clip open and the edit armed.
    bool BeginEditRecord();
    // Edit to tape past the start point: the engine plays the clip or list
    // from its in point, timed to the deck's in point; running at speed 1
    // and the edit started when the engine took it. False when the channel
    // does not play out in auto edit with a clip open and the edit armed,
    // or the engine refused.
    bool StartEditPlayout();
    // The follow-up of a poll in remote master auto edit: what the deck's
    // status and position ask for now. frameMoved: the engine's frame id
    // moved since the last tick. A cued deck and a rolling ingest are taken
    // here.
    EditStep NextEditStep(bool frameMoved);

private:
    // An engine call on the client while connected.
    template <class Call>
    bool Deck(Call&& call)
    {
        return mCtx.omek.WithClient(std::forward<Call>(call));
    }

    ChannelContext& mCtx;
    std::int64_t mVtrPosition = -1;
    std::int64_t mLastVtrPosition = -1;
    int mVtrPositionFlags = -1;
    int mVtrIn = -1;
    int mVtrOut = -1;
    std::vector<int> mVtrStatus = std::vector<int>(16, -1);
    bool mTapeInsertedPending = false;
    // The VTR edit's stages: prepared (edit to tape waits for the deck's
    // standby), cued, armed, started.
    bool mAutoEditFlags[4] = {false, false, false, false};
};

}  // namespace bc

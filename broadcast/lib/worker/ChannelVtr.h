// bc::ChannelVtr: the VTR area of a channel worker. It owns what the worker
// knows of the VTR on the channel's RS-422 port: the deck's position and
// its timecode flags, the in and out points, the status bytes of the last
// poll, a tape inserted while recording, and the four flags of a VTR edit
// (prepared, armed, cued, started). Its steps send the RS-422 commands that
// need that state; the changes the poll finds go out as its signals, which
// the worker relays as its own.
#pragma once

#include "broadcast/lib/worker/ChannelContext.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace bc {

class ChannelVtr : public QObject {
    Q_OBJECT

public:
    explicit ChannelVtr(ChannelContext& context) : mCtx(context) {}
    ChannelVtr(const ChannelVtr&) = delete;
    ChannelVtr& operator=(const ChannelVtr&) = delete;

    // The state of a new connection: no position, no points, the edit
    // flags cleared but the cued one.
    void Reset();

    // The in and out points sent to the deck (in master play-out an unset
    // one follows from the other and the play-out length, and a point moved
    // past the other keeps the old length); on ingest they go to the record
    // clip too. False when the deck refused one.
    bool SetInOut(int in, int out);
    int GetInOutLength() const;  // -1 while a point is unset
    int GetIn() const;
    int GetOut() const;
    static bool IsWithinFrames(int a, int b, int tolerance);
    // The channel word of an RS-422 edit: video, timecode and the audio
    // outputs of the clip or playlist, the assemble bit.
    int Rs422Channels() const;
    // A frame count as the deck's timecode text at the channel's rate and
    // back.
    QString FramesToTimecode(std::int64_t frames) const;
    std::int64_t TimecodeToFrames(const QString& text) const;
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
    // The in point less seconds of preroll, not below 0.
    int PrerollPoint(int seconds) const;
    // Batch ingest: the deck stops and goes to the in point minus the
    // device's preroll; the edit is armed until the deck stands there.
    bool GotoPreroll();
    // Records on the deck from where it stands for the length of the in and
    // out points (to the end of the day without one); nothing when the deck
    // refuses a point.
    bool RecordFromPosition();

    std::int64_t mVtrPosition = -1;
    std::int64_t mLastVtrPosition = -1;
    int mVtrPositionFlags = -1;
    int mVtrIn = -1;
    int mVtrOut = -1;
    std::vector<int> mVtrStatus = std::vector<int>(16, -1);
    bool mTapeInsertedPending = false;
    bool mAutoEditFlags[4] = {false, false, false, false};

signals:
    void SigVtrStatus();
    void SigVtrTapeRemoved();
    void SigVtrTapeInserted();
    void SigVtrPosition(int position, int flags);

private:
    ChannelContext& mCtx;
};

}  // namespace bc

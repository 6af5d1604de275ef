// The VTR area of a channel worker: the RS-422 command slots, the in and
// out points and the timecode texts the commands take, the status bytes and
// position of the deck as the poll reads them, and the stages of a VTR edit
// (batch ingest from tape, the edit of the play-out onto tape).
#include "broadcast/lib/worker/ChannelVtr.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "omek/client/OmekClient.h"
#include "qemcore/Timecode.h"

#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace bc {

namespace {

// Keeps a local picture of the deck and derives from it the RS-422 commands and the next stage of
// an edit. A poll feeds UpdateStatus and UpdatePosition; the position is converted only if the
// stored status says the deck is ready, so fresh status has to come first. The slots,
// RecordFromPosition and the edit methods reach the client through Deck. Arming starts the roll to
// the cue point, NextEditStep compares polled positions with it, and BeginEditRecord or
// StartEditPlayout takes the armed edit over. The in and out points are shared by these paths,
// with negative values meaning unset. Rates are passed to the timecode functions times 1000, so 25
// becomes 25000.
constexpr int kRateCodeScale = 1000;

// The VTR edit flags.
enum EditFlag { kPrepared = 0, kCued = 1, kArmed = 2, kStarted = 3 };

}  // namespace

// Leaves mVtrStatus alone too, so the first poll afterwards is compared with the last bytes known
// before, and a tape removed or inserted in between is still noticed.
void ChannelVtr::Reset()
{
    mVtrPosition = mLastVtrPosition = -1;
    // A poll yields flags of 0 or 2, so -1 makes the next UpdatePosition send SigVtrPosition even
    // if the position stays at -1.
    mVtrPositionFlags = -1;
    mVtrIn = mVtrOut = -1;
    // The cued flag of a VTR edit (flag 1) and a pending tape insertion
    // outlive a reconnect.
    mAutoEditFlags[kPrepared] = mAutoEditFlags[kArmed] = mAutoEditFlags[kStarted] = false;
}

bool ChannelVtr::SetInOut(int in, int out)
{
    // With a play-out length of 100 and the setting at 0, an out point of 500 without an in point
    // gives in 400; with the setting at 1, an in point of 400 without an out point gives out 500.
    if (mCtx.IsMasterMode() && mCtx.IsPlayOutMode()) {
        const int length = mCtx.PlayoutLength();
        const int recalc = mCtx.settings.mInOut.mRecalcPoint;
        if (length > 0) {
            if (in < 0 && out >= 0 && recalc == 0)
                in = out - length;
            else if (out < in && out < 0 && recalc == 1)
                out = in + length;
        }
    }
    // An in point at or past the out point needs a valid old range to be resolved. From 100..200,
    // in moved to 250 gives out 200 + 250 - 100 = 350; out moved to 80 with in unchanged gives in
    // 100 + 80 - 200 = -20, which becomes 0, so at the edges of the day the old length is not
    // kept.
    if (in >= out && out >= 0 && mVtrIn >= 0 && mVtrIn < mVtrOut) {
        // The other point follows so that the old length stays.
        if (in == mVtrIn)
            in = mVtrIn + out - mVtrOut;
        else
            out = mVtrOut + in - mVtrIn;
        out = std::min(out, mCtx.GetLastFrameOfDay());
        if (in < 0)
            in = 0;
    }
    // An unset point goes to the deck as frame 0, while the member below keeps the negative value
    // and still counts as unset.
    const QByteArray inText = FramesToTimecode(in < 0 ? 0 : in).toLatin1();
    const QByteArray outText = FramesToTimecode(out < 0 ? 0 : out).toLatin1();
    const bool inAccepted = Deck([&](OmekClient& c) { return c.RS422Inpoint(inText.constData()); });
    const bool outAccepted = Deck([&](OmekClient& c) { return c.RS422Outpoint(outText.constData()); });
    // Each point is stored by its own answer: if the deck takes one and refuses the other, the
    // refused one keeps its old value here.
    if (inAccepted)
        mVtrIn = in;
    if (outAccepted)
        mVtrOut = out;
    // The clip gets the members and not the arguments, so a refused point does not reach it.
    if (mCtx.IsIngestMode()) {
        mCtx.recordClip.mVtrInpoint = mVtrIn;
        mCtx.recordClip.mVtrOutpoint = mVtrOut;
    }
    return inAccepted && outAccepted;
}

int ChannelVtr::GetInOutLength() const
{
    return (mVtrIn < 0 || mVtrOut < 0) ? -1 : mVtrOut - mVtrIn;
}

int ChannelVtr::GetIn() const
{
    return mVtrIn;
}

int ChannelVtr::GetOut() const
{
    return mVtrOut;
}

// The difference is taken in 64 bits because two int values far apart would overflow. The limits
// are included: 100 and 97 match with a tolerance of 3.
bool ChannelVtr::IsWithinFrames(int a, int b, int tolerance)
{
    const long long d = static_cast<long long>(b) - a;
    return d >= -tolerance && d <= tolerance;
}

// In list mode one word serves the whole list, so a track is switched on as soon as one item uses
// it.
int ChannelVtr::Rs422Channels() const
{
    bool video = false;
    bool timecode = false;
    std::uint32_t audio = 0;
    if (mCtx.IsListMode()) {
        for (int i = 0; i < mCtx.playlist.GetCount(); ++i) {
            const ClipParameter* item = mCtx.playlist.GetItem(i);
            video = video || item->mVideoEnabled;
            timecode = timecode || item->mTimecodeEnabled;
            audio |= item->mAudioRouting.GetActiveOutputMask();
        }
    } else {
        video = mCtx.playoutClip.mVideoEnabled;
        timecode = mCtx.playoutClip.mTimecodeEnabled;
        audio = mCtx.playoutClip.mAudioRouting.GetActiveOutputMask();
    }
    audio &= 0xFFFF;
    int word = 0;
    if (video)
        word |= 0x1;
    if (timecode)
        word |= 0x8;
    // The 16 audio outputs lie in two separate bytes of the word: mask bits 0 to 7 go to bits 8 to
    // 15, mask bits 8 to 15 to bits 20 to 27. Video with the first two outputs gives 0x301; the
    // ninth output alone gives 0x100000.
    word |= static_cast<int>((audio & 0xFF) << 8);
    word |= static_cast<int>(((audio >> 8) & 0xFF) << 20);
    if (mCtx.IsAssembleMode())
        word |= 0x10000;
    return word;
}

// Rate and drop-frame setting follow the current mode, as in TimecodeToFrames; both must use the
// same pair or a position would not survive the way there and back.
QString ChannelVtr::FramesToTimecode(std::int64_t frames) const
{
    const Mode_t mode = mCtx.GetMode();
    const auto rate = static_cast<std::int32_t>(mCtx.GetFrameRate(mode) * kRateCodeScale);
    QString text = QemCore::FramesToTimecodeString(frames, rate, mCtx.GetActiveDropFrame(mode));
    text.replace(QLatin1Char('.'), QLatin1Char(':'));
    text.remove(QLatin1Char('*'));
    return text;
}

std::int64_t ChannelVtr::TimecodeToFrames(const QString& text) const
{
    const Mode_t mode = mCtx.GetMode();
    const auto rate = static_cast<std::int32_t>(mCtx.GetFrameRate(mode) * kRateCodeScale);
    return QemCore::TimecodeStringToFrames(text, rate, mCtx.GetActiveDropFrame(mode));
}

// Takes any number of bytes: missing ones count as 0, and those past the sixteenth are ignored.
void ChannelVtr::UpdateStatus(const std::vector<int>& bytes)
{
    std::vector<int> next(16, 0);
    for (size_t i = 0; i < bytes.size() && i < next.size(); ++i)
        next[i] = bytes[i];
    // Before the first poll the stored byte is -1, with bit 0x20 set like the others. Taking the
    // new byte as the old one keeps that first poll from reporting a tape change.
    const int before = mVtrStatus[0] == -1 ? next[0] : mVtrStatus[0];
    const int after = next[0];
    if (next != mVtrStatus) {
        // Stored before the signal goes out, so a receiver called directly already reads the new
        // bytes.
        mVtrStatus = next;
        emit mCtx.notices.SigVtrStatus();
    }
    const bool wasOut = (before & 0x20) != 0;
    const bool isOut = (after & 0x20) != 0;
    if (!wasOut && isOut) {
        emit mCtx.notices.SigVtrTapeRemoved();
    } else if (wasOut && !isOut) {
        // A tape inserted while recording is reported when the recording ends.
        if (mCtx.IsIngestMode() && mCtx.running)
            mTapeInsertedPending = true;
        else
            emit mCtx.notices.SigVtrTapeInserted();
    }
}

// Shifts the position as a poll does, but sends no notice and leaves the timecode flags as they
// are.
void ChannelVtr::SetPosition(std::int64_t position)
{
    mLastVtrPosition = mVtrPosition;
    mVtrPosition = position;
}

// Covers both the -1 from before the first poll and a deck that answers with zeros.
bool ChannelVtr::IsStatusEmpty() const
{
    return mVtrStatus[0] <= 0 && mVtrStatus[1] <= 0 && mVtrStatus[2] <= 0;
}

bool ChannelVtr::IsReady() const
{
    return !IsStatusEmpty() && (mVtrStatus[0] & 0x1) == 0;
}

bool ChannelVtr::IsPlay() const
{
    // The test for > 0 is needed because -1, the value before the first poll, has its low bits set
    // and would read as playing. IsRecord and IsStandby rely on it in the same way.
    return mVtrStatus[1] > 0 && (mVtrStatus[1] & 0x1);
}

bool ChannelVtr::IsRecord() const
{
    return mVtrStatus[1] > 0 && (mVtrStatus[1] & 0x2);
}

bool ChannelVtr::IsStandby() const
{
    return mVtrStatus[1] > 0 && (mVtrStatus[1] & 0x80);
}

bool ChannelVtr::IsTapeInsertedPending() const
{
    return mTapeInsertedPending;
}

int ChannelVtr::PrerollPoint(int seconds) const
{
    const int point = mVtrIn - mCtx.GetFramesForSeconds(seconds);
    // An unset in point, or one closer to the start of the day than the preroll, gives 0.
    return point > 0 ? point : 0;
}

bool ChannelVtr::GotoPreroll()
{
    if (!IsReady())
        return false;
    StopDeck();
    // The deck rolls towards its cue point: armed, not yet cued. The poll
    // starts the recording once the deck stands at the cue point.
    mAutoEditFlags[kArmed] = true;
    mAutoEditFlags[kCued] = false;
    // NextEditStep computes its cue point with the same formula, and the two must agree or the
    // deck would stop where the edit does not expect it. In point 1000 at 25 frames per second
    // with a preroll of 4 gives 900.
    const int frames = static_cast<int>(mCtx.GetFrameRate(mCtx.GetMode()) * mCtx.settings.mVtr.GetCurrentDevice().mPreroll);
    const int target = mVtrIn > frames ? mVtrIn - frames : 0;
    const QByteArray text = FramesToTimecode(target).toLatin1();
    return Deck([&](OmekClient& c) { return c.RS422Goto(text.constData()); });
}

// Text that does not parse as a BCD timecode is still handed to TimecodeToFrames as it came, but
// then it sets no flags and leaves lastTcDropFrame alone.
void ChannelVtr::UpdatePosition(const QString& timecode)
{
    QString text = timecode;
    std::uint32_t bcd = 0;
    const bool isTimecode = QemCore::ParseBcdTimecode(text, bcd);
    if (isTimecode) {
        QString normalised;
        bool dropFrame = false;
        if (QemCore::BcdTimecodeToString(bcd, normalised, dropFrame)) {
            text = normalised;
            mCtx.lastTcDropFrame = dropFrame;
        }
    }
    // Shifted on each call, even when the position did not change: two equal values tell
    // NextEditStep that the deck stood still between two polls.
    mLastVtrPosition = mVtrPosition;
    // A deck that is not ready has no position, whatever its text says.
    const std::int64_t position = IsReady() ? TimecodeToFrames(text) : -1;
    const int flags = isTimecode && (bcd & 0x80008000u) ? 2 : 0;
    if (position != mVtrPosition || flags != mVtrPositionFlags) {
        mVtrPosition = position;
        mVtrPositionFlags = flags;
        emit mCtx.notices.SigVtrPosition(static_cast<int>(position & 0xFFFFFFFF), flags);
    }
}

std::int64_t ChannelVtr::GetPosition() const
{
    return mVtrPosition;
}

// The points go straight to the deck and not through SetInOut, so mVtrIn and mVtrOut keep the
// range that was set. True means that both points were taken; the answers to the later commands
// are not part of it.
bool ChannelVtr::RecordFromPosition()
{
    StopDeck();
    const int in = static_cast<int>(mVtrPosition & 0xFFFFFFFF);
    const int length = mVtrOut - mVtrIn;
    const int lastFrame = mCtx.GetLastFrameOfDay();
    int out = in + length;
    // With the points at 100..350 and the deck at 1000, out is 1250. Unset or equal points give a
    // length of 0 and so the last frame of the day.
    if (length <= 0 || out > lastFrame)
        out = lastFrame;
    // Recording is started only when the VTR took both points: a refused
    // point would otherwise record over the tape from wherever the VTR
    // stands up to the end of the day.
    const QByteArray inText = FramesToTimecode(in).toLatin1();
    const QByteArray outText = FramesToTimecode(out).toLatin1();
    const bool inAccepted = Deck([&](OmekClient& c) { return c.RS422Inpoint(inText.constData()); });
    const bool outAccepted = Deck([&](OmekClient& c) { return c.RS422Outpoint(outText.constData()); });
    if (!inAccepted || !outAccepted) {
        CLIENTCORE_LOG(QemCore::LogWarning, 0, "VTR refused the record in or out point; not recording",
                       "bc::ClientCore::OnVtrRecord");
        return false;
    }
    const int channels = Rs422Channels();
    Deck([&](OmekClient& c) { return c.RS422SetChannels(channels); });
    Deck([](OmekClient& c) { return c.RS422Record(); });
    return true;
}

void ChannelVtr::SetPoints(int in, int out)
{
    mVtrIn = in;
    mVtrOut = out;
}

// Goes through the timecode text, so rate and drop frame are those of the current mode.
int ChannelVtr::FramesToBcd(std::int64_t frames) const
{
    std::uint32_t bcd = 0;
    if (!QemCore::ParseBcdTimecode(FramesToTimecode(frames), bcd))
        return 0;
    return static_cast<int>(bcd);
}

std::int64_t ChannelVtr::BcdToFrames(std::uint32_t bcd) const
{
    QString text;
    bool dropFrame = false;
    if (!QemCore::BcdTimecodeToString(bcd, text, dropFrame))
        return -1;
    const Mode_t mode = mCtx.GetMode();
    const auto rate = static_cast<std::int32_t>(mCtx.GetFrameRate(mode) * kRateCodeScale);
    // The word's own drop-frame mark is enough to count in drop frame, even when the channel does
    // not run in it.
    return QemCore::TimecodeStringToFrames(text, rate, dropFrame || mCtx.IsDropFrame(mode));
}

bool ChannelVtr::TakeTapeInsertedPending()
{
    const bool pending = mTapeInsertedPending;
    mTapeInsertedPending = false;
    return pending;
}

// ---- The VTR slots

bool ChannelVtr::IsAllowed() const
{
    return mCtx.IsConnected() && mCtx.IsVtrControlMode();
}

// Asks for the connection but not for VTR control: a connected channel in another control mode
// still gets its done notice, although the slot sent nothing.
void ChannelVtr::Done(bool step)
{
    if (!mCtx.omek.IsConnected()) {
        CLIENTCORE_LOG(QemCore::LogWarning, 0, "VTR command while not connected", "bc::ClientCore::VtrDone");
        return;
    }
    if (step)
        emit mCtx.notices.SigVtrStepDone();
    else
        emit mCtx.notices.SigVtrCommandDone();
}

bool ChannelVtr::StopDeck()
{
    return Deck([](OmekClient& c) { return c.RS422Stop(); });
}

void ChannelVtr::Play()
{
    if (IsAllowed())
        Deck([](OmekClient& c) { return c.RS422Play(); });
    Done(false);
}

void ChannelVtr::Record()
{
    // Comes before the checks, so a running edit is dropped even when no recording follows.
    ClearEdit();
    if (IsAllowed() && IsReady())
        RecordFromPosition();
    Done(false);
}

void ChannelVtr::Still()
{
    if (IsAllowed())
        Deck([](OmekClient& c) { return c.RS422Jog(0.0); });
    Done(false);
}

void ChannelVtr::Backward()
{
    if (IsAllowed())
        Deck([](OmekClient& c) { return c.RS422Backward(); });
    Done(false);
}

void ChannelVtr::Forward()
{
    if (IsAllowed())
        Deck([](OmekClient& c) { return c.RS422Forward(); });
    Done(false);
}

void ChannelVtr::Step(double step)
{
    if (IsAllowed()) {
        // A device in DDR mode is stepped with the goto form of the command, others with the
        // move-to form; Goto makes the same choice.
        if (mCtx.settings.mVtr.GetCurrentDevice().mDdrMode)
            Deck([step](OmekClient& c) { return c.RS422StepGoto(step); });
        else
            Deck([step](OmekClient& c) { return c.RS422StepMoveto(step); });
    }
    Done(true);
}

void ChannelVtr::Jog(double speed)
{
    if (IsAllowed())
        Deck([speed](OmekClient& c) { return c.RS422Jog(speed); });
}

void ChannelVtr::Shuttle(double speed)
{
    if (IsAllowed())
        Deck([speed](OmekClient& c) { return c.RS422Shuttle(speed); });
}

void ChannelVtr::Goto(int frame)
{
    if (!IsAllowed())
        return;
    const QByteArray text = FramesToTimecode(frame).toLatin1();
    if (mCtx.settings.mVtr.GetCurrentDevice().mDdrMode)
        Deck([&](OmekClient& c) { return c.RS422Goto(text.constData()); });
    else
        Deck([&](OmekClient& c) { return c.RS422Moveto(text.constData()); });
}

void ChannelVtr::Moveto(int frame)
{
    if (!IsAllowed())
        return;
    const QByteArray text = FramesToTimecode(frame).toLatin1();
    Deck([&](OmekClient& c) { return c.RS422Moveto(text.constData()); });
}

void ChannelVtr::Eject()
{
    if (IsAllowed())
        Deck([](OmekClient& c) { return c.RS422Eject(); });
    Done(false);
}

void ChannelVtr::StandbyOn(bool on)
{
    if (IsAllowed())
        Deck([on](OmekClient& c) { return c.RS422StandbyOn(on); });
    Done(false);
}

void ChannelVtr::InOutPoint(int in, int out)
{
    if (IsAllowed())
        SetInOut(in, out);
    Done(false);
}

// Does nothing while the in point is unset or the length is unchanged, and then sends no done
// notice either.
void ChannelVtr::AdjustInOutToLength(int previousLength)
{
    if (!mCtx.IsMasterMode() || !mCtx.IsPlayOutMode())
        return;
    const int length = mCtx.PlayoutLength();
    if (length <= 0 || length == previousLength || mVtrIn < 0)
        return;
    // For points 100..350 and a new length of 300, setting 1 keeps the in point and gives
    // 100..400; otherwise the out point stays and the result is 50..350.
    if (mCtx.settings.mInOut.mRecalcPoint == 1)
        SetInOut(mVtrIn, mVtrIn + length);
    else
        SetInOut(mVtrOut - length, mVtrOut);
    Done(false);
}

// ---- The VTR edit

void ChannelVtr::ClearEdit()
{
    // Unlike Reset, this clears the cued flag as well.
    std::fill(std::begin(mAutoEditFlags), std::end(mAutoEditFlags), false);
}

bool ChannelVtr::IsEditPrepared() const
{
    return mAutoEditFlags[kPrepared];
}

bool ChannelVtr::IsEditCued() const
{
    return mAutoEditFlags[kCued];
}

bool ChannelVtr::IsEditArmed() const
{
    return mAutoEditFlags[kArmed];
}

bool ChannelVtr::IsEditStarted() const
{
    return mAutoEditFlags[kStarted];
}

void ChannelVtr::ArmEdit()
{
    mAutoEditFlags[kArmed] = true;
}

void ChannelVtr::MarkEditStarted()
{
    mAutoEditFlags[kStarted] = true;
}

// On a deck that is not ready the flag stays unset, so NextEditStep does not wait for a standby
// that was never asked for.
void ChannelVtr::PrepareEdit()
{
    if (IsReady()) {
        if (!IsStandby())
            Deck([](OmekClient& c) { return c.RS422StandbyOn(true); });
        mAutoEditFlags[kPrepared] = true;
    }
}

// Points, preroll, edit lag and channels have to be with the deck before the auto edit command,
// which runs on them. The result is that of the auto edit command alone.
bool ChannelVtr::SendAutoEdit()
{
    SetInOut(mVtrIn, mVtrOut);
    const VtrDevice& vtr = mCtx.settings.mVtr.GetCurrentDevice();
    const int preroll = static_cast<int>(mCtx.GetFrameRate(mCtx.GetMode()) * vtr.mPreroll);
    // This is a duration, not a position: 4 seconds at 25 frames per second are sent as the
    // timecode of frame 100. When the in point lies before frame 100, the preroll is 0 and not
    // shortened.
    const QByteArray prerollText = FramesToTimecode(mVtrIn < preroll ? 0 : preroll).toLatin1();
    const int editLag = vtr.mEditLag;
    const int channels = Rs422Channels();
    Deck([&](OmekClient& c) { return c.RS422SetPreroll(prerollText.constData()); });
    Deck([editLag](OmekClient& c) { return c.RS422SetEditlag(editLag); });
    Deck([channels](OmekClient& c) { return c.RS422SetChannels(channels); });
    return vtr.mAutoEdit == 0 ? Deck([](OmekClient& c) { return c.RS422Autoedit(); })
                              : Deck([](OmekClient& c) { return c.RS422AutoeditOnOff(); });
}

bool ChannelVtr::BeginEditRecord()
{
    if (!mCtx.IsIngestMode() || !mCtx.IsAutoEditMode() || !mCtx.clipOpen || !mAutoEditFlags[kArmed])
        return false;
    mAutoEditFlags[kPrepared] = mAutoEditFlags[kArmed] = mAutoEditFlags[kCued] = false;
    mAutoEditFlags[kStarted] = true;
    // The clip counts from its own start, so deck points 100..350 become 0..250.
    mCtx.recordClip.mVideoInpoint = 0;
    mCtx.recordClip.mVideoOutpoint = mVtrOut - mVtrIn;
    return true;
}

bool ChannelVtr::StartEditPlayout()
{
    if (!mCtx.IsPlayOutMode() || !mCtx.IsAutoEditMode() || !mCtx.clipOpen || !mAutoEditFlags[kArmed])
        return false;
    // Cleared before the engine is asked: after a refusal no stage is left set, and NextEditStep
    // answers None instead of trying again on the next poll.
    mAutoEditFlags[kArmed] = mAutoEditFlags[kCued] = false;
    // The dummy slot's thread is switched off before the play slot is selected; the goto, speed
    // and activate calls after it are meant for the play slot.
    mCtx.omek.Slot(mCtx.engineSlots.dummy, 0);
    mCtx.omek.DummyThread(mCtx.engineSlots.dummy, false);
    mCtx.omek.Slot(mCtx.engineSlots.play, 0);
    const int frame =
        mCtx.IsListMode() ? std::max(mCtx.playlist.mInPoint, 0) : std::max(mCtx.playoutClip.mVideoInpoint, 0);
    mCtx.omek.Goto(frame, 0);
    const bool speedOk = mCtx.omek.Speed(1.0, mCtx.IsLoopMode());
    // The deck's in point goes along as a BCD word, which ties the start of the engine to the
    // tape's timecode.
    const bool activated = mCtx.omek.Activate(mCtx.engineSlots.play, FramesToBcd(mVtrIn), OmekTcType(6));
    if (!speedOk || !activated)
        return false;
    mCtx.speed = 1.0;
    mCtx.running = true;
    mAutoEditFlags[kStarted] = true;
    return true;
}

// The stages are tested in a fixed order: prepared hides the others, then armed without cued, then
// started, and last cued.
ChannelVtr::EditStep ChannelVtr::NextEditStep(bool frameMoved)
{
    if (!mCtx.IsMasterMode() || !mCtx.IsAutoEditMode())
        return EditStep::None;
    const VtrDevice vtr = mCtx.settings.mVtr.GetCurrentDevice();
    const double rate = mCtx.GetFrameRate(mCtx.GetMode());
    const int in = mVtrIn;
    // In point 1000 at 25 frames per second with a preroll of 4 gives cue 900 and start 950, half
    // the preroll later. Both stop at 0 for an early in point.
    const int cue = std::max(in - static_cast<int>(vtr.mPreroll * rate), 0);
    const int start = std::max(in - static_cast<int>((vtr.mPreroll / 2) * rate), 0);
    const auto word = [this](size_t index) { return index < mVtrStatus.size() ? mVtrStatus[index] : 0; };
    // Allows 3 frames either way, and only a negative timecode delay counts. With cue 900 and a
    // delay of -2, positions 899 to 905 pass.
    const auto nearCue = [&] { return std::llabs(mVtrPosition + std::min(vtr.mTcDelay, 0) - cue) <= 3; };

    if (mAutoEditFlags[kPrepared]) {
        if (mCtx.IsPlayOutMode() && (word(1) & 0x80)) {
            // Cleared here, so Restart is returned once.
            mAutoEditFlags[kPrepared] = false;
            return EditStep::Restart;
        }
        return EditStep::None;
    }
    if (mAutoEditFlags[kArmed] && !mAutoEditFlags[kCued]) {
        if (mCtx.IsIngestMode()) {
            // Ingest wants the deck at rest, seen as two equal positions. The flags stay as they
            // are, so the step is returned again until BeginEditRecord clears the armed flag.
            if (mVtrPosition == mLastVtrPosition && nearCue())
                return EditStep::StartRecord;
        } else if (mCtx.IsPlayOutMode() && nearCue()) {
            mAutoEditFlags[kCued] = true;
        }
        return EditStep::None;
    }
    if (!mAutoEditFlags[kArmed] && !mAutoEditFlags[kCued]) {
        if (!mAutoEditFlags[kStarted])
            return EditStep::None;
        if (mCtx.IsPlayOutMode()) {
            // The deck counts as stopped when its play and record bits and the two bits tested in
            // byte 4 are clear. Started is left set, so End comes again until the flags are
            // cleared.
            if ((word(4) & 0x05) == 0 && (word(1) & 0x03) == 0)
                return EditStep::End;
        } else if (mCtx.IsIngestMode() && frameMoved) {
            mCtx.speed = 1.0;
            // Started is cleared with the first moved frame, so a rolling ingest is reported once.
            mAutoEditFlags[kStarted] = false;
            mCtx.running = true;
            return EditStep::IngestRolling;
        }
        return EditStep::None;
    }
    // Needs a forward move, since a deck that still rolls back may also be past the start point.
    // The test is >= because a poll can skip the exact frame.
    if (mAutoEditFlags[kCued] && mCtx.IsPlayOutMode() && mVtrPosition > mLastVtrPosition && mVtrPosition >= start)
        return EditStep::StartPlayout;
    return EditStep::None;
}

// ---- Batch ingest

QVector<int> ChannelVtr::IngestOrder(const Playlist& playlist)
{
    // Reels are visited in the order of their first entry (when a reel is
    // exhausted, the lowest index not yet taken is the first entry of a reel
    // not yet visited), each reel's entries by VTR in point, ties by index.
    const int n = playlist.GetCount();
    QVector<int> order;
    order.reserve(n);
    // Maps a reel to its index in reels; the hash has no order of its own, so the vector keeps the
    // order of first entries.
    QHash<QString, int> reelOf;
    std::vector<std::vector<int>> reels;
    for (int i = 0; i < n; ++i) {
        const QString& reel = playlist.GetItem(i)->mReel;
        auto found = reelOf.find(reel);
        if (found == reelOf.end()) {
            found = reelOf.insert(reel, static_cast<int>(reels.size()));
            reels.emplace_back();
        }
        reels[static_cast<size_t>(found.value())].push_back(i);
    }
    for (std::vector<int>& entries : reels) {
        // Reels A, B, A with in points 500, 100, 200 give the order 2, 0, 1: A comes first with
        // its entries sorted, then B. The stable sort keeps equal in points in list order.
        std::stable_sort(entries.begin(), entries.end(), [&](int a, int b) {
            return playlist.GetItem(a)->mVtrInpoint < playlist.GetItem(b)->mVtrInpoint;
        });
        for (int i : entries)
            order.push_back(i);
    }
    return order;
}

// Works the order out anew on each call and marks nothing as done: the same playlist index comes
// back until the item's mVtrOffline is cleared or it no longer qualifies by selection.
int ChannelVtr::NextIngestItem() const
{
    const bool selectedOnly = mCtx.settings.mIngest.mSelectedOnly;
    for (const int index : IngestOrder(mCtx.playlist)) {
        const ClipParameter* item = mCtx.playlist.GetItem(index);
        if (item && item->mVtrOffline && (!selectedOnly || mCtx.playlist.IsSelected(index)))
            return index;
    }
    return -1;
}

}  // namespace bc

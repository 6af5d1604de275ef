// VTR control of the channel worker: the RS-422 command slots, the VTR in
// and out points, timecode texts and the status bytes of the VTR.
#include "broadcast/lib/worker/ClientCore.h"

#include "broadcast/lib/worker/ClientCoreLog.h"
#include "qemcore/Timecode.h"

#include <QMutexLocker>

#include <algorithm>

namespace bc {

namespace {

constexpr int kFrameRateCodeScale = 1000;

}  // namespace

bool ClientCore::VtrAllowed() const
{
    return IsConnected() && IsVtrControlMode();
}

void ClientCore::VtrDone(bool step)
{
    if (!mCtx.omek.IsConnected()) {
        CLIENTCORE_LOG(QemCore::LogWarning, 0, "VTR command while not connected", "bc::ClientCore::VtrDone");
        return;
    }
    if (step)
        emit SigVtrStepDone();
    else
        emit SigVtrCommandDone();
}

void ClientCore::OnVtrPlay()
{
    QMutexLocker lock(&mCtx.mutex);
    if (VtrAllowed())
        mCtx.omek.RS422Play();
    VtrDone(false);
}

void ClientCore::OnVtrRecord()
{
    QMutexLocker lock(&mCtx.mutex);
    for (bool& flag : mVtr.mAutoEditFlags)
        flag = false;
    if (VtrAllowed() && IsVtrReady()) {
        mCtx.omek.RS422Stop();
        const int in = static_cast<int>(mVtr.mVtrPosition & 0xFFFFFFFF);
        const int length = mVtr.mVtrOut - mVtr.mVtrIn;
        const int lastFrame = GetLastFrameOfDay();
        int out = in + length;
        if (length <= 0 || out > lastFrame)
            out = lastFrame;
        // Recording is started only when the VTR took both points: a
        // refused point would otherwise record over the tape from wherever
        // the VTR stands up to the end of the day.
        const bool inAccepted = mCtx.omek.RS422Inpoint(FramesToVtrTimecode(in).toLatin1().constData());
        const bool outAccepted = mCtx.omek.RS422Outpoint(FramesToVtrTimecode(out).toLatin1().constData());
        if (inAccepted && outAccepted) {
            mCtx.omek.RS422SetChannels(GetRs422Channels());
            mCtx.omek.RS422Record();
        } else {
            CLIENTCORE_LOG(QemCore::LogWarning, 0, "VTR refused the record in or out point; not recording",
                           "bc::ClientCore::OnVtrRecord");
        }
    }
    VtrDone(false);
}

void ClientCore::OnVtrStill()
{
    QMutexLocker lock(&mCtx.mutex);
    if (VtrAllowed())
        mCtx.omek.RS422Jog(0.0);
    VtrDone(false);
}

void ClientCore::OnVtrBackward()
{
    QMutexLocker lock(&mCtx.mutex);
    if (VtrAllowed())
        mCtx.omek.RS422Backward();
    VtrDone(false);
}

void ClientCore::OnVtrForward()
{
    QMutexLocker lock(&mCtx.mutex);
    if (VtrAllowed())
        mCtx.omek.RS422Forward();
    VtrDone(false);
}

void ClientCore::OnVtrStep(double step)
{
    QMutexLocker lock(&mCtx.mutex);
    if (VtrAllowed()) {
        if (mCtx.settings.mVtr.GetCurrentDevice().mDdrMode)
            mCtx.omek.RS422StepGoto(step);
        else
            mCtx.omek.RS422StepMoveto(step);
    }
    VtrDone(true);
}

void ClientCore::OnVtrJog(double speed)
{
    QMutexLocker lock(&mCtx.mutex);
    if (VtrAllowed())
        mCtx.omek.RS422Jog(speed);
}

void ClientCore::OnVtrShuttle(double speed)
{
    QMutexLocker lock(&mCtx.mutex);
    if (VtrAllowed())
        mCtx.omek.RS422Shuttle(speed);
}

void ClientCore::OnVtrGoto(int frame)
{
    QMutexLocker lock(&mCtx.mutex);
    if (!VtrAllowed())
        return;
    const QByteArray text = FramesToVtrTimecode(frame).toLatin1();
    if (mCtx.settings.mVtr.GetCurrentDevice().mDdrMode)
        mCtx.omek.RS422Goto(text.constData());
    else
        mCtx.omek.RS422Moveto(text.constData());
}

void ClientCore::OnVtrMoveto(int frame)
{
    QMutexLocker lock(&mCtx.mutex);
    if (VtrAllowed())
        mCtx.omek.RS422Moveto(FramesToVtrTimecode(frame).toLatin1().constData());
}

void ClientCore::OnVtrEject()
{
    QMutexLocker lock(&mCtx.mutex);
    if (VtrAllowed())
        mCtx.omek.RS422Eject();
    VtrDone(false);
}

void ClientCore::OnVtrStandbyOn(bool on)
{
    QMutexLocker lock(&mCtx.mutex);
    if (VtrAllowed())
        mCtx.omek.RS422StandbyOn(on);
    VtrDone(false);
}

void ClientCore::OnVtrInOutPoint(int in, int out)
{
    QMutexLocker lock(&mCtx.mutex);
    if (VtrAllowed())
        SetVtrInOut(in, out);
    VtrDone(false);
}

bool ClientCore::SetVtrInOut(int in, int out)
{
    QMutexLocker lock(&mCtx.mutex);
    if (IsMasterMode() && IsPlayOutMode()) {
        const int length = PlayoutLength();
        const int recalc = mCtx.settings.mInOut.mRecalcPoint;
        if (length > 0) {
            if (in < 0 && out >= 0 && recalc == 0)
                in = out - length;
            else if (out < in && out < 0 && recalc == 1)
                out = in + length;
        }
    }
    if (in >= out && out >= 0 && mVtr.mVtrIn >= 0 && mVtr.mVtrIn < mVtr.mVtrOut) {
        // The other point follows so that the old length stays.
        if (in == mVtr.mVtrIn)
            in = mVtr.mVtrIn + out - mVtr.mVtrOut;
        else
            out = mVtr.mVtrOut + in - mVtr.mVtrIn;
        out = std::min(out, GetLastFrameOfDay());
        if (in < 0)
            in = 0;
    }
    bool ok = true;
    if (mCtx.omek.RS422Inpoint(FramesToVtrTimecode(in < 0 ? 0 : in).toLatin1().constData()))
        mVtr.mVtrIn = in;
    else
        ok = false;
    if (mCtx.omek.RS422Outpoint(FramesToVtrTimecode(out < 0 ? 0 : out).toLatin1().constData()))
        mVtr.mVtrOut = out;
    else
        ok = false;
    if (IsIngestMode()) {
        mCtx.recordClip.mVtrInpoint = mVtr.mVtrIn;
        mCtx.recordClip.mVtrOutpoint = mVtr.mVtrOut;
    }
    return ok;
}

void ClientCore::AdjustVtrInOutToLength(int previousLength)
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsMasterMode() || !IsPlayOutMode())
        return;
    const int length = PlayoutLength();
    if (length <= 0 || length == previousLength || mVtr.mVtrIn < 0)
        return;
    if (mCtx.settings.mInOut.mRecalcPoint == 1)
        SetVtrInOut(mVtr.mVtrIn, mVtr.mVtrIn + length);
    else
        SetVtrInOut(mVtr.mVtrOut - length, mVtr.mVtrOut);
    VtrDone(false);
}

int ClientCore::GetVtrInOutLength() const
{
    QMutexLocker lock(&mCtx.mutex);
    return (mVtr.mVtrIn < 0 || mVtr.mVtrOut < 0) ? -1 : mVtr.mVtrOut - mVtr.mVtrIn;
}

int ClientCore::GetVtrIn() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtr.mVtrIn;
}

int ClientCore::GetVtrOut() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtr.mVtrOut;
}

bool ClientCore::IsWithinFrames(int a, int b, int tolerance)
{
    const long long d = static_cast<long long>(b) - a;
    return d >= -tolerance && d <= tolerance;
}

int ClientCore::GetRs422Channels() const
{
    QMutexLocker lock(&mCtx.mutex);
    bool video = false;
    bool timecode = false;
    std::uint32_t audio = 0;
    if (IsListMode()) {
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
    word |= static_cast<int>((audio & 0xFF) << 8);
    word |= static_cast<int>(((audio >> 8) & 0xFF) << 20);
    if (IsAssembleMode())
        word |= 0x10000;
    return word;
}

QString ClientCore::FramesToVtrTimecode(std::int64_t frames) const
{
    const Mode_t mode = GetMode();
    const auto rate = static_cast<std::int32_t>(GetFrameRate(mode) * kFrameRateCodeScale);
    QString text = QemCore::FramesToTimecodeString(frames, rate, GetActiveDropFrame(mode));
    text.replace(QLatin1Char('.'), QLatin1Char(':'));
    text.remove(QLatin1Char('*'));
    return text;
}

std::int64_t ClientCore::VtrTimecodeToFrames(const QString& text) const
{
    const Mode_t mode = GetMode();
    const auto rate = static_cast<std::int32_t>(GetFrameRate(mode) * kFrameRateCodeScale);
    return QemCore::TimecodeStringToFrames(text, rate, GetActiveDropFrame(mode));
}

int ClientCore::FramesToBcd(std::int64_t frames) const
{
    std::uint32_t bcd = 0;
    if (!QemCore::ParseBcdTimecode(FramesToVtrTimecode(frames), bcd))
        return 0;
    return static_cast<int>(bcd);
}

std::int64_t ClientCore::BcdToFrames(std::uint32_t bcd) const
{
    QString text;
    bool dropFrame = false;
    if (!QemCore::BcdTimecodeToString(bcd, text, dropFrame))
        return -1;
    const Mode_t mode = GetMode();
    const auto rate = static_cast<std::int32_t>(GetFrameRate(mode) * kFrameRateCodeScale);
    return QemCore::TimecodeStringToFrames(text, rate, dropFrame || IsDropFrame(mode));
}

std::int64_t ClientCore::GetSourceTimecode() const
{
    QMutexLocker lock(&mCtx.mutex);
    const auto fromTimecode = [this](int which) -> std::int64_t {
        const QemCore::BasicTimeCode& tc = mPoll.mTlParams.timecodes[which];
        return tc.mTimecodeValid ? BcdToFrames(static_cast<std::uint32_t>(tc.mTimecode)) : -1;
    };
    switch (GetTimecodeSource(GetMode())) {
    case 2:
        return fromTimecode(OmekTlParameters::Gst);
    case 3:
        return fromTimecode(OmekTlParameters::Ltc);
    case 4:
        return fromTimecode(OmekTlParameters::Vitc);
    case 7:
        return fromTimecode(OmekTlParameters::Dvitc);
    case 9:
        return fromTimecode(OmekTlParameters::Dltc);
    case 19:
        return fromTimecode(OmekTlParameters::TimeOfDay);
    case 6:
        return mVtr.mVtrPosition;
    default:
        break;
    }
    if (mCtx.transcodeRunning && !mCtx.transWrapping)
        return mPoll.mFlatFrame;
    if (IsIngestMode() && mCtx.clipOpen) {
        const int offset = mCtx.settings.mRecord.mTimecodeOffset;
        return mCtx.position >= 0 ? std::int64_t(mCtx.position) + offset : offset;
    }
    return mCtx.position;
}

void ClientCore::SetTlParameters(const OmekTlParameters& tl)
{
    QMutexLocker lock(&mCtx.mutex);
    mPoll.mTlParams = tl;
}

void ClientCore::UpdateVtrStatus(const std::vector<int>& bytes)
{
    QMutexLocker lock(&mCtx.mutex);
    std::vector<int> next(16, 0);
    for (size_t i = 0; i < bytes.size() && i < next.size(); ++i)
        next[i] = bytes[i];
    const int before = mVtr.mVtrStatus[0] == -1 ? next[0] : mVtr.mVtrStatus[0];
    const int after = next[0];
    if (next != mVtr.mVtrStatus) {
        mVtr.mVtrStatus = next;
        emit SigVtrStatus();
    }
    const bool wasOut = (before & 0x20) != 0;
    const bool isOut = (after & 0x20) != 0;
    if (!wasOut && isOut) {
        emit SigVtrTapeRemoved();
    } else if (wasOut && !isOut) {
        // A tape inserted while recording is reported when the recording ends.
        if (IsIngestMode() && mCtx.running)
            mVtr.mTapeInsertedPending = true;
        else
            emit SigVtrTapeInserted();
    }
}

void ClientCore::SetVtrPosition(std::int64_t position)
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.mLastVtrPosition = mVtr.mVtrPosition;
    mVtr.mVtrPosition = position;
}

bool ClientCore::IsVtrStatusEmpty() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtr.mVtrStatus[0] <= 0 && mVtr.mVtrStatus[1] <= 0 && mVtr.mVtrStatus[2] <= 0;
}

bool ClientCore::IsVtrReady() const
{
    QMutexLocker lock(&mCtx.mutex);
    return !IsVtrStatusEmpty() && (mVtr.mVtrStatus[0] & 0x1) == 0;
}

bool ClientCore::IsVtrPlay() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtr.mVtrStatus[1] > 0 && (mVtr.mVtrStatus[1] & 0x1);
}

bool ClientCore::IsVtrRecord() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtr.mVtrStatus[1] > 0 && (mVtr.mVtrStatus[1] & 0x2);
}

bool ClientCore::IsVtrStandby() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtr.mVtrStatus[1] > 0 && (mVtr.mVtrStatus[1] & 0x80);
}

bool ClientCore::IsTapeInsertedPending() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtr.mTapeInsertedPending;
}

}  // namespace bc

namespace bc {

int ClientCore::GetPrerollPoint(int seconds) const
{
    QMutexLocker lock(&mCtx.mutex);
    const int point = mVtr.mVtrIn - GetFramesForSeconds(seconds);
    return point > 0 ? point : 0;
}

bool ClientCore::GotoPreroll()
{
    QMutexLocker lock(&mCtx.mutex);
    if (!IsVtrReady())
        return false;
    mCtx.omek.RS422Stop();
    // The deck rolls towards its cue point: armed, not yet cued. The poll
    // starts the recording once the deck stands at the cue point.
    mVtr.mAutoEditFlags[2] = true;
    mVtr.mAutoEditFlags[1] = false;
    const int frames = static_cast<int>(GetFrameRate(GetMode()) * mCtx.settings.mVtr.GetCurrentDevice().mPreroll);
    const int target = mVtr.mVtrIn > frames ? mVtr.mVtrIn - frames : 0;
    return mCtx.omek.RS422Goto(FramesToVtrTimecode(target).toLatin1().constData());
}

bool ClientCore::SetRecordLength(double frames)
{
    QMutexLocker lock(&mCtx.mutex);
    return IsIngestMode() && mCtx.running && mCtx.omek.SetLastPrimaryVideoClipCount(frames);
}

void ClientCore::UpdateVtrPosition(const QString& timecode)
{
    QMutexLocker lock(&mCtx.mutex);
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
    mVtr.mLastVtrPosition = mVtr.mVtrPosition;
    const std::int64_t position = IsVtrReady() ? VtrTimecodeToFrames(text) : -1;
    const int flags = isTimecode && (bcd & 0x80008000u) ? 2 : 0;
    if (position != mVtr.mVtrPosition || flags != mVtr.mVtrPositionFlags) {
        mVtr.mVtrPosition = position;
        mVtr.mVtrPositionFlags = flags;
        emit SigVtrPosition(static_cast<int>(position & 0xFFFFFFFF), flags);
    }
}

std::int64_t ClientCore::GetVtrPosition() const
{
    QMutexLocker lock(&mCtx.mutex);
    return mVtr.mVtrPosition;
}

}  // namespace bc

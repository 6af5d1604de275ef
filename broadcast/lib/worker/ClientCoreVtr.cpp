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
    if (VtrAllowed() && IsVtrReady())
        mVtr.RecordFromPosition();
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
    return mVtr.SetInOut(in, out);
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
    return mVtr.GetInOutLength();
}

int ClientCore::GetVtrIn() const
{
    return mVtr.GetIn();
}

int ClientCore::GetVtrOut() const
{
    return mVtr.GetOut();
}

bool ClientCore::IsWithinFrames(int a, int b, int tolerance)
{
    return ChannelVtr::IsWithinFrames(a, b, tolerance);
}

int ClientCore::GetRs422Channels() const
{
    return mVtr.Rs422Channels();
}

QString ClientCore::FramesToVtrTimecode(std::int64_t frames) const
{
    return mVtr.FramesToTimecode(frames);
}

std::int64_t ClientCore::VtrTimecodeToFrames(const QString& text) const
{
    return mVtr.TimecodeToFrames(text);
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
    mVtr.UpdateStatus(bytes);
}

void ClientCore::SetVtrPosition(std::int64_t position)
{
    mVtr.SetPosition(position);
}

bool ClientCore::IsVtrStatusEmpty() const
{
    return mVtr.IsStatusEmpty();
}

bool ClientCore::IsVtrReady() const
{
    return mVtr.IsReady();
}

bool ClientCore::IsVtrPlay() const
{
    return mVtr.IsPlay();
}

bool ClientCore::IsVtrRecord() const
{
    return mVtr.IsRecord();
}

bool ClientCore::IsVtrStandby() const
{
    return mVtr.IsStandby();
}

bool ClientCore::IsTapeInsertedPending() const
{
    return mVtr.IsTapeInsertedPending();
}

}  // namespace bc

namespace bc {

int ClientCore::GetPrerollPoint(int seconds) const
{
    return mVtr.PrerollPoint(seconds);
}

bool ClientCore::GotoPreroll()
{
    return mVtr.GotoPreroll();
}

bool ClientCore::SetRecordLength(double frames)
{
    QMutexLocker lock(&mCtx.mutex);
    return IsIngestMode() && mCtx.running && mCtx.omek.SetLastPrimaryVideoClipCount(frames);
}

void ClientCore::UpdateVtrPosition(const QString& timecode)
{
    mVtr.UpdatePosition(timecode);
}

std::int64_t ClientCore::GetVtrPosition() const
{
    return mVtr.GetPosition();
}

}  // namespace bc

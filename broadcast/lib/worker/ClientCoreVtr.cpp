// VTR control of the channel worker: the RS-422 command slots, which ask
// the VTR area, and the queries of the VTR's points, timecodes and status
// that the worker's other steps and its tests read through it.
#include "broadcast/lib/worker/ClientCore.h"

#include <QMutexLocker>

namespace bc {

void ClientCore::OnVtrPlay()
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.Play();
}

void ClientCore::OnVtrRecord()
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.Record();
}

void ClientCore::OnVtrStill()
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.Still();
}

void ClientCore::OnVtrBackward()
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.Backward();
}

void ClientCore::OnVtrForward()
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.Forward();
}

void ClientCore::OnVtrStep(double step)
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.Step(step);
}

void ClientCore::OnVtrJog(double speed)
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.Jog(speed);
}

void ClientCore::OnVtrShuttle(double speed)
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.Shuttle(speed);
}

void ClientCore::OnVtrGoto(int frame)
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.Goto(frame);
}

void ClientCore::OnVtrMoveto(int frame)
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.Moveto(frame);
}

void ClientCore::OnVtrEject()
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.Eject();
}

void ClientCore::OnVtrStandbyOn(bool on)
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.StandbyOn(on);
}

void ClientCore::OnVtrInOutPoint(int in, int out)
{
    QMutexLocker lock(&mCtx.mutex);
    mVtr.InOutPoint(in, out);
}

void ClientCore::OnVtrStop()
{
    QMutexLocker lock(&mCtx.mutex);
    if (IsConnected() && IsVtrControlMode()) {
        mVtr.StopDeck();
        EndVtrEdit(false);
    }
    emit SigVtrCommandDone();
}

bool ClientCore::SetVtrInOut(int in, int out)
{
    return mVtr.SetInOut(in, out);
}

void ClientCore::AdjustVtrInOutToLength(int previousLength)
{
    mVtr.AdjustInOutToLength(previousLength);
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
    return mVtr.FramesToBcd(frames);
}

std::int64_t ClientCore::BcdToFrames(std::uint32_t bcd) const
{
    return mVtr.BcdToFrames(bcd);
}

std::int64_t ClientCore::GetSourceTimecode() const
{
    return mPoll.SourceTimecode(mVtr);
}

void ClientCore::SetTlParameters(const OmekTlParameters& tl)
{
    mPoll.SetTimeline(tl);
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

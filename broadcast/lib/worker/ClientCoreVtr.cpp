// VTR control of the channel worker: the RS-422 command slots, which ask
// the VTR area, and the record length of a batch ingest item.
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

bool ClientCore::SetRecordLength(double frames)
{
    QMutexLocker lock(&mCtx.mutex);
    return IsIngestMode() && mCtx.running && mCtx.omek.SetLastPrimaryVideoClipCount(frames);
}

}  // namespace bc

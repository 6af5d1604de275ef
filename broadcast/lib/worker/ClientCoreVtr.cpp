// VTR control of the channel worker: the RS-422 command slots, which ask
// the VTR area.
#include "broadcast/lib/worker/ClientCore.h"

namespace bc {

void ClientCore::OnVtrPlay()
{
    mVtr.Play();
}

void ClientCore::OnVtrRecord()
{
    mVtr.Record();
}

void ClientCore::OnVtrStill()
{
    mVtr.Still();
}

void ClientCore::OnVtrBackward()
{
    mVtr.Backward();
}

void ClientCore::OnVtrForward()
{
    mVtr.Forward();
}

void ClientCore::OnVtrStep(double step)
{
    mVtr.Step(step);
}

void ClientCore::OnVtrJog(double speed)
{
    mVtr.Jog(speed);
}

void ClientCore::OnVtrShuttle(double speed)
{
    mVtr.Shuttle(speed);
}

void ClientCore::OnVtrGoto(int frame)
{
    mVtr.Goto(frame);
}

void ClientCore::OnVtrMoveto(int frame)
{
    mVtr.Moveto(frame);
}

void ClientCore::OnVtrEject()
{
    mVtr.Eject();
}

void ClientCore::OnVtrStandbyOn(bool on)
{
    mVtr.StandbyOn(on);
}

void ClientCore::OnVtrInOutPoint(int in, int out)
{
    mVtr.InOutPoint(in, out);
}

void ClientCore::OnVtrStop()
{
    ChannelLock lock(mCtx);
    if (mVtr.IsAllowed()) {
        mVtr.StopDeck();
        EndVtrEdit(false);
    }
    emit SigVtrCommandDone();
}

}  // namespace bc

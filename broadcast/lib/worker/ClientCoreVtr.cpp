// VTR control of the channel worker: the RS-422 command slots, which ask
// the VTR area.
#include "broadcast/lib/worker/ClientCore.h"

namespace bc {

// Passes each deck command from the channel thread straight to mVtr, with its arguments unchanged.
// Stop is the exception: it also ends a running edit and reports that the command is done.
void ClientCore::OnVtrPlay()
{
    CheckOnChannelThread(mCtx);
    mVtr.Play();
}

void ClientCore::OnVtrRecord()
{
    CheckOnChannelThread(mCtx);
    mVtr.Record();
}

void ClientCore::OnVtrStill()
{
    CheckOnChannelThread(mCtx);
    mVtr.Still();
}

void ClientCore::OnVtrBackward()
{
    CheckOnChannelThread(mCtx);
    mVtr.Backward();
}

void ClientCore::OnVtrForward()
{
    CheckOnChannelThread(mCtx);
    mVtr.Forward();
}

void ClientCore::OnVtrStep(double step)
{
    CheckOnChannelThread(mCtx);
    mVtr.Step(step);
}

void ClientCore::OnVtrJog(double speed)
{
    CheckOnChannelThread(mCtx);
    mVtr.Jog(speed);
}

void ClientCore::OnVtrShuttle(double speed)
{
    CheckOnChannelThread(mCtx);
    mVtr.Shuttle(speed);
}

void ClientCore::OnVtrGoto(int frame)
{
    CheckOnChannelThread(mCtx);
    mVtr.Goto(frame);
}

void ClientCore::OnVtrMoveto(int frame)
{
    CheckOnChannelThread(mCtx);
    mVtr.Moveto(frame);
}

void ClientCore::OnVtrEject()
{
    CheckOnChannelThread(mCtx);
    mVtr.Eject();
}

void ClientCore::OnVtrStandbyOn(bool on)
{
    CheckOnChannelThread(mCtx);
    mVtr.StandbyOn(on);
}

void ClientCore::OnVtrInOutPoint(int in, int out)
{
    CheckOnChannelThread(mCtx);
    mVtr.InOutPoint(in, out);
}

void ClientCore::OnVtrStop()
{
    CheckOnChannelThread(mCtx);
    // The permission is asked here because it covers two steps: the deck stop, and after it the
    // end of the edit, which is not part of mVtr.
    if (mVtr.IsAllowed()) {
        mVtr.StopDeck();
        EndVtrEdit(false);
    }
    // Sent for a refused stop as well, so a receiver that waits for it is released either way.
    emit SigVtrCommandDone();
}

}  // namespace bc

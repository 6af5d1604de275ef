// bc::OmekConnection: the engine's slots: select, activate, close and loop.
#include "broadcast/lib/OmekConnection.h"
#include "omek/client/OmekClient.h"

namespace bc {

bool OmekConnection::Slot(int slot, unsigned autoOpenFlags)
{
    if (!IsConnected())
        return false;
    if (slot < 0)
        return true;
    mSlot = slot;
    return mpOmekClient->SelectSlot(slot, static_cast<int>(autoOpenFlags));
}

bool OmekConnection::Activate(int slot, int vtrtc, OmekTcType tcSource)
{
    if (!IsConnected())
        return false;
    if (slot < 0)
        return true;
    mActiveSlot = slot;
    return mpOmekClient->Activate(slot, vtrtc, static_cast<int>(tcSource));
}

bool OmekConnection::CloseSlot(int slot)
{
    if (!IsConnected())
        return false;
    const int selected = mSlot;
    if (slot >= 0) {
        mSlot = slot;
        if (!mpOmekClient->SelectSlot(slot, 0))
            return false;
    }
    const bool result = mpOmekClient->Close();
    if (IsConnected() && selected >= 0) {
        mSlot = selected;
        mpOmekClient->SelectSlot(selected, 0);
    }
    return result;
}

bool OmekConnection::Loop(bool loop)
{
    if (!IsConnected() || mSlaveMode || mRecordMode || mTranscodeMode)
        return false;
    return mpOmekClient->SetLoop(loop);
}

}  // namespace bc

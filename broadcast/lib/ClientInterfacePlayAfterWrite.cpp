// The channel client's side of play after write: the worker's coupling
// record, the slave's clip open and the end of a coupling.
#include "broadcast/lib/ClientInterface.h"

#include "broadcast/lib/ClientCore.h"

namespace bc {

PlayAfterWrite ClientInterface::GetPlayAfterWrite() const
{
    const auto core = GetCore();
    return core ? core->GetPlayAfterWrite() : PlayAfterWrite();
}

void ClientInterface::SetPlayAfterWrite(const PlayAfterWrite& record)
{
    if (const auto core = GetCore())
        core->SetPlayAfterWrite(record);
}

void ClientInterface::SlotPlayAfterWriteOff()
{
    PlayAfterWrite record = GetPlayAfterWrite();
    record.DisconnectSlave();
    record.Reset();
    SetPlayAfterWrite(record);
    Create(GetRecordClip(), GetRecordSettings(), -1, OmekTcType(6));
}

}  // namespace bc

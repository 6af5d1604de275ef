// Channel status texts as the media engine sends them every 500 ms: parsed
// into a record, written back with the writers and parsed again.
#include "qemcore/ChannelState.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    QemCore::ChannelState state;
    state.Parse(text.c_str());

    std::string written;
    QemCore::ChannelState::AddClipName(written, state.clip.name, false);
    QemCore::ChannelState::AddUserName(written, state.control.userName, true);
    QemCore::ChannelState::AddDrops(written, state.clip.drops);
    QemCore::ChannelStateGroupInfo::ToOmekOption(written, state.group, true);
    QemCore::ChannelStateStatus::ToOmekOption(written, state.status, true);
    QemCore::ChannelState again;
    again.Parse(written.c_str());
    return 0;
}

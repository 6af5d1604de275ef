// The reply lines of an avatar process as the clip proxy parses them: clip
// facts, buffer positions and the "anc" byte list.
#include "omek/container/OmekAvatarReply.h"

#include <cstdint>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    for (int capacity : { 0, 16 }) {
        OmekAvatarReply reply;
        if (OmekParseAvatarProps(line.c_str(), capacity, reply)) {
            Check(reply.anc.size() <= static_cast<std::size_t>(capacity));
            Check(reply.reelname.value.size() <= 31 && reply.type.value.size() <= 31);
            Check(reply.property.value.size() <= 16383);
        }
    }
    return 0;
}

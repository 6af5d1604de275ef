// A vertical-ancillary data element from outside: the packet parser and the
// acquisition payload collection either succeed or throw their assertion
// failure, never read outside the element, and collect no more bytes than
// the element holds.
#include "platform/sdk/smdk/St436.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::vector<std::uint8_t> element(data, data + size);
    try {
        const auto packets = smdk::ParseSt436Packets(element.data(), element.size());
        const auto payload = smdk::CollectAcquisitionPayload(packets);
        if (payload.size() > size)
            __builtin_trap();
    } catch (const util::assertion_failure&) {
    }
    return 0;
}

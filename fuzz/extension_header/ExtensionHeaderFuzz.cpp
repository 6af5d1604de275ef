// The walk over the maker's extension header: the input is a block as a
// frame file carries it. Converting it into the other byte order and back
// gives the block back whenever the first conversion went through; no
// conversion reads or writes outside the block.
#include "omek/io/omek_io.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    for (bool foreign : { true, false }) {
        std::vector<std::uint8_t> block(data, data + size);
        if (!OmekIo::QemExtensionByteorder(block.data(), static_cast<int>(size), foreign))
            continue;
        const bool changed = std::memcmp(block.data(), data, size) != 0;
        if (changed) {
            Check(OmekIo::QemExtensionByteorder(block.data(), static_cast<int>(size), !foreign));
            Check(std::memcmp(block.data(), data, size) == 0);
        }
    }
    return 0;
}

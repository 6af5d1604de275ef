// Feeds bytes to the SMPTE 436M element decoder (both layouts) and the
// element builder (the bytes read as an extension header).
#include "omek/mxfclip/OmekMxfAnc.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const int allocated = size > 0 ? 4 * (data[0] % 64 + 1) : 4;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(allocated / 4));
    int filled = 0;
    OmekMxfAnc::DecodeElement(data, static_cast<int>(size), out.data(), allocated, &filled, "fuzz");
    std::vector<std::uint8_t> element;
    OmekMxfAnc::BuildElement(data, static_cast<int>(size), 1080, false, size % 2 == 0, size % 3 == 0, element);
    return 0;
}

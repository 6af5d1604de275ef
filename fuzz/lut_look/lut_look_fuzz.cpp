// ".look" 3D LUT files: XML with a size and hexadecimal float nodes.
#include "omek/pixel/OmekLut.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint16_t> grid(OmekLut3dWords);
    get_look_text(text.c_str(), grid.data());
    return 0;
}

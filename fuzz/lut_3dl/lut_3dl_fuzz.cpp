// ".3dl" 3D LUT texts (also what the decrypt program makes of ".e3d" files).
#include "omek/pixel/OmekLut.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint16_t> grid(OmekLut3dWords);
    get_3dl(text.c_str(), grid.data());
    return 0;
}

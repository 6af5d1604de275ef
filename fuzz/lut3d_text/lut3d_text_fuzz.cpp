// LUT3D XML and "#EKDC3DLUT" 3D LUT texts, read line by line.
#include "omek/pixel/OmekLut.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint16_t> grid(OmekLut3dWords);
    get_lut3d_text(reinterpret_cast<const char*>(data), size, grid.data());
    return 0;
}

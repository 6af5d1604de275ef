// The GFL layer's reader of Paint Shop Pro files (psp); a described file may still be refused (16-bit channels, JPEG composites).
#include "fuzz/gfl_detect/GflOneFormatFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return gflfuzz::OneFormat("psp", false, data, size);
}

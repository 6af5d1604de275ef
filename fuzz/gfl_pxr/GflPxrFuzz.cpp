// The GFL layer's reader of Pixar pictures (pxr); a described file may still be refused (12-bit channels).
#include "fuzz/gfl_detect/GflOneFormatFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return gflfuzz::OneFormat("pxr", false, data, size);
}

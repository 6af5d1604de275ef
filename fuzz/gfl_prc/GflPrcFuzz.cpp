// The GFL layer's reader of Palm resource databases (prc): a file it describes decodes.
#include "fuzz/gfl_detect/GflOneFormatFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return gflfuzz::OneFormat("prc", true, data, size);
}

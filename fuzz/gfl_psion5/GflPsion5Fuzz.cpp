// The GFL layer's reader of EPOC multi-bitmap files (psion5): a file it describes decodes.
#include "fuzz/gfl_detect/GflOneFormatFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return gflfuzz::OneFormat("psion5", true, data, size);
}

// The AVC-Intra stream-type reader: the parameter-set block at the start of
// a coded frame (a sequence parameter set found, unescaped and parsed).
// Whatever the bytes, it refuses or gives a type of the library's table,
// and never reads past the 512-byte block.
#include "platform/sdk/avcintra/AVCIntraCodec.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Exactly the block's size, so that a read past it is seen.
    std::vector<std::uint8_t> block(512, 0);
    std::memcpy(block.data(), data, size < block.size() ? size : block.size());
    int type = 0;
    if (AVCIntraGetStype(block.data(), &type) == 0) {
        if (!(type > 0 && type < 280))
            __builtin_trap();
        AVCIntraDecoderHandle decoder = AVCIntraOpenDecoder(type, 1);
        if (!decoder)
            __builtin_trap();
        AVCIntraCloseDecoder(decoder);
    }
    return 0;
}

// The SGI run-length row decoders: byte 0 picks the decoder (bit 0: two
// bytes a channel), byte 1 the pixel count; the rest is the encoded row at
// the end of its block. A decoder writes at most the pixel count, only the
// component it is given, and reads nothing past the block; the byte decoder
// of one-byte rows gives the same samples as far as it writes.
#include "omek/image/SgiRle.h"

#include <cstdint>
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
    if (size < 2 || size > (1u << 16))
        return 0;
    const bool wide = data[0] & 1;
    const int count = data[1];
    const std::vector<unsigned char> block(data + 2, data + size);
    std::vector<std::uint16_t> image(static_cast<std::size_t>(count) * 4 + 4, 0xABCD);
    if (wide)
        SgiRleDecodeRow16(block.data(), static_cast<std::int64_t>(block.size()), image.data() + 2, count);
    else
        SgiRleDecodeRow8(block.data(), static_cast<std::int64_t>(block.size()), image.data() + 2, count);
    for (std::size_t i = 0; i < image.size(); ++i)
        if (i % 4 != 2 || i >= static_cast<std::size_t>(count) * 4 + 2)
            Check(image[i] == 0xABCD);
    if (!wide) {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(count) + 1, 0xAB);
        int written = -1;
        const bool whole = SgiRleDecodeBytes(block.data(), static_cast<std::int64_t>(block.size()), bytes.data(),
                                             count, &written);
        Check(written >= 0 && written <= count && bytes[static_cast<std::size_t>(count)] == 0xAB);
        Check(whole == SgiRleDecodeRow8(block.data(), static_cast<std::int64_t>(block.size()), image.data() + 2,
                                        count));
        for (int i = 0; i < written; ++i)
            Check(image[2 + 4 * static_cast<std::size_t>(i)] == bytes[static_cast<std::size_t>(i)] * 257u);
    }
    return 0;
}

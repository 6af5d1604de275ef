// The Animation decoder over outside bytes: the first two bytes choose the
// depth and frame size, the rest is split into coded frames decoded in turn
// on one decoder (so damage carries over through the reference frame).
// A decode may fail but never reads or writes outside its buffers.
#include "omek/codec/QemQtRle.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const int bits = (data[0] & 1) ? 32 : 24;
    const int width = 1 + (data[0] >> 1) % 64;
    const int height = 1 + data[1] % 48;
    const int frameBytes = 1 + data[2] * 4;
    data += 3;
    size -= 3;
    qtrle::Decoder decoder;
    if (!decoder.Init(bits, width, height))
        __builtin_trap();
    std::vector<std::uint8_t> out(std::size_t(width) * (bits / 8) * height);
    while (size > 0) {
        const std::size_t n = size < std::size_t(frameBytes) ? size : std::size_t(frameBytes);
        // A copy of exactly n bytes, so a read past the frame is caught.
        std::vector<std::uint8_t> frame(data, data + n);
        std::int32_t written = 0;
        if (decoder.Decode(frame.data(), std::int32_t(n), out.data(), std::int32_t(out.size()), written) &&
            written != std::int32_t(out.size()))
            __builtin_trap();
        data += n;
        size -= n;
    }
    return 0;
}

// The line-21 caption slicer over stored VBI lines as the VBI check feeds
// it: 8-bit luma samples imported to float RGBA on the calling thread, then
// sliced. The decoded bytes must number at most two a line, and a failed
// slice must write nothing.
//
// Input: line count (1 byte; bit 7 set asks for a width of 719), then the
// luma samples of the lines (missing samples are black).
#include "omek/pixel/QemRenderIconScaler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int lines = (data[0] & 1) ? 2 : 1;
    const int width = (data[0] & 0x80) ? 719 : 720;
    std::vector<std::uint8_t> luma(std::size_t(lines) * 720, 16);
    std::memcpy(luma.data(), data + 1, std::min(size - 1, luma.size()));
    std::vector<float> pixels(std::size_t(lines) * 720 * 4);
    if (qemrender_directcall_importrgba(luma.data(), pixels.data(), 720, lines, 0, lines, 720, 31, 2) != 1)
        std::abort();
    std::uint8_t out[4] = { 0xEE, 0xEE, 0xEE, 0xEE };
    int count = -1;
    const int result = qemrender_cc608_decode(nullptr, pixels.data(), width, lines, out, &count);
    if (width != 720) {
        if (result != 3 || count != -1 || out[0] != 0xEE)
            std::abort();
        return 0;
    }
    if ((result != 0 && result != 6) || count < 0 || count > 2 * lines || (result == 6 && count != 0))
        std::abort();
    for (int i = 0; i < count; ++i)
        if (out[i] == 0x80)
            std::abort();
    return 0;
}

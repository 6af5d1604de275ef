// The codestream search of the JPEG 2000 header parse over hostile data:
// the first two bytes choose the start offset (also past the data), the
// rest is the data. The search ends, reads nothing outside the data (the
// data is copied into a block of its exact size), and a found codestream
// lies within the data: at SOC followed by SIZ, or behind a 'jp2c' box
// header.
#include "qemml/qemml_jpeg2k.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::int64_t start = static_cast<std::int64_t>(data[0] | (data[1] << 8)) - 16;
    const std::size_t count = size - 2;
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[count ? count : 1]);
    std::memcpy(block.get(), data + 2, count);
    std::int64_t offset = start;
    const int found = qemml_jp2k_locate_codestream(block.get(), static_cast<std::int64_t>(count), &offset);
    if (found) {
        const std::int64_t n = static_cast<std::int64_t>(count);
        Check(offset >= 0 && offset <= n);
        const std::uint8_t soc[4] = {0xff, 0x4f, 0xff, 0x51};
        const bool bare = offset + 4 <= n && std::memcmp(block.get() + offset, soc, 4) == 0;
        const bool box = offset >= 8 && std::memcmp(block.get() + offset - 4, "jp2c", 4) == 0;
        Check(bare || box);
    }
    std::int64_t unchanged = 5;
    Check(qemml_jp2k_locate_codestream(nullptr, 10, &unchanged) == 0 && unchanged == 5);
    return 0;
}

// The stripe header of striped REDCODE chunks: the first four bytes choose
// the frame size, the rest is the chunk. Laid-out stripes stay within the
// chunk and the half-size frame.

#include "omek/image/OmekRedcode.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const int width = (data[0] << 8 | data[1]) & 0x1FFE;
    const int height = (data[2] << 8 | data[3]) & 0x1FFE;
    std::vector<OmekRedcodeStripe> stripes;
    const long long chunk = static_cast<long long>(size) - 4;
    if (OmekR3DCodec::ParseStripes(data + 4, chunk, width, height, stripes)) {
        long long columns = 0;
        for (const OmekRedcodeStripe& s : stripes) {
            if (s.offset < 0 || s.length < 0 || s.offset + s.length > chunk)
                __builtin_trap();
            columns += s.codedWidth - s.left - s.right;
        }
        if (columns > width / 2)
            __builtin_trap();
    }
    return 0;
}

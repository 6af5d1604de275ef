// The JPEG 2000 decode into the internal image, as LoadImage and the
// thumbnails call it: a bare code stream or a whole JP2 file (the box walk
// finds its code-stream box), at full resolution (a 64 x 64 picture) and
// at reduced resolution, into a bounded buffer. Whatever the bytes, the
// decode ends, refuses or gives a picture that fits the buffer.
#include "omek/image/OmekJp2k.h"

#include <cstddef>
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
    if (size > (1u << 20))
        return 0;
    static std::vector<char> out(64 * 64 * 8);
    const std::vector<char> in(data, data + size);  // the decode never writes it
    for (const int levels : {0, 2}) {
        int width = 64, height = 64;
        if (OmekJp2kImport(out.data(), static_cast<int>(out.size()), in.empty() ? nullptr : in.data(),
                           static_cast<int>(in.size()), &width, &height, false, levels, 709, 1))
            Check(width >= 1 && height >= 1 && static_cast<std::size_t>(width) * height * 8 <= out.size());
    }
    return 0;
}

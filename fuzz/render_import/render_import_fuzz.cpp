// The import dispatcher over any code, flags, size, pitch and band, with a
// stored image exactly as large as the lines a kernel may read and a float
// image of exactly width x height pixels, both on the heap so that
// AddressSanitizer sees every byte read or written outside them. The floats
// must equal the test model's (a NaN that arithmetic made may be any NaN).
//
// Input: code (4 bytes, little-endian), flags (4), width (2), height (1),
// pitch selector (1), first (1), last (1), then the stored bytes (repeated
// to fill the image).
#include "render/QemRenderImport.h"
#include "render/qemrender.h"

#include "testing/render/PixelReference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 14)
        return 0;
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 | std::uint32_t(data[at + 2]) << 16 |
               std::uint32_t(data[at + 3]) << 24;
    };
    const int code = int(u32(0));
    const std::uint32_t flags = u32(4);
    const int width = (data[8] | data[9] << 8) % 2049;
    const int height = data[10] % 17;
    const int family = (code >> 8) & 0xff;
    const int layout = (code & 0xff) >= 17 && (code & 0xff) <= 20 ? 12 : code & 0xff;
    // 0: derived; otherwise the bare line length minus 3 to plus 60 bytes,
    // never negative.
    const std::int64_t bare = qemrendertest::ReferenceLineBytes(family, layout, width);
    const int pitch = data[11] == 0 ? 0 : int(std::max<std::int64_t>(0, bare + data[11] % 64 - 3));
    // Bands may start before the image and end after it.
    const int first = int(std::int8_t(data[12])) % 20;
    const int last = int(std::int8_t(data[13])) % 20;

    const std::int64_t bytes = qemrendertest::ImageBytes(family, layout, width, height, pitch, flags);
    std::vector<std::uint8_t> src(static_cast<std::size_t>(bytes));
    const std::size_t payload = size - 14;
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = payload ? data[14 + i % payload] : std::uint8_t(i);
    std::vector<float> dst(std::size_t(width) * height * 4, -3.0f), want = dst;
    const float* matrix = qemrender_get_colormatrix(3, 1);
    const int got = qemrender_import_dispatch(src.data(), dst.data(), width, height, first, last, pitch, code, flags,
                                              matrix);
    const int expected = qemrendertest::ReferenceImport(src.data(), want.data(), width, height, first, last, pitch,
                                                        code, flags, matrix);
    if (got != expected)
        std::abort();
    for (std::size_t i = 0; i < dst.size(); ++i)
        if (std::memcmp(&dst[i], &want[i], 4) != 0 && !(std::isnan(dst[i]) && std::isnan(want[i])))
            std::abort();
    return 0;
}

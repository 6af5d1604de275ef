// The export dispatcher over any code, flags, size, pitch and band, with a
// float image of exactly width x height pixels and a stored image exactly as
// large as the rows a kernel may write, both on the heap so that
// AddressSanitizer sees every byte read or written outside them. The code is
// taken as it is, or through the format-code mappers from a board video
// mode or a pixel type.
//
// Input: format (4 bytes, little-endian), flags (4), width (2), height (1),
// pitch selector (1), first (1), last (1), mapper selector (1), then the
// float bytes (repeated to fill the image).
#include "render/QemRenderExport.h"
#include "render/QemRenderFormatMap.h"
#include "render/qemrender.h"

#include "testing/render/PixelReference.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 15)
        return 0;
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 | std::uint32_t(data[at + 2]) << 16 |
               std::uint32_t(data[at + 3]) << 24;
    };
    const std::uint32_t format = u32(0);
    const std::uint32_t flags = u32(4);
    const int width = (data[8] | data[9] << 8) % 2049;
    const int height = data[10] % 17;
    // 0: the format is the code; 1: a board mode; 2: a pixel type.
    const int mapper = data[14] % 3;
    const int code = mapper == 0 ? int(format)
                   : mapper == 1 ? qemrender_format_from_svmode(format)
                                 : qemrender_format_from_pixeltype(format);
    const int family = (code >> 8) & 0xff;
    const int layout = code & 0xff;
    // 0: derived; otherwise the bare line length minus 3 to plus 60 bytes,
    // never negative.
    const std::int64_t bare = qemrendertest::ReferenceLineBytes(family, layout, width);
    const int pitch = data[11] == 0 ? 0 : int(std::max<std::int64_t>(0, bare + data[11] % 64 - 3));
    // Bands may start before the image and end after it.
    const int first = int(std::int8_t(data[12])) % 20;
    const int last = int(std::int8_t(data[13])) % 20;

    std::vector<float> src(std::size_t(width) * height * 4);
    const std::size_t payload = (size - 15) / 4;
    for (std::size_t i = 0; i < src.size(); ++i) {
        if (payload)
            std::memcpy(&src[i], data + 15 + 4 * (i % payload), 4);
        else
            src[i] = float(i % 256) / 255.0f;
    }
    const std::int64_t bytes = qemrendertest::ImageBytes(family, layout, width, height, pitch, flags);
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(bytes));
    const float* matrix = qemrender_get_colormatrix(1, 6);
    qemrender_export_dispatch(src.data(), dst.data(), width, height, first, last, pitch, code, flags, matrix);
    // The callbacks alone, on the first line, in every form.
    if (width > 0 && height > 0) {
        std::vector<float> buffer(std::size_t((width + 15) & ~15) * 4);
        const int bits = 8 + 2 * (data[11] % 5);
        qemrender_export_fixed_callback(src.data(), buffer.data(), width, bits, flags & 1, flags & 1, 1, matrix);
        qemrender_export_chroma_lowpass(src.data(), buffer.data(), width, bits, 1, 1, (flags >> 1) & 1, matrix);
        qemrender_export_chroma_matrix(src.data(), buffer.data(), width, bits, 1, 1, (flags >> 1) & 1, matrix);
        std::vector<float> line(src.begin(), src.begin() + std::ptrdiff_t(width) * 4);
        qemrender_import_fixed_callback(line.data(), line.data(), width, bits, flags & 1, flags & 1, 0, matrix);
    }
    return 0;
}

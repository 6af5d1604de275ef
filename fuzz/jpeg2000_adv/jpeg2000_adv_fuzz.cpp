// The ADV raw stream parser over a 64 x 64 frame of 5 levels, and when it
// parses, the rate control and the codestream built from the kept passes.
//
// Input: mode selector (1 byte: RAW2K, RAW4K, RAW422), then the stream
// sizes (4 bytes little-endian each: 6, 24 or 4 of them) and the streams,
// each cut to what is left.
#include "render/Jp2kRawImage.h"
#include "render/QemRenderJpegRateControl.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const int kModes[3] = {1, 2, 4};
    static const int kStreams[3] = {6, 24, 4};
    const int selector = data[0] % 3;
    const int mode = kModes[selector];
    const int count = kStreams[selector];
    std::size_t pos = 1;
    std::vector<std::vector<std::uint8_t>> streams(static_cast<std::size_t>(count));
    std::vector<std::uint32_t> lengths(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count && pos + 4 <= size; ++i, pos += 4)
        lengths[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(data[pos]) | data[pos + 1] << 8 |
                                               data[pos + 2] << 16 | static_cast<std::uint32_t>(data[pos + 3]) << 24;
    const void* pointers[24] = {};
    int sizes[24] = {};
    for (int i = 0; i < count; ++i) {
        const std::size_t n = std::min<std::size_t>(lengths[static_cast<std::size_t>(i)], size - std::min(pos, size));
        streams[static_cast<std::size_t>(i)].assign(data + pos, data + pos + n);
        pos += n;
        pointers[i] = streams[static_cast<std::size_t>(i)].empty() ? nullptr : streams[static_cast<std::size_t>(i)].data();
        sizes[i] = static_cast<int>(n);
    }
    qemrender_jpeg2000_codestream_param p;
    qemrender_jpeg2000_codestream_param_init(&p, -1);
    qemrender_jpeg2000_codestream_param_set_xsize(&p, 64);
    qemrender_jpeg2000_codestream_param_set_ysize(&p, 64);
    qemrender_jpeg2000_codestream_param_set_bitdepth(&p, 12);
    qemrender_jpeg2000_codestream_param_set_interlaced(&p, 0);
    qemrender_jpeg2000_codestream_param_set_subsampling(&p, mode == 4 ? 1 : 0);
    qemrender_jpeg2000_codestream_param_set_framerate(&p, 24000);
    int valid = 0;
    qemrender_jpeg2000_codestream_param_validate(&p, 0, &valid);
    Jp2kRawImage image(nullptr);
    if (!image.Init(&p))
        return 0;
    Jp2kRawEncoderADV parser(mode);
    if (parser.Parse(&image, 0, pointers, sizes) == 0)
        return 0;
    const int budgets[3] = {3000, 1000, -1};
    if (Jp2kRateControl(image, budgets, 0) == 0)
        return 0;
    std::vector<std::uint8_t> out(1 << 20);
    Jp2kCodestreamWriter writer;
    writer.destination = out.data();
    writer.capacity = static_cast<std::int64_t>(out.size());
    Jp2kBuildCodestream(nullptr, image, p, writer);
    return 0;
}

// The IPX KLV stream parser over a 64 x 64 frame of 5 levels, and when it
// parses, the rate control and the codestream built from the kept passes.
// The input is the stream, in host byte order.
#include "render/Jp2kRawImage.h"
#include "render/QemRenderJpegRateControl.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> stream(data, data + size);
    qemrender_jpeg2000_codestream_param p;
    qemrender_jpeg2000_codestream_param_init(&p, -1);
    qemrender_jpeg2000_codestream_param_set_xsize(&p, 64);
    qemrender_jpeg2000_codestream_param_set_ysize(&p, 64);
    qemrender_jpeg2000_codestream_param_set_bitdepth(&p, 12);
    qemrender_jpeg2000_codestream_param_set_interlaced(&p, 0);
    qemrender_jpeg2000_codestream_param_set_subsampling(&p, 0);
    qemrender_jpeg2000_codestream_param_set_framerate(&p, 24000);
    int valid = 0;
    qemrender_jpeg2000_codestream_param_validate(&p, 0, &valid);
    Jp2kRawImage image(nullptr);
    if (!image.Init(&p))
        return 0;
    Jp2kRawEncoderIPX parser;
    const void* pointers[1] = {stream.empty() ? nullptr : stream.data()};
    const int sizes[1] = {static_cast<int>(stream.size())};
    if (parser.Parse(&image, 0, pointers, sizes) == 0)
        return 0;
    const int budgets[3] = {-1, 2000, 500};
    if (Jp2kRateControl(image, budgets, 0) == 0)
        return 0;
    std::vector<std::uint8_t> out(1 << 20);
    Jp2kCodestreamWriter writer;
    writer.destination = out.data();
    writer.capacity = static_cast<std::int64_t>(out.size());
    Jp2kBuildCodestream(nullptr, image, p, writer);
    return 0;
}

// Expands arbitrary burn-in templates (field references, widths, escapes)
// against a filled frame record and draws the result with its directives
// (state, shapes, images, line handling) into a small overlay with a real
// font and image.
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_burnin.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

qemml_burnin_resources* Table()
{
    static qemml_burnin_resources* table = [] {
        auto* t = new qemml_burnin_resources();
        burnin_font_create(nullptr, t, 0, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, 12, 1, 1, 4);
        burnin_font_create(nullptr, t, 1, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, 8, 5, 3, 9);
        std::vector<std::uint8_t> bmp(54 + 4 * 4 * 3, 0);
        std::fill(bmp.begin() + 54, bmp.end(), 0x80);
        bmp[0] = 'B';
        bmp[1] = 'M';
        bmp[10] = 54;
        bmp[18] = 4;
        bmp[22] = 3;
        burnin_image_create(nullptr, t, 2, bmp.data(), static_cast<std::int64_t>(bmp.size()));
        return t;
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    qemml_frameinfo frame;
    qemml_image image;
    frame.vitcvalid = data[0] & 1;
    frame.vitc[0] = 0x12345678;
    frame.timelinetc = static_cast<std::int32_t>(0x01020304u * data[1]);
    frame.timelineframe = data[0] * 1000;
    frame.rawtintvalid = 1;
    frame.rawtint = static_cast<float>(data[1]) * 1234.5f - 100000.0f;
    std::strcpy(frame.filepath, "/a/b.c");
    image.frametype = data[0] % 24;
    image.fps = data[1] % 130;
    image.dropframe = data[0] >> 7;
    image.videomode = static_cast<std::uint32_t>(data[0]) << 24 | static_cast<std::uint32_t>(data[1]) << 16;
    image.width = 4096;
    image.height = 2160;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<std::uint8_t> overlay(96 * 48 * 4);
    burnin_render(Table(), overlay.data(), 96, 48, text.c_str(), &frame, &image, data[0] & 31,
                  static_cast<float>(data[1]) / 255.0f);
    char out[200];
    burnin_expand(&frame, &image, out, sizeof out, text.c_str(), data[1] & 31);
    return 0;
}

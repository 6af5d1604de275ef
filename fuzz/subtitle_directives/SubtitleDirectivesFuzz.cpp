// Measures and draws arbitrary subtitle texts (fonts, colours, border,
// shadow, underline, ruby, images) with a real font file into a picture of
// the measured block.
#include "qemml/qemml_burnin.h"
#include "qemml/qemml_subtitle.h"

#include <cstdint>
#include <string>

namespace {

qemml_subtitlerender* Context()
{
    static qemml_subtitlerender* context = [] {
        auto* table = new qemml_burnin_resources();
        auto* c = new qemml_subtitlerender();
        subtitlerender_ft2_init(nullptr, c, table);
        subtitlerender_ft2_font_create(c, 0, 1, 0, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        subtitlerender_ft2_font_create(c, 1, 2, 0, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
        return c;
    }();
    return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 2048)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    double ax = 0.0, ay = 0.0;
    int w = 0, h = 0, subpixel = 1;
    delete[] subtitlerender_ft2_image(Context(), text.c_str(), 640, 360, 0.75, &ax, &ay, &w, &h, &subpixel);
    return 0;
}

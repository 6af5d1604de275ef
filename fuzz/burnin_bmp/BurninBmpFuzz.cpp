// Takes arbitrary bytes as a BMP file image into a burn-in image slot, as
// the burn-in image control and buffer parameter do, then reads every pixel
// of the slot; the pixel block must stay inside the data.
#include "qemml/qemml_burnin.h"

#include <cstdint>
#include <memory>
#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto* table = new qemml_burnin_resources();
    // An exact copy, so that a read past the data shows under the sanitizers.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
    std::copy(data, data + size, copy.get());
    if (burnin_image_create(nullptr, table, 0, copy.get(), static_cast<std::int64_t>(size))) {
        const auto image = burnin_image_get(table, 0);
        if (image && static_cast<std::int64_t>(image->width) * image->height <= 1 << 20) {
            volatile std::uint32_t sum = 0;
            for (std::int64_t i = 0; i < static_cast<std::int64_t>(image->width) * image->height * 4; ++i)
                sum = sum + image->pixels[static_cast<std::size_t>(i)];
        }
        burnin_image_free(table, 0);
    }
    return 0;
}

// The raw camera decode over any source: a single four-component
// codestream or a strip container, decoded into a mosaic buffer of 1 MiB on
// the heap, with green restoration and squaring.
#include "render/qemrender.h"
#include "render/qemrender_jpeg2000.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QemRenderContext* context = [] {
        QemRenderConfig config{0, 0.0f, 0, nullptr};
        QemRenderContext* c = qemrender_init(QEMRENDER_CONFIG_VERSION, &config);
        qemrender_set_callback(c, "error", reinterpret_cast<qemrender_function>(+[](void*, const char*) { return 0; }),
                               nullptr);
        return c;
    }();
    std::vector<std::uint8_t> source(data, data + size);
    std::vector<std::uint8_t> destination(1 << 20);
    qemrender_jpeg2000_red_decode_record record;
    std::memset(&record, 0, sizeof record);
    record.green_restore = 1;
    record.square = 1;
    qemrender_jpeg2000_work* work = qemrender_jpeg2000_kakadu_red_decode(
        context, destination.data(), static_cast<int>(destination.size()), source.empty() ? nullptr : source.data(),
        static_cast<int>(source.size()), &record, nullptr);
    int out = 0, status = 0;
    qemrender_jpeg2000_kakadu_red_decode_ready(context, work, &out, &status);
    return 0;
}

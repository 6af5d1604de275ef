// A stored JPEG 2000 frame as the decode work and the pre-processing work
// take it: decoded progressive into 4 MiB, and split into single-component
// codestreams by the block level (markers, tier-2 packets, the block coder
// for blocks that change width).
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
    const void* bytes = source.empty() ? nullptr : source.data();
    {
        std::vector<std::uint8_t> destination(4 << 20);
        qemrender_jpeg2000_decode_record record;
        std::memset(&record, 0, sizeof record);
        std::strcpy(record.mode, "p");
        record.discard_levels = size > 0 ? data[size - 1] % 4 : 0;
        qemrender_jpeg2000_work* work = qemrender_jpeg2000_kakadu_decode(
            context, destination.data(), static_cast<int>(destination.size()), bytes, static_cast<int>(size), &record,
            nullptr);
        int out = 0, status = 0;
        qemrender_jpeg2000_kakadu_decode_ready(context, work, &out, &status);
    }
    {
        std::vector<std::uint8_t> destination(size * 4 + 65536);
        qemrender_jpeg2000_preproc_record record;
        std::memset(&record, 0, sizeof record);
        std::strcpy(record.mode, "MODE422");
        qemrender_jpeg2000_work* work = qemrender_jpeg2000_kakadu_preproc(
            context, destination.data(), static_cast<int>(destination.size()), bytes, static_cast<int>(size), 0, 0,
            &record, nullptr);
        int out[4] = {}, status = 0;
        qemrender_jpeg2000_kakadu_preproc_ready(context, work, out, &status);
    }
    return 0;
}

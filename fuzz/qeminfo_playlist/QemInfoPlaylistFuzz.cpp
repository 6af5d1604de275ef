// Extracts the playlist from arbitrary dumped log text: at most 64 entries,
// each at most 983 bytes and a line end, in a buffer that never overflows.
#include "qeminfo/qeminfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static qeminfo_context context;
    static const bool initialised = [] {
        qeminfo_set_message_box_hook([](const char*, const char*) {});
        return qeminfo_init(&context) == 1;
    }();
    if (!initialised)
        std::abort();
    if (size == 0)
        return 0;
    std::FILE* logs = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (!logs)
        return 0;
    qeminfo_clear_output(&context, static_cast<int>(data[0] & 1));
    qeminfo_extract_playlist(&context, logs);
    std::fclose(logs);
    int lines = 0;
    for (int i = 0; i < context.output_fill; ++i)
        lines += context.output[i] == '\n';
    if (lines > 64 || context.output_fill > 64 * (983 + 2) || context.output[context.output_fill] != '\0')
        std::abort();
    return 0;
}

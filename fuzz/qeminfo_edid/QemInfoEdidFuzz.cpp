// Decodes arbitrary EDID bytes as the monitor dump does: the base block,
// and the second block as an extension of its own tag and as a CEA-861
// block. Every row stays within its block, the decoder reads nothing past
// the 256 bytes, and the output buffer is never overrun.
//
// Input: up to 256 EDID bytes (shorter input is padded with zeros).
#include "qeminfo/qeminfo.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kCapacity = 1 << 20;

qeminfo_context& Context()
{
    static qeminfo_context context = [] {
        qeminfo_context c;
        c.output_capacity = kCapacity;
        c.output = new char[kCapacity + 1];  // lives for the process
        return c;
    }();
    return context;
}

void Check(const qeminfo_context& context, int base)
{
    if (context.output_fill > context.output_capacity || context.output[context.output_fill] != '\0')
        std::abort();
    for (const char* line = context.output; *line;) {
        const char* end = std::strchr(line, '\n');
        if (!end)
            break;
        if (end - line > 7 && line[6] == ' ' && std::strspn(line, "0123456789abcdef") == 6) {
            const unsigned long position = std::strtoul(std::string(line, 6).c_str(), nullptr, 16);
            if (position < static_cast<unsigned long>(base) || position >= static_cast<unsigned long>(base) + 128)
                std::abort();
        }
        line = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Exactly 256 bytes on the heap, so that a read past them is caught.
    std::vector<std::uint8_t> edid(256, 0);
    std::memcpy(edid.data(), data, size < 256 ? size : 256);
    qeminfo_context& context = Context();

    qeminfo_clear_output(&context, 0);
    qeminfo_edid_decode(&context, 0, edid.data());
    Check(context, 0);
    qeminfo_clear_output(&context, 1);
    qeminfo_edid_decode(&context, 0x80, edid.data() + 128);
    Check(context, 0x80);
    edid[128] = 0x02;
    qeminfo_clear_output(&context, 0);
    qeminfo_edid_decode(&context, 0x80, edid.data() + 128);
    Check(context, 0x80);
    return 0;
}

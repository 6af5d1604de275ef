// Decodes arbitrary PCI configuration bytes (of any length; the decoder
// reads bytes past it as 0): the header rows of every type and the
// capability walk. No row may stand past the configuration header, and the
// output buffer is never overrun.
//
// Input: the configuration bytes.
#include "qeminfo/qeminfo.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qeminfo_context& context = Context();
    qeminfo_clear_output(&context, size > 0 && (data[0] & 1));
    const int length = static_cast<int>(size > 4096 ? 4096 : size);
    qeminfo_pci_config_decode(&context, data, length);
    if (size > 0x34)
        qeminfo_pci_capabilities(&context, data, length, data[0x34] | 0x40);
    if (context.output_fill > context.output_capacity || context.output[context.output_fill] != '\0')
        std::abort();
    // Every row starts with its offset in three hexadecimal digits.
    for (const char* line = context.output; *line;) {
        const char* end = std::strchr(line, '\n');
        if (!end)
            break;
        if (end - line > 4 && line[3] == ' ' && std::strspn(line, "0123456789abcdef") == 3 && std::strtoul(std::string(line, 3).c_str(), nullptr, 16) >= 0x100)
            std::abort();
        line = end + 1;
    }
    return 0;
}

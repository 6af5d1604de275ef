// Subtitle documents: the parser reads any bytes as XML without loading a
// DTD or an outside entity; what it finds stays within the document.
#include "platform/asdcp/AS_DCP.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 18))
        return 0;
    ASDCP::TimedText::DCSubtitleParser parser;
    if (ASDCP_SUCCESS(parser.OpenRead(std::string(reinterpret_cast<const char*>(data), size)))) {
        ASDCP::TimedText::TimedTextDescriptor tdesc;
        parser.FillTimedTextDescriptor(tdesc);
        if (tdesc.ResourceList.size() > size)
            __builtin_trap();
    }
    return 0;
}

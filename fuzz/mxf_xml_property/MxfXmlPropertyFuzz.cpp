// Feeds text to the side-file tag scanner of the MXF reader with the
// property and parent names of the P2 and XDCAM HD tables.
#include "omek/mxfclip/OmekFreeMxf.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const char* const kPairs[][2] = {{"SceneNo.", "Scenario"}, {"lib:Alias", "Title"}, {"name", "Creator"},
                                            {"LastUpdatePerson ", "Access"}, {"Title", "NonRealTimeMeta"}};
    char out[OmekFreeMxf::kXmlPropertySize];
    for (const auto& pair : kPairs)
        OmekFreeMxf::ExtractXMLProperty(text.c_str(), pair[0], pair[1], out);
    return 0;
}

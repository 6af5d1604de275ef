// Cineon header analysis: the input is a frame file's first bytes. The
// analysis must leave them alone and give a sane raster when it accepts;
// a clip's analysis of the same bytes agrees with it.
#include "omek/image/OmekCineon.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<char> bytes(data, data + size);
    const OmekCineonHeaderFacts facts = AnalyzeCineonHeader(bytes.data(), static_cast<int>(size), 0);
    Check(size == 0 || std::memcmp(bytes.data(), data, size) == 0);
    if (facts.accepted)
        Check(facts.x > 0 && facts.y > 0 && facts.dataOffset >= 0 && facts.dataSize == facts.linePitch * facts.y);
    OmekCineon clip;
    Check(clip.AnalyzeHeader(bytes.data(), 0, static_cast<int>(size), nullptr) == facts.accepted);
    return 0;
}

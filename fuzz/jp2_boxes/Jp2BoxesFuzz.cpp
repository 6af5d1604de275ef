// The JPEG 2000 header readers: the JP2 box walk and the codestream marker
// walk. Whatever the bytes, they end, refuse or accept with a raster inside
// the bytes' claims, and never read past the bytes given.
#include "omek/codec/OmekJpc.h"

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
    // An exact-size copy, so that a read past the end is seen by the
    // address checker.
    std::vector<char> bytes(data, data + size);
    const char* header = bytes.empty() ? nullptr : bytes.data();
    const int filled = static_cast<int>(size);
    {
        OmekJp2 clip;
        if (clip.AnalyzeHeader(header, 0, filled, nullptr)) {
            Check(clip.mX > 0 && clip.mY > 0);
            Check(clip.mDataOffset >= 16 && clip.mDataOffset <= filled);
        }
    }
    {
        OmekJpc clip;
        if (clip.AnalyzeHeader(header, 0, filled, nullptr))
            Check(clip.mX > 0 && clip.mY > 0);
    }
    if (size >= 16) {
        const std::uint8_t* content = nullptr;
        std::uint32_t type = 0;
        std::uint64_t length = 0;
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
        if (OmekJp2::ReadBoxHeader(begin, begin + size, &content, &type, &length))
            Check(content >= begin + 8 && content <= begin + size);
    }
    return 0;
}

// Scenarist SCC text from outside: the caption map reader, then the writer
// on what it read; every stored pair carries odd parity and is not the null
// pair, and the written text reads back to frames of the map (timecodes
// wrap after a day, so only maps within one day are compared).
#include "omek/container/OmekScc.h"

#include <cstdint>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 16))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    OmekScc clip;
    const double rate = 30000.0 / 1001.0;
    if (!clip.SetClosedCaptionMap(text.data(), static_cast<int>(text.size()), rate))
        return 0;
    for (const auto& e : clip.Captions()) {
        Check(__builtin_popcount(e.second.mByte1) % 2 == 1 && __builtin_popcount(e.second.mByte2) % 2 == 1);
        Check(!(e.second.mByte1 == 0x80 && e.second.mByte2 == 0x80));
    }
    const bool oneDay = clip.Captions().empty() || clip.Captions().rbegin()->first < 24 * 3600 * 30;
    std::string written;
    if (clip.WriteSccText(written) && oneDay) {
        OmekScc again;
        Check(again.SetClosedCaptionMap(written.data(), static_cast<int>(written.size()), rate));
        for (const auto& e : again.Captions())
            Check(clip.Captions().count(e.first) == 1);
    }
    return 0;
}

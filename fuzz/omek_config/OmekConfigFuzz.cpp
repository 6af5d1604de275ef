// The media library's configuration reader: the input is read as a
// configuration file through a FILE* over the input's bytes (fmemopen),
// which sends its section heads through the recogniser of every core
// section and every module and its lines through the section handlers. The
// settings read must stay inside their limits.
//
// Every input is judged on its own: every setting starts from its default
// for each one (OmekConfigResetSettings, which also resets each module's
// settings), so the order in which inputs arrive does not change what is
// checked and a failing input fails alone.
#include "omek/formats/OmekFormats.h"
#include "omek/io/OmekConfig.h"

#include <cstdint>
#include <cstdio>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool registered = (OmekFormats::RegisterAll(), true);
    (void)registered;
    OmekConfigResetSettings();
    // fmemopen refuses a buffer of no bytes: empty input is read from memory.
    std::FILE* file = size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "r") : nullptr;
    if (file) {
        Check(OmekConfigRead(file));
        std::fclose(file);
    } else {
        Check(OmekConfigRead(reinterpret_cast<const char*>(data), size));
    }

    const OmekCoreSettings& core = GlobalOmekCoreSettings();
    Check(core.vdcpPredictions >= 64 && core.vdcpPredictions <= 150);
    Check(core.memorySize == -1 || (core.memorySize >= 0x40000000 && core.memorySize <= 0x2000000000));
    Check(core.fabricateVideoPatternCount >= 0 && core.fabricateVideoPatternCount <= 32);
    return 0;
}

// The media library's configuration reader: the input is written as a
// configuration file and read, which sends its section heads through every
// recogniser and its lines through the section handlers. The settings read
// must stay inside their limits.
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/omek_io.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/qem_fuzz_omek_config_" + std::to_string(getpid()) + ".ini";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    Check(OmekIo::Config(path.c_str()));
    std::remove(path.c_str());

    const OmekCoreSettings& core = GlobalOmekCoreSettings();
    Check(core.vdcpPredictions >= 64 && core.vdcpPredictions <= 150);
    Check(core.memorySize == -1 || (core.memorySize >= 0x40000000 && core.memorySize <= 0x2000000000));
    Check(core.fabricateVideoPatternCount >= 0 && core.fabricateVideoPatternCount <= 32);
    return 0;
}

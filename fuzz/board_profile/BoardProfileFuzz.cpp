// Parses arbitrary text as a board profile: a refused profile leaves
// nothing behind and names its reason; an accepted one holds only devices
// whose rasters all have sections and usable areas inside their memory.
#include "platform/board/BoardProfile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    qemboard::BoardProfile profile;
    std::string error;
    if (!qemboard::ParseBoardProfile(text, profile, error)) {
        if (error.empty() || !profile.devices.empty() || !profile.rasters.empty())
            std::abort();
        return 0;
    }
    for (const qemboard::DeviceProfile& d : profile.devices) {
        for (int raster : d.rasters) {
            if (!profile.rasters.count(raster))
                std::abort();
        }
        const std::uint64_t end = d.usableEnd ? d.usableEnd : d.memory;
        if (d.usableStart >= end || end > d.memory || d.memory % 4096 || d.windows > 8)
            std::abort();
        for (const qemboard::JackProfile& j : d.jacks) {
            if (j.name.empty() || j.name.size() > 31)
                std::abort();
        }
    }
    return 0;
}

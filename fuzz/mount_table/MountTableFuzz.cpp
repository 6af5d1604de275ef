// The mount table and the links of /dev/disk/by-label as the system writes
// them: every line of the input is read as a line of /proc/self/mountinfo
// and as a label link name, with their escapes undone. Undoing escapes never
// makes a text longer.
#include "platform/os/Volumes.h"

#include <cstdint>
#include <sstream>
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
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    while (std::getline(in, line)) {
        std::string mountPoint, fileSystem, source;
        if (qemos::ParseMountInfoLine(line, mountPoint, fileSystem, source))
            Check(mountPoint.size() + fileSystem.size() + source.size() <= line.size());
        Check(qemos::UnescapeLabel(line).size() <= line.size());
    }
    return 0;
}

// Dumps arbitrary bytes as a ring-log section, as another program may have
// left them: the header sizes are checked against the section, the copy and
// both walks stay within it, and no record's text runs past its record.
//
// Input: the section's bytes (header and buffer). The report goes nowhere.
#include "qeminfo/qeminfo.h"

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::FILE* sink = std::fopen("/dev/null", "wb");
    if (!sink)
        return 0;
    // A heap copy of exactly the section, so that a read past it is caught.
    const std::vector<std::uint8_t> section(data, data + size);
    qeminfo_report report;
    report.Attach(sink, qeminfo_report::Text);
    qeminfo_shm_dump(section.empty() ? nullptr : section.data(), section.size(), report, 0xffffffffu);
    qeminfo_shm_dump(section.empty() ? nullptr : section.data(), section.size(), report, 0x200);
    report.Close();
    return 0;
}

// The "CPU Info" lines from the processor's identification leaves and the
// "Registry Info" lines from the hardware registry.
#include "qeminfo/qeminfo_private.h"

#include "platform/os/HardwareRegistry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

// Fills the registers in the order EAX, EBX, ECX, EDX, with subleaf 0. On other processors they
// stay zero, so callers always read defined values.
void qeminfo_cpuid(std::uint32_t leaf, std::uint32_t registers[4])
{
    registers[0] = registers[1] = registers[2] = registers[3] = 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, 0, a, b, c, d);
    registers[0] = a;
    registers[1] = b;
    registers[2] = c;
    registers[3] = d;
#else
    (void)leaf;
#endif
}

void qeminfo_print_cpuid(qeminfo_context* context, qeminfo_report& file)
{
    qeminfo_print_cpuid_with(context, file, qeminfo_cpuid);
}

// Takes the register values from the function passed in, so the same lines can be printed for
// values that do not come from the running processor.
void qeminfo_print_cpuid_with(qeminfo_context* context, qeminfo_report& file, qeminfo_cpuid_function cpuid)
{
    (void)context;
    std::uint32_t r[4];
    cpuid(0, r);
    const std::uint32_t highest = std::min<std::uint32_t>(r[0], 16);
    char vendor[13] = {};
    // Leaf 0 spreads the vendor's twelve characters over EBX, EDX and ECX in that order, hence the
    // indexes 1, 3, 2. The thirteenth byte stays zero and ends the text. This has to happen before
    // r is reused for the next leaf.
    std::memcpy(vendor, &r[1], 4);
    std::memcpy(vendor + 4, &r[3], 4);
    std::memcpy(vendor + 8, &r[2], 4);
    std::uint32_t leaf1[4];
    cpuid(1, leaf1);
    file.Printf("CPUID: %08x %08x %08x %08x\n", leaf1[0], leaf1[1], leaf1[2], leaf1[3]);
    // Bit 18 of EDX in leaf 1 announces the processor serial number, which leaf 3 returns; without
    // the bit leaf 3 is not asked here.
    if (leaf1[3] & (1u << 18)) {
        cpuid(3, r);
        file.Printf("CPUID: %08x %08x %08x %08x\n", r[0], r[1], r[2], r[3]);
    } else {
        file.Puts("CPUID: Does not support CPUID\n");
    }
    // The second condition is the tighter limit: if leaf 0 reports 22, highest is 16, yet the loop
    // ends after leaf 9.
    for (std::uint32_t n = 0; n < highest && n < 10; ++n) {
        cpuid(n, r);
        file.Printf("CPUID: %08x - %08x %08x %08x %08x\n", n, r[0], r[1], r[2], r[3]);
    }
    const bool extended = (leaf1[2] & 1u) != 0;
    char brand[49] = {};
    if (extended) {
        cpuid(0x80000000u, r);
        // An answer without the top bit is not taken as an extended leaf number, and the extended
        // lines are left out.
        if (r[0] & 0x80000000u) {
            const std::uint32_t count = std::min<std::uint32_t>(r[0] & 0xffff, 16);
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t leaf = 0x80000000u + i;
                cpuid(leaf, r);
                file.Printf("CPUID: %08x - %08x %08x %08x %08x\n", leaf, r[0], r[1], r[2], r[3]);
                // Leaves 0x80000002 to 0x80000004 carry 16 characters of the brand text each. For
                // i = 3 the bytes go to offset 16, and the 49th byte of brand stays zero as the
                // end.
                if (i >= 2 && i <= 4)
                    std::memcpy(brand + (i - 2) * 16, r, 16);
            }
        }
    }
    file.Printf("CPUID: '%s'\n", vendor);
    if (extended) {
        const char* text = brand;
        // The brand text may be padded with leading blanks. The NUL ends the skipping too, so an
        // empty brand prints as ''.
        for (int skipped = 0; *text == ' ' && skipped < 64; ++skipped)
            ++text;
        file.Printf("CPUID: '%s'\n", text);
    }
}

namespace {

// The text shown for a registry text value, or the text that stands for it
// when it cannot be shown.
std::string ValueText(const qemos::HardwareRegistry& registry, const std::string& key, const char* value)
{
    if (registry.OpenKey(key) != 0)
        return "Error opening key '" + key + "'";
    std::string text;
    const int error = registry.QueryText(key, value, text);
    switch (error) {
    case 0:
        return text;
    case ENOENT:
        return "'Key Not Found'";
    case EACCES:  // the system does not show it to this user
    case ENOSYS:  // Linux has no such value
        return {};
    default: {
        char line[512];
        std::snprintf(line, sizeof line, "RegQueryValueEx(%s,%s) = %d", key.c_str(), value, error);
        return line;
    }
    }
}

// A value that cannot be read gives 0, which the report does not distinguish from a stored 0.
std::uint32_t ValueNumber(const qemos::HardwareRegistry& registry, const std::string& key, const char* value)
{
    std::uint32_t number = 0;
    if (registry.QueryNumber(key, value, number) != 0)
        return 0;
    return number;
}

}  // namespace

void qeminfo_print_registry_info(qeminfo_context* context, qeminfo_report& file)
{
    qeminfo_print_registry_info_from(context, file, qemos::HardwareRegistry());
}

void qeminfo_print_registry_info_from(qeminfo_context* context, qeminfo_report& file,
                                      const qemos::HardwareRegistry& registry)
{
    (void)context;
    const std::string system = "Hardware\\Description\\System";
    file.Puts("Registry HAL / BIOS:\n");
    file.Printf("System Identifier:  '%s'\n", ValueText(registry, system, "Identifier").c_str());
    std::vector<std::string> versions;
    // This value can hold several texts. The first gets the label, the others line up below it; if
    // the list cannot be read, no line is printed at all.
    if (registry.OpenKey(system) == 0 && registry.QueryTexts(system, "SystemBiosVersion", versions) == 0) {
        for (std::size_t i = 0; i < versions.size(); ++i)
            file.Printf(i == 0 ? "System Bios Version:'%s'\n" : "                   :'%s'\n", versions[i].c_str());
    }
    file.Printf("System Bios Date:   '%s'\n", ValueText(registry, system, "SystemBiosDate").c_str());
    file.Printf("Video Bios Date:    '%s'\n", ValueText(registry, system, "VideoBiosDate").c_str());
    file.Printf("Video Bios Version: '%s'\n", ValueText(registry, system, "VideoBiosVersion").c_str());

    file.Puts("\nRegistry Memory Management:\n");
    const std::string memory = "System\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
    for (const char* name : {"IoPageLockLimit", "NonPagedPoolQuota", "NonPagedPoolSize", "PagedPoolQuota",
                             "PagedPoolSize", "SystemPages"}) {
        const std::uint32_t value = ValueNumber(registry, memory, name);
        // The empty string padded to 19 minus the name length aligns the numbers: "SystemPages"
        // has 11 characters and gets 8 blanks. A name longer than 19 would turn the width
        // negative. The value is shown signed and in hexadecimal, so 0xffffffff reads -1
        // ($ffffffff).
        file.Printf("%s:%*s%d ($%08x)\n", name, static_cast<int>(19 - std::strlen(name)), "",
                    static_cast<std::int32_t>(value), value);
    }

    // Processors that follow one another with the same values share one
    // block, headed by the range of their numbers ("CPU 0-15"): each fact
    // once, however many cores the machine has.
    file.Puts("\nCPU:\n");
    struct Processor {
        int first = 0, last = 0;
        std::string identifier, name, vendor;
        std::int32_t mhz = 0;
        // Leaves out first and last, since the numbers differ between processors that are to share
        // a block.
        bool SameValues(const Processor& o) const
        {
            return identifier == o.identifier && name == o.name && vendor == o.vendor && mhz == o.mhz;
        }
    };
    std::vector<Processor> processors;
    for (int n = 0; n < 64; ++n) {
        const std::string key = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\" + std::to_string(n);
        // A missing number is skipped and does not end the search, so processors behind a gap are
        // still found up to number 63.
        if (registry.OpenKey(key) != 0)
            continue;
        Processor p;
        p.first = p.last = n;
        p.identifier = ValueText(registry, key, "Identifier");
        p.name = ValueText(registry, key, "ProcessorNameString");
        p.vendor = ValueText(registry, key, "VendorIdentifier");
        p.mhz = static_cast<std::int32_t>(ValueNumber(registry, key, "~MHz"));
        // Only a direct successor extends the block. If 0 to 3 and 5 have the same values and 4 is
        // missing, the report shows "CPU 0-3" and "CPU 5". A different clock value also starts a
        // new block.
        if (!processors.empty() && processors.back().last == n - 1 && processors.back().SameValues(p))
            processors.back().last = n;
        else
            processors.push_back(std::move(p));
    }
    for (const Processor& p : processors) {
        if (p.first == p.last)
            file.Printf(" CPU %d\n", p.first);
        else
            file.Printf(" CPU %d-%d\n", p.first, p.last);
        file.Printf("  Identifier        '%s'\n", p.identifier.c_str());
        file.Printf("  ProcessorName     '%s'\n", p.name.c_str());
        file.Printf("  VendorIdentifier  '%s'\n", p.vendor.c_str());
        file.Printf("  Ca MHz             %d\n", p.mhz);
    }

    file.Puts("\nSCSI:\n");
    for (int port = 0; port < 255; ++port) {
        const std::string portKey = "HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port " + std::to_string(port);
        // Unlike the processors, ports and buses are taken to be numbered without gaps: the first
        // missing key ends the loop.
        if (registry.OpenKey(portKey) != 0)
            break;
        for (int bus = 0; bus < 255; ++bus) {
            const std::string busKey = portKey + "\\Scsi Bus " + std::to_string(bus);
            if (registry.OpenKey(busKey) != 0)
                break;
            std::string driver;
            // The result is not checked; a port without a driver name is printed with an empty
            // one.
            registry.QueryText(portKey, "Driver", driver);
            file.Printf(" SCSI Port %d:      '%s'\n", port, driver.c_str());
            for (int target = 0; target < 16; ++target) {
                // The first unit that is missing or has no identifier ends the list for this
                // target, and the next target is still tried. With units 0, 1 and 3 present, 0 and
                // 1 are shown.
                for (int unit = 0; unit < 8; ++unit) {
                    const std::string unitKey = busKey + "\\Target Id " + std::to_string(target) +
                                                "\\Logical Unit Id " + std::to_string(unit);
                    std::string identifier;
                    if (registry.OpenKey(unitKey) != 0 || registry.QueryText(unitKey, "Identifier", identifier) != 0)
                        break;
                    file.Printf("  bus %d target:%d lun:%d '%s'", port, target, unit, identifier.c_str());
                    std::string serial;
                    // The identifier line above was left open; either branch ends it, with or
                    // without a serial number.
                    if (registry.QueryText(unitKey, "SerialNumber", serial) == 0)
                        file.Printf(" - '%s'\n", serial.c_str());
                    else
                        file.Puts("\n");
                }
            }
        }
    }
}

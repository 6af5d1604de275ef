#include "platform/os/SystemRecords.h"

#include "platform/os/SystemInfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace qemos {

namespace {

std::string Join(const std::string& root, const std::string& path)
{
    if (root.empty() || root == "/")
        return path;
    return (root.back() == '/' ? root.substr(0, root.size() - 1) : root) + path;
}

std::string TrimField(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// "key : value" lines (cpuinfo, meminfo, status): the first value of each
// key, up to the first blank line (the first processor of cpuinfo).
std::map<std::string, std::string> ColonFields(const std::string& path)
{
    std::map<std::string, std::string> fields;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (TrimField(line).empty()) {
            if (!fields.empty())
                break;
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        fields.emplace(TrimField(line.substr(0, colon)), TrimField(line.substr(colon + 1)));
    }
    return fields;
}

// A meminfo figure "123456 kB" in bytes.
std::uint64_t KiloBytes(const std::map<std::string, std::string>& fields, const char* key, bool& found)
{
    const auto it = fields.find(key);
    found = it != fields.end();
    return found ? std::strtoull(it->second.c_str(), nullptr, 10) * 1024 : 0;
}

std::string OsReleasePrettyName(const std::string& root)
{
    if (root.empty() || root == "/")
        return OsReleaseName();
    // Fixture roots: PRETTY_NAME only.
    std::ifstream in(Join(root, "/etc/os-release"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 12, "PRETTY_NAME=") == 0) {
            std::string value = TrimField(line.substr(12));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

std::uintptr_t TopOfUserSpace(const std::string& machine, long pageSize)
{
    if (sizeof(void*) == 8 && machine == "x86_64")
        return (std::uintptr_t(1) << 47) - static_cast<std::uintptr_t>(pageSize) - 1;
    if (sizeof(void*) == 8 && machine == "aarch64")
        return (std::uintptr_t(1) << 48) - 1;
    if (sizeof(void*) == 4)
        return 0xBFFFFFFFu;
    return 0;
}

}  // namespace

bool ReadOsVersion(OsVersionRecord& record, const std::string& root)
{
    record = OsVersionRecord();
    std::string system, release, machine;
    if (!KernelIdentity(system, release, machine))
        return false;
    unsigned numbers[3] = {0, 0, 0};
    const char* p = release.c_str();
    for (unsigned& n : numbers) {
        char* end = nullptr;
        n = static_cast<unsigned>(std::strtoul(p, &end, 10));
        if (end == p || *end != '.') {
            break;
        }
        p = end + 1;
    }
    record.majorVersion = numbers[0];
    record.minorVersion = numbers[1];
    record.buildNumber = numbers[2];
    record.csdVersion = OsReleasePrettyName(root);
    return true;
}

void ReadSystemInfo(SystemInfoRecord& record, const std::string& root)
{
    record = SystemInfoRecord();
    std::string system, release, machine;
    KernelIdentity(system, release, machine);
    if (machine == "x86_64") {
        record.processorArchitecture = 9;
        record.processorType = 8664;
    } else if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0) {
        record.processorArchitecture = 0;
        record.processorType = 586;
    } else if (machine == "ia64") {
        record.processorArchitecture = 6;
    } else if (machine == "aarch64") {
        record.processorArchitecture = 12;
    } else if (machine.compare(0, 3, "arm") == 0) {
        record.processorArchitecture = 5;
    }
    const long page = SystemPageSize();
    record.pageSize = static_cast<std::uint32_t>(page);
    std::ifstream minimum(Join(root, "/proc/sys/vm/mmap_min_addr"));
    unsigned long long lowest = 0;
    record.minimumApplicationAddress =
        (minimum >> lowest) ? static_cast<std::uintptr_t>(lowest) : static_cast<std::uintptr_t>(page);
    record.maximumApplicationAddress = TopOfUserSpace(machine, page);
    record.numberOfProcessors = static_cast<std::uint32_t>(OnlineProcessorCount());
    const auto cpu = ColonFields(Join(root, "/proc/cpuinfo"));
    const auto number = [&](const char* key) -> unsigned {
        const auto it = cpu.find(key);
        return it == cpu.end() ? 0u : static_cast<unsigned>(std::strtoul(it->second.c_str(), nullptr, 10));
    };
    if (cpu.count("cpu family")) {
        record.processorLevel = static_cast<std::uint16_t>(number("cpu family"));
        record.processorRevision = static_cast<std::uint16_t>((number("model") & 0xff) << 8 |
                                                              (number("stepping") & 0xff));
    }
}

bool ReadMemoryStatus(MemoryStatusRecord& record, const std::string& root)
{
    record = MemoryStatusRecord();
    const auto meminfo = ColonFields(Join(root, "/proc/meminfo"));
    bool found = false;
    record.totalPhys = KiloBytes(meminfo, "MemTotal", found);
    if (!found)
        return false;
    std::uint64_t available = KiloBytes(meminfo, "MemAvailable", found);
    if (!found) {
        bool any = false;
        available = KiloBytes(meminfo, "MemFree", any) + KiloBytes(meminfo, "Buffers", any) +
                    KiloBytes(meminfo, "Cached", any);
    }
    record.availPhys = std::min(available, record.totalPhys);
    record.memoryLoad = record.totalPhys
                            ? static_cast<std::uint32_t>((record.totalPhys - record.availPhys) * 100 / record.totalPhys)
                            : 0;
    const std::uint64_t swapTotal = KiloBytes(meminfo, "SwapTotal", found);
    const std::uint64_t swapFree = KiloBytes(meminfo, "SwapFree", found);
    record.totalPageFile = record.totalPhys + swapTotal;
    record.availPageFile = record.availPhys + std::min(swapFree, swapTotal);

    SystemInfoRecord info;
    ReadSystemInfo(info, root);
    if (info.maximumApplicationAddress > info.minimumApplicationAddress)
        record.totalVirtual = info.maximumApplicationAddress - info.minimumApplicationAddress + 1;
    const auto status = ColonFields(Join(root, "/proc/self/status"));
    const std::uint64_t mapped = KiloBytes(status, "VmSize", found);
    record.availVirtual = record.totalVirtual > mapped ? record.totalVirtual - mapped : 0;
    return true;
}

std::string ComputerName()
{
    struct utsname names;
    if (uname(&names) != 0)
        return {};
    return names.nodename;
}

std::string BootConfigurationFile(const std::string& root)
{
    return Join(root, "/proc/cmdline");
}

}  // namespace qemos

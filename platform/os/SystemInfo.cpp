#include "platform/os/SystemInfo.h"
#include "platform/os/NetInterfaces.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <linux/capability.h>
#include <pwd.h>
#include <sched.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace qemos {

namespace {

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A value of os-release: quotes removed, backslash escapes resolved.
std::string OsReleaseValue(std::string value)
{
    value = Trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        if (quote == '"') {
            std::string out;
            for (size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                out += value[i];
            }
            value = out;
        }
    }
    return value;
}

// The value after "key :" of the first /proc/cpuinfo line with that key.
std::string CpuInfoValue(const std::string& key)
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        if (Trim(line.substr(0, colon)) == key)
            return Trim(line.substr(colon + 1));
    }
    return {};
}

} // namespace

std::string OsReleaseName()
{
    std::ifstream in("/etc/os-release");
    if (!in)
        in.open("/usr/lib/os-release");
    std::string line, pretty, name, version;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos || line[0] == '#')
            continue;
        const std::string key = Trim(line.substr(0, equals));
        const std::string value = OsReleaseValue(line.substr(equals + 1));
        if (key == "PRETTY_NAME")
            pretty = value;
        else if (key == "NAME")
            name = value;
        else if (key == "VERSION")
            version = value;
    }
    if (!pretty.empty())
        return pretty;
    if (!name.empty() && !version.empty())
        return name + " " + version;
    return name;
}

bool KernelIdentity(std::string& system, std::string& release, std::string& machine)
{
    struct utsname names;
    if (uname(&names) != 0)
        return false;
    system = names.sysname;
    release = names.release;
    machine = names.machine;
    return true;
}

int CurrentUserName(std::string& name)
{
    struct passwd pw;
    struct passwd* result = nullptr;
    std::vector<char> buffer(16384);
    const int error = getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &result);
    if (error != 0)
        return error;
    if (!result || !result->pw_name)
        return ENOENT; // the user has no entry in the password database
    name = result->pw_name;
    return 0;
}

bool HasAdministratorCapability()
{
    const int capability = CAP_SYS_ADMIN;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 7, "CapPrm:") != 0)
            continue;
        const std::uint64_t mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        return (mask >> capability) & 1u;
    }
    return false;
}

long OnlineProcessorCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? n : 0;
}

long UsableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    return OnlineProcessorCount();
}

long SystemPageSize()
{
    const long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? n : 0;
}

std::string ProcessorModelName()
{
    return CpuInfoValue("model name");
}

std::uint32_t ProcessorSpeedMHz()
{
    std::ifstream in("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    unsigned long long kHz = 0;
    if (in >> kHz && kHz > 0)
        return static_cast<std::uint32_t>(kHz / 1000);
    const std::string mhz = CpuInfoValue("cpu MHz");
    return mhz.empty() ? 0 : static_cast<std::uint32_t>(std::strtod(mhz.c_str(), nullptr));
}

bool PhysicalMemoryBytes(std::uint64_t& bytes)
{
    bytes = 0;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return false;
    bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    return true;
}

std::uint64_t AddressSpaceBytes()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return static_cast<std::uint64_t>(limit.rlim_cur);
    // The user half of the address space: 47 bits on 64-bit x86 and ARM
    // kernels with 4-level page tables, 3 GiB on 32-bit ones.
    return sizeof(void*) == 8 ? (std::uint64_t(1) << 47) : std::uint64_t(0xC0000000u);
}

std::vector<std::array<std::uint8_t, 6>> HardwareAddresses()
{
    std::vector<std::array<std::uint8_t, 6>> addresses;
    std::vector<NetworkAdapter> adapters;
    if (!ListNetworkAdapters(adapters))
        return addresses;
    for (const auto& adapter : adapters)
        if (adapter.mac != std::array<std::uint8_t, 6>{})
            addresses.push_back(adapter.mac);
    return addresses;
}

} // namespace qemos

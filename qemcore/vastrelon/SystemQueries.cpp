#include "platform/os/FileSystem.h"
#include "platform/os/SystemInfo.h"
#include "qemcore/vastrelon/Exception.h"
#include "qemcore/vastrelon/Log.h"
#include "qemcore/vastrelon/Utilities.h"

namespace vastrelon {
std::string Utilities::GetOperatingSystemName()
{
    const std::string name = qemos::OsReleaseName();
    if (!name.empty())
        return name;
    std::string system, release, machine;
    if (qemos::KernelIdentity(system, release, machine))
        return system + " " + release;
    return "Unknown Linux";
}

bool Utilities::GetWindowsVersion(int& major, int& minor)
{
    major = 0;
    minor = 0;
    return false;
}

std::string Utilities::GetCurrentUserName()
{
    std::string name;
    const int error = qemos::CurrentUserName(name);
    if (error != 0) {
        const std::string message = "Retrieval of current user name failed: " + qemos::ErrorText(error);
        VASTRELON_LOG(QemCore::LogError, error, message);
        throw Exception::Generic(message);
    }
    return name;
}

bool Utilities::HasSecurityPrivilege()
{
    return qemos::HasAdministratorCapability();
}

int Utilities::GetProcessorCount()
{
    const long count = qemos::OnlineProcessorCount();
    return count > 1 ? static_cast<int>(count) : 1;
}

std::string Utilities::GetProcessorName()
{
    const std::string name = qemos::ProcessorModelName();
    const auto first = name.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : name.substr(first);
}

int Utilities::GetProcessorSpeedMHz()
{
    return static_cast<int>(qemos::ProcessorSpeedMHz());
}

std::string Utilities::GetProcessorArchitecture()
{
    std::string system, release, machine;
    if (!qemos::KernelIdentity(system, release, machine))
        return "Unknown";
    if (machine == "x86_64" || machine == "amd64")
        return "x86_64";
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
        return "x86";
    if (machine == "ia64")
        return "Itanium";
    return "Unknown";
}

bool Utilities::GetMemoryStatus(std::uint64_t& totalPhysical, std::uint64_t& totalVirtual)
{
    if (!qemos::PhysicalMemoryBytes(totalPhysical)) {
        VASTRELON_LOG(QemCore::LogError, 0, "GetMemoryStatus: the physical memory cannot be read");
        return false;
    }
    totalVirtual = qemos::AddressSpaceBytes();
    return true;
}

std::uint32_t Utilities::GetPhysicalMemoryKB()
{
    std::uint64_t physical = 0, address = 0;
    if (!GetMemoryStatus(physical, address))
        return 0;
    return static_cast<std::uint32_t>(physical / 1024);
}

std::vector<std::uint64_t> Utilities::GetMacAddresses()
{
    std::vector<std::uint64_t> values;
    for (const auto& address : qemos::HardwareAddresses()) {
        std::uint64_t value = 0;
        for (std::uint8_t octet : address)
            value = (value << 8) | octet;
        values.push_back(value);
    }
    return values;
}

} // namespace vastrelon

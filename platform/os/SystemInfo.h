// Facts about the machine and the user that the Windows code reads from the
// registry, GetVersionEx, GetSystemInfo, GlobalMemoryStatusEx, GetUserNameEx,
// the process token and GetAdaptersInfo; here from /etc/os-release, uname,
// /proc, /sys, the password database and getifaddrs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qemos {

// PRETTY_NAME of /etc/os-release (else NAME and VERSION); empty when the file
// cannot be read or names nothing.
std::string OsReleaseName();

// uname: system name ("Linux"), kernel release and machine ("x86_64").
// False when uname fails.
bool KernelIdentity(std::string& system, std::string& release, std::string& machine);

// The login name of the effective user; 0 or an errno value.
int CurrentUserName(std::string& name);

// True when this process may administer the system: CAP_SYS_ADMIN is in
// its permitted capability set, effective or not (root normally has it).
bool HasAdministratorCapability();

// Logical processors online; 0 when the system cannot tell.
long OnlineProcessorCount();

// Logical processors this process may run on (its affinity mask, so a
// container limited to two cores counts two); OnlineProcessorCount when the
// mask cannot be read.
long UsableProcessorCount();

// The memory page size in bytes; 0 when the system cannot tell.
long SystemPageSize();

// The "model name" of the first processor in /proc/cpuinfo; empty when
// missing.
std::string ProcessorModelName();

// The rated speed of processor 0 in MHz (cpufreq's maximum, else the
// "cpu MHz" of /proc/cpuinfo); 0 when unknown.
std::uint32_t ProcessorSpeedMHz();

// Total physical memory in bytes; false when it cannot be read.
bool PhysicalMemoryBytes(std::uint64_t& bytes);

// The size of the address space this process may use, in bytes: its
// RLIMIT_AS when set, else the user address space of the architecture.
std::uint64_t AddressSpaceBytes();

// The 6-byte hardware addresses of the network interfaces, loopback left
// out, in the order the system lists them.
std::vector<std::array<std::uint8_t, 6>> HardwareAddresses();

} // namespace qemos

// The records that the Windows code fills with GetVersionEx (extended
// version record), GetSystemInfo, GlobalMemoryStatusEx and GetComputerName,
// answered from uname, /etc/os-release, /proc and sysconf. A field that
// Linux has no counterpart for stays 0 or empty; none is made up.
//
// The readers take the system root under which /proc and /etc are found
// ("/" normally; a test hands a folder of fixture files).
#pragma once

#include <cstdint>
#include <string>

namespace qemos {

// GetVersionEx: the kernel release "MAJOR.MINOR.BUILD..." gives the three
// numbers; the CSD version (the text naming the installed service level)
// holds the distribution's name from os-release. Platform id, service pack,
// suite mask and product type are Windows notions and stay 0.
struct OsVersionRecord {
    std::uint32_t majorVersion = 0;
    std::uint32_t minorVersion = 0;
    std::uint32_t buildNumber = 0;
    std::uint32_t platformId = 0;
    std::string csdVersion;
    std::uint16_t servicePackMajor = 0;
    std::uint16_t servicePackMinor = 0;
    std::uint16_t suiteMask = 0;
    std::uint8_t productType = 0;
};

// False when uname fails (the record is then empty).
bool ReadOsVersion(OsVersionRecord& record, const std::string& root = "/");

// GetSystemInfo. The architecture uses the Windows numbers (0 x86, 5 ARM,
// 6 IA64, 9 x86-64, 12 ARM64, 0xffff unknown); the processor type is the
// Windows one of the architecture (586 x86, 8664 x86-64, 0 otherwise); level
// and revision come from /proc/cpuinfo's family, model and stepping as
// Windows forms them on x86 (level = family, revision = model << 8 |
// stepping). The lowest application address is vm.mmap_min_addr, the
// highest the top of the user address space of the architecture.
struct SystemInfoRecord {
    std::uint16_t processorArchitecture = 0xffff;
    std::uint32_t pageSize = 0;
    std::uintptr_t minimumApplicationAddress = 0;
    std::uintptr_t maximumApplicationAddress = 0;
    std::uint32_t numberOfProcessors = 0;
    std::uint32_t processorType = 0;
    std::uint16_t processorLevel = 0;
    std::uint16_t processorRevision = 0;
};

void ReadSystemInfo(SystemInfoRecord& record, const std::string& root = "/");

// GlobalMemoryStatusEx from /proc/meminfo and /proc/self/status: the page
// file stands for RAM plus swap (Windows' commit limit), its free part for
// available RAM plus free swap; the virtual figures are the process's user
// address space and what it has not mapped yet; extended memory is 0 (as on
// Windows).
struct MemoryStatusRecord {
    std::uint32_t memoryLoad = 0;  // percent of RAM in use
    std::uint64_t totalPhys = 0;
    std::uint64_t availPhys = 0;
    std::uint64_t totalPageFile = 0;
    std::uint64_t availPageFile = 0;
    std::uint64_t totalVirtual = 0;
    std::uint64_t availVirtual = 0;
    std::uint64_t availExtendedVirtual = 0;
};

// False when /proc/meminfo cannot be read (the record is then 0).
bool ReadMemoryStatus(MemoryStatusRecord& record, const std::string& root = "/");

// GetComputerName: the host name; empty when it cannot be read.
std::string ComputerName();

// The file that holds the boot configuration the system started with (the
// kernel command line), in place of boot.ini.
std::string BootConfigurationFile(const std::string& root = "/");

}  // namespace qemos

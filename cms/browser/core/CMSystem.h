// The static entry point of the content management core: the system
// information it logs at start-up and the rights it keeps from it.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class CMSystem {
public:
    // The values of the "SysInfo: " lines.
    struct SystemInfo {
        QString userName;
        bool serviceRights = false;
        bool adminRights = false;
        QString architecture;
        QString processorName;
        std::uint16_t processorCount = 1;
        std::uint32_t physicalMemoryKiB = 0;
        std::vector<std::uint64_t> macAddresses;  // first address byte in bits 40-47
        QString osDescription;
    };

    // Queries the system, keeps the processor count and both rights, and
    // writes the eight "SysInfo: " lines (category "sysinfo", level Log).
    // Throws when the user name cannot be read.
    static void LogSystemInfo();
    // The eight lines, in their order.
    static QStringList SystemInfoLines(const SystemInfo& info);

    // As the last LogSystemInfo found them (false, false, 1 before).
    static bool AdminRights();
    static bool ServiceRights();
    static std::uint16_t ProcessorCount();
};

// The hardware keys of the Windows registry under HKEY_LOCAL_MACHINE that
// the diagnostic tool reads, answered from DMI, /proc/cpuinfo, cpufreq and
// the SCSI devices of sysfs. Key paths are written as the Windows code
// writes them ('\' separated, letter case ignored).
//
// | key                                                  | here                                      |
// |------------------------------------------------------|-------------------------------------------|
// | Hardware\Description\System                          | /sys/class/dmi/id: SystemBiosVersion      |
// |                                                      |   (bios_vendor, bios_version,             |
// |                                                      |   bios_release), SystemBiosDate (bios_date)|
// | ...\System\CentralProcessor\N                        | processor N of /proc/cpuinfo: Identifier  |
// |                                                      |   ("Intel64/AMD64 Family F Model M        |
// |                                                      |   Stepping S"), ProcessorNameString,      |
// |                                                      |   VendorIdentifier, ~MHz (cpufreq maximum,|
// |                                                      |   else "cpu MHz")                         |
// | Hardware\DeviceMap\Scsi\Scsi Port P                  | the P-th SCSI host of /sys/class/scsi_host|
// |                                                      |   in host-number order: Driver (proc_name)|
// | ...\Scsi Bus B                                       | channel B of that host (bus 0 always)     |
// | ...\Target Id T\Logical Unit Id U                    | /sys/bus/scsi/devices/H:B:T:U: Identifier |
// |                                                      |   (vendor, model and revision as the      |
// |                                                      |   inquiry data pads them), SerialNumber   |
// |                                                      |   (VPD page 0x80)                         |
// | System\CurrentControlSet\Control\Session Manager\    | exists; its values have no counterpart    |
// |   Memory Management                                  |                                           |
//
// The system identifier and the video BIOS values have no counterpart here
// either. Every other key is missing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qemos {

// What a registry query answers, as errno values: 0, ENOENT (the key or the
// value is missing), EACCES (the system refuses to show it; some DMI values
// are for the administrator only), ENOSYS (the value exists on Windows but
// Linux has no counterpart), or another errno value of a failed read.
class HardwareRegistry {
public:
    // root: the folder in front of /proc and /sys ("/" normally).
    explicit HardwareRegistry(std::string root = "/");

    // 0 when the key exists, else ENOENT.
    int OpenKey(const std::string& key) const;
    // A text value (REG_SZ).
    int QueryText(const std::string& key, const std::string& value, std::string& text) const;
    // A list of texts (REG_MULTI_SZ).
    int QueryTexts(const std::string& key, const std::string& value, std::vector<std::string>& texts) const;
    // A 32-bit number (REG_DWORD).
    int QueryNumber(const std::string& key, const std::string& value, std::uint32_t& number) const;

private:
    struct Key;
    bool Resolve(const std::string& path, Key& key) const;
    int ReadAttribute(const std::string& path, std::string& text) const;
    int ProcessorValue(int processor, const std::string& value, std::string& text) const;
    std::vector<int> ScsiHosts() const;

    std::string mRoot;
};

}  // namespace qemos

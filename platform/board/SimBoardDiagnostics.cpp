// The simulated board's diagnostic requests, which the diagnostic tool's
// driver access library sends: the driver status, printed into the driver's
// pending debug text; the debug print that hands that text out; reads of
// PCI configuration space; the EDID bytes of a monitor.
#include "platform/board/SimBoardModel.h"

#include "platform/qemlog/QemLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qemboard {
namespace sim {

namespace {

// Up to limit bytes of a regular file; false when it cannot be read. Only
// regular files are read (sysfs attributes are regular files), so that a
// profile naming a pipe or a device never blocks the board.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes, int& error)
{
    bytes.clear();
    // O_NONBLOCK is needed before the file's type is known: opening a pipe for reading would
    // otherwise wait for a writer, and the type test comes only after the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st;
    // The type is taken from the open descriptor, so the file tested is the file read. EINVAL is
    // set by hand because a successful fstat reports no error for a file of the wrong kind.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = EINVAL;
        ::close(fd);
        return false;
    }
    bytes.resize(limit);
    std::size_t got = 0;
    // A read may return less than asked, so the loop runs to the limit or the end of the file. A
    // longer file is cut at the limit without an error, and an empty one succeeds with no bytes,
    // which the callers test for themselves.
    while (got < limit) {
        const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may change errno, so the reason is kept first.
            error = errno;
            ::close(fd);
            bytes.clear();
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return true;
}

// Key of mPciConfig, used alike when the table is filled and when it is read. Bus 3, device 2,
// function 1 gives 0x300 | 0x10 | 0x1 = 0x311. Keys stay distinct only with device below 32 and
// function below 8.
std::uint32_t PciKey(int bus, int device, int function)
{
    return static_cast<std::uint32_t>(bus) << 8 | static_cast<std::uint32_t>(device) << 3 |
           static_cast<std::uint32_t>(function);
}

// "0000:BB:DD.F" of domain 0.
bool SysfsPciName(const std::string& name, int& bus, int& device, int& function)
{
    unsigned domain = 0, b = 0, d = 0, f = 0;
    char tail = 0;
    // Exactly four conversions are wanted: a fifth, into tail, means that text follows the
    // function digit. The length test drops "." and ".." and names without their leading zeros.
    if (name.size() != 12 || std::sscanf(name.c_str(), "%4x:%2x:%2x.%1x%c", &domain, &b, &d, &f, &tail) != 4)
        return false;
    if (domain != 0 || d > 31 || f > 7)
        return false;
    bus = static_cast<int>(b);
    device = static_cast<int>(d);
    function = static_cast<int>(f);
    return true;
}

// One byte per part, printed in decimal: 0x010a03 becomes "1.10.3". Bits 24 to 31 are left out.
std::string DriverVersionText(std::uint32_t version)
{
    return std::to_string((version >> 16) & 0xff) + "." + std::to_string((version >> 8) & 0xff) + "." +
           std::to_string(version & 0xff);
}

}  // namespace

void Board::BuildPci()
{
    mPciConfig.clear();
    if (!mProfile.pciSysfs.empty()) {
        DIR* dir = ::opendir(mProfile.pciSysfs.c_str());
        if (!dir) {
            BoardLog(QemCore::LogWarning, "PCI functions of " + mProfile.pciSysfs + " cannot be listed: " +
                                              std::strerror(errno));
        } else {
            while (const dirent* entry = ::readdir(dir)) {
                int bus = 0, device = 0, function = 0;
                if (!SysfsPciName(entry->d_name, bus, device, function))
                    continue;
                const std::string path = mProfile.pciSysfs + "/" + entry->d_name + "/config";
                std::vector<std::uint8_t> bytes;
                int error = 0;
                if (ReadSmallFile(path, kPciConfigBytes, bytes, error) && !bytes.empty())
                    mPciConfig[PciKey(bus, device, function)] = std::move(bytes);
                else
                    BoardLog(QemCore::LogWarning, path + " cannot be read: " + std::strerror(error));
            }
            ::closedir(dir);
        }
    }
    // The profile's own functions come after the sysfs ones, so an entry for the same bus, device
    // and function replaces what sysfs gave.
    for (const PciFunctionProfile& f : mProfile.pci) {
        std::vector<std::uint8_t> bytes = f.config;
        if (!f.file.empty()) {
            int error = 0;
            if (!ReadSmallFile(f.file, kPciConfigBytes, bytes, error) || bytes.empty()) {
                BoardLog(QemCore::LogWarning, "PCI configuration file " + f.file + " cannot be read: " +
                                                  std::strerror(error ? error : EINVAL));
                // A function whose file fails is skipped before the assignment, so bytes already
                // listed from sysfs under its key stay in place.
                continue;
            }
        }
        mPciConfig[PciKey(f.bus, f.device, f.function)] = std::move(bytes);
    }
}

void Board::AddDebugText(Device& d, const std::string& text)
{
    // When the limit is passed the oldest text is dropped from the front, so the newest messages
    // survive until DebugPrint fetches them.
    d.pendingDebug += text;
    if (d.pendingDebug.size() > kPendingDebugLimit)
        d.pendingDebug.erase(0, d.pendingDebug.size() - kPendingDebugLimit);
}

Outcome Board::DriverStatus(Handle& h, std::uint8_t* r)
{
    (void)r;  // the item word (offset 16): every item is printed
    Device& d = *h.device;
    const DeviceProfile& p = d.profile;
    // A status text in the profile replaces the whole generated report, which is otherwise built
    // from the live state of the device.
    if (p.hasStatusText) {
        AddDebugText(d, p.statusText);
        return Outcome::Completed;
    }
    char line[160];
    std::string text;
    std::snprintf(line, sizeof line, "%s: board type %d, device type %d, driver %s, %d channel%s, serial %d\n",
                  p.name.c_str(), p.boardType, p.deviceType, DriverVersionText(p.driverVersion).c_str(), p.channels,
                  p.channels == 1 ? "" : "s", p.serial);
    text += line;
    const auto handles = std::count_if(mHandles.begin(), mHandles.end(),
                                       [&](const auto& e) { return e.second->device == &d; });
    std::snprintf(line, sizeof line, "%s: memory 0x%llx bytes, open handles %ld, vertical syncs %llu\n",
                  p.name.c_str(), static_cast<unsigned long long>(p.memory), static_cast<long>(handles),
                  static_cast<unsigned long long>(d.msc));
    text += line;
    for (std::size_t i = 0; i < d.jacks.size(); ++i) {
        const auto mode = d.jacks[i].options.find(68);
        std::snprintf(line, sizeof line, "%s: jack %zu \"%s\" video mode 0x%08x\n", p.name.c_str(), i,
                      d.jacks[i].name.c_str(),
                      mode == d.jacks[i].options.end() ? 0u : static_cast<std::uint32_t>(mode->second));
        text += line;
    }
    AddDebugText(d, text);
    return Outcome::Completed;
}

Outcome Board::DebugPrint(Handle& h, std::uint8_t* r)
{
    Device& d = *h.device;
    const std::uint32_t want = std::min(Get32(r, 16), kDebugPrintChunk);
    const std::size_t n = std::min<std::size_t>(want, d.pendingDebug.size());
    // The text is handed out once: the bytes copied are erased from the front, so repeated
    // requests walk through it in order. The count at offset 20 is 0 when nothing is pending.
    std::memcpy(r + 24, d.pendingDebug.data(), n);
    d.pendingDebug.erase(0, n);
    Put32(r, 20, static_cast<std::uint32_t>(n));
    return Outcome::Completed;
}

Outcome Board::PciConfig(Handle& h, std::uint8_t* r)
{
    const std::uint32_t bus = Get32(r, 16);
    const std::uint32_t width = Get32(r, 20);
    const std::uint32_t device = Get32(r, 28);
    const std::uint32_t offset = Get32(r, 40);
    const std::uint32_t function = Get32(r, 56);
    // Width code 1 reads one byte and code 3 reads four; another code leaves 0 here and is
    // refused. The zero test must stand before the modulo, which would otherwise divide by zero.
    const std::uint32_t bytes = width == 1 ? 1 : width == 3 ? 4 : 0;
    // The last comparison catches a sum that wraps: offset 0xfffffffc with 4 bytes gives 0, which
    // passes the limit test but is below the offset.
    if (bus > 255 || device > 31 || function > 7 || bytes == 0 || offset % bytes != 0 ||
        offset + bytes > kPciConfigBytes || offset + bytes < offset) {
        BoardLog(QemCore::LogWarning, h.device->profile.name + ": PCI configuration read refused: bus " +
                                          std::to_string(bus) + " device " + std::to_string(device) + " function " +
                                          std::to_string(function) + " width " + std::to_string(width) +
                                          " offset " + std::to_string(offset));
        Put32(r, 12, static_cast<std::uint32_t>(kParameter));
        return Outcome::Completed;
    }
    const auto it = mPciConfig.find(PciKey(static_cast<int>(bus), static_cast<int>(device),
                                           static_cast<int>(function)));
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        // An empty slot answers all ones; bytes past what the profile gave
        // (an unprivileged sysfs read holds only the first 64) answer 0.
        std::uint32_t byte = 0xff;
        if (it != mPciConfig.end())
            byte = offset + i < it->second.size() ? it->second[offset + i] : 0;
        // The byte at the lowest offset lands in the lowest bits: 0x34 0x12 0x78 0x56 reads as
        // 0x56781234.
        value |= byte << (8 * i);
    }
    Put32(r, 48, value);
    return Outcome::Completed;
}

Outcome Board::MonitorInfo(Handle& h, std::uint8_t* r)
{
    const DeviceProfile& p = h.device->profile;
    const std::int32_t monitor = GetI32(r, 16);
    const std::uint32_t want = std::min<std::uint32_t>(Get32(r, 20), kMonitorBytes);
    std::vector<std::uint8_t> edid;
    // Bytes given in the profile win over a file for the same monitor. A monitor with neither is
    // answered with kNoData.
    if (const auto bytes = p.monitors.find(monitor); bytes != p.monitors.end()) {
        edid = bytes->second;
    } else if (const auto file = p.monitorFiles.find(monitor); file != p.monitorFiles.end()) {
        int error = 0;
        if (!ReadSmallFile(file->second, kMonitorBytes, edid, error) || edid.empty()) {
            BoardLog(QemCore::LogWarning, p.name + ": EDID file " + file->second + " of monitor " +
                                              std::to_string(monitor) + " cannot be read: " +
                                              std::strerror(error ? error : EINVAL));
            Put32(r, 12, static_cast<std::uint32_t>(kNoData));
            return Outcome::Completed;
        }
    } else {
        Put32(r, 12, static_cast<std::uint32_t>(kNoData));
        return Outcome::Completed;
    }
    // Padding to the full size lets the copy take any count up to kMonitorBytes, whatever the
    // length of the EDID. The count answered at offset 20 therefore includes padding.
    edid.resize(kMonitorBytes, 0);
    std::memset(r + 24, 0, kMonitorBytes);
    std::memcpy(r + 24, edid.data(), want);
    Put32(r, 20, want);
    return Outcome::Completed;
}

}  // namespace sim
}  // namespace qemboard
